// Reading archives through libzip: the member list with names in the ANSI code page, member
// data streamed with its CRC checked, and the member times.
#pragma once

#include <zip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dlls/common/ZipFormat.h"

namespace dlls {

struct TMemberEntry {
  zip_uint64_t Index = 0;
  std::string Name;  // ANSI code page
  std::uint64_t Size = 0;
  std::uint64_t CompressedSize = 0;
  std::uint32_t Crc = 0;
  std::uint16_t Method = 0;
  bool Encrypted = false;
  std::uint8_t Host = 0;
  std::uint32_t ExternalAttributes = 0;
  std::uint16_t DosDate = 0;
  std::uint16_t DosTime = 0;

  bool IsDirectory() const;
  bool IsSymlink() const;
  std::uint16_t DosAttributes() const { return DosAttributesOf(Host, ExternalAttributes, Name); }
  // The Unix permission bits, or 0 when the archive has none.
  mode_t UnixMode() const;
  std::uint16_t Ratio() const;  // compressed size per mille of the size
};

struct TZipArchiveDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipArchivePtr = std::unique_ptr<zip_t, TZipArchiveDeleter>;

// A libzip error as one of our result codes.
std::int32_t ResultFromZipError(int zipError);

class TZipReader {
 public:
  // Opens an archive for reading; null with the result code on failure. checkAll makes libzip
  // compare every local header with the central directory.
  static std::unique_ptr<TZipReader> Open(const std::string& path, bool checkAll,
                                          std::int32_t& result);

  const std::vector<TMemberEntry>& Members() const { return members_; }
  zip_t* Archive() const { return archive_.get(); }

  // Streams a member's data to the sink (which returns false to stop); the CRC is checked at
  // the end. Returns 0, the sink's stop as kErrorUserCancel, or the failure's result code.
  using TSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
  std::int32_t Read(const TMemberEntry& member, const TSink& sink) const;

  // Times from the extra fields (local and central), with the DOS time as the write time's
  // fallback.
  TExtraTimes Times(const TMemberEntry& member) const;

 explicit TZipReader(TZipArchivePtr archive) : archive_(std::move(archive)) {}

 private:
  std::int32_t LoadMembers();

  TZipArchivePtr archive_;
  std::vector<TMemberEntry> members_;
};

// A member name made safe to write below a destination folder: "." and empty parts dropped,
// with junkPaths only the last part. False when the name is absolute or has a ".." part.
bool SafeRelativePath(const std::string& name, bool junkPaths, std::string& relative);

}  // namespace dlls
