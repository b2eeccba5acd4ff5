// The back-end base: calling order, unsupported operations, the shared builder steps, the
// owner window, the class-level binding and the component's exceptions. A small back-end over
// the fake library FAKE32.DLL stands in for a format.
#include <gtest/gtest.h>

#include <functional>

#include "archiver/ARCHIVES.h"
#include "platform/Paths.h"
#include "tests/archiver/FakeArchivers.h"

namespace {

using archiver::EArchiver;
using archiver::TArchiverDll;
using archiver::TArchiverOptions;
using archiver::TCmdOpt;
using archiver::TFileList;
using mupak::testing::FakesFolder;
using mupak::testing::ReadFile;
using mupak::testing::TFakeLibraries;

// Extracts with "x", everything else is the base's.
class TFakeBackend : public archiver::TArchiverClass<TFakeBackend, TArchiverDll> {
 public:
  using TArchiverClass::TArchiverClass;
  // The binding is described by a display name, the library file name and the entry name "Fake",
  // which the fake library records as the called entry.
  static std::unique_ptr<TArchiverDll> NewDll() {
    return std::make_unique<TArchiverDll>("FAKE 形式書庫", "FAKE32.DLL", "Fake");
  }
  // Only the extract builder is overridden. It adds the user options, then the quoted archive and
  // folder, then the file list. The "x" is prepended after all tokens are built, so it is followed
  // by the blank each token carries.
  void BuildExtractCommand(HWND, const std::string& archiveName, const TArchiverOptions& options,
                           const std::string& folder, const TFileList& files, bool useResponseFile,
                           std::string& commandLine) override {
    TCmdOpt cmd;
    cmd.Add(options.UserOptions);
    AddArchiveAndBase(cmd, archiveName, folder);
    AddFileList(cmd, options, files, useResponseFile);
    commandLine = "x" + cmd.Text;
  }
  using TArchiver::AddArchiveAndBase;
  using TArchiver::AddFileList;
};

// TearDown frees the class-wide binding so that each test starts unloaded. fakes_ is built on the
// "generic" variant, and its Calls() and OnlyCall() give the library calls the tests inspect.
class ArchiverTest : public ::testing::Test {
 protected:
  void TearDown() override { TFakeBackend::FreeDLL(); }
  TFakeLibraries fakes_{{"generic"}};
  TArchiverOptions options_;
};

// The built line is returned through commandLine, replacing "old". The library entry receives the
// window handle, that same line, the output buffer and the buffer size 32.
TEST_F(ArchiverTest, ExtractBuildsStoresAndRunsTheLine) {
  TFakeBackend backend;
  std::string commandLine = "old";
  std::vector<char> output(32);
  const auto window = reinterpret_cast<HWND>(0x40);
  EXPECT_EQ(
      backend.Extract(window, "/a.fak", options_, "/dest", {"one.txt"}, false, commandLine, output),
      0);
  // With empty UserOptions the line is "x" + " " (the empty item) + archive + folder with
  // delimiter + name + " " (the empty UserFileList). That gives two blanks after x and one at the
  // end.
  EXPECT_EQ(commandLine, "x  \"/a.fak\" \"/dest/\" \"one.txt\" ");
  const auto call = fakes_.OnlyCall();
  EXPECT_EQ(call.Entry, "Fake");
  EXPECT_EQ(call.Args, (std::vector<std::string>{"0x40", commandLine, "buffer", "32"}));
}

// An empty output vector reaches the library as a null buffer rather than a pointer to zero bytes.
TEST_F(ArchiverTest, AnEmptyOutputPassesNoBuffer) {
  TFakeBackend backend;
  std::string commandLine;
  backend.Extract(nullptr, "/a.fak", options_, "", {}, false, commandLine, {});
  EXPECT_EQ(fakes_.OnlyCall().Args[2], "null");
}

// Each unsupported operation raises its message; the caller's line stays; the library is
// never called.
TEST_F(ArchiverTest, UnsupportedOperationsRaiseAndLeaveTheCommandLine) {
  TFakeBackend backend;
  std::string commandLine = "unchanged";
  std::uint32_t written = 0;
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { backend.Pack(nullptr, "/a.fak", options_, "", {}, false, commandLine, {}); },
       "この形式では書庫ファイルの作成をサポートしておりません。"},
      {[&] { backend.Delete(nullptr, "/a.fak", options_, "", {}, false, commandLine, {}); },
       "この形式の書庫ではファイルの削除をサポートしておりません。"},
      {[&] { backend.Freshen(nullptr, "/a.fak", options_, "", {}, false, commandLine, {}); },
       "この形式の書庫では書庫の更新をサポートしておりません。"},
      {[&] { backend.MakeSfx(nullptr, "/a.fak", options_, "", commandLine, {}); },
       "この形式では自己解凍書庫の作成をサポートしておりません。"},
      {[&] {
         // ExtractToMemory takes a raw buffer, its size and a written counter instead of an output
         // vector, and it is refused in the same way.
         backend.ExtractToMemory(nullptr, "/a.fak", options_, "m", nullptr, 0, &written,
                                 commandLine);
       },
       "この形式ではメモリ展開をサポートしておりません。"},
  };
  // SCOPED_TRACE labels any failure with the expected message, so a mismatch shows which operation
  // produced it.
  for (const auto& [call, message] : cases) {
    SCOPED_TRACE(message);
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const EArchiver& e) {
      EXPECT_EQ(e.Message(), message);
    }
    EXPECT_EQ(commandLine, "unchanged");
  }
  EXPECT_TRUE(fakes_.Calls().empty());
}

