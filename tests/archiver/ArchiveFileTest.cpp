// The archive facade: back-end switching and type detection, the stored form, the filtered
// pack with its side files and callbacks (through the fake archiver libraries), and the pack
// end to end through our real ZIP32J.DLL and UNZIP32.DLL, checked with unzip.
#include "archiver/ArchiveFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "archiver/ARCHIVES.h"
#include "archiver/backends/ZIP32.h"
#include "framework/FormStream.h"
#include "platform/Library.h"
#include "platform/Paths.h"
#include "tests/ScratchFolder.h"
#include "tests/archiver/FakeArchivers.h"

namespace archiver {
namespace {

using mupak::testing::TEnvVar;
using mupak::testing::TFakeCall;
using mupak::testing::TFakeLibraries;
using mupak::testing::TScratchFolder;
using testing::HasSubstr;
using testing::Not;
using enum TArchiverType;

// Runs the action and returns the message of the framework::Exception it throws, or the text "(no
// error)" when it returns normally. Exceptions of any other type are not caught and reach gtest,
// so a test that expects a message then fails outright instead of comparing strings.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const framework::Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// Every file below the folder, relative, for "no side file was left".
std::set<std::string> FilesBelow(const std::string& folder) {
  // Collects paths relative to the folder in a sorted set, so comparisons do not depend on the
  // order the directory walk yields. Folders themselves are left out: "sub/deep/y.mp3" is listed
  // but "sub/deep" is not, and an empty folder adds nothing.
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) {
      files.insert(std::filesystem::relative(entry.path(), folder).string());
    }
  }
  return files;
}

// True when at least one recorded call went to the named library entry, for example "Zip"; an
// empty call list gives false.
bool AnyCall(const std::vector<TFakeCall>& calls, const std::string& entry) {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const TFakeCall& call) { return call.Entry == entry; });
}

// ---- type detection -------------------------------------------------------------------------

struct ExtensionCase {
  // The path handed to DetectArchiveType; PrintTo prints the same text, so a failing case is named
  // by its path.
  std::string name;
  TArchiverType expected;
};

// gtest calls this overload to print the parameter in failure messages and case names instead of
// dumping bytes.
void PrintTo(const ExtensionCase& c, std::ostream* os) {
  *os << c.name;
}

class DetectByExtensionTest : public testing::TestWithParam<ExtensionCase> {};

// Both the upper- and lower-case spellings of an extension map to the same type ("a.lzh" and
// "A.LZH" both give atLha), and every row of the case list must match.
TEST_P(DetectByExtensionTest, UsesTheWholeTableWithoutRegardToCase) {
  EXPECT_EQ(TArchiveFile::DetectArchiveType(GetParam().name, TDetectMode::dmByExtension),
            GetParam().expected);
}

// The last rows are negatives: "a.zip.mp3" and "a.mp3" give atNone, so a ".zip" before the final
// extension is not taken; "dir.zip/noext" shows that an extension on a folder name does not count;
// kUnsetText gives atNone as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectByExtensionTest,
    testing::Values(
        ExtensionCase{"a.lzh", atLha}, ExtensionCase{"A.LZH", atLha}, ExtensionCase{"a.zip", atZip},
        ExtensionCase{"a.jar", atZip}, ExtensionCase{"a.EAR", atZip}, ExtensionCase{"a.war", atZip},
        ExtensionCase{"a.cab", atCab}, ExtensionCase{"a.arj", atArj}, ExtensionCase{"a.tar", atTar},
        ExtensionCase{"lib.a", atTar}, ExtensionCase{"a.lib", atTar}, ExtensionCase{"a.deb", atTar},
        ExtensionCase{"a.rpm", atTar}, ExtensionCase{"a.cpio", atTar},
        ExtensionCase{"a.tgz", atTgz}, ExtensionCase{"a.tar.gz", atTgz},
        ExtensionCase{"a.Z", atTgz}, ExtensionCase{"a.taz", atTgz}, ExtensionCase{"a.bz2", atBZ2},
        ExtensionCase{"a.rar", atRar}, ExtensionCase{"a.gza", atBga}, ExtensionCase{"a.bza", atBga},
        ExtensionCase{"a.yz1", atYz1}, ExtensionCase{"a.gca", atGCA}, ExtensionCase{"a.7z", at7z},
        ExtensionCase{"a.zip.mp3", atNone}, ExtensionCase{"a.mp3", atNone},
        ExtensionCase{"noext", atNone}, ExtensionCase{"dir.zip/noext", atNone},
        ExtensionCase{std::string(kUnsetText), atNone}));

// Trace of the first list {atTgz, atRar, atNone, raises}: atTgz is replaced by the later atRar,
// atNone does not undo it, and the throwing test is treated as a no, so the result is atRar. A
// list whose only positive answer is atBZ2 keeps atBZ2; a list with no positive answer gives
// atNone.
TEST(RunContentTestsTest, LaterPositiveAnswersWinAndARaisingTestSaysNo) {
  // Builds a content test that ignores the path it is given and always answers the fixed type.
  const auto answer = [](TArchiverType type) {
    return TContentTest([type](const std::string&) { return type; });
  };
  // A content test that throws; RunContentTests must swallow this and treat it as atNone rather
  // than let it escape.
  const TContentTest raises = [](const std::string&) -> TArchiverType {
    throw std::runtime_error("unreadable");
  };
  const std::vector<TContentTest> tests = {answer(atTgz), answer(atRar), answer(atNone), raises};
  EXPECT_EQ(RunContentTests("x", tests), atRar);
  const std::vector<TContentTest> onlyTar = {answer(atBZ2), answer(atNone), raises};
  EXPECT_EQ(RunContentTests("x", onlyTar), atBZ2);
  const std::vector<TContentTest> none = {raises, answer(atNone)};
  EXPECT_EQ(RunContentTests("x", none), atNone);
}

