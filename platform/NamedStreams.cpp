/*
 * Presents a file's extended attributes in the "user." namespace as named data streams.
 * TBackupReader lays a file out as a run of streams, each a fixed header followed by its data:
 * first the file's own content, read from the file on demand, then one stream per user attribute,
 * whose value was copied into memory when the reader was built. TStreamFile opens a
 * "path:name:$DATA" name as the value of one attribute and a plain name as the file.
 * VolumeSupportsUserAttributes tells whether the file system holding a path keeps such attributes.
 */
#include "platform/NamedStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/LongPath.h"
#include "platform/Paths.h"

namespace platform {
namespace {

constexpr std::string_view kUserPrefix = "user.";
constexpr std::string_view kDataSuffix = ":$DATA";

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// 20 bytes of little-endian fields, then the name: id (4), attributes (4), size (8), name length
// in bytes (4). The attribute "user.x" becomes the name ":x:$DATA", 16 bytes in UTF-16LE, for a
// 36-byte header.
std::string StreamHeader(std::uint32_t id, std::uint64_t size, std::string_view utf16Name) {
  std::string header;
  PutLittleEndian(header, id, 4);
  PutLittleEndian(header, 0, 4);  // attributes: an ordinary stream
  PutLittleEndian(header, size, 8);
  PutLittleEndian(header, utf16Name.size(), 4);
  header += utf16Name;
  return header;
}

// The attribute names of the open file, as listxattr gives them.
bool ListAttributes(int fd, std::vector<std::string>& names) {
  std::vector<char> buffer;
  for (;;) {
    // Size first, then fill; the pair repeats when the list grew in between. A first call failing
    // with ENOTSUP counts as success with no names.
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // no attributes at all on this file system
    buffer.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;  // ERANGE: attributes were added meanwhile
  }
  // The list is NUL-separated names; strnlen keeps a last name without its NUL inside the buffer.
  for (std::size_t pos = 0; pos < buffer.size();) {
    const std::size_t len = ::strnlen(buffer.data() + pos, buffer.size() - pos);
    names.emplace_back(buffer.data() + pos, len);
    pos += len + 1;
  }
  return true;
}

// Get is called like fgetxattr: a null buffer asks for the size, and the read repeats when the
// value grew in between.
template <class Get>
bool ReadAttributeValue(Get get, std::string& value) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

}  // namespace

bool VolumeSupportsUserAttributes(std::string_view path) {
  std::string probe = ExpandFileName(path);
  struct stat st {};
  // A FIFO, socket or device is never opened: its folder answers for the volume.
  while ((!StatLongPath(probe, st, true) || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) &&
         probe != "/") {
    // A missing path climbs through its folders: "/mnt/x/new.txt" is tried as "/mnt/x", then
    // "/mnt", until something suitable exists or "/" is reached.
    probe = ExtractFileDir(ExcludeTrailingPathDelimiter(probe));
    if (probe.empty()) probe = "/";
  }
  const TFileHandle file = S_ISDIR(st.st_mode)
                               ? OpenLongPath(probe, O_RDONLY | O_DIRECTORY | O_NONBLOCK)
                               : OpenFileForRead(probe);
  if (!file.Valid()) return false;
  char value = 0;
  // Reading an attribute no file sets: ENODATA means attributes are kept and this one is absent,
  // ERANGE that it exists with a longer value.
  if (::fgetxattr(file.Get(), "user.mupak.probe", &value, sizeof value) >= 0) return true;
  return errno == ENODATA || errno == ERANGE;
}

bool SplitStreamName(std::string_view streamName, std::string& path, std::string& name) {
  if (streamName.size() <= kDataSuffix.size() || !streamName.ends_with(kDataSuffix)) return false;
  const std::string_view rest = streamName.substr(0, streamName.size() - kDataSuffix.size());
  const std::size_t colon = FindLastChar(rest, ':');
  // FindLastChar takes the last colon, so "a:b.txt:s:$DATA" gives path "a:b.txt" and name "s", and
  // "a.txt::$DATA" gives an empty name; a colon at the very start leaves no path.
  if (colon == std::string_view::npos || colon == 0) return false;
  path.assign(rest.substr(0, colon));
  name.assign(rest.substr(colon + 1));
  return true;
}

TBackupReader::TBackupReader(std::string_view path) : file_(OpenFileForRead(path)) {
  struct stat st {};
  if (!file_.Valid()) return;
  if (::fstat(file_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    file_.Close();
    errno = EISDIR;
    return;
  }
  // The file's own data comes first as an unnamed stream; its size is taken now, while its bytes
  // are read only when Read reaches them.
  streams_.push_back({StreamHeader(kBackupData, static_cast<std::uint64_t>(st.st_size), {}),
                      static_cast<std::uint64_t>(st.st_size),
                      {},
                      true});
  std::vector<std::string> names;
  // When the attributes cannot be listed the reader stays valid with the data stream alone.
  if (!ListAttributes(file_.Get(), names)) return;
  for (const std::string& attribute : names) {
    if (!attribute.starts_with(kUserPrefix) || attribute.size() == kUserPrefix.size()) continue;
    std::string value;
    const int fd = file_.Get();
    auto get = [fd, &attribute](void* out, std::size_t size) {
      return ::fgetxattr(fd, attribute.c_str(), out, size);
    };
    if (!ReadAttributeValue(get, value)) continue;  // removed meanwhile
    const std::string streamName =
        ":" + attribute.substr(kUserPrefix.size()) + std::string(kDataSuffix);
    const std::string utf16 = ConvertEncoding(streamName, "UTF-8", "UTF-16LE");
    streams_.push_back({StreamHeader(kBackupAlternateData, value.size(), utf16), value.size(),
                        std::move(value), false});
  }
}

bool TBackupReader::ReadData(const TStream& stream, std::uint64_t offset, char* out,
                             std::size_t count, std::size_t& got) {
  got = 0;
  if (!stream.IsData) {
    got = count;
    std::memcpy(out, stream.Value.data() + offset, count);
    return true;
  }
  // EIO when the file shrank since it was opened.
  if (const int error = PReadAll(file_.Get(), out, count, offset); error != 0) {
    errno = error;
    return false;
  }
  got = count;
  return true;
}

bool TBackupReader::Read(void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (!Valid()) {
    errno = EBADF;
    return false;
  }
  auto* out = static_cast<char*>(buffer);
  // current_ indexes streams_ and offset_ counts bytes into that stream's header plus data. With a
  // 20-byte header and 10 data bytes, count 25 copies the header, then 5 data bytes, leaving
  // offset_ at 25. True with got below count means every stream is done.
  while (got < count && current_ < streams_.size()) {
    const TStream& stream = streams_[current_];
    const std::uint64_t headerSize = stream.Header.size();
    // A finished stream, or one without data once its header is out, moves on to the next before
    // anything is copied.
    if (offset_ == headerSize + stream.Size) {
      ++current_;
      offset_ = 0;
      continue;
    }
    std::size_t n = 0;
    if (offset_ < headerSize) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(count - got, headerSize - offset_));
      std::memcpy(out + got, stream.Header.data() + offset_, n);
    } else {
      const std::uint64_t dataOffset = offset_ - headerSize;
      const auto wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(count - got, stream.Size - dataOffset));
      if (!ReadData(stream, dataOffset, out + got, wanted, n)) return false;
    }
    got += n;
    offset_ += n;
  }
  return true;
}

