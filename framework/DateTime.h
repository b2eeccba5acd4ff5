// The framework's date-time: days since 1899-12-30 with the time of day as the fraction. Dates
// before that day are negative; only the whole days carry the sign.
#pragma once

#include <string_view>

#include "platform/FileTime.h"

namespace framework {

using TDateTime = double;

// EConvertError for a date or time that does not exist.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int milliseconds);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int minute, int second, int milliseconds, TDateTime& time);

// The current local year.
int CurrentYear();

// A decimal integer (optional sign, no blanks); EConvertError when the text is none.
int StrToInt(std::string_view text);

}  // namespace framework
