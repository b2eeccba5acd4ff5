// Large images read from memory inflate on a second thread: they must give the same pixels,
// errors, progress, hook calls and stream positions as on one thread (and the same pixels
// and errors as from a file, which is always read on one thread).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/Streams.h"
#include "png/GLDPNGStream.h"
#include "tests/ScratchFolder.h"
#include "tests/png/PngTestSupport.h"

namespace {

using framework::TBitmap;
using pngtest::Bytes;
using pngtest::PngBuilder;

// 620 RGB rows come to 620 × 2101 = 1,302,620 filtered bytes before compression, and 620 RGBA rows
// to 620 × 2801 = 1,736,620.
constexpr int kWidth = 700;   // rows of 2101 (RGB) or 2801 (RGBA) bytes: several per slot,
constexpr int kHeight = 620;  // some straddling two, and well over the threshold in all

// Noisy rows, each filtered with a filter that cycles through all five.
Bytes FilteredRows(int width, int height, int bytesPerPixel, std::uint32_t seed) {
  // The fill loop below starts at index 1, so byte 0 is left free and pixel bytes run from 1 to
  // width × bytesPerPixel; for 700 RGB pixels length is 2101.
  const auto length = static_cast<std::size_t>(width * bytesPerPixel + 1);
  // previous starts as a zero row, so row 0 is filtered against zeros, as the first row of a PNG
  // image is; raw is reused and rewritten from index 1 on every row.
  Bytes previous(length, 0), raw(length), out;
  for (int y = 0; y < height; ++y) {
    for (std::size_t i = 1; i < length; ++i) {
      // A linear congruential step; only bits 16 to 19 of the state are used below, and the same
      // seed always gives the same rows.
      seed = seed * 1103515245u + 12345u;
      // A ramp that rises by 3 every seventh byte and with each row, plus noise from 0 to 15, cut
      // to a byte; e.g. i = 14, y = 2 gives (2 + 2) × 3 = 12 plus the noise.
      raw[i] = static_cast<std::uint8_t>((i / 7 + static_cast<std::size_t>(y)) * 3 +
                                         ((seed >> 16) & 15));
    }
    Bytes filtered(length);
    // y % 5 cycles the filter types 0 to 4, so rows 0, 5, 10 … use type 0 and every type occurs in
    // any image taller than four rows.
    gldpng::FilterRow(static_cast<gldpng::TGLDFilter>(y % 5), raw.data(), previous.data(),
                      filtered.data(), length, bytesPerPixel);
    out.insert(out.end(), filtered.begin(), filtered.end());
    // The next row is filtered against this row's unfiltered bytes, which is what a decoder
    // rebuilds, so the copy has to come after FilterRow.
    previous = raw;
  }
  return out;
}

// Adam7 rows of an image, pass by pass, each pass's rows filtered as above.
Bytes InterlacedRows(int width, int height, int bytesPerPixel) {
  Bytes out;
  // One seed per pass, raised after each, so no two passes repeat the same noise.
  std::uint32_t seed = 99;
  for (const gldpng::TGLDPass& pass : gldpng::kAdam7) {
    const int w = gldpng::PassExtent(width, pass.ColStart, pass.ColStep);
    const int h = gldpng::PassExtent(height, pass.RowStart, pass.RowStep);
    // A pass with no columns or no rows has no bytes at all in an interlaced stream, not even
    // filter bytes, so it is skipped rather than given empty rows.
    if (w == 0 || h == 0) continue;
    const Bytes rows = FilteredRows(w, h, bytesPerPixel, seed++);
    out.insert(out.end(), rows.begin(), rows.end());
  }
  return out;
}

// What one decode left behind, gathered so that threaded, single-threaded and file runs can be
// compared field by field; Error stays empty when no EGLDPNG was raised.
struct Outcome {
  std::string Error;
  Bytes Pixels;
  Bytes Mask;
  std::int64_t PositionAfter = 0;
  bool EndOfData = false;
  bool Stopped = false;
  // Every percent the bitmap's progress handler received, in order.
  std::vector<int> Progress;
  // One string per row hook call: key, row number, byte count and the reader's stream position at
  // that call.
  std::vector<std::string> Hooks;
  // Thread count of the process when row 0 reached the hook; stays 0 when the hook never ran for
  // row 0.
  std::ptrdiff_t ThreadsAtFirstRow = 0;
};

// ThreadedMemory lets the reader inflate on a second thread, SingleMemory reads the same memory on
// one thread, File reads a copy of it from disk.
enum class TSource { ThreadedMemory, SingleMemory, File };

// Counts the entries under /proc/self/task, one per thread of this process on Linux, so the thread
// check needs that filesystem.
std::ptrdiff_t ThreadCount() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                       std::filesystem::directory_iterator());
}

