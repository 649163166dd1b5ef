// Regional formats: numbers, dates and times as text.
//
// Formats come from ICU for the engine's format locale (locale_settings.h), forced to the
// Gregorian calendar, Latin digits and UTC, so neither the C library's locale nor daylight
// saving can change a conversion. Whatever these functions write, the matching parser reads
// back to the same value:
//  - numbers: no grouping, the regional decimal separator; "." is always accepted as well;
//    15 significant digits, more only when 15 would not read back to the same number;
//  - dates: the regional short date with a four-digit year;
//  - times: the regional time with seconds, plus milliseconds after the seconds when the
//    time has any; a narrow or no-break space before AM/PM reads like a blank and is written
//    as one.
// Parsing is strict: the whole text must match and no field may roll over (no 13th month).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/tables/date_time_number.h"

namespace vlm {

std::string VLMDecimalSeparator();

// Real numbers; `asSingle` writes the shortest text that reads back to the same single.
std::string VLMFormatReal(double value, bool asSingle = false);
// Optional sign, digits with "." or the regional decimal separator, optional exponent; no
// infinities, NaNs or hexadecimal; blanks around the number are ignored.
bool VLMParseReal(std::string_view text, double& value);
// Optional sign and decimal digits (blanks around ignored), within 64 bits.
bool VLMParseInteger(std::string_view text, int64_t& value);

// Formatting fails (returns false) for a day outside 1..3652059 or milliseconds outside a day.
bool VLMFormatShortDate(int32_t day, std::string& out);
bool VLMFormatTime(int32_t ms, std::string& out);
// Date and time; the time is left out at midnight.
bool VLMFormatDateTime(int32_t day, int32_t ms, std::string& out);

bool VLMParseShortDate(std::string_view text, int32_t& day);
bool VLMParseTime(std::string_view text, int32_t& ms);
// Short date plus time, then the short date alone (milliseconds 0).
bool VLMParseDateTime(std::string_view text, TVLMDayMs& out);

// The ICU patterns in use (for messages and the date-pattern functions).
std::string VLMShortDatePattern();
std::string VLMTimePattern();

}  // namespace vlm