// The table must have exactly 15 rows, and row i must carry the enumerator whose value is i, so a
// row can be found by casting the type to an index.
TEST(ArchiverTypesTest, RowsFollowTheEnumerationAndTheContentOrderIsFixed) {
  const auto& types = ArchiverTypes();
  ASSERT_EQ(types.size(), 15u);
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(types[i].Type), i);
  }
  EXPECT_STREQ(ArchiverTypeInfo(atBZ2).Name, "atBZ2");
  EXPECT_STREQ(ArchiverTypeInfo(atAutoDetect).Name, "atAutoDetect");
  EXPECT_TRUE(ArchiverTypeInfo(atZip).Create);
  EXPECT_TRUE(ArchiverTypeInfo(atZip).ContentTest);
  // These five types have no content test, so content detection can never yield them.
  for (TArchiverType never : {atGCA, atBel, at7z, atNone, atAutoDetect}) {
    EXPECT_FALSE(ArchiverTypeInfo(never).ContentTest) << ArchiverTypeInfo(never).Name;
  }
  // The content order is pinned entry by entry: eight types, starting with atTar and ending with
  // atLha.
  EXPECT_EQ(std::vector<TArchiverType>(std::begin(kContentTestOrder), std::end(kContentTestOrder)),
            (std::vector<TArchiverType>{atTar, atRar, atArj, atZip, atBga, atYz1, atCab, atLha}));
}

// ---- the facade over the fake libraries -----------------------------------------------------

class ArchiveFileTest : public testing::Test {
 protected:
  // FreeDLL is static, so the ZIP back end keeps its loaded library across facades; freeing it
  // before and after each test makes every test load afresh from the library folder that fakes_
  // sets up.
  void SetUp() override { TZip32::FreeDLL(); }
  void TearDown() override { TZip32::FreeDLL(); }

  // A facade of type ZIP writing into the work folder.
  std::unique_ptr<TArchiveFile> ZipFacade() {
    // The type is set before the name: atZip builds the ZIP back end, and "album.zip.mp3" has no
    // extension in the table, so the back end built here is kept (see
    // FileNameWithAnUnknownExtensionKeepsTheZipBackEnd).
    auto facade = std::make_unique<TArchiveFile>();
    facade->SetArchiverType(atZip);
    facade->SetFileName(fakes_.Work() / "album.zip.mp3");
    return facade;
  }

  // Keeps only the calls to the packing entry "Zip", leaving out setup calls such as the
  // owner-window ones.
  std::vector<TFakeCall> ZipCalls() const {
    std::vector<TFakeCall> zips;
    for (const TFakeCall& call : fakes_.Calls()) {
      if (call.Entry == "Zip") zips.push_back(call);
    }
    return zips;
  }

  // Declared before dir_, so the library folder is in place before any facade loads a library and
  // outlives the scratch folder.
  TFakeLibraries fakes_{{"zip"}};
  TScratchFolder dir_;
};

// A new facade has no back end, auto-detects its type, uses the unset name, has an empty output
// buffer and no progress window.
TEST_F(ArchiveFileTest, StartsWithoutBackEndAndWithTheUnsetName) {
  TArchiveFile facade;
  EXPECT_EQ(facade.ArchiverType(), atAutoDetect);
  EXPECT_EQ(facade.Archiver(), nullptr);
  EXPECT_EQ(facade.FileName(), kUnsetText);
  EXPECT_EQ(facade.OutputSize(), 0);
  EXPECT_EQ(facade.ProgressWindow(), nullptr);
  EXPECT_EQ(facade.Options().StreamSeparator, ";#");
}

// A name with an unknown extension keeps both the type and the very same back end object, compared
// by pointer.
TEST_F(ArchiveFileTest, FileNameWithAnUnknownExtensionKeepsTheZipBackEnd) {
  TArchiveFile facade;
  facade.SetArchiverType(atZip);
  TArchiver* zip = facade.Archiver();
  ASSERT_NE(dynamic_cast<TZip32*>(zip), nullptr);
  facade.SetFileName("a.zip.mp3");
  EXPECT_EQ(facade.ArchiverType(), atZip);
  EXPECT_EQ(facade.Archiver(), zip);
  EXPECT_EQ(facade.FileName(), "a.zip.mp3");
}

// "B.ZIP" is recognised as ZIP by its extension; the type stays atZip but the back end pointer
// changes, so a recognised name builds a new back end even when the type does not change.
TEST_F(ArchiveFileTest, SettingATypeAgainMakesAFreshBackEnd) {
  TArchiveFile facade;
  facade.SetArchiverType(atZip);
  TArchiver* first = facade.Archiver();
  facade.SetFileName("B.ZIP");
  EXPECT_EQ(facade.ArchiverType(), atZip);
  EXPECT_NE(facade.Archiver(), first);
  EXPECT_NE(dynamic_cast<TZip32*>(facade.Archiver()), nullptr);
}

// atGCA is in the extension table but has no back end: SetFileName raises and the name, type and
// back end all stay as they were; asking directly for atBel raises EArchiver with the same effect.
TEST_F(ArchiveFileTest, GcaRaisesAndKeepsNameTypeAndBackEnd) {
  TArchiveFile facade;
  facade.SetArchiverType(atZip);
  facade.SetFileName("old.zip.mp3");
  TArchiver* zip = facade.Archiver();
  EXPECT_EQ(MessageOf([&] { facade.SetFileName("a.gca"); }), "書庫の形式を特定できませんでした。");
  EXPECT_EQ(facade.FileName(), "old.zip.mp3");
  EXPECT_EQ(facade.ArchiverType(), atZip);
  EXPECT_EQ(facade.Archiver(), zip);
  EXPECT_THROW(facade.SetArchiverType(atBel), EArchiver);
  EXPECT_EQ(facade.ArchiverType(), atZip);
}

