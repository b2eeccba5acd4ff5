/*
 * Reads ZIP archives through libzip for listing, checking and extraction. Open maps libzip's
 * errors onto the library's result codes and loads each member twice, as a TMemberEntry holding
 * libzip's index and as a TMember, joined by Position so that the TMember overloads can reach the
 * entry. CheckLocalHeader adds a signature check: on first use it reads the central directory
 * itself and caches the local-header offsets and a descriptor. Read streams a member's data into a
 * sink and holds it to the declared size. Times gathers times from the extra fields and falls back
 * to the DOS time.
 */
#include "dlls/zip/ZipReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "dlls/common/FileUtil.h"
#include "dlls/common/Result.h"

namespace dlls {
namespace {

// Lets TZipFilePtr close a libzip file handle when it goes out of scope.
struct TZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using TZipFilePtr = std::unique_ptr<zip_file_t, TZipFileCloser>;

// The longest span from the end of a file in which an end record can start: the record and the
// longest comment.
constexpr std::size_t kEndSearchSpan = 22 + 0xFFFF;

// Whether a file libzip refused still shows ZIP signatures: a local header at its start or an
// end record near its end. Such a file is a damaged archive, not a file of another kind.
bool ShowsZipSignatures(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and anything other than a regular file is
  // then rejected.
  const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSearchSpan));
  std::vector<std::uint8_t> head(4);
  std::vector<std::uint8_t> tail(span);
  if (::pread(fd.Get(), head.data(), 4, 0) == 4 && GetU32(head.data()) == kLocalHeaderSignature) {
    return true;
  }
  if (span < 4 || ::pread(fd.Get(), tail.data(), span, static_cast<off_t>(size - span)) !=
                      static_cast<ssize_t>(span)) {
    return false;
  }
  // Any end signature in the tail counts, with no comment-length check as FindEndRecord makes.
  for (std::size_t at = span - 4 + 1; at-- > 0;) {
    if (GetU32(tail.data() + at) == kEndSignature) return true;
  }
  return false;
}

}  // namespace

// A trailing '/' marks a directory from any host; the mode is consulted only for Unix hosts.
bool TMemberEntry::IsDirectory() const {
  if (Name.ends_with('/')) return true;
  return Host == kHostUnix && S_ISDIR(static_cast<mode_t>(ExternalAttributes >> 16));
}

bool TMemberEntry::IsSymlink() const {
  return Host == kHostUnix && S_ISLNK(static_cast<mode_t>(ExternalAttributes >> 16));
}

// Keeps the permission, setuid, setgid and sticky bits; other hosts give 0.
mode_t TMemberEntry::UnixMode() const {
  if (Host != kHostUnix) return 0;
  return static_cast<mode_t>(ExternalAttributes >> 16) & 07777;
}

// Gives the compressed size in per mille of the size, capped at 1000; for example, 300 of 1200
// gives 250. An empty member gives 0.
std::uint16_t TMemberEntry::Ratio() const {
  if (Size == 0) return 0;
  const std::uint64_t ratio = CompressedSize >= Size ? 1000 : CompressedSize * 1000 / Size;
  return static_cast<std::uint16_t>(ratio);
}

TMember TMemberEntry::AsMember() const {
  TMember member;
  member.Name = Name;
  member.Size = Size;
  member.CompressedSize = CompressedSize;
  member.Crc = Crc;
  member.Method = MethodText(Method);
  member.Encrypted = Encrypted;
  member.OsType = Host;
  member.DosAttributes = DosAttributes();
  member.UnixMode = UnixMode();
  member.Kind = IsDirectory() ? TMemberKind::Directory
                : IsSymlink() ? TMemberKind::Symlink
                              : TMemberKind::File;
  member.DosDate = DosDate;
  member.DosTime = DosTime;
  return member;
}

// Any libzip code not listed is reported as a broken archive.
std::int32_t ResultFromZipError(int zipError) {
  switch (zipError) {
    case ZIP_ER_OK:
      return kResultOk;
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
      return kErrorFileOpen;
    case ZIP_ER_NOZIP:
      return kErrorUnknownType;
    case ZIP_ER_CRC:
      return kErrorFileCrc;
    case ZIP_ER_COMPNOTSUPP:
      return kErrorMethod;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
      return kErrorPassword;
    case ZIP_ER_MEMORY:
      return kErrorOutOfMemory;
    case ZIP_ER_WRITE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE:
      return kErrorCannotWrite;
    case ZIP_ER_CANCELLED:
      return kErrorUserCancel;
    default:
      return kErrorBrokenArchive;
  }
}

std::unique_ptr<TZipReader> TZipReader::Open(const std::string& path, std::int32_t& result) {
  int error = 0;
  zip_t* raw = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (raw == nullptr) {
    result = ResultFromZipError(error);
    // A file that libzip calls "not a zip" but that still shows ZIP signatures is reported as
    // broken rather than as of unknown type.
    if (result == kErrorUnknownType && ShowsZipSignatures(path)) result = kErrorBrokenArchive;
    return nullptr;
  }
  auto reader = std::make_unique<TZipReader>(TZipArchivePtr(raw), path);
  result = reader->LoadMembers();
  if (result != kResultOk) return nullptr;
  return reader;
}

