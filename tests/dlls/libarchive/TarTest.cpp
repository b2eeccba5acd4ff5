// TAR32.DLL against GNU tar: archives it writes read by GNU tar with the same names, bytes,
// times and modes; archives GNU tar writes (gnu, posix, ustar under gzip, bzip2, xz) extracted to
// the same tree; the archive type by content; hostile and broken archives refused with nothing
// written outside the destination or left half-written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dlls/libarchive/LaTestSupport.h"

namespace {

using namespace latest;  // NOLINT

// The cases with no switch expect the compression to follow the extension. plain.tar's empty Magic
// compares an empty prefix. The xz magic is split into two literals because a hex escape keeps
// consuming hex digits and would swallow the 7.
TEST(TarTest, ArchivesOursWritesAreReadByGnuTar) {
  const struct {
    const char* Archive;
    const char* Switch;
    std::string Magic;
  } cases[] = {
      {"plain.tar", "", ""},
      {"gzip.tgz", "-z", "\x1f\x8b"},
      {"level.tar.gz", "-z1", "\x1f\x8b"},
      {"named.tar.gz", "", "\x1f\x8b"},
      {"bzip.tbz", "-B9", "BZh9"},
      {"named.tar.bz2", "", "BZh"},
      {"xz.txz", "",
       "\xfd"
       "7zXZ"},
      {"zstd.tar.zst", "", "\x28\xb5\x2f\xfd"},
  };
  TTempDir dir;
  MakeSampleTree(dir / "src");
  // Scanned once from the source. Every extraction below, by GNU tar and by the library, must
  // equal it, modes included.
  const auto expected = ScanWithModes(dir / "src");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string archive = dir / c.Archive;
    // c, the switch, -f archive, then -o with the base folder the quoted names are relative to.
    const TCommandResult packed = RunTar(std::string("c ") + c.Switch + " -f " + Quoted(archive) +
                                         " -o " + Quoted(dir / "src/") + " " + SampleNames());
    ASSERT_EQ(packed.Result, 0) << packed.Output;
    EXPECT_EQ(ReadFile(archive).substr(0, c.Magic.size()), c.Magic);
    const TToolResult listing = RunTool("tar -tvf " + ShellQuoted(archive) + " --full-time");
    ASSERT_EQ(listing.Status, 0) << listing.Output;
    EXPECT_NE(listing.Output.find("日本語の名前.txt"), std::string::npos) << listing.Output;
    // script.sh is 18 bytes with mode 0755. Its line must show rwxr-xr-x, owner and group 0/0, and
    // the time MakeSampleTree set.
    EXPECT_NE(listing.Output.find("-rwxr-xr-x 0/0              18 2020-"), std::string::npos)
        << listing.Output;
    EXPECT_NE(listing.Output.find("dangling -> nowhere"), std::string::npos) << listing.Output;
    const std::string byGnu = dir / (std::string(c.Archive) + ".gnu");
    MakeFolder(byGnu);
    const TToolResult extracted =
        RunTool("tar -xf " + ShellQuoted(archive) + " -C " + ShellQuoted(byGnu));
    ASSERT_EQ(extracted.Status, 0) << extracted.Output;
    EXPECT_EQ(ScanWithModes(byGnu), expected);
    // data.bin, 70004 bytes, spans many 512-byte tar blocks. GNU tar's standard output must give
    // it back whole.
    EXPECT_EQ(RunTool("tar -xOf " + ShellQuoted(archive) + " sub/data.bin").Output,
              ReadFile(dir / "src/sub/data.bin"));
    // Read back by ourselves, the times keep their fraction (to the 100 ns of a file time).
    const std::string byUs = dir / (std::string(c.Archive) + ".ours");
    const TCommandResult ours = RunTar("x -f " + Quoted(archive) + " -o " + Quoted(byUs + "/"));
    ASSERT_EQ(ours.Result, 0) << ours.Output;
    EXPECT_EQ(ScanWithModes(byUs), expected);
    // MakeSampleTree wrote 123456789 ns. Kept in 100 ns units, that is 123456700.
    EXPECT_EQ(MtimeNanoseconds(byUs + "/plain.txt"), 123456700);
  }
}