// Each of these types needs a library that the fake set does not provide, so every switch raises
// EArchiver and leaves atZip and its back end in place. The two name tests below fail too, so
// FileName is still kUnsetText at the end.
TEST_F(ArchiveFileTest, TypesWhoseLibraryIsMissingRaiseAndKeepTheBackEnd) {
  TArchiveFile facade;
  facade.SetArchiverType(atZip);
  TArchiver* zip = facade.Archiver();
  for (TArchiverType type : {atLha, atCab, atArj, atTar, atTgz, atBZ2, atRar, atBga, atYz1, at7z}) {
    EXPECT_THROW(facade.SetArchiverType(type), EArchiver) << ArchiverTypeInfo(type).Name;
    EXPECT_EQ(facade.ArchiverType(), atZip);
    EXPECT_EQ(facade.Archiver(), zip);
  }
  EXPECT_EQ(MessageOf([&] { facade.SetFileName("A.LZH"); }),
            "LHA 形式書庫 を扱うには UNLHA32.DLL が 必要です。");
  EXPECT_EQ(MessageOf([&] { facade.SetFileName("a.yz1"); }),
            "Yz1 形式書庫を扱うには YYZ32.DLL か YZ1.DLL が必要です。");
  EXPECT_EQ(facade.FileName(), kUnsetText);
}

// atNone is ignored entirely. atAutoDetect changes the reported type but keeps the existing back
// end object.
TEST_F(ArchiveFileTest, NoneChangesNothingAndAutoDetectKeepsTheBackEnd) {
  TArchiveFile facade;
  facade.SetArchiverType(atZip);
  TArchiver* zip = facade.Archiver();
  facade.SetArchiverType(atNone);
  EXPECT_EQ(facade.ArchiverType(), atZip);
  EXPECT_EQ(facade.Archiver(), zip);
  facade.SetArchiverType(atAutoDetect);
  EXPECT_EQ(facade.ArchiverType(), atAutoDetect);
  EXPECT_EQ(facade.Archiver(), zip);
}

// While designing, the type is stored without building a back end, so even atGCA, which raises
// outside design mode, is accepted.
TEST_F(ArchiveFileTest, DesignModeStoresOnlyTheValue) {
  TArchiveFile facade;
  facade.SetDesigning(true);
  facade.SetArchiverType(atZip);
  EXPECT_EQ(facade.ArchiverType(), atZip);
  EXPECT_EQ(facade.Archiver(), nullptr);
  facade.SetArchiverType(atGCA);
  EXPECT_EQ(facade.ArchiverType(), atGCA);
}

// SetOutputSize resizes the buffer and writes '\0' at index 0 so it reads as an empty C string; a
// size of 0 leaves the buffer empty and the size 0.
TEST_F(ArchiveFileTest, OutputSizeResizesAndZeroesTheFirstByte) {
  TArchiveFile facade;
  facade.SetOutputSize(8);
  ASSERT_EQ(facade.Output().size(), 8u);
  EXPECT_EQ(facade.Output()[0], '\0');
  facade.SetOutputSize(0);
  EXPECT_TRUE(facade.Output().empty());
  EXPECT_EQ(facade.OutputSize(), 0);
}

// The written form must list FileName, then OutputSize, then the Options.* properties, then
// ArchiverType, in that order; the OnProgress handler is set but must not appear. Reading the form
// back into a facade of the same name rebuilds the ZIP back end and leaves the name unset.
TEST_F(ArchiveFileTest, StoredFormCarriesNameSizeOptionsAndTypeButNoEvents) {
  TArchiveFile facade;
  facade.SetName("AF");
  facade.SetArchiverType(atZip);
  facade.OnProgress = [](TArchiveFile&, std::int32_t, dllapi::LPEXTRACTINGINFOEX, bool&) {};
  const std::string form = framework::WriteComponentText(facade);
  const std::size_t fileName = form.find("FileName = ");
  const std::size_t outputSize = form.find("OutputSize = 0");
  const std::size_t options = form.find("Options.");
  const std::size_t type = form.find("ArchiverType = atZip");
  ASSERT_NE(fileName, std::string::npos) << form;
  ASSERT_NE(outputSize, std::string::npos) << form;
  ASSERT_NE(options, std::string::npos) << form;
  ASSERT_NE(type, std::string::npos) << form;
  EXPECT_LT(fileName, outputSize);
  EXPECT_LT(outputSize, options);
  EXPECT_LT(options, type);
  EXPECT_THAT(form, HasSubstr("Options.StreamSeparator = ';#'"));
  EXPECT_THAT(form, Not(HasSubstr("OnProgress")));

  TArchiveFile read;
  read.SetName("AF");
  framework::ReadComponentText(form, read);
  EXPECT_EQ(read.ArchiverType(), atZip);
  EXPECT_NE(dynamic_cast<TZip32*>(read.Archiver()), nullptr);
  EXPECT_EQ(read.FileName(), kUnsetText);
}

// atGCA can only be stored while designing; design mode is switched off before writing. Reading
// the form back then gives atGCA with no back end and no exception, unlike SetArchiverType(atGCA)
// outside design mode.
TEST_F(ArchiveFileTest, FormMayNameTypesWithoutBackEnd) {
  TArchiveFile facade;
  facade.SetName("AF");
  facade.SetDesigning(true);
  facade.SetArchiverType(atGCA);
  facade.SetDesigning(false);
  const std::string form = framework::WriteComponentText(facade);
  TArchiveFile read;
  read.SetName("AF");
  framework::ReadComponentText(form, read);
  EXPECT_EQ(read.ArchiverType(), atGCA);
  EXPECT_EQ(read.Archiver(), nullptr);
}

