#include "dlls/lha/LhaWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "dlls/common/FileUtil.h"
#include "dlls/lha/Crc16.h"
#include "dlls/lha/Lh5Encoder.h"
#include "platform/CodePage.h"

namespace dlls::lha {
namespace {

constexpr std::size_t kReadChunk = 1 << 16;
constexpr std::size_t kMaxHeader = 0xFFFF;

// Extended header types of level-2 headers.
constexpr std::uint8_t kExtCommon = 0x00;  // holds the header CRC
constexpr std::uint8_t kExtName = 0x01;
constexpr std::uint8_t kExtFolder = 0x02;  // parts separated (and ended) by 0xFF
constexpr std::uint8_t kExtUtf16Name = 0x44;
constexpr std::uint8_t kExtUtf16Folder = 0x45;  // parts separated (and ended) by 0xFFFF
constexpr std::uint8_t kExtCodePage = 0x46;     // the code page of the names
constexpr std::uint8_t kExtUnixMode = 0x50;
constexpr std::uint32_t kCodePageUtf8 = 65001;
constexpr std::uint32_t kCodePageCp932 = 932;

void PutU16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// One extended header: its size goes into the field the header ends with (the previous one's
// "next size"), then its type, payload and a "next size" of 0 for the end.
void PutExt(std::string& out, std::uint8_t type, const std::string& payload) {
  const std::size_t size = 1 + payload.size() + 2;
  out[out.size() - 2] = static_cast<char>(size & 0xFF);
  out[out.size() - 1] = static_cast<char>((size >> 8) & 0xFF);
  out.push_back(static_cast<char>(type));
  out += payload;
  PutU16(out, 0);
}

// A folder path as the extended header holds it: each part (converted) followed by the separator.
template <class TConvert>
std::string FolderField(const std::string& folder, const std::string& separator, TConvert convert) {
  std::string field;
  std::size_t start = 0;
  while (start <= folder.size()) {
    const std::size_t slash = folder.find('/', start);
    const std::size_t end = slash == std::string::npos ? folder.size() : slash;
    field += convert(folder.substr(start, end - start));
    field += separator;
    start = end + 1;
  }
  return field;
}

// A name part in the archive's encoding; false when it cannot be written exactly.
bool Encode(const std::string& utf8, TNameCharset charset, std::string& out) {
  if (charset == TNameCharset::Utf8) {
    out = utf8;
    return true;
  }
  out = platform::ConvertEncoding(utf8, "UTF-8", "CP932");
  return platform::ConvertEncoding(out, "CP932", "UTF-8") == utf8;
}

}  // namespace

TLhaWriter::TLhaWriter(int fd, TNameCharset charset, std::uint64_t start)
    : fd_(fd), charset_(charset), offset_(start) {}

TResult TLhaWriter::HeaderFor(const TLhaEntry& entry, const TData& data,
                              std::string& header) const {
  std::string path = entry.Name;
  while (!path.empty() && path.back() == '/') path.pop_back();
  // A link is "path|target", split into folder and name at its last "/" as LHA for Unix does.
  if (!entry.Directory && !entry.LinkTarget.empty()) path += "|" + entry.LinkTarget;
  std::string folder = path, name;
  if (!entry.Directory) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  std::string encodedName, encodedFolder;
  if (!Encode(name, charset_, encodedName) || !Encode(folder, charset_, encodedFolder))
    return {kErrorCannotWrite, "The name cannot be written in CP932: " + entry.Name};

  header.clear();
  PutU16(header, 0);  // header size, set below
  header += data.Method;
  PutU32(header, data.Packed);
  PutU32(header, data.Original);
  PutU32(header, static_cast<std::uint32_t>(entry.MTime));
  header.push_back(0x20);  // the MS-DOS archive attribute, as LHA writes it
  header.push_back(2);     // header level
  PutU16(header, data.Crc);
  header.push_back(charset_ == TNameCharset::Utf8 ? 'U' : 'M');
  PutU16(header, 0);  // size of the first extended header, set below
  const std::size_t firstExt = header.size();
  PutExt(header, kExtCommon, std::string(2, '\0'));
  std::string codePage;
  PutU32(codePage, charset_ == TNameCharset::Utf8 ? kCodePageUtf8 : kCodePageCp932);
  PutExt(header, kExtCodePage, codePage);
  if (!entry.Directory) PutExt(header, kExtName, encodedName);
  const auto same = [](const std::string& part) { return part; };
  if (!folder.empty()) PutExt(header, kExtFolder, FolderField(encodedFolder, "\xFF", same));
  if (charset_ == TNameCharset::Utf8 && platform::IsValidUtf8(path)) {
    // Readers that do not take the names as UTF-8 by themselves find them here.
    const auto utf16 = [](const std::string& part) {
      return platform::ConvertEncoding(part, "UTF-8", "UTF-16LE");
    };
    if (!entry.Directory) PutExt(header, kExtUtf16Name, utf16(name));
    if (!folder.empty())
      PutExt(header, kExtUtf16Folder, FolderField(folder, std::string("\xFF\xFF", 2), utf16));
  }
  std::string mode;
  const mode_t type = entry.Directory ? S_IFDIR : !entry.LinkTarget.empty() ? S_IFLNK : S_IFREG;
  PutU16(mode, type | (entry.Mode & 07777));
  PutExt(header, kExtUnixMode, mode);
  // An end mark has size 0; a header whose size ends in a zero byte gets a pad byte, as LHA does.
  if ((header.size() & 0xFF) == 0) header.push_back('\0');
  if (header.size() > kMaxHeader)
    return {kErrorTooLarge, "The name is too long for an LHA header: " + entry.Name};

  header[0] = static_cast<char>(header.size() & 0xFF);
  header[1] = static_cast<char>(header.size() >> 8);
  const std::uint16_t crc =
      Crc16(0, reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
  header[firstExt + 1] = static_cast<char>(crc & 0xFF);
  header[firstExt + 2] = static_cast<char>(crc >> 8);
  return {};
}

TResult TLhaWriter::Put(const void* data, std::size_t size, std::uint64_t at) {
  if (const int error = PWriteAll(fd_, data, size, at); error != 0)
    return WriteFailure("Cannot write the archive", error);
  return {};
}

TResult TLhaWriter::AddDirectory(const TLhaEntry& entry) {
  TLhaEntry folder = entry;
  folder.Directory = true;
  folder.LinkTarget.clear();
  return AddEmpty(folder);
}

TResult TLhaWriter::AddLink(const TLhaEntry& entry) {
  TLhaEntry link = entry;
  link.Directory = false;
  if (link.LinkTarget.empty()) return {kErrorInternal, "A link without a target: " + entry.Name};
  return AddEmpty(link);
}

TResult TLhaWriter::AddEmpty(const TLhaEntry& entry) {
  std::string header;
  if (TResult result = HeaderFor(entry, {"-lhd-", 0, 0, 0}, header); !result.Ok()) return result;
  if (TResult result = Put(header.data(), header.size(), offset_); !result.Ok()) return result;
  offset_ += header.size();
  return {};
}

TResult TLhaWriter::AddFile(const TLhaEntry& entry, int input) {
  struct stat info {};
  if (::fstat(input, &info) != 0) return SystemFailure(kErrorCannotRead, entry.Name, errno);
  if (static_cast<std::uint64_t>(info.st_size) > 0xFFFFFFFFu)
    return {kErrorTooLarge, "Larger than an LHA member can be (4 GiB): " + entry.Name};
  const auto size = static_cast<std::uint32_t>(info.st_size);
  // The header's length does not depend on the sizes, so the data goes right behind a
  // placeholder and the real header replaces it once they are known.
  std::string header;
  if (TResult result = HeaderFor(entry, {"-lh5-", 0, size, 0}, header); !result.Ok()) return result;
  const std::uint64_t dataAt = offset_ + header.size();
  std::uint32_t packed = 0;
  std::uint16_t crc = 0;
  bool shrank = false;
  if (!storeOnly_)
    if (TResult result = Compress(input, size, dataAt, packed, crc, shrank); !result.Ok())
      return result;
  const char* method = "-lh5-";
  if (!shrank) {
    method = "-lh0-";
    packed = size;
    if (TResult result = Store(input, size, dataAt, crc); !result.Ok()) return result;
  }
  if (TResult result = HeaderFor(entry, {method, packed, size, crc}, header); !result.Ok())
    return result;
  if (TResult result = Put(header.data(), header.size(), offset_); !result.Ok()) return result;
  offset_ = dataAt + packed;
  return {};
}

namespace {

// Reads the whole input in pieces (until stop is set), failing when it is shorter than its size.
template <class TPiece>
TResult ReadPieces(int input, std::uint32_t size, TPiece piece, const bool& stop = false) {
  std::vector<std::uint8_t> buffer(kReadChunk);
  for (std::uint64_t done = 0; done < size && !stop;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, size - done));
    if (const int error = PReadAll(input, buffer.data(), want, done); error != 0)
      return SystemFailure(kErrorCannotRead, "Cannot read the file", error);
    if (TResult result = piece(std::span<const std::uint8_t>(buffer.data(), want)); !result.Ok())
      return result;
    done += want;
  }
  return {};
}

}  // namespace