// Appends every scanline at its full Stride, padding included, so two results are equal only if
// size, format and every stored byte match; a bitmap with no rows gives an empty vector.
Bytes Lines(const TBitmap& bitmap) {
  Bytes out;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    out.insert(out.end(), row, row + bitmap.Stride());
  }
  return out;
}

// Decodes data from its third byte on, from memory or from a file; hooked with a row key.
Outcome DecodeFrom(const Bytes& png, TSource source, bool hooked) {
  const bool inMemory = source != TSource::File;
  // Three leading and four trailing bytes around the image make the reader start at a non-zero
  // position and show whether it reads past the image's end.
  Bytes data = {7, 7, 7};
  data.insert(data.end(), png.begin(), png.end());
  data.insert(data.end(), {9, 9, 9, 9});
  const mupak::testing::TScratchFolder folder;  // tests run side by side
  const std::string path = folder / "pipeline.png";
  framework::TMemoryStream memory(data);
  // The file always holds the same bytes as memory, so every source reads an identical datastream;
  // both streams are built on each call although only one is read.
  memory.SaveToFile(path);
  framework::TFileStream file(path, framework::fmOpenRead);
  // The cast gives the conditional one common type; TMemoryStream& and TFileStream& have none on
  // their own, and the line would not compile.
  framework::TStream& stream = inMemory ? static_cast<framework::TStream&>(memory) : file;
  // Position 3 is the first byte of the PNG signature.
  stream.SetPosition(3);

  Outcome outcome;
  TBitmap bitmap, mask;
  gldpng::TGLDPNGReadStream reader;
  reader.AlphaBitmap = &mask;
  // Only the threaded source may use the second thread; SingleMemory and File are the one-thread
  // references it is measured against.
  reader.AllowInflateThread = source == TSource::ThreadedMemory;
  reader.InflateThreadOnlyWhenIdle = false;  // the thread runs however busy the machine is
  // Progress reaches the test through the bitmap's handler, and every percent is kept so the
  // threaded and single sequences can be compared exactly.
  bitmap.OnProgress = [&](framework::TObject*, framework::TProgressStage, std::uint8_t percent,
                          bool, const framework::TRect&,
                          const std::string&) { outcome.Progress.push_back(percent); };
  if (hooked) {
    reader.RowKey = "k";
    // Key, row number, byte count and reader.Position() go into one string, so order, sizes and
    // stream position are all compared in one step.
    reader.OnReadRow = [&](framework::TObject*, std::uint8_t* row, const std::string& key,
                           int number, int bytes) {
      // Sampled only for row 0, when the threaded reader's inflating thread is expected to still
      // be running.
      if (number == 0) outcome.ThreadsAtFirstRow = ThreadCount();
      // The hook sees the stream moved on exactly as far as one thread would have.
      outcome.Hooks.push_back(key + std::to_string(number) + ":" + std::to_string(bytes) + "@" +
                              std::to_string(reader.Position()));
      // Changing the row the hook receives makes the pixels depend on that edit reaching the
      // bitmap, so a run that skipped or misplaced the hook would differ in Pixels.
      row[0] ^= 0x55;
    };
  }
  try {
    // Only EGLDPNG is caught here; any other exception leaves DecodeFrom and fails the calling
    // test.
    reader.Run(&bitmap, stream);
  } catch (const gldpng::EGLDPNG& e) {
    outcome.Error = e.Message();
  }
  // Pixels, mask and positions are taken after a failure too, so a partly decoded image must also
  // match between runs.
  outcome.Pixels = Lines(bitmap);
  outcome.Mask = Lines(mask);
  outcome.PositionAfter = stream.Position();
  outcome.EndOfData = reader.EndOfData();
  outcome.Stopped = reader.Stopped();
  return outcome;
}