std::int32_t TZipReader::LoadMembers() {
  const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  if (count < 0) return kErrorBrokenArchive;
  entries_.reserve(static_cast<std::size_t>(count));
  members_.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // ZIP_FL_ENC_RAW keeps libzip from converting the name.
    if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_RAW, &stat) != 0) {
      return ResultFromZipError(zip_error_code_zip(zip_get_error(archive_.get())));
    }
    TMemberEntry member;
    member.Index = index;
    const char* raw = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(archive_.get(), index, ZIP_FL_ENC_STRICT);
    if (raw == nullptr || strict == nullptr) return kErrorBrokenArchive;
    // Without the UTF-8 flag a strict read converts the name from CP437, so equal texts mean
    // the name is flagged (or plain ASCII, where the flag makes no difference).
    member.Name = AnsiFromArchiveName(raw, std::strcmp(raw, strict) == 0);
    member.Size = stat.size;
    member.CompressedSize = stat.comp_size;
    member.Crc = stat.crc;
    member.Method = static_cast<std::uint16_t>(stat.comp_method);
    member.Encrypted = stat.encryption_method != ZIP_EM_NONE;
    zip_uint8_t host = 0;
    zip_uint32_t external = 0;
    // When libzip cannot give the attributes, Host and ExternalAttributes keep their defaults.
    if (zip_file_get_external_attributes(archive_.get(), index, 0, &host, &external) == 0) {
      member.Host = host;
      member.ExternalAttributes = external;
    }
    // libzip turned the DOS fields into a local time with mktime; the local wall clock gives
    // them back, and a time they cannot hold gives none.
    platform::UnixTimeToLocalDosDateTime(stat.mtime, member.DosDate, member.DosTime,
                                         platform::TDosRange::Fail);
    // members_ and entries_ grow together, so Position is the entry's index in entries_.
    members_.push_back(member.AsMember());
    members_.back().Position = entries_.size();
    entries_.push_back(std::move(member));
  }
  return kResultOk;
}

std::int32_t TZipReader::CheckLocalHeader(const TMemberEntry& member) const {
  // libzip reads past a local header's signature without looking at it: look here.
  if (localOffsets_.empty()) {
    // The offsets are read on the first call and kept for later ones. A failure or a count that
    // differs from the member count clears them, so the next call tries again.
    const TFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid() || !ReadLocalHeaderOffsets(fd.Get(), localOffsets_) ||
        localOffsets_.size() != entries_.size()) {
      localOffsets_.clear();
      return kErrorBrokenArchive;
    }
    // A duplicate descriptor is kept because fd closes when this block ends.
    archiveFd_ = TFd(::dup(fd.Get()));
  }
  std::vector<std::uint8_t> signature;
  // The offsets are indexed by libzip's member index, which must therefore follow
  // central-directory order.
  if (PReadAll(archiveFd_.Get(), signature, 4, localOffsets_.at(member.Index)) != 0 ||
      GetU32(signature.data()) != kLocalHeaderSignature) {
    return kErrorBrokenArchive;
  }
  // Opening the data checks that it lies within the file.
  if (member.Encrypted) return kResultOk;
  const TZipFilePtr file(zip_fopen_index(archive_.get(), member.Index, 0));
  if (!file) return ResultFromZipError(zip_error_code_zip(zip_get_error(archive_.get())));
  return kResultOk;
}

std::int32_t TZipReader::Read(const TMemberEntry& member, const TSink& sink) const {
  if (member.Encrypted) return kErrorPassword;
  // Without a password an encrypted member is refused before any data is opened.
  TZipFilePtr file(zip_fopen_index(archive_.get(), member.Index, 0));
  if (!file) return ResultFromZipError(zip_error_code_zip(zip_get_error(archive_.get())));
  // Reads in chunks of 256 KiB.
  std::vector<std::uint8_t> buffer(1u << 18);
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) return ResultFromZipError(zip_error_code_zip(zip_file_get_error(file.get())));
    // Data that ends short of the declared size is a broken archive.
    if (got == 0) return total == member.Size ? kResultOk : kErrorBrokenArchive;
    const auto size = static_cast<std::uint64_t>(got);
    if (size > member.Size - total) {
      // More data than declared: hand over what was declared and stop reading there.
      const auto rest = static_cast<std::size_t>(member.Size - total);
      if (rest > 0 && !sink(buffer.data(), rest)) return kErrorUserCancel;
      return kErrorBrokenArchive;
    }
    total += size;
    // A sink that returns false cancels the read.
    if (!sink(buffer.data(), static_cast<std::size_t>(size))) return kErrorUserCancel;
  }
}

std::int32_t TZipReader::Read(const TMember& member, const TSink& sink) {
  return Read(entries_.at(member.Position), sink);
}

std::int32_t TZipReader::CheckHeader(const TMember& member) {
  return CheckLocalHeader(entries_.at(member.Position));
}

TMemberTimes TZipReader::Times(const TMember& member) {
  return Times(entries_.at(member.Position));
}

std::unique_ptr<TMemberSource> OpenZipSource(const std::string& path, std::int32_t& result) {
  return TZipReader::Open(path, result);
}

// Reads NTFS and then extended-timestamp fields, central before local, so a later field overwrites
// times an earlier one set.
TExtraTimes TZipReader::Times(const TMemberEntry& member) const {
  TExtraTimes times;
  // Central fields first, then the local ones, which may add the access and creation times.
  for (const zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
    zip_uint16_t length = 0;
    const zip_uint8_t* data =
        zip_file_extra_field_get_by_id(archive_.get(), member.Index, kExtraNtfs, 0, &length, where);
    if (data != nullptr) ParseNtfsExtra(data, length, times);
    data = zip_file_extra_field_get_by_id(archive_.get(), member.Index, kExtraTimestamp, 0, &length,
                                          where);
    if (data != nullptr) ParseTimestampExtra(data, length, times);
  }
  if (!times.Write) {
    platform::TFileTime dos = 0;
    // A DOS time that does not convert, or that converts to zero, leaves the write time empty.
    if (platform::DosDateTimeToUtcFileTime(member.DosDate, member.DosTime, dos) && dos != 0) {
      times.Write = dos;
    }
  }
  return times;
}

}  // namespace dlls
