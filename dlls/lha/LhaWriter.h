// Our LHA archive writer: level-2 headers (header CRC, code page, name, folder, Unix permission
// extended headers) and member data stored (-lh0-) or compressed with our -lh5- encoder, stored
// whenever compressing would not make the member smaller. It writes into an open file (a temporary
// file the caller renames into place once the archive is complete).
#pragma once

#include <cstdint>
#include <string>

#include "dlls/common/Result.h"

namespace dlls::lha {

// How names are written, marked with their code page (65001 or 932) for readers that take it.
// Utf8: the bytes as they are, from a Unix host ('U'), with UTF-16 copies for readers that take
// those; Cp932: converted to CP932, from an MS-DOS host ('M').
enum class TNameCharset { Utf8, Cp932 };

// A member as the archive records it.
struct TLhaEntry {
  std::string Name;  // relative path in UTF-8 with "/" between its parts
  bool Directory = false;
  std::string LinkTarget;     // a symbolic link's target (UTF-8); empty for anything else
  std::uint32_t Mode = 0644;  // Unix permission bits
  std::int64_t MTime = 0;     // seconds since 1970
};

class TLhaWriter {
 public:
  // Writes from offset start of the file.
  TLhaWriter(int fd, TNameCharset charset, std::uint64_t start = 0);
  TLhaWriter(const TLhaWriter&) = delete;
  TLhaWriter& operator=(const TLhaWriter&) = delete;

  [[nodiscard]] TResult AddDirectory(const TLhaEntry& entry);
  // A symbolic link: "name|target" as LHA for Unix stores it, without data.
  [[nodiscard]] TResult AddLink(const TLhaEntry& entry);
  // The member's data is the whole file behind input, read from its start.
  [[nodiscard]] TResult AddFile(const TLhaEntry& entry, int input);
  // Members of another archive copied as they are: length bytes at offset of input.
  [[nodiscard]] TResult AddRaw(int input, std::uint64_t offset, std::uint64_t length);
  // Stores every member (-lh0-) instead of compressing.
  void SetStoreOnly(bool storeOnly) { storeOnly_ = storeOnly; }
  // Writes the end mark; the archive is complete afterwards.
  [[nodiscard]] TResult Finish();

  std::uint64_t Size() const { return offset_; }

 private:
  struct TData {
    const char* Method;
    std::uint32_t Packed;
    std::uint32_t Original;
    std::uint16_t Crc;
  };
  // A member without data (-lhd-): a folder or a link.
  [[nodiscard]] TResult AddEmpty(const TLhaEntry& entry);
  [[nodiscard]] TResult HeaderFor(const TLhaEntry& entry, const TData& data,
                                  std::string& header) const;
  [[nodiscard]] TResult Compress(int input, std::uint32_t size, std::uint64_t at,
                                 std::uint32_t& packed, std::uint16_t& crc, bool& shrank);
  [[nodiscard]] TResult Store(int input, std::uint32_t size, std::uint64_t at, std::uint16_t& crc);
  [[nodiscard]] TResult Put(const void* data, std::size_t size, std::uint64_t at);

  int fd_;
  TNameCharset charset_;
  std::uint64_t offset_;
  bool storeOnly_ = false;
};

}  // namespace dlls::lha
