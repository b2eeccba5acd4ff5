// Named streams over extended attributes, the way NTFS volumes mounted on Linux expose them:
// the stream ":NAME:$DATA" of a file is its attribute "user.NAME" (NAME in UTF-8). A volume has
// named streams when it supports user attributes.
//
// TBackupReader is the backup-read service: a file read as a sequence of streams, each a
// 20-byte header (id, attributes, 64-bit size, name size; little-endian), the UTF-16 name, then
// the data. The unnamed data stream comes first, then one named stream per user attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileOps.h"

namespace platform {

inline constexpr std::uint32_t kBackupData = 1;           // the unnamed data stream
inline constexpr std::uint32_t kBackupAlternateData = 4;  // a named stream
inline constexpr std::size_t kStreamHeaderSize = 20;

// Whether the file system holding the path (or, when it does not exist, its nearest existing
// folder) supports user attributes.
bool VolumeSupportsUserAttributes(std::string_view path);

// Splits "path:NAME:$DATA" into the path and NAME; false when the text does not have that
// form. NAME is empty for "path::$DATA", the unnamed stream.
bool SplitStreamName(std::string_view streamName, std::string& path, std::string& name);

class TBackupReader {
 public:
  // Opens a regular file (a link to one included) of a path of any length; Valid() is false
  // when it cannot. Anything other than a regular file is never opened for reading.
  explicit TBackupReader(std::string_view path);
  bool Valid() const { return file_.Valid(); }

  // Reads up to count bytes of the stream sequence; got < count at its end. False (errno set)
  // when the file cannot be read.
  bool Read(void* buffer, std::size_t count, std::size_t& got);

  // Skips up to count bytes of the current stream's data, never past its end and never inside
  // a header; false when fewer than count bytes were skipped.
  bool Seek(std::uint64_t count, std::uint64_t& moved);

 private:
  struct TStream {
    std::string Header;  // the 20 header bytes and the name
    std::uint64_t Size;
    std::string Value;  // a named stream's content; the data stream is read from the file
    bool IsData;
  };

  bool ReadData(const TStream& stream, std::uint64_t offset, char* out, std::size_t count,
                std::size_t& got);

  TFileHandle file_;
  std::vector<TStream> streams_;
  std::size_t current_ = 0;
  std::uint64_t offset_ = 0;  // within the current stream's header and data
};

// One stream opened for reading: "path:NAME:$DATA" names a named stream, "path::$DATA" and any
// other text the file itself. A file whose name is the whole text wins, since ":" is an
// ordinary character of POSIX names.
class TStreamFile {
 public:
  explicit TStreamFile(std::string_view streamName);
  bool Valid() const { return valid_; }

  // Reads until count bytes arrived or the end; false (errno set) on an error.
  bool Read(void* buffer, std::size_t count, std::size_t& got);

 private:
  bool valid_ = false;
  TFileHandle file_;
  bool named_ = false;
  std::string value_;
  std::size_t position_ = 0;
};

}  // namespace platform
