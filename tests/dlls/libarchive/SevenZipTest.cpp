// 7-zip32.dll against 7z: archives it writes pass `7z t` and extract with 7z to the same tree;
// archives 7z writes with each method extracted by ours to the same tree; Deflate64, zstd and
// password archives refused with the method and password codes naming the member; update,
// delete, overwrite modes and exclusions.
#include <gtest/gtest.h>

#include "tests/dlls/libarchive/LaTestSupport.h"

namespace {

using namespace latest;  // NOLINT

// 7z keeps no modes of its own beyond the owner's write bit, and links as links.
std::map<std::string, TTreeEntry> Tree(const std::string& root) {
  return ScanTree(root);
}

// Builds u, solid mode off, the caller's switches, -o with the base the names are relative to, two
// spaces, the quoted archive, then names already quoted by the caller.
std::string UpdateLine(const std::string& switches, const std::string& base,
                       const std::string& archive, const std::string& names) {
  return "u -ms=off " + switches + " " + Quoted("-o" + base) + "  " + Quoted(archive) + " " + names;
}

TEST(SevenZipTest, ArchivesOursWritesAreReadBy7z) {
  TTempDir dir;
  MakeSampleTree(dir / "src");
  // The empty level keeps the default. Each level writes its own archive and output folder, e.g.
  // a-mx9.7z and out-mx9.
  for (const char* level : {"-mx0", "-mx1", "", "-mx9"}) {
    SCOPED_TRACE(level);
    const std::string archive = dir / (std::string("a") + level + ".7z");
    const TCommandResult packed =
        RunSevenZip(UpdateLine(level, dir / "src/", archive, SampleNames()));
    ASSERT_EQ(packed.Result, 0) << packed.Output;
    const TToolResult tested = RunTool("7z t " + ShellQuoted(archive));
    ASSERT_EQ(tested.Status, 0) << tested.Output;
    const TToolResult listing = RunTool("7z l -slt " + ShellQuoted(archive));
    // The -slt listing prints one Path line per member, so the Japanese name must be stored as 7z
    // reads it.
    EXPECT_NE(listing.Output.find("Path = 日本語の名前.txt"), std::string::npos) << listing.Output;
    const std::string out = dir / (std::string("out") + level);
    const TToolResult extracted =
        RunTool("7z x -y " + ShellQuoted(archive) + " " + ShellQuoted("-o" + out));
    ASSERT_EQ(extracted.Status, 0) << extracted.Output;
    EXPECT_EQ(Tree(out), Tree(dir / "src"));
  }
}

TEST(SevenZipTest, CreationTimesAreTheFilesOwnOrNone) {
  TTempDir dir;
  dir.WriteFile("src/file.txt", "x");
  ::utimensat(AT_FDCWD, (dir / "src/file.txt").c_str(), nullptr, 0);
  ::chmod((dir / "src/file.txt").c_str(), 0600);  // moves the inode-change time on
  // The chmod above moved the inode-change time past the birth time, so a matching Created value
  // cannot come from the change time.
  ASSERT_EQ(RunSevenZip(UpdateLine("", dir / "src/", dir / "a.7z", "\"file.txt\"")).Result, 0);
  const TToolResult listing = RunTool("7z l -slt " + ShellQuoted(dir / "a.7z"));
  struct statx info {};
  const bool hasBirth =
      ::statx(AT_FDCWD, (dir / "src/file.txt").c_str(), 0, STATX_BTIME, &info) == 0 &&
      (info.stx_mask & STATX_BTIME) != 0;
  // Without a reported birth time, no Created value starting with 2 may appear, i.e. none is made
  // up.
  if (!hasBirth) {
    EXPECT_EQ(listing.Output.find("Created = 2"), std::string::npos) << listing.Output;
    return;
  }
  char expected[64];
  const time_t birth = info.stx_btime.tv_sec;
  std::tm local{};
  ::localtime_r(&birth, &local);
  // Local time, to the second, in the listing's own layout.
  std::strftime(expected, sizeof(expected), "Created = %Y-%m-%d %H:%M:%S", &local);
  EXPECT_NE(listing.Output.find(expected), std::string::npos) << listing.Output;
}

TEST(SevenZipTest, ArchivesOf7zEveryMethodAreExtractedToTheSameTree) {
  TTempDir dir;
  MakeSampleTree(dir / "src");
  for (const char* method : {"LZMA", "LZMA2", "PPMd", "BZip2", "Deflate", "Copy"}) {
    SCOPED_TRACE(method);
    const std::string archive = dir / (std::string(method) + ".7z");
    // Run from inside src with ., so member paths are relative. -snl stores links as links.
    const TToolResult made = RunTool("cd " + ShellQuoted(dir / "src") + " && 7z a -m0=" + method +
                                     " -snl " + ShellQuoted(archive) + " .");
    ASSERT_EQ(made.Status, 0) << made.Output;
    const std::string out = dir / (std::string(method) + ".out/");
    const TCommandResult extracted =
        RunSevenZip("x -ms=off " + Quoted("-o" + out) + "  " + Quoted(archive));
    ASSERT_EQ(extracted.Result, 0) << extracted.Output;
    EXPECT_EQ(Tree(out), Tree(dir / "src"));
  }
}

TEST(SevenZipTest, MethodsAndPasswordsItCannotReadNameTheMember) {
  TTempDir dir;
  dir.WriteFile("src/secret.txt", std::string(5000, 's'));
  const std::string make = "cd " + ShellQuoted(dir / "src") + " && 7z a ";
  ASSERT_EQ(RunTool(make + "-m0=Deflate64 ../deflate64.7z secret.txt").Status, 0);
  ASSERT_EQ(RunTool(make + "-pvery ../password.7z secret.txt").Status, 0);
  // -mhe=on also encrypts the headers, so member names are unreadable and the error can only name
  // the archive itself, as the third case expects.
  ASSERT_EQ(RunTool(make + "-pvery -mhe=on ../headers.7z secret.txt").Status, 0);
  const struct {
    std::string Archive;
    std::int32_t Result;
    const char* Named;
  } cases[] = {
      {dir / "deflate64.7z", kErrorMethod, "secret.txt"},
      {dir / "password.7z", kErrorPassword, "secret.txt"},
      {dir / "headers.7z", kErrorPassword, "headers.7z"},
      {DataFile("7zip_zstd.7z"), kErrorMethod, "dir1/file1"},
      {DataFile("7zip_encryption.7z"), kErrorPassword, "bar.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string out = dir / "out/";
    const TCommandResult result =
        RunSevenZip("x -aoa -ms=off " + Quoted("-o" + out) + "  " + Quoted(c.Archive));
    EXPECT_EQ(result.Result, c.Result) << result.Output;
    EXPECT_NE(result.Output.find(c.Named), std::string::npos) << result.Output;
    // out may not exist if nothing was written. Folders aside, no file named secret may appear,
    // since that data should have been refused.
    for (const auto& [name, entry] : Exists(out) ? ScanTree(out) : TTree{}) {
      EXPECT_TRUE(entry.Kind == 'd' || name.find("secret") == std::string::npos) << name;
    }
    // Cleared so each case starts with no out folder.
    RemoveTree(out);
  }
}

TEST(SevenZipTest, UpdateAddsAndReplacesDeleteRemovesTheRestStays) {
  TTempDir dir;
  dir.WriteFile("src/a.txt", "first a");
  dir.WriteFile("src/b.txt", "first b");
  dir.WriteFile("src/sub/c.txt", "c");
  const std::string archive = dir / "a.7z";
  ASSERT_EQ(RunSevenZip(UpdateLine("", dir / "src/", archive, "\"a.txt\" \"b.txt\"")).Result, 0);
  dir.WriteFile("src/a.txt", "second a");
  // Replaces a.txt and adds sub. b.txt is not named and must stay as first written.
  ASSERT_EQ(RunSevenZip(UpdateLine("", dir / "src/", archive, "\"a.txt\" \"sub\"")).Result, 0);
  // x -so writes the named member's bytes to standard output.
  EXPECT_EQ(RunTool("7z x -so " + ShellQuoted(archive) + " a.txt").Output, "second a");
  EXPECT_EQ(RunTool("7z x -so " + ShellQuoted(archive) + " b.txt").Output, "first b");
  const TCommandResult deleted =
      RunSevenZip("d -ms=off " + Quoted("-o" + dir / "src/") + "  " + Quoted(archive) + " \"sub\"");
  ASSERT_EQ(deleted.Result, 0) << deleted.Output;
  const TToolResult listing = RunTool("7z l -slt " + ShellQuoted(archive));
  // Any sub in the listing, the folder or sub/c.txt, fails this.
  EXPECT_EQ(listing.Output.find("sub"), std::string::npos) << listing.Output;
  EXPECT_EQ(RunTool("7z x -so " + ShellQuoted(archive) + " a.txt").Output, "second a");
  // A failed update, or one asking for what the library cannot do, leaves the archive as it was.
  const std::string before = ReadFile(archive);
  EXPECT_NE(RunSevenZip(UpdateLine("", dir / "src/", archive, "\"missing.txt\"")).Result, 0);
  WriteFile(dir / "src/locked.txt", "secret");
  ::chmod((dir / "src/locked.txt").c_str(), 0);
  // Mode 0 stops only an unprivileged reader, so the folders and archive are opened to that user.
  // The expected code is compared inside the lambda.
  OpenToEveryone({dir.Path(), dir / "src", archive});
  EXPECT_EQ(RunUnprivileged([&] {
              return RunSevenZip(UpdateLine("", dir / "src/", archive, "\"locked.txt\"")).Result ==
                     kErrorCannotRead;
            }),
            0);
  // The -sfx switch is refused with kErrorNotSupported.
  EXPECT_EQ(RunSevenZip(UpdateLine("-sfx", dir / "src/", archive, "\"a.txt\"")).Result,
            kErrorNotSupported);
  // After all three refusals the archive is byte for byte the same, and no temporary file is left
  // beside it.
  EXPECT_EQ(ReadFile(archive), before);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"a.7z", "src"}));
}

