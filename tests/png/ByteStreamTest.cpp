// The buffered byte streams and the zlib glue.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <utility>

#include "framework/Streams.h"
#include "png/DORStream.h"
#include "png/GLDZLIB.h"
#include "tests/ScratchFolder.h"
#include "tests/png/PngTestSupport.h"

namespace {

using framework::TMemoryStream;
using gldpng::TGLDCustomReadStream;
using gldpng::TGLDCustomWriteStream;
using pngtest::Bytes;

// Each byte is i*7 + i/256, taken modulo 256. The i/256 term keeps blocks 256 bytes apart from
// repeating, e.g. i = 256 gives (1792 + 1) mod 256 = 1, while i = 0 gives 0.
Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return b;
}

// The same bytes as an in-memory stream and as a file stream, so both read paths are run.
class Source {
 public:
  // memory_ always holds the bytes. In file mode they are saved into a fresh scratch folder and
  // reopened read-only, and that file is the stream Stream() hands out.
  Source(const Bytes& bytes, bool inMemory) : memory_(bytes) {
    if (!inMemory) {
      // The scratch folder is created only in file mode. folder_ is declared before file_, so it
      // is destroyed after the file is closed.
      const std::string path = folder_.emplace() / "bytestream.bin";
      memory_.SaveToFile(path);
      file_ = std::make_unique<framework::TFileStream>(path, framework::fmOpenRead);
    }
  }
  framework::TStream& Stream() {
    // The cast gives both arms of the conditional the base type TStream&.
    return file_ ? static_cast<framework::TStream&>(*file_) : memory_;
  }

 private:
  TMemoryStream memory_;
  std::optional<mupak::testing::TScratchFolder> folder_;  // tests run side by side
  std::unique_ptr<framework::TFileStream> file_;
};

// The parameter is true for a memory source and false for a file source, matching the names given
// at instantiation.
class ByteReader : public testing::TestWithParam<bool> {};

// A data size of 0 means reading to the stream's end, as the larger tests rely on. On an empty
// stream EndOfData is true at once, and reads give zero.
TEST_P(ByteReader, EmptyDataEndsAtOnce) {
  Source source({}, GetParam());
  TGLDCustomReadStream reader;
  reader.StartRead(source.Stream(), 0);
  EXPECT_TRUE(reader.EndOfData());
  EXPECT_EQ(reader.ReadDWord(), 0u);
  EXPECT_EQ(reader.ReadByte(), 0);
}

// Reading 65534 bytes first places the DWord at offsets 65534 to 65537, so it straddles offset
// 65536, which the test treats as the buffer end. Values are assembled big-endian, with the first
// byte most significant.
TEST_P(ByteReader, BigEndianValuesAcrossTheBufferEnd) {
  const Bytes data = Counting(4 * 65536);
  Source source(data, GetParam());
  TGLDCustomReadStream reader;
  reader.StartRead(source.Stream(), 0);
  Bytes head(65534);
  ASSERT_EQ(reader.ReadBlock(head.data(), 65534), 65534);
  const std::uint32_t expected =
      (data[65534] << 24u) | (data[65535] << 16u) | (data[65536] << 8u) | data[65537];
  EXPECT_EQ(reader.ReadDWord(), expected);
  EXPECT_EQ(reader.ReadWord(), static_cast<std::uint16_t>((data[65538] << 8) | data[65539]));
  // A block larger than the buffer, partly bypassing it.
  Bytes block(150000);
  ASSERT_EQ(reader.ReadBlock(block.data(), 150000), 150000);
  EXPECT_EQ(block, Bytes(data.begin() + 65540, data.begin() + 65540 + 150000));
  // After the block the reader stands at 65540 + 150000 = 215540, so after the skip the next byte
  // is data[215640].
  EXPECT_TRUE(reader.Skip(100));
  EXPECT_EQ(reader.ReadByte(), data[65540 + 150000 + 100]);
}

// A data size of 10 limits reading although the stream holds 100 bytes. A read that would cross
// the limit returns 0 and consumes nothing, so the position stays at 8.
TEST_P(ByteReader, ReadingPastTheDataSizeSticks) {
  Source source(Counting(100), GetParam());
  TGLDCustomReadStream reader;
  reader.StartRead(source.Stream(), 10);
  Bytes block(8);
  ASSERT_EQ(reader.ReadBlock(block.data(), 8), 8);
  EXPECT_EQ(reader.ReadDWord(), 0u);  // would pass byte 10
  EXPECT_TRUE(reader.EndOfData());
  EXPECT_EQ(reader.ReadByte(), 0);  // the stream holds more, the data size does not
  EXPECT_EQ(reader.Position(), 8);
}

