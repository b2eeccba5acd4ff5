/*
 * Implements the stream base's derived operations on top of Read, Write and Seek, a memory stream
 * over a growable vector, and a file stream over a POSIX descriptor. The memory stream keeps its
 * capacity in the vector's size and its logical end in size_, so bytes between them are not part
 * of the stream. File errors become exceptions that carry the file name and the system's message.
 */
#include "framework/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/FileIO.h"

namespace framework {

// Measures by seeking to the end, then seeks back so the caller's position is unchanged.
std::int64_t TStream::Size() {
  const std::int64_t position = Position();
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) {
  throw EStreamError("Stream cannot change its size");
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

// With count 0 the source is rewound and copied whole; otherwise copying starts at its current
// position. The buffer holds at most 64 KiB, and a source that runs short makes ReadBuffer throw.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t kChunk = 65536;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
  for (std::int64_t left = count; left > 0;) {
    const std::int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

std::int64_t TCustomMemoryStream::Read(void* buffer, std::int64_t count) {
  // Reads only what lies between the position and the end: size 10, position 7, count 5 gives 3; a
  // position past the end or a negative count gives 0.
  const std::int64_t n =
      std::clamp<std::int64_t>(size_ - position_, 0, std::max<std::int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, Memory() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TCustomMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                            : origin == TSeekOrigin::soCurrent ? position_
                                                               : size_;
  const std::int64_t target = base + offset;
  // Only negative positions are refused; seeking past the end is allowed, and a later Write
  // extends the stream up to the new end.
  if (target < 0) throw EStreamError("Invalid stream position");
  position_ = target;
  return position_;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
  stream.WriteBuffer(Memory(), size_);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

TMemoryStream::TMemoryStream(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {
  size_ = static_cast<std::int64_t>(data_.size());
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t end = position_ + count;
  if (end > static_cast<std::int64_t>(data_.size())) {
    // Geometric growth keeps many small writes linear.
    data_.resize(std::max<std::size_t>(static_cast<std::size_t>(end), data_.size() * 3 / 2 + 256));
  }
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  size_ = std::max(size_, end);
  return count;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw EStreamError("Invalid stream size");
  data_.resize(static_cast<std::size_t>(size));
  size_ = size;
  // Shrinking below the position moves the position to the new end.
  position_ = std::min(position_, size_);
}

void TMemoryStream::Clear() {
  data_.clear();
  size_ = position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  // The source is always rewound and read whole; SetSize also shrinks this stream when the source
  // is smaller.
  stream.SetPosition(0);
  const std::int64_t size = stream.Size();
  SetSize(size);
  stream.ReadBuffer(data_.data(), size);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  LoadFromStream(file);
}

std::vector<std::uint8_t> TMemoryStream::Bytes() const {
  // Only the first size_ bytes are returned; the spare capacity from geometric growth is left out.
  return {data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(size_)};
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
  if (mode == fmCreate) {
    // fmCreate truncates an existing file and opens it for both reading and writing; 0666 is
    // further limited by the process umask.
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      throw EFCreateError(
          Format("Cannot create file \"%s\". %s", {fileName, std::strerror(errno)}));
    }
    return;
  }
  // Only the low two bits choose the access mode; a value of 3 in them falls back to read-only.
  const int flags = (mode & 3) == fmOpenWrite       ? O_WRONLY
                    : (mode & 3) == fmOpenReadWrite ? O_RDWR
                                                    : O_RDONLY;
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) {
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, std::strerror(errno)}));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::size_t got = 0;
  if (count <= 0) return 0;
  // A nonzero error raises with the file name; otherwise the count in got is returned, and
  // ReadBuffer checks it against the count asked for.
  if (const int error = platform::ReadAll(fd_, buffer, static_cast<std::size_t>(count), got);
      error != 0) {
    RaiseLastOSError("read " + fileName_, error);
  }
  return static_cast<std::int64_t>(got);
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // A failed write counts as nothing written; WriteBuffer reports the short write.
  return platform::WriteAll(fd_, buffer, static_cast<std::size_t>(count)) == 0 ? count : 0;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (result < 0) RaiseLastOSError("seek " + fileName_);
  return result;
}

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) RaiseLastOSError("resize " + fileName_);
  // After truncation a position beyond the new end is moved back to it, because lseek alone would
  // leave it past the end.
  if (Position() > size) SetPosition(size);
}

}  // namespace framework
