// The CAB, TAR (gzip, bzip2), RAR, BGA, YZ1 and 7z back-ends through fake libraries under
// their real file names and prefixes: the command line of every builder, response-file
// choices, the base's messages for what a format does not support, the missing-library
// messages, YZ1's two library names and its password retry.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/Paths.h"
#include "tests/archiver/BackEndCases.h"

namespace {

using archiver::TArchiverOptions;
using archiver::TBGA32;
using archiver::TBZ232;
using archiver::TCab32;
using archiver::TRar32;
using archiver::TResFileUse;
using archiver::TSevenZip32;
using archiver::TTar32;
using archiver::TTgz32;
using archiver::TYZ1;
using namespace mupak::testing;

// Messages the base raises for an operation a format lacks: pack, delete, freshen, self-extracting
// and extract to memory. RunErrorCases compares the thrown text against these exactly.
const char* const kNoPack = "この形式では書庫ファイルの作成をサポートしておりません。";
const char* const kNoDelete = "この形式の書庫ではファイルの削除をサポートしておりません。";
const char* const kNoFreshen = "この形式の書庫では書庫の更新をサポートしておりません。";
const char* const kNoSfx = "この形式では自己解凍書庫の作成をサポートしておりません。";
const char* const kNoMemory = "この形式ではメモリ展開をサポートしておりません。";

// The names as a response file, after the switches.
const std::string kResTail = "  \"/m/a.arc\" \"/base/\" \"@{res}\" ";

// The fixture adds nothing of its own, so every test here gets BackEndTest's setup and teardown.
class OtherBackendsTest : public BackEndTest {};

TEST_F(OtherBackendsTest, CabCommandLines) {
  // In the CAB cases, c 2 and x 1 add no switch while c 1 and x 0 each add one. The work folder is
  // quoted with a trailing slash, and an owner window alone gives -i. Extracting expands a
  // relative archive name against the current folder, while packing passes it as given.
  const std::vector<TLineCase> cases = {
      {"extract, all unset", TOp::Extract, Unset, "-x" + kTail},
      {"every switch", TOp::Extract,
       [](TArchiverOptions& o) { o.c = 1, o.n = 1, o.r = 1, o.w = "/h", o.x = 0, o.ji = 1; },
       "-x -o -i -r \"-h/h/\" -j -q" + kTail},
      {"c 2 and x 1 add nothing", TOp::Extract, [](TArchiverOptions& o) { o.c = 2, o.x = 1; },
       "-x" + kTail},
      {"an owner window gives -i", TOp::Extract, Unset, "-x -i" + kTail, false, false, true},
      {"extract expands the archive name", TOp::Extract, Unset,
       "-x  \"" + platform::GetCurrentDir() + "/a.cab\" \"/base/\" \"f.txt\" ", false, false, false,
       "a.cab"},
      {"pack keeps the name as given", TOp::Pack, Unset, "-a  \"a.cab\" \"/base/\" \"f.txt\" ",
       false, false, false, "a.cab"},
      {"extract: ruOnUnpack", TOp::Extract, Unset, "-x" + kResTail, false, true},
      {"pack: ruOnPack", TOp::Pack, Unset, "-a" + kResTail, false, true},
      {"pack without ruOnPack, though the caller asks", TOp::Pack,
       [](TArchiverOptions& o) { o.ResFileUsage.Exclude(TResFileUse::ruOnPack); }, "-a" + kTail,
       true, true},
      {"self-extracting", TOp::Sfx, [](TArchiverOptions& o) { o.r = 1; },
       "-f -r  \"/m/a.arc\" \"/out/\" ", true, true},
      {"extract to memory", TOp::ExtractMem, [](TArchiverOptions& o) { o.x = 0; },
       " -j  \"/m/a.arc\" \"m.txt\" ", true, true},
  };
  // RunLineCases takes the fakes variant, the library file name and the prefix the binding is
  // expected to carry. It then checks the line each case builds through the TCab32 back end.
  RunLineCases("cab", "CAB32.DLL", "Cab", Make<TCab32>(), cases);
  // Delete and freshen must throw the base's messages for CAB.
  RunErrorCases(
      "cab", Make<TCab32>(),
      {{"delete", TOp::Delete, Unset, kNoDelete}, {"freshen", TOp::Freshen, Unset, kNoFreshen}});
}

TEST_F(OtherBackendsTest, TarCommandLines) {
  // The gap of two spaces before -f is where user options go, as the user-options case below shows
  // with "x --x -f".
  const std::string tail = "  -f \"/m/a.arc\" -o \"/base/\" \"f.txt\" ";
  // For plain tar: a 1 gives -AH and a 0 gives -I. n 1 gives --display-dialog=0 only when there is
  // no owner window. The p case adds --check-all-path=1, and jm is ignored.
  const std::vector<TLineCase> cases = {
      {"extract, all unset", TOp::Extract, Unset, "x" + tail},
      {"pack, all unset", TOp::Pack, Unset, "c" + tail},
      {"a 1", TOp::Pack, [](TArchiverOptions& o) { o.a = 1; }, "c -AH" + tail},
      {"a 0", TOp::Pack, [](TArchiverOptions& o) { o.a = 0; }, "c -I" + tail},
      {"n without an owner window", TOp::Extract, [](TArchiverOptions& o) { o.n = 1; },
       "x --display-dialog=0" + tail},
      {"n with an owner window", TOp::Extract, [](TArchiverOptions& o) { o.n = 1; }, "x" + tail,
       false, false, true},
      {"o, p and x", TOp::Extract, [](TArchiverOptions& o) { o.o = 1, o.p = 1, o.x = 0; },
       "x -g --check-all-path=1 --use-directory=0" + tail},
      {"user options before the archive", TOp::Extract,
       [](TArchiverOptions& o) { o.UserOptions = "--x"; },
       "x --x -f \"/m/a.arc\" -o \"/base/\" \"f.txt\" "},
      {"jm means nothing to plain tar", TOp::Pack, [](TArchiverOptions& o) { o.jm = 9; },
       "c" + tail},
      {"pack: ruOnPack", TOp::Pack, Unset, "c  -f \"/m/a.arc\" -o \"/base/\" \"@{res}\" ", false,
       true},
      {"extract to memory", TOp::ExtractMem, Unset, "  -f \"/m/a.arc\" \"m.txt\" ", true, true},
  };
  RunLineCases("tar", "TAR32.DLL", "Tar", Make<TTar32>(), cases);
  RunErrorCases(
      "tar", Make<TTar32>(),
      {{"delete", TOp::Delete, Unset, kNoDelete}, {"freshen", TOp::Freshen, Unset, kNoFreshen}});
}

TEST_F(OtherBackendsTest, TgzCommandLines) {
  const std::string tail = "  -f \"/m/a.arc\" -o \"/base/\" \"f.txt\" ";
  // -z always appears for tgz. The level is appended only when jm is set and not 0, so jm 9 gives
  // -z9 while unset and 0 both give a bare -z. The switch comes after the other switches.
  const std::vector<TLineCase> cases = {
      {"jm 9", TOp::Pack, [](TArchiverOptions& o) { o.jm = 9; }, "c -z9" + tail},
      {"jm unset", TOp::Pack, Unset, "c -z" + tail},
      {"jm 0", TOp::Pack, [](TArchiverOptions& o) { o.jm = 0; }, "c -z" + tail},
      {"after the other switches", TOp::Extract, [](TArchiverOptions& o) { o.x = 1, o.jm = 1; },
       "x --use-directory=1 -z1" + tail},
  };
  // TTgz32 uses the same TAR32.DLL file and Tar prefix as TTar32, so only its switches differ.
  RunLineCases("tar", "TAR32.DLL", "Tar", Make<TTgz32>(), cases);
}

TEST_F(OtherBackendsTest, Bz2CommandLines) {
  const std::string tail = "  -f \"/m/a.arc\" -o \"/base/\" \"f.txt\" ";
  // bzip2 follows the same pattern with -B: jm 5 gives -B5 and an unset jm gives a bare -B.
  const std::vector<TLineCase> cases = {
      {"jm unset", TOp::Pack, Unset, "c -B" + tail},
      {"jm 5", TOp::Pack, [](TArchiverOptions& o) { o.jm = 5; }, "c -B5" + tail},
  };
  RunLineCases("tar", "TAR32.DLL", "Tar", Make<TBZ232>(), cases);
}

TEST_F(OtherBackendsTest, RarCommandLines) {
  // For RAR, x 0 turns the -x command into -e. -u is written unless c is 1; c 0 keeps it. m 1 and
  // p 1 add -y and -s, as the combined case shows.
  const std::vector<TLineCase> cases = {
      {"extract, all unset", TOp::Extract, Unset, "-x -u" + kTail},
      {"x 0 extracts without folders", TOp::Extract, [](TArchiverOptions& o) { o.x = 0; },
       "-e -u" + kTail},
      {"x 1", TOp::Extract, [](TArchiverOptions& o) { o.x = 1; }, "-x -u" + kTail},
      {"c 0", TOp::Extract, [](TArchiverOptions& o) { o.c = 0; }, "-x -u" + kTail},
      {"c 1, m 1, p 1", TOp::Extract, [](TArchiverOptions& o) { o.c = 1, o.m = 1, o.p = 1; },
       "-x -y -s" + kTail},
      {"extract: ruOnUnpack", TOp::Extract, [](TArchiverOptions& o) { o.c = 1; }, "-x" + kResTail,
       false, true},
      {"extract to memory", TOp::ExtractMem, [](TArchiverOptions& o) { o.x = 0; },
       " -u  \"/m/a.arc\" \"m.txt\" ", true, true},
  };
  RunLineCases("rar", "UNRAR32.DLL", "Unrar", Make<TRar32>(), cases);
  // The RAR back end only reads archives, so pack, delete, freshen and self-extracting all fail
  // with the base's messages.
  RunErrorCases("rar", Make<TRar32>(),
                {{"pack", TOp::Pack, Unset, kNoPack},
                 {"delete", TOp::Delete, Unset, kNoDelete},
                 {"freshen", TOp::Freshen, Unset, kNoFreshen},
                 {"self-extracting", TOp::Sfx, Unset, kNoSfx}});
}

TEST_F(OtherBackendsTest, BgaCommandLines) {
  // BGA writes -n and -j by default. With every switch set, both give way to -a -o -i -r and the
  // level -l3. An owner window adds -i but keeps -n and -j.
  const std::vector<TLineCase> cases = {
      {"extract, all unset", TOp::Extract, Unset, "x -n -j" + kTail},
      {"pack, every switch", TOp::Pack,
       [](TArchiverOptions& o) { o.a = 1, o.c = 1, o.n = 1, o.r = 1, o.x = 1, o.jm = 3; },
       "a -a -o -i -r -l3" + kTail},
      {"an owner window gives -i", TOp::Pack, Unset, "a -n -i -j" + kTail, false, false, true},
      {"delete", TOp::Delete, Unset, "d -n -j" + kTail},
      {"delete: ruOnRemoveItem", TOp::Delete, Unset, "d -n -j" + kResTail, false, true},
      {"extract: the caller says no", TOp::Extract, Unset, "x -n -j" + kTail, false, true},
      {"extract: the caller says yes", TOp::Extract,
       [](TArchiverOptions& o) { o.ResFileUsage = {}; }, "x -n -j" + kResTail, true, true},
      {"pack: the caller says yes", TOp::Pack, [](TArchiverOptions& o) { o.ResFileUsage = {}; },
       "a -n -j" + kResTail, true, true},
      {"self-extracting", TOp::Sfx, Unset, "s -n -j  \"/m/a.arc\" \"/out/\" ", true, true},
  };
  RunLineCases("bga", "BGA32.DLL", "Bga", Make<TBGA32>(), cases);
  // BGA cannot freshen or extract to memory.
  RunErrorCases("bga", Make<TBGA32>(),
                {{"freshen", TOp::Freshen, Unset, kNoFreshen},
                 {"extract to memory", TOp::ExtractMem, Unset, kNoMemory}});
}

TEST_F(OtherBackendsTest, Yz1CommandLines) {
  // YZ1 always writes -+. m 0 or 2 gives -c2 -y2 whatever c is, m 1 gives -c1 -y1, and m 9 gives
  // -c0 -y0. Any other m writes no -y and only takes -c from c, for example m 5 with c 0 gives
  // just -c0.
  const std::vector<TLineCase> cases = {
      {"extract, all unset", TOp::Extract, Unset, "x -+" + kTail},
      {"m 2 with c 0", TOp::Pack, [](TArchiverOptions& o) { o.m = 2, o.c = 0; },
       "c -+ -c2 -y2" + kTail},
      {"m 0 also overwrites", TOp::Pack, [](TArchiverOptions& o) { o.m = 0; },
       "c -+ -c2 -y2" + kTail},
      {"m 1", TOp::Pack, [](TArchiverOptions& o) { o.m = 1, o.c = 1; }, "c -+ -c1 -y1" + kTail},
      {"m 9", TOp::Pack, [](TArchiverOptions& o) { o.m = 9, o.c = 0; }, "c -+ -c0 -y0" + kTail},
      {"another m has no value", TOp::Pack, [](TArchiverOptions& o) { o.m = 5, o.c = 0; },
       "c -+ -c0" + kTail},
      {"n, p and x", TOp::Extract, [](TArchiverOptions& o) { o.n = 1, o.p = 1, o.x = 0; },
       "x -+ -i -z1 -x0" + kTail},
      {"an owner window gives -i", TOp::Extract, Unset, "x -+ -i" + kTail, false, false, true},
      {"extract: the caller says no", TOp::Extract, Unset, "x -+" + kTail, false, true},
      {"pack: the caller says yes", TOp::Pack, [](TArchiverOptions& o) { o.ResFileUsage = {}; },
       "c -+" + kResTail, true, true},
  };
  RunLineCases("yz1", "YYZ32.DLL", "Yz1", Make<TYZ1>(), cases);
  // YZ1 cannot delete, freshen or extract to memory.
  RunErrorCases("yz1", Make<TYZ1>(),
                {{"delete", TOp::Delete, Unset, kNoDelete},
                 {"freshen", TOp::Freshen, Unset, kNoFreshen},
                 {"extract to memory", TOp::ExtractMem, Unset, kNoMemory}});
}

TEST_F(OtherBackendsTest, SevenZipCommandLines) {
  // For 7z the output folder comes quoted as "-o/base/" before the archive. The double space after
  // it is where user options go.
  const std::string tail = " \"-o/base/\"  \"/m/a.arc\" \"f.txt\" ";
  // 7z always writes -ms=off, and x 0 turns x into e. The -ao switches appear only when
  // extracting: m 2 gives -aou over jn, and jn gives -aos over c. For r, 0 gives -r-, 1 adds
  // nothing and 2 gives -r.
  const std::vector<TLineCase> cases = {
      {"extract, all unset", TOp::Extract, Unset, "x -ms=off" + tail},
      {"x 0 extracts without folders", TOp::Extract, [](TArchiverOptions& o) { o.x = 0; },
       "e -ms=off" + tail},
      {"m 2 renames", TOp::Extract, [](TArchiverOptions& o) { o.m = 2, o.jn = 1, o.c = 1; },
       "x -aou -ms=off" + tail},
      {"jn skips", TOp::Extract, [](TArchiverOptions& o) { o.jn = 1, o.c = 1; },
       "x -aos -ms=off" + tail},
      {"c overwrites", TOp::Extract, [](TArchiverOptions& o) { o.c = 1; }, "x -aoa -ms=off" + tail},
      {"the overwrite switches only extract", TOp::Pack,
       [](TArchiverOptions& o) { o.m = 2, o.c = 1, o.x = 0; }, "u -ms=off" + tail},
      {"r 0", TOp::Pack, [](TArchiverOptions& o) { o.r = 0; }, "u -ms=off -r-" + tail},
      {"r 1", TOp::Pack, [](TArchiverOptions& o) { o.r = 1; }, "u -ms=off" + tail},
      {"r 2", TOp::Pack, [](TArchiverOptions& o) { o.r = 2; }, "u -ms=off -r" + tail},
      {"every other switch", TOp::Pack,
       [](TArchiverOptions& o) {
         // Each jx pattern becomes its own quoted -x! switch, so a pattern with a space stays
         // whole. User options land after the output folder and before the archive.
         o.n = 1, o.w = "/w", o.y = 1, o.jx.Add("*.tmp"), o.jx.Add("a b"), o.UserOptions = "-mx9";
       },
       "u -ms=off -hide \"-w/w/\" -y \"-x!*.tmp\" \"-x!a b\" \"-o/base/\" -mx9 \"/m/a.arc\" "
       "\"f.txt\" "},
      {"delete", TOp::Delete, Unset, "d -ms=off" + tail},
      {"delete: ruOnRemoveItem", TOp::Delete, Unset,
       "d -ms=off \"-o/base/\"  \"/m/a.arc\" \"@{res}\" ", false, true},
      {"pack without ruOnPack, though the caller asks", TOp::Pack,
       [](TArchiverOptions& o) { o.ResFileUsage = {}; }, "u -ms=off" + tail, true, true},
  };
  // The 7z library file name is checked in lower case, as "7-zip32.dll".
  RunLineCases("7z", "7-zip32.dll", "SevenZip", Make<TSevenZip32>(), cases);
  // 7z cannot freshen or extract to memory.
  RunErrorCases("7z", Make<TSevenZip32>(),
                {{"freshen", TOp::Freshen, Unset, kNoFreshen},
                 {"extract to memory", TOp::ExtractMem, Unset, kNoMemory}});
}

// Each back end must report the binding returned by its class's ClassDll. TTgz32 and TBZ232 are
// paired with TTar32::ClassDll, so the three tar back ends share one binding and description.
TEST_F(OtherBackendsTest, BindingsCarryTheirDescriptionsFileNamesAndPrefixes) {
  TFakeLibraries fakes({"cab", "tar", "rar", "bga", "yz1", "7z"});
  const struct {
    TBackEndFactory Make;
    std::function<archiver::TArchiverDll*()> Binding;
    const char* ClassName;
    const char* Description;
    const char* DllName;
    const char* Prefix;
  } cases[] = {
      {Make<TCab32>(), TCab32::ClassDll, "TCab32", "CAB 形式書庫", "CAB32.DLL", "Cab"},
      {Make<TTar32>(), TTar32::ClassDll, "TTar32", "tar/tgz/taz/bz2 形式書庫", "TAR32.DLL", "Tar"},
      {Make<TTgz32>(), TTar32::ClassDll, "TTgz32", "tar/tgz/taz/bz2 形式書庫", "TAR32.DLL", "Tar"},
      {Make<TBZ232>(), TTar32::ClassDll, "TBZ232", "tar/tgz/taz/bz2 形式書庫", "TAR32.DLL", "Tar"},
      {Make<TRar32>(), TRar32::ClassDll, "TRar32", "RAR 形式書庫", "UNRAR32.DLL", "Unrar"},
      {Make<TBGA32>(), TBGA32::ClassDll, "TBGA32", "BGA 形式書庫", "BGA32.DLL", "Bga"},
      {Make<TYZ1>(), TYZ1::ClassDll, "TYZ1", "YZ1 形式書庫", "YYZ32.DLL", "Yz1"},
      {Make<TSevenZip32>(), TSevenZip32::ClassDll, "TSevenZip32", "7z 形式書庫", "7-zip32.dll",
       "SevenZip"},
  };
  // SCOPED_TRACE tags each failure with the class name. The ASSERT_NE inside the loop ends the
  // whole test at the first null binding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ClassName);
    const auto backEnd = c.Make();
    EXPECT_EQ(backEnd->ClassName(), c.ClassName);
    archiver::TArchiverDll* binding = c.Binding();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(backEnd->ArchiverDll(), binding);
    EXPECT_EQ(binding->Description(), c.Description);
    EXPECT_EQ(binding->DllName(), c.DllName);
    EXPECT_EQ(binding->Prefix(), c.Prefix);
  }
}

