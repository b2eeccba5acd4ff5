/*
 * Reads ARJ archives through the descriptor with PReadAll at explicit offsets. Open finds the main
 * header and leaves next_ at the first member header. Each Next call parses the header at next_
 * and moves next_ past that member's packed data, so members must be walked in order. Extract
 * needs only a member from Next: it passes the packed range to a stored-data copy loop or to a
 * decoder, then checks the decoded size and CRC-32 against the header. Every header goes through
 * ReadHeader, which checks bounds, the mark and the CRC before anything is parsed.
 */
#include "dlls/arj/ArjReader.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "dlls/common/FileUtil.h"

namespace dlls::arj {
namespace {

constexpr std::uint16_t kHeaderId = 0xEA60;
constexpr std::size_t kMaxBasicHeader = 2600;
constexpr std::size_t kFixedLocal = 30;          // the fixed fields every member header has
constexpr std::uint64_t kSearchLimit = 1 << 20;  // how far a self-extractor stub may reach
constexpr std::uint8_t kHostUnix = 2;
constexpr std::uint8_t kFlagPathSymbols = 0x10;  // names were stored with "/" already

TResult Broken(const std::string& what) {
  return {kErrorBrokenArchive, "The ARJ archive is damaged: " + what};
}

std::uint32_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

std::uint32_t U32(const std::string& bytes, std::size_t at) {
  return U16(bytes, at) | U16(bytes, at + 2) << 16;
}

std::uint32_t Crc32(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A DOS date and time (local time) as seconds since 1970.
std::int64_t DosTimeToUnix(std::uint32_t dos) {
  std::tm parts{};
  // The DOS fields are packed from the top: a 7-bit year counted from 1980 (hence +80 for tm's
  // years since 1900), a 4-bit month from 1, a 5-bit day, a 5-bit hour, a 6-bit minute and a 5-bit
  // second count in two-second steps, hence the doubling.
  parts.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  parts.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  parts.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  parts.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  parts.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  parts.tm_sec = static_cast<int>((dos & 0x1F) * 2);
  // -1 lets mktime decide whether summer time applies, since the DOS fields carry no such mark.
  parts.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&parts));
}

// DOS and Windows hosts that did not translate them separate parts with "\". A CP932 name's
// second bytes may be 0x5C too, so double-byte characters are stepped over whole unless the
// name is UTF-8.
std::string UnixSeparators(std::string name) {
  // In the first pass the name counts as UTF-8 only if each lead byte's length (1 to 4, from its
  // top bits) fits the name and each following byte has the 10xxxxxx form. An empty name stays
  // UTF-8 and has nothing to convert.
  bool utf8 = true;
  for (std::size_t i = 0; i < name.size() && utf8;) {
    const auto byte = static_cast<std::uint8_t>(name[i]);
    std::size_t length = byte < 0x80         ? 1
                         : (byte >> 5) == 6  ? 2
                         : (byte >> 4) == 14 ? 3
                         : (byte >> 3) == 30 ? 4
                                             : 0;
    if (length == 0 || i + length > name.size()) utf8 = false;
    for (std::size_t k = 1; utf8 && k < length; ++k)
      utf8 = (static_cast<std::uint8_t>(name[i + k]) & 0xC0) == 0x80;
    i += length;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(name[i]);
    // For example, CP932 bytes 83 5C fail the UTF-8 pass because 83 cannot start a sequence. Here
    // 83 is then taken as a lead byte, and the 5C after it is stepped over instead of becoming
    // "/".
    if (!utf8 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC))) {
      ++i;
    } else if (byte == '\\') {
      name[i] = '/';
    }
  }
  return name;
}

// The NUL-terminated text at from within the header; false when it has no end.
bool TextAt(const std::string& basic, std::size_t from, std::string& text, std::size_t& end) {
  if (from > basic.size()) return false;
  end = basic.find('\0', from);
  if (end == std::string::npos) return false;
  text = basic.substr(from, end - from);
  return true;
}

}  // namespace

