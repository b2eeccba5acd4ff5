// The writing thread ZIP32J.DLL packs through: pieces and patches land in the order handed over,
// and a failed write neither blocks the caller nor goes unseen.
#include "dlls/common/BackgroundWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dlls/common/FileUtil.h"
#include "tests/ScratchFolder.h"
#include "tests/TestFiles.h"

namespace dlls {
namespace {

TByteBuffer BufferOf(TBufferPool& pool, const std::string& text) {
  TByteBuffer buffer = pool.Take();
  std::memcpy(buffer.get(), text.data(), text.size());
  return buffer;
}

TEST(BackgroundWriterTest, WritesPiecesAndPatchesInTheOrderHandedOver) {
  mupak::testing::TScratchFolder dir;
  const std::string path = dir.Path() + "/out.bin";
  TBufferPool pool(64, 2);
  std::string expected;
  {
    TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.Valid());
    // A queue of one piece: most hand-overs wait for the thread.
    TBackgroundWriter writer(fd.Get(), 1);
    for (int i = 0; i < 200; ++i) {
      const std::string piece = "piece " + std::to_string(i) + ";";
      writer.Append(BufferOf(pool, piece), piece.size(), &pool);
      expected += piece;
      if (i % 50 == 49) {
        writer.WriteAt(0, reinterpret_cast<const std::uint8_t*>("PATCH"), 5);
        expected.replace(0, 5, "PATCH");
      }
    }
    writer.Append(nullptr, 0, nullptr);
    ASSERT_EQ(writer.Finish(), 0);
  }
  EXPECT_EQ(mupak::testing::ReadFile(path), expected);
}

TEST(BackgroundWriterTest, AFailedWriteIsReportedAndNeverBlocksTheCaller) {
  TFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!full.Valid()) GTEST_SKIP() << "no /dev/full here";
  TBufferPool pool(1u << 16, 4);
  TBackgroundWriter writer(full.Get(), 1u << 16);
  // Far more than the queue holds: after the failure nothing may wait for room.
  for (int i = 0; i < 100; ++i) writer.Append(pool.Take(), 1u << 16, &pool);
  EXPECT_EQ(writer.Finish(), ENOSPC);
  EXPECT_EQ(writer.Error(), ENOSPC);
}

}  // namespace
}  // namespace dlls
