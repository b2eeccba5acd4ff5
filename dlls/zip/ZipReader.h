// Reading archives through libzip: the member list with names in the ANSI code page, member
// data streamed with its CRC checked, and the member times; a member source for the shared
// reading entries and the extractor.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dlls/common/FileUtil.h"
#include "dlls/common/MemberSource.h"
#include "dlls/zip/ZipFormat.h"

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
  // The member as the shared code sees it (times not included: Times reads them).
  TMember AsMember() const;
};

struct TZipArchiveDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipArchivePtr = std::unique_ptr<zip_t, TZipArchiveDeleter>;

// A libzip error as one of our result codes.
std::int32_t ResultFromZipError(int zipError);

class TZipReader final : public TMemberSource {
 public:
  // Opens an archive for reading; null with the result code on failure. A file that shows ZIP
  // signatures but cannot be read as one is broken (kErrorBrokenArchive), anything else is of
  // another kind (kErrorUnknownType).
  static std::unique_ptr<TZipReader> Open(const std::string& path, std::int32_t& result);

  const std::vector<TMemberEntry>& Entries() const { return entries_; }
  const std::vector<TMember>& Members() const override { return members_; }
  zip_t* Archive() const { return archive_.get(); }

  // Whether a member's local header is where the central directory says and its data lies
  // within the file, as unzip and 7z look at it (libzip's own consistency check also refuses
  // harmless differences between the two headers that real writers leave). 0 or a result code;
  // an encrypted member counts as fine, its data cannot be reached without the password.
  std::int32_t CheckLocalHeader(const TMemberEntry& member) const;

  // Streams a member's data to the sink (which returns false to stop); the CRC is checked at
  // the end, and data running past the member's declared size stops there as a broken
  // archive, so the sink never receives more than the size declares. Returns 0, the sink's
  // stop as kErrorUserCancel, or the failure's result code.
  std::int32_t Read(const TMemberEntry& member, const TSink& sink) const;

  // Times from the extra fields (local and central), with the DOS time as the write time's
  // fallback.
  TExtraTimes Times(const TMemberEntry& member) const;

  // The member source: a TMember's Position is its entry's place in Entries().
  std::int32_t Read(const TMember& member, const TSink& sink) override;
  std::int32_t CheckHeader(const TMember& member) override;
  TMemberTimes Times(const TMember& member) override;

  TZipReader(TZipArchivePtr archive, std::string path)
      : archive_(std::move(archive)), path_(std::move(path)) {}

 private:
  std::int32_t LoadMembers();

  TZipArchivePtr archive_;
  std::string path_;
  // Filled by the first CheckLocalHeader.
  mutable std::vector<std::uint64_t> localOffsets_;
  mutable TFd archiveFd_;
  std::vector<TMemberEntry> entries_;
  std::vector<TMember> members_;
};

// The opener the ZIP libraries' reading entries use.
std::unique_ptr<TMemberSource> OpenZipSource(const std::string& path, std::int32_t& result);

}  // namespace dlls
