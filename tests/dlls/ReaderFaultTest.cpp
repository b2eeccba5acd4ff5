// Reading archives the way the peers read them: members that inflate past their declared size,
// harmless "./" entries, archive checks over archives of every common writer and damaged ones,
// names in no known encoding, and truncated archives told apart from files of another kind.
#include <gtest/gtest.h>

#include <set>

#include "dlls/zip/ZipFormat.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

using dlls::kCentralHeaderSignature;
using dlls::kLocalHeaderSignature;

// Offsets of the size fields in the local and the central header.
constexpr std::size_t kLocalSizeField = 22;
// Both fields hold the uncompressed size, so patching them leaves the compressed data and its
// stored length unchanged.
constexpr std::size_t kCentralSizeField = 24;

// body runs between opening the archive for deflated writing and closing it; the archive path
// arrives as sys.argv[1].
std::string MakePythonArchive(const TTempDir& dir, const std::string& name,
                              const std::string& body) {
  const std::string archive = dir / name;
  const TToolResult tool =
      RunPython(dir,
                "import sys, zipfile\n"
                "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n" +
                    body + "z.close()\n",
                {archive});
  EXPECT_EQ(tool.Status, 0) << tool.Output;
  return archive;
}

TEST(DeclaredSizeTest, MemberThatInflatesPastItsSizeIsBroken) {
  TTempDir dir;
  const std::string made = MakePythonArchive(
      dir, "made.zip", "z.writestr('bomb.txt', 'a' * 1000000)\nz.writestr('ok.txt', 'fine')\n");
  // Both headers of the first member declare 100 bytes; the data inflates to a million.
  std::string bytes = ReadFile(made);
  // The first local header must start at offset 0, so that kLocalSizeField lands in bomb.txt's
  // header.
  ASSERT_EQ(FindSignature(bytes, kLocalHeaderSignature), 0u);
  PatchU32(bytes, kLocalSizeField, 100);
  // The first central header belongs to bomb.txt, the first member written.
  const std::size_t central = FindSignature(bytes, kCentralHeaderSignature);
  ASSERT_NE(central, std::string::npos);
  PatchU32(bytes, central + kCentralSizeField, 100);
  const std::string archive = dir / "bomb.zip";
  WriteFile(archive, bytes);

  TCommandResult result = RunUnZip("-x " + Quoted(archive) + " " + Quoted(dir / "out/"));
  // Extraction names the damaged member yet still extracts ok.txt, and nothing of bomb.txt may
  // remain in out.
  EXPECT_EQ(result.Result, kErrorBrokenArchive) << result.Output;
  EXPECT_NE(result.Output.find("bomb.txt"), std::string::npos) << result.Output;
  EXPECT_EQ(ListDir(dir / "out"), std::vector<std::string>{"ok.txt"});

  result = RunUnZip("-t " + Quoted(archive));
  EXPECT_EQ(result.Result, kErrorBrokenArchive) << result.Output;

  // The buffer has room for the whole inflated million bytes. The written count can stay at 100 or
  // below only if the declared size, not the buffer, sets the limit.
  std::vector<std::uint8_t> buffer(2000000);
  std::uint32_t written = 0;
  const auto extract = UnZipLibrary().Entry<TExtractMemEntry>("UnZipExtractMem");
  EXPECT_EQ(extract(nullptr, (Quoted(archive) + " \"bomb.txt\"").c_str(), buffer.data(),
                    static_cast<std::uint32_t>(buffer.size()), nullptr, nullptr, &written),
            kErrorBrokenArchive);
  EXPECT_LE(written, 100u);
  const auto check = UnZipLibrary().Entry<TCheckArchiveEntry>("UnZipCheckArchive");
  // UnZipCheckArchive returns 0 when it refuses an archive.
  EXPECT_EQ(check(archive.c_str(), kCheckFullCrc), 0);
}

