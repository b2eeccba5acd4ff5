/*
 * Tests the file filter that turns names, masks and folders into the sorted list of files to pack.
 * It is ruled by r for subfolders, p for plain names below the base, a for hidden files, jo and
 * job for date bounds, jx for exclusions and jf for relative names. Helpers for years, dates, file
 * times and paths are checked alone first. FilterFiles then runs over one fixture tree with fixed
 * dates in a fixed time zone, entering the base folder as the current folder and restoring it
 * after. Further tests cover progress, abort, walked lists, unreadable folders and long paths.
 */
#include "archiver/FileFilter.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>

#include "framework/Exceptions.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "tests/ScratchFolder.h"
#include "tests/TestFiles.h"

namespace archiver {
namespace {

using framework::EncodeDate;
using framework::EncodeTime;
using framework::TDateTime;
using mupak::testing::TScratchFolder;

// Fixes the local time zone (one without daylight saving) for the test's lifetime.
class TTimeZoneScope {
 public:
  // Saves the old TZ, then sets the new one; tzset makes the C library re-read it for the
  // local-time conversions below.
  explicit TTimeZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    // Kept apart from saved_ so that an unset TZ is unset again rather than set to an empty
    // string.
    hadZone_ = std::getenv("TZ") != nullptr;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Restores or removes TZ and re-reads it, so later tests see the zone they started with.
  ~TTimeZoneScope() {
    if (hadZone_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

// ---- dates -----------------------------------------------------------------------------------

struct YearCase {
  // The two-digit year, the year it is read in, and the full year expected.
  int twoDigits, currentYear, expected;
};

class ExpandTwoDigitYearTest : public testing::TestWithParam<YearCase> {};

TEST_P(ExpandTwoDigitYearTest, FallsWithinFiftyYearsBeforeAndFortyNineAfter) {
  const YearCase& c = GetParam();
  EXPECT_EQ(ExpandTwoDigitYear(c.twoDigits, c.currentYear), c.expected);
}

// In 2026 the window is 1976 to 2075, so 76 gives 1976 and 75 gives 2075; in 2000, 50 gives 1950
// and 49 gives 2049; 4 gives 2004 from both 1955 and 2054.
INSTANTIATE_TEST_SUITE_P(Cases, ExpandTwoDigitYearTest,
                         testing::Values(YearCase{4, 2026, 2004}, YearCase{76, 2026, 1976},
                                         YearCase{75, 2026, 2075}, YearCase{99, 2026, 1999},
                                         YearCase{50, 2000, 1950}, YearCase{49, 2000, 2049},
                                         YearCase{4, 1955, 2004}, YearCase{4, 2054, 2004}));

struct DateCase {
  // defaultTime is six digits, hhmmss, used when the text carries only a date.
  std::string text, defaultTime;
  TDateTime expected;
};

// Names a failing case by its date text in gtest's output.
void PrintTo(const DateCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseFilterDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(ParseFilterDateTest, ReadsTheFourFormsAndTheLPrefix) {
  const DateCase& c = GetParam();
  EXPECT_EQ(ParseFilterDate(c.text, c.defaultTime), c.expected) << c.text;
}

const TDateTime kJan1 = EncodeDate(2004, 1, 1);
const TDateTime kJan31 = EncodeDate(2004, 1, 31);

// Six and eight digits take the default time, twelve and fourteen carry their own and ignore it,
// and an l prefix is dropped; unset, empty, a lone l, seven digits or a prefixed four give 0,
// meaning no date.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFilterDateTest,
    testing::Values(DateCase{"040101", "000000", kJan1},
                    DateCase{"040131", "235959", kJan31 + EncodeTime(23, 59, 59, 0)},
                    DateCase{"l040101", "000000", kJan1}, DateCase{"20040101", "000000", kJan1},
                    DateCase{"l20040131", "235959", kJan31 + EncodeTime(23, 59, 59, 0)},
                    DateCase{"040131123456", "000000", kJan31 + EncodeTime(12, 34, 56, 0)},
                    DateCase{"20040131123456", "235959", kJan31 + EncodeTime(12, 34, 56, 0)},
                    DateCase{"l20040131000001", "235959", kJan31 + EncodeTime(0, 0, 1, 0)},
                    DateCase{kUnsetText, "000000", 0}, DateCase{"", "000000", 0},
                    DateCase{"l", "000000", 0}, DateCase{"0401011", "000000", 0},
                    DateCase{"l0401", "000000", 0}));

TEST(ParseFilterDateTest, BadDigitsAndImpossibleDatesRaiseConversionErrors) {
  // In turn: a letter, February 30, hour 24 with minute 60, a sign, a space and month 13; each
  // raises a conversion error rather than giving a zero date.
  for (const char* text : {"04a101", "040230", "040101246000", "+40101", "2004 101", "041301"}) {
    EXPECT_THROW(ParseFilterDate(text, "000000"), framework::EConvertError) << text;
  }
}

// A zero bound is open and the bounds are inclusive: 5 lies in 5 to 5, 4.9 falls below a lower 5,
// and 5.1 lies above an upper 5.
TEST(DateInRangeTest, ZeroBoundsAreNoBounds) {
  EXPECT_TRUE(DateInRange(5, 0, 0));
  EXPECT_TRUE(DateInRange(5, 5, 5));
  EXPECT_FALSE(DateInRange(4.9, 5, 0));
  EXPECT_FALSE(DateInRange(5.1, 0, 5));
  EXPECT_TRUE(DateInRange(100, 5, 0));
}

TEST(FileTimeToDateTimeTest, ConvertsToLocalTimeWhenAsked) {
  // UTC+9 with no daylight saving, so local time is UTC plus nine hours.
  TTimeZoneScope zone("JST-9");
  platform::TFileTime fileTime = 0;
  // The system time is taken as UTC: 2004-01-31 20:30:15.
  ASSERT_TRUE(platform::SystemTimeToFileTime({2004, 1, 0, 31, 20, 30, 15, 0}, fileTime));
  EXPECT_EQ(FileTimeToDateTime(fileTime, false), kJan31 + EncodeTime(20, 30, 15, 0));
  // Asked for local time, nine hours later crosses midnight into 2004-02-01 05:30:15; a zero file
  // time stays 0.
  EXPECT_EQ(FileTimeToDateTime(fileTime, true), EncodeDate(2004, 2, 1) + EncodeTime(5, 30, 15, 0));
  EXPECT_EQ(FileTimeToDateTime(0, true), 0);
}

// ---- path operations ------------------------------------------------------------------------

TEST(FilterPathTest, SplitsAndJoinsAtTheDelimiterOnly) {
  // Only / splits a path: backslash and colon are ordinary here, a trailing / leaves an empty file
  // name, and a root folder keeps its /.
  EXPECT_EQ(FileNamePart("sub/deep/a.mp3"), "a.mp3");
  EXPECT_EQ(FileNamePart("a\\b:c.mp3"), "a\\b:c.mp3");  // ordinary characters here
  EXPECT_EQ(FileNamePart("sub/"), "");
  EXPECT_EQ(FolderPart("sub/deep/a.mp3"), "sub/deep");
  EXPECT_EQ(FolderPart("/a.mp3"), "/");
  EXPECT_EQ(FolderPart("a.mp3"), "");
  EXPECT_EQ(JoinName("", "a.mp3"), "a.mp3");
  EXPECT_EQ(JoinName("sub", "a.mp3"), "sub/a.mp3");
  EXPECT_EQ(JoinName("sub/", "a.mp3"), "sub/a.mp3");
  // Only * and ? count as wildcards; brackets are literal.
  EXPECT_TRUE(HasWildcard("*.mp3"));
  EXPECT_TRUE(HasWildcard("a?.mp3"));
  EXPECT_FALSE(HasWildcard("a[1].mp3"));
  platform::TCodePageScope cp(platform::TCodePage::Cp932);
  // The name ends in the double-byte character also used in NotifyFound's test; the join still
  // adds exactly one delimiter after it.
  EXPECT_EQ(JoinName("\x83\x5C", "a"), "\x83\x5C/a");
}

struct RelativeCase {
  // An absolute or relative name, the base folder, and the expected result.
  std::string name, base, expected;
};

class RelativeToBaseTest : public testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeToBaseTest, MakesAbsoluteNamesRelativeToTheBaseFoldersFolderPart) {
  const RelativeCase& c = GetParam();
  EXPECT_EQ(RelativeToBase(c.name, c.base), c.expected);
}

// A base with a trailing delimiter is itself the folder; without one only its folder part counts,
// so /m/album keeps album in the name. Comparison is case-sensitive, so Album is another folder,
// and relative names pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeToBaseTest,
    testing::Values(RelativeCase{"/m/album/a.mp3", "/m/album/", "a.mp3"},
                    RelativeCase{"/m/album/sub/a.mp3", "/m/album/", "sub/a.mp3"},
                    RelativeCase{"/m/other/a.mp3", "/m/album/", "../other/a.mp3"},
                    RelativeCase{"/m/album/a.mp3", "/m/album", "album/a.mp3"},
                    RelativeCase{"/m/Album/a.mp3", "/m/album/", "../Album/a.mp3"},
                    RelativeCase{"sub/a.mp3", "/m/album/", "sub/a.mp3"}));

TEST(FilterPathTest, IsDirectoryDoesNotFollowLinksToFolders) {
  TScratchFolder dir;
  dir.MakeFolder("d");
  dir.WriteFile("f");
  ::symlink(dir.Path("d").c_str(), dir.Path("link").c_str());
  // IsDirectory looks at the entry itself, so a link to a folder is not one; a trailing delimiter
  // on a real folder still counts.
  EXPECT_TRUE(IsDirectory(dir.Path("d")));
  EXPECT_TRUE(IsDirectory(dir.Path("d/")));
  EXPECT_FALSE(IsDirectory(dir.Path("f")));
  EXPECT_FALSE(IsDirectory(dir.Path("missing")));
  EXPECT_FALSE(IsDirectory(dir.Path("link")));
}

// ---- the filter over one fixture tree -------------------------------------------------------

class FilterFixture : public testing::Test {
 protected:
  void SetUp() override {
    // Each file holds its own name and gets a fixed write time, set while the fixture's time zone
    // is in force.
    const auto file = [this](const std::string& name, int year, int month, int day, int hour,
                             int minute, int second) {
      dir_.WriteFile(name, name);
      dir_.SetWriteTime(name, year, month, day, hour, minute, second);
    };
    file("a.mp3", 2004, 1, 1, 0, 0, 0);       // the first second of the range
    file("b.mp3", 2004, 1, 31, 23, 59, 59);   // its last second
    file("c.mp3", 2003, 12, 31, 23, 59, 59);  // just before
    file("d.mp3", 2004, 2, 1, 0, 0, 0);       // just after
    // All other files are dated 2010, outside the 2004 ranges the date cases use, so only a lower
    // bound alone lets them through.
    for (const char* name :
         {"Song.mp3", "song.mp3", ".hidden.mp3", "note.txt", "x.bak", "sub/s1.mp3", "sub/s2.txt",
          "sub/deep/d1.mp3", ".hdir/h1.mp3", ".hdir/.h2.mp3"}) {
      file(name, 2010, 6, 15, 12, 0, 0);
    }
    // Names in the cases are relative to this base.
    base_ = dir_.Path() + "/";
  }