TResult TLhaWriter::Compress(int input, std::uint32_t size, std::uint64_t at, std::uint32_t& packed,
                             std::uint16_t& crc, bool& shrank) {
  packed = 0;
  crc = 0;
  shrank = false;
  if (size == 0) return {};
  int writeError = 0;
  bool tooBig = false;
  TLh5Encoder encoder([&](std::span<const std::uint8_t> bytes) {
    // Compressed data as long as the original is no use: stop and store the member instead.
    if (std::uint64_t{packed} + bytes.size() >= size) {
      tooBig = true;
      return false;
    }
    writeError = PWriteAll(fd_, bytes.data(), bytes.size(), at + packed);
    packed += static_cast<std::uint32_t>(bytes.size());
    return writeError == 0;
  });
  const auto feed = [&](std::span<const std::uint8_t> piece) -> TResult {
    crc = Crc16(crc, piece.data(), piece.size());
    if (!encoder.Write(piece) && !tooBig)
      return WriteFailure("Cannot write the archive", writeError);
    return {};
  };
  if (TResult result = ReadPieces(input, size, feed, tooBig); !result.Ok()) return result;
  if (!tooBig && !encoder.Finish() && !tooBig)
    return WriteFailure("Cannot write the archive", writeError);
  shrank = !tooBig;
  return {};
}

TResult TLhaWriter::Store(int input, std::uint32_t size, std::uint64_t at, std::uint16_t& crc) {
  crc = 0;
  std::uint64_t written = 0;
  return ReadPieces(input, size, [&](std::span<const std::uint8_t> piece) -> TResult {
    crc = Crc16(crc, piece.data(), piece.size());
    TResult result = Put(piece.data(), piece.size(), at + written);
    written += piece.size();
    return result;
  });
}

TResult TLhaWriter::AddRaw(int input, std::uint64_t offset, std::uint64_t length) {
  std::vector<std::uint8_t> buffer(kReadChunk);
  for (std::uint64_t done = 0; done < length;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, length - done));
    if (const int error = PReadAll(input, buffer.data(), want, offset + done); error != 0)
      return SystemFailure(kErrorCannotRead, "Cannot read the archive", error);
    if (TResult result = Put(buffer.data(), want, offset_); !result.Ok()) return result;
    offset_ += want;
    done += want;
  }
  return {};
}

TResult TLhaWriter::Finish() {
  const char end = 0;
  if (TResult result = Put(&end, 1, offset_); !result.Ok()) return result;
  offset_ += 1;
  return {};
}

}  // namespace dlls::lha