// FAKE_ARCHIVER_CHECK_FAILS makes the content check fail. A fresh facade auto-detects when it
// packs, finds no type for the .mp3, raises, stays atAutoDetect and never calls "Zip".
TEST_F(ArchiveFileTest, FreshFacadeWithAnUnrecognisedFileRaises) {
  TEnvVar checkFails("FAKE_ARCHIVER_CHECK_FAILS", "1");
  TArchiveFile facade;
  facade.SetFileName(dir_.WriteFile("song.mp3"));
  EXPECT_EQ(MessageOf([&] { facade.Pack(nullptr, nullptr, dir_.Path(), {}); }),
            "書庫の形式を判別できません。");
  EXPECT_EQ(facade.ArchiverType(), atAutoDetect);
  EXPECT_FALSE(AnyCall(fakes_.Calls(), "Zip"));
}

// The type is decided by content at pack time and is then kept: after the pack the facade reports
// atZip, and "Zip" was called exactly once.
TEST_F(ArchiveFileTest, AutoDetectFindsAZipArchiveByContent) {
  TArchiveFile facade;
  facade.SetFileName(dir_.WriteFile("archive.bin"));  // the fake takes any file for a ZIP
  dir_.WriteFile("a.mp3");
  EXPECT_EQ(facade.Pack(nullptr, nullptr, dir_.Path(), {}), 0);
  EXPECT_EQ(facade.ArchiverType(), atZip);
  EXPECT_EQ(ZipCalls().size(), 1u);
}

// A name ending in .exe is not decided by its extension alone: the same call in dmByExtension
// gives atZip while the content check passes and atNone once FAKE_ARCHIVER_CHECK_FAILS is set.
TEST_F(ArchiveFileTest, ExeIsDecidedByContent) {
  const std::string exe = dir_.WriteFile("setup.exe");
  EXPECT_EQ(TArchiveFile::DetectArchiveType(exe, TDetectMode::dmByExtension), atZip);
  TEnvVar checkFails("FAKE_ARCHIVER_CHECK_FAILS", "1");
  EXPECT_EQ(TArchiveFile::DetectArchiveType(exe, TDetectMode::dmByExtension), atNone);
}

// The buffer is filled with 'x' first, so the checks show that a filter with no match writes only
// the '\0' at index 0, returns 0 without calling the library and leaves the current folder as it
// was.
TEST_F(ArchiveFileTest, FilterThatFindsNothingCallsNoLibraryAndClearsTheOutput) {
  auto facade = ZipFacade();
  facade->SetOutputSize(16);
  std::fill(facade->Output().begin(), facade->Output().end(), 'x');
  const std::string before = platform::GetCurrentDir();
  framework::TStringList names{"missing.mp3"};
  EXPECT_EQ(facade->Pack(nullptr, nullptr, dir_.Path(), {FileSpec(names)}), 0);
  EXPECT_EQ(facade->Output()[0], '\0');
  EXPECT_EQ(facade->Output()[1], 'x');
  EXPECT_TRUE(ZipCalls().empty());
  EXPECT_EQ(platform::GetCurrentDir(), before);
}

// With an empty spec list every file below the base folder is taken. Trace: r=1 takes sub/c.mp3,
// jx drops x.bak, the names come out sorted (a.mp3, b.mp3, sub/c.mp3), and the base folder is
// passed quoted with its trailing slash. jm=0 appears as -0, matching jm=9 giving -9 below.
TEST_F(ArchiveFileTest, EmptyListPacksTheBaseFoldersFilesWithTheWorkingOptions) {
  dir_.WriteFile("b.mp3");
  dir_.WriteFile("a.mp3");
  dir_.WriteFile("sub/c.mp3");
  dir_.WriteFile("x.bak");
  auto facade = ZipFacade();
  facade->SetOutputSize(64);
  TArchiverOptions& options = facade->Options();
  options.a = 1;
  options.x = 1;
  options.jm = 0;
  options.r = 1;
  options.jo = "19800101";
  options.jx.Add("*.bak");
  EXPECT_EQ(facade->Pack(nullptr, nullptr, dir_.Path() + "/", {}), 0);
  const auto zips = ZipCalls();
  ASSERT_EQ(zips.size(), 1u);
  // r, jo and jx were applied by the search; the library gets the list alone.
  const std::string expected = " -S -D -0  \"" + (fakes_.Work() / "album.zip.mp3") + "\" \"" +
                               dir_.Path() + "/\" \"a.mp3\" \"b.mp3\" \"sub/c.mp3\" ";
  // The second argument recorded by the fake is the command line, and CommandLine() must return
  // exactly the same text.
  EXPECT_EQ(zips[0].Args.at(1), expected);
  EXPECT_EQ(facade->CommandLine(), expected);
  // The library's report is written into the 64-byte output buffer and read back as a C string.
  EXPECT_EQ(std::string(facade->Output().data()), "zip/ZIP32J.DLL report");
  // The facade's own options are untouched.
  EXPECT_EQ(options.r, 1);
  EXPECT_EQ(options.jo, "19800101");
  EXPECT_EQ(options.jx.Count(), 1u);
}

// When an option set is passed to Pack, its jm of 9 is used and the facade's own jm of 0 is
// ignored.
TEST_F(ArchiveFileTest, GivenOptionSetIsUsedInsteadOfTheFacades) {
  dir_.WriteFile("a.mp3");
  auto facade = ZipFacade();
  TArchiverOptions given;
  given.jm = 9;
  facade->Options().jm = 0;
  EXPECT_EQ(facade->Pack(nullptr, &given, dir_.Path(), {FileSpec("a.mp3")}), 0);
  EXPECT_THAT(facade->CommandLine(), HasSubstr(" -9 "));
}