  // Runs the filter the way the facade does, on a copy of the options.
  std::vector<std::string> Filter(const std::vector<std::string>& names,
                                  const std::function<void(TArchiverOptions&)>& set = {}) {
    // Fresh options for each call, since FilterFiles rewrites the options it gets, as
    // WorkingSetLeavesRecursionDatesAndPathsToTheFilter shows.
    TArchiverOptions options;
    if (set) set(options);
    framework::TStringList list;
    for (const std::string& name : names) list.Add(name);
    framework::TStringList extraFiles;
    bool abort = false;
    // No progress callback; side files go to a list this helper drops.
    const auto result = FilterFiles(extraFiles, options, base_, {}, {FileSpec(list)}, abort);
    return {result->begin(), result->end()};
  }

  // Declared before dir_, so the zone is set before the tree is made and stays until the tree is
  // removed.
  TTimeZoneScope zone_{"JST-9"};
  TScratchFolder dir_;
  std::string base_;
};

// The base folder's files without the hidden one: what a search with defaults lists.
const std::set<std::string> kTopFiles = {"a.mp3",    "b.mp3",    "c.mp3",    "d.mp3",
                                         "Song.mp3", "song.mp3", "note.txt", "x.bak"};

struct FilterCase {
  std::string title;
  std::vector<std::string> names;
  std::function<void(TArchiverOptions&)> set;
  std::set<std::string> expected;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.title;
}

class FilterRulesTest : public FilterFixture, public testing::WithParamInterface<FilterCase> {};

TEST_P(FilterRulesTest, ListsExactlyTheExpectedNames) {
  const FilterCase& c = GetParam();
  const std::vector<std::string> listed = Filter(c.names, c.set);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), c.expected) << c.title;
  // The set hides repeats, so the sizes differ only when a name is listed twice.
  EXPECT_EQ(listed.size(), c.expected.size()) << c.title << ": duplicates listed";
}

// An empty function, so Filter leaves the options at their defaults.
const std::function<void(TArchiverOptions&)> kDefaults = {};

// Copies the set and adds names, for expectations built on kTopFiles.
std::set<std::string> With(std::set<std::string> names, std::initializer_list<std::string> more) {
  names.insert(more);
  return names;
}

const FilterCase kFilterCases[] = {
    {"empty list = the base folder's files", {}, kDefaults, kTopFiles},
    {"empty list, r = 1: subfolders too, hidden folders searched",
     {},
     [](TArchiverOptions& o) { o.r = 1; },
     With(kTopFiles, {"sub/s1.mp3", "sub/s2.txt", "sub/deep/d1.mp3", ".hdir/h1.mp3"})},
    {"empty list, r = 1, a = 1: hidden files too",
     {},
     [](TArchiverOptions& o) {
       // r = 1 alone searches .hdir but skips .hidden.mp3 and .hdir/.h2.mp3; a = 1 adds both.
       o.r = 1;
       o.a = 1;
     },
     With(kTopFiles, {".hidden.mp3", "sub/s1.mp3", "sub/s2.txt", "sub/deep/d1.mp3", ".hdir/h1.mp3",
                      ".hdir/.h2.mp3"})},
    {"hidden files only with a > 0",
     {"*.mp3"},
     kDefaults,
     {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "Song.mp3", "song.mp3"}},
    {"a = 1 lists hidden files",
     {"*.mp3"},
     [](TArchiverOptions& o) { o.a = 1; },
     {".hidden.mp3", "a.mp3", "b.mp3", "c.mp3", "d.mp3", "Song.mp3", "song.mp3"}},
    {"six-digit dates",
     {"*.mp3"},
     [](TArchiverOptions& o) {
       // The upper date without a time reaches the day's last second: b.mp3 at 23:59:59 on the
       // 31st is kept, while c.mp3 and d.mp3 fall outside.
       o.jo = "040101";
       o.job = "040131";
     },
     {"a.mp3", "b.mp3"}},
    {"eight-digit dates",
     {"*.mp3"},
     [](TArchiverOptions& o) {
       o.jo = "20040101";
       o.job = "20040131";
     },
     {"a.mp3", "b.mp3"}},
    {"twelve-digit dates",
     {"*.mp3"},
     [](TArchiverOptions& o) {
       // Bounds are inclusive to the second: c.mp3 at 2003-12-31 23:59:59 is in, while b.mp3 at
       // 23:59:59, one second past the upper bound, is out.
       o.jo = "031231235959";
       o.job = "040131235958";
     },
     {"a.mp3", "c.mp3"}},
    {"fourteen-digit dates",
     {"*.mp3"},
     [](TArchiverOptions& o) {
       // a.mp3 at 00:00:00 is one second below the lower bound; d.mp3 at 2004-02-01 00:00:00 sits
       // exactly on the upper bound.
       o.jo = "20040101000001";
       o.job = "20040201000000";
     },
     {"b.mp3", "d.mp3"}},
    {"the l prefix",
     {"*.mp3"},
     [](TArchiverOptions& o) {
       // The l prefix on either bound reads as the same dates as without it.
       o.jo = "l040101";
       o.job = "l20040131";
     },
     {"a.mp3", "b.mp3"}},
    {"a lower bound alone",
     {"*.mp3"},
     [](TArchiverOptions& o) { o.jo = "040201"; },
     {"d.mp3", "Song.mp3", "song.mp3"}},
    {"empty date texts are no bounds",
     {"*.mp3"},
     [](TArchiverOptions& o) {
       // Empty texts parse to 0, which DateInRange treats as no bound.
       o.jo = "";
       o.job = "";
     },
     {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "Song.mp3", "song.mp3"}},
    {"jx beats names given directly",
     {"x.bak", "note.txt", "a.mp3"},
     [](TArchiverOptions& o) { o.jx.Add("*.bak"); },
     {"note.txt", "a.mp3"}},
    {"jx with a folder name",
     {},
     [](TArchiverOptions& o) {
       o.r = 1;
       o.jx.Add("sub/*.*");
     },
     With(kTopFiles, {".hdir/h1.mp3"})},
    {"jx compares exactly: song.mp3 leaves Song.mp3",
     {"*.mp3"},
     [](TArchiverOptions& o) { o.jx.Add("song.mp3"); },
     {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "Song.mp3"}},
    {"r = 1: a folder name is looked up as a file and not listed",
     {"sub"},
     [](TArchiverOptions& o) { o.r = 1; },
     {}},
    {"r = 2: a folder name stands for all its files",
     {"sub"},
     [](TArchiverOptions& o) { o.r = 2; },
     {"sub/s1.mp3", "sub/s2.txt", "sub/deep/d1.mp3"}},
    {"r = 2 with a trailing delimiter",
     {"sub/"},
     [](TArchiverOptions& o) { o.r = 2; },
     {"sub/s1.mp3", "sub/s2.txt", "sub/deep/d1.mp3"}},
    {"folder names with a trailing delimiter find nothing without r",
     {"sub/", "a.mp3"},
     kDefaults,
     {"a.mp3"}},
    {"r = 1, p = -1: a plain name is searched in subfolders",
     {"s1.mp3"},
     [](TArchiverOptions& o) {
       // p = -1 lets a name without a folder be found below the base, here as sub/s1.mp3.
       o.r = 1;
       o.p = -1;
     },
     {"sub/s1.mp3"}},
    {"r = 1, p = 1: a plain name is not searched in subfolders",
     {"s1.mp3"},
     [](TArchiverOptions& o) {
       // p = 1 keeps a plain name to the base folder, where s1.mp3 does not exist.
       o.r = 1;
       o.p = 1;
     },
     {}},
    {"r = 1, p = 1: a mask is still searched in subfolders",
     {"*.txt"},
     [](TArchiverOptions& o) {
       // A mask under p = 1 still reaches subfolders, so sub/s2.txt is found.
       o.r = 1;
       o.p = 1;
     },
     {"note.txt", "sub/s2.txt"}},
    {"without r no subfolders", {"*.txt"}, kDefaults, {"note.txt"}},
    {"names in subfolders",
     {"sub/s1.mp3", "sub/deep/*.mp3"},
     kDefaults,
     {"sub/s1.mp3", "sub/deep/d1.mp3"}},
    {"case-only duplicates are two files",
     {"song.mp3", "Song.mp3", "song.mp3"},
     kDefaults,
     {"Song.mp3", "song.mp3"}},
    {"a name found twice is listed once",
     {"a.mp3", "*.mp3", "a.mp3"},
     kDefaults,
     {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "Song.mp3", "song.mp3"}},
    {"names that match nothing and empty names add nothing",
     {"", "missing.mp3", "*.wav"},
     kDefaults,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FilterRulesTest, testing::ValuesIn(kFilterCases));

TEST_F(FilterFixture, ListIsInCaseInsensitiveOrderWithCaseVariantsSideBySide) {
  EXPECT_EQ(Filter({}), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "note.txt",
                                                  "Song.mp3", "song.mp3", "x.bak"}));
}

