// The ZIP back-end through the real loader and the fake UNZIP32.DLL, ZIP32J.DLL and
// LMZIP32.DLL: every command line, which library and entry each operation reaches, the
// replacement of an existing archive, self-extracting files and the ZIP content test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "archiver/backends/ZIP32.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "tests/archiver/FakeArchivers.h"

namespace {

using archiver::EArchiver;
using archiver::TArchiverOptions;
using archiver::TFileList;
using archiver::TZip32;
using archiver::dllapi::TMemberInfo;
using mupak::testing::Exists;
using mupak::testing::FakesFolder;
using mupak::testing::ReadFile;
using mupak::testing::TEnvVar;
using mupak::testing::TFakeLibraries;

// Fixture shared by every ZIP test here and, through inheritance, by Zip32SfxTest, whose SetUp
// calls this SetUp before writing its stubs.
class Zip32Test : public ::testing::Test {
 protected:
  // The binding is process-wide: start and end without one, whoever ran before.
  void SetUp() override { TZip32::FreeDLL(); }
  // gtest runs TearDown even after a failed ASSERT or an escaped exception, so a test that stops
  // early still leaves no library bound for the next test.
  void TearDown() override { TZip32::FreeDLL(); }

  // The entries of the folder, for "nothing was left behind".
  static std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    // Only the folder's own entries, not recursive; dot-named entries are listed too, so any
    // leftover hidden copy such as .a.zip.old-… makes the comparison fail.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted because directory_iterator gives no set order; the tests compare against sorted
    // vectors, for example {".b.zip.old-Xy34Zw", ".c.zip.old-12", "a.zip", "b.zip"}.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Which TZip32 operation a TLineCase drives; the switch in CommandLines maps each value to one
// call with the same arguments.
enum class TOp { Extract, Pack, Delete, Freshen };

// One row of the CommandLines table; Variant is the folder of libraries handed to TFakeLibraries,
// Library is the variant-relative path of the library that must receive the only call.
struct TLineCase {
  const char* Name;
  const char* Variant;
  TOp Op;
  // Applied to a default-constructed TArchiverOptions; Unset leaves every field at its default.
  std::function<void(TArchiverOptions&)> Set;
  TFileList Files;
  // Compared twice: with the line TZip32 writes into its out-parameter and with the second
  // argument the library entry received.
  std::string Expected;
  std::string Library;  // the fake that received the line
  // The exported name reached; LMZIP32.DLL's extract entry is "Unzip" with a lower z, unlike
  // UNZIP32.DLL's "UnZip".
  std::string Entry;
};

// No-op setter for rows that test the default options.
void Unset(TArchiverOptions&) {}

// Each row loads its own variant, so the table also shows routing: ZIP32J.DLL's Zip for pack,
// delete and freshen, UNZIP32.DLL's UnZip for extract, and LMZIP32.DLL for both when it is the
// only library present.
TEST_F(Zip32Test, CommandLines) {
  // The archive name does not end in .zip, and the expected lines show it quoted exactly as given.
  const std::string archive = "/music/album.zip.mp3";
  const TFileList one{"x.mp3"};
  // Common suffix for one-file lines: the archive, the base folder "/base" with a trailing slash
  // added, then each file quoted, every item preceded and the last followed by one space.
  const std::string tail = " \"/music/album.zip.mp3\" \"/base/\" \"x.mp3\" ";
  // Pack lines start with a space, the others with their command switch. An empty UserOptions
  // still keeps its slot, hence the two spaces in " -D  \"…"; with "-j" that gap holds "-j". Names
  // starting with - become [-], each [ becomes [[], ] stays. Delete lines carry no base folder.
  // The LMZIP32.DLL pack row has neither base folder nor escaping, while its extract row has both.
  const std::vector<TLineCase> cases = {
      {"all options unset", "zip", TOp::Pack, Unset, one, " -D " + tail, "zip/ZIP32J.DLL", "Zip"},
      {"folder pack of the application",
       "zip",
       TOp::Pack,
       [](TArchiverOptions& o) { o.a = 1, o.x = 1, o.jm = 0; },
       {"album/01.mp3", "album/sub/02.mp3"},
       " -S -D -0  \"/music/album.zip.mp3\" \"/base/\" \"album/01.mp3\" \"album/sub/02.mp3\" ",
       "zip/ZIP32J.DLL",
       "Zip"},
      {"playlist pack",
       "zip",
       TOp::Pack,
       [](TArchiverOptions& o) { o.a = 1, o.jm = 0, o.UserOptions = "-j"; },
       {"001.x.mp3", "002.y.mp3"},
       " -S -D -0 -j \"/music/album.zip.mp3\" \"/base/\" \"001.x.mp3\" \"002.y.mp3\" ",
       "zip/ZIP32J.DLL",
       "Zip"},
      {"jm 9", "zip", TOp::Pack, [](TArchiverOptions& o) { o.jm = 9; }, one, " -D -9 " + tail,
       "zip/ZIP32J.DLL", "Zip"},
      {"a 1", "zip", TOp::Pack, [](TArchiverOptions& o) { o.a = 1; }, one, " -S -D " + tail,
       "zip/ZIP32J.DLL", "Zip"},
      {"a 2", "zip", TOp::Pack, [](TArchiverOptions& o) { o.a = 2; }, one, " -S " + tail,
       "zip/ZIP32J.DLL", "Zip"},
      {"x 0", "zip", TOp::Pack, [](TArchiverOptions& o) { o.x = 0; }, one, " -D -j " + tail,
       "zip/ZIP32J.DLL", "Zip"},
      {"x 1", "zip", TOp::Pack, [](TArchiverOptions& o) { o.x = 1; }, one, " -D " + tail,
       "zip/ZIP32J.DLL", "Zip"},
      {"n 1", "zip", TOp::Pack, [](TArchiverOptions& o) { o.n = 1; }, one, " -D -q -o " + tail,
       "zip/ZIP32J.DLL", "Zip"},
      {"every switch in order", "zip", TOp::Pack,
       [](TArchiverOptions& o) {
         // Single-option rows pin part of this order: a 1 gives -S and keeps -D, a 2 drops -D, x 0
         // adds -j, n 1 adds both -q and -o, jm gives -<level> such as -5 or -0.
         o.a = 1, o.l = 1, o.n = 1, o.r = 1, o.u = 1, o.x = 0, o.jc = 1, o.ji = 1, o.jm = 5;
         // UserOptions "-#" follows the last switch directly, and the tail's leading space
         // separates it from the archive.
         o.gd = 1, o.UserOptions = "-#";
       },
       one, " -S -D -v -q -r -o -u -j -FF -k -5 -J -#" + tail, "zip/ZIP32J.DLL", "Zip"},
      {"escaped names",
       "zip",
       TOp::Pack,
       Unset,
       {"-x.txt", "dir/[a].txt", "-a[1]/b.txt", "c]d"},
       " -D  \"/music/album.zip.mp3\" \"/base/\" \"[-]x.txt\" \"dir/[[]a].txt\" "
       "\"[-]a[[]1]/b.txt\" \"c]d\" ",
       "zip/ZIP32J.DLL",
       "Zip"},
      {"user file list", "zip", TOp::Pack, [](TArchiverOptions& o) { o.UserFileList = "-x*.tmp"; },
       one, " -D  \"/music/album.zip.mp3\" \"/base/\" \"x.mp3\" -x*.tmp", "zip/ZIP32J.DLL", "Zip"},
      {"delete",
       "zip",
       TOp::Delete,
       Unset,
       {"-x.txt"},
       "-d -D  \"/music/album.zip.mp3\" \"[-]x.txt\" ",
       "zip/ZIP32J.DLL",
       "Zip"},
      {"freshen", "zip", TOp::Freshen, Unset, one, "-f -D " + tail, "zip/ZIP32J.DLL", "Zip"},
      {"extract, all unset",
       "zip",
       TOp::Extract,
       Unset,
       {"dir/[a].txt"},
       "-x  \"/music/album.zip.mp3\" \"/base/\" \"dir/[[]a].txt\" ",
       "zip/UNZIP32.DLL",
       "UnZip"},
      {"extract c 1, n 1, x 0", "zip", TOp::Extract,
       [](TArchiverOptions& o) { o.c = 1, o.n = 1, o.x = 0; }, one, "-x -o --i -j " + tail,
       "zip/UNZIP32.DLL", "UnZip"},
      {"extract c 0, x 1", "zip", TOp::Extract, [](TArchiverOptions& o) { o.c = 0, o.x = 1; }, one,
       "-x " + tail, "zip/UNZIP32.DLL", "UnZip"},
      {"only LMZIP32.DLL: pack",
       "lmzip",
       TOp::Pack,
       [](TArchiverOptions& o) { o.a = 1, o.c = 1, o.x = 0, o.jm = 0; },
       {"-x.txt", "d/[a]"},
       "-ru -o -j  \"/music/album.zip.mp3\" \"-x.txt\" \"d/[a]\" ",
       "lmzip/LMZIP32.DLL",
       "Zip"},
      {"only LMZIP32.DLL: extract",
       "lmzip",
       TOp::Extract,
       Unset,
       {"-x.txt"},
       "-x  \"/music/album.zip.mp3\" \"/base/\" \"[-]x.txt\" ",
       "lmzip/LMZIP32.DLL",
       "Unzip"},
  };
  for (const TLineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh set of libraries per row; the recorded Library values are relative to the variant
    // folder, such as "zip/ZIP32J.DLL".
    TFakeLibraries fakes({c.Variant});
    TZip32 zip;
    TArchiverOptions options;
    c.Set(options);
    std::string line;
    const std::string folder = "/base";  // destination for extract, base folder otherwise
    switch (c.Op) {
      case TOp::Extract:
        zip.Extract(nullptr, archive, options, folder, c.Files, false, line, {});
        break;
      case TOp::Pack:
        zip.Pack(nullptr, archive, options, folder, c.Files, false, line, {});
        break;
      case TOp::Delete:
        zip.Delete(nullptr, archive, options, folder, c.Files, false, line, {});
        break;
      case TOp::Freshen:
        zip.Freshen(nullptr, archive, options, folder, c.Files, false, line, {});
        break;
    }
    EXPECT_EQ(line, c.Expected);
    // Exactly one call per row: without an owner window no setup entry is called before the
    // operation (compare the two calls in AnOwnerWindowAddsTheExtractSwitch).
    const auto call = fakes.OnlyCall();
    EXPECT_EQ(call.Library, c.Library);
    EXPECT_EQ(call.Entry, c.Entry);
    // The entry gets four arguments and the command line is the second; the other three are not
    // compared here.
    ASSERT_EQ(call.Args.size(), 4u);
    EXPECT_EQ(call.Args[1], c.Expected);
    // The binding is process-wide, so without this release the next row would keep using this
    // row's variant instead of loading its own.
    TZip32::FreeDLL();
  }
}

TEST_F(Zip32Test, AnOwnerWindowAddsTheExtractSwitch) {
  TFakeLibraries fakes({"zip"});
  TZip32 zip;
  // An arbitrary handle value; it is recorded as the text "0x70" in the call arguments.
  const auto window = reinterpret_cast<HWND>(0x70);
  // SetOwnerWindow calls UNZIP32.DLL's UnZipSetOwnerWindowEx, which is the first of the two
  // recorded calls; afterwards the extract line carries --i with default options.
  ASSERT_TRUE(zip.SetOwnerWindow(window, nullptr));
  std::string line;
  zip.Extract(window, "/a.zip", TArchiverOptions(), "/d", {}, false, line, {});
  // Empty file list: nothing follows the destination "/d/" but its trailing space.
  EXPECT_EQ(line, "-x --i  \"/a.zip\" \"/d/\" ");
  const auto calls = fakes.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Entry, "UnZipSetOwnerWindowEx");
  // The second call, the extract itself, receives the owner window as its first argument.
  EXPECT_EQ(calls[1].Args[0], "0x70");
}

TEST_F(Zip32Test, ExtractToMemoryPassesOneEscapedMemberAndNoFolder) {
  TFakeLibraries fakes({"zip"});
  TZip32 zip;
  TArchiverOptions options;
  // x 0 adds -j, as it does for file extraction.
  options.x = 0;
  // ResFileName is set, yet the recorded call below holds no file name, only "null" in those
  // positions.
  options.ResFileName = fakes.Work() / "never.txt";
  std::uint8_t buffer[16];
  std::uint32_t written = 0;
  std::string line;
  EXPECT_EQ(zip.ExtractToMemory(nullptr, "/a.zip", options, "-m[1].txt", buffer, sizeof buffer,
                                &written, line),
            0);
  // Memory extraction has no -x and no destination folder: switches, the archive and exactly one
  // escaped member, "-m[1].txt" becoming "[-]m[[]1].txt".
  EXPECT_EQ(line, " -j  \"/a.zip\" \"[-]m[[]1].txt\" ");
  // The count comes back as 4 through the pointer recorded as "count".
  EXPECT_EQ(written, 4u);
  const auto call = fakes.OnlyCall();
  EXPECT_EQ(call.Entry, "UnZipExtractMem");
  // Recorded argument order: null window, the same line, the buffer and its size 16 from sizeof
  // buffer, two nulls, then the count pointer.
  EXPECT_EQ(call.Args,
            (std::vector<std::string>{"null", line, "buffer", "16", "null", "null", "count"}));
}

TEST_F(Zip32Test, AMissingLibraryGroupRaisesBeforeAnythingRuns) {
  // Checked at the end: every throw below leaves line as it was, so the library check runs before
  // any line is built.
  std::string line = "unchanged";
  std::uint32_t written = 0;
  {
    // Only ZIP32J.DLL: both extracting to files and to memory need UNZIP32.DLL or LMZIP32.DLL, and
    // the message names both.
    TFakeLibraries fakes({"zip32j-only"});
    TZip32 zip;
    const char* unzipNeeded = "ZIP 形式書庫の解凍には UNZIP32.DLL または LMZIP32.DLL が必要です。";
    try {
      zip.Extract(nullptr, "/a.zip", TArchiverOptions(), "/d", {}, false, line, {});
      ADD_FAILURE();
    } catch (const EArchiver& e) {
      EXPECT_EQ(e.Message(), unzipNeeded);
    }
    try {
      zip.ExtractToMemory(nullptr, "/a.zip", TArchiverOptions(), "m", nullptr, 0, &written, line);
      ADD_FAILURE();
    } catch (const EArchiver& e) {
      EXPECT_EQ(e.Message(), unzipNeeded);
    }
    // The group check raises before any entry is called.
    EXPECT_TRUE(fakes.Calls().empty());
    // Released so the next block loads its own variant instead of reusing this binding.
    TZip32::FreeDLL();
  }
  {
    // Only UNZIP32.DLL: packing needs ZIP32J.DLL or LMZIP32.DLL.
    TFakeLibraries fakes({"unzip-only"});
    TZip32 zip;
    try {
      zip.Pack(nullptr, "/a.zip", TArchiverOptions(), "/d", {"x"}, false, line, {});
      ADD_FAILURE();
    } catch (const EArchiver& e) {
      EXPECT_EQ(e.Message(), "ZIP 形式書庫の作成には ZIP32J.DLL または LMZIP32.DLL が必要です。");
    }
    EXPECT_TRUE(fakes.Calls().empty());
  }
  EXPECT_EQ(line, "unchanged");
}

// With this variant no loaded module supplies UnZipOpenArchive, so EEntryNotFound names that
// entry.
TEST_F(Zip32Test, AMissingRequiredEntryNamesTheEntry) {
  TFakeLibraries fakes({"zip32j-only"});
  TZip32 zip;
  try {
    zip.OpenArchive(nullptr, "/a.zip", 0x00800002);
    FAIL();
  } catch (const archiver::EEntryNotFound& e) {
    EXPECT_EQ(e.Message(), "UnZipOpenArchive のエントリが DLL に見つかりませんでした。");
  }
  // Delete does not check the libraries; a missing "Zip" shows when it runs.
  TZip32::FreeDLL();
  TFakeLibraries unzipOnly({"unzip-only"});
  TZip32 other;
  std::string line;
  try {
    other.Delete(nullptr, "/a.zip", TArchiverOptions(), "", {"x"}, false, line, {});
    FAIL();
  } catch (const archiver::EEntryNotFound& e) {
    EXPECT_EQ(e.Message(), "Zip のエントリが DLL に見つかりませんでした。");
  }
  // The line is already built when the missing Zip entry is found, unlike the group check that
  // leaves line untouched; delete lines carry no base folder.
  EXPECT_EQ(line, "-d -D  \"/a.zip\" \"x\" ");
}

// An UNZIP32.DLL without the owner-window entry; this message gives the library's full path,
// unlike the EEntryNotFound messages above.
TEST_F(Zip32Test, TheOwnerWindowEntriesComeFromUnzip32Only) {
  TFakeLibraries fakes({"unzip-noowner"});
  TZip32 zip;
  try {
    zip.SetOwnerWindow(reinterpret_cast<HWND>(0x70), nullptr);
    FAIL();
  } catch (const archiver::EEntryNotFound& e) {
    EXPECT_EQ(e.Message(),
              FakesFolder("unzip-noowner") +
                  "/UNZIP32.DLL に UnZipSetOwnerWindowEx のエントリが見つかりません。");
  }
}

// Open, close and find prefer LMZIP32.DLL, then ZIP32J.DLL; check and command UNZIP32.DLL.
TEST_F(Zip32Test, EntriesAreSearchedInTheirModuleOrder) {
  // This ZIP32J.DLL also exports the reading entries, so the recorded library shows which module
  // each entry was taken from.
  TFakeLibraries fakes({"zip32j-reads"});
  TZip32 zip;
  const auto handle = zip.OpenArchive(nullptr, "/a.zip", 0x00800002);
  TMemberInfo info{};
  zip.FindFirst(handle, "*", info);
  zip.FindNext(handle, info);
  zip.CloseArchive(handle);
  zip.CheckArchive("/a.zip", 24, 0);
  std::string line;
  zip.Extract(nullptr, "/a.zip", TArchiverOptions(), "", {}, false, line, {});
  const auto calls = fakes.Calls();
  std::vector<std::string> got;
  // Library plus entry per call, in call order.
  for (const auto& call : calls) got.push_back(call.Library + " " + call.Entry);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "zip32j-reads/ZIP32J.DLL UnZipOpenArchive",
                     "zip32j-reads/ZIP32J.DLL UnZipFindFirst",
                     "zip32j-reads/ZIP32J.DLL UnZipFindNext",
                     "zip32j-reads/ZIP32J.DLL UnZipCloseArchive",
                     "zip32j-reads/UNZIP32.DLL UnZipCheckArchive",
                     "zip32j-reads/UNZIP32.DLL UnZip",
                 }));
}

