/*
 * Converts among 100-ns file times counted from 1601, Unix seconds, timespecs, calendar fields,
 * the local wall clock and packed DOS date and time. Calendar arithmetic runs through two
 * day-count helpers anchored at 1970-01-01, shifted by DaysFromCivil(1601, 1, 1) where the 1601
 * origin is needed. Local time comes from localtime_r and mktime. The DOS conversions chain these
 * steps, and each step returns false when its input is out of range.
 */
#include "platform/FileTime.h"

#include <ctime>

namespace platform {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March so the leap day falls last, and an era is a 400-year cycle of 146097
  // days. Subtracting 719468 makes 1970-01-01 day 0: there y becomes 1969, era 4, yoe 369, doy
  // 306, doe 135080, and 4 × 146097 + 135080 = 719468.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // This is the inverse of DaysFromCivil: day 0 gives 1970, 1, 1. The negative branch rounds era
  // down for days before the era origin.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr std::int64_t kSecondsPerDay = 86400;

// Division truncates toward zero, so a time before 1970 with sub-second ticks rounds to the later
// second.
std::int64_t FileTimeToUnixSeconds(TFileTime ft) {
  return (static_cast<std::int64_t>(ft) - static_cast<std::int64_t>(kUnixEpochFileTime)) /
         static_cast<std::int64_t>(kFileTimeTicksPerSecond);
}

}  // namespace

TFileTime UnixTimeToFileTime(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<TFileTime>(static_cast<std::int64_t>(kUnixEpochFileTime) +
                                seconds * static_cast<std::int64_t>(kFileTimeTicksPerSecond) +
                                nanoseconds / 100);
}

TFileTime TimespecToFileTime(const timespec& ts) {
  return UnixTimeToFileTime(ts.tv_sec, ts.tv_nsec);
}