// This back-end overrides no builder, so Extract reaches the base builder. That builder throws
// framework::EAbstractError rather than an EArchiver message.
TEST_F(ArchiverTest, TheBaseBuilderOfExtractIsAbstract) {
  struct TNoExtract : archiver::TArchiverClass<TNoExtract, TArchiverDll> {
    static std::unique_ptr<TArchiverDll> NewDll() { return TFakeBackend::NewDll(); }
  };
  TNoExtract backend;
  std::string commandLine;
  EXPECT_THROW(backend.Extract(nullptr, "/a", options_, "", {}, false, commandLine, {}),
               framework::EAbstractError);
  // The fixture's TearDown frees only TFakeBackend's binding, so this class frees its own.
  TNoExtract::FreeDLL();
}

// LoadDLL and FreeDLL called on TArchiver itself raise EArchiver, with a message naming the
// abstract method.
TEST_F(ArchiverTest, TheBaseClassLevelOperationsRaise) {
  try {
    archiver::TArchiver::LoadDLL();
    FAIL();
  } catch (const EArchiver& e) {
    EXPECT_EQ(e.Message(), "Abstract method 'TArchiver.LoadDLL' was called");
  }
  try {
    archiver::TArchiver::FreeDLL();
    FAIL();
  } catch (const EArchiver& e) {
    EXPECT_EQ(e.Message(), "Abstract method 'TArchiver.FreeDLL' was called");
  }
}

// Runs against one variant that exports the owner-window entries and one that lacks them.
// SetOwnerWindow and KillOwnerWindow return whether the library took the call, yet the back-end
// records and clears the window either way.
TEST_F(ArchiverTest, TheOwnerWindowIsSetBetweenSetAndKillWhateverTheLibrarySays) {
  for (const char* variant : {"generic", "generic-optional-missing"}) {
    SCOPED_TRACE(variant);
    // A local TFakeLibraries for this variant. The FreeDLL at the end of each pass makes the next
    // pass load the other variant.
    TFakeLibraries fakes({variant});
    TFakeBackend backend;
    const auto window = reinterpret_cast<HWND>(0x50);
    const bool exported = std::string(variant) == "generic";
    EXPECT_EQ(backend.SetOwnerWindow(window, nullptr), exported);
    EXPECT_TRUE(backend.HasOwnerWindow());
    EXPECT_EQ(backend.OwnerWindow(), window);
    EXPECT_EQ(backend.KillOwnerWindow(window), exported);
    EXPECT_FALSE(backend.HasOwnerWindow());
    TFakeBackend::FreeDLL();
  }
}

// OpenArchive joins the relative name to the current directory before the call. CheckArchive
// passes its name unchanged and its two mode values 16 and 8 as one argument, 24.
TEST_F(ArchiverTest, OpenArchiveExpandsTheNameAndCheckArchiveAddsTheModes) {
  TFakeBackend backend;
  const std::string current = platform::GetCurrentDir();
  backend.OpenArchive(nullptr, "rel/a.fak", 0x00800002);
  backend.CheckArchive("a.fak", 16, 8);
  const auto calls = fakes_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Args[1], platform::JoinPath(current, "rel/a.fak"));
  EXPECT_EQ(calls[1].Args, (std::vector<std::string>{"a.fak", "24"}));
}

// One AddFileList case: whether a response file is requested, the ResFileName to set, the
// UserFileList to append and the expected Text.
struct TFileListCase {
  const char* Name;
  bool UseResponseFile;
  std::string ResFileName;  // "@" stands for a file in the work folder
  std::string UserFileList;
  std::string Expected;  // "@" replaced by the response file's path
};