bool TBackupReader::Seek(std::uint64_t count, std::uint64_t& moved) {
  moved = 0;
  if (current_ >= streams_.size()) return false;
  const TStream& stream = streams_[current_];
  const std::uint64_t headerSize = stream.Header.size();
  // Only data can be skipped: inside a header, or after the last stream, nothing moves.
  if (offset_ < headerSize) return false;
  // The skip stops at the end of the current stream: with a 20-byte header, 10 data bytes and
  // offset_ 22, asking for 100 moves 8 and returns false.
  moved = std::min(count, headerSize + stream.Size - offset_);
  offset_ += moved;
  return moved == count;
}

TStreamFile::TStreamFile(std::string_view streamName) {
  struct stat st {};
  std::string path;
  std::string name;
  // A name that lstat finds as it stands is opened as that file, so a real file whose name holds
  // colons wins over the stream reading.
  if (!StatLongPath(streamName, st, false) && SplitStreamName(streamName, path, name)) {
    file_ = OpenFileForRead(path);
    if (name.empty()) {
      valid_ = file_.Valid();
      return;
    }
    // The attribute is read through the file's handle, which reaches it at any depth.
    const TFileHandle file = std::move(file_);
    if (!file.Valid()) return;
    // The stream name is converted from ANSI to UTF-8 for the attribute name, and the value is
    // read whole into value_.
    const std::string attribute = std::string(kUserPrefix) + AnsiToUtf8(name);
    auto get = [&file, &attribute](void* out, std::size_t size) {
      return ::fgetxattr(file.Get(), attribute.c_str(), out, size);
    };
    named_ = true;
    valid_ = ReadAttributeValue(get, value_);
    return;
  }
  file_ = OpenFileForRead(streamName);
  valid_ = file_.Valid();
}

bool TStreamFile::Read(void* buffer, std::size_t count, std::size_t& got) {
  if (!valid_) {
    errno = EBADF;
    got = 0;
    return false;
  }
  if (!named_) return file_.Read(buffer, count, got);
  // Named streams read from value_; at its end got is 0 and the call still succeeds.
  got = std::min(count, value_.size() - position_);
  std::memcpy(buffer, value_.data() + position_, got);
  position_ += got;
  return true;
}

}  // namespace platform