// jf = -2 strips the base from absolute names, mask matches included; the default keeps them
// absolute as given.
TEST_F(FilterFixture, JfMinusTwoMakesAbsoluteNamesRelative) {
  const std::vector<std::string> names = {base_ + "sub/s1.mp3", base_ + "a.mp3",
                                          base_ + "sub/deep/*.mp3"};
  EXPECT_EQ(Filter(names, [](TArchiverOptions& o) { o.jf = -2; }),
            (std::vector<std::string>{"a.mp3", "sub/deep/d1.mp3", "sub/s1.mp3"}));
  EXPECT_EQ(Filter(names), (std::vector<std::string>{base_ + "a.mp3", base_ + "sub/deep/d1.mp3",
                                                     base_ + "sub/s1.mp3"}));
}

TEST_F(FilterFixture, JfMinusTwoWithRecursionStoresRelativeSubfolderNames) {
  // What the recursive mask finds below sub is stored relative too, sub/deep/d1.mp3 among it.
  EXPECT_EQ(Filter({base_ + "sub/*.mp3"},
                   [](TArchiverOptions& o) {
                     o.jf = -2;
                     o.r = 1;
                   }),
            (std::vector<std::string>{"sub/deep/d1.mp3", "sub/s1.mp3"}));
}

TEST_F(FilterFixture, NameHoldingWildcardCharactersThatExistsIsTakenLiterally) {
  // Once a file named a*.mp3 exists, that name lists only itself and not a.mp3; no file is named
  // b*.mp3, so it is read as a mask and finds b.mp3.
  dir_.WriteFile("a*.mp3");
  EXPECT_EQ(Filter({"a*.mp3"}), std::vector<std::string>{"a*.mp3"});
  EXPECT_EQ(Filter({"b*.mp3"}), std::vector<std::string>{"b.mp3"});
}