// In pfArchiver mode no search is made: a missing name and a wildcard go to the library verbatim,
// and r becomes the -r switch instead of being applied by the facade.
TEST_F(ArchiveFileTest, ArchiverFilterModeHandsTheListOverAsItIs) {
  auto facade = ZipFacade();
  facade->Options().PackFilter = TPackFilter::pfArchiver;
  facade->Options().r = 1;
  facade->Options().ResFileUsage = {};
  framework::TStringList names{"missing.mp3", "*.wav"};
  EXPECT_EQ(facade->Pack(nullptr, nullptr, dir_.Path(), {FileSpec(names)}), 0);
  EXPECT_THAT(facade->CommandLine(), HasSubstr(" -r "));
  EXPECT_THAT(facade->CommandLine(), HasSubstr("\"missing.mp3\" \"*.wav\""));
}

// A non-zero library result is returned unchanged rather than raised, and the current folder is
// still restored.
TEST_F(ArchiveFileTest, LibraryResultIsPassedThrough) {
  TEnvVar result("FAKE_ARCHIVER_RESULT", "0x8006");
  dir_.WriteFile("a.mp3");
  auto facade = ZipFacade();
  const std::string before = platform::GetCurrentDir();
  EXPECT_EQ(facade->Pack(nullptr, nullptr, dir_.Path(), {FileSpec("a.mp3")}), 0x8006);
  EXPECT_EQ(platform::GetCurrentDir(), before);
}

// The current folder is first set to the scratch folder, where a.mp3 exists, so a pack that
// silently fell back to it would find the file. Instead the pack raises with the missing path in
// the message, calls no library and leaves the current folder as set; the test restores it at the
// end.
TEST_F(ArchiveFileTest, BaseFolderThatCannotBeEnteredRaisesAndPacksNothing) {
  dir_.WriteFile("a.mp3");
  const std::string before = platform::GetCurrentDir();
  ASSERT_TRUE(platform::SetCurrentDir(dir_.Path()));  // a.mp3 would be found here
  auto facade = ZipFacade();
  const std::string missing = dir_.Path("gone") + "/";
  EXPECT_THAT(MessageOf([&] { facade->Pack(nullptr, nullptr, missing, {FileSpec("a.mp3")}); }),
              HasSubstr(missing));
  EXPECT_TRUE(ZipCalls().empty());
  EXPECT_EQ(platform::GetCurrentDir(), dir_.Path());
  ASSERT_TRUE(platform::SetCurrentDir(before));
}

// During the search, OnProgress gets kProgressSearch for each file found. Setting abort on the
// first one (a.mp3, found before b.mp3) ends the pack with 32800, before any "Zip" call, with the
// current folder restored.
TEST_F(ArchiveFileTest, AbortOnTheFirstReportedFileReturns32800) {
  dir_.WriteFile("a.mp3");
  dir_.WriteFile("b.mp3");
  auto facade = ZipFacade();
  std::vector<std::string> reported;
  facade->OnProgress = [&](TArchiveFile& sender, std::int32_t state,
                           dllapi::LPEXTRACTINGINFOEX info, bool& abort) {
    EXPECT_EQ(&sender, facade.get());
    EXPECT_EQ(state, dllapi::kProgressSearch);
    reported.emplace_back(info->SourceFileName);
    abort = true;
  };
  const std::string before = platform::GetCurrentDir();
  EXPECT_EQ(facade->Pack(nullptr, nullptr, dir_.Path(), {}), 32800);
  EXPECT_EQ(reported, std::vector<std::string>{"a.mp3"});
  EXPECT_TRUE(ZipCalls().empty());
  EXPECT_EQ(platform::GetCurrentDir(), before);
}

// The Begin/EndCallbacks pair is used here only to create the progress window; ClearCalls then
// discards the calls made meanwhile, so the owner-window checks below see only calls made during
// the pack.
TEST_F(ArchiveFileTest, ProgressMessagesFromTheLibraryReachOnProgress) {
  dir_.WriteFile("a.mp3");
  TEnvVar progress("FAKE_ARCHIVER_PROGRESS", "a.mp3");
  auto facade = ZipFacade();
  struct TReport {
    std::int32_t State;
    std::string Name;
    std::uint32_t Size;
    bool Enumerating;
  };
  std::vector<TReport> reports;
  facade->OnProgress = [&](TArchiveFile&, std::int32_t state, dllapi::LPEXTRACTINGINFOEX info,
                           bool&) {
    // Enumerating records whether this facade is registered as the current one while the report is
    // delivered.
    reports.push_back({state, info->SourceFileName, info->FileSize,
                       TArchiveFile::CurrentArchiveFile() == facade.get()});
  };
  // The callbacks make the progress window and hand it to the library.
  facade->BeginCallbacks(facade->Options());
  facade->EndCallbacks(facade->Options());
  const HWND window = facade->ProgressWindow();
  ASSERT_NE(window, nullptr);
  fakes_.ClearCalls();

  // The fake reports to the window its command is given.
  EXPECT_EQ(facade->Pack(window, nullptr, dir_.Path(), {FileSpec("a.mp3")}), 0);
  // The expected order is search, begin, end. Only the begin report, which comes from the library
  // through the window, happens while the facade is registered; after the pack no facade is
  // current.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].State, dllapi::kProgressSearch);
  EXPECT_FALSE(reports[0].Enumerating);
  EXPECT_EQ(reports[1].State, dllapi::kProgressBegin);
  EXPECT_EQ(reports[1].Name, "a.mp3");
  EXPECT_EQ(reports[1].Size, 42u);
  EXPECT_TRUE(reports[1].Enumerating);  // extra streams are included: members are routed here
  EXPECT_EQ(reports[2].State, dllapi::kProgressEnd);
  EXPECT_EQ(TArchiveFile::CurrentArchiveFile(), nullptr);

  const auto calls = fakes_.Calls();
  const auto owner = std::find_if(calls.begin(), calls.end(), [](const TFakeCall& c) {
    return c.Entry == "UnZipSetOwnerWindowEx";
  });
  ASSERT_NE(owner, calls.end());
  // During the pack the owner window is set with a null argument and later killed, so the
  // library's own owner window does not outlive the call.
  EXPECT_EQ(owner->Args.at(1), "null");
  EXPECT_TRUE(AnyCall(calls, "UnZipKillOwnerWindowEx"));
}