// The file run is checked only for error, pixels and mask; hooks, progress, flags and positions
// are compared between the two memory runs.
void ExpectSameBothWays(const Bytes& png, bool hooked = false) {
  const Outcome threaded = DecodeFrom(png, TSource::ThreadedMemory, hooked);
  const Outcome single = DecodeFrom(png, TSource::SingleMemory, hooked);
  const Outcome file = DecodeFrom(png, TSource::File, hooked);
  EXPECT_EQ(file.Error, single.Error);
  EXPECT_TRUE(file.Pixels == single.Pixels);
  EXPECT_TRUE(file.Mask == single.Mask);
  EXPECT_EQ(threaded.Error, single.Error);
  EXPECT_EQ(threaded.PositionAfter, single.PositionAfter);
  EXPECT_EQ(threaded.EndOfData, single.EndOfData);
  EXPECT_EQ(threaded.Stopped, single.Stopped);
  EXPECT_EQ(threaded.Progress, single.Progress);
  // The size check does not stop the test, so the loop runs over the shorter list and ASSERT halts
  // at the first differing hook, printing its index.
  EXPECT_EQ(threaded.Hooks.size(), single.Hooks.size());
  for (std::size_t i = 0; i < std::min(threaded.Hooks.size(), single.Hooks.size()); ++i) {
    ASSERT_EQ(threaded.Hooks[i], single.Hooks[i]) << i;
  }
  EXPECT_TRUE(threaded.Pixels == single.Pixels);
  EXPECT_TRUE(threaded.Mask == single.Mask);
}

// An 8-bit RGB image (colour type 2) of kWidth × height whose filtered rows are handed to
// ImageSplit with pieceSize.
Bytes RgbPng(std::size_t pieceSize, int height = kHeight) {
  return PngBuilder()
      .Header(kWidth, height, 8, 2)
      .ImageSplit(FilteredRows(kWidth, height, 3, 1), pieceSize)
      .End()
      .Data();
}

// data with a byte in the middle of the compressed stream changed.
Bytes Corrupt(Bytes data, std::size_t at) {
  // XOR with 0x5A always changes the byte, as it flips four of its bits; at must lie inside data.
  data[at] ^= 0x5A;
  return data;
}

TEST(PngPipeline, RgbDecodesTheSameFromMemoryAndFromAFile) {
  // Piece sizes from 1 MiB down to an odd 8191 bytes; each must decode the same on every path and
  // without error.
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{40000}, std::size_t{8191}}) {
    SCOPED_TRACE(piece);
    const Bytes png = RgbPng(piece);
    ExpectSameBothWays(png);
    const Outcome outcome = DecodeFrom(png, TSource::ThreadedMemory, false);
    EXPECT_EQ(outcome.Error, "");
    // The reader must stop right after the image and before the four trailing bytes: the 3 leading
    // bytes plus the PNG's own length.
    EXPECT_EQ(outcome.PositionAfter, static_cast<std::int64_t>(3 + png.size()));
  }
}

// A reader with default settings also decodes the same bytes from the start of memory, and its
// pixels, turned into RGBA without a mask, must equal libpng's.
TEST(PngPipeline, PixelsMatchLibpng) {
  const Bytes png = RgbPng(65536);
  const Outcome outcome = DecodeFrom(png, TSource::ThreadedMemory, false);
  const pngtest::Rgba reference = pngtest::DecodeWithLibpng(png);
  TBitmap bitmap;
  gldpng::TGLDPNGReadStream reader;
  framework::TMemoryStream stream(png);
  reader.Run(&bitmap, stream);
  const pngtest::Rgba ours = pngtest::ToRgba(bitmap, nullptr, false);
  EXPECT_TRUE(ours.Pixels == reference.Pixels);
}

