/*
 * Converts calendar dates and times of day to the framework's day-count doubles, checking each
 * field first. Dates become whole days counted from year one, shifted so 1899-12-30 is zero. Times
 * become milliseconds as a fraction of a day. Also gives the current local year and a strict
 * integer parser.
 */
#include "framework/DateTime.h"

#include <charconv>
#include <ctime>
#include <string>

#include "framework/Exceptions.h"

namespace framework {
namespace {

constexpr bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int DaysInMonth(int year, int month) {
  // February gains a day in leap years. month must be 1..12 because it indexes the table directly.
  return kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Days from 0001-01-01 to the date (proleptic Gregorian).
constexpr long DaysSinceYearOne(int year, int month, int day) {
  const long y = year - 1;
  // Counts leap days in the full years before year: for 2000, y=1999 gives 499-19+4=484.
  long days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}

// A constant, so that date-times made during static initialisation elsewhere are right.
constexpr long kDay18991230 = DaysSinceYearOne(1899, 12, 30);

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  // For example, 1899-12-31 gives 1, 1900-01-01 gives 2 and 1899-12-29 gives -1.
  date = static_cast<TDateTime>(DaysSinceYearOne(year, month, day) - kDay18991230);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int milliseconds, TDateTime& time) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      milliseconds < 0 || milliseconds > 999) {
    return false;
  }
  const long ms = ((hour * 60L + minute) * 60L + second) * 1000L + milliseconds;
  // For example, 12:00:00.000 is 43,200,000 ms, which gives 0.5.
  time = static_cast<TDateTime>(ms) / 86'400'000.0;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date = 0;
  if (!TryEncodeDate(year, month, day, date))
    throw EConvertError("Invalid argument to date encode");
  return date;
}

TDateTime EncodeTime(int hour, int minute, int second, int milliseconds) {
  TDateTime time = 0;
  if (!TryEncodeTime(hour, minute, second, milliseconds, time)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return time;
}

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r is the POSIX reentrant form, so concurrent callers do not share a static result
  // buffer.
  localtime_r(&now, &parts);
  return parts.tm_year + 1900;
}

int StrToInt(std::string_view text) {
  int value = 0;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars accepts a leading minus, so once a plus has been stripped, text such as +-5 is
  // rejected here.
  const bool signTwice = digits.size() < text.size() && !digits.empty() && digits.front() == '-';
  // Empty text, a lone plus, overflow and trailing characters such as 12a all end here.
  if (digits.empty() || signTwice || error != std::errc() || end != digits.data() + digits.size()) {
    throw EConvertError(Format("'%s' is not a valid integer value", {text}));
  }
  return value;
}

}  // namespace framework
