// The ZIP records our writer produces and the pieces the readers decode: headers, the
// extended-timestamp and ZIP64 extra fields, end records, names in the ANSI code page, DOS times
// and the attribute and method texts of member records.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dlls/common/MemberSource.h"
#include "platform/FileTime.h"

namespace dlls {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kEnd64Signature = 0x06064b50;
inline constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
inline constexpr std::uint16_t kMethodStore = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kExtraZip64 = 0x0001;
inline constexpr std::uint16_t kExtraNtfs = 0x000a;
inline constexpr std::uint16_t kExtraTimestamp = 0x5455;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint8_t kHostUnix = 3;

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value);
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value);
std::uint16_t GetU16(const std::uint8_t* data);
std::uint32_t GetU32(const std::uint8_t* data);
std::uint64_t GetU64(const std::uint8_t* data);

// What the local and the central header of one member say.
struct TMemberHeader {
  std::string Name;  // archive bytes
  bool Utf8 = false;
  std::uint16_t Method = kMethodStore;
  std::uint16_t DosDate = 0x21;  // 1980-01-01
  std::uint16_t DosTime = 0;
  std::uint32_t Crc = 0;
  std::uint64_t CompressedSize = 0;
  std::uint64_t Size = 0;
  std::uint64_t LocalOffset = 0;
  std::uint32_t ExternalAttributes = 0;
  std::optional<std::int32_t> Mtime;  // Unix seconds for the extended timestamp
  std::optional<std::int32_t> Atime;
  bool LocalZip64 = false;  // the local header carries ZIP64 sizes (decided before the data)
};

std::vector<std::uint8_t> BuildLocalHeader(const TMemberHeader& header);
void AppendCentralHeader(std::vector<std::uint8_t>& out, const TMemberHeader& header);
void AppendEndRecords(std::vector<std::uint8_t>& out, std::uint64_t entries,
                      std::uint64_t centralOffset, std::uint64_t centralSize);

// The end of central directory record of an open file: its offset and its 22 bytes. The last
// record whose comment runs exactly to the end of the file; false when there is none.
bool FindEndRecord(int fd, std::uint64_t fileSize, std::uint64_t& offset,
                   std::vector<std::uint8_t>& record);
// Where a central header's local-header offset sits in its ZIP64 extra field (after the sizes
// that overflow), counted from the header's start; -1 when the field is missing or short.
std::int64_t Zip64LocalOffsetPosition(const std::uint8_t* header, std::size_t nameLength,
                                      std::size_t extraLength);
// The local-header offsets of every member, from the start of the file (a stub in front of
// the archive counted in), as the central directory gives them; false when it cannot be read.
bool ReadLocalHeaderOffsets(int fd, std::vector<std::uint64_t>& offsets);

// The extended-timestamp extra field (local: mtime and atime; central: mtime only).
std::vector<std::uint8_t> TimestampExtra(const TMemberHeader& header, bool central);

using TExtraTimes = TMemberTimes;
// Times from an extended-timestamp (0x5455) or NTFS (0x000a) field's data; absent parts stay empty.
void ParseTimestampExtra(const std::uint8_t* data, std::size_t size, TExtraTimes& times);
void ParseNtfsExtra(const std::uint8_t* data, std::size_t size, TExtraTimes& times);

// Names: the ANSI code page's bytes go into the archive as they are; UTF-8 names that are not
// plain ASCII carry the UTF-8 flag. Names read back are turned into the ANSI code page; an
// unflagged name that is neither UTF-8 nor Shift-JIS keeps its bytes.
std::string ArchiveNameFromAnsi(std::string_view ansi, bool& utf8Flag);
std::string AnsiFromArchiveName(std::string_view raw, bool utf8Flag);

// DOS date and time (local wall clock) of a member's Unix time; a time the fields cannot hold
// is clamped, so that every member gets a date.
void UnixTimeToDos(std::int64_t seconds, std::uint16_t& dosDate, std::uint16_t& dosTime);

// External attributes of a member: the Unix mode in the high half, DOS bits in the low byte.
std::uint32_t ExternalAttributesOf(mode_t mode, std::string_view name);
// The DOS attribute bits of a member (read-only 1, hidden 2, directory 0x10, archive 0x20).
std::uint16_t DosAttributesOf(std::uint8_t host, std::uint32_t external, std::string_view name);
std::string MethodText(std::uint16_t method);

}  // namespace dlls