// Colour type 6 gives 4-byte RGBA pixels and 2801-byte rows; the second image is RGB with Adam7
// interlacing, selected by Header's fifth argument.
TEST(PngPipeline, RgbaAndAdam7DecodeTheSameBothWays) {
  ExpectSameBothWays(PngBuilder()
                         .Header(kWidth, kHeight, 8, 6)
                         .ImageSplit(FilteredRows(kWidth, kHeight, 4, 2), 30000)
                         .End()
                         .Data());
  ExpectSameBothWays(PngBuilder()
                         .Header(kWidth, kHeight, 8, 2, 1)
                         .ImageSplit(InterlacedRows(kWidth, kHeight, 3), 50000)
                         .End()
                         .Data());
}

TEST(PngPipeline, HooksSeeTheSameRowsAndPositions) {
  const Bytes png = PngBuilder()
                        .Header(kWidth, kHeight, 8, 2)
                        .Chunk("tpNG", {'D', 'O', 'R', '3', 1, 0, 0, 0})
                        .ImageSplit(FilteredRows(kWidth, kHeight, 3, 3), 10000)
                        .End()
                        .Data();
  ExpectSameBothWays(png, true);
  const Outcome threaded = DecodeFrom(png, TSource::ThreadedMemory, true);
  // One hook call per row: 620 calls for the 620 rows.
  EXPECT_EQ(threaded.Hooks.size(), static_cast<std::size_t>(kHeight));
  // The ring is full while the first row is in hand, so the inflating thread is still there.
  EXPECT_EQ(threaded.ThreadsAtFirstRow,
            DecodeFrom(png, TSource::SingleMemory, true).ThreadsAtFirstRow + 1);
}

TEST(PngPipeline, BrokenDataFailsAtTheSameRowBothWays) {
  Bytes rows = FilteredRows(kWidth, kHeight, 3, 4);
  // An unknown filter byte two thirds down.
  Bytes badFilter = rows;
  // Row 413 (620 × 2 / 3) starts at byte 413 × 2101 = 867,713, its filter byte; 9 is outside the
  // filter types 0 to 4.
  badFilter[static_cast<std::size_t>(kHeight * 2 / 3) * (kWidth * 3 + 1)] = 9;
  // The image data cut short, and the zlib stream ending before the last rows.
  const Bytes z = pngtest::Compress(rows);
  // Only the first half of the compressed stream, so the data stops in the middle of deflate.
  const Bytes cut(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
  // The rows minus the last five, 5 × 2101 = 10,505 bytes, compressed whole, so the zlib stream
  // ends cleanly but early.
  const Bytes shortRows(rows.begin(), rows.end() - (kWidth * 3 + 1) * 5);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"filter",
       PngBuilder().Header(kWidth, kHeight, 8, 2).ImageSplit(badFilter, 20000).End().Data()},
      {"cut", PngBuilder().Header(kWidth, kHeight, 8, 2).Chunk("IDAT", cut).End().Data()},
      {"cut, no end", PngBuilder().Header(kWidth, kHeight, 8, 2).Chunk("IDAT", cut).Data()},
      {"short",
       PngBuilder().Header(kWidth, kHeight, 8, 2).ImageSplit(shortRows, 9000).End().Data()},
      {"corrupt a third in",
       PngBuilder().Header(kWidth, kHeight, 8, 2).ImageSplit(rows, 20000).Data()},
      {"corrupt half way", PngBuilder()
                               .Header(kWidth, kHeight, 8, 2)
                               .Chunk("IDAT", Corrupt(z, z.size() / 2))
                               .End()
                               .Data()},
      {"other chunk between",
       PngBuilder()
           .Header(kWidth, kHeight, 8, 2)
           .Chunk("IDAT", cut)
           .Text("Comment", "x")
           .Chunk("IDAT", Bytes(z.begin() + static_cast<std::ptrdiff_t>(cut.size()), z.end()))
           .End()
           .Data()},
  };
  // Bound by value so the corrupt case below can change png without changing cases.
  for (auto [name, png] : cases) {
    SCOPED_TRACE(name);
    // The case is built intact and without IEND above, and only here gets its broken stretch.
    if (std::string(name) == "corrupt a third in") {
      // Within the second of several IDAT chunks, a stretch zlib itself finds broken: a byte
      // or two may only change pixels, which the checksum alone would show, and it is not
      // checked.
      for (std::size_t at = png.size() / 3; at < png.size() / 3 + 16; ++at) png[at] ^= 0x5A;
    }
    // Each broken case must fail the same way without the second thread and from a file.
    ExpectSameBothWays(png);
    // Agreement alone is not enough: the threaded run must also raise an error.
    EXPECT_NE(DecodeFrom(png, TSource::ThreadedMemory, false).Error, "");
  }
  // Cut inside the file itself: the data ends within an IDAT chunk.
  const Bytes whole = RgbPng(30000);
  ExpectSameBothWays(
      Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 3)));
}