// Asking for zero bytes, by ReadBlock or by Skip, marks the reader stopped. After that even a
// one-byte read with data left returns nothing, and Skip(0) itself reports false.
TEST_P(ByteReader, ZeroLengthReadsAndSkipsStop) {
  for (const bool skip : {false, true}) {
    Source source(Counting(100), GetParam());
    TGLDCustomReadStream reader;
    reader.StartRead(source.Stream(), 0);
    std::uint8_t b = 0;
    if (skip) {
      EXPECT_FALSE(reader.Skip(0));
    } else {
      EXPECT_EQ(reader.ReadBlock(&b, 0), 0);
    }
    EXPECT_TRUE(reader.Stopped());
    EXPECT_EQ(reader.ReadBlock(&b, 1), 0);
  }
}

// With SkipMacBinary set, StartRead skips a 128-byte header when bytes 0 and 74 are zero. It does
// not skip when byte 0 is 137, the first PNG signature byte, or when the input is exactly 128
// bytes long.
TEST_P(ByteReader, MacBinaryHeaderSkipRules) {
  struct Case {
    const char* Name;
    Bytes Data;
    bool Skipped;
  };
  // mac is 200 bytes of 1 with bytes 0 and 74 cleared. png differs from it only in byte 0.
  Bytes mac(200, 1);
  mac[0] = mac[74] = 0;
  Bytes png = mac;
  png[0] = 137;
  const Case cases[] = {{"bytes 0 and 74 zero", mac, true},
                        {"PNG signature first", png, false},
                        {"exactly 128 bytes", Bytes(mac.begin(), mac.begin() + 128), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Source source(c.Data, GetParam());
    TGLDCustomReadStream reader;
    reader.SkipMacBinary = true;
    reader.StartRead(source.Stream(), 0);
    EXPECT_EQ(reader.MacBinarySkipped(), c.Skipped);
    EXPECT_EQ(reader.Position(), c.Skipped ? 128 : 0);
  }
}

// FinishRead leaves the underlying stream after the bytes the reader consumed, not after what it
// had buffered. Starting at 10, a DWord and a 70000-byte skip leave it at 70014.
TEST_P(ByteReader, FinishLeavesTheStreamAfterTheBytesConsumed) {
  Source source(Counting(100000), GetParam());
  source.Stream().SetPosition(10);
  TGLDCustomReadStream reader;
  reader.StartRead(source.Stream(), 0);
  reader.ReadDWord();
  reader.Skip(70000);
  reader.FinishRead();
  EXPECT_EQ(source.Stream().Position(), 10 + 4 + 70000);
}

// Names the instances Memory and File in test output instead of 1 and 0.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, ByteReader, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "Memory" : "File";
                         });