TEST_F(FilterFixture, WorkingSetLeavesRecursionDatesAndPathsToTheFilter) {
  TArchiverOptions options;
  options.r = 2;
  options.p = -1;
  options.jo = "040101";
  options.job = "040131";
  options.a = 1;
  framework::TStringList extraFiles;
  bool abort = false;
  // The filter takes over recursion, path search and dates: afterwards r is -1, p is 1 and both
  // dates are unset, while a keeps its value.
  FilterFiles(extraFiles, options, base_, {}, {}, abort);
  EXPECT_EQ(options.r, -1);
  EXPECT_EQ(options.p, 1);
  EXPECT_EQ(options.jo, kUnsetText);
  EXPECT_EQ(options.job, kUnsetText);
  EXPECT_EQ(options.a, 1);
}

TEST_F(FilterFixture, EveryKindOfFileSpecIsSearched) {
  const char* const array[] = {"b.mp3", nullptr};
  TArchiverOptions options;
  framework::TStringList extraFiles;
  bool abort = false;
  // A string, a null-ended array, a UTF-16 string and a variant array each add names; the integer
  // 42 adds none.
  const auto result =
      FilterFiles(extraFiles, options, base_, {},
                  {FileSpec("a.mp3"), FileSpec(array), FileSpec(u"c.mp3"),
                   FileSpec(framework::TVariant::Array({"d.mp3", "note.txt"})), FileSpec(42)},
                  abort);
  EXPECT_EQ(std::vector<std::string>(result->begin(), result->end()),
            (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "note.txt"}));
}