TEST(DotEntryTest, EntriesThatNameTheDestinationItselfAreSkipped) {
  TTempDir dir;
  dir.WriteFile("src/a.txt", "alpha");
  dir.WriteFile("src/sub/b.txt", "bravo");
  const std::string bsdtar = dir / "bsdtar.zip";
  // bsdtar archiving "." writes a ./ entry, which the next line asserts.
  const TToolResult tool = RunTool("cd " + ShellQuoted(dir / "src") + " && bsdtar -cf " +
                                   ShellQuoted(bsdtar) + " --format zip .");
  ASSERT_EQ(tool.Status, 0) << tool.Output;
  ASSERT_NE(RunTool("unzip -Z1 " + ShellQuoted(bsdtar)).Output.find("./\n"), std::string::npos);
  // Each name either is the destination itself or reaches a.txt or sub/b.txt through ./ parts.
  const std::string python =
      MakePythonArchive(dir, "dots.zip",
                        "for name in ['./', '.', './/', 'sub/./', './a.txt', 'sub/./b.txt']:\n"
                        "    z.writestr(name, '' if name.endswith('/') or name == '.' else 'x')\n");
  for (const std::string& archive : {bsdtar, python}) {
    SCOPED_TRACE(archive);
    const std::string out = dir / "out";
    const TCommandResult result = RunUnZip("-x -o " + Quoted(archive) + " " + Quoted(out + "/"));
    EXPECT_EQ(result.Result, 0) << result.Output;
    // Both archives must give exactly a.txt and sub/b.txt.
    EXPECT_EQ(ListDir(out), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(ListDir(out + "/sub"), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(RunUnZip("-t " + Quoted(archive)).Result, 0);
    // Clears out so that the next archive extracts into an empty folder.
    RemoveTree(out);
  }
  // An escape next to such an entry is still refused.
  const std::string escape =
      MakePythonArchive(dir, "escape.zip", "z.writestr('./', '')\nz.writestr('./../x', 'x')\n");
  EXPECT_EQ(RunUnZip("-x " + Quoted(escape) + " " + Quoted(dir / "esc/")).Result, kErrorUnsafePath);
  EXPECT_FALSE(Exists(dir / "x"));
}

// The archive check against the peers: whatever unzip -t and 7z t accept, every check mode
// accepts; what they refuse, the modes that look that deep refuse.
struct TCheckCase {
  const char* Name;
  const char* Make;  // run in a folder holding the tree; $A is the archive
};

class ArchiveCheckTest : public ::testing::TestWithParam<TCheckCase> {
 protected:
  void SetUp() override {
    // The tree: a compressible 3000-byte file, a nested file and a folder whose only file is
    // empty.
    dir_.WriteFile("src/a.txt", std::string(3000, 'a'));
    dir_.WriteFile("src/folder/b.txt", "bravo");
    dir_.WriteFile("src/folder/empty/.keep", "");
    archive_ = dir_ / "made.zip";
    std::string command = GetParam().Make;
    // ours packs with the library at level 6 and names each folder and file itself.
    if (command == std::string("ours")) {
      const TCommandResult result = RunZip(PackCommandLine(
          "-S -6", archive_, dir_ / "src/", {"a.txt", "folder/", "folder/b.txt", "folder/empty/"}));
      ASSERT_EQ(result.Result, 0) << result.Output;
      return;
    }
    // Only the first $A is replaced, and the command then runs inside src.
    command.replace(command.find("$A"), 2, ShellQuoted(archive_));
    const TToolResult tool = RunTool("cd " + ShellQuoted(dir_ / "src") + " && " + command);
    ASSERT_EQ(tool.Status, 0) << tool.Output;
  }

  // Both peers must accept. If only one does, neither helper returns true and the caller's
  // assertion fails.
  static bool PeersAccept(const std::string& archive) {
    return RunTool("unzip -tqq " + ShellQuoted(archive)).Status == 0 &&
           RunTool("7z t " + ShellQuoted(archive)).Status == 0;
  }
  static bool PeersRefuse(const std::string& archive) {
    return RunTool("unzip -tqq " + ShellQuoted(archive)).Status != 0 &&
           RunTool("7z t " + ShellQuoted(archive)).Status != 0;
  }

  TTempDir dir_;
  std::string archive_;
};

// The header with that signature whose name (length field and name at the given offsets) is name.
std::size_t HeaderNamed(const std::string& bytes, std::uint32_t signature, std::size_t lengthAt,
                        std::size_t nameAt, const std::string& name) {
  // The next search starts 4 bytes past each hit, so the same signature is not found again. The
  // bounds check comes before the length or the name is read.
  for (std::size_t at = FindSignature(bytes, signature); at != std::string::npos;
       at = FindSignature(bytes, signature, at + 4)) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The length field must equal the name's size, so a.txt cannot match a longer name such as
    // ./a.txt.
    if (at + nameAt + name.size() <= bytes.size() &&
        dlls::GetU16(raw + at + lengthAt) == name.size() &&
        bytes.compare(at + nameAt, name.size(), name) == 0) {
      return at;
    }
  }
  return std::string::npos;
}

constexpr std::int32_t kCheckModes[] = {kCheckFullCrc, kCheckAll, kCheckArchiveModeZip};

TEST_P(ArchiveCheckTest, AcceptsWhatThePeersAccept) {
  ASSERT_TRUE(PeersAccept(archive_));
  const auto check = UnZipLibrary().Entry<TCheckArchiveEntry>("UnZipCheckArchive");
  for (const std::int32_t mode : kCheckModes) {
    // Non-zero means the archive was accepted.
    EXPECT_NE(check(archive_.c_str(), mode), 0) << "mode " << mode;
  }
  EXPECT_EQ(RunUnZip("-t " + Quoted(archive_)).Result, 0);
}

TEST_P(ArchiveCheckTest, RefusesDamageThePeersRefuse) {
  const std::string good = ReadFile(archive_);
  // Searching from offset 4 skips the header at the start and finds the second member's local
  // header.
  const std::size_t secondLocal = FindSignature(good, kLocalHeaderSignature, 4);
  ASSERT_NE(secondLocal, std::string::npos);
  struct TDamage {
    const char* Name;
    std::string Bytes;
    bool HeadersShowIt;  // else only reading the data does
  };
  std::string badLocal = good;
  // Changes one byte inside that header's signature.
  badLocal[secondLocal + 2] = 'X';
  // The CRC of a.txt, in both its headers.
  std::string badCrc = good;
  // Some writers store names with a leading ./; the listing decides which form a.txt takes.
  const std::string name =
      RunTool("unzip -Z1 " + ShellQuoted(archive_)).Output.find("./a.txt") != std::string::npos
          ? "./a.txt"
          : "a.txt";
  // The name length and the name sit at offsets 26 and 30 in a local header, and at 28 and 46 in a
  // central one.
  const std::size_t local = HeaderNamed(good, kLocalHeaderSignature, 26, 30, name);
  const std::size_t central = HeaderNamed(good, kCentralHeaderSignature, 28, 46, name);
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // The CRC is at offset 14 in the local header and 16 in the central one. Flipping its lowest bit
  // in both keeps the headers in agreement, so only reading the data reveals the damage.
  for (const std::size_t field : {local + 14, central + 16}) {
    PatchU32(badCrc, field,
             dlls::GetU32(reinterpret_cast<const std::uint8_t*>(good.data() + field)) ^ 1u);
  }
  // Cutting the archive in half loses the central directory, and the broken signature shows in the
  // headers. The bad CRC needs the data read, so only kCheckFullCrc must refuse it.
  const std::vector<TDamage> damages = {
      {"truncated", good.substr(0, good.size() / 2), true},
      {"badLocalHeader", badLocal, true},
      {"badCrc", badCrc, false},
  };
  const auto check = UnZipLibrary().Entry<TCheckArchiveEntry>("UnZipCheckArchive");
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    const std::string path = dir_ / (std::string(damage.Name) + ".zip");
    WriteFile(path, damage.Bytes);
    // A damage counts only if both peers refuse it.
    ASSERT_TRUE(PeersRefuse(path));
    EXPECT_EQ(check(path.c_str(), kCheckFullCrc), 0);
    if (damage.HeadersShowIt) {
      EXPECT_EQ(check(path.c_str(), kCheckAll), 0);
      EXPECT_EQ(check(path.c_str(), kCheckArchiveModeZip), 0);
    }
    EXPECT_NE(RunUnZip("-t " + Quoted(path)).Result, 0);
  }
}

