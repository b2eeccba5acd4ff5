#include "dlls/libarchive/LaSource.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <new>

#include "dlls/libarchive/LaError.h"
#include "dlls/libarchive/LaLocale.h"
#include "dlls/libarchive/LaNames.h"

namespace dlls::la {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

void SupportFormats(archive* reader, TFormats formats) {
  switch (formats) {
    case TFormats::Tar:
      ::archive_read_support_filter_all(reader);
      ::archive_read_support_format_tar(reader);
      ::archive_read_support_format_gnutar(reader);
      ::archive_read_support_format_cpio(reader);
      ::archive_read_support_format_ar(reader);
      ::archive_read_support_format_empty(reader);
      // A plain compressed file is one member; the raw format bids last.
      ::archive_read_support_format_raw(reader);
      break;
    case TFormats::SevenZip:
      ::archive_read_support_format_7zip(reader);
      break;
    case TFormats::Rar:
      ::archive_read_support_format_rar(reader);
      ::archive_read_support_format_rar5(reader);
      break;
  }
}

// The name of a plain compressed file's one member: the file name without its last extension.
std::string RawMemberName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? std::string("data") : name;
}

std::optional<platform::TFileTime> TimeOf(bool isSet, time_t seconds, long nanoseconds) {
  if (!isSet) return std::nullopt;
  return platform::UnixTimeToFileTime(seconds, nanoseconds);
}

// A member name as a relative path: "./" and leading "/" dropped, no trailing "/".
std::string CleanName(std::string name) {
  while (name.size() >= 2 && name.compare(0, 2, "./") == 0) name.erase(0, 2);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

}  // namespace

TLaSource::TLaSource(std::vector<std::string> volumes, TFormats formats)
    : volumes_(std::move(volumes)), formats_(formats) {}

TLaSource::~TLaSource() {
  if (reader_ != nullptr) {
    const TUtf8Locale locale;
    ::archive_read_free(reader_);
  }
}

std::unique_ptr<TLaSource> TLaSource::Open(std::vector<std::string> volumes, TFormats formats,
                                           TResult& result) {
  if (volumes.empty()) {
    result = {kErrorFileOpen, "no archive named"};
    return nullptr;
  }
  std::unique_ptr<TLaSource> source(new TLaSource(std::move(volumes), formats));
  result = source->Reopen();
  if (!result.Ok()) return nullptr;
  // The first header tells the format; an archive without members is fine.
  TLaMember first;
  if (!source->NextHeader(first, result) && !result.Ok()) return nullptr;
  const TUtf8Locale locale;
  source->formatCode_ = ::archive_format(source->reader_);
  source->filterCode_ = ::archive_filter_code(source->reader_, 0);
  const int filters = ::archive_filter_count(source->reader_);
  for (int i = 0; i + 1 < filters; ++i) {
    source->filters_.push_back(::archive_filter_code(source->reader_, i));
  }
  if (source->formatCode_ == ARCHIVE_FORMAT_RAW && source->filters_.empty()) {
    result = {kErrorUnknownType, source->volumes_.front() + ": not an archive of this kind"};
    return nullptr;
  }
  return source;
}

TResult TLaSource::Reopen() {
  const TUtf8Locale locale;
  if (reader_ != nullptr) ::archive_read_free(reader_);
  next_ = 0;
  dataRead_ = false;
  reader_ = ::archive_read_new();
  if (reader_ == nullptr) throw std::bad_alloc();
  SupportFormats(reader_, formats_);
  int status;
  if (volumes_.size() == 1) {
    status = ::archive_read_open_filename(reader_, volumes_.front().c_str(), kBlockSize);
  } else {
    std::vector<const char*> names;
    for (const std::string& volume : volumes_) names.push_back(volume.c_str());
    names.push_back(nullptr);
    status = ::archive_read_open_filenames(reader_, names.data(), kBlockSize);
  }
  if (status != ARCHIVE_OK) return ReadFailure(reader_, volumes_.front());
  return {};
}

TLaMember TLaSource::Describe(archive_entry* entry, std::size_t index) const {
  TLaMember member;
  member.Index = index;
  if (formatCode_ == ARCHIVE_FORMAT_RAW || ::archive_format(reader_) == ARCHIVE_FORMAT_RAW) {
    member.Name = RawMemberName(volumes_.front());
  } else {
    const char* name = ::archive_entry_pathname(entry);
    member.Name = CleanName(NameToAnsi(name != nullptr ? name : ""));
  }
  switch (::archive_entry_filetype(entry)) {
    case AE_IFDIR:
      member.Kind = TLaMember::TKind::Directory;
      break;
    case AE_IFLNK:
      member.Kind = TLaMember::TKind::Symlink;
      break;
    default:
      member.Kind = TLaMember::TKind::File;
      break;
  }
  if (const char* hardlink = ::archive_entry_hardlink(entry); hardlink != nullptr) {
    member.Kind = TLaMember::TKind::Hardlink;
    member.LinkTarget = CleanName(NameToAnsi(hardlink));
  } else if (const char* symlink = ::archive_entry_symlink(entry); symlink != nullptr) {
    member.LinkTarget = NameToAnsi(symlink);
  }
  member.SizeKnown = ::archive_entry_size_is_set(entry) != 0;
  const la_int64_t size = ::archive_entry_size(entry);
  member.Size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  member.Mode = ::archive_entry_perm(entry);
  member.Encrypted = ::archive_entry_is_data_encrypted(entry) > 0;
  member.WriteTime = TimeOf(::archive_entry_mtime_is_set(entry) != 0, ::archive_entry_mtime(entry),
                            ::archive_entry_mtime_nsec(entry));
  member.CreateTime =
      TimeOf(::archive_entry_birthtime_is_set(entry) != 0, ::archive_entry_birthtime(entry),
             ::archive_entry_birthtime_nsec(entry));
  member.AccessTime = TimeOf(::archive_entry_atime_is_set(entry) != 0,
                             ::archive_entry_atime(entry), ::archive_entry_atime_nsec(entry));
  member.MTime.tv_sec = ::archive_entry_mtime(entry);
  member.MTime.tv_nsec = ::archive_entry_mtime_nsec(entry);
  return member;
}