TEST(SevenZipTest, OverwriteModesExclusionsAndFolderlessExtraction) {
  TTempDir dir;
  dir.WriteFile("src/keep.txt", "from the archive");
  dir.WriteFile("src/sub/skip.tmp", "excluded");
  const std::string archive = dir / "a.7z";
  ASSERT_EQ(RunSevenZip(UpdateLine("", dir / "src/", archive, "\"keep.txt\" \"sub\"")).Result, 0);
  // -aoa and -y overwrite and -aos skips. -aou keeps both, naming the archive's copy keep_1.txt.
  // No switch refuses with kErrorFileExists. e drops folders and -x!*.tmp excludes sub/skip.tmp,
  // so no sub appears.
  const struct {
    const char* Word;
    const char* Switches;
    std::int32_t Result;
    std::vector<std::string> Files;  // what the folder then holds
    const char* Keep;                // keep.txt's content afterwards
  } cases[] = {
      {"x", "-aoa", 0, {"keep.txt", "sub"}, "from the archive"},
      {"x", "-aos", 0, {"keep.txt", "sub"}, "on disk"},
      {"x", "-aou", 0, {"keep.txt", "keep_1.txt", "sub"}, "on disk"},
      {"x", "", kErrorFileExists, {"keep.txt", "sub"}, "on disk"},
      {"x", "-y", 0, {"keep.txt", "sub"}, "from the archive"},
      {"e", "-aoa \"-x!*.tmp\"", 0, {"keep.txt"}, "from the archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Word) + " " + c.Switches);
    const std::string out = dir / "out";
    // Each case starts from a fresh out whose keep.txt conflicts with the archive's.
    RemoveTree(out);
    MakeFolder(out);
    WriteFile(out + "/keep.txt", "on disk");
    const TCommandResult result = RunSevenZip(std::string(c.Word) + " " + c.Switches + " -ms=off " +
                                              Quoted("-o" + out + "/") + "  " + Quoted(archive));
    EXPECT_EQ(result.Result, c.Result) << result.Output;
    EXPECT_EQ(ListDir(out), c.Files);
    EXPECT_EQ(ReadFile(out + "/keep.txt"), c.Keep);
  }
}

}  // namespace