TResult TArjReader::ReadHeader(std::uint64_t offset, std::string& basic, std::uint64_t& next,
                               bool& atEnd) const {
  atEnd = false;
  std::string head(4, '\0');
  if (offset + 4 > fileSize_ || PReadAll(fd_, head.data(), 4, offset) != 0)
    return Broken("a header is cut off");
  if (U16(head, 0) != kHeaderId) return Broken("a header has no ARJ mark");
  const std::uint32_t size = U16(head, 2);
  // A size of 0 is the archive's end mark: no CRC and no extended headers follow it.
  if (size == 0) {
    atEnd = true;
    next = offset + 4;
    return {};
  }
  if (size > kMaxBasicHeader) return Broken("a header is too large");
  // The basic header plus its 4-byte CRC-32, which covers the basic bytes only.
  std::string record(size + 4, '\0');
  if (offset + 4 + record.size() > fileSize_ ||
      PReadAll(fd_, record.data(), record.size(), offset + 4) != 0)
    return Broken("a header is cut off");
  basic = record.substr(0, size);
  if (Crc32(basic) != U32(record, size)) return Broken("a header's CRC does not match");
  // Extended headers follow, each with its size (0 ends them) and its own CRC; none is used.
  std::uint64_t at = offset + 4 + record.size();
  for (;;) {
    std::string sizeField(2, '\0');
    if (at + 2 > fileSize_ || PReadAll(fd_, sizeField.data(), 2, at) != 0)
      return Broken("an extended header is cut off");
    const std::uint32_t extended = U16(sizeField, 0);
    at += 2;
    if (extended == 0) break;
    // Skips the extended header's bytes and its 4-byte CRC. The next size field's read checks that
    // they fit the file.
    at += extended + 4;
  }
  // For a member header, this is where its packed data starts.
  next = at;
  return {};
}

TResult TArjReader::Open(int fd) {
  fd_ = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return SystemFailure(kErrorFileOpen, "Cannot read the archive", errno);
  fileSize_ = static_cast<std::uint64_t>(info.st_size);
  // The main header is the first ARJ mark whose header checks out: a self-extractor's program
  // comes before it.
  std::vector<std::uint8_t> window;
  // Only the first MiB is searched; a smaller file is read whole.
  const std::uint64_t limit = std::min(fileSize_, kSearchLimit);
  window.resize(static_cast<std::size_t>(limit));
  if (limit > 0 && PReadAll(fd, window.data(), window.size(), 0) != 0)
    return SystemFailure(kErrorFileOpen, "Cannot read the archive", errno);
  for (std::size_t at = 0; at + 4 <= window.size(); ++at) {
    // These are the two bytes of kHeaderId in little-endian order. A match inside a stub's code is
    // rejected by ReadHeader's CRC or by the checks below, and the scan moves on.
    if (window[at] != 0x60 || window[at + 1] != 0xEA) continue;
    std::string basic;
    std::uint64_t next = 0;
    bool atEnd = false;
    if (!ReadHeader(at, basic, next, atEnd).Ok() || atEnd) continue;
    // The first byte of a basic header is the size of its fixed part, which is also where the
    // NUL-terminated name starts. Below 30, not all of the fixed fields read here and in Next
    // would be present.
    const std::size_t first = static_cast<std::uint8_t>(basic[0]);
    if (first < kFixedLocal || first > basic.size() || basic[6] != 2) continue;  // 2: main header
    std::size_t end = 0;
    if (!TextAt(basic, first, archiveName_, end)) continue;
    multiVolume_ = (static_cast<std::uint8_t>(basic[4]) & 0x04) != 0;
    next_ = next;
    return {};
  }
  return {kErrorUnknownType, "Not an ARJ archive"};
}