// Only the "response file" case writes a file, because it needs UseResponseFile true and a
// ResFileName that is neither kUnsetText nor empty. Every other case puts the names inline. The
// empty name in the list is skipped, so each case returns 2.
TEST_F(ArchiverTest, AddFileListWritesNamesInlineOrAsAResponseFile) {
  const std::string responseFile = fakes_.Work() / "names.txt";
  const std::vector<TFileListCase> cases = {
      {"inline", false, "", "", " \"a b.txt\" \"dir/c.txt\" "},
      {"flag off", false, "@", "", " \"a b.txt\" \"dir/c.txt\" "},
      {"unset name", true, archiver::kUnsetText, "", " \"a b.txt\" \"dir/c.txt\" "},
      {"empty name", true, "", "", " \"a b.txt\" \"dir/c.txt\" "},
      {"response file", true, "@", "", " \"@@\" "},
      {"user list follows", false, "", "-x extra", " \"a b.txt\" \"dir/c.txt\" -x extra"},
  };
  for (const TFileListCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeBackend backend;
    TArchiverOptions options;
    options.ResFileName = c.ResFileName == "@" ? responseFile : c.ResFileName;
    options.UserFileList = c.UserFileList;
    TCmdOpt cmd;
    EXPECT_EQ(backend.AddFileList(cmd, options, {"a b.txt", "", "dir/c.txt"}, c.UseResponseFile),
              2u);
    std::string expected = c.Expected;
    // In " \"@@\" " only the second @ is replaced by the path; the first is the response-file
    // prefix.
    if (const auto at = expected.find("@@"); at != std::string::npos) {
      expected.replace(at + 1, 1, responseFile);
    }
    EXPECT_EQ(cmd.Text, expected);
  }
  // The response file holds one quoted name per line, each ended by CR LF, with the empty name
  // left out.
  EXPECT_EQ(ReadFile(responseFile), "\"a b.txt\"\r\n\"dir/c.txt\"\r\n");
}

// The archive is quoted, and the folder gets a trailing delimiter. An empty folder adds no token
// at all, not even an empty pair of quotes.
TEST_F(ArchiverTest, AddArchiveAndBaseQuotesBothAndEndsTheFolderWithADelimiter) {
  TFakeBackend backend;
  TCmdOpt cmd;
  backend.AddArchiveAndBase(cmd, "/x/a b.fak", "/base");
  EXPECT_EQ(cmd.Text, " \"/x/a b.fak\" \"/base/\"");
  TCmdOpt noFolder;
  backend.AddArchiveAndBase(noFolder, "/x/a.fak", "");
  EXPECT_EQ(noFolder.Text, " \"/x/a.fak\"");
}

