# The engine's libraries, lowest first, and the sources each one owns. CMakeLists.txt builds the
# libraries from this table and scripts/check-layers reads it to refuse an include that points up,
# so the two cannot drift apart.
#
# vlm_layer(<library> SOURCES <entries...> [USES <libraries...>] [LINKS <outside libraries...>])
#   An entry ending in "/" is a folder: the library owns every .h and .cc directly in it that no
#   file entry claims, so a new file lands in its folder's library without an edit here. Any other
#   entry is a file pattern ("engine/file/session.*") and wins over the folder's library.
#   USES names the libraries (already listed above) whose headers this one may include; a library
#   may include its own headers and those of everything it uses, directly or through another.
#   LINKS names outside libraries and is not checked.

set_property(GLOBAL PROPERTY VLM_LAYERS "")
get_filename_component(vlm_layers_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set_property(GLOBAL PROPERTY VLM_LAYERS_ROOT "${vlm_layers_root}")

function(vlm_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES;LINKS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "vlm_layer(${name}): expected SOURCES, USES and LINKS lists")
  endif()
  get_property(layers GLOBAL PROPERTY VLM_LAYERS)
  if(name IN_LIST layers)
    message(FATAL_ERROR "vlm_layer(${name}): listed twice")
  endif()
  # Naming only libraries listed earlier is what keeps the graph free of cycles.
  foreach(use IN LISTS arg_USES)
    if(NOT use IN_LIST layers)
      message(FATAL_ERROR "vlm_layer(${name}): ${use} is not a library listed above it")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VLM_LAYERS ${name})
  set_property(GLOBAL PROPERTY VLM_LAYER_${name}_SOURCES ${arg_SOURCES})
  set_property(GLOBAL PROPERTY VLM_LAYER_${name}_USES ${arg_USES})
  set_property(GLOBAL PROPERTY VLM_LAYER_${name}_LINKS ${arg_LINKS})
endfunction()

# vlm_layer_files(<library> <out-var> <extensions...>): absolute paths of the library's files with
# those extensions, sorted.
function(vlm_layer_files name out)
  get_property(root GLOBAL PROPERTY VLM_LAYERS_ROOT)
  get_property(layers GLOBAL PROPERTY VLM_LAYERS)
  list(JOIN ARGN "|" ext_alternatives)
  set(ext_regex "\\.(${ext_alternatives})$")
  # A configure run globs again when a file appears; a script run has no configure step.
  set(glob_flags "")
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(glob_flags CONFIGURE_DEPENDS)
  endif()

  set(claimed "")
  set(own "")
  foreach(layer IN LISTS layers)
    get_property(entries GLOBAL PROPERTY VLM_LAYER_${layer}_SOURCES)
    foreach(entry IN LISTS entries)
      if(NOT entry MATCHES "/$")
        file(GLOB matched ${glob_flags} "${root}/${entry}")
        list(FILTER matched INCLUDE REGEX "${ext_regex}")
        list(APPEND claimed ${matched})
        if(layer STREQUAL name)
          list(APPEND own ${matched})
        endif()
      endif()
    endforeach()
  endforeach()

  get_property(entries GLOBAL PROPERTY VLM_LAYER_${name}_SOURCES)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "/$")
      foreach(ext IN LISTS ARGN)
        file(GLOB in_folder ${glob_flags} "${root}/${entry}*.${ext}")
        if(claimed AND in_folder)
          list(REMOVE_ITEM in_folder ${claimed})
        endif()
        list(APPEND own ${in_folder})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES own)
  list(SORT own)
  set(${out} ${own} PARENT_SCOPE)
endfunction()

vlm_layer(vellum_crypto     SOURCES crypto/
                            LINKS PkgConfig::CRYPTOPP)
# File access: the file object and its locks, the main header, errors, file operations.
vlm_layer(vellum_file       SOURCES engine/file/
                            USES vellum_crypto
                            LINKS Threads::Threads)
vlm_layer(vellum_pages      SOURCES engine/pages/
                            USES vellum_file vellum_crypto)
vlm_layer(vellum_streams    SOURCES engine/streams/
                            USES vellum_file vellum_crypto
                            LINKS ZLIB::ZLIB BZip2::BZip2 Threads::Threads)
vlm_layer(vellum_system     SOURCES engine/system/
                            USES vellum_pages vellum_streams)
# The connection lives beside the file access it opens but stands on the internal files.
vlm_layer(vellum_connection SOURCES engine/file/database.*
                                    engine/file/database_session.*
                                    engine/file/disk_database_data.*
                                    engine/file/session.*
                            USES vellum_system)
# Storage types come before values, so that values (and field defaults) can use them.
vlm_layer(vellum_types      SOURCES engine/tables/data_types.*
                                    engine/tables/extended_real.*
                                    engine/tables/date_time_number.*
                            USES vellum_file)
vlm_layer(vellum_values     SOURCES engine/sql/variant*
                                    engine/sql/value_*
                                    engine/sql/host_variant.h
                                    engine/sql/common_type.*
                                    engine/sql/collation.*
                                    engine/sql/locale_settings.*
                                    engine/sql/regional_formats.*
                                    engine/sql/date_formater.*
                                    engine/sql/text_utf.*
                            USES vellum_types vellum_streams
                            LINKS ICU::uc ICU::i18n)
vlm_layer(vellum_tables     SOURCES engine/tables/
                            USES vellum_values vellum_connection)
vlm_layer(vellum_sql        SOURCES engine/sql/
                            USES vellum_tables)
vlm_layer(vellum_dataset    SOURCES dataset/
                            USES vellum_sql)
# The whole engine, for the tool and the application.
vlm_layer(vellum            SOURCES engine/
                            USES vellum_dataset)