TEST_F(FilterFixture, EachNewFileIsReportedWithState0x805) {
  std::vector<std::string> reported;
  // Each report carries state 0x805, size 0 and the name as listed.
  TProgressMethod progress = [&](std::int32_t state, dllapi::LPEXTRACTINGINFOEX info, bool&) {
    EXPECT_EQ(state, 0x805);
    EXPECT_EQ(info->FileSize, 0u);
    reported.emplace_back(info->SourceFileName);
  };
  TArchiverOptions options;
  framework::TStringList names{"b.mp3", "a.mp3", "b.mp3", "*.txt"};
  framework::TStringList extraFiles;
  bool abort = false;
  FilterFiles(extraFiles, options, base_, progress, {FileSpec(names)}, abort);
  // b.mp3 is reported once though named twice, and note.txt comes from the mask, all in the order
  // found.
  EXPECT_EQ(reported, (std::vector<std::string>{"b.mp3", "a.mp3", "note.txt"}));
}

TEST_F(FilterFixture, AbortFromTheFirstReportStopsTheSearch) {
  int calls = 0;
  // Setting abort in the first report ends the search: the caller's flag is set and the list keeps
  // that one file.
  TProgressMethod progress = [&](std::int32_t, dllapi::LPEXTRACTINGINFOEX, bool& abort) {
    ++calls;
    abort = true;
  };
  TArchiverOptions options;
  options.r = 1;
  framework::TStringList extraFiles;
  bool abort = false;
  const auto result = FilterFiles(extraFiles, options, base_, progress, {}, abort);
  EXPECT_TRUE(abort);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result->Count(), 1u);
}

TEST_F(FilterFixture, ExclusionSearchReportsNothing) {
  int calls = 0;
  TProgressMethod progress = [&](std::int32_t, dllapi::LPEXTRACTINGINFOEX, bool&) { ++calls; };
  TArchiverOptions options;
  options.jx.Add("*.*");
  framework::TStringList extraFiles;
  bool abort = false;
  // jx *.* removes everything, and files found only to be excluded are not reported.
  const auto result = FilterFiles(extraFiles, options, base_, progress, {}, abort);
  EXPECT_EQ(result->Count(), 0u);
  EXPECT_EQ(calls, 0);
}

