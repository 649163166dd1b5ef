// The forms hand the windows UTF-8 strings; Qt wants its own strings.
#pragma once

#include <QString>
#include <string_view>

namespace brindle::qt {

inline QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace brindle::qt
