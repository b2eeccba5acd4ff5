// Our ARJ reader against archives the arj program makes while the test runs: every method
// extracts to the tree that was packed, garbled and split members give their codes, and damaged
// archives give a result code, never a crash or a hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "dlls/arj/ArjReader.h"
#include "dlls/common/FileUtil.h"
#include "tests/dlls/CodecSamples.h"
#include "tests/dlls/DllTestSupport.h"

namespace dllstest {
namespace {

using dlls::TResult;
using dlls::arj::TArjMember;
using dlls::arj::TArjReader;

void MakeSampleTree(const TTempDir& dir) {
  dir.MakeFolder("src/sub/日本語");
  dir.WriteFile("src/prose.txt", SampleText(120000, 1));
  dir.WriteFile("src/noise.bin", RandomBytes(40000, 2));
  dir.WriteFile("src/empty.txt", "");
  dir.WriteFile("src/same.bin", std::string(50000, 'z'));
  std::string mixed;
  for (int i = 0; i < 20; ++i) mixed += SampleText(2500, 10 + i % 4) + RandomBytes(300, 20 + i);
  dir.WriteFile("src/sub/mixed.bin", mixed);
  dir.WriteFile("src/sub/日本語/表示.txt", SampleText(7000, 3));
}

// The arj program packing the files below src (recursively) into archive with the switches.
void Arj(const TTempDir& dir, const std::string& switches, const std::string& archive) {
  const TToolResult packed =
      RunTool("cd " + ShellQuoted(dir / "src") + " && timeout 120 arj a -r -y " + switches + " " +
              ShellQuoted(archive) + " '*'");
  ASSERT_EQ(packed.Status, 0) << packed.Output;
}

// Every member's result and data; the good ones are also written below out unless it is empty.
struct TExtraction {
  TResult Walk;  // the header walk
  std::map<std::string, TResult> Members;
  std::map<std::string, std::string> Data;
};

TExtraction ExtractAll(const std::string& archive, const std::string& out) {
  TExtraction extraction;
  const dlls::TFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  TArjReader reader;
  extraction.Walk = reader.Open(fd.Get());
  for (bool atEnd = false; extraction.Walk.Ok();) {
    TArjMember member;
    extraction.Walk = reader.Next(member, atEnd);
    if (!extraction.Walk.Ok() || atEnd) break;
    std::string& data = extraction.Data[member.Name];
    TResult result = reader.Extract(member, [&](std::span<const std::uint8_t> bytes) -> TResult {
      data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return {};
    });
    if (result.Ok() && !member.IsDirectory() && !out.empty()) {
      const std::string path = out + "/" + member.Name;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      WriteFile(path, data);
      const utimbuf times{member.MTime, member.MTime};
      ::utime(path.c_str(), &times);
    }
    extraction.Members[member.Name] = result;
  }
  return extraction;
}

TTree FilesOnly(const TTree& tree) {
  TTree files;
  for (const auto& [path, entry] : tree)
    if (entry.Kind == 'f') files[path] = entry;
  return files;
}

TEST(ArjReaderTest, EveryMethodExtractsThePackedTree) {
  const TTempDir dir;
  MakeSampleTree(dir);
  const TTree expected = FilesOnly(ScanTree(dir / "src"));
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE(method);
    const std::string archive = dir / ("m" + std::to_string(method) + ".arj");
    Arj(dir, "-m" + std::to_string(method), archive);
    const std::string out = dir / ("out" + std::to_string(method));
    const TExtraction extraction = ExtractAll(archive, out);
    EXPECT_TRUE(extraction.Walk.Ok()) << extraction.Walk.Message;
    for (const auto& [name, result] : extraction.Members)
      EXPECT_TRUE(result.Ok()) << name << ": " << result.Message;
    EXPECT_EQ(FilesOnly(ScanTree(out)), expected);
  }
}

TEST(ArjReaderTest, GarbledAndSplitMembersGiveTheirCodes) {
  const TTempDir dir;
  dir.MakeFolder("src");
  dir.WriteFile("src/big.bin", RandomBytes(90000, 5));
  const struct {
    const char* Switches;
    std::int32_t Code;
  } cases[] = {{"-gsecret", dlls::kErrorPassword}, {"-v40k", dlls::kErrorMethod}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Switches);
    const std::string archive = dir / "special.arj";
    std::filesystem::remove(archive);
    Arj(dir, c.Switches, archive);
    const TExtraction extraction = ExtractAll(archive, dir / "out");
    ASSERT_EQ(extraction.Members.count("big.bin"), 1u);
    const TResult& result = extraction.Members.at("big.bin");
    EXPECT_EQ(result.Code, c.Code);
    EXPECT_NE(result.Message.find("big.bin"), std::string::npos) << result.Message;
  }
}

TEST(ArjReaderTest, DamagedArchivesGiveACode) {
  const TTempDir dir;
  dir.MakeFolder("src");
  dir.WriteFile("src/a.txt", SampleText(3000, 8));
  dir.WriteFile("src/b.txt", SampleText(2000, 9));
  for (int method : {1, 4}) {
    SCOPED_TRACE(method);
    const std::string archive = dir / "good.arj";
    std::filesystem::remove(archive);
    Arj(dir, "-m" + std::to_string(method), archive);
    const std::string good = ReadFile(archive);
    const std::string damaged = dir / "damaged.arj";
    const TExtraction intact = ExtractAll(archive, "");
    ASSERT_EQ(intact.Data.size(), 2u);
    // Every byte changed in turn, and every length cut short: some result, never a crash, and
    // whatever is reported good is the packed data (a change the format cannot notice, as in
    // the block size of a single block or the padding bits of the last byte, changes nothing).
    for (std::size_t at = 0; at < good.size(); ++at) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
      WriteFile(damaged, bytes);
      const TExtraction extraction = ExtractAll(damaged, "");
      for (const auto& [name, result] : extraction.Members) {
        if (result.Ok()) {
          EXPECT_EQ(extraction.Data.at(name), intact.Data.at(name)) << at;
        }
      }
    }
    for (std::size_t size = 0; size + 1 < good.size(); size += 7) {
      WriteFile(damaged, good.substr(0, size));
      EXPECT_FALSE(ExtractAll(damaged, "").Walk.Ok()) << "size " << size;
    }
  }
}

}  // namespace
}  // namespace dllstest
