// 64-bit file times (100-ns intervals since 1601-01-01 UTC), calendar times, the packed DOS
// date and time of archive records, and conversions between local time and UTC. Local time
// comes from the C library, so TZ is honoured.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

using TFileTime = std::uint64_t;

inline constexpr TFileTime kFileTimeTicksPerSecond = 10'000'000;
// 1970-01-01 00:00:00 UTC as a file time.
inline constexpr TFileTime kUnixEpochFileTime = 116'444'736'000'000'000ULL;

struct TSystemTime {
  int Year = 0;
  int Month = 0;      // 1-12
  int DayOfWeek = 0;  // 0 = Sunday
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Milliseconds = 0;
};

TFileTime UnixTimeToFileTime(std::int64_t seconds, std::int64_t nanoseconds = 0);
TFileTime TimespecToFileTime(const timespec& ts);
timespec FileTimeToTimespec(TFileTime fileTime);

// Calendar fields of a file time, without any time-zone shift; false when out of range.
bool FileTimeToSystemTime(TFileTime fileTime, TSystemTime& systemTime);
bool SystemTimeToFileTime(const TSystemTime& systemTime, TFileTime& fileTime);

// A UTC file time to the same instant's local wall-clock reading, and back.
bool FileTimeToLocalFileTime(TFileTime utc, TFileTime& local);
bool LocalFileTimeToFileTime(TFileTime local, TFileTime& utc);

// Packed DOS date (year-1980:7, month:4, day:5) and time (hour:5, minute:6, second/2:5) of a
// wall-clock file time, and back. Years before 1980 or after 2107 do not fit.
bool FileTimeToDosDateTime(TFileTime fileTime, std::uint16_t& dosDate, std::uint16_t& dosTime);
bool DosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, TFileTime& fileTime);

// What a conversion to DOS fields does with a time they cannot hold (before 1980, after 2107, or
// one the C library cannot place): Clamp gives the nearest moment they hold (1980-01-01 00:00:00
// for an earlier or unplaceable time, 2107-12-31 23:59:58 for a later one); Fail gives 0 and 0.
enum class TDosRange { Clamp, Fail };

// The packed DOS date and time of a Unix time read on the local wall clock; false when the time
// did not fit (the fields are then as the policy says).
bool UnixTimeToLocalDosDateTime(std::int64_t seconds, std::uint16_t& dosDate,
                                std::uint16_t& dosTime, TDosRange outOfRange);
// Packed DOS date and time read as local time, as a UTC file time; both 0 gives 0. False (and 0)
// when the values or the conversion fail.
bool DosDateTimeToUtcFileTime(std::uint16_t dosDate, std::uint16_t dosTime, TFileTime& fileTime);

}  // namespace platform