TEST(TarTest, GzipOverManyChunksIsOneStreamGzipReads) {
  // Several of the 1 MiB pieces compressed apart, text and noise, with matches across the cuts.
  TTempDir dir;
  std::string text;
  // Lines are added until the text reaches 5u << 20 = 5242880 bytes, more than five pieces. line %
  // 977 repeats the text every 977 lines, so matches reach back across the cuts.
  for (int line = 0; text.size() < (5u << 20); ++line) {
    text += "line " + std::to_string(line % 977) + " of a text that repeats itself\n";
  }
  std::string noise(1500000, '\0');
  std::uint32_t state = 1;
  // Each byte is the top 8 bits of a 32-bit unsigned state stepped by multiply and add, wrapping
  // mod 2^32. The fixed seed 1 makes the noise the same on every run.
  for (char& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  dir.WriteFile("src/text.txt", text);
  dir.WriteFile("src/noise.bin", noise);
  const std::string archive = dir / "big.tgz";
  const TCommandResult packed = RunTar("c -z9 -f " + Quoted(archive) + " -o " +
                                       Quoted(dir / "src/") + " \"text.txt\" \"noise.bin\"");
  ASSERT_EQ(packed.Result, 0) << packed.Output;
  // gzip -t checks every member in the file, not just the first.
  EXPECT_EQ(RunTool("gzip -t " + ShellQuoted(archive)).Status, 0);
  EXPECT_EQ(RunTool("tar -xOzf " + ShellQuoted(archive) + " text.txt").Output, text);
  EXPECT_EQ(RunTool("tar -xOzf " + ShellQuoted(archive) + " noise.bin").Output, noise);
  // The chunks are gzip members in a row: other readers take them as one file too.
  EXPECT_EQ(RunTool("bsdtar -xOzf " + ShellQuoted(archive) + " noise.bin").Output, noise);
  // 7z's messages on stderr are dropped, so only the decompressed tar stream reaches tar.
  EXPECT_EQ(RunTool("7z x -so " + ShellQuoted(archive) + " 2>/dev/null | tar -xO text.txt").Output,
            text);
  // tarfile.open with no mode detects the compression itself.
  EXPECT_EQ(RunTool("python3 -c 'import sys, tarfile; sys.stdout.buffer.write(tarfile.open("
                    "sys.argv[1]).extractfile(\"noise.bin\").read())' " +
                    ShellQuoted(archive))
                .Output,
            noise);
  // Within a per mille of gzip -9 over the same tar stream.
  const TToolResult single = RunTool("gzip -dc " + ShellQuoted(archive) + " | gzip -9 -c | wc -c");
  const double ours = static_cast<double>(ReadFile(archive).size());
  // E.g. a single stream of 2,000,000 bytes lets ours reach just under 2,002,000.
  EXPECT_LT(ours, std::stod(single.Output) * 1.001) << single.Output;
}

TEST(TarTest, ArchivesGnuTarWritesAreExtractedToTheSameTree) {
  TTempDir dir;
  MakeSampleTree(dir / "src");
  const auto expected = ScanWithModes(dir / "src");
  // Three formats times three filters give nine archives, all named .tar whatever the filter, so
  // the library must tell the compression from content.
  for (const char* format : {"gnu", "posix", "ustar"}) {
    for (const char* filter : {"-z", "-j", "-J"}) {
      const std::string name = std::string(format) + filter;
      SCOPED_TRACE(name);
      const std::string archive = dir / (name + ".tar");
      const TToolResult made =
          RunTool("tar --format=" + std::string(format) + " " + filter + " -cf " +
                  ShellQuoted(archive) + " -C " + ShellQuoted(dir / "src") + " .");
      ASSERT_EQ(made.Status, 0) << made.Output;
      const std::string out = dir / (name + ".out/");
      const TCommandResult extracted = RunTar("x -f " + Quoted(archive) + " -o " + Quoted(out));
      ASSERT_EQ(extracted.Result, 0) << extracted.Output;
      EXPECT_EQ(ScanWithModes(out), expected);
    }
  }
}

// Extraction reads the archive once, each member as it comes; a hard link, whose data is an
// earlier member's, and names that select nothing are dealt with after the pass.
TEST(TarTest, SelectedMembersAndHardLinksAreExtractedInOnePass) {
  TTempDir dir;
  MakeSampleTree(dir / "src");
  // hard.txt is a hard link to plain.txt. With plain.txt listed first, GNU tar stores hard.txt as
  // a link to it.
  ASSERT_EQ(RunTool("cd " + ShellQuoted(dir / "src") +
                    " && ln plain.txt hard.txt && tar -czf ../linked.tgz plain.txt sub hard.txt")
                .Status,
            0);
  // The second case selects hard.txt without plain.txt, so its data comes from a member not being
  // extracted. The third names nothing.txt, which matches no member. sub/data.bin is still
  // extracted and the call returns kErrorNoFiles.
  const struct {
    const char* Names;
    std::int32_t Result;
    std::vector<std::string> Files;
  } cases[] = {
      {"", kResultOk, {"plain.txt", "hard.txt", "sub/data.bin", "sub/deeper/script.sh"}},
      {"\"hard.txt\" \"sub/data.bin\"", kResultOk, {"hard.txt", "sub/data.bin"}},
      {"\"sub/data.bin\" \"nothing.txt\"", kErrorNoFiles, {"sub/data.bin"}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Names);
    // out1/, out2/, out3/. The trailing slash lets member names be appended directly below.
    const std::string out = dir / ("out" + std::to_string(++number) + "/");
    const TCommandResult result =
        RunTar("x -f " + Quoted(dir / "linked.tgz") + " -o " + Quoted(out) + " " + c.Names);
    EXPECT_EQ(result.Result, c.Result) << result.Output;
    std::vector<std::string> files;
    // Only regular files count. Both lists are sorted because scan order and table order differ.
    for (const auto& [name, entry] : ScanTree(out)) {
      if (entry.Kind == 'f') files.push_back(name);
    }
    std::vector<std::string> expected = c.Files;
    std::sort(expected.begin(), expected.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expected);
    for (const std::string& name : files) {
      // hard.txt is compared with src/hard.txt, the same inode as plain.txt.
      EXPECT_EQ(ReadFile(out + name), ReadFile(dir / ("src/" + name))) << name;
    }
  }
}

TEST(TarTest, PlainCompressedFilesAreOneMember) {
  TTempDir dir;
  WriteFile(dir / "notes.txt", "a plain file, compressed on its own\n");
  // -k keeps notes.txt as the reference copy beside each compressed one.
  ASSERT_EQ(RunTool("cd " + ShellQuoted(dir.Path()) +
                    " && gzip -k notes.txt && bzip2 -k notes.txt && mkdir out")
                .Status,
            0);
  for (const char* archive : {"notes.txt.gz", "notes.txt.bz2"}) {
    SCOPED_TRACE(archive);
    // Removed first, so a notes.txt left by the .gz case cannot pass the .bz2 check.
    RemoveTree(dir / "out/notes.txt");
    const TCommandResult result =
        RunTar("x -f " + Quoted(dir / archive) + " -o " + Quoted(dir / "out/"));
    ASSERT_EQ(result.Result, 0) << result.Output;
    // A plain compressed file extracts as one member, named without its suffix.
    EXPECT_EQ(ReadFile(dir / "out/notes.txt"), ReadFile(dir / "notes.txt"));
  }
}

TEST(TarTest, GetArchiveTypeTellsTheKindByContent) {
  TTempDir dir;
  MakeSampleTree(dir / "src");
  WriteFile(dir / "text.txt", "not an archive at all\n");
  WriteFile(dir / "empty.tar", "");
  const std::string make = "cd " + ShellQuoted(dir.Path()) + " && ";
  // a.bin is a.tgz under a name with no archive suffix. Its type equals a.tgz's only if content
  // decides.
  ASSERT_EQ(RunTool(make + "tar -cf a.tar -C src . && gzip -kc a.tar > a.tgz && bzip2 -kc a.tar > "
                           "a.tbz && xz -kc a.tar > a.txz && gzip -kc text.txt > text.gz && "
                           "bzip2 -kc text.txt > text.bz2 && cp a.tgz a.bin")
                .Status,
            0);
  // Looked up by name, and it must be found before the calls below use it.
  const auto type = TarLibrary().Entry<TGetArchiveTypeEntry>("TarGetArchiveType");
  ASSERT_NE(type, nullptr);
  const struct {
    const char* Name;
    std::int32_t Type;
  } cases[] = {{"a.tar", 1},     {"a.tgz", 2},      {"a.bin", 2}, {"text.gz", 4},
               {"a.tbz", 6},     {"text.bz2", 7},   {"a.txz", 1}, {"text.txt", 0},
               {"empty.tar", 0}, {"missing.tar", 0}};
  // empty.tar and the absent missing.tar both give 0 rather than a failure code.
  for (const auto& c : cases) {
    EXPECT_EQ(type((dir / c.Name).c_str()), c.Type) << c.Name;
  }
}

// A tar archive built member by member with python's tarfile, for names no tar writer makes.
void MakeHostileTar(const TTempDir& dir, const std::string& archive, const std::string& members) {
  // members holds entries separated by ';', each split on ',' into kind, name and value. Kind l
  // makes a symlink to value, any other kind a file holding value. So neither names nor values can
  // contain ',' or ';'.
  const TToolResult made = RunPython(dir,
                                     "import io, sys, tarfile\n"
                                     "t = tarfile.open(sys.argv[1], 'w')\n"
                                     "for entry in sys.argv[2].split(';'):\n"
                                     "    kind, name, value = entry.split(',')\n"
                                     "    info = tarfile.TarInfo(name)\n"
                                     "    if kind == 'l':\n"
                                     "        info.type = tarfile.SYMTYPE\n"
                                     "        info.linkname = value\n"
                                     "        t.addfile(info)\n"
                                     "    else:\n"
                                     "        info.size = len(value)\n"
                                     "        t.addfile(info, io.BytesIO(value.encode()))\n"
                                     "t.close()\n",
                                     {archive, members});
  ASSERT_EQ(made.Status, 0) << made.Output;
}

TEST(TarTest, HostileAndBrokenArchivesWriteNothingOutsideOrHalfDone) {
  TTempDir dir;
  MakeFolder(dir / "outside");
  MakeSampleTree(dir / "src");
  ASSERT_EQ(RunTool("tar -czf " + ShellQuoted(dir / "whole.tgz") + " -C " +
                    ShellQuoted(dir / "src") + " .")
                .Status,
            0);
  const std::string whole = ReadFile(dir / "whole.tgz");
  // The first half of a gzip stream, so the archive breaks part way through its members.
  WriteFile(dir / "cut.tgz", whole.substr(0, whole.size() / 2));
  MakeHostileTar(dir, dir / "dotdot.tar", "f,../escaped.txt,x");
  MakeHostileTar(dir, dir / "absolute.tar", "f," + dir.Path() + "/outside/abs.txt,x");
  // A link hop pointing at the outside folder, then a file written through hop. Following the link
  // would land the file in outside.
  MakeHostileTar(dir, dir / "throughlink.tar",
                 "l,hop," + dir.Path() + "/outside;f,hop/through.txt,x");
  const struct {
    const char* Archive;
    std::int32_t Result;
  } cases[] = {{"cut.tgz", kErrorBrokenArchive},
               {"dotdot.tar", kErrorUnsafePath},
               {"absolute.tar", kErrorUnsafePath},
               {"throughlink.tar", kErrorUnsafePath}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string out = dir / (std::string(c.Archive) + ".out/");
    // Each archive gets its own existing destination.
    MakeFolder(out);
    const TCommandResult result = RunTar("x -f " + Quoted(dir / c.Archive) + " -o " + Quoted(out));
    EXPECT_EQ(result.Result, c.Result) << result.Output;
    // What was written before the refusal is whole.
    for (const auto& [name, entry] : ScanTree(out)) {
      // A name holding .mupak-part would be a partial file left behind. For the broken archive,
      // every regular file written must match its source byte for byte.
      EXPECT_EQ(name.find(".mupak-part"), std::string::npos) << name;
      if (entry.Kind == 'f' && c.Result == kErrorBrokenArchive) {
        EXPECT_EQ(entry.Content, ReadFile(dir / ("src/" + name))) << name;
      }
    }
  }
  // dotdot.tar's ../escaped.txt, taken from its out folder, would land at dir/escaped.txt.
  EXPECT_TRUE(ListDir(dir / "outside").empty());
  EXPECT_FALSE(Exists(dir / "escaped.txt"));
}

TEST(TarTest, NamesNotInUtf8AreReadAsCp932) {
  TTempDir dir;
  const TToolResult made =
      RunPython(dir,
                "import io, sys, tarfile\n"
                "t = tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT,"
                " encoding='cp932')\n"
                "info = tarfile.TarInfo('\u65e5\u672c\u8a9e/\u540d\u524d.txt')\n"
                "info.size = 2\n"
                "t.addfile(info, io.BytesIO(b'ok'))\n"
                "t.close()\n",
                {dir / "cp932.tar"});
  ASSERT_EQ(made.Status, 0) << made.Output;
  const TCommandResult result =
      RunTar("x -f " + Quoted(dir / "cp932.tar") + " -o " + Quoted(dir / "out/"));
  ASSERT_EQ(result.Result, 0) << result.Output;
  // The same characters must come back as the folder and file names on disk.
  EXPECT_EQ(ReadFile(dir / "out/日本語/名前.txt"), "ok");
}

TEST(TarTest, TheArchiveIsNeverPackedIntoItself) {
  TTempDir dir;
  MakeSampleTree(dir / "src");
  // self.tar already sits inside the folder packed with ., so the walk over . meets the very file
  // being written.
  WriteFile(dir / "src/self.tar", "an older archive of the same name");
  const TCommandResult result =
      RunTar("c -f " + Quoted(dir / "src/self.tar") + " -o " + Quoted(dir / "src/") + " \".\"");
  ASSERT_EQ(result.Result, 0) << result.Output;
  const TToolResult listing = RunTool("tar -tf " + ShellQuoted(dir / "src/self.tar"));
  // Neither the old nor the new self.tar may appear as a member, while the rest of src must.
  EXPECT_EQ(listing.Output.find("self.tar"), std::string::npos) << listing.Output;
  EXPECT_NE(listing.Output.find("plain.txt"), std::string::npos) << listing.Output;
}

TEST(TarTest, AFailedPackLeavesTheOldArchiveAsItWas) {
  TTempDir dir;
  MakeSampleTree(dir / "src");
  WriteFile(dir / "old.tar", "the old archive");
  // missing.txt does not exist, so the pack fails even though plain.txt is there.
  const TCommandResult result = RunTar("c -f " + Quoted(dir / "old.tar") + " -o " +
                                       Quoted(dir / "src/") + " \"plain.txt\" \"missing.txt\"");
  EXPECT_NE(result.Result, 0) << result.Output;
  // The old archive keeps its bytes and no temporary file is left beside it.
  EXPECT_EQ(ReadFile(dir / "old.tar"), "the old archive");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"old.tar", "src"}));
  // A file that cannot be read fails the pack the same way.
  WriteFile(dir / "src/locked.txt", "secret");
  ::chmod((dir / "src/locked.txt").c_str(), 0);
  // Mode 0 stops only an unprivileged reader. The folders and archive are opened to that user, so
  // only locked.txt fails.
  OpenToEveryone({dir.Path(), dir / "src", dir / "old.tar"});
  EXPECT_EQ(RunUnprivileged([&] {
              const TCommandResult failed =
                  RunTar("c -f " + Quoted(dir / "old.tar") + " -o " + Quoted(dir / "src/") +
                         " \"plain.txt\" \"locked.txt\"");
              // Printed so a failing run shows the library's messages.
              std::fprintf(stderr, "%s", failed.Output.c_str());
              return failed.Result == kErrorCannotRead;
            }),
            0);
  EXPECT_EQ(ReadFile(dir / "old.tar"), "the old archive");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"old.tar", "src"}));
}

}  // namespace
