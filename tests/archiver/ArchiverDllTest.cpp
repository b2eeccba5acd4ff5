// The generic library binding over the fake library FAKE32.DLL (prefix "Fake").
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>

#include "archiver/Archiver.h"
#include "archiver/ArchiverDll.h"
#include "framework/Exceptions.h"
#include "tests/archiver/FakeArchivers.h"

namespace {

using archiver::TArchiverDll;
using archiver::dllapi::HARC;
using archiver::dllapi::TMemberInfo;
using mupak::testing::FakesFolder;
using mupak::testing::TEnvVar;
using mupak::testing::TFakeLibraries;

// Local time of the fakes' member dates is fixed, so the expected UTC is too.
class TTimeZone {
 public:
  // Setting TZ and then calling tzset makes the C library's local-time conversions use the given
  // zone, so DOS dates packed as local time convert to a known UTC value.
  explicit TTimeZone(const char* zone) : tz_("TZ", zone) { ::tzset(); }
  ~TTimeZone() { ::tzset(); }

 private:
  // Members are built before the constructor body runs, so TZ is already set when the constructor
  // calls tzset.
  TEnvVar tz_;
};

// 2020-05-17 12:34:56 in Tokyo (UTC+9), the fakes' packed member date and time.
const platform::TFileTime kMemberTimeUtc = platform::UnixTimeToFileTime(1589686496);
// The fakes' time getters: 2021-01-01 00:00:00 UTC plus 1 (write), 2 (access), 3 (create).
constexpr platform::TFileTime kFakeTime = 132'539'328'000'000'000ULL;

// The three arguments are the display name used in error messages, the library file to load, and
// the prefix that each entry name is built from, as in "Fake" + "OpenArchive".
TArchiverDll FakeBinding() {
  return TArchiverDll("FAKE 形式書庫", "FAKE32.DLL", "Fake");
}

// The failure message is built from the display name and the library file name of this binding.
TEST(ArchiverDll, AMissingLibraryRaisesENoArchiverDLLAndStaysUnloaded) {
  TFakeLibraries fakes({"no-such-folder"});
  TArchiverDll cab("CAB 形式書庫", "CAB32.DLL", "Cab");
  try {
    cab.Load();
    FAIL() << "no exception";
  } catch (const archiver::ENoArchiverDLL& e) {
    EXPECT_EQ(e.Message(), "CAB 形式書庫 を扱うには CAB32.DLL が 必要です。");
  }
  // A failed Load leaves no module behind.
  EXPECT_EQ(cab.Module(), nullptr);
  // The operations that load first raise the same; nothing else happens.
  EXPECT_THROW(cab.Command(nullptr, "", " x", nullptr, 0), archiver::ENoArchiverDLL);
}

// A failed Load is not remembered: once the fakes folder holds the library, the same object loads
// it from that folder.
TEST(ArchiverDll, ALaterLoadTriesAgain) {
  TArchiverDll dll = FakeBinding();
  {
    TFakeLibraries none({"no-such-folder"});
    EXPECT_THROW(dll.Load(), archiver::ENoArchiverDLL);
  }
  TFakeLibraries fakes({"generic"});
  dll.Load();
  EXPECT_EQ(platform::GetModuleFileName(dll.Module()), FakesFolder("generic") + "/FAKE32.DLL");
}

// FAKE_ARCHIVER_RESULT sets what the fake entry returns, so this checks that Command hands back
// the library's value unchanged.
TEST(ArchiverDll, CommandPassesWindowLineAndOutputAndNoBufferForSizeZero) {
  TFakeLibraries fakes({"generic"});
  TArchiverDll dll = FakeBinding();
  TEnvVar result("FAKE_ARCHIVER_RESULT", "0x8006");
  char output[64] = "untouched";
  const auto window = reinterpret_cast<HWND>(0x1230);

  EXPECT_EQ(dll.Command(window, "a.fak", " -x \"a.fak\"", output, sizeof output), 0x8006);
  auto call = fakes.OnlyCall();
  EXPECT_EQ(call.Entry, "Fake");
  // The fake records each argument as text: the window handle in hex, "buffer" for a non-null
  // pointer, and the size in decimal.
  EXPECT_EQ(call.Args, (std::vector<std::string>{"0x1230", " -x \"a.fak\"", "buffer", "64"}));
  EXPECT_STREQ(output, "generic/FAKE32.DLL report");

  fakes.ClearCalls();
  std::strcpy(output, "untouched");
  // With a size of 0 the binding passes a null buffer even though output is non-null, so the fake
  // cannot write and output keeps its text.
  dll.Command(window, "a.fak", " -x", output, 0);
  call = fakes.OnlyCall();
  EXPECT_EQ(call.Args[2], "null");
  EXPECT_EQ(call.Args[3], "0");
  EXPECT_STREQ(output, "untouched");
}

// PackCommand reaches the same "Fake" entry as Command; the pack target does not change which
// entry is called.
TEST(ArchiverDll, PackCommandIsCommand) {
  TFakeLibraries fakes({"generic"});
  TArchiverDll dll = FakeBinding();
  dll.PackCommand(nullptr, "a.fak", " a", nullptr, 0, archiver::TPackTarget::ptNewArchive);
  EXPECT_EQ(fakes.OnlyCall().Entry, "Fake");
}

// Every operation reaches the entry prefix + suffix, with its arguments in order.
TEST(ArchiverDll, EachOperationCallsItsEntry) {
  TFakeLibraries fakes({"generic"});
  TArchiverDll dll = FakeBinding();
  dll.Load();
  HARC handle = nullptr;
  TMemberInfo info{};
  std::uint8_t buffer[8];
  std::uint32_t written = 0;
  struct TCase {
    std::function<void()> Call;
    std::string Entry;
    std::vector<std::string> Args;
  };
  const auto enumProc = [](archiver::dllapi::TEnumMemberInfo64*) -> archiver::dllapi::BOOL {
    return 1;
  };
  // The cases run in list order and share handle, info and buffer, so OpenArchive must come first
  // to give the later cases the handle it returns. Its flags 0x00800002 are recorded in decimal as
  // 8388610.
  const std::vector<TCase> cases = {
      {[&] { handle = dll.OpenArchive(reinterpret_cast<HWND>(0x10), "/a.fak", 0x00800002); },
       "FakeOpenArchive",
       {"0x10", "/a.fak", "8388610"}},
      {[&] { dll.FindFirst(handle, "*", info); }, "FakeFindFirst", {"handle", "*"}},
      {[&] { dll.FindNext(handle, info); }, "FakeFindNext", {"handle"}},
      {[&] { dll.CloseArchive(handle); }, "FakeCloseArchive", {"handle"}},
      {[&] { EXPECT_EQ(dll.CheckArchive("/a.fak", 24), 1); }, "FakeCheckArchive", {"/a.fak", "24"}},
      {[&] { dll.ExtractMem(nullptr, " m", buffer, sizeof buffer, nullptr, nullptr, &written); },
       "FakeExtractMem",
       {"null", " m", "buffer", "8", "null", "null", "count"}},
      {[&] { EXPECT_EQ(dll.SetOwnerWindowEx(reinterpret_cast<HWND>(0x20), nullptr), 1); },
       "FakeSetOwnerWindowEx",
       {"0x20", "null"}},
      {[&] { EXPECT_EQ(dll.KillOwnerWindowEx(reinterpret_cast<HWND>(0x20)), 1); },
       "FakeKillOwnerWindowEx",
       {"0x20"}},
      {[&] { dll.GetArchiveType("/a.fak"); }, "FakeGetArchiveType", {"/a.fak"}},
      {[&] { EXPECT_EQ(dll.SetEnumMembersProc64(enumProc, 1094), 1); },
       "FakeSetEnumMembersProc64",
       {"proc", "1094"}},
      {[&] { EXPECT_EQ(dll.ClearEnumMembersProc64(), 1); }, "FakeClearEnumMembersProc64", {}},
  };
  // Calls are cleared before each case, so the single call checked afterwards belongs to that case
  // alone.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entry);
    fakes.ClearCalls();
    c.Call();
    const auto call = fakes.OnlyCall();
    EXPECT_EQ(call.Entry, c.Entry);
    EXPECT_EQ(call.Args, c.Args);
  }
  // ExtractMem's results are checked after the loop: the fake wrote the 4 bytes "data" into buffer
  // and their count into written.
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "data");
}