// Small writes wait in the writer's buffer until a block too large for it arrives or Flush is
// called. The first 104 bytes are therefore not in the target yet.
TEST(ByteWriter, BuffersSmallWritesAndPassesLargeOnes) {
  TMemoryStream target;
  TGLDCustomWriteStream writer;
  writer.StartWrite(target);
  writer.WriteDWord(0x01020304);
  const Bytes big = Counting(70000);
  writer.WriteBlock(big.data(), 100);
  EXPECT_EQ(target.Size(), 0);  // still buffered
  writer.WriteBlock(big.data(), static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(writer.Total(), 4 + 100 + 70000);  // the buffer went first, then the block directly
  writer.WriteBlock(big.data(), 5);
  writer.Flush();
  Bytes expected = {1, 2, 3, 4};
  expected.insert(expected.end(), big.begin(), big.begin() + 100);
  expected.insert(expected.end(), big.begin(), big.end());
  expected.insert(expected.end(), big.begin(), big.begin() + 5);
  EXPECT_EQ(target.Bytes(), expected);
  // A zero-length block stops the writer as it stops the reader. The later DWord and Flush add
  // nothing, so the target keeps its 4 + 100 + 70000 + 5 = 70109 bytes.
  writer.WriteBlock(big.data(), 0);
  EXPECT_TRUE(writer.Stopped());
  writer.WriteDWord(7);
  writer.Flush();
  EXPECT_EQ(target.Size(), static_cast<std::int64_t>(expected.size()));
}

// Reset starts at 0. Each phase maps its own progress onto part of the overall range, and Step
// returns the new overall percentage, or -1 when that would not move forward.
TEST(Progress, PhasesShareTheRange) {
  gldpng::TGLDProgress progress;
  EXPECT_EQ(progress.Reset(), 0);
  progress.OpenPhase(gldpng::TGLDProgress::pkBytes, 0, 30, 0);
  EXPECT_EQ(progress.Step(500, 1000), 14);  // half of 30 % of 99
  EXPECT_EQ(progress.Step(400, 1000), -1);  // never backwards
  progress.OpenPhase(gldpng::TGLDProgress::pkUnits, 10, 98, 0);
  EXPECT_EQ(progress.Step(10, 0), 29 + 68);
  // End reports 100 once and -1 when called again.
  EXPECT_EQ(progress.End(), 100);
  EXPECT_EQ(progress.End(), -1);
}

// Filtering then unfiltering gives the row back, for every filter and pixel width.
TEST(Filters, RoundTripEveryFilter) {
  // Byte 0 of every row is the filter-type byte, so prev has it cleared and only bytes 1 onward
  // are compared after the round trip.
  const Bytes prev = [] {
    Bytes p = Counting(61);
    p[0] = 0;
    return p;
  }();
  Bytes raw = Counting(61);
  std::reverse(raw.begin(), raw.end());
  // bpp is the byte distance to the same byte of the previous pixel, which Sub, Average and Paeth
  // predict from.
  for (const int bpp : {1, 2, 3, 4, 6, 8}) {
    for (const auto filter :
         {gldpng::ftNone, gldpng::ftSub, gldpng::ftUp, gldpng::ftAverage, gldpng::ftPaeth}) {
      Bytes row(raw.size());
      gldpng::FilterRow(filter, raw.data(), prev.data(), row.data(), row.size(), bpp);
      // FilterRow writes the filter type into byte 0, and UnfilterRow reads it from there to undo
      // the filter in place.
      EXPECT_EQ(row[0], filter);
      ASSERT_TRUE(gldpng::UnfilterRow(row.data(), prev.data(), row.size(), bpp));
      EXPECT_EQ(Bytes(row.begin() + 1, row.end()), Bytes(raw.begin() + 1, raw.end()))
          << int(filter) << " " << bpp;
    }
  }
  // PNG defines filter types 0 to 4 only, so a row marked 5 is refused.
  Bytes bad = {5, 1, 2};
  EXPECT_FALSE(gldpng::UnfilterRow(bad.data(), prev.data(), bad.size(), 1));
}

// The same with noisy bytes, so sums and means wrap, and with row lengths that do and do not
// hold whole pixels.
TEST(Filters, RoundTripNoisyRows) {
  // A fixed linear congruential generator keeps the noisy rows the same on every run. Bits 16 to
  // 23 of the seed become each byte.
  std::uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  // Lengths 1 to 79 include a row of only the filter byte, rows shorter than one pixel and rows
  // ending in a partial pixel for every bpp.
  for (std::size_t length = 1; length < 80; ++length) {
    Bytes prev(length), raw(length);
    for (std::size_t i = 0; i < length; ++i) {
      prev[i] = next();
      raw[i] = next();
    }
    for (const int bpp : {1, 2, 3, 4, 6, 8}) {
      for (const auto filter :
           {gldpng::ftNone, gldpng::ftSub, gldpng::ftUp, gldpng::ftAverage, gldpng::ftPaeth}) {
        Bytes row(length);
        gldpng::FilterRow(filter, raw.data(), prev.data(), row.data(), row.size(), bpp);
        ASSERT_TRUE(gldpng::UnfilterRow(row.data(), prev.data(), row.size(), bpp));
        EXPECT_EQ(Bytes(row.begin() + 1, row.end()), Bytes(raw.begin() + 1, raw.end()))
            << int(filter) << " " << bpp << " " << length;
      }
    }
  }
}

// A row of one repeated value counts as uniform and a counting row does not. The same counts array
// serves both calls.
TEST(Filters, UniformRowsAreMarked) {
  std::array<std::uint32_t, 256> counts{};
  const Bytes uniform(100, 7);
  EXPECT_TRUE(gldpng::UniformRow(uniform.data(), uniform.size(), counts));
  const Bytes varied = Counting(100);
  EXPECT_FALSE(gldpng::UniformRow(varied.data(), varied.size(), counts));
}

// The adaptive filter's measure: each byte taken as a signed value, the magnitudes summed
// (16 bytes at a time and one by one alike); stopping early still gives at least the limit.
TEST(Filters, AbsoluteSumOfSignedBytes) {
  // The expected sum maps a byte b to b below 128 and to 256 - b otherwise, e.g. 0xFF gives 1 and
  // 0x80 gives 128. None of the case lengths is a multiple of 16, so each run ends in the
  // one-by-one tail.
  const Bytes counting = Counting(1001);
  std::uint64_t countingSum = 0;
  for (const std::uint8_t b : counting) countingSum += b < 128 ? b : 256 - b;
  Bytes plusMinusOne(300);
  for (std::size_t i = 0; i < plusMinusOne.size(); ++i) plusMinusOne[i] = i % 2 ? 0xFF : 0x01;
  const std::pair<Bytes, std::uint64_t> cases[] = {
      {Bytes(37, 0), 0},           {plusMinusOne, 300},         {Bytes(20, 0x80), 20 * 128},
      {Bytes(17, 0x7F), 17 * 127}, {Bytes(33, 0x81), 33 * 127}, {counting, countingSum},
  };
  for (const auto& [data, sum] : cases) {
    EXPECT_EQ(gldpng::AbsoluteSum(data.data(), data.size(), UINT64_MAX), sum) << data.size();
  }
  // With a limit of 500 the sum may stop early. The result is at least the limit but below the
  // full sum.
  EXPECT_GE(gldpng::AbsoluteSum(counting.data(), counting.size(), 500), 500u);
  EXPECT_LT(gldpng::AbsoluteSum(counting.data(), counting.size(), 500), countingSum);
}

// Short rows are judged without writing the candidates out: the sum is the written row's.
TEST(Filters, FilteredSumIsTheSumOfTheFilteredRow) {
  // FilteredSum takes the rows without their filter-type byte, hence the +1 offsets and length -
  // 1.
  for (const int bpp : {1, 3, 4, 8}) {
    for (std::size_t length = 2; length < 70; length += 7) {
      const Bytes raw = Counting(length);
      Bytes prev = Counting(length + 5);
      prev.resize(length);
      for (const auto filter :
           {gldpng::ftNone, gldpng::ftSub, gldpng::ftUp, gldpng::ftAverage, gldpng::ftPaeth}) {
        Bytes out(length);
        gldpng::FilterRow(filter, raw.data(), prev.data(), out.data(), length, bpp);
        EXPECT_EQ(gldpng::FilteredSum(filter, raw.data() + 1, prev.data() + 1, length - 1, bpp,
                                      UINT64_MAX),
                  gldpng::AbsoluteSum(out.data() + 1, length - 1, UINT64_MAX))
            << int(filter) << " " << bpp << " " << length;
      }
    }
  }
}

// Compresses rows with a deflater and returns the filter chosen for each.
std::vector<int> ChosenFilters(const std::vector<Bytes>& rows, int bitsPerPixel, int mode,
                               int depth) {
  // The output callback throws away the compressed bytes, since only the filter recorded after
  // each WriteRow matters here. The first row is filtered against an all-zero previous row.
  gldpng::TGLDDeflater deflater;
  EXPECT_EQ(deflater.Start(6, 0, [](const std::uint8_t*, std::size_t) { return 0; }), 0);
  deflater.SetRowFormat(rows[0].size(), bitsPerPixel, mode, depth);
  Bytes prev(rows[0].size(), 0);
  std::vector<int> chosen;
  for (Bytes row : rows) {
    EXPECT_EQ(deflater.WriteRow(row.data(), prev.data(), row.size()), 0);
    chosen.push_back(deflater.LastFilter());
    prev = row;
  }
  EXPECT_EQ(deflater.Finish(), 0);
  return chosen;
}

TEST(Deflater, FilterChoiceByMode) {
  // Byte 0 stays 0 as the filter byte. At a 3-byte pixel distance the differences are only 12 or
  // 5, e.g. byte 4 is 16 and byte 1 is 4.
  Bytes ramp(301);
  for (std::size_t i = 1; i < ramp.size(); ++i)
    ramp[i] = static_cast<std::uint8_t>(i * 3 + (i % 7));
  const Bytes uniform(301, 9);
  struct Case {
    const char* Name;
    int Mode, Depth;
    std::vector<Bytes> Rows;
    std::vector<int> Expected;
  };
  // Expected values use PNG filter numbers: 0 None, 1 Sub, 2 Up, 3 Average. Mode 0 chooses
  // adaptively, while modes 3 and 7 fix Up and None for every row.
  const Case cases[] = {
      {"one repeated byte, adaptive", 0, 24, {uniform, uniform}, {0, 0}},
      {"4-bit source, adaptive", 0, 4, {ramp, ramp}, {0, 0}},
      {"mode 7 is None", 7, 24, {ramp, ramp}, {0, 0}},
      {"mode 3 is Up", 3, 24, {ramp, ramp}, {2, 2}},
      {"a uniform Sub candidate is taken at once", 0, 24, {ramp, ramp}, {1, 1}},
      // One RGBA pixel per row, the second half the first: Average predicts it exactly, and
      // a row this short is never taken as uniform for having few byte values.
      {"short rows go by the smallest sum",
       0,
       24,
       {{0, 200, 100, 50, 254}, {0, 100, 50, 25, 127}},
       {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<int> chosen =
        ChosenFilters(c.Rows, c.Rows[0].size() == 5 ? 32 : 24, c.Mode, c.Depth);
    for (std::size_t i = 0; i < c.Expected.size(); ++i) {
      EXPECT_EQ(chosen[i], c.Expected[i]) << i;
    }
  }
}

// collect records the size of each output piece and joins the pieces in order. A requested buffer
// of 262144 is brought down to 32768, while 256 is kept as given.
TEST(Deflater, BufferSizeBoundsAndOutput) {
  gldpng::TGLDDeflater deflater;
  std::vector<std::size_t> pieces;
  Bytes compressed;
  const auto collect = [&](const std::uint8_t* data, std::size_t n) {
    pieces.push_back(n);
    compressed.insert(compressed.end(), data, data + n);
    return 0;
  };
  ASSERT_EQ(deflater.Start(6, 262144, collect), 0);
  EXPECT_EQ(deflater.BufferSize(), 32768);
  deflater.End();
  ASSERT_EQ(deflater.Start(0, 256, collect), 0);
  EXPECT_EQ(deflater.BufferSize(), 256);
  const Bytes data = Counting(1000);
  ASSERT_EQ(deflater.Write(data.data(), data.size()), 0);
  ASSERT_EQ(deflater.Finish(), 0);
  // Every piece but the last fills the 256-byte buffer exactly. uncompress restoring the 1000
  // bytes shows the joined pieces form one complete zlib stream.
  ASSERT_GE(pieces.size(), 4u);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], 256u);
  uLongf size = 1000;
  Bytes back(size);
  ASSERT_EQ(
      uncompress(back.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())),
      Z_OK);
  EXPECT_EQ(back, data);
}