TEST(PngPipeline, DataAroundTheRowsReadsTheSameBothWays) {
  const Bytes rows = FilteredRows(kWidth, kHeight, 3, 6);
  const Bytes z = pngtest::Compress(rows);
  // The last four bytes of a zlib stream are its Adler-32 checksum, so cutAt splits that trailer
  // off.
  const auto cutAt = static_cast<std::ptrdiff_t>(z.size() - 4);
  Bytes trailing = z;
  // 3000 bytes of 0xEE after the end of the zlib stream, inside the same IDAT chunk.
  trailing.insert(trailing.end(), 3000, 0xEE);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"more rows than the image",
       PngBuilder().Header(kWidth, kHeight - 9, 8, 2).ImageSplit(rows, 12000).End().Data()},
      {"bytes after the stream",
       PngBuilder().Header(kWidth, kHeight, 8, 2).Chunk("IDAT", trailing).End().Data()},
      {"wrong checksum", PngBuilder()
                             .Header(kWidth, kHeight, 8, 2)
                             .Chunk("IDAT", Corrupt(z, z.size() - 2))
                             .End()
                             .Data()},
      {"wrong checksum alone", PngBuilder()
                                   .Header(kWidth, kHeight, 8, 2)
                                   .Chunk("IDAT", Bytes(z.begin(), z.begin() + cutAt))
                                   .Chunk("IDAT", Corrupt(Bytes(z.begin() + cutAt, z.end()), 1))
                                   .End()
                                   .Data()},
      {"checksum alone", PngBuilder()
                             .Header(kWidth, kHeight, 8, 2)
                             .Chunk("IDAT", Bytes(z.begin(), z.begin() + cutAt))
                             .Chunk("IDAT", Bytes(z.begin() + cutAt, z.end()))
                             .End()
                             .Data()},
      {"small chunks",
       PngBuilder().Header(kWidth, kHeight, 8, 2).ImageSplit(rows, 1000).End().Data()},
  };
  for (const auto& [name, png] : cases) {
    SCOPED_TRACE(name);
    ExpectSameBothWays(png);
    // None of these may raise an error: rows beyond the header's height, bytes after the stream, a
    // wrong or split-off checksum and small chunks all load.
    EXPECT_EQ(DecodeFrom(png, TSource::ThreadedMemory, false).Error, "");
  }
}

// A reader that asks to stop once the progress reaches a value.
class TStoppingReader : public gldpng::TGLDPNGReadStream {
 public:
  explicit TStoppingReader(int stopAt) : stopAt_(stopAt) {}

 protected:
  // Calls the base first, so whatever the base does with a report still happens, then returns
  // false once percent reaches stopAt_; with stopAt_ = 50 the first report of 50 or more asks the
  // reader to stop.
  bool DoProgress(int percent) override {
    TGLDPNGReadStream::DoProgress(percent);
    return percent < stopAt_;
  }

 private:
  int stopAt_;
};