// A double quote cannot be written inside a quoted token: such a name is refused before the
// library sees anything, inline and in a response file alike.
TEST_F(ArchiverTest, ANameWithADoubleQuoteIsRefusedAndNothingRuns) {
  TFakeBackend backend;
  const std::string responseFile = fakes_.Work() / "names.txt";
  // Inline and response-file paths are both tried. The exception message contains the offending
  // name, and no response file is left behind.
  for (const bool viaResponseFile : {false, true}) {
    SCOPED_TRACE(viaResponseFile);
    TArchiverOptions options;
    options.ResFileName = responseFile;
    std::string commandLine = "unchanged";
    try {
      backend.Extract(nullptr, "/a.fak", options, "", {"ok.txt", "say \"hi\".txt"}, viaResponseFile,
                      commandLine, {});
      ADD_FAILURE() << "no exception";
    } catch (const EArchiver& e) {
      EXPECT_NE(e.Message().find("say \"hi\".txt"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(commandLine, "unchanged");
    EXPECT_FALSE(mupak::testing::Exists(responseFile));
  }
  // A double quote in the archive name is refused in the same way.
  std::string commandLine;
  EXPECT_THROW(
      backend.Extract(nullptr, "/we\"ird.fak", options_, "", {"a"}, false, commandLine, {}),
      EArchiver);
  // Covers all three attempts above: none of them reached the library.
  EXPECT_TRUE(fakes_.Calls().empty());
}

// The binding is static per class. The first constructor creates it, later objects share it, and
// FreeDLL drops it for every object at once.
TEST_F(ArchiverTest, EveryObjectOfAClassSharesOneBinding) {
  EXPECT_EQ(TFakeBackend::ClassDll(), nullptr);
  TFakeBackend first;
  TArchiverDll* binding = TFakeBackend::ClassDll();
  ASSERT_NE(binding, nullptr);
  EXPECT_NE(binding->Module(), nullptr);
  TFakeBackend second;
  EXPECT_EQ(second.ArchiverDll(), binding);
  EXPECT_EQ(first.ArchiverDll(), binding);
  TFakeBackend::FreeDLL();
  EXPECT_EQ(TFakeBackend::ClassDll(), nullptr);
  EXPECT_EQ(first.ArchiverDll(), nullptr);
  // An object outliving FreeDLL loads the binding again when it is used.
  std::string commandLine;
  first.Extract(nullptr, "/a.fak", options_, "", {}, false, commandLine, {});
  EXPECT_NE(TFakeBackend::ClassDll(), nullptr);
}

// Construction loads the binding. With the library absent, the constructor throws ENoArchiverDLL,
// whose message is built from NewDll's display and file names. No binding is kept, and a second
// attempt fails the same way.
TEST_F(ArchiverTest, ConstructionFailsWhileTheLibraryIsMissingAndWorksOnceItIsThere) {
  {
    TFakeLibraries none({"no-such-folder"});
    try {
      TFakeBackend backend;
      FAIL() << "no exception";
    } catch (const archiver::ENoArchiverDLL& e) {
      EXPECT_EQ(e.Message(), "FAKE 形式書庫 を扱うには FAKE32.DLL が 必要です。");
    }
    EXPECT_EQ(TFakeBackend::ClassDll(), nullptr);
    EXPECT_THROW(TFakeBackend{}, archiver::ENoArchiverDLL);
  }
  // Outside the inner scope the fixture's generic variant applies again, and the loaded module is
  // that folder's library.
  TFakeBackend backend;
  EXPECT_EQ(platform::GetModuleFileName(TFakeBackend::ClassDll()->Module()),
            FakesFolder("generic") + "/FAKE32.DLL");
}

// A back-end derived from another, with a library of its own: only its own binding loads.
class TDerivedBackend
    : public archiver::TArchiverClass<TDerivedBackend, TArchiverDll, TFakeBackend> {
 public:
  // A full path into the generic-v2 folder lets this binding load even though the plain file name
  // is not found in "no-such-folder".
  static std::unique_ptr<TArchiverDll> NewDll() {
    return std::make_unique<TArchiverDll>("V2 形式書庫", FakesFolder("generic-v2") + "/FAKE32.DLL",
                                          "Fake");
  }
};

// TDerivedBackend gets TFakeBackend's builder through the third template argument but has its own
// binding. Loading it leaves TFakeBackend's binding null, and the call goes to the generic-v2
// library.
TEST_F(ArchiverTest, ADerivedBackendLoadsOnlyItsOwnBinding) {
  TFakeLibraries none({"no-such-folder"});
  TDerivedBackend derived;
  EXPECT_EQ(TFakeBackend::ClassDll(), nullptr);
  ASSERT_NE(TDerivedBackend::ClassDll(), nullptr);
  EXPECT_EQ(derived.ArchiverDll(), TDerivedBackend::ClassDll());
  std::string commandLine;
  derived.Extract(nullptr, "/a.fak", options_, "", {}, false, commandLine, {});  // base's builder
  // There is no folder and no file, so only the archive token sits between the user options' blank
  // and the trailing blank.
  EXPECT_EQ(commandLine, "x  \"/a.fak\" ");
  EXPECT_EQ(none.OnlyCall().Library, "generic-v2/FAKE32.DLL");
  TDerivedBackend::FreeDLL();
}

// Each exception composes its message from its constructor arguments. ESfxNoRequiredFile also
// keeps its three parts as fields, and NotInAnyModule builds an EEntryNotFound that names no
// module.
TEST(ArchiverExceptions, MessagesAreComposedFromTheirParts) {
  const archiver::ESfxNoRequiredFile sfx("zip", "DOS", "sfx16.dat");
  EXPECT_EQ(sfx.Message(),
            "zip 書庫からのDOS自己解凍書庫の作成には 'sfx16.dat' ファイルが必要です。");
  EXPECT_EQ(sfx.ArchiveKind, "zip");
  EXPECT_EQ(sfx.SfxKind, "DOS");
  EXPECT_EQ(sfx.RequiredFile, "sfx16.dat");
  EXPECT_EQ(archiver::ENoArchiverDLL("LHA 形式書庫", "UNLHA32.DLL").Message(),
            "LHA 形式書庫 を扱うには UNLHA32.DLL が 必要です。");
  EXPECT_EQ(archiver::EEntryNotFound("/lib/X.DLL", "XOpen").Message(),
            "/lib/X.DLL に XOpen のエントリが見つかりません。");
  EXPECT_EQ(archiver::EEntryNotFound::NotInAnyModule("UnZipFindFirst").Message(),
            "UnZipFindFirst のエントリが DLL に見つかりませんでした。");
  // Every one of them is an EArchiver and a framework exception.
  const archiver::EArchiver& asArchiver = sfx;
  // Message read through the framework::Exception base gives the same composed text, so code
  // catching the base sees it.
  const framework::Exception& asException = asArchiver;
  EXPECT_EQ(asException.Message(), sfx.Message());
}

}  // namespace
