# Runs scripts/check-layers on a copy of the layered sources with one probe file added, and
# expects it to refuse every upward include and to accept the downward ones.
# cmake -DROOT=<source tree> -DWORK=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT OR NOT WORK)
  message(FATAL_ERROR "pass -DROOT=<source tree> -DWORK=<scratch folder>")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/app")
foreach(item cmake scripts crypto engine)
  file(COPY "${ROOT}/${item}" DESTINATION "${WORK}")
endforeach()
if(EXISTS "${ROOT}/dataset")
  file(COPY "${ROOT}/dataset" DESTINATION "${WORK}")
endif()
file(WRITE "${WORK}/app/probe_window.h" "#pragma once\n")
file(WRITE "${WORK}/engine/tables/zz_table.h" "#pragma once\n")

set(failures "")
# run(<probe file> <included name> <expected: refused|accepted>)
function(run probe included expected)
  if(probe)
    file(WRITE "${WORK}/${probe}" "#pragma once\n#include \"${included}\"\n")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -P "${WORK}/scripts/check-layers"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(probe)
    file(REMOVE "${WORK}/${probe}")
  endif()
  set(case "${probe} -> ${included}")
  if(expected STREQUAL "refused")
    string(FIND "${out}" "${probe}" named)
    if(rc EQUAL 0 OR named EQUAL -1)
      set(failures "${failures}\nnot refused: ${case}\n${out}" PARENT_SCOPE)
    endif()
  elseif(NOT rc EQUAL 0)
    set(failures "${failures}\nnot accepted: ${case}\n${out}" PARENT_SCOPE)
  endif()
endfunction()

run("" "" accepted)
# Into a folder above.
run(engine/pages/zz_probe.h engine/system/internal_file.h refused)
# Into the connection, which shares its folder with the file access below it.
run(engine/file/zz_probe.h engine/file/database.h refused)
# A new file named like the values lands in them, below the rest of its folder.
run(engine/sql/value_zz_probe.h engine/sql/lexer.h refused)
run(engine/sql/value_zz_probe.h engine/tables/zz_table.h refused)
# Sideways: streams do not build on pages.
run(engine/streams/zz_probe.h engine/pages/page.h refused)
run(engine/streams/zz_probe.h ../pages/page.h refused)
# Out of the engine.
run(engine/system/zz_probe.h app/probe_window.h refused)
run(crypto/zz_probe.h engine/file/exception.h refused)
# Downward, directly and through another library.
run(engine/tables/zz_probe.h engine/sql/variant.h accepted)
run(engine/tables/zz_probe.h engine/file/database.h accepted)
run(engine/tables/zz_probe.h engine/pages/page.h accepted)
run(engine/sql/zz_probe.h engine/tables/data_types.h accepted)

file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