TEST(NotifyFoundTest, LongNamesAreCutToTheFieldAtAWholeCharacter) {
  platform::TCodePageScope cp(platform::TCodePage::Cp932);
  TArchiverOptions options;
  framework::TFileNameList result;
  framework::TStringList extraFiles;
  bool abort = false;
  std::string seen;
  std::array<char, 3> reservedAfter{};
  // A context over default options and an empty base; its callback keeps the reported name and the
  // start of Reserved1.
  FilterContext context(
      options, "", result, extraFiles, nullptr,
      [&](std::int32_t, dllapi::LPEXTRACTINGINFOEX info, bool&) {
        seen = info->SourceFileName;
        std::copy(std::begin(info->Reserved1), std::end(info->Reserved1), reservedAfter.begin());
      },
      abort, true);
  // "a" then double-byte characters: byte 512 would split one.
  std::string name = "a";
  while (name.size() < 600) name += "\x83\x5C";
  // name is 601 bytes, a and then 300 pairs with lead bytes at odd offsets; keeping 512 would end
  // on the lead byte at offset 511, so 511 are kept.
  NotifyFound(name, context);
  EXPECT_EQ(seen.size(), 511u);
  EXPECT_EQ(seen, name.substr(0, 511));
  // The first three bytes of Reserved1 stay zero after the long name.
  EXPECT_EQ(reservedAfter, (std::array<char, 3>{}));
  // A shorter name reported next is seen whole, with no bytes left over from the long one.
  NotifyFound("short", context);
  EXPECT_EQ(seen, "short");
}

TEST(FoundNamesTest, KeepsEachNameOnceAndSortsOnceAtTheEnd) {
  TFoundNames found;
  // Five adds, one a repeat: b.mp3 at 0, A.mp3 at 1, a.mp3 at 2 because case counts, and c/x.mp3
  // at 3.
  for (const char* name : {"b.mp3", "A.mp3", "a.mp3", "b.mp3", "c/x.mp3"}) found.Add(name);
  EXPECT_EQ(found.Count(), 4u);
  EXPECT_EQ(found.Add("A.mp3"), 1u);  // the place of the one already there
  EXPECT_EQ(found.IndexOf("c/x.mp3"), 3);
  // Deleting place 0 removes b.mp3 and moves each later name up one.
  found.Delete(0);
  EXPECT_EQ(found.IndexOf("c/x.mp3"), 2);
  EXPECT_EQ(found.IndexOf("b.mp3"), -1);
  // Sorted returns a separate list in case-insensitive order, A.mp3 before a.mp3.
  const auto sorted = found.Sorted();
  EXPECT_EQ(std::vector<std::string>(sorted->begin(), sorted->end()),
            (std::vector<std::string>{"A.mp3", "a.mp3", "c/x.mp3"}));
}

// ---- names the caller's walk has examined ---------------------------------------------------

// The fixture's tree as the application's walk lists it: every entry, folders marked.
std::vector<std::string> WalkedNames() {
  // Folders end in /, and the last three names are the links SetUp makes.
  return {"a.mp3",        "b.mp3",         "c.mp3",       "d.mp3",           "Song.mp3",
          "song.mp3",     ".hidden.mp3",   "note.txt",    "x.bak",           "sub/",
          "sub/s1.mp3",   "sub/s2.txt",    "sub/deep/",   "sub/deep/d1.mp3", ".hdir/",
          ".hdir/h1.mp3", ".hdir/.h2.mp3", "to-file.mp3", "to-folder",       "dangling.mp3"};
}

struct ExaminedFilterCase {
  // The case's title and the option changes it makes.
  const char* title;
  std::function<void(TArchiverOptions&)> set;
};

void PrintTo(const ExaminedFilterCase& c, std::ostream* os) {
  *os << c.title;
}

class ExaminedNamesTest : public FilterFixture,
                          public testing::WithParamInterface<ExaminedFilterCase> {
 protected:
  void SetUp() override {
    FilterFixture::SetUp();
    ::symlink((base_ + "a.mp3").c_str(), (base_ + "to-file.mp3").c_str());
    ::symlink((base_ + "sub").c_str(), (base_ + "to-folder").c_str());
    ::symlink((base_ + "gone.mp3").c_str(), (base_ + "dangling.mp3").c_str());
    // Gives one walked file a stream where attributes work, so side files are compared too.
    if (dir_.UserAttributesSupported()) dir_.SetAttribute("sub/s1.mp3", "Zone.Identifier", "z");
  }

  // The filter's list and side files for the walked names, said to be examined or not.
  std::pair<std::vector<std::string>, std::vector<std::string>> Run(
      bool examined, const std::function<void(TArchiverOptions&)>& set) {
    TArchiverOptions options;
    if (set) set(options);
    framework::TStringList list;
    for (const std::string& name : WalkedNames()) list.Add(name);
    // Marks the list as coming from a walk that already examined each entry.
    list.SetEntriesExamined(examined);
    framework::TStringList extraFiles;
    bool abort = false;
    const auto result = FilterFiles(extraFiles, options, base_, {}, {FileSpec(list)}, abort);
    std::vector<std::string> sideFiles(extraFiles.begin(), extraFiles.end());
    // Side files are deleted after each run; otherwise the next run would find them existing and,
    // as ExtraStreamsTest shows, not record them again.
    for (const std::string& side : sideFiles) ::unlink(side.c_str());
    return {{result->begin(), result->end()}, sideFiles};
  }
};