TEST_F(Zip32Test, Lmzip32EntriesAreSpelledWithALowerZAndTimesFallBack) {
  // TZ is fixed so the member's packed local date and time converts the same on any machine; tzset
  // makes the C library reread it, here and again after unsetting.
  TEnvVar tz("TZ", "Asia/Tokyo");
  ::tzset();
  TFakeLibraries fakes({"lmzip"});
  TZip32 zip;
  const auto handle = zip.OpenArchive(nullptr, "/a.zip", 0x00800002);
  TMemberInfo info{};
  // 0 is success.
  ASSERT_EQ(zip.FindFirst(handle, "*", info), 0);
  const auto calls = fakes.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // Both reading entries are found under LMZIP32.DLL's lower-z spelling.
  EXPECT_EQ(calls[0].Entry, "UnzipOpenArchive");
  EXPECT_EQ(calls[1].Entry, "UnzipFindFirst");
  // No time entries anywhere: the packed local date and time, as UTC.
  EXPECT_EQ(std::uint64_t{info.WriteTime}, platform::UnixTimeToFileTime(1589686496));
  // Without time entries both times get the same fallback value.
  EXPECT_EQ(std::uint64_t{info.CreateTime}, platform::UnixTimeToFileTime(1589686496));
  // The original size comes from the 32-bit field of the member record.
  EXPECT_EQ(std::uint64_t{info.OriginalSize64}, 1234u);
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(Zip32Test, SizesAlwaysComeFromThe32BitFields) {
  TFakeLibraries fakes({"zip"});  // its UNZIP32.DLL exports size getters: never used for ZIP
  TZip32 zip;
  const auto handle = zip.OpenArchive(nullptr, "/a.zip", 0x00800002);
  TMemberInfo info{};
  ASSERT_EQ(zip.FindFirst(handle, "*", info), 0);
  EXPECT_EQ(std::uint64_t{info.WriteTime}, 132'539'328'000'000'001ULL);  // the write-time getter
  EXPECT_EQ(std::uint64_t{info.OriginalSize64}, 1234u);
  EXPECT_EQ(std::uint64_t{info.CompressedSize64}, 567u);
  // Both calls report 0 with this library set.
  EXPECT_EQ(zip.ArchiverDll()->GetArchiveType("/a.zip"), 0);
  EXPECT_EQ(zip.SetEnumMembersProc(nullptr, 1094), 0);
}

TEST_F(Zip32Test, FreeDllThenLoadLooksEverythingUpAgain) {
  std::string line;
  {
    // The block ends this TFakeLibraries before the second variant is set up.
    TFakeLibraries fakes({"zip"});
    TZip32 zip;
    zip.Pack(nullptr, "/a.zip", TArchiverOptions(), "", {"x"}, false, line, {});
    EXPECT_EQ(fakes.OnlyCall().Library, "zip/ZIP32J.DLL");
  }
  // ZipDll() returning nullptr shows nothing stays bound; the next Pack must find LMZIP32.DLL
  // instead of reusing the earlier ZIP32J.DLL.
  TZip32::FreeDLL();
  EXPECT_EQ(TZip32::ZipDll(), nullptr);
  TFakeLibraries fakes({"lmzip"});
  TZip32 zip;
  zip.Pack(nullptr, "/a.zip", TArchiverOptions(), "", {"x"}, false, line, {});
  // Default options on LMZIP32.DLL give "-ru " and no base folder, not the " -D " that ZIP32J.DLL
  // receives.
  EXPECT_EQ(line, "-ru  \"/a.zip\" \"x\" ");
  EXPECT_EQ(fakes.OnlyCall().Library, "lmzip/LMZIP32.DLL");
}

TEST_F(Zip32Test, LibrariesStillMissingAreLoadedBeforeEachCall) {
  TFakeLibraries fakes({"zip32j-only"});
  TZip32 zip;
  // Only ZIP32J.DLL was found at load, so no UNZIP32.DLL module is set yet.
  EXPECT_EQ(TZip32::ZipDll()->UnzipModule(), nullptr);
  const std::string archive = fakes.Work().Write("a.zip", "PK");
  // Adds a folder that holds UNZIP32.DLL to the library search while this scope object lives.
  platform::TLibrarySearchScope more({FakesFolder("zip32j-only"), FakesFolder("unzip-only")});
  // IsZipArchive loads the still-missing UNZIP32.DLL before calling into it, so it succeeds and
  // the module is set afterwards.
  EXPECT_TRUE(TZip32::IsZipArchive(archive));
  EXPECT_NE(TZip32::ZipDll()->UnzipModule(), nullptr);
}

// ---- replacing an existing archive ----

TEST_F(Zip32Test, PackReplacesAnExistingArchiveOnlyWhenTheLibrarySucceeds) {
  TFakeLibraries fakes({"zip"});
  const std::string archive = fakes.Work().Write("out/a.zip", "old");
  // The fake records in its first argument whether the archive existed when it was called.
  TEnvVar probe("FAKE_ARCHIVER_PROBE", "@archive");
  TEnvVar write("FAKE_ARCHIVER_WRITE", "@archive");
  TEnvVar text("FAKE_ARCHIVER_WRITE_TEXT", "new");
  TZip32 zip;
  std::string line;
  EXPECT_EQ(zip.Pack(nullptr, archive, TArchiverOptions(), "", {"x"}, false, line, {}), 0);
  const auto calls = fakes.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].Args[0], "absent");  // the library starts a new archive
  // The library's output ends up under the original name.
  EXPECT_EQ(ReadFile(archive), "new");
  // No set-aside copy or temporary file remains beside it.
  EXPECT_EQ(Listing(fakes.Work() / "out"), std::vector<std::string>{"a.zip"});
}

