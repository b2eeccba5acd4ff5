// Table runners for the format back-ends: each case runs one operation of a fresh back-end
// against a fake library (the real loader, the real file name and prefix) and compares the
// command line the back-end composed with what the library received; error cases expect a
// message and no call at all. Also frees every format's process-wide binding.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archiver/backends/ARJ32.h"
#include "archiver/backends/BGA32.h"
#include "archiver/backends/CAB32.h"
#include "archiver/backends/LHA32.h"
#include "archiver/backends/RAR32.h"
#include "archiver/backends/SZIP32.h"
#include "archiver/backends/TAR32.h"
#include "archiver/backends/YZ132.h"
#include "archiver/backends/ZIP32.h"
#include "tests/archiver/FakeArchivers.h"

namespace mupak::testing {

inline void FreeAllBindings() {
  archiver::TLha32::FreeDLL();
  archiver::TArj32::FreeDLL();
  archiver::TCab32::FreeDLL();
  archiver::TTar32::FreeDLL();
  archiver::TRar32::FreeDLL();
  archiver::TBGA32::FreeDLL();
  archiver::TYZ1::FreeDLL();
  archiver::TSevenZip32::FreeDLL();
  archiver::TZip32::FreeDLL();
}

// Every test starts and ends without a binding, whoever ran before.
class BackEndTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeAllBindings(); }
  void TearDown() override { FreeAllBindings(); }
};

enum class TOp { Extract, Pack, Delete, Freshen, Sfx, ExtractMem };

// Every operation uses this archive, the folder "/base" (the output folder "/out" for Sfx),
// the one name "f.txt" (the member "m.txt" for ExtractMem).
inline constexpr const char* kArchive = "/m/a.arc";
// The empty UserOptions token, the archive, the folder, the name and the empty UserFileList.
inline const std::string kTail = "  \"/m/a.arc\" \"/base/\" \"f.txt\" ";
inline const auto kWindow = reinterpret_cast<HWND>(0x70);

using TBackEndFactory = std::function<std::unique_ptr<archiver::TArchiver>()>;
template <class TBackEnd>
TBackEndFactory Make() {
  return [] { return std::make_unique<TBackEnd>(); };
}

struct TLineCase {
  const char* Name;
  TOp Op;
  std::function<void(archiver::TArchiverOptions&)> Set;
  std::string Expected;  // "{res}" stands for the response file's path
  bool CallerWantsResponseFile = false;
  bool WithResponseFileName = false;  // ResFileName names a file in the work folder
  bool OwnerWindow = false;
  std::string Archive = kArchive;
};

struct TErrorCase {
  const char* Name;
  TOp Op;
  std::function<void(archiver::TArchiverOptions&)> Set;
  std::string Message;
};

inline void Unset(archiver::TArchiverOptions&) {}

inline std::string RunOp(archiver::TArchiver& backEnd, TOp op, HWND window,
                         const std::string& archive, const archiver::TArchiverOptions& options,
                         bool responseFile) {
  std::string line;
  const archiver::TFileList files{"f.txt"};
  switch (op) {
    case TOp::Extract:
      backEnd.Extract(window, archive, options, "/base", files, responseFile, line, {});
      break;
    case TOp::Pack:
      backEnd.Pack(window, archive, options, "/base", files, responseFile, line, {});
      break;
    case TOp::Delete:
      backEnd.Delete(window, archive, options, "/base", files, responseFile, line, {});
      break;
    case TOp::Freshen:
      backEnd.Freshen(window, archive, options, "/base", files, responseFile, line, {});
      break;
    case TOp::Sfx:
      backEnd.MakeSfx(window, archive, options, "/out", line, {});
      break;
    case TOp::ExtractMem: {
      std::uint8_t buffer[8];
      std::uint32_t written = 0;
      backEnd.ExtractToMemory(window, archive, options, "m.txt", buffer, sizeof buffer, &written,
                              line);
      break;
    }
  }
  return line;
}

inline std::string Substitute(std::string text, const std::string& marker,
                              const std::string& value) {
  for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

// The command entry (or prefix + "ExtractMem") of the variant's library receives the line.
inline void RunLineCases(const std::string& variant, const std::string& dllName,
                         const std::string& prefix, const TBackEndFactory& make,
                         const std::vector<TLineCase>& cases) {
  for (const TLineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLibraries fakes({variant});
    const auto backEnd = make();
    HWND window = nullptr;
    if (c.OwnerWindow) {
      window = kWindow;
      backEnd->SetOwnerWindow(window, nullptr);
    }
    archiver::TArchiverOptions options;
    if (c.WithResponseFileName) options.ResFileName = fakes.Work() / "names.txt";
    c.Set(options);
    const std::string line =
        RunOp(*backEnd, c.Op, window, c.Archive, options, c.CallerWantsResponseFile);
    const std::string expected = Substitute(c.Expected, "{res}", options.ResFileName);
    EXPECT_EQ(line, expected);
    const auto calls = fakes.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().Library, variant + "/" + dllName);
    EXPECT_EQ(calls.back().Entry, c.Op == TOp::ExtractMem ? prefix + "ExtractMem" : prefix);
    ASSERT_GE(calls.back().Args.size(), 2u);
    EXPECT_EQ(calls.back().Args[1], expected);
    if (c.WithResponseFileName && expected.find("\"@") != std::string::npos) {
      EXPECT_EQ(ReadFile(options.ResFileName), "\"f.txt\"\r\n");
    }
    FreeAllBindings();
  }
}

// The error is raised before anything reaches the library.
inline void RunErrorCases(const std::string& variant, const TBackEndFactory& make,
                          const std::vector<TErrorCase>& cases) {
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeLibraries fakes({variant});
    const auto backEnd = make();
    archiver::TArchiverOptions options;
    c.Set(options);
    try {
      RunOp(*backEnd, c.Op, nullptr, kArchive, options, false);
      ADD_FAILURE() << "no error";
    } catch (const framework::Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    EXPECT_TRUE(fakes.Calls().empty());
    FreeAllBindings();
  }
}

}  // namespace mupak::testing