// ReadRow calls the fill callback whenever it runs out of input. Handing over one byte per call
// makes each row span many fills, and the callback's -1 signals that z is used up.
TEST(Inflater, ReadsRowsAcrossFills) {
  const Bytes rows = pngtest::NoneFilteredRows({Counting(50), Counting(50)});
  const Bytes z = pngtest::Compress(rows);
  std::size_t at = 0;
  gldpng::TGLDInflater inflater;
  ASSERT_EQ(inflater.Start([&](gldpng::TGLDInflater& self) {
    if (at >= z.size()) return -1;
    self.SetInput(z.data() + at, 1);  // one byte at a time
    ++at;
    return 0;
  }),
            0);
  // Each compressed row is 51 bytes, the filter byte followed by the 50 counting bytes.
  Bytes row(51), prev(51, 0);
  ASSERT_EQ(inflater.ReadRow(row.data(), prev.data(), row.size(), 8), 0);
  EXPECT_EQ(Bytes(row.begin() + 1, row.end()), Counting(50));
  ASSERT_EQ(inflater.ReadRow(row.data(), prev.data(), row.size(), 8), 0);
  EXPECT_NE(inflater.ReadRow(row.data(), prev.data(), row.size(), 8), 0);  // the stream has ended
}

}  // namespace