// Division truncates toward zero, so a negative remainder moves into the previous second: one tick
// before 1970 gives seconds -1 and tv_nsec 999999900.
timespec FileTimeToTimespec(TFileTime fileTime) {
  const auto sinceEpoch =
      static_cast<std::int64_t>(fileTime) - static_cast<std::int64_t>(kUnixEpochFileTime);
  const auto perSecond = static_cast<std::int64_t>(kFileTimeTicksPerSecond);
  std::int64_t seconds = sinceEpoch / perSecond;
  std::int64_t rest = sinceEpoch % perSecond;
  if (rest < 0) {
    rest += perSecond;
    --seconds;
  }
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

bool FileTimeToSystemTime(TFileTime fileTime, TSystemTime& st) {
  // With the top bit set the value would turn negative as int64_t, so such times are refused.
  if (fileTime >= 0x8000000000000000ULL) return false;
  const auto ticks = static_cast<std::int64_t>(fileTime);
  // For example, kUnixEpochFileTime gives 11644473600 seconds, which is 134774 days, and adding
  // DaysFromCivil(1601, 1, 1) = -134774 yields day 0, 1970-01-01.
  const std::int64_t totalSeconds = ticks / static_cast<std::int64_t>(kFileTimeTicksPerSecond);
  // Days since 1601-01-01, then shifted to the 1970 epoch of the civil-date helpers.
  const std::int64_t days = totalSeconds / kSecondsPerDay + DaysFromCivil(1601, 1, 1);
  const std::int64_t secondOfDay = totalSeconds % kSecondsPerDay;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  st.Year = static_cast<int>(y);
  st.Month = static_cast<int>(m);
  st.Day = static_cast<int>(d);
  st.DayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st.Hour = static_cast<int>(secondOfDay / 3600);
  st.Minute = static_cast<int>(secondOfDay / 60 % 60);
  st.Second = static_cast<int>(secondOfDay % 60);
  // One millisecond is 10000 ticks of 100 ns.
  st.Milliseconds =
      static_cast<int>(ticks % static_cast<std::int64_t>(kFileTimeTicksPerSecond) / 10000);
  return true;
}

bool SystemTimeToFileTime(const TSystemTime& st, TFileTime& fileTime) {
  if (st.Year < 1601 || st.Year > 30827 || st.Month < 1 || st.Month > 12 || st.Day < 1 ||
      st.Hour < 0 || st.Hour > 23 || st.Minute < 0 || st.Minute > 59 || st.Second < 0 ||
      st.Second > 59 || st.Milliseconds < 0 || st.Milliseconds > 999) {
    return false;
  }
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 1900 is not a leap year, so 1900-02-29 is refused, while 2000-02-29 passes.
  const bool leap = (st.Year % 4 == 0 && st.Year % 100 != 0) || st.Year % 400 == 0;
  const int maxDay = kDaysInMonth[st.Month - 1] + (st.Month == 2 && leap ? 1 : 0);
  if (st.Day > maxDay) return false;
  const std::int64_t days =
      DaysFromCivil(st.Year, static_cast<unsigned>(st.Month), static_cast<unsigned>(st.Day)) -
      DaysFromCivil(1601, 1, 1);
  const std::int64_t seconds = days * kSecondsPerDay + st.Hour * 3600 + st.Minute * 60 + st.Second;
  fileTime = static_cast<TFileTime>(seconds * static_cast<std::int64_t>(kFileTimeTicksPerSecond) +
                                    st.Milliseconds * 10000);
  return true;
}

bool FileTimeToLocalFileTime(TFileTime utc, TFileTime& local) {
  const time_t t = static_cast<time_t>(FileTimeToUnixSeconds(utc));
  tm parts{};
  if (!localtime_r(&t, &parts)) return false;
  // tm_gmtoff is the offset east of UTC at that instant, DST included: with 3600, 12:00 UTC reads
  // 13:00.
  const std::int64_t offset = parts.tm_gmtoff;
  local = static_cast<TFileTime>(static_cast<std::int64_t>(utc) +
                                 offset * static_cast<std::int64_t>(kFileTimeTicksPerSecond));
  return true;
}

bool LocalFileTimeToFileTime(TFileTime local, TFileTime& utc) {
  TSystemTime st;
  if (!FileTimeToSystemTime(local, st)) return false;
  tm parts{};
  parts.tm_year = st.Year - 1900;
  parts.tm_mon = st.Month - 1;
  parts.tm_mday = st.Day;
  parts.tm_hour = st.Hour;
  parts.tm_min = st.Minute;
  parts.tm_sec = st.Second;
  // -1 lets mktime decide whether DST applied at that wall-clock time.
  parts.tm_isdst = -1;
  const time_t t = mktime(&parts);
  // mktime returns -1 both on failure and for the second before the epoch, so in 1969 and 1970 a
  // -1 is taken as a time.
  if (t == static_cast<time_t>(-1) && !(st.Year == 1969 || st.Year == 1970)) return false;
  // mktime works in whole seconds, so the sub-second ticks are added back.
  const auto subSecond = static_cast<std::int64_t>(local % kFileTimeTicksPerSecond);
  utc = static_cast<TFileTime>(static_cast<std::int64_t>(UnixTimeToFileTime(t)) + subSecond);
  return true;
}

bool FileTimeToDosDateTime(TFileTime fileTime, std::uint16_t& dosDate, std::uint16_t& dosTime) {
  TSystemTime st;
  // The year field holds 7 bits from 1980, hence 1980 to 2107. Seconds are halved, so :59 packs as
  // 29 and unpacks as :58.
  if (!FileTimeToSystemTime(fileTime, st) || st.Year < 1980 || st.Year > 2107) return false;
  dosDate = static_cast<std::uint16_t>(((st.Year - 1980) << 9) | (st.Month << 5) | st.Day);
  dosTime = static_cast<std::uint16_t>((st.Hour << 11) | (st.Minute << 5) | (st.Second / 2));
  return true;
}

// A month or day of 0, an hour above 23, or a second field of 30 or more (60+ seconds) is refused
// by SystemTimeToFileTime.
bool DosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, TFileTime& fileTime) {
  TSystemTime st;
  st.Year = 1980 + (dosDate >> 9);
  st.Month = (dosDate >> 5) & 0x0F;
  st.Day = dosDate & 0x1F;
  st.Hour = dosTime >> 11;
  st.Minute = (dosTime >> 5) & 0x3F;
  st.Second = (dosTime & 0x1F) * 2;
  return SystemTimeToFileTime(st, fileTime);
}

bool UnixTimeToLocalDosDateTime(std::int64_t seconds, std::uint16_t& dosDate,
                                std::uint16_t& dosTime, TDosRange outOfRange) {
  const time_t value = static_cast<time_t>(seconds);
  tm local{};
  // tm_year counts from 1900, so below 80 means before 1980 and above 207 means after 2107. A time
  // localtime_r cannot place counts as early.
  const bool early = localtime_r(&value, &local) == nullptr || local.tm_year < 80;
  if (early || local.tm_year > 207) {
    const bool clamp = outOfRange == TDosRange::Clamp;
    // 0x21 packs 1980-01-01 (month 1 at bit 5, day 1). The late clamp packs 2107-12-31 23:59:58,
    // with the second field 29.
    dosDate = !clamp ? 0 : early ? 0x21 : static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    dosTime = !clamp || early ? 0 : static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return false;
  }
  dosDate = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                       local.tm_mday);
  dosTime =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return true;
}

bool DosDateTimeToUtcFileTime(std::uint16_t dosDate, std::uint16_t dosTime, TFileTime& fileTime) {
  fileTime = 0;
  // Both 0 gives file time 0 and success, not a failed conversion.
  if (dosDate == 0 && dosTime == 0) return true;
  TFileTime local = 0;
  TFileTime utc = 0;
  if (!DosDateTimeToFileTime(dosDate, dosTime, local)) return false;
  if (!LocalFileTimeToFileTime(local, utc)) return false;
  fileTime = utc;
  return true;
}

}  // namespace platform