// Setting abort at kProgressBegin is passed back to the library, and Pack returns the library's
// kErrorUserCancel result.
TEST_F(ArchiveFileTest, AbortAnsweredToTheLibraryStopsIt) {
  dir_.WriteFile("a.mp3");
  TEnvVar progress("FAKE_ARCHIVER_PROGRESS", "a.mp3");
  auto facade = ZipFacade();
  facade->OnProgress = [&](TArchiveFile&, std::int32_t state, dllapi::LPEXTRACTINGINFOEX,
                           bool& abort) { abort = state == dllapi::kProgressBegin; };
  facade->BeginCallbacks(facade->Options());
  facade->EndCallbacks(facade->Options());
  EXPECT_EQ(facade->Pack(facade->ProgressWindow(), nullptr, dir_.Path(), {FileSpec("a.mp3")}),
            dllapi::kErrorUserCancel);
}

// An exception thrown in the handler while the library runs stops the library, and Pack rethrows
// the same message. The facade is no longer registered and the current folder is restored even on
// this path.
TEST_F(ArchiveFileTest, HandlerThatRaisesWhileTheLibraryRunsStopsItAndThePackRaises) {
  dir_.WriteFile("a.mp3");
  TEnvVar progress("FAKE_ARCHIVER_PROGRESS", "a.mp3");
  auto facade = ZipFacade();
  facade->OnProgress = [&](TArchiveFile&, std::int32_t state, dllapi::LPEXTRACTINGINFOEX, bool&) {
    if (state == dllapi::kProgressBegin) throw framework::Exception("handler failed");
  };
  facade->BeginCallbacks(facade->Options());
  facade->EndCallbacks(facade->Options());
  const std::string before = platform::GetCurrentDir();
  EXPECT_EQ(MessageOf([&] {
              facade->Pack(facade->ProgressWindow(), nullptr, dir_.Path(), {FileSpec("a.mp3")});
            }),
            "handler failed");
  EXPECT_EQ(TArchiveFile::CurrentArchiveFile(), nullptr);
  EXPECT_EQ(platform::GetCurrentDir(), before);
}

// EnumMembersCallback returns -1 to go on and 0 to stop. Trace: before BeginCallbacks no facade is
// current, so the handler is not called. "one" makes size 1, abort false, result -1; "two" makes
// size 2, abort true, result 0. EndCallbacks clears the registration.
TEST_F(ArchiveFileTest, MembersReachOnEnumMemberThroughTheCallback) {
  TArchiveFile facade;
  facade.SetArchiverType(atZip);
  std::vector<std::string> members;
  facade.OnEnumMember = [&](TArchiveFile& sender, dllapi::TEnumMemberInfo64& info, bool& abort) {
    EXPECT_EQ(&sender, &facade);
    members.emplace_back(info.FileName);
    abort = members.size() == 2;
  };
  dllapi::TEnumMemberInfo64 info{};
  // Outside an enumeration the callback goes on and reaches no facade.
  EXPECT_EQ(TArchiveFile::EnumMembersCallback(&info), -1);
  facade.BeginCallbacks(facade.Options());
  EXPECT_EQ(TArchiveFile::CurrentArchiveFile(), &facade);
  std::snprintf(info.FileName, sizeof info.FileName, "one");
  EXPECT_EQ(TArchiveFile::EnumMembersCallback(&info), -1);
  std::snprintf(info.FileName, sizeof info.FileName, "two");
  EXPECT_EQ(TArchiveFile::EnumMembersCallback(&info), 0);
  facade.EndCallbacks(facade.Options());
  EXPECT_EQ(TArchiveFile::CurrentArchiveFile(), nullptr);
  EXPECT_EQ(members, (std::vector<std::string>{"one", "two"}));
}

// With IncludeExtraStreams off and no OnEnumMember handler, BeginCallbacks does not register the
// facade, so no member is routed to it.
TEST_F(ArchiveFileTest, MembersAreNotRoutedWithoutAHandlerOrExtraStreams) {
  TArchiveFile facade;
  facade.SetArchiverType(atZip);
  facade.Options().IncludeExtraStreams = false;
  facade.BeginCallbacks(facade.Options());
  EXPECT_EQ(TArchiveFile::CurrentArchiveFile(), nullptr);
  facade.EndCallbacks(facade.Options());
}

// ---- side files -----------------------------------------------------------------------------