TEST_F(OtherBackendsTest, MissingLibrariesGiveTheirMessages) {
  TFakeLibraries none({"no-such-folder"});
  // messageOf returns the EArchiver text, or "(no error)" when construction succeeds. That way an
  // unexpected success shows up as a mismatch, not as an escaped exception.
  const auto messageOf = [](const TBackEndFactory& make) {
    try {
      make();
    } catch (const archiver::EArchiver& e) {
      return e.Message();
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(messageOf(Make<TCab32>()), "CAB 形式書庫 を扱うには CAB32.DLL が 必要です。");
  EXPECT_EQ(messageOf(Make<TTgz32>()),
            "tar/tgz/taz/bz2 形式書庫 を扱うには TAR32.DLL が 必要です。");
  EXPECT_EQ(messageOf(Make<TRar32>()), "RAR 形式書庫 を扱うには UNRAR32.DLL が 必要です。");
  EXPECT_EQ(messageOf(Make<TBGA32>()), "BGA 形式書庫 を扱うには BGA32.DLL が 必要です。");
  EXPECT_EQ(messageOf(Make<TSevenZip32>()), "7z 形式書庫 を扱うには 7-zip32.dll が 必要です。");
  // YZ1's message names both of its library files. Since neither could be loaded, ClassDll
  // afterwards gives null.
  EXPECT_EQ(messageOf(Make<TYZ1>()), "Yz1 形式書庫を扱うには YYZ32.DLL か YZ1.DLL が必要です。");
  EXPECT_EQ(TYZ1::ClassDll(), nullptr);
}

// ---- YZ1's binding ----

TEST_F(OtherBackendsTest, Yz1FallsBackToItsSecondLibraryAndTriesBothAgainLater) {
  {
    // Only the alternative folder is searched, so the binding settles on YZ1.DLL. The one recorded
    // call shows the extraction went through that file.
    TFakeLibraries fakes({"yz1-alt"});
    TYZ1 yz1;
    EXPECT_EQ(TYZ1::ClassDll()->DllName(), "YZ1.DLL");
    std::string line;
    yz1.Extract(nullptr, kArchive, TArchiverOptions(), "/base", {"f.txt"}, false, line, {});
    EXPECT_EQ(fakes.OnlyCall().Library, "yz1-alt/YZ1.DLL");
  }
  // FreeDLL drops the binding, so the next construction has to load a library again.
  TYZ1::FreeDLL();
  {
    TFakeLibraries none({"no-such-folder"});
    // With neither name on the search path, construction throws.
    EXPECT_THROW(TYZ1{}, archiver::EArchiver);
  }
  // The failed load kept nothing: the next one finds the first name.
  TFakeLibraries both({"yz1", "yz1-alt"});
  TYZ1 yz1;
  // With both folders present, YYZ32.DLL is taken ahead of YZ1.DLL.
  EXPECT_EQ(TYZ1::ClassDll()->DllName(), "YYZ32.DLL");
}

// Per case: the right answer at once costs one dialog and two FindFirst calls, the first failing
// and the retry succeeding. Always wrong stops after four of each, and a cancelled dialog stops
// after one attempt. A fake without the dialog entry makes one attempt and shows no dialog.
TEST_F(OtherBackendsTest, Yz1AsksForThePasswordUpToFourTimes) {
  const struct {
    const char* Name;
    const char* Variant;
    const char* Answer;
    const char* DialogResult;
    std::int32_t Result;
    int Attempts;  // FindFirst calls
    int Dialogs;
  } cases[] = {
      {"the right password at once", "yz1", "secret", "1", 0, 2, 1},
      {"always wrong", "yz1", "wrong", "1", 0x800A, 4, 4},
      {"the dialog is cancelled", "yz1", "secret", "-1", 0x800A, 1, 1},
      {"no dialog entry", "yz1-nodialog", "secret", "1", 0x800A, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLibraries fakes({c.Variant});
    // The fake library expects "secret". The dialog's answer and result come from the case, so
    // "wrong" never matches and "-1" marks a cancel.
    TEnvVar password("FAKE_ARCHIVER_PASSWORD", "secret");
    TEnvVar answer("FAKE_ARCHIVER_DIALOG_ANSWER", c.Answer);
    TEnvVar result("FAKE_ARCHIVER_DIALOG_RESULT", c.DialogResult);
    TYZ1 yz1;
    const auto handle = yz1.OpenArchive(kWindow, kArchive, 0x00800002);
    archiver::dllapi::TMemberInfo info{};
    EXPECT_EQ(yz1.FindFirst(handle, "*", info), c.Result);
    int attempts = 0;
    int dialogs = 0;
    for (const auto& call : fakes.Calls()) {
      if (call.Entry == "Yz1FindFirst") ++attempts;
      if (call.Entry == "Yz1PasswordDialog") {
        ++dialogs;
        EXPECT_EQ(call.Args, (std::vector<std::string>{"0x70", "256"}));  // the open's window
      }
      if (call.Entry == "Yz1SetDefaultPassword") {
        // Each password set after a dialog passes the open archive's handle and the answer that
        // dialog gave.
        EXPECT_EQ(call.Args, (std::vector<std::string>{"handle", c.Answer}));
      }
    }
    EXPECT_EQ(attempts, c.Attempts);
    EXPECT_EQ(dialogs, c.Dialogs);
    // Bindings are freed so the next case loads the library from its own variant folder.
    FreeAllBindings();
  }
}

}  // namespace