TEST_F(Zip32Test, AFailedPackLeavesTheOldArchiveByteForByte) {
  TFakeLibraries fakes({"zip"});
  // The explicit length keeps the bytes after the embedded NUL, which the C-string constructor
  // would drop, so the check covers binary content.
  const std::string old("PK\3\4 old archive \0\xff bytes", 24);
  const std::string archive = fakes.Work().Write("out/a.zip", old);
  TEnvVar write("FAKE_ARCHIVER_WRITE", "@archive");  // a library that leaves a partial archive
  TEnvVar text("FAKE_ARCHIVER_WRITE_TEXT", "partial");
  // A nonzero library result: Pack returns it unchanged and the partial output is not kept.
  TEnvVar result("FAKE_ARCHIVER_RESULT", "0x8006");
  TZip32 zip;
  std::string line;
  EXPECT_EQ(zip.Pack(nullptr, archive, TArchiverOptions(), "", {"x"}, false, line, {}), 0x8006);
  EXPECT_EQ(ReadFile(archive), old);
  EXPECT_EQ(Listing(fakes.Work() / "out"), std::vector<std::string>{"a.zip"});
}

TEST_F(Zip32Test, APackThatRaisesPutsTheOldArchiveBack) {
  TFakeLibraries fakes({"zip"});
  const std::string archive = fakes.Work().Write("out/a.zip", "old");
  // Makes the fake send a progress message to the owner window during the call.
  TEnvVar progress("FAKE_ARCHIVER_PROGRESS", "x");
  // This window procedure throws, and the runtime_error leaves Pack as it is.
  platform::TMessageWindow window(
      [](HWND, platform::UINT, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
        throw std::runtime_error("boom");
      });
  TZip32 zip;
  std::string line;
  EXPECT_THROW(zip.Pack(window.Handle(), archive, TArchiverOptions(), "", {"x"}, false, line, {}),
               std::runtime_error);
  // The old content is back under its name and nothing else is left in out.
  EXPECT_EQ(ReadFile(archive), "old");
  EXPECT_EQ(Listing(fakes.Work() / "out"), std::vector<std::string>{"a.zip"});
}