// Every writer builds the same tree, and each test instance is named after Name.
INSTANTIATE_TEST_SUITE_P(
    Writers, ArchiveCheckTest,
    ::testing::Values(TCheckCase{"zip", "zip -qr $A ."}, TCheckCase{"zipFz", "zip -qr -fz $A ."},
                      TCheckCase{"bsdtar", "bsdtar -cf $A --format zip ."},
                      TCheckCase{"bsdtarStored",
                                 "bsdtar -cf $A --format zip --options zip:compression=store ."},
                      TCheckCase{"sevenZip", "7z a -tzip -bd $A . > /dev/null"},
                      TCheckCase{"python",
                                 "python3 -c \"import os, sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                 "for d, ds, fs in os.walk('.'):\n"
                                 "    for f in ds + fs:\n"
                                 "        z.write(os.path.join(d, f))\n"
                                 "\" $A"},
                      TCheckCase{"ours", "ours"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(RawNameTest, NamesInNoKnownEncodingKeepTheirBytes) {
  TTempDir dir;
  // Unflagged names: Shift-JIS, then two that are neither Shift-JIS nor UTF-8 and differ in one
  // byte. Written with ASCII stand-ins of the same length, then patched.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"S1.mp3", "\x8b\xc8.mp3"}, {"R1.mp3", "\xff\xfe.mp3"}, {"R2.mp3", "\xff\xfd.mp3"}};
  const std::string made = MakePythonArchive(dir, "made.zip",
                                             "for n in ['S1.mp3', 'R1.mp3', 'R2.mp3']:\n"
                                             "    z.writestr(n, n)\n");
  std::string bytes = ReadFile(made);
  // Every occurrence is replaced, in both headers. Each replacement is as long as the text it
  // replaces, so the name length fields still hold.
  for (const auto& [stand, raw] : names) {
    for (std::size_t at; (at = bytes.find(stand)) != std::string::npos;)
      bytes.replace(at, stand.size(), raw);
  }
  const std::string archive = dir / "raw.zip";
  WriteFile(archive, bytes);

  const TLibrary& unzip = UnZipLibrary();
  HARC handle = unzip.Entry<TOpenArchiveEntry>("UnZipOpenArchive")(nullptr, archive.c_str(),
                                                                   kOpenArchiveMode);
  ASSERT_NE(handle, nullptr);
  TMemberInfo info{};
  std::set<std::string> listed;
  // FindFirst and FindNext return 0 while a member is found.
  for (int found = unzip.Entry<TFindFirstEntry>("UnZipFindFirst")(handle, "*", &info); found == 0;
       found = unzip.Entry<TFindNextEntry>("UnZipFindNext")(handle, &info)) {
    listed.insert(info.FileName);
  }
  unzip.Entry<TCloseArchiveEntry>("UnZipCloseArchive")(handle);
  // The Shift-JIS name is listed as UTF-8, while the other two keep their bytes and stay distinct.
  EXPECT_EQ(listed, (std::set<std::string>{"曲.mp3", "\xff\xfe.mp3", "\xff\xfd.mp3"}));

  const TCommandResult result = RunUnZip("-x " + Quoted(archive) + " " + Quoted(dir / "out/"));
  ASSERT_EQ(result.Result, 0) << result.Output;
  // The contents were never patched, so each file still holds the text it was written with.
  EXPECT_EQ(ReadFile(dir / "out/曲.mp3"), "S1.mp3");
  EXPECT_EQ(ReadFile(dir / "out/\xff\xfe.mp3"), "R1.mp3");
  EXPECT_EQ(ReadFile(dir / "out/\xff\xfd.mp3"), "R2.mp3");
}

TEST(TruncatedArchiveTest, ZipSignaturesMakeItBrokenNotForeign) {
  TTempDir dir;
  dir.WriteFile("src/a.txt", std::string(5000, 'a'));
  dir.WriteFile("src/b.txt", "bravo");
  const std::string archive = dir / "good.zip";
  ASSERT_EQ(RunZip(PackCommandLine("-D -6", archive, dir / "src/", {"a.txt", "b.txt"})).Result, 0);
  const std::string good = ReadFile(archive);
  // A cut archive, or an archive tail behind junk, still shows ZIP signatures and so counts as
  // broken. Text with no signature counts as another type.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {good.substr(0, good.size() / 2), kErrorBrokenArchive},  // the local header shows a ZIP
      {good.substr(0, good.size() - 8), kErrorBrokenArchive},  // an end record cut short
      {std::string(100, 'x') + good.substr(good.size() - 40), kErrorBrokenArchive},
      {"just some text, not an archive at all", kErrorUnknownType},
  };
  int index = 0;
  for (const auto& [bytes, expected] : cases) {
    const std::string path = dir / ("case" + std::to_string(index++) + ".zip");
    WriteFile(path, bytes);
    // Extracting and listing must give the same code; all cases share out.
    EXPECT_EQ(RunUnZip("-x " + Quoted(path) + " " + Quoted(dir / "out/")).Result, expected) << path;
    EXPECT_EQ(RunUnZip("-l " + Quoted(path)).Result, expected) << path;
  }
}

}  // namespace
}  // namespace dllstest