TEST_P(ExaminedNamesTest, ListsWhatExaminingEachNameLists) {
  const ExaminedFilterCase& c = GetParam();
  const auto examined = Run(true, c.set);
  const auto plain = Run(false, c.set);
  // Examined or not, the list and the side files must match for each option set.
  EXPECT_EQ(examined.first, plain.first);
  EXPECT_EQ(examined.second, plain.second);
  // A non-empty list keeps the comparison from passing on two empty results.
  EXPECT_FALSE(examined.first.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExaminedNamesTest,
    testing::Values(
        ExaminedFilterCase{"defaults: no hidden files", {}},
        ExaminedFilterCase{"a = 1: hidden files too", [](TArchiverOptions& o) { o.a = 1; }},
        ExaminedFilterCase{"dates asked about", [](TArchiverOptions& o) { o.jo = "20040101"; }},
        ExaminedFilterCase{"r = 1", [](TArchiverOptions& o) { o.r = 1; }},
        ExaminedFilterCase{"jf = -2", [](TArchiverOptions& o) { o.jf = -2; }},
        ExaminedFilterCase{"no streams",
                           [](TArchiverOptions& o) { o.IncludeExtraStreams = false; }},
        ExaminedFilterCase{"exclusions", [](TArchiverOptions& o) { o.jx.Add("*.txt"); }}));

TEST_F(FilterFixture, ALongExaminedListFindsTheStreamsOfBothHalves) {
  if (!dir_.UserAttributesSupported()) GTEST_SKIP() << "no user attributes here";
  // Long enough for its streams to be probed on two threads, one stream in each half.
  framework::TStringList list;
  // 5000 files, many/10000.mp3 to many/14999.mp3; the streams go on the 11th and the 4991st.
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "many/" + std::to_string(10000 + i) + ".mp3";
    dir_.WriteFile(name, "x");
    list.Add(name);
  }
  dir_.SetAttribute("many/10010.mp3", "Zone.Identifier", "first");
  dir_.SetAttribute("many/14990.mp3", "Zone.Identifier", "second");
  const auto filter = [&](bool examined) {
    list.SetEntriesExamined(examined);
    TArchiverOptions options;
    framework::TStringList extraFiles;
    bool abort = false;
    const auto result = FilterFiles(extraFiles, options, base_, {}, {FileSpec(list)}, abort);
    std::vector<std::string> sideFiles(extraFiles.begin(), extraFiles.end());
    for (const std::string& side : sideFiles) ::unlink(side.c_str());
    return std::pair{std::vector<std::string>(result->begin(), result->end()), sideFiles};
  };
  const auto examined = filter(true);
  // The same list and side files whether the entries are marked examined or not.
  EXPECT_EQ(examined, filter(false));
  // The 5000 files plus the 2 side files.
  EXPECT_EQ(examined.first.size(), 5002u);
  EXPECT_EQ(examined.second,
            (std::vector<std::string>{base_ + "many/10010.mp3;Zone.Identifier;$DATA",
                                      base_ + "many/14990.mp3;Zone.Identifier;$DATA"}));
}

TEST_F(FilterFixture, ExaminedNamesAreNotExaminedAgain) {
  // A file gone since the walk shows it. Without streams to look for, the examined list still
  // names it (the library then fails to read it), the plain one does not.
  framework::TStringList list{"a.mp3", "vanished.mp3"};
  TArchiverOptions options;
  options.IncludeExtraStreams = false;
  const auto filter = [&](bool examined) {
    list.SetEntriesExamined(examined);
    framework::TStringList extraFiles;
    bool abort = false;
    const auto result = FilterFiles(extraFiles, options, base_, {}, {FileSpec(list)}, abort);
    return std::vector<std::string>(result->begin(), result->end());
  };
  // The examined list keeps vanished.mp3 without checking it; the plain one looks and drops it.
  EXPECT_EQ(filter(true), (std::vector<std::string>{"a.mp3", "vanished.mp3"}));
  EXPECT_EQ(filter(false), std::vector<std::string>{"a.mp3"});
  // Looking for its streams, where files can carry them, finds it gone.
  options.IncludeExtraStreams = true;
  if (dir_.UserAttributesSupported()) {
    // With streams asked for, even the examined list opens each file and finds vanished.mp3 gone.
    EXPECT_EQ(filter(true), std::vector<std::string>{"a.mp3"});
  }
}

// ---- folders that cannot be read, and depth ----------------------------------------------