TResult TArjReader::Next(TArjMember& member, bool& atEnd) {
  std::string basic;
  std::uint64_t next = 0;
  // At the end mark, atEnd is set and the result is success, and next_ stays where it was.
  if (TResult result = ReadHeader(next_, basic, next, atEnd); !result.Ok() || atEnd) return result;
  const std::size_t first = static_cast<std::uint8_t>(basic[0]);
  if (first < kFixedLocal || first > basic.size()) return Broken("a member header is too short");
  member = TArjMember{};
  member.HostOs = static_cast<std::uint8_t>(basic[3]);
  member.Flags = static_cast<std::uint8_t>(basic[4]);
  member.Method = static_cast<std::uint8_t>(basic[5]);
  member.FileType = static_cast<std::uint8_t>(basic[6]);
  // Offsets within the basic header: 8 holds the time stamp, 12 the packed size, 16 the original
  // size, 20 the CRC-32 and 26 the mode or attributes.
  member.Stamp = U32(basic, 8);
  member.MTime = member.HasUnixTime() ? std::int64_t{member.Stamp} : DosTimeToUnix(member.Stamp);
  member.Packed = U32(basic, 12);
  member.Original = U32(basic, 16);
  member.Crc = U32(basic, 20);
  member.Mode = static_cast<std::uint16_t>(U16(basic, 26));
  std::size_t end = 0;
  if (!TextAt(basic, first, member.Name, end)) return Broken("a member name has no end");
  // Names from Unix hosts, or flagged 0x10, already use "/"; in all others "\" is turned into "/".
  if (member.HostOs != kHostUnix && (member.Flags & kFlagPathSymbols) == 0)
    member.Name = UnixSeparators(member.Name);
  member.DataOffset = next;
  // Packed is at most 32 bits, so this sum cannot wrap in 64 bits.
  if (member.DataOffset + member.Packed > fileSize_)
    return Broken("the data of " + member.Name + " is cut off");
  next_ = member.DataOffset + member.Packed;
  return {};
}

TResult TArjReader::Extract(const TArjMember& member, const TDataSink& sink) const {
  if (member.IsGarbled())
    return {kErrorPassword, "The member is garbled with a password: " + member.Name};
  if (member.IsSplit())
    return {kErrorMethod,
            "The member is split over volumes, which is not supported: " + member.Name};
  // A folder has no data: the sink is never called and no CRC is checked.
  if (member.IsDirectory()) return {};
  std::uint64_t at = member.DataOffset;
  const std::uint64_t end = member.DataOffset + member.Packed;
  int readError = 0;
  // Hands out packed bytes only up to the member's end. A read failure is kept in readError and
  // reported to the decoder as the end of the data, so the decoder stops.
  const TPackedSource source = [&](std::uint8_t* buffer, std::size_t size) -> std::size_t {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - at));
    if (want == 0 || readError != 0) return 0;
    if (const int error = PReadAll(fd_, buffer, want, at); error != 0) {
      readError = error;
      return 0;
    }
    at += want;
    return want;
  };
  std::uint64_t produced = 0;
  // crc32 with a null buffer answers zlib's starting value.
  uLong crc = ::crc32(0, nullptr, 0);
  const TDataSink checked = [&](std::span<const std::uint8_t> bytes) -> TResult {
    produced += bytes.size();
    crc = ::crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
    return sink(bytes);
  };
  TResult result;
  switch (member.Method) {
    case 0: {
      // Stored data is copied unchanged, so its packed size must equal the original size.
      if (member.Packed != member.Original)
        return Broken("the sizes of " + member.Name + " differ");
      std::vector<std::uint8_t> buffer(1 << 16);
      // Copies 64 KiB at a time. Data that stops early ends the loop with produced short of
      // Original, which is caught below.
      while (result.Ok() && produced < member.Original) {
        const std::size_t got = source(buffer.data(), buffer.size());
        if (got == 0) break;
        result = checked(std::span<const std::uint8_t>(buffer.data(), got));
      }
      break;
    }
    case 1:
    case 2:
    case 3:
      result = DecodeHuffman(source, member.Original, checked);
      break;
    case 4:
      result = DecodeFastest(source, member.Original, checked);
      break;
    default:
      return {kErrorMethod, "The member is packed with an unknown method " +
                                std::to_string(member.Method) + ": " + member.Name};
  }
  // Checked before the decoder's result. To the decoder a failed read looks like data ending
  // early, so otherwise it would be reported as damage.
  if (readError != 0) return SystemFailure(kErrorCannotRead, "Cannot read the archive", readError);
  if (!result.Ok()) {
    // Damage results get the member's name appended.
    if (result.Code == kErrorBrokenArchive) result.Message += ": " + member.Name;
    return result;
  }
  if (produced != member.Original) return Broken("the data of " + member.Name + " ends early");
  if (static_cast<std::uint32_t>(crc) != member.Crc)
    return {kErrorFileCrc, "The member's data does not match its CRC: " + member.Name};
  return {};
}

}  // namespace dlls::arj
