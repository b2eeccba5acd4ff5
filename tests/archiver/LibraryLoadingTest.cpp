// Library loading through the real loader, with the fake archiver libraries.
#include <gtest/gtest.h>

#include "platform/Library.h"
#include "platform/Paths.h"
#include "tests/archiver/FakeArchivers.h"

namespace {

using mupak::testing::FakesFolder;

// The scope swaps in the zip fakes folder as the only search folder for this test. A bare file
// name is looked up there, and the loaded module reports that folder joined with the exact name
// asked for.
TEST(LibraryLoading, FindsTheExactFileNameInTheSearchFolders) {
  platform::TLibrarySearchScope search({FakesFolder("zip")});
  platform::TLibrary library("UNZIP32.DLL");
  // ASSERT ends the test here when the load fails, so the handle calls below never run on an
  // unloaded library. The streamed LastLibraryError text says why the load failed.
  ASSERT_TRUE(library.Loaded()) << platform::LastLibraryError();
  EXPECT_EQ(platform::GetModuleFileName(library.Handle()), FakesFolder("zip") + "/UNZIP32.DLL");
  EXPECT_NE(platform::GetProcAddress(library.Handle(), "UnZip"), nullptr);
  EXPECT_NE(platform::GetProcAddress(library.Handle(), "UnZipOpenArchive"), nullptr);
  // Entry names are compared exactly.
  EXPECT_EQ(platform::GetProcAddress(library.Handle(), "Unzip"), nullptr);
  // The library's own file name is not one of its entries, so looking it up gives null as well.
  EXPECT_EQ(platform::GetProcAddress(library.Handle(), "unzip32.dll"), nullptr);
  // Only the file of exactly that name is taken.
  EXPECT_FALSE(platform::TLibrary("unzip32.dll").Loaded());
}

// The first folder does not exist and is passed over. The load must come from zip32j-only, the
// earlier of the two remaining folders, whatever the zip folder listed after it holds.
TEST(LibraryLoading, SearchFoldersAreTriedInOrder) {
  platform::TLibrarySearchScope search(
      {FakesFolder("no-such-folder"), FakesFolder("zip32j-only"), FakesFolder("zip")});
  platform::TLibrary library("ZIP32J.DLL");
  ASSERT_TRUE(library.Loaded());
  EXPECT_EQ(platform::GetModuleFileName(library.Handle()),
            FakesFolder("zip32j-only") + "/ZIP32J.DLL");
}

// Each call is checked on missing or empty input. A failed load gives null and leaves a non-empty
// reason. An empty name also gives null. A null handle gives a null entry, an empty file name, and
// false from FreeLibrary.
TEST(LibraryLoading, AMissingLibraryGivesNullAndAReason) {
  platform::TLibrarySearchScope search({FakesFolder("no-such-folder")});
  EXPECT_EQ(platform::LoadLibrary("ZIP32J.DLL"), nullptr);
  EXPECT_FALSE(platform::LastLibraryError().empty());
  EXPECT_EQ(platform::LoadLibrary(""), nullptr);
  EXPECT_EQ(platform::GetProcAddress(nullptr, "Zip"), nullptr);
  EXPECT_EQ(platform::GetModuleFileName(nullptr), "");
  EXPECT_FALSE(platform::FreeLibrary(nullptr));
}

// A name with a folder part is opened as it stands. The zip32j-only file loads though only the zip
// folder is searched, and the LMZIP32.DLL path in the zip folder must not load.
TEST(LibraryLoading, APathIsOpenedAsItStands) {
  platform::TLibrarySearchScope search({FakesFolder("zip")});
  platform::TLibrary library(FakesFolder("zip32j-only") + "/ZIP32J.DLL");
  ASSERT_TRUE(library.Loaded());
  EXPECT_EQ(platform::GetModuleFileName(library.Handle()),
            FakesFolder("zip32j-only") + "/ZIP32J.DLL");
  EXPECT_FALSE(platform::TLibrary(FakesFolder("zip") + "/LMZIP32.DLL").Loaded());
}

// The folders are put back before any assertion runs, so a failing ASSERT_EQ cannot leave the
// reset defaults in place for later tests.
TEST(LibraryLoading, DefaultSearchFoldersAreTheExecutablesFolderThenLibMupak) {
  const auto saved = platform::LibrarySearchFolders();
  platform::ResetLibrarySearchFolders();
  const auto folders = platform::LibrarySearchFolders();
  platform::SetLibrarySearchFolders(saved);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], platform::ExecutableDir());
  // The relative part is appended straight after ExecutableDir with no separator, and
  // ExpandFileName then resolves the ".." in the result.
  EXPECT_EQ(folders[1], platform::ExpandFileName(platform::ExecutableDir() + "../lib/mupak"));
}

TEST(LibraryLoading, TheSearchScopeRestoresTheFolders) {
  const auto before = platform::LibrarySearchFolders();
  {
    platform::TLibrarySearchScope search({"/x"});
    EXPECT_EQ(platform::LibrarySearchFolders(), std::vector<std::string>{"/x"});
  }
  EXPECT_EQ(platform::LibrarySearchFolders(), before);
}

// Moving hands the handle to the new object and leaves the source unloaded. Load on an object that
// already holds a library returns true but keeps the old handle, and Reset releases it.
TEST(LibraryLoading, TLibraryOwnsOneLoad) {
  platform::TLibrarySearchScope search({FakesFolder("zip")});
  platform::TLibrary first("UNZIP32.DLL");
  ASSERT_TRUE(first);
  const HMODULE handle = first.Handle();
  platform::TLibrary second(std::move(first));
  EXPECT_FALSE(first.Loaded());
  EXPECT_EQ(second.Handle(), handle);
  EXPECT_TRUE(second.Load("ZIP32J.DLL"));  // already holds one: unchanged
  EXPECT_EQ(second.Handle(), handle);
  second.Reset();
  EXPECT_FALSE(second.Loaded());
}

}  // namespace
