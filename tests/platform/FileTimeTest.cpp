/*
 * Tests conversions between file times, calendar fields, DOS date and time words, timespec and
 * Unix seconds, and between UTC and local time. Local results depend on the TZ environment
 * variable, so TimeZoneScope pins it for one test and restores it afterwards. The DOS cases show
 * the two-second resolution and the 1980 lower bound of that format, and a parameterised suite
 * checks what the out-of-range policy writes.
 */
#include "platform/FileTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace platform {
namespace {

// Fixes TZ for one test and puts the old value back.
class TimeZoneScope {
 public:
  // hadValue_ tells an unset TZ apart from an empty one, so the destructor can unset it again.
  // tzset is called after each change so the C library rereads TZ.
  explicit TimeZoneScope(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadValue_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZoneScope() {
    if (hadValue_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool hadValue_ = false;
};

TEST(FileTimeTest, UnixEpochAndCalendarFieldsAgree) {
  TSystemTime st;
  ASSERT_TRUE(FileTimeToSystemTime(kUnixEpochFileTime, st));
  EXPECT_EQ(st.Year, 1970);
  EXPECT_EQ(st.Month, 1);
  EXPECT_EQ(st.Day, 1);
  // 1970-01-01 giving 4 means the day of week counts Sunday as 0.
  EXPECT_EQ(st.DayOfWeek, 4);  // a Thursday
  TFileTime back = 0;
  ASSERT_TRUE(SystemTimeToFileTime(st, back));
  EXPECT_EQ(back, kUnixEpochFileTime);
  EXPECT_EQ(UnixTimeToFileTime(1), kUnixEpochFileTime + kFileTimeTicksPerSecond);
  // The second argument to UnixTimeToFileTime is nanoseconds, and 300 of them survive the trip
  // back to timespec.
  const timespec ts = FileTimeToTimespec(UnixTimeToFileTime(5, 300));
  EXPECT_EQ(ts.tv_sec, 5);
  EXPECT_EQ(ts.tv_nsec, 300);
}

TEST(FileTimeTest, ImpossibleCalendarDatesAreRefused) {
  TFileTime ft = 0;
  // Fields are in the order year, month, day of week (0, unused here), day, then time. February 29
  // is refused in 2023 and accepted in the leap year 2024.
  EXPECT_FALSE(SystemTimeToFileTime({2023, 2, 0, 29, 0, 0, 0, 0}, ft));
  EXPECT_TRUE(SystemTimeToFileTime({2024, 2, 0, 29, 0, 0, 0, 0}, ft));
  EXPECT_FALSE(SystemTimeToFileTime({2024, 13, 0, 1, 0, 0, 0, 0}, ft));
}

TEST(FileTimeTest, DosDateAndTimeRoundTripWithTwoSecondSteps) {
  TFileTime ft = 0;
  ASSERT_TRUE(SystemTimeToFileTime({2004, 1, 0, 31, 23, 59, 59, 0}, ft));
  std::uint16_t date = 0, time = 0;
  ASSERT_TRUE(FileTimeToDosDateTime(ft, date, time));
  EXPECT_EQ(date, ((2004 - 1980) << 9) | (1 << 5) | 31);
  // DOS time stores seconds halved, so 59 becomes 29. The date word is (24 << 9) | (1 << 5) | 31.
  EXPECT_EQ(time, (23 << 11) | (59 << 5) | 29);
  TFileTime back = 0;
  ASSERT_TRUE(DosDateTimeToFileTime(date, time, back));
  // 29 converts back to 58 seconds, one second before the original time.
  EXPECT_EQ(ft - back, kFileTimeTicksPerSecond);  // odd seconds round down
  ASSERT_TRUE(SystemTimeToFileTime({1979, 12, 0, 31, 0, 0, 0, 0}, ft));
  // The year 1979 precedes the first DOS year, 1980, so the conversion fails.
  EXPECT_FALSE(FileTimeToDosDateTime(ft, date, time));
  EXPECT_FALSE(DosDateTimeToFileTime(0, 0, back));  // month 0 is no date
}

TEST(FileTimeTest, LocalTimeFollowsTzIncludingSummerTime) {
  TimeZoneScope tz("Europe/Berlin");
  TFileTime winter = 0, summer = 0, local = 0, utc = 0;
  ASSERT_TRUE(SystemTimeToFileTime({2024, 1, 0, 15, 12, 0, 0, 0}, winter));
  ASSERT_TRUE(SystemTimeToFileTime({2024, 7, 0, 15, 12, 0, 0, 0}, summer));
  ASSERT_TRUE(FileTimeToLocalFileTime(winter, local));
  // Berlin is one hour ahead in January and two in July, and LocalFileTimeToFileTime inverts the
  // summer offset.
  EXPECT_EQ(local - winter, 3600 * kFileTimeTicksPerSecond);
  ASSERT_TRUE(FileTimeToLocalFileTime(summer, local));
  EXPECT_EQ(local - summer, 7200 * kFileTimeTicksPerSecond);
  ASSERT_TRUE(LocalFileTimeToFileTime(local, utc));
  EXPECT_EQ(utc, summer);
}

struct TDosRangeCase {
  std::int64_t Seconds;
  TDosRange Policy;
  bool Fits;
  std::uint16_t Date;
  std::uint16_t Time;
};

class UnixTimeToLocalDosDateTimeTest : public ::testing::TestWithParam<TDosRangeCase> {};

TEST_P(UnixTimeToLocalDosDateTimeTest, AppliesTheOutOfRangePolicy) {
  TimeZoneScope tz("UTC");
  // Both outputs start at 1, so each case shows what the function wrote even when it returns
  // false. UTC makes local time equal UTC.
  std::uint16_t date = 1, time = 1;
  EXPECT_EQ(UnixTimeToLocalDosDateTime(GetParam().Seconds, date, time, GetParam().Policy),
            GetParam().Fits);
  EXPECT_EQ(date, GetParam().Date);
  EXPECT_EQ(time, GetParam().Time);
}

// Year field 127 is 1980 + 127 = 2107, December 31. The time is 23:59:58, with seconds stored as
// 29.
constexpr std::uint16_t kLastDosDate = (127 << 9) | (12 << 5) | 31;
constexpr std::uint16_t kLastDosTime = (23 << 11) | (59 << 5) | 29;
constexpr std::int64_t k2004 = 1075550401;  // 2004-01-31 12:00:01 UTC
constexpr std::int64_t k1970 = 0;           // before the DOS epoch
constexpr std::int64_t k2200 = 7258118400;  // 2200-01-01, after the last DOS year

INSTANTIATE_TEST_SUITE_P(
    Cases, UnixTimeToLocalDosDateTimeTest,
    ::testing::Values(TDosRangeCase{k2004, TDosRange::Clamp, true,
                                    ((2004 - 1980) << 9) | (1 << 5) | 31, (12 << 11) | 0},
                      TDosRangeCase{k2004, TDosRange::Fail, true,
                                    ((2004 - 1980) << 9) | (1 << 5) | 31, (12 << 11) | 0},
                      TDosRangeCase{k1970, TDosRange::Clamp, false, 0x21, 0},
                      TDosRangeCase{k1970, TDosRange::Fail, false, 0, 0},
                      TDosRangeCase{k2200, TDosRange::Clamp, false, kLastDosDate, kLastDosTime},
                      TDosRangeCase{k2200, TDosRange::Fail, false, 0, 0}));

}  // namespace
}  // namespace platform
