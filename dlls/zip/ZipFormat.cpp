/*
 * Encodes and decodes the ZIP structures shared by the writer and the readers. Little-endian Put
 * and Get helpers underlie every record. BuildLocalHeader, AppendCentralHeader and
 * AppendEndRecords lay out headers with ZIP64 and extended-timestamp extra fields, using ZIP64
 * fields when the header asks for them or when a value reaches 0xFFFFFFFF or a count reaches
 * 0xFFFF. FindEndRecord and ReadLocalHeaderOffsets walk an existing file back from its end record
 * to every member's local header. The remaining functions turn names, times and Unix modes into
 * the forms the archive and the DOS side expect.
 */
#include "dlls/zip/ZipFormat.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include <sys/stat.h>

#include "dlls/common/FileUtil.h"
#include "platform/CodePage.h"

namespace dlls {
namespace {

// The high byte is the Unix host code 3, the low byte is version 30.
constexpr std::uint16_t kMadeBy = (kHostUnix << 8) | 30;
constexpr std::size_t kEndRecordSize = 22;

// Builds the header ID, then a data size of 8 bytes per value, then the values themselves; two
// values give a size of 16 and a field of 20 bytes.
std::vector<std::uint8_t> Zip64Extra(const std::vector<std::uint64_t>& values) {
  std::vector<std::uint8_t> extra;
  PutU16(extra, kExtraZip64);
  PutU16(extra, static_cast<std::uint16_t>(values.size() * 8));
  for (const std::uint64_t value : values) PutU64(extra, value);
  return extra;
}

// ZIP64 records need 45; deflated members and directory names ending in '/' need 20; everything
// else needs 10.
std::uint16_t VersionNeeded(const TMemberHeader& header, bool zip64) {
  if (zip64) return 45;
  return header.Method == kMethodDeflate || header.Name.ends_with('/') ? 20 : 10;
}

// Any value from 0xFFFFFFFF upward becomes 0xFFFFFFFF, the marker that sends a reader to the ZIP64
// fields.
std::uint32_t Clamp32(std::uint64_t value) {
  return value >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(value);
}

// Closes the iconv descriptor on every return path of ConvertExactly.
struct TIconvClose {
  iconv_t Cd;
  ~TIconvClose() { iconv_close(Cd); }
};

// A conversion that refuses, rather than replaces, what the encodings cannot hold.
std::optional<std::string> ConvertExactly(std::string_view text, const char* from, const char* to) {
  // iconv_open takes the target encoding first, so the arguments run in the reverse order of this
  // function's parameters.
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const TIconvClose closer{cd};
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  // The buffer holds four output bytes per input byte, more than either direction needs.
  if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
      iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  // Trims the buffer to the bytes actually written.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

// Writes the low byte first; 0x1234 becomes the bytes 34 12. PutU32 and PutU64 build on this by
// halves.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  PutU32(out, static_cast<std::uint32_t>(value));
  PutU32(out, static_cast<std::uint32_t>(value >> 32));
}

// Reads little-endian values with no bounds check; the caller must make sure the bytes exist.
std::uint16_t GetU16(const std::uint8_t* data) {
  return static_cast<std::uint16_t>(data[0] | (data[1] << 8));
}

std::uint32_t GetU32(const std::uint8_t* data) {
  return static_cast<std::uint32_t>(GetU16(data)) |
         (static_cast<std::uint32_t>(GetU16(data + 2)) << 16);
}

std::uint64_t GetU64(const std::uint8_t* data) {
  return static_cast<std::uint64_t>(GetU32(data)) |
         (static_cast<std::uint64_t>(GetU32(data + 4)) << 32);
}

// Needs at least 22 bytes, then reads at most the last 22 + 0xFFFF bytes, enough for the record
// plus the longest comment.
bool FindEndRecord(int fd, std::uint64_t fileSize, std::uint64_t& offset,
                   std::vector<std::uint8_t>& record) {
  if (fileSize < kEndRecordSize) return false;
  const std::uint64_t window = std::min<std::uint64_t>(fileSize, kEndRecordSize + 0xFFFF);
  std::vector<std::uint8_t> tail;
  if (PReadAll(fd, tail, static_cast<std::size_t>(window), fileSize - window) != 0) return false;
  // Scans backward from the last position where a whole record fits. A 100-byte file starts at
  // position 78, and a signature there with a zero comment length satisfies 78 + 22 + 0 = 100.
  for (std::size_t pos = tail.size() - kEndRecordSize + 1; pos-- > 0;) {
    if (GetU32(tail.data() + pos) != kEndSignature) continue;
    const std::size_t comment = GetU16(tail.data() + pos + 20);
    // A signature whose comment length does not reach exactly the end of the file is taken to be
    // data, not the record.
    if (pos + kEndRecordSize + comment != tail.size()) continue;
    offset = fileSize - window + pos;
    record.assign(tail.begin() + static_cast<std::ptrdiff_t>(pos),
                  tail.begin() + static_cast<std::ptrdiff_t>(pos + kEndRecordSize));
    return true;
  }
  return false;
}

// In a central header the compressed size is at offset 20 and the uncompressed size at offset 24.
// Each one set to 0xFFFFFFFF occupies 8 bytes of the ZIP64 field ahead of the offset, so with both
// set the offset is at byte 16 of the field and the field must be at least 24 bytes long.
std::int64_t Zip64LocalOffsetPosition(const std::uint8_t* header, std::size_t nameLength,
                                      std::size_t extraLength) {
  std::size_t skip = 0;
  if (GetU32(header + 24) == kMax32) skip += 8;
  if (GetU32(header + 20) == kMax32) skip += 8;
  std::size_t pos = 46 + nameLength;
  const std::size_t end = pos + extraLength;
  while (pos + 4 <= end) {
    const std::uint16_t id = GetU16(header + pos);
    const std::uint16_t length = GetU16(header + pos + 2);
    // A block that runs past the extra area ends the search as malformed.
    if (pos + 4 + length > end) return -1;
    if (id == kExtraZip64) {
      if (skip + 8 > length) return -1;
      return static_cast<std::int64_t>(pos + 4 + skip);
    }
    pos += 4 + length;
  }
  return -1;
}

bool ReadLocalHeaderOffsets(int fd, std::vector<std::uint64_t>& offsets) {
  offsets.clear();
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t endOffset = 0;
  std::vector<std::uint8_t> end;
  if (!FindEndRecord(fd, fileSize, endOffset, end)) return false;
  // The classic end record holds the central directory's size at byte 12 and its offset at byte
  // 16.
  std::uint64_t centralSize = GetU32(end.data() + 12);
  std::uint64_t centralOffset = GetU32(end.data() + 16);
  std::uint64_t centralEnd = endOffset;
  std::vector<std::uint8_t> locator;
  std::vector<std::uint8_t> end64;
  // A ZIP64 locator occupies the 20 bytes just before the end record, and the 56-byte ZIP64 end
  // record is read immediately before it; its size and offset at bytes 40 and 48 replace the
  // classic values.
  if (endOffset >= 20 + 56 && PReadAll(fd, locator, 20, endOffset - 20) == 0 &&
      GetU32(locator.data()) == kEnd64LocatorSignature) {
    centralEnd = endOffset - 20 - 56;
    if (PReadAll(fd, end64, 56, centralEnd) != 0 || GetU32(end64.data()) != kEnd64Signature) {
      return false;
    }
    centralSize = GetU64(end64.data() + 40);
    centralOffset = GetU64(end64.data() + 48);
  }
  // A stub in front moves everything by the same amount: the distance the central directory
  // moved from where the end record says it starts.
  if (centralSize > centralEnd || centralEnd - centralSize < centralOffset) return false;
  const std::uint64_t start = centralEnd - centralSize;
  // For example, if the directory really starts at 1100 but is recorded at 1000, every local
  // offset is shifted by 100.
  const std::uint64_t delta = start - centralOffset;
  // Refuses a central directory larger than 512 MiB instead of allocating for it.
  if (centralSize > (512u << 20)) return false;
  std::vector<std::uint8_t> central;
  if (PReadAll(fd, central, static_cast<std::size_t>(centralSize), start) != 0) return false;
  // Every entry has a 46-byte fixed part; the name length is at byte 28, the extra length at 30,
  // the comment length at 32 and the local offset at 42.
  for (std::size_t pos = 0; pos + 46 <= central.size();) {
    const std::uint8_t* header = central.data() + pos;
    // A record without the central signature ends the walk, and the offsets gathered so far are
    // still returned as success.
    if (GetU32(header) != kCentralHeaderSignature) break;
    const std::size_t nameLength = GetU16(header + 28);
    const std::size_t extraLength = GetU16(header + 30);
    const std::size_t total = 46 + nameLength + extraLength + GetU16(header + 32);
    if (pos + total > central.size()) return false;
    std::uint64_t local = GetU32(header + 42);
    if (local == kMax32) {
      const std::int64_t at = Zip64LocalOffsetPosition(header, nameLength, extraLength);
      if (at < 0) return false;
      local = GetU64(header + at);
    }
    offsets.push_back(local + delta);
    pos += total;
  }
  return true;
}

// Returns nothing when there is no modification time. The flags byte announces the access time in
// both copies, but only the local copy carries it, so a local field with both times has 9 data
// bytes and the central one has 5.
std::vector<std::uint8_t> TimestampExtra(const TMemberHeader& header, bool central) {
  std::vector<std::uint8_t> extra;
  if (!header.Mtime) return extra;
  const bool withAtime = header.Atime.has_value();
  PutU16(extra, kExtraTimestamp);
  PutU16(extra, static_cast<std::uint16_t>(1 + 4 + (withAtime && !central ? 4 : 0)));
  extra.push_back(static_cast<std::uint8_t>(withAtime ? 3 : 1));
  PutU32(extra, static_cast<std::uint32_t>(*header.Mtime));
  if (withAtime && !central) PutU32(extra, static_cast<std::uint32_t>(*header.Atime));
  return extra;
}

std::vector<std::uint8_t> BuildLocalHeader(const TMemberHeader& header) {
  std::vector<std::uint8_t> extra = TimestampExtra(header, false);
  // With LocalZip64 both size fields hold 0xFFFFFFFF, and the ZIP64 field, placed first, holds the
  // uncompressed size and then the compressed size.
  if (header.LocalZip64) {
    const std::vector<std::uint8_t> zip64 = Zip64Extra({header.Size, header.CompressedSize});
    extra.insert(extra.begin(), zip64.begin(), zip64.end());
  }
  std::vector<std::uint8_t> out;
  // 30 is the fixed part of a local header.
  out.reserve(30 + header.Name.size() + extra.size());
  PutU32(out, kLocalHeaderSignature);
  PutU16(out, VersionNeeded(header, header.LocalZip64));
  PutU16(out, header.Utf8 ? kFlagUtf8 : 0);
  PutU16(out, header.Method);
  PutU16(out, header.DosTime);
  PutU16(out, header.DosDate);
  PutU32(out, header.Crc);
  PutU32(out, header.LocalZip64 ? static_cast<std::uint32_t>(kMax32)
                                : static_cast<std::uint32_t>(header.CompressedSize));
  PutU32(out, header.LocalZip64 ? static_cast<std::uint32_t>(kMax32)
                                : static_cast<std::uint32_t>(header.Size));
  PutU16(out, static_cast<std::uint16_t>(header.Name.size()));
  PutU16(out, static_cast<std::uint16_t>(extra.size()));
  out.insert(out.end(), header.Name.begin(), header.Name.end());
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

void AppendCentralHeader(std::vector<std::uint8_t>& out, const TMemberHeader& header) {
  // ZIP64 values appear only for the fields that overflow, in the order the format fixes; a
  // member whose local header had ZIP64 sizes keeps them here too, so both headers agree.
  std::vector<std::uint64_t> zip64;
  const bool bigSizes =
      header.LocalZip64 || header.Size >= kMax32 || header.CompressedSize >= kMax32;
  if (bigSizes) {
    zip64.push_back(header.Size);
    zip64.push_back(header.CompressedSize);
  }
  const bool bigOffset = header.LocalOffset >= kMax32;
  // The offset follows any sizes in the ZIP64 field, which is where Zip64LocalOffsetPosition looks
  // for it on reading.
  if (bigOffset) zip64.push_back(header.LocalOffset);
  std::vector<std::uint8_t> extra = TimestampExtra(header, true);
  if (!zip64.empty()) {
    const std::vector<std::uint8_t> zip64Extra = Zip64Extra(zip64);
    extra.insert(extra.begin(), zip64Extra.begin(), zip64Extra.end());
  }
  PutU32(out, kCentralHeaderSignature);
  PutU16(out, kMadeBy);
  PutU16(out, VersionNeeded(header, !zip64.empty()));
  PutU16(out, header.Utf8 ? kFlagUtf8 : 0);
  PutU16(out, header.Method);
  PutU16(out, header.DosTime);
  PutU16(out, header.DosDate);
  PutU32(out, header.Crc);
  PutU32(out, bigSizes ? static_cast<std::uint32_t>(kMax32) : Clamp32(header.CompressedSize));
  PutU32(out, bigSizes ? static_cast<std::uint32_t>(kMax32) : Clamp32(header.Size));
  PutU16(out, static_cast<std::uint16_t>(header.Name.size()));
  PutU16(out, static_cast<std::uint16_t>(extra.size()));
  PutU16(out, 0);  // comment
  PutU16(out, 0);  // disk
  PutU16(out, 0);  // internal attributes
  PutU32(out, header.ExternalAttributes);
  PutU32(out, bigOffset ? static_cast<std::uint32_t>(kMax32)
                        : static_cast<std::uint32_t>(header.LocalOffset));
  out.insert(out.end(), header.Name.begin(), header.Name.end());
  out.insert(out.end(), extra.begin(), extra.end());
}

void AppendEndRecords(std::vector<std::uint8_t>& out, std::uint64_t entries,
                      std::uint64_t centralOffset, std::uint64_t centralSize) {
  // A ZIP64 end record and locator precede the classic record once the count reaches 0xFFFF or the
  // directory's offset or size reaches 0xFFFFFFFF.
  const bool zip64 = entries >= 0xFFFF || centralOffset >= kMax32 || centralSize >= kMax32;
  if (zip64) {
    // The locator points just past the central directory, so the caller must write these records
    // directly after it.
    const std::uint64_t end64Offset = centralOffset + centralSize;
    PutU32(out, kEnd64Signature);
    // 44 is the record's length without its 4-byte signature and this 8-byte size field, out of 56
    // bytes in all.
    PutU64(out, 44);
    PutU16(out, kMadeBy);
    PutU16(out, 45);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU64(out, entries);
    PutU64(out, entries);
    PutU64(out, centralSize);
    PutU64(out, centralOffset);
    PutU32(out, kEnd64LocatorSignature);
    PutU32(out, 0);
    PutU64(out, end64Offset);
    PutU32(out, 1);
  }
  PutU32(out, kEndSignature);
  PutU16(out, 0);
  PutU16(out, 0);
  // With 70000 entries, the classic record says 0xFFFF and the ZIP64 record carries the real
  // count.
  const std::uint16_t count = entries >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(entries);
  PutU16(out, count);
  PutU16(out, count);
  PutU32(out, Clamp32(centralSize));
  PutU32(out, Clamp32(centralOffset));
  PutU16(out, 0);
}

// Flag bits 1, 2 and 4 announce the modification, access and creation times, which follow in that
// order. Parsing stops at the first time that is missing, as in a central copy that announces an
// access time but holds only the modification time.
void ParseTimestampExtra(const std::uint8_t* data, std::size_t size, TExtraTimes& times) {
  if (size < 1) return;
  const std::uint8_t flags = data[0];
  std::size_t pos = 1;
  auto take = [&](std::optional<platform::TFileTime>& slot) {
    if (pos + 4 > size) return false;
    // The seconds are read as signed, so values above 0x7FFFFFFF give times before 1970.
    const auto seconds = static_cast<std::int32_t>(GetU32(data + pos));
    slot = platform::UnixTimeToFileTime(seconds);
    pos += 4;
    return true;
  };
  if ((flags & 1) && !take(times.Write)) return;
  if ((flags & 2) && !take(times.Access)) return;
  if (flags & 4) take(times.Create);
}

// After the 4 reserved bytes, the data is a run of tag-and-length attributes. Tag 1 holds three
// 64-bit FILETIME values: write, access and creation. An attribute that overruns the data ends the
// walk.
void ParseNtfsExtra(const std::uint8_t* data, std::size_t size, TExtraTimes& times) {
  std::size_t pos = 4;  // reserved
  while (pos + 4 <= size) {
    const std::uint16_t tag = GetU16(data + pos);
    const std::uint16_t length = GetU16(data + pos + 2);
    pos += 4;
    if (length > size - pos) return;
    if (tag == 1 && length >= 24) {
      times.Write = GetU64(data + pos);
      times.Access = GetU64(data + pos + 8);
      times.Create = GetU64(data + pos + 16);
    }
    pos += length;
  }
}

// The flag is set only under a UTF-8 ANSI code page, and only for names with at least one
// non-ASCII byte.
std::string ArchiveNameFromAnsi(std::string_view ansi, bool& utf8Flag) {
  utf8Flag = false;
  if (platform::AnsiCodePage() == platform::TCodePage::Utf8) {
    bool ascii = true;
    for (const char ch : ansi) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    // Bytes that are not UTF-8 (a name from another system) go in unflagged, as they are.
    utf8Flag = !ascii && platform::IsValidUtf8(ansi);
  }
  return std::string(ansi);
}

// A flagged name is converted to CP932 only under that code page, and is kept as it is otherwise.
// Unflagged names are kept as they are under CP932, or when they are already valid UTF-8.
std::string AnsiFromArchiveName(std::string_view raw, bool utf8Flag) {
  const bool cp932 = platform::AnsiCodePage() == platform::TCodePage::Cp932;
  if (utf8Flag) return cp932 ? platform::Utf8ToAnsi(raw) : std::string(raw);
  if (cp932 || platform::IsValidUtf8(raw)) return std::string(raw);
  // An unflagged name that is not UTF-8 usually comes from a Japanese Windows system: Shift-JIS.
  // It is converted only when it converts back to the same bytes, so that no two names become
  // one; anything else keeps its bytes, which a Linux file name may hold.
  const std::optional<std::string> utf8 = ConvertExactly(raw, "CP932", "UTF-8");
  if (utf8 && ConvertExactly(*utf8, "UTF-8", "CP932") == std::string(raw)) return *utf8;
  return std::string(raw);
}

// Times outside the DOS range are clamped rather than refused.
void UnixTimeToDos(std::int64_t seconds, std::uint16_t& dosDate, std::uint16_t& dosTime) {
  platform::UnixTimeToLocalDosDateTime(seconds, dosDate, dosTime, platform::TDosRange::Clamp);
}

// Sets the DOS directory bit 0x10, sets read-only 0x01 when the owner cannot write, and puts the
// Unix mode in the high 16 bits.
std::uint32_t ExternalAttributesOf(mode_t mode, std::string_view name) {
  std::uint32_t dos = 0;
  if (S_ISDIR(mode)) dos |= 0x10;
  if (!(mode & S_IWUSR)) dos |= 0x01;
  std::string_view base = name;
  while (base.ends_with('/')) base.remove_suffix(1);
  const std::size_t slash = base.rfind('/');
  if (slash != std::string_view::npos) base = base.substr(slash + 1);
  if (base.size() > 1 && base[0] == '.' && base != "..") dos |= 0x02;
  return (static_cast<std::uint32_t>(mode & 0xFFFF) << 16) | dos;
}

std::uint16_t DosAttributesOf(std::uint8_t host, std::uint32_t external, std::string_view name) {
  // Keeps the low six DOS bits as stored.
  std::uint16_t dos = static_cast<std::uint16_t>(external & 0x3F);
  if (host == kHostUnix) {
    const auto mode = static_cast<mode_t>(external >> 16);
    if (S_ISDIR(mode)) dos |= 0x10;
    // A Unix mode of 0 carries no permissions, so it does not make the member read-only.
    if (mode != 0 && !(mode & S_IWUSR)) dos |= 0x01;
  }
  if (name.ends_with('/')) dos |= 0x10;
  return dos;
}

// Any method code not listed gives "Unknown".
std::string MethodText(std::uint16_t method) {
  switch (method) {
    case 0:
      return "Stored";
    case 8:
      return "Deflate";
    case 9:
      return "Defl64";
    case 12:
      return "BZip2";
    case 14:
      return "LZMA";
    case 93:
      return "Zstd";
    case 95:
      return "XZ";
    case 99:
      return "AES";
    default:
      return "Unknown";
  }
}

}  // namespace dlls