TEST_F(Zip32Test, AnArchiveWithANameOfUpToTheLongestAllowedIsReplaced) {
  // Lengths include the ".zip" suffix: 244 gives 240 'n' characters plus ".zip".
  for (const std::size_t length : {std::size_t{244}, std::size_t{250}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    TFakeLibraries fakes({"zip"});
    const std::string name = std::string(length - 4, 'n') + ".zip";
    const std::string archive = fakes.Work().Write("out/" + name, "old");
    TEnvVar write("FAKE_ARCHIVER_WRITE", "@archive");
    TEnvVar text("FAKE_ARCHIVER_WRITE_TEXT", "new");
    TZip32 zip;
    std::string line;
    EXPECT_EQ(zip.Pack(nullptr, archive, TArchiverOptions(), "", {"x"}, false, line, {}), 0);
    EXPECT_EQ(ReadFile(archive), "new");
    EXPECT_EQ(Listing(fakes.Work() / "out"), std::vector<std::string>{name});
    // Released per iteration so the next length starts with a fresh binding.
    TZip32::FreeDLL();
  }
}

// Packs in a child process that the fake library holds inside its call, then kills the child
// there with SIGKILL, as a crash or the user would.
void PackInAChildKilledInsideTheLibrary(const std::string& archive, const std::string& marker) {
  // The parent waits for the marker and then kills the child; the child never returns into the
  // test runner.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child packs with its own TZip32, using libraries the parent loaded before the fork.
  if (child == 0) {
    TZip32 zip;
    std::string line;
    zip.Pack(nullptr, archive, TArchiverOptions(), "", {"x"}, false, line, {});
    ::_exit(0);
  }
  // Bounded: a child that never gets there is killed all the same and the test fails.
  for (int i = 0; i < 12000 && !Exists(marker); ++i) ::usleep(10000);
  // The wait allows 12000 steps of 10 ms, 120 seconds, before the child is killed regardless.
  EXPECT_TRUE(Exists(marker));
  ::kill(child, SIGKILL);
  // waitpid reaps the killed child; its status is not examined.
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST_F(Zip32Test, KilledWhileReplacingTheNameStillHoldsTheWholeOldArchive) {
  const struct {
    const char* Name;
    const char* Writes;  // what the library has written when it is killed
  } cases[] = {{"before the library wrote", nullptr},
               {"after the library wrote the whole new archive", "new"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLibraries fakes({"zip"});
    const std::string archive = fakes.Work().Write("out/a.zip", "old");
    const std::string marker = fakes.Work() / "inside";
    // The fake creates the marker and then holds inside its call, so the SIGKILL lands in the
    // middle of the pack.
    TEnvVar stop("FAKE_ARCHIVER_STOP", marker);
    // Set only for the case that writes; destroyed at the end of the iteration along with the
    // other variables.
    std::unique_ptr<TEnvVar> write, text;
    if (c.Writes) {
      write = std::make_unique<TEnvVar>("FAKE_ARCHIVER_WRITE", "@archive");
      text = std::make_unique<TEnvVar>("FAKE_ARCHIVER_WRITE_TEXT", c.Writes);
    }
    TZip32 zip;  // loads the libraries before the fork
    PackInAChildKilledInsideTheLibrary(archive, marker);
    // Whether killed before or after the library wrote, the name still holds the old content.
    EXPECT_EQ(ReadFile(archive), "old");
    // The next run cleans up after the killed one and replaces the archive.
    ::unsetenv("FAKE_ARCHIVER_STOP");
    // The parent's own pack now writes instead of stopping.
    TEnvVar write2("FAKE_ARCHIVER_WRITE", "@archive");
    TEnvVar text2("FAKE_ARCHIVER_WRITE_TEXT", "newer");
    std::string line;
    // The parent's TZip32 packs again and has to cope with whatever the killed child left in out.
    EXPECT_EQ(zip.Pack(nullptr, archive, TArchiverOptions(), "", {"x"}, false, line, {}), 0);
    EXPECT_EQ(ReadFile(archive), "newer");
    // Nothing left by the killed run remains after this second pack.
    EXPECT_EQ(Listing(fakes.Work() / "out"), std::vector<std::string>{"a.zip"});
    // Released so the next case loads its own variant.
    TZip32::FreeDLL();
  }
}

TEST_F(Zip32Test, AnOldArchiveAKilledRunSetAsideComesBackWhereItsNameIsEmpty) {
  TFakeLibraries fakes({"zip"});
  fakes.Work().Write("out/.a.zip.old-Ab12Cd", "old a");  // a.zip itself is gone
  fakes.Work().Write("out/b.zip", "new b");
  fakes.Work().Write("out/.b.zip.old-Xy34Zw", "old b");  // b.zip was replaced: left alone
  fakes.Work().Write("out/.c.zip.old-12", "not ours");
  // This pack fails, yet a.zip is still restored from its set-aside copy.
  TEnvVar result("FAKE_ARCHIVER_RESULT", "0x8006");
  TZip32 zip;
  std::string line;
  // a.zip does not exist before the call.
  const std::string archive = fakes.Work() / "out/a.zip";
  EXPECT_EQ(zip.Pack(nullptr, archive, TArchiverOptions(), "", {"x"}, false, line, {}), 0x8006);
  EXPECT_EQ(ReadFile(archive), "old a");
  // Only a.zip's copy was consumed by the restore; the other two files stay as they were.
  EXPECT_EQ(Listing(fakes.Work() / "out"),
            (std::vector<std::string>{".b.zip.old-Xy34Zw", ".c.zip.old-12", "a.zip", "b.zip"}));
}

TEST_F(Zip32Test, DeleteAndFreshenKeepTheArchive) {
  TFakeLibraries fakes({"zip"});
  const std::string archive = fakes.Work().Write("a.zip", "old");
  // Here the probe gets the archive path itself.
  TEnvVar probe("FAKE_ARCHIVER_PROBE", archive);
  TZip32 zip;
  std::string line;
  zip.Delete(nullptr, archive, TArchiverOptions(), "", {"x"}, false, line, {});
  zip.Freshen(nullptr, archive, TArchiverOptions(), "/b", {"x"}, false, line, {});
  const auto calls = fakes.Calls();
  ASSERT_EQ(calls.size(), 4u);
  // The second call of each operation carries the probe result: unlike Pack, neither Delete nor
  // Freshen moves the archive away first.
  EXPECT_EQ(calls[1].Args[0], "exists");
  EXPECT_EQ(calls[3].Args[0], "exists");
  EXPECT_EQ(ReadFile(archive), "old");
}

TEST_F(Zip32Test, ANameWithADoubleQuoteNeverReachesTheLibrary) {
  TFakeLibraries fakes({"zip"});
  const std::string archive = fakes.Work().Write("a.zip", "old");
  TZip32 zip;
  std::string line;
  try {
    // The second name holds a double quote; Pack raises before any library call, and the message
    // contains that name.
    zip.Pack(nullptr, archive, TArchiverOptions(), "", {"a.mp3", "b\".mp3"}, false, line, {});
    FAIL();
  } catch (const EArchiver& e) {
    EXPECT_NE(e.Message().find("b\".mp3"), std::string::npos);
  }
  EXPECT_TRUE(fakes.Calls().empty());
  // The existing archive is untouched.
  EXPECT_EQ(ReadFile(archive), "old");
}

TEST_F(Zip32Test, ProgressReachesTheOwnerWindowAndItsCancelStopsThePack) {
  TFakeLibraries fakes({"zip"});
  // The fake reports this name as the file in progress.
  TEnvVar progress("FAKE_ARCHIVER_PROGRESS", "album/01.mp3");
  // The registered message on which the owner window receives progress.
  const platform::UINT message = platform::RegisterWindowMessage("wm_arcextract");
  std::vector<std::pair<platform::WPARAM, std::string>> seen;
  platform::LRESULT answer = 0;
  platform::TMessageWindow window(
      [&](HWND, platform::UINT id, platform::WPARAM state, platform::LPARAM info) {
        if (id == message) {
          const auto* record = reinterpret_cast<const char*>(info);
          seen.emplace_back(state, std::string(record + 8));  // the source name's offset
        }
        // The procedure's return value is the answer the pack sees; 0 lets it go on.
        return answer;
      });
  TZip32 zip;
  std::string line;
  EXPECT_EQ(zip.Pack(window.Handle(), "/a.zip", TArchiverOptions(), "", {"x"}, false, line, {}), 0);
  // Two messages, with states 0 and 2, both for the reported name.
  EXPECT_EQ(seen, (std::vector<std::pair<platform::WPARAM, std::string>>{{0, "album/01.mp3"},
                                                                         {2, "album/01.mp3"}}));
  // A nonzero answer cancels, and Pack returns 0x8020.
  answer = 1;
  EXPECT_EQ(zip.Pack(window.Handle(), "/a.zip", TArchiverOptions(), "", {"x"}, false, line, {}),
            0x8020);
}

// ---- self-extracting files ----

class Zip32SfxTest : public Zip32Test {
 protected:
  void SetUp() override {
    Zip32Test::SetUp();
    // Stubs searched for on PATH; short marker contents let the output be checked as stub bytes
    // followed by archive bytes.
    stubs_.Write("sfx16.dat", "DOS-STUB");
    stubs_.Write("sfx32gui.dat", "WIN-STUB");
  }
  // Declared before path_, so the folder exists when path_ is built from it: members initialize in
  // declaration order.
  mupak::testing::TTempFolder stubs_;
  // Prepends the stub folder to PATH while the fixture lives; an unset PATH leaves an empty
  // remainder after the colon.
  TEnvVar path_{"PATH", stubs_.Path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")};
};

TEST_F(Zip32SfxTest, IntoAnOutputFolderTheArchiveIsGoneAfterwards) {
  TFakeLibraries fakes({"zip"});
  const std::string archive = fakes.Work().Write("dir/a.zip", "ARCHIVE");
  // The output folder is created by the test before MakeSfx is given it.
  std::filesystem::create_directories(fakes.Work() / "out");
  TZip32 zip;
  std::string line;
  EXPECT_EQ(zip.MakeSfx(nullptr, archive, TArchiverOptions(), fakes.Work() / "out", line, {}), 0);
  const std::string exe = fakes.Work() / "out/a.EXE";
  // The Zip call gets -A and the target: the archive's base name with .EXE, in the output folder.
  EXPECT_EQ(line, "-A " + exe);
  // Default options pick sfx16.dat: the file is that stub followed by the archive's bytes.
  EXPECT_EQ(ReadFile(exe), "DOS-STUBARCHIVE");
  const auto call = fakes.OnlyCall();
  EXPECT_EQ(call.Entry, "Zip");
  EXPECT_EQ(call.Args[1], line);
  // The source archive is removed and its folder is left empty.
  EXPECT_FALSE(Exists(archive));
  EXPECT_TRUE(Listing(fakes.Work() / "dir").empty());
}

TEST_F(Zip32SfxTest, BesideTheArchiveWithTheWin32Stub) {
  TFakeLibraries fakes({"zip"});
  const std::string archive = fakes.Work().Write("a.zip", "ARCHIVE");
  // A stale a.EXE is overwritten.
  fakes.Work().Write("a.EXE", "stale");
  TArchiverOptions options;
  // gw 1 selects sfx32gui.dat.
  options.gw = 1;
  TZip32 zip;
  std::string line;
  // An empty output folder puts the .EXE beside the archive.
  EXPECT_EQ(zip.MakeSfx(nullptr, archive, options, "", line, {}), 0);
  EXPECT_EQ(line, "-A " + (fakes.Work() / "a.EXE"));
  EXPECT_EQ(ReadFile(fakes.Work() / "a.EXE"), "WIN-STUBARCHIVE");
}

TEST_F(Zip32SfxTest, AFailingLibraryKeepsTheArchive) {
  TFakeLibraries fakes({"zip"});
  const std::string archive = fakes.Work().Write("a.zip", "ARCHIVE");
  TEnvVar result("FAKE_ARCHIVER_RESULT", "0x8002");
  TZip32 zip;
  std::string line;
  EXPECT_EQ(zip.MakeSfx(nullptr, archive, TArchiverOptions(), "", line, {}), 0x8002);
  // The failing library's code is returned and the archive stays in place.
  EXPECT_EQ(ReadFile(archive), "ARCHIVE");
}

TEST_F(Zip32SfxTest, MissingFilesRaiseESfxNoRequiredFile) {
  std::string line = "unchanged";
  {
    // No ZIP32J.DLL: making a self-extracting file raises at once.
    TFakeLibraries fakes({"unzip-only"});
    const std::string archive = fakes.Work().Write("a.zip", "ARCHIVE");
    TZip32 zip;
    try {
      zip.MakeSfx(nullptr, archive, TArchiverOptions(), "", line, {});
      FAIL();
    } catch (const archiver::ESfxNoRequiredFile& e) {
      EXPECT_EQ(e.Message(),
                "zip 書庫からの自己解凍書庫の作成には 'ZIP32J.DLL' ファイルが必要です。");
    }
    TZip32::FreeDLL();
  }
  TFakeLibraries fakes({"zip"});
  const std::string archive = fakes.Work().Write("a.zip", "ARCHIVE");
  // Removing the Win32 stub makes gw 1 fail even with every library present.
  std::filesystem::remove(stubs_ / "sfx32gui.dat");
  TArchiverOptions options;
  options.gw = 1;
  TZip32 zip;
  try {
    zip.MakeSfx(nullptr, archive, options, "", line, {});
    FAIL();
  } catch (const archiver::ESfxNoRequiredFile& e) {
    EXPECT_EQ(e.Message(),
              "zip 書庫からのWin32自己解凍書庫の作成には 'sfx32gui.dat' ファイルが必要です。");
    // SfxKind names the kind that was asked for.
    EXPECT_EQ(e.SfxKind, "Win32");
  }
  // Neither failure touches line, writes an .EXE or calls a library.
  EXPECT_EQ(line, "unchanged");
  EXPECT_FALSE(Exists(fakes.Work() / "a.EXE"));
  EXPECT_TRUE(fakes.Calls().empty());
}

// ---- the ZIP content test ----

TEST_F(Zip32Test, IsZipArchiveChecksThenOpensTheFullPath) {
  TFakeLibraries fakes({"zip"});
  // The outcome depends on the libraries' answers, not on these two bytes.
  const std::string archive = fakes.Work().Write("a.zip", "PK");
  EXPECT_TRUE(TZip32::IsZipArchive(archive));
  std::vector<std::string> got;
  for (const auto& call : fakes.Calls()) {
    std::string text = call.Entry;
    for (const auto& arg : call.Args) text += " " + arg;
    got.push_back(text);
  }
  // The full path goes to both check and open, and the handle is then closed; 8388610 is the same
  // value as the 0x00800002 passed to OpenArchive above.
  EXPECT_EQ(got, (std::vector<std::string>{"UnZipCheckArchive " + archive + " 24",
                                           "UnZipOpenArchive null " + archive + " 8388610",
                                           "UnZipCloseArchive handle"}));
}

TEST_F(Zip32Test, IsZipArchiveSaysNoOnEveryFailure) {
  const struct {
    const char* Name;
    const char* Variant;
    const char* FailVariable;
    bool FileExists;
  } cases[] = {
      {"check fails", "zip", "FAKE_ARCHIVER_CHECK_FAILS", true},
      {"open fails", "zip", "FAKE_ARCHIVER_OPEN_FAILS", true},
      {"no such file", "zip", nullptr, false},
      {"no libraries", "no-such-folder", nullptr, true},
      {"no check entry", "zip32j-only", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLibraries fakes({c.Variant});
    std::unique_ptr<TEnvVar> fail;
    // Set to "1" only for its row and restored when the pointer is destroyed at the end of the
    // iteration.
    if (c.FailVariable) fail = std::make_unique<TEnvVar>(c.FailVariable, "1");
    const std::string archive =
        c.FileExists ? fakes.Work().Write("a.zip", "PK") : fakes.Work() / "none.zip";
    // Each failure gives false rather than an exception.
    EXPECT_FALSE(TZip32::IsZipArchive(archive));
    // Released so each row starts without a binding.
    TZip32::FreeDLL();
  }
}

// ---- name escaping ----

TEST(EscapeZipName, RewritesByWholeCharacters) {
  // A leading - becomes [-] only at the start ("a-b]c" keeps its -), each [ becomes [[], ] never
  // changes, and empty stays empty.
  const std::pair<std::string, std::string> cases[] = {
      {"plain.txt", "plain.txt"},
      {"-x.txt", "[-]x.txt"},
      {"dir/[a].txt", "dir/[[]a].txt"},
      {"-a[1]/b.txt", "[-]a[[]1]/b.txt"},
      {"a-b]c", "a-b]c"},
      {"back\\slash", "back\\slash"},  // an ordinary character on POSIX
      {"[[", "[[][[]"},
      {"", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(TZip32::EscapeZipName(name), expected);
}

TEST(EscapeZipName, ASecondByteIsNeverABracket) {
  // CP932 applies for the rest of the test body.
  platform::TCodePageScope cp932(platform::TCodePage::Cp932);
  // 0x81 0x5B is one character in CP932 whose second byte equals "[".
  EXPECT_EQ(TZip32::EscapeZipName("\x81\x5B[a]"), "\x81\x5B[[]a]");
  // A leading - is still escaped when a two-byte character follows it.
  EXPECT_EQ(TZip32::EscapeZipName("-\x81\x5B"), "[-]\x81\x5B");
}

}  // namespace
