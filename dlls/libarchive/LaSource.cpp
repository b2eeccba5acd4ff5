/*
 * Reads archives through a libarchive reader that only moves forward. TLaSource keeps one reader
 * over the volumes, and Reopen starts it again at the first header whenever an earlier member is
 * wanted. Open reads the first header to learn the format and filter chain, refuses a raw format
 * with no filter, and lists unless only headers are asked for. List records, for each member,
 * which member's data it reads (its own or a hard link's target) and whether its size was
 * declared. ReadMember uses that to reach the data; Walk hands each header and a reader of its
 * data to a visitor. Every libarchive call runs under TUtf8Locale.
 */
#include "dlls/libarchive/LaSource.h"

#include <archive.h>
#include <archive_entry.h>

#include <new>
#include <unordered_map>

#include "dlls/libarchive/LaError.h"
#include "dlls/libarchive/LaLocale.h"
#include "dlls/libarchive/LaNames.h"
#include "dlls/libarchive/Rar5Headers.h"

namespace dlls::la {
namespace {

// Used both as the open block size and as the read buffer's size.
constexpr std::size_t kBlockSize = 64 * 1024;

// Only the Tar set enables decompression filters, so compressed files are recognised only by the
// library that reads tar.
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
    case TFormats::Cab:
      ::archive_read_support_format_cab(reader);
      // Names without the UTF-8 mark are in the code page of the Japanese Windows that wrote
      // them; libarchive then also turns their "\\" separators into "/" character by character.
      ::archive_read_set_format_option(reader, "cab", "hdrcharset", "CP932");
      break;
  }
}

// The name of a plain compressed file's one member: the file name without its last extension.
std::string RawMemberName(const std::string& path) {
  // "dir/file.tar.gz" gives "file.tar", ".profile" stays whole because its dot is at 0, "x." gives
  // "x", and a path ending in "/" gives "data".
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? std::string("data") : name;
}