TEST(PngPipeline, StoppingLeavesTheSameStateBothWays) {
  // 618 rows: the last row reports progress, so a stop can come after every row was read.
  const Bytes png = RgbPng(20000, 618);
  std::vector<int> reported;
  {
    TBitmap bitmap;
    bitmap.OnProgress = [&](framework::TObject*, framework::TProgressStage, std::uint8_t percent,
                            bool, const framework::TRect&,
                            const std::string&) { reported.push_back(percent); };
    framework::TMemoryStream stream(png);
    gldpng::TGLDPNGReadStream reader;
    reader.Run(&bitmap, stream);
  }
  // More than five reports, so the three late stop points taken from the end of the list exist.
  ASSERT_GT(reported.size(), 5u);
  // Half way, and at the last values reported while rows are read.
  for (const int stopAt :
       {50, int{reported[reported.size() - 4]}, int{reported[reported.size() - 3]},
        int{reported[reported.size() - 2]}}) {
    SCOPED_TRACE(stopAt);
    std::vector<std::tuple<std::int64_t, bool, bool, Bytes>> results;
    // Index 0 holds the threaded run, index 1 the single-threaded one.
    for (const bool threaded : {true, false}) {
      framework::TMemoryStream stream(png);
      TBitmap bitmap;
      TStoppingReader reader(stopAt);
      reader.AllowInflateThread = threaded;
      reader.InflateThreadOnlyWhenIdle = false;
      reader.Run(&bitmap, stream);
      // Position, stopped flag, end-of-data flag and pixels, compared as one tuple below.
      results.emplace_back(stream.Position(), reader.Stopped(), reader.EndOfData(), Lines(bitmap));
    }
    EXPECT_TRUE(std::get<1>(results[0]));
    // Stopping must leave the stream short of the image's end, even at the last values reported.
    EXPECT_LT(std::get<0>(results[0]), static_cast<std::int64_t>(png.size()));
    // Positions are compared on their own first, so a mismatch there prints readable numbers.
    EXPECT_EQ(std::get<0>(results[0]), std::get<0>(results[1]));
    EXPECT_TRUE(results[0] == results[1]);
  }
}

TEST(PngPipeline, AnExceptionFromAHandlerLeavesTheSameStateBothWays) {
  // A row hook keeps the inflating thread row for row; a progress handler lets it run free.
  using TArm = std::function<void(gldpng::TGLDPNGReadStream&, TBitmap&)>;
  const std::vector<std::tuple<std::string, Bytes, TArm>> cases = {
      {"hook",
       PngBuilder()
           .Header(kWidth, kHeight, 8, 2)
           .Chunk("tpNG", {'D', 'O', 'R', '3', 1, 0, 0, 0})
           .ImageSplit(FilteredRows(kWidth, kHeight, 3, 5), 10000)
           .End()
           .Data(),
       [](gldpng::TGLDPNGReadStream& reader, TBitmap&) {
         reader.RowKey = "k";
         reader.OnReadRow = [](framework::TObject*, std::uint8_t*, const std::string&, int number,
                               int) {
           // Thrown during row 100's hook call; it is a std::runtime_error, so Run has to let it
           // out with its message in both modes.
           if (number == 100) throw std::runtime_error("hook");
         };
       }},
      {"progress", RgbPng(9000),
       [](gldpng::TGLDPNGReadStream&, TBitmap& bitmap) {
         bitmap.OnProgress = [](framework::TObject*, framework::TProgressStage,
                                std::uint8_t percent, bool, const framework::TRect&,
                                const std::string&) {
           // The first report of 60 or more throws from inside the bitmap's progress call.
           if (percent >= 60) throw std::runtime_error("progress");
         };
       }},
  };
  for (const auto& [thrown, png, arm] : cases) {
    SCOPED_TRACE(thrown);
    std::vector<std::pair<std::int64_t, std::string>> results;
    for (const bool threaded : {true, false}) {
      framework::TMemoryStream stream(png);
      TBitmap bitmap;
      gldpng::TGLDPNGReadStream reader;
      reader.AllowInflateThread = threaded;
      reader.InflateThreadOnlyWhenIdle = false;
      // Installs the case's handler on this run's reader or bitmap before Run starts.
      arm(reader, bitmap);
      std::string error;
      try {
        reader.Run(&bitmap, stream);
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
      // Stream position and message must agree between the two runs.
      results.emplace_back(stream.Position(), error);
    }
    // The threaded run must end with the handler's own message, not with one of the reader's.
    EXPECT_EQ(results[0].second, thrown);
    EXPECT_EQ(results[0], results[1]);
  }
}

}  // namespace
