// File operations the archiver component needs: the six classic attribute bits derived from a
// POSIX file, an owned file descriptor, creating a file only when none exists, the three file
// times, and deleting a file. Symbolic links are never followed into a folder: a link to a
// folder is an entry of its own, a link to a file stands for the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileTime.h"

namespace platform {

inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;
inline constexpr std::uint32_t faAnyFile = 0x3F;
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// What is known about one directory entry. A link to a file reports the file it names; a link
// to a folder, or one that names nothing, reports the link itself (never a folder).
struct TFileInfo {
  std::uint32_t Attributes = 0;
  std::uint64_t Size = 0;
  TFileTime CreationTime =
      0;  // the birth time where the file system keeps one, else the write time
  TFileTime LastAccessTime = 0;
  TFileTime LastWriteTime = 0;
  bool SpecialFile = false;  // a FIFO, socket or device (or a link to one): no data to read
};

// False (errno set) when the entry does not exist or cannot be examined.
bool GetFileInfo(std::string_view path, TFileInfo& info);

// Attributes: directory from the file type, read-only when the owner may not write, hidden when
// the name starts with "." (not "." or ".."); system, volume label and archive are never set.
std::uint32_t AttributesOf(std::string_view name, bool isDirectory, bool ownerCanWrite);

// kInvalidFileAttributes when the entry cannot be examined.
std::uint32_t GetFileAttributes(std::string_view path);

// Only read-only has an effect: set, it removes the owner's write permission; cleared, it adds it.
bool SetFileAttributes(std::string_view path, std::uint32_t attributes);

// An open file descriptor, closed with the object.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : fd_(fd) {}
  ~TFileHandle() { Close(); }
  TFileHandle(TFileHandle&& other) noexcept : fd_(other.Release()) {}
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  int Release();
  // 0, or the close's own error (which can be a delayed write error).
  int Close();

  // Reads until count bytes arrived or the end; false (errno set) on an error.
  bool Read(void* buffer, std::size_t count, std::size_t& got) const;
  // Writes every byte; false (errno set) on an error.
  bool Write(const void* buffer, std::size_t count) const;

 private:
  int fd_ = -1;
};

// Opens an existing file (a link to one included) of a path of any length for reading; invalid
// (errno set) when it cannot. FIFOs, sockets and devices are refused without being opened
// (ENODATA): they hold no data, and opening a FIFO would wait for a writer. The type is checked
// before the open and again on the handle.
TFileHandle OpenFileForRead(std::string_view path);

// Creates the file (path of any length) for writing only when nothing of that name exists
// (errno EEXIST otherwise); faReadOnly in the attributes makes the new file read-only once it
// is closed.
TFileHandle CreateNewFile(std::string_view path, std::uint32_t attributes = 0);

// Sets the times of an open file; a time of 0 leaves that time unchanged. The creation time
// cannot be set on POSIX file systems and is ignored.
bool SetFileTimes(const TFileHandle& file, TFileTime creationTime, TFileTime lastAccessTime,
                  TFileTime lastWriteTime);

// Deletes a file or a link (never what a link names), at any path length; folders are refused.
bool DeleteFile(std::string_view path);

}  // namespace platform
