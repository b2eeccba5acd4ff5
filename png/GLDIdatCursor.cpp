/*
 * Walks PNG image data chunks in place, handing out fills of at most TGLDInflater::kInputSize
 * bytes from the current IDAT chunk. At each chunk end it steps over the CRC, length and type; End
 * latches once the data runs short.
 */
#include "png/GLDIdatCursor.h"

#include <algorithm>

#include "png/GLDZLIB.h"

namespace gldpng {

namespace {

constexpr std::uint32_t kIdat = 0x49444154;  // "IDAT"

std::uint32_t BigEndian(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

std::uint32_t TGLDIdatCursor::DWord() {
  if (End) return 0;
  if (Size < 4) {
    End = true;
    return 0;
  }
  const std::uint32_t value = BigEndian(Data);
  Data += 4;
  Size -= 4;
  return value;
}

int TGLDIdatCursor::Next(const std::uint8_t*& data, unsigned& size) {
  // The next chunk's header is read here, and any type other than IDAT ends the fills.
  if (ChunkRemaining <= 0) {
    DWord();  // the CRC of the chunk used up
    ChunkRemaining = DWord();
    const std::uint32_t type = DWord();
    if (End || type != kIdat) return -1;
  }
  const std::int64_t n = std::min<std::int64_t>(ChunkRemaining, TGLDInflater::kInputSize);
  if (End || n <= 0 || n > Size) {
    End = true;
    return -1;
  }
  data = Data;
  size = static_cast<unsigned>(n);
  Data += n;
  Size -= n;
  ChunkRemaining -= n;
  return 0;
}

bool TGLDIdatCursor::Intact() const {
  if (ChunkRemaining > Size) return false;
  std::int64_t at = ChunkRemaining;
  // Each header takes 12 bytes past the current body (CRC, length, type); bodies are skipped until
  // a non-IDAT type, failing when a length overruns the data.
  while (Size - at >= 12) {
    if (BigEndian(Data + at + 8) != kIdat) return true;
    const std::int64_t length = BigEndian(Data + at + 4);
    at += 12;
    if (length > Size - at) return false;
    at += length;
  }
  return true;  // a header cut short fails the read outright, with no partial data
}

}  // namespace gldpng