class ArchiveFileStreamsTest : public ArchiveFileTest {
 protected:
  // Only a.txt is given a Zone.Identifier attribute, so it alone gets a side file; b.txt is there
  // to show where the side file falls in the list. The test is skipped where the scratch folder
  // cannot carry user attributes.
  void SetUp() override {
    ArchiveFileTest::SetUp();
    if (!streams_.UserAttributesSupported()) {
      GTEST_SKIP() << "no folder on a file system with user extended attributes";
    }
    streams_.WriteFile("a.txt", "data");
    streams_.SetAttribute("a.txt", "Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
    streams_.WriteFile("b.txt", "data");
  }

  TScratchFolder streams_{TScratchFolder::TNeed::UserAttributes};
};

TEST_F(ArchiveFileStreamsTest, SideFileIsPackedAndDeletedAfterwards) {
  auto facade = ZipFacade();
  EXPECT_EQ(facade->Pack(nullptr, nullptr, streams_.Path() + "/", {}), 0);
  EXPECT_THAT(facade->CommandLine(),
              HasSubstr("\"a.txt\" \"a.txt;Zone.Identifier;$DATA\" \"b.txt\""));
  EXPECT_EQ(FilesBelow(streams_.Path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

// The side file is deleted even when the library returns a failure code, which Pack passes
// through.
TEST_F(ArchiveFileStreamsTest, SideFileIsDeletedWhenTheLibraryFails) {
  TEnvVar result("FAKE_ARCHIVER_RESULT", "0x8002");
  auto facade = ZipFacade();
  EXPECT_EQ(facade->Pack(nullptr, nullptr, streams_.Path(), {}), 0x8002);
  EXPECT_EQ(FilesBelow(streams_.Path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

// An abort during the search also deletes the side file, and the library is never called.
TEST_F(ArchiveFileStreamsTest, SideFileIsDeletedWhenTheSearchIsAborted) {
  auto facade = ZipFacade();
  facade->OnProgress = [](TArchiveFile&, std::int32_t, dllapi::LPEXTRACTINGINFOEX, bool& abort) {
    abort = true;
  };
  EXPECT_EQ(facade->Pack(nullptr, nullptr, streams_.Path(), {}), 32800);
  EXPECT_EQ(FilesBelow(streams_.Path()), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(ZipCalls().empty());
}

// The ZIP library is freed and only the "unzip-only" set is loaded, so packing raises a back-end
// error; the side file is still deleted, the current folder restored and the facade unregistered.
TEST_F(ArchiveFileStreamsTest, SideFileIsDeletedWhenTheBackEndRaises) {
  TZip32::FreeDLL();
  TFakeLibraries unzipOnly({"unzip-only"});  // no library that packs
  auto facade = ZipFacade();
  const std::string before = platform::GetCurrentDir();
  EXPECT_EQ(MessageOf([&] { facade->Pack(nullptr, nullptr, streams_.Path(), {}); }),
            "ZIP 形式書庫の作成には ZIP32J.DLL または LMZIP32.DLL が必要です。");
  EXPECT_EQ(FilesBelow(streams_.Path()), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(platform::GetCurrentDir(), before);
  EXPECT_EQ(TArchiveFile::CurrentArchiveFile(), nullptr);
}

// ---- end to end with our ZIP32J.DLL and UNZIP32.DLL -----------------------------------------

// The libraries built beside the tests; the tests skip (saying so) when they are not built.
class ArchiveFileEndToEndTest : public testing::Test {
 protected:
  // Skips unless both libraries are built and the scratch folder supports user attributes. The
  // fixture includes a hidden file, a name with a space, nesting two levels deep and an empty
  // folder; names_ lists folders with a trailing slash, as the application lists them.
  void SetUp() override {
    TZip32::FreeDLL();
    for (const char* library : {"ZIP32J.DLL", "UNZIP32.DLL"}) {
      if (!platform::FileExists(std::string(MUPAK_BUILD_DIR) + "/" + library)) {
        GTEST_SKIP() << library << " is not built in " << MUPAK_BUILD_DIR
                     << " (build the zip32j and unzip32 targets)";
      }
    }
    if (!dir_.UserAttributesSupported()) {
      GTEST_SKIP() << "no folder on a file system with user extended attributes";
    }
    // The fixture: a dropped folder as the application lists it.
    dir_.WriteFile("album/01.mp3", "one");
    dir_.SetAttribute("album/01.mp3", "Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n");
    dir_.WriteFile("album/02 two.mp3", "two");
    dir_.WriteFile("album/.cover.jpg", "hidden");
    dir_.WriteFile("album/sub/x.mp3", "x");
    dir_.WriteFile("album/sub/deep/y.mp3", "y");
    dir_.MakeFolder("album/empty");
    dir_.MakeFolder("out");
    names_ = framework::TStringList{"01.mp3",    "02 two.mp3", ".cover.jpg",     "sub/",
                                    "sub/x.mp3", "sub/deep/",  "sub/deep/y.mp3", "empty/"};
  }
  void TearDown() override { TZip32::FreeDLL(); }

  // The facade as the main window sets it up for a folder pack.
  std::unique_ptr<TArchiveFile> FolderFacade(const std::string& archive) {
    // Sets the options the main window uses for a folder pack; UserOptions is cleared so nothing
    // extra reaches the command line.
    auto facade = std::make_unique<TArchiveFile>();
    facade->SetArchiverType(atZip);
    facade->SetFileName(archive);
    facade->Options().a = 1;
    facade->Options().x = 1;
    facade->Options().jm = 0;
    facade->Options().UserOptions = "";
    return facade;
  }

  // Runs the command through the shell and returns its standard output; if popen fails, the result
  // is empty.
  static std::string Run(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
      ::pclose(pipe);
    }
    return output;
  }

  // The member names as unzip lists them.
  static std::set<std::string> Members(const std::string& archive) {
    // unzip -Z1 prints one member name per line; the set makes the comparison independent of
    // order.
    std::set<std::string> names;
    std::istringstream lines(Run("unzip -Z1 '" + archive + "'"));
    for (std::string line; std::getline(lines, line);) names.insert(line);
    return names;
  }

  platform::TLibrarySearchScope search_{{MUPAK_BUILD_DIR}};
  TScratchFolder dir_{TScratchFolder::TNeed::UserAttributes};
  framework::TStringList names_;
};

TEST_F(ArchiveFileEndToEndTest, FolderPackWritesExactlyTheListedFilesAndTheSideFile) {
  const std::string archive = dir_.Path("out/album.zip.mp3");
  auto facade = FolderFacade(archive);
  facade->SetOutputSize(1024);
  const std::string before = platform::GetCurrentDir();
  // On failure, the library's report from the 1024-byte buffer is printed.
  ASSERT_EQ(facade->Pack(nullptr, nullptr, dir_.Path("album") + "/", {FileSpec(names_)}), 0)
      << facade->Output().data();
  // The folder entries in names_ ("sub/", "sub/deep/", "empty/") do not appear as members, while
  // the hidden file, the name with a space and the side file do. The side file's content must
  // round-trip byte for byte.
  EXPECT_EQ(Members(archive),
            (std::set<std::string>{".cover.jpg", "01.mp3", "01.mp3;Zone.Identifier;$DATA",
                                   "02 two.mp3", "sub/deep/y.mp3", "sub/x.mp3"}));
  EXPECT_EQ(Run("unzip -p '" + archive + "' '01.mp3;Zone.Identifier;$DATA'"),
            "[ZoneTransfer]\r\nZoneId=3\r\n");
  EXPECT_EQ(Run("unzip -p '" + archive + "' 'sub/x.mp3'"), "x");
  // After the pack the album folder holds only the original files; the side file is gone.
  EXPECT_EQ(
      FilesBelow(dir_.Path("album")),
      (std::set<std::string>{".cover.jpg", "01.mp3", "02 two.mp3", "sub/deep/y.mp3", "sub/x.mp3"}));
  EXPECT_EQ(platform::GetCurrentDir(), before);
  EXPECT_THAT(facade->CommandLine(), HasSubstr(" -S -D -0 "));
}

// The real library reports kProgressBegin with names that may carry a folder part, so the check
// only looks for "x.mp3" inside a reported name.
TEST_F(ArchiveFileEndToEndTest, LibraryProgressReachesOnProgress) {
  const std::string archive = dir_.Path("out/album.zip.mp3");
  auto facade = FolderFacade(archive);
  std::set<std::string> packed;
  facade->OnProgress = [&](TArchiveFile&, std::int32_t state, dllapi::LPEXTRACTINGINFOEX info,
                           bool&) {
    if (state == dllapi::kProgressBegin) packed.insert(info->SourceFileName);
  };
  ASSERT_EQ(facade->Pack(nullptr, nullptr, dir_.Path("album") + "/", {FileSpec(names_)}), 0);
  EXPECT_FALSE(packed.empty());
  EXPECT_TRUE(
      std::any_of(packed.begin(), packed.end(),
                  [](const std::string& name) { return name.find("x.mp3") != std::string::npos; }))
      << "reported: " << packed.size();
}

// The output folder does not exist, so the library fails with a non-zero result; no archive is
// written and no side file is left in the album.
TEST_F(ArchiveFileEndToEndTest, FailedLibraryLeavesNoSideFileAndNoArchive) {
  const std::string archive = dir_.Path("no-such-folder/album.zip.mp3");
  auto facade = FolderFacade(archive);
  facade->SetOutputSize(1024);
  const std::string before = platform::GetCurrentDir();
  EXPECT_NE(facade->Pack(nullptr, nullptr, dir_.Path("album") + "/", {FileSpec(names_)}), 0);
  EXPECT_FALSE(platform::FileExists(archive));
  EXPECT_EQ(FilesBelow(dir_.Path("album")).count("01.mp3;Zone.Identifier;$DATA"), 0u);
  EXPECT_EQ(platform::GetCurrentDir(), before);
}

// A handler that throws at kProgressBegin stops the real library: the pack raises the handler's
// message, no archive is left, the side file is deleted and the current folder is restored.
TEST_F(ArchiveFileEndToEndTest, RaisingStepLeavesNoSideFileAndNoArchive) {
  const std::string archive = dir_.Path("out/album.zip.mp3");
  auto facade = FolderFacade(archive);
  facade->OnProgress = [](TArchiveFile&, std::int32_t state, dllapi::LPEXTRACTINGINFOEX, bool&) {
    if (state == dllapi::kProgressBegin) throw framework::Exception("stopped by the handler");
  };
  const std::string before = platform::GetCurrentDir();
  EXPECT_EQ(MessageOf([&] {
              facade->Pack(nullptr, nullptr, dir_.Path("album") + "/", {FileSpec(names_)});
            }),
            "stopped by the handler");
  EXPECT_FALSE(platform::FileExists(archive));
  EXPECT_EQ(FilesBelow(dir_.Path("album")).count("01.mp3;Zone.Identifier;$DATA"), 0u);
  EXPECT_EQ(platform::GetCurrentDir(), before);
}

// Two names that differ only in case are both stored, and extracting "a.mp3" gives the lower-case
// file's content.
TEST_F(ArchiveFileEndToEndTest, CaseOnlyDuplicatesAreBothPacked) {
  dir_.WriteFile("album/A.mp3", "upper");
  dir_.WriteFile("album/a.mp3", "lower");
  const std::string archive = dir_.Path("out/case.zip");
  auto facade = FolderFacade(archive);
  framework::TStringList names{"A.mp3", "a.mp3"};
  ASSERT_EQ(facade->Pack(nullptr, nullptr, dir_.Path("album") + "/", {FileSpec(names)}), 0);
  EXPECT_EQ(Members(archive), (std::set<std::string>{"A.mp3", "a.mp3"}));
  EXPECT_EQ(Run("unzip -p '" + archive + "' a.mp3"), "lower");
}

// The archive just written is recognised as ZIP by content, while a plain .mp3 gives atNone. A
// fresh facade named after that .mp3 therefore raises when it packs.
TEST_F(ArchiveFileEndToEndTest, AutoDetectRecognisesTheArchiveJustWritten) {
  const std::string archive = dir_.Path("out/album.zip.mp3");
  ASSERT_EQ(
      FolderFacade(archive)->Pack(nullptr, nullptr, dir_.Path("album") + "/", {FileSpec("01.mp3")}),
      0);
  EXPECT_EQ(TArchiveFile::DetectArchiveType(archive, TDetectMode::dmByContent), atZip);
  EXPECT_EQ(TArchiveFile::DetectArchiveType(dir_.Path("album/01.mp3"), TDetectMode::dmByContent),
            atNone);
  TArchiveFile fresh;
  fresh.SetFileName(dir_.Path("album/01.mp3"));
  EXPECT_EQ(MessageOf([&] { fresh.Pack(nullptr, nullptr, dir_.Path("album"), {}); }),
            "書庫の形式を判別できません。");
}

}  // namespace
}  // namespace archiver
