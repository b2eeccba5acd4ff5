// The LHA and ARJ back-ends through the fake UNLHA32.DLL and UNARJ32J.DLL: every option as an
// LHA switch in declaration order, the command words and response-file choices of each
// builder, the jso/jse assertions, the owner window's -n1, and the content tests.
#include <gtest/gtest.h>

#include "tests/archiver/BackEndCases.h"

namespace {

using archiver::TArchiverOptions;
using archiver::TArj32;
using archiver::TLha32;
using namespace mupak::testing;

// Compared verbatim against the thrown message, so the text must match the back-end's character
// for character; with jso and jse both unset, this is the message every operation reports, because
// jso is checked first.
const char* const kJsoMissing = "jso オプションが設定されていません。";
// Reported only when jso is set and jse is not, as in the extract case below; pack with only jse
// still reports jso's message.
const char* const kJseMissing = "jse オプションが設定されていません。";

// What every extract needs; the rest unset.
void Minimal(TArchiverOptions& o) {
  // jse is 0 rather than 1 so the expected lines show a zero is written as -jse0 and not dropped,
  // the same rule the "a 0 is written" case checks for a.
  o.jso = 1;
  o.jse = 0;
}

class LhaArjTest : public BackEndTest {};

TEST_F(LhaArjTest, LhaCommandLines) {
  // Each expected line is the command word, -+, the switches in declaration order whatever the
  // order they were set in, then the archive, folder and names; the doubled space before the
  // archive is the empty UserOptions slot, which becomes one space once -user is set, and the
  // trailing space is the empty UserFileList. Cases whose line ends in "@{res}" pass true as the
  // second flag, and the -n1 cases pass true as the third.
  const std::vector<TLineCase> cases = {
      {"extract with only jso and jse", TOp::Extract, Minimal,
       "x -+ -jse0 -jso1  \"/m/a.arc\" \"/base/\" \"f.txt\" "},
      {"pack with only jso", TOp::Pack, [](TArchiverOptions& o) { o.jso = 1; },
       "u -+ -jso1" + kTail},
      {"delete has no folder", TOp::Delete, Minimal, "d -+ -jse0 -jso1  \"/m/a.arc\" \"f.txt\" "},
      {"freshen", TOp::Freshen, Minimal, "f -+ -jse0 -jso1" + kTail},
      {"self-extracting: the output folder and no names", TOp::Sfx, Minimal,
       "s -+ -jse0 -jso1  \"/m/a.arc\" \"/out/\" "},
      {"extract to memory: empty word, the member", TOp::ExtractMem, Minimal,
       " -+ -jse0 -jso1  \"/m/a.arc\" \"m.txt\" "},
      {"jm between ji and jn", TOp::Pack,
       [](TArchiverOptions& o) { Minimal(o), o.jn = 0, o.jm = 5, o.ji = 1; },
       "u -+ -ji1 -jm5 -jn0 -jse0 -jso1" + kTail},
      {"a 0 is written", TOp::Pack, [](TArchiverOptions& o) { Minimal(o), o.a = 0; },
       "u -+ -a0 -jse0 -jso1" + kTail},
      {"an owner window gives -n1", TOp::Pack, Minimal, "u -+ -n1 -jse0 -jso1" + kTail, false,
       false, true},
      {"an owner window replaces n", TOp::Pack, [](TArchiverOptions& o) { Minimal(o), o.n = 0; },
       "u -+ -n1 -jse0 -jso1" + kTail, false, false, true},
      {"n without an owner window", TOp::Pack, [](TArchiverOptions& o) { Minimal(o), o.n = 0; },
       "u -+ -n0 -jse0 -jso1" + kTail},
      {"w is one quoted token ending in the delimiter", TOp::Extract,
       [](TArchiverOptions& o) { Minimal(o), o.w = "/tmp"; },
       "x -+ \"-w/tmp/\" -jse0 -jso1" + kTail},
      {"text options and the exclusion list", TOp::Pack,
       [](TArchiverOptions& o) {
         // Text options become one quoted token each, with or without a space inside; each jx
         // entry becomes its own -jx token, placed after jso and before gyw by declaration rather
         // than by when it was added.
         Minimal(o), o.jo = "2020-01-01", o.gyw = "a b", o.jx.Add("*.tmp"), o.jx.Add("c d");
       },
       "u -+ \"-jo2020-01-01\" -jse0 -jso1 \"-jx*.tmp\" \"-jxc d\" \"-gywa b\"" + kTail},
      {"every option in declaration order", TOp::Pack,
       [](TArchiverOptions& o) {
         // Each run of consecutive options gets its own digit, 1 to 6, so the expected line reads
         // as six runs in declaration order; n is 1 here without any owner window.
         o.a = o.c = o.e = o.f = o.h = o.i = o.l = o.m = o.n = o.o = o.p = o.r = o.s = o.t = o.u =
             1;
         o.x = o.y = o.z = o.jc = o.jd = o.je = o.jf = o.jh = o.ji = o.jm = o.jn = 2;
         o.jp = o.jr = o.jsb = o.jsc = o.jsd = o.jse = o.jsf = o.jsl = o.jso = o.jss = o.jst =
             o.jsv = o.jsz = o.jw = 3;
         o.jyc = o.jyd = o.jyk = o.jyn = o.jyo = 4;
         o.ga = o.gd = o.ge = o.gf = o.gj = o.gm = o.gn = o.go = o.gp = 5;
         o.gs = o.gu = o.gw = o.gya = o.gyc = o.gyo = o.gyq = o.gys = o.gyx = 6;
         // The delimiter is appended inside the quoted token, giving "-w/w/" below, just as "/tmp"
         // gives "-w/tmp/" above.
         o.w = "/w";
         o.jo = o.job = o.jz = o.gr = o.gyd = o.gye = o.gyt = o.gyw = "T";
         o.jx.Add("X");
         // UserOptions is written unquoted after the last switch, and UserFileList unquoted after
         // the names, as "-user" and "@list" show.
         o.UserOptions = "-user";
         o.UserFileList = "@list";
       },
       "u -+ -a1 -c1 -e1 -f1 -h1 -i1 -l1 -m1 -n1 -o1 -p1 -r1 -s1 -t1 -u1 \"-w/w/\" -x2 -y2 -z2 "
       "-jc2 -jd2 -je2 -jf2 -jh2 -ji2 -jm2 -jn2 \"-joT\" \"-jobT\" -jp3 -jr3 -jsb3 -jsc3 -jsd3 "
       "-jse3 -jsf3 -jsl3 -jso3 -jss3 -jst3 -jsv3 -jsz3 -jw3 \"-jxX\" -jyc4 -jyd4 -jyk4 -jyn4 "
       "-jyo4 \"-jzT\" -ga5 -gd5 -ge5 -gf5 -gj5 -gm5 -gn5 -go5 -gp5 \"-grT\" -gs6 -gu6 -gw6 -gya6 "
       "-gyc6 \"-gydT\" \"-gyeT\" -gyo6 -gyq6 -gys6 \"-gytT\" \"-gywT\" -gyx6 -user \"/m/a.arc\" "
       "\"/base/\" \"f.txt\" @list"},
      // Response files follow ResFileUsage, whatever the caller asks.
      {"extract: ruOnUnpack", TOp::Extract, Minimal,
       "x -+ -jse0 -jso1  \"/m/a.arc\" \"/base/\" \"@{res}\" ", false, true},
      {"pack: ruOnPack", TOp::Pack, Minimal,
       "u -+ -jse0 -jso1  \"/m/a.arc\" \"/base/\" \"@{res}\" ", false, true},
      {"delete: ruOnRemoveItem", TOp::Delete, Minimal, "d -+ -jse0 -jso1  \"/m/a.arc\" \"@{res}\" ",
       false, true},
      {"freshen: ruOnUpdate is not in the default set", TOp::Freshen, Minimal,
       "f -+ -jse0 -jso1" + kTail, true, true},
      {"freshen with ruOnUpdate", TOp::Freshen,
       [](TArchiverOptions& o) {
         // ruOnUpdate has to be added because the case before shows freshen writes names even with
         // both flags set; once it is added, the names give way to the quoted @{res} token.
         Minimal(o), o.ResFileUsage.Include(archiver::TResFileUse::ruOnUpdate);
       },
       "f -+ -jse0 -jso1  \"/m/a.arc\" \"/base/\" \"@{res}\" ", false, true},
      {"extract without ruOnUnpack, though the caller asks", TOp::Extract,
       [](TArchiverOptions& o) {
         // With ruOnUnpack excluded, LHA extract lists the names again even though both flags are
         // true, so ResFileUsage decides and not the caller.
         Minimal(o), o.ResFileUsage.Exclude(archiver::TResFileUse::ruOnUnpack);
       },
       "x -+ -jse0 -jso1" + kTail, true, true},
      {"self-extracting never", TOp::Sfx, Minimal, "s -+ -jse0 -jso1  \"/m/a.arc\" \"/out/\" ",
       true, true},
  };
  // The arguments are the fake variant, the library file name and the entry-point prefix the calls
  // must carry, as the ARJ loading test below checks for ARJ.
  RunLineCases("lha", "UNLHA32.DLL", "Unlha", Make<TLha32>(), cases);
}

TEST_F(LhaArjTest, ArjSendsLhaLinesAndExtractTakesTheCallersChoice) {
  // ARJ writes LHA's line for every operation, except that for extract the flags decide and not
  // ResFileUsage: with ruOnUnpack excluded and both flags true, @{res} still appears, the opposite
  // of the LHA case.
  const std::vector<TLineCase> cases = {
      {"extract", TOp::Extract, Minimal, "x -+ -jse0 -jso1" + kTail},
      {"extract: the caller says no", TOp::Extract, Minimal, "x -+ -jse0 -jso1" + kTail, false,
       true},
      {"extract: the caller says yes", TOp::Extract,
       [](TArchiverOptions& o) {
         // Excluded on purpose, so that the "@{res}" token can come only from the flags.
         Minimal(o), o.ResFileUsage.Exclude(archiver::TResFileUse::ruOnUnpack);
       },
       "x -+ -jse0 -jso1  \"/m/a.arc\" \"/base/\" \"@{res}\" ", true, true},
      {"pack is LHA's", TOp::Pack, [](TArchiverOptions& o) { o.jso = 1, o.jm = 5; },
       "u -+ -jm5 -jso1" + kTail},
      {"delete is LHA's", TOp::Delete, Minimal, "d -+ -jse0 -jso1  \"/m/a.arc\" \"f.txt\" "},
      {"freshen is LHA's", TOp::Freshen, Minimal, "f -+ -jse0 -jso1" + kTail},
      {"self-extracting is LHA's", TOp::Sfx, Minimal, "s -+ -jse0 -jso1  \"/m/a.arc\" \"/out/\" "},
      {"extract to memory is LHA's", TOp::ExtractMem, Minimal,
       " -+ -jse0 -jso1  \"/m/a.arc\" \"m.txt\" "},
      {"an owner window gives -n1", TOp::Extract, Minimal, "x -+ -n1 -jse0 -jso1" + kTail, false,
       false, true},
  };
  // The same fake setup as for LHA, with ARJ's own library name and prefix.
  RunLineCases("arj", "UNARJ32J.DLL", "Unarj", Make<TArj32>(), cases);
}

// The check comes before any library call, for every operation: jso is tested before jse, so
// all-unset and pack-with-only-jse both report jso, and only extract-with-only-jso reports jse.
TEST_F(LhaArjTest, MissingJsoOrJseFailsBeforeTheLibrary) {
  const auto onlyJso = [](TArchiverOptions& o) { o.jso = 1; };
  const auto onlyJse = [](TArchiverOptions& o) { o.jse = 0; };
  const std::vector<TErrorCase> cases = {
      {"extract, all unset", TOp::Extract, Unset, kJsoMissing},
      {"pack, all unset", TOp::Pack, Unset, kJsoMissing},
      {"delete, all unset", TOp::Delete, Unset, kJsoMissing},
      {"freshen, all unset", TOp::Freshen, Unset, kJsoMissing},
      {"self-extracting, all unset", TOp::Sfx, Unset, kJsoMissing},
      {"extract to memory, all unset", TOp::ExtractMem, Unset, kJsoMissing},
      {"extract with only jso", TOp::Extract, onlyJso, kJseMissing},
      {"pack with only jse", TOp::Pack, onlyJse, kJsoMissing},
  };
  // Both back-ends run the same cases, so ARJ must keep LHA's checks and messages.
  RunErrorCases("lha", Make<TLha32>(), cases);
  RunErrorCases("arj", Make<TArj32>(), cases);
}

TEST_F(LhaArjTest, TheAssertionIsTheFrameworksAssertionFailure) {
  TFakeLibraries fakes({"lha"});
  TLha32 lha;
  std::string line = "unchanged";
  // Default options leave jso unset, so Pack must throw the framework's assertion exception rather
  // than return an error code.
  EXPECT_THROW(lha.Pack(nullptr, kArchive, TArchiverOptions(), "", {"f"}, false, line, {}),
               framework::EAssertionFailed);
  // The out-parameter keeps its old value, so no line is built before the assertion fires.
  EXPECT_EQ(line, "unchanged");
}

TEST_F(LhaArjTest, ArjLoadsOnlyItsOwnLibrary) {
  // Only the arj fake is on the search path, so any attempt to bind the LHA library would fail.
  TFakeLibraries fakes({"arj"});  // no UNLHA32.DLL anywhere
  TArj32 arj;
  // TLha32's class library stays null, so constructing TArj32 binds only its own library and not
  // LHA's.
  EXPECT_EQ(TLha32::ClassDll(), nullptr);
  ASSERT_NE(TArj32::ClassDll(), nullptr);
  EXPECT_EQ(TArj32::ClassDll()->DllName(), "UNARJ32J.DLL");
  EXPECT_EQ(TArj32::ClassDll()->Prefix(), "Unarj");
  EXPECT_EQ(arj.ClassName(), "TArj32");
}

TEST_F(LhaArjTest, MissingLibrariesNameThemselves) {
  TFakeLibraries none({"no-such-folder"});
  // Builds the back-end and returns the ENoArchiverDLL message it throws, or a marker string if
  // nothing is thrown, so that a failing EXPECT_EQ shows a readable value.
  const auto messageOf = [](const TBackEndFactory& make) {
    try {
      make();
    } catch (const archiver::ENoArchiverDLL& e) {
      return e.Message();
    }
    return std::string("(no error)");
  };
  // Each message names the format and the library file and is compared verbatim.
  EXPECT_EQ(messageOf(Make<TLha32>()), "LHA 形式書庫 を扱うには UNLHA32.DLL が 必要です。");
  EXPECT_EQ(messageOf(Make<TArj32>()), "ARJ 形式書庫 を扱うには UNARJ32J.DLL が 必要です。");
}

// ---- content tests ----

TEST_F(LhaArjTest, LhaChecksTheFullPathThenOpensIt) {
  TFakeLibraries fakes({"lha"});
  // The content is written as given, and the test only needs IsLhaArchive to accept it.
  const std::string archive = fakes.Work().Write("a.lzh", "-lh5-");
  EXPECT_TRUE(TLha32::IsLhaArchive(archive));
  std::vector<std::string> got;
  // Each recorded call is flattened to its entry name followed by its arguments, joined by spaces,
  // so one comparison checks the order, the entries and the arguments together.
  for (const auto& call : fakes.Calls()) {
    std::string text = call.Entry;
    for (const auto& arg : call.Args) text += " " + arg;
    got.push_back(text);
  }
  // The check receives the full path, then the open call receives a null window and the same path,
  // and the handle is closed; the numbers are compared exactly as recorded.
  EXPECT_EQ(got, (std::vector<std::string>{"UnlhaCheckArchive " + archive + " 16",
                                           "UnlhaOpenArchive null " + archive + " 8388610",
                                           "UnlhaCloseArchive handle"}));
}

TEST_F(LhaArjTest, ArjOnlyOpens) {
  // No check entry is called for ARJ, so exactly two calls are expected: open, then close.
  TFakeLibraries fakes({"arj"});
  const std::string archive = fakes.Work().Write("a.arj", "`\xea");
  EXPECT_TRUE(TArj32::IsArjArchive(archive));
  const auto calls = fakes.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Entry, "UnarjOpenArchive");
  EXPECT_EQ(calls[1].Entry, "UnarjCloseArchive");
}

