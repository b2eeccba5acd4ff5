// Our ARJ archive reader: finds the main header (also behind a self-extractor stub), walks the
// member headers (each checked against its CRC-32) and extracts a member's data, stored or
// packed with methods 1 to 4, checked against the member's CRC-32. Every field is read whole
// and checked against its record before use: a damaged archive gives a result code.
#pragma once

#include <cstdint>
#include <string>

#include "dlls/arj/ArjDecoders.h"
#include "dlls/common/Result.h"

namespace dlls::arj {

// A member as its header describes it.
struct TArjMember {
  std::string Name;  // as stored, with "/" between the parts
  std::uint8_t Method = 0;
  std::uint8_t FileType = 0;  // 0 binary, 1 text, 3 folder, 4 volume label
  std::uint8_t Flags = 0;
  std::uint8_t HostOs = 0;
  std::uint32_t Packed = 0;
  std::uint32_t Original = 0;
  std::uint32_t Crc = 0;
  std::uint32_t Stamp = 0;  // as stored: a Unix time from Unix hosts, a DOS time from others
  std::int64_t MTime = 0;   // seconds since 1970
  std::uint16_t Mode = 0;   // Unix mode from Unix hosts, DOS attributes from others
  std::uint64_t DataOffset = 0;

  bool IsDirectory() const { return FileType == 3; }
  bool HasUnixTime() const { return HostOs == 2; }
  bool IsGarbled() const { return (Flags & 0x01) != 0; }
  // Part of a member split over volumes: continued in the next one or from the previous one.
  bool IsSplit() const { return (Flags & 0x0C) != 0; }
};

class TArjReader {
 public:
  // Reads the main header of the archive open as fd (kept open by the caller).
  [[nodiscard]] TResult Open(int fd);
  // The next member's header; atEnd at the archive's end mark.
  [[nodiscard]] TResult Next(TArjMember& member, bool& atEnd);
  // The member's data, checked against its CRC-32. Garbled members give the password code,
  // split ones and unknown methods the method code, both naming the member.
  [[nodiscard]] TResult Extract(const TArjMember& member, const TDataSink& sink) const;

  const std::string& ArchiveName() const { return archiveName_; }
  bool IsMultiVolume() const { return multiVolume_; }

 private:
  // One basic header at offset: its bytes (after the size field, before the CRC).
  [[nodiscard]] TResult ReadHeader(std::uint64_t offset, std::string& basic, std::uint64_t& next,
                                   bool& atEnd) const;

  int fd_ = -1;
  std::uint64_t fileSize_ = 0;
  std::uint64_t next_ = 0;
  std::string archiveName_;
  bool multiVolume_ = false;
};

}  // namespace dlls::arj