TEST_F(FilterFixture, SubfoldersOfAnyDepthAreSearched) {
  // Nested until the path passes 4096 bytes.
  const std::string deep = mupak::testing::MakeDeepFile(dir_.Path("sub"), 24, 200, "far.mp3", "x");
  ASSERT_GT(deep.size(), 4096u);
  // With r = 1 both the deep file and the fixture's own sub/deep/d1.mp3 are found.
  const std::vector<std::string> found = Filter({"*.mp3"}, [](TArchiverOptions& o) { o.r = 1; });
  const std::string stored = deep.substr(base_.size());
  EXPECT_NE(std::find(found.begin(), found.end(), stored), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), "sub/deep/d1.mp3"), found.end());
  // Named one by one, as the application names them.
  EXPECT_EQ(Filter({stored}), std::vector<std::string>{stored});
}

TEST_F(FilterFixture, AFolderThatCannotBeReadIsAnErrorNamingItNeverAnEmptyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  // The base must stay enterable for the other user; only sub is made unreadable.
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir_.Path("sub").c_str(), 0), 0);
  // Root reads every folder: the search runs as nobody, in a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
    // 3 if dropping privileges failed, 1 if the search finished as if sub were empty, 2 for an
    // error not naming sub, 0 for an error naming it.
    int outcome = 3;
    // Supplementary groups go first, then the group id, then the user id, since after setresuid
    // the process could no longer change the others.
    if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
        ::setresuid(65534, 65534, 65534) == 0) {
      try {
        Filter({"*.mp3"}, [](TArchiverOptions& o) { o.r = 1; });
        outcome = 1;  // taken as empty
      } catch (const framework::EInOutError& e) {
        outcome = e.Message().find("sub") != std::string::npos ? 0 : 2;
      }
    }
    ::_exit(outcome);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir_.Path("sub").c_str(), 0755);
  // A kill by the alarm shows as an abnormal exit; sub's mode was restored just above so the
  // scratch folder can be removed.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- the base folder ------------------------------------------------------------------------

TEST_F(FilterFixture, CurrentFolderIsRestoredAfterSuccessAndAfterAnError) {
  const std::string before = platform::GetCurrentDir();
  Filter({"*.mp3"});
  EXPECT_EQ(platform::GetCurrentDir(), before);
  // A bad date text raises EConvertError, and the current folder is restored on this path too.
  EXPECT_THROW(Filter({"*.mp3"}, [](TArchiverOptions& o) { o.jo = "04x101"; }),
               framework::EConvertError);
  EXPECT_EQ(platform::GetCurrentDir(), before);
}

TEST_F(FilterFixture, BaseFolderIsTheCurrentFolderDuringTheSearch) {
  std::string during;
  TProgressMethod progress = [&](std::int32_t, dllapi::LPEXTRACTINGINFOEX, bool&) {
    // Records the current folder while the search runs, at the one report for a.mp3.
    during = platform::GetCurrentDir();
  };
  TArchiverOptions options;
  framework::TStringList extraFiles;
  bool abort = false;
  FilterFiles(extraFiles, options, base_, progress, {FileSpec("a.mp3")}, abort);
  EXPECT_EQ(platform::IncludeTrailingPathDelimiter(during), base_);
}

TEST_F(FilterFixture, BaseFolderThatCannotBeEnteredFailsBeforeAnythingIsSearched) {
  // The current folder holds a file the names would match: it must not be listed.
  const std::string before = platform::GetCurrentDir();
  ASSERT_TRUE(platform::SetCurrentDir(dir_.Path()));
  // A base folder that does not exist, with its trailing delimiter.
  const std::string missing = dir_.Path("missing") + "/";
  TArchiverOptions options;
  framework::TStringList extraFiles;
  bool abort = false;
  try {
    FilterFiles(extraFiles, options, missing, {}, {FileSpec("a.mp3")}, abort);
    ADD_FAILURE() << "no error";
  } catch (const framework::EInOutError& e) {
    // The error names the base folder.
    EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
  }
  // The current folder is left where the test put it.
  EXPECT_EQ(platform::GetCurrentDir(), dir_.Path());
  ASSERT_TRUE(platform::SetCurrentDir(before));
}

TEST(BaseFolderScopeTest, EmptyBaseFolderLeavesTheCurrentFolder) {
  const std::string before = platform::GetCurrentDir();
  // An empty base changes no folder, and Restore then has nothing to undo.
  TBaseFolderScope scope = EnterBaseFolder("");
  EXPECT_EQ(platform::GetCurrentDir(), before);
  scope.Restore();
  EXPECT_EQ(platform::GetCurrentDir(), before);
}

TEST(BaseFolderScopeTest, RestoreReportsAFolderThatIsGone) {
  const std::string before = platform::GetCurrentDir();
  std::string gone;
  {
    TScratchFolder dir;
    gone = dir.MakeFolder("gone");
    ASSERT_TRUE(platform::SetCurrentDir(gone));
    // The scope keeps gone as the folder to return to, then enters the scratch folder.
    TBaseFolderScope scope = EnterBaseFolder(dir.Path());
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    // Returning to a removed folder raises EInOutError.
    EXPECT_THROW(scope.Restore(), framework::EInOutError);
  }
  // Returns to the test's starting folder, since the scope could not.
  ASSERT_TRUE(platform::SetCurrentDir(before));
}

}  // namespace
}  // namespace archiver