// Every failure path makes the test return false rather than throw: a failing check, a failing
// open, an absent open entry point and an absent library.
TEST_F(LhaArjTest, ContentTestsSayNoOnEveryFailure) {
  const struct {
    const char* Name;
    const char* Variant;
    const char* FailVariable;
    bool Lha;
  } cases[] = {
      {"LHA check fails", "lha", "FAKE_ARCHIVER_CHECK_FAILS", true},
      {"LHA open fails", "lha", "FAKE_ARCHIVER_OPEN_FAILS", true},
      {"LHA open entry missing", "lha-noopen", nullptr, true},
      {"LHA library missing", "no-such-folder", nullptr, true},
      {"ARJ open fails", "arj", "FAKE_ARCHIVER_OPEN_FAILS", false},
      {"ARJ library missing", "no-such-folder", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLibraries fakes({c.Variant});
    // The failure switch is set only for cases that name one, and it lives only for this
    // iteration.
    std::unique_ptr<TEnvVar> fail;
    if (c.FailVariable) fail = std::make_unique<TEnvVar>(c.FailVariable, "1");
    const std::string archive = fakes.Work().Write("a.bin", "data");
    EXPECT_FALSE(c.Lha ? TLha32::IsLhaArchive(archive) : TArj32::IsArjArchive(archive));
    // Freed on each pass so the next case binds its own variant instead of reusing the library
    // bound by the last one.
    FreeAllBindings();
  }
}

}  // namespace