std::optional<platform::TFileTime> TimeOf(bool isSet, time_t seconds, long nanoseconds) {
  // An unset time stays unset instead of becoming the epoch.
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

// The reader is freed under the same locale as every other call on it.
TLaSource::~TLaSource() {
  if (reader_ != nullptr) {
    const TUtf8Locale locale;
    ::archive_read_free(reader_);
  }
}

std::unique_ptr<TLaSource> TLaSource::Open(std::vector<std::string> volumes, TFormats formats,
                                           TResult& result, TListing listing) {
  if (volumes.empty()) {
    // No volumes fails before any reader is made.
    result = {kErrorFileOpen, "no archive named"};
    return nullptr;
  }
  std::unique_ptr<TLaSource> source(new TLaSource(std::move(volumes), formats));
  result = source->Reopen();
  if (!result.Ok()) return nullptr;
  // The first header tells the format; an archive without members is fine.
  TMember first;
  // A false return with a good result is end of archive, so an empty archive opens.
  if (!source->NextHeader(first, result) && !result.Ok()) return nullptr;
  {
    const TUtf8Locale locale;
    source->formatCode_ = ::archive_format(source->reader_);
    const int filters = ::archive_filter_count(source->reader_);
    // The loop stops one short of the count, so the last filter in libarchive's chain is never
    // recorded. A .tar.gz with a count of 2 records only the gzip filter at index 0.
    for (int i = 0; i + 1 < filters; ++i) {
      source->filters_.push_back(::archive_filter_code(source->reader_, i));
    }
  }
  // A raw format with no filter is an uncompressed file that no enabled format claimed, so it is
  // refused as the wrong type.
  if ((source->formatCode_ & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW &&
      source->filters_.empty()) {
    result = {kErrorUnknownType, source->volumes_.front() + ": not an archive of this kind"};
    return nullptr;
  }
  source->method_ = MethodText(*source);
  // With HeaderOnly the members stay empty and the first header's data is unread. Extract streams
  // such a source, and Walk reopens it anyway.
  if (listing == TListing::HeaderOnly) return source;
  result = source->List();
  if (!result.Ok()) return nullptr;
  return source;
}

TResult TLaSource::Reopen() {
  const TUtf8Locale locale;
  // Any previous reader is dropped, and the position state is reset so that header counting starts
  // at 0 again.
  if (reader_ != nullptr) ::archive_read_free(reader_);
  next_ = 0;
  dataRead_ = false;
  current_ = nullptr;
  reader_ = ::archive_read_new();
  if (reader_ == nullptr) throw std::bad_alloc();
  SupportFormats(reader_, formats_);
  int status;
  if (volumes_.size() == 1) {
    status = ::archive_read_open_filename(reader_, volumes_.front().c_str(), kBlockSize);
  } else {
    std::vector<const char*> names;
    for (const std::string& volume : volumes_) names.push_back(volume.c_str());
    // archive_read_open_filenames takes a null-terminated array of names.
    names.push_back(nullptr);
    status = ::archive_read_open_filenames(reader_, names.data(), kBlockSize);
  }
  // Failures to open name only the first volume.
  if (status != ARCHIVE_OK) return ReadFailure(reader_, volumes_.front());
  return {};
}

TResult TLaSource::List() {
  if (TResult result = Reopen(); !result.Ok()) return result;
  // members_, dataOf_ and sizeKnown_ are parallel, indexed by member position.
  members_.clear();
  dataOf_.clear();
  sizeKnown_.clear();
  // A later member with the same name replaces the entry, so a link resolves to the latest earlier
  // member of that name.
  std::unordered_map<std::string, std::size_t> byName;
  TMember member;
  TResult result;
  while (NextHeader(member, result)) {
    const std::size_t index = members_.size();
    std::size_t dataOf = index;
    // hardlink_ is set by Describe during NextHeader. A target not seen yet leaves the link
    // reading its own data.
    if (!hardlink_.empty()) {
      // A hard link holds no data of its own: it reads the member it names.
      const auto target = byName.find(hardlink_);
      if (target != byName.end()) {
        dataOf = target->second;
        // The link reports its target's size, because that is what reading it gives.
        member.Size = members_[dataOf].Size;
      }
    }
    // A plain compressed file declares no size: it is counted once here, so that the member
    // says what reading it gives.
    if ((formatCode_ & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW) {
      std::uint64_t counted = 0;
      // The data is counted without a bound. Marking the size as known afterwards bounds every
      // later read by the counted size.
      result = ReadData(member, false, [&](const std::uint8_t*, std::size_t size) {
        counted += size;
        return true;
      });
      if (!result.Ok()) return result;
      member.Size = counted;
      lastSizeKnown_ = true;
    }
    byName[member.Name] = index;
    members_.push_back(std::move(member));
    dataOf_.push_back(dataOf);
    sizeKnown_.push_back(lastSizeKnown_);
  }
  // At end of archive the result is good; a failing header makes the whole listing fail.
  return result;
}

TMember TLaSource::Describe(archive_entry* entry, std::size_t index) {
  TMember member;
  member.Position = index;
  member.Method = method_;
  // Describe runs for the first header before Open stores formatCode_, so it asks the reader
  // directly.
  if ((::archive_format(reader_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW) {
    member.Name = RawMemberName(volumes_.front());
  } else {
    const char* name = ::archive_entry_pathname(entry);
    member.Name = CleanName(NameToAnsi(name != nullptr ? name : ""));
  }
  switch (::archive_entry_filetype(entry)) {
    case AE_IFDIR:
      member.Kind = TMemberKind::Directory;
      member.DosAttributes = kDosDirectory;
      break;
    case AE_IFLNK:
      member.Kind = TMemberKind::Symlink;
      member.DosAttributes = kDosArchive;
      break;
    default:
      member.Kind = TMemberKind::File;
      member.DosAttributes = kDosArchive;
      break;
  }
  // Cleared for every header, so List sees only this member's link.
  hardlink_.clear();
  if (const char* hardlink = ::archive_entry_hardlink(entry); hardlink != nullptr) {
    // A hard link is stored as a file whose data comes from its target.
    member.Kind = TMemberKind::File;
    hardlink_ = CleanName(NameToAnsi(hardlink));
  } else if (const char* symlink = ::archive_entry_symlink(entry); symlink != nullptr) {
    member.LinkTarget = NameToAnsi(symlink);
  }
  lastSizeKnown_ = ::archive_entry_size_is_set(entry) != 0;
  const la_int64_t size = ::archive_entry_size(entry);
  // An unset or negative size counts as 0.
  member.Size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  member.UnixMode = ::archive_entry_perm(entry);
  // A mode of 0 is taken as unknown rather than read-only. 0444 sets read-only, while 0644 does
  // not.
  if (member.UnixMode != 0 && (member.UnixMode & 0222) == 0) member.DosAttributes |= kDosReadOnly;
  member.Encrypted = ::archive_entry_is_encrypted(entry) > 0;
  // libarchive 3.6 reads RAR5 encryption records without saying so.
  if (!member.Encrypted && volumes_.size() == 1 &&
      (::archive_format(reader_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAR_V5) {
    // Checked only for a single volume, because the check reads the first volume at the header's
    // offset.
    member.Encrypted = Rar5FileEncrypted(volumes_.front(), ::archive_read_header_position(reader_));
  }
  member.Times.Write = TimeOf(::archive_entry_mtime_is_set(entry) != 0,
                              ::archive_entry_mtime(entry), ::archive_entry_mtime_nsec(entry));
  member.Times.Create =
      TimeOf(::archive_entry_birthtime_is_set(entry) != 0, ::archive_entry_birthtime(entry),
             ::archive_entry_birthtime_nsec(entry));
  member.Times.Access = TimeOf(::archive_entry_atime_is_set(entry) != 0,
                               ::archive_entry_atime(entry), ::archive_entry_atime_nsec(entry));
  // The DOS date and time are set only when there is a write time, clamped into the range DOS can
  // hold.
  if (::archive_entry_mtime_is_set(entry) != 0) {
    platform::UnixTimeToLocalDosDateTime(::archive_entry_mtime(entry), member.DosDate,
                                         member.DosTime, platform::TDosRange::Clamp);
  }
  return member;
}

bool TLaSource::NextHeader(TMember& member, TResult& result) {
  const TUtf8Locale locale;
  result = {};
  archive_entry* entry = nullptr;
  const int status = ::archive_read_next_header(reader_, &entry);
  // Set before checking the status, so a failed or final header is never taken as a header with
  // data waiting.
  dataRead_ = true;  // no header with unread data until one is given
  if (status == ARCHIVE_EOF) return false;
  if (status < ARCHIVE_WARN) {
    // next_ counts the headers already given, so the message names the last good member, as in
    // "a.tar after member 3".
    result = ReadFailure(reader_,
                         next_ == 0 ? volumes_.front()
                                    : volumes_.front() + " after member " + std::to_string(next_));
    return false;
  }
  // The member's position is the count before this header, so positions run 0, 1, 2 from each
  // reopen.
  member = Describe(entry, next_++);
  current_ = entry;
  dataRead_ = false;
  return true;
}

TResult TLaSource::ReadData(const TMember& member, bool sizeKnown, const TSink& sink) {
  // An encrypted member fails before anything is read.
  if (member.Encrypted) return EncryptedMember(member.Name);
  const TUtf8Locale locale;
  // Set before reading, so data read even in part is never offered again without a reopen.
  dataRead_ = true;
  std::vector<std::uint8_t> buffer(kBlockSize);
  std::uint64_t total = 0;
  for (;;) {
    const la_ssize_t got = ::archive_read_data(reader_, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) return ReadFailure(reader_, member.Name);
    total += static_cast<std::uint64_t>(got);
    // A member never gives more than it declares (a plain compressed file declares nothing).
    if (sizeKnown && total > member.Size) {
      return {kErrorBrokenArchive, member.Name + ": more data than the member declares"};
    }
    // A sink that returns false cancels the read.
    if (!sink(buffer.data(), static_cast<std::size_t>(got))) return {kErrorUserCancel, ""};
  }
}

TResult TLaSource::ReadMember(const TMember& asked, const TSink& sink) {
  if (asked.Position >= members_.size()) {
    return {kErrorInternal, asked.Name + ": not a member of this archive"};
  }
  // For a hard link, its target's data and size rule are used instead of its own.
  const std::size_t index = dataOf_[asked.Position];
  const TMember& member = members_[index];
  if (member.Encrypted) return EncryptedMember(member.Name);
  // The header last given may be the member, its data still unread; else skip forwards to it,
  // from the start again when it lies behind.
  if (next_ == index + 1 && !dataRead_) return ReadData(member, sizeKnown_[index], sink);
  // A member already passed needs a reopen; one ahead is reached by reading on, as libarchive
  // skips unread data at the next header.
  if (index < next_) {
    if (TResult result = Reopen(); !result.Ok()) return result;
  }
  TMember current;
  TResult result;
  while (NextHeader(current, result)) {
    if (current.Position == index) return ReadData(member, sizeKnown_[index], sink);
  }
  if (!result.Ok()) return result;
  // Reaching the end without the member's position means the archive now holds fewer headers than
  // were listed.
  return {kErrorBrokenArchive, member.Name + ": the member is gone from the archive"};
}

std::int32_t TLaSource::Read(const TMember& member, const TSink& sink) {
  // Only the code goes back; the message is dropped.
  return ReadMember(member, sink).Code;
}

TResult TLaSource::Walk(const TVisitor& visitor) {
  if (TResult result = Reopen(); !result.Ok()) return result;
  TMember member;
  TResult result;
  while (NextHeader(member, result)) {
    const bool sizeKnown = lastSizeKnown_;
    // The reader refers to the loop's member, so it is valid only during this visit; the next
    // header overwrites the member.
    const TReadData read = [&](const TSink& sink) { return ReadData(member, sizeKnown, sink); };
    // The first failing visit ends the walk and is returned.
    if (TResult visited = visitor(member, current_, read); !visited.Ok()) return visited;
  }
  return result;
}

// Named formats give their own short name. Any other format, including tar, is named by its first
// recorded filter: a raw source by the compression alone, and tar by its combined short form.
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
      // A raw source with no filter was refused in Open, so this case names an uncompressed
      // archive.
      return "tar";
    default:
      return raw ? "packed" : "tar+";
  }
}

}  // namespace dlls::la