bool TLaSource::NextHeader(TLaMember& member, TResult& result) {
  const TUtf8Locale locale;
  result = {};
  archive_entry* entry = nullptr;
  const int status = ::archive_read_next_header(reader_, &entry);
  if (status == ARCHIVE_EOF) return false;
  if (status < ARCHIVE_WARN) {
    result = ReadFailure(reader_, next_ == 0 ? volumes_.front() : "after member " +
                                                                      std::to_string(next_));
    return false;
  }
  member = Describe(entry, next_++);
  current_ = entry;
  dataRead_ = false;
  return true;
}

const std::vector<TLaMember>& TLaSource::Members(TResult& result) {
  result = {};
  if (!members_) {
    result = Reopen();
    std::vector<TLaMember> members;
    TLaMember member;
    while (result.Ok() && NextHeader(member, result)) members.push_back(std::move(member));
    if (!result.Ok()) {
      static const std::vector<TLaMember> none;
      return none;
    }
    members_ = std::move(members);
  }
  return *members_;
}

TResult TLaSource::ReadData(const TLaMember& member, const TDataSink& sink) {
  if (member.Encrypted) return EncryptedMember(member.Name);
  const TUtf8Locale locale;
  dataRead_ = true;
  std::vector<std::uint8_t> buffer(kBlockSize);
  std::uint64_t total = 0;
  for (;;) {
    const la_ssize_t got = ::archive_read_data(reader_, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) return ReadFailure(reader_, member.Name);
    total += static_cast<std::uint64_t>(got);
    // A member never gives more than it declares (a raw stream declares nothing).
    if (member.SizeKnown && total > member.Size) {
      return {kErrorBrokenArchive, member.Name + ": more data than the member declares"};
    }
    if (!sink(buffer.data(), static_cast<std::size_t>(got))) return {kErrorUserCancel, ""};
  }
}

TResult TLaSource::Read(const TLaMember& member, const TDataSink& sink) {
  // The header last given may be the member, its data still unread; else skip forwards to it,
  // from the start again when it lies behind.
  if (next_ == member.Index + 1 && !dataRead_) return ReadData(member, sink);
  if (member.Index < next_) {
    if (TResult result = Reopen(); !result.Ok()) return result;
  }
  TLaMember current;
  TResult result;
  while (NextHeader(current, result)) {
    if (current.Index == member.Index) return ReadData(current, sink);
  }
  if (!result.Ok()) return result;
  return {kErrorBrokenArchive, member.Name + ": the member is gone from the archive"};
}

TResult TLaSource::Walk(const TVisitor& visitor) {
  if (TResult result = Reopen(); !result.Ok()) return result;
  TLaMember member;
  TResult result;
  while (NextHeader(member, result)) {
    const TReadData read = [&](const TDataSink& sink) { return ReadData(member, sink); };
    if (TResult visited = visitor(member, current_, read); !visited.Ok()) return visited;
  }
  return result;
}

std::string MethodText(const TLaSource& source) {
  switch (source.FormatCode() & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_7ZIP:
      return "7z";
    case ARCHIVE_FORMAT_RAR:
      return "rar";
    case ARCHIVE_FORMAT_RAR_V5:
      return "rar5";
    case ARCHIVE_FORMAT_CPIO:
      return "cpio";
    case ARCHIVE_FORMAT_AR:
      return "ar";
    default:
      break;
  }
  const bool raw = (source.FormatCode() & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
  switch (source.Filters().empty() ? ARCHIVE_FILTER_NONE : source.Filters().front()) {
    case ARCHIVE_FILTER_GZIP:
      return raw ? "gzip" : "tgz";
    case ARCHIVE_FILTER_BZIP2:
      return raw ? "bzip2" : "tbz";
    case ARCHIVE_FILTER_XZ:
      return raw ? "xz" : "txz";
    case ARCHIVE_FILTER_ZSTD:
      return raw ? "zstd" : "tzst";
    case ARCHIVE_FILTER_COMPRESS:
      return raw ? "Z" : "taz";
    case ARCHIVE_FILTER_NONE:
      return "tar";
    default:
      return raw ? "packed" : "tar+";
  }
}

}  // namespace dlls::la
