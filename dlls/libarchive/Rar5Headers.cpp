/*
 * Walks RAR5 block headers from a given offset in an archive file to the first file header, and
 * tells whether that header's extra area carries an encryption record. Each block is read with
 * positioned reads: first the CRC-and-size prefix, then the header body. The body's type, flags
 * and optional sizes say where the extra area lies and how far the block's data reaches toward the
 * next block. Any failed read or malformed number answers false.
 */
#include "dlls/libarchive/Rar5Headers.h"

#include <fcntl.h>

#include <optional>
#include <vector>

#include "dlls/common/FileUtil.h"

namespace dlls::la {
namespace {

constexpr std::uint64_t kHeaderMax = 2 * 1024 * 1024;  // RAR5 headers are at most 2 MB
constexpr std::uint64_t kFileHeader = 2;
constexpr std::uint64_t kEncryptionRecord = 1;
constexpr std::uint64_t kHasExtra = 0x1;
constexpr std::uint64_t kHasData = 0x2;
constexpr int kBlocksMax = 64;
constexpr std::int64_t kSignatureSize =
    8;  // "Rar!\x1a\x07\x01\x00"  // main and service headers before the member's own

// Reads the variable-length integers of a header, never past its end.
class TCursor {
 public:
  TCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Little-endian base-128: each byte gives its low 7 bits, and the high bit is set while more
  // bytes follow. For example, 0x85 0x01 gives 5 + 1*128 = 133. Running out of bytes, or going
  // past 10 bytes, gives nullopt.
  std::optional<std::uint64_t> Number() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && pos_ < size_; shift += 7) {
      const std::uint8_t byte = data_[pos_++];
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }
  std::size_t Pos() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

bool ReadAt(int fd, std::int64_t offset, std::vector<std::uint8_t>& bytes) {
  return PReadAll(fd, bytes.data(), bytes.size(), static_cast<std::uint64_t>(offset)) == 0;
}

// Whether the extra area holds an encryption record: records of a size, a type and data.
bool HasEncryptionRecord(const std::uint8_t* extra, std::size_t size) {
  std::size_t pos = 0;
  while (pos < size) {
    TCursor cursor(extra + pos, size - pos);
    const std::optional<std::uint64_t> length = cursor.Number();
    const std::size_t recordStart = pos + cursor.Pos();
    // A zero length, or one reaching past the extra area, ends the scan as not encrypted.
    if (!length || *length == 0 || *length > size - recordStart) return false;
    TCursor record(extra + recordStart, static_cast<std::size_t>(*length));
    const std::optional<std::uint64_t> type = record.Number();
    if (!type) return false;
    if (*type == kEncryptionRecord) return true;
    pos = recordStart + static_cast<std::size_t>(*length);
  }
  return false;
}

}  // namespace

bool Rar5FileEncrypted(const std::string& path, std::int64_t offset) {
  const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid() || offset < 0) return false;
  // An offset inside the signature is moved just past it, so 0 starts at the first header.
  if (offset < kSignatureSize) offset = kSignatureSize;
  // At most 64 blocks are stepped over before giving up.
  for (int block = 0; block < kBlocksMax; ++block) {
    // CRC32, then the header size as a number of at most 3 bytes (2 MB).
    std::vector<std::uint8_t> head(7);
    if (!ReadAt(fd.Get(), offset, head)) return false;
    TCursor sizeCursor(head.data() + 4, 3);
    const std::optional<std::uint64_t> headerSize = sizeCursor.Number();
    if (!headerSize || *headerSize == 0 || *headerSize > kHeaderMax) return false;
    // The body follows the 4-byte CRC and the size field: with a one-byte size of 13 at offset 8,
    // the body is bytes 13 to 25.
    const std::int64_t bodyStart = offset + 4 + static_cast<std::int64_t>(sizeCursor.Pos());
    std::vector<std::uint8_t> body(static_cast<std::size_t>(*headerSize));
    if (!ReadAt(fd.Get(), bodyStart, body)) return false;
    TCursor cursor(body.data(), body.size());
    const std::optional<std::uint64_t> type = cursor.Number();
    const std::optional<std::uint64_t> flags = cursor.Number();
    if (!type || !flags) return false;
    std::uint64_t extraSize = 0;
    std::uint64_t dataSize = 0;
    if ((*flags & kHasExtra) != 0) {
      const std::optional<std::uint64_t> value = cursor.Number();
      // An extra area no larger than the body keeps the pointer computed below inside the body.
      if (!value || *value > body.size()) return false;
      extraSize = *value;
    }
    if ((*flags & kHasData) != 0) {
      const std::optional<std::uint64_t> value = cursor.Number();
      if (!value) return false;
      dataSize = *value;
    }
    if (*type == kFileHeader) {
      // The extra area is the last extraSize bytes of the header body.
      return HasEncryptionRecord(body.data() + body.size() - extraSize,
                                 static_cast<std::size_t>(extraSize));
    }
    // Keeps the data size within half the int64 range before it is added to the offset.
    if (dataSize > static_cast<std::uint64_t>(INT64_MAX / 2)) return false;
    // Blocks other than file headers are skipped with their data: the next header begins after the
    // body and dataSize more bytes.
    offset = bodyStart + static_cast<std::int64_t>(body.size() + dataSize);
  }
  return false;
}

}  // namespace dlls::la
