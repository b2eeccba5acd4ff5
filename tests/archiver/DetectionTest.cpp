// The facade over every format back-end: each archive type makes its back-end class, and
// detection by content runs the formats' own tests through fake libraries, the later positive
// answer winning, a test that raises counting as no, 7z never found.
#include <gtest/gtest.h>

#include <algorithm>

#include "archiver/ArchiveFile.h"
#include "tests/archiver/BackEndCases.h"

namespace {

using archiver::TArchiveFile;
using archiver::TArchiverType;
using archiver::TDetectMode;
using namespace mupak::testing;
using enum archiver::TArchiverType;

// Adds nothing to BackEndTest; the tests here use its setting up as it is.
class DetectionTest : public BackEndTest {};

TEST_F(DetectionTest, EveryTypeWithABackEndMakesItsClass) {
  // Puts all nine variant folders on the library search for the whole loop.
  TFakeLibraries fakes({"zip", "lha", "arj", "cab", "tar", "rar", "bga", "yz1", "7z"});
  const struct {
    TArchiverType Type;
    const char* ClassName;
  } cases[] = {
      {atLha, "TLha32"}, {atZip, "TZip32"}, {atCab, "TCab32"},     {atArj, "TArj32"},
      {atTar, "TTar32"}, {atTgz, "TTgz32"}, {atBZ2, "TBZ232"},     {atRar, "TRar32"},
      {atBga, "TBGA32"}, {atYz1, "TYZ1"},   {at7z, "TSevenZip32"},
  };
  // One facade serves every case, so each SetArchiverType has to replace the back-end the previous
  // case made, not just the type.
  TArchiveFile facade;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ClassName);
    facade.SetArchiverType(c.Type);
    EXPECT_EQ(facade.ArchiverType(), c.Type);
    ASSERT_NE(facade.Archiver(), nullptr);
    EXPECT_EQ(facade.Archiver()->ClassName(), c.ClassName);
  }
  // After the loop the back-end is the 7z one; naming a .LZH file switches it to the LHA class, so
  // the file name alone picks the type.
  facade.SetFileName("A.LZH");
  EXPECT_EQ(facade.Archiver()->ClassName(), "TLha32");
}

TEST_F(DetectionTest, OnlyTheFormatsInTheOrderHaveContentTests) {
  // These eight formats are asked by content; the cases below show them asked in the order TAR,
  // RAR, ARJ, ZIP, BGA, YZ1, CAB, LHA.
  for (const TArchiverType type : {atLha, atZip, atCab, atArj, atTar, atRar, atBga, atYz1}) {
    EXPECT_TRUE(archiver::ArchiverTypeInfo(type).ContentTest)
        << archiver::ArchiverTypeInfo(type).Name;
  }
  // TAR's test answers for its gzip and bzip2 kinds too; 7z is never found by content.
  for (const TArchiverType type : {atTgz, atBZ2, at7z}) {
    EXPECT_FALSE(archiver::ArchiverTypeInfo(type).ContentTest)
        << archiver::ArchiverTypeInfo(type).Name;
  }
}

TEST_F(DetectionTest, TheLaterPositiveAnswerWins) {
  const struct {
    const char* Name;
    std::vector<std::string> Variants;
    const char* TarType;  // what TAR32.DLL's GetArchiveType answers
    bool FileExists;
    TArchiverType Expected;
  } cases[] = {
      {"all say yes", {"tar", "rar", "arj", "zip", "bga", "yz1", "cab", "lha"}, "1", true, atLha},
      {"all but LHA", {"tar", "rar", "arj", "zip", "bga", "yz1", "cab"}, "1", true, atCab},
      {"up to YZ1", {"tar", "rar", "arj", "zip", "bga", "yz1"}, "1", true, atYz1},
      {"up to BGA", {"tar", "rar", "arj", "zip", "bga"}, "1", true, atBga},
      {"up to ZIP", {"tar", "rar", "arj", "zip"}, "1", true, atZip},
      {"up to ARJ", {"tar", "rar", "arj"}, "1", true, atArj},
      {"up to RAR", {"tar", "rar"}, "1", true, atRar},
      {"TAR code 1", {"tar"}, "1", true, atTar},
      {"TAR code 2", {"tar"}, "2", true, atTgz},
      {"TAR code 5", {"tar"}, "5", true, atTgz},
      {"TAR code 6", {"tar"}, "6", true, atBZ2},
      {"TAR code 7", {"tar"}, "7", true, atBZ2},
      {"TAR code 0", {"tar"}, "0", true, atNone},
      {"TAR code 8", {"tar"}, "8", true, atNone},
      {"TAR's answer is replaced", {"tar", "cab"}, "3", true, atCab},
      {"TAR's test raises", {"tar-notype", "rar"}, "1", true, atRar},
      {"LHA's test raises", {"cab", "lha-noopen"}, "1", true, atCab},
      {"7z is never found", {"7z"}, "1", true, atNone},
      {"no libraries at all", {"no-such-folder"}, "1", true, atNone},
      {"BGA and YZ1 want the file to exist", {"rar", "bga", "yz1"}, "0", false, atRar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Fresh fakes per case, so only the listed variants answer: with tar, rar, arj and zip all
    // four say yes, and ZIP, the last of them asked, wins.
    TFakeLibraries fakes(c.Variants);
    // Sets what the TAR fake's type query returns: 1 stays TAR, 2 and 5 give the gzip kind, 6 and
    // 7 the bzip2 kind, 0 and 8 no format.
    TEnvVar tarType("FAKE_ARCHIVER_RESULT", c.TarType);
    // With FileExists false the path is never written; in the last case BGA and YZ1 then answer
    // no, and RAR's earlier yes stands.
    const std::string file =
        c.FileExists ? fakes.Work().Write("archive.bin", "data") : fakes.Work() / "none.bin";
    EXPECT_EQ(TArchiveFile::DetectArchiveType(file, TDetectMode::dmByContent), c.Expected);
    // Releases the libraries bound in this case before the next case puts other folders on the
    // search.
    FreeAllBindings();
  }
}

TEST_F(DetectionTest, AnExeIsDetectedByContent) {
  TFakeLibraries fakes({"cab"});
  const std::string file = fakes.Work().Write("setup.exe", "MZ");
  // Asked by extension, a file ending in .exe is still tested by content, and the CAB fake's yes
  // decides.
  EXPECT_EQ(TArchiveFile::DetectArchiveType(file, TDetectMode::dmByExtension), atCab);
}

TEST_F(DetectionTest, AutoDetectPacksWithTheDetectedBackEnd) {
  TFakeLibraries fakes({"bga"});
  TArchiveFile facade;
  facade.SetFileName(fakes.Work().Write("archive.bin", "data"));
  facade.Options().PackFilter = archiver::TPackFilter::pfArchiver;
  // Packing with no type chosen first detects the type from the existing archive's content, then
  // packs with that back-end.
  EXPECT_EQ(facade.Pack(nullptr, nullptr, fakes.Work().Path(), {"f.txt"}), 0);
  EXPECT_EQ(facade.ArchiverType(), atBga);
  EXPECT_EQ(facade.Archiver()->ClassName(), "TBGA32");
  const auto calls = fakes.Calls();
  // The BGA packing entry is called exactly once, so detection adds no call to it.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const TFakeCall& call) { return call.Entry == "Bga"; }),
            1);
  // The packing command line built for BGA starts with these switches.
  EXPECT_EQ(facade.CommandLine().substr(0, 8), "a -n -j ");
}

}  // namespace