// FindFirst fills the times and 64-bit sizes from the getter entries. The sizes 5'000'000'000 and
// 4'000'000'000 do not fit in 32 bits, so they can only come from those 64-bit getters.
TEST(ArchiverDll, FindFirstCompletesTheRecordFromTheGetters) {
  TFakeLibraries fakes({"generic"});
  TArchiverDll dll = FakeBinding();
  const HARC handle = dll.OpenArchive(nullptr, "/a.fak", 0x00800002);
  TMemberInfo info{};
  ASSERT_EQ(dll.FindFirst(handle, "*", info), 0);
  EXPECT_EQ(std::uint64_t{info.WriteTime}, kFakeTime + 1);
  EXPECT_EQ(std::uint64_t{info.AccessTime}, kFakeTime + 2);
  EXPECT_EQ(std::uint64_t{info.CreateTime}, kFakeTime + 3);
  EXPECT_EQ(std::uint64_t{info.OriginalSize64}, 5'000'000'000ULL);
  EXPECT_EQ(std::uint64_t{info.CompressedSize64}, 4'000'000'000ULL);
  EXPECT_STREQ(info.FileName, "dir/member.txt");
}

// This fake library lacks the optional entries. The times then come from the member's packed local
// date and time, converted to UTC under the Tokyo zone set here, and all three times get that one
// value. The sizes come from the record's own 1234 and 567.
TEST(ArchiverDll, MissingOptionalEntriesGiveTheFallbacks) {
  TTimeZone tokyo("Asia/Tokyo");
  TFakeLibraries fakes({"generic-optional-missing"});
  TArchiverDll dll = FakeBinding();
  const HARC handle = dll.OpenArchive(nullptr, "/a.fak", 0x00800002);
  TMemberInfo info{};
  ASSERT_EQ(dll.FindFirst(handle, "*", info), 0);
  EXPECT_EQ(std::uint64_t{info.WriteTime}, kMemberTimeUtc);
  EXPECT_EQ(std::uint64_t{info.AccessTime}, kMemberTimeUtc);
  EXPECT_EQ(std::uint64_t{info.CreateTime}, kMemberTimeUtc);
  EXPECT_EQ(std::uint64_t{info.OriginalSize64}, 1234u);
  EXPECT_EQ(std::uint64_t{info.CompressedSize64}, 567u);
  // FindNext falls back in the same way as FindFirst.
  ASSERT_EQ(dll.FindNext(handle, info), 0);
  EXPECT_EQ(std::uint64_t{info.WriteTime}, kMemberTimeUtc);

  // The optional operations answer 0 without a call.
  fakes.ClearCalls();
  // The sentinel values are set, but only the return values of 0 are checked.
  platform::TFileTime time = 7;
  std::uint64_t size = 7;
  EXPECT_EQ(dll.GetWriteTimeEx(handle, time), 0);
  EXPECT_EQ(dll.GetOriginalSizeEx(handle, size), 0);
  EXPECT_EQ(dll.SetOwnerWindowEx(reinterpret_cast<HWND>(0x20), nullptr), 0);
  EXPECT_EQ(dll.KillOwnerWindowEx(reinterpret_cast<HWND>(0x20)), 0);
  EXPECT_EQ(dll.SetEnumMembersProc64(nullptr, 1094), 0);
  EXPECT_EQ(dll.ClearEnumMembersProc64(), 0);
  // An empty call list shows that none of these operations reached the library.
  EXPECT_TRUE(fakes.Calls().empty());
}

// With FAKE_ARCHIVER_UNDATED set, the member has no packed date, and the fallback leaves all three
// times at 0.
TEST(ArchiverDll, AnUndatedMemberWithoutTimeEntriesHasZeroTimes) {
  TFakeLibraries fakes({"generic-optional-missing"});
  TEnvVar undated("FAKE_ARCHIVER_UNDATED", "1");
  TArchiverDll dll = FakeBinding();
  const HARC handle = dll.OpenArchive(nullptr, "/a.fak", 0x00800002);
  TMemberInfo info{};
  ASSERT_EQ(dll.FindFirst(handle, "*", info), 0);
  EXPECT_EQ(std::uint64_t{info.WriteTime}, 0u);
  EXPECT_EQ(std::uint64_t{info.AccessTime}, 0u);
  EXPECT_EQ(std::uint64_t{info.CreateTime}, 0u);
}

// OpenArchive succeeds, so the missing FindNext entry is found only when FindNext is called. The
// error names the full module path and the prefixed entry name.
TEST(ArchiverDll, AMissingRequiredEntryNamesTheModuleAndTheEntry) {
  TFakeLibraries fakes({"generic-required-missing"});
  TArchiverDll dll = FakeBinding();
  const HARC handle = dll.OpenArchive(nullptr, "/a.fak", 0x00800002);
  TMemberInfo info{};
  fakes.ClearCalls();
  try {
    dll.FindNext(handle, info);
    FAIL() << "no exception";
  } catch (const archiver::EEntryNotFound& e) {
    EXPECT_EQ(e.Message(), FakesFolder("generic-required-missing") +
                               "/FAKE32.DLL に FakeFindNext のエントリが見つかりません。");
  }
  // The binding raises the error without calling into the library.
  EXPECT_TRUE(fakes.Calls().empty());
}

// Unload clears the module. The next Load looks every entry up again, so calls go to the library
// in the new folder.
TEST(ArchiverDll, UnloadThenLoadLooksEveryEntryUpAgain) {
  TArchiverDll dll = FakeBinding();
  {
    TFakeLibraries first({"generic"});
    dll.Command(nullptr, "", " 1", nullptr, 0);
    EXPECT_EQ(first.OnlyCall().Library, "generic/FAKE32.DLL");
    dll.Unload();
    EXPECT_EQ(dll.Module(), nullptr);
  }
  TFakeLibraries second({"generic-v2"});
  dll.Load();
  dll.Command(nullptr, "", " 2", nullptr, 0);
  dll.CheckArchive("/a.fak", 24);
  const auto calls = second.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Library, "generic-v2/FAKE32.DLL");
  EXPECT_EQ(calls[1].Library, "generic-v2/FAKE32.DLL");

  // Unloading the very library and loading it again works on fresh addresses too.
  dll.Unload();
  // Loading the same library again after Unload also gets working entries.
  dll.Load();
  dll.Command(nullptr, "", " 3", nullptr, 0);
  EXPECT_EQ(second.Calls().size(), 3u);
}

// FindNext does not load the library. Before any load it finds no entry and raises EEntryNotFound
// rather than ENoArchiverDLL. OpenArchive does load, and after that FindNext with a null handle
// returns the fake's 0.
TEST(ArchiverDll, OperationsThatDoNotLoadFirstNeedAnEarlierLoad) {
  TFakeLibraries fakes({"generic"});
  TArchiverDll dll = FakeBinding();
  TMemberInfo info{};
  EXPECT_THROW(dll.FindNext(nullptr, info), archiver::EEntryNotFound);
  EXPECT_EQ(dll.Module(), nullptr);
  EXPECT_NE(dll.OpenArchive(nullptr, "/a.fak", 0x00800002), nullptr);  // loads
  EXPECT_EQ(dll.FindNext(nullptr, info), 0);
}

// The base binding's own Load raises EAbstractError. Its entries stay unresolved, so operations
// answer 0 or nullptr instead of raising.
TEST(ArchiverDll, TheCustomBindingHasNoLoadOfItsOwn) {
  struct TBare : archiver::TCustomArchiverDll {};
  TBare bare;
  EXPECT_THROW(bare.Load(), framework::EAbstractError);
  // Nothing resolved: every entry answers 0 without a call.
  EXPECT_EQ(bare.Command(nullptr, "", " x", nullptr, 0), 0);
  EXPECT_EQ(bare.OpenArchive(nullptr, "a", 0), nullptr);
}

// One conversion case: the packed DOS date and time, the expected return value, and the expected
// output file time.
struct TDosCase {
  std::uint16_t Date;
  std::uint16_t Time;
  bool Ok;
  platform::TFileTime Expected;
};

class DosDateTimeToUtcFileTimeTest : public ::testing::TestWithParam<TDosCase> {};

TEST_P(DosDateTimeToUtcFileTimeTest, ConvertsLocalPackedTimes) {
  TTimeZone tokyo("Asia/Tokyo");
  // The output starts at 99, so the month-13 case, which expects 0, shows that the output is
  // overwritten even when the conversion fails.
  platform::TFileTime fileTime = 99;
  EXPECT_EQ(archiver::DosDateTimeToUtcFileTime(GetParam().Date, GetParam().Time, fileTime),
            GetParam().Ok);
  EXPECT_EQ(fileTime, GetParam().Expected);
}

// DOS dates pack (year − 1980) << 9, month << 5 and day, and times pack hour << 11, minute << 5
// and seconds / 2. So the second case is 2020-05-17 12:34:56, with 28 in the seconds field meaning
// 56 seconds. The all-zero pair converts to 0 and succeeds.
INSTANTIATE_TEST_SUITE_P(Cases, DosDateTimeToUtcFileTimeTest,
                         ::testing::Values(TDosCase{0, 0, true, 0},
                                           TDosCase{((2020 - 1980) << 9) | (5 << 5) | 17,
                                                    (12 << 11) | (34 << 5) | 28, true,
                                                    kMemberTimeUtc},
                                           // 1980-01-01 09:00 in Tokyo is midnight UTC.
                                           TDosCase{(1 << 5) | 1, 9 << 11, true,
                                                    platform::UnixTimeToFileTime(315532800)},
                                           TDosCase{(13 << 5) | 1, 0, false, 0}));  // month 13

}  // namespace
