/*
 * Changes an existing archive through libzip: DeleteMembers drops the members that names select,
 * and EditArchive adds or replaces members from pack items according to a TEditMode. Both first
 * list the archive with TZipReader to find members by name and index, then open the same file for
 * change with OpenForChange and queue deletions, additions or replacements on the libzip handle.
 * Nothing reaches the disk until CloseArchive calls zip_close, which is when each file's data is
 * pulled through the TFileSource callback. Returning before CloseArchive drops the handle, so no
 * queued change is written.
 */
#include "dlls/zip32j/ZipEdit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "dlls/common/FileUtil.h"
#include "dlls/common/NameMatch.h"
#include "dlls/common/Result.h"
#include "dlls/zip/ZipFormat.h"
#include "dlls/zip/ZipReader.h"
#include "dlls/zip32j/ArchiveSource.h"
#include "platform/LongPath.h"

namespace dlls {
namespace {

// Frees a source that no archive has taken yet, so every early return after MakeSource releases
// it.
struct TZipSourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using TZipSourcePtr = std::unique_ptr<zip_source_t, TZipSourceFree>;

// When zip_open_from_source fails the archive does not own the source, so it is freed here. The
// code is read before zip_error_fini, because fini clears the error. A null source from
// NewArchiveSource also leaves archive empty and reports that error.
std::int32_t OpenForChange(const std::string& path, TZipArchivePtr& archive, TReport& report) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = NewArchiveSource(path, &error);
  if (source != nullptr) {
    archive.reset(zip_open_from_source(source, 0, &error));
    if (!archive) zip_source_free(source);
  }
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (!archive) {
    report.Error("zip error: cannot open the archive " + path);
    return ResultFromZipError(code);
  }
  return kResultOk;
}

// libzip calls this while zip_close writes; a nonzero return cancels the write. TProgress::Send
// returns true when the user asks to stop.
int CancelCallback(zip_t* /*archive*/, void* state) {
  return static_cast<const TProgress*>(state)->Send(kProgressCopy, TExtractingInfoEx{}) ? 1 : 0;
}

// Writes the changes; libzip works on a temporary file and renames it over the archive.
std::int32_t CloseArchive(TZipArchivePtr& archive, const TProgress& progress, TReport& report) {
  // The state is the TProgress itself; the const_cast is only needed to pass it as void*, and
  // CancelCallback reads it as const again.
  zip_register_cancel_callback_with_state(archive.get(), &CancelCallback, nullptr,
                                          const_cast<TProgress*>(&progress));
  if (zip_close(archive.get()) != 0) {
    const zip_error_t* error = zip_get_error(archive.get());
    report.Error(std::string("zip error: ") + zip_error_strerror(const_cast<zip_error_t*>(error)));
    const int code = zip_error_code_zip(error);
    const int system = zip_error_code_system(error);
    std::int32_t result = ResultFromZipError(code);
    // Read and open failures become kErrorCannotRead, and write-side failures are mapped from the
    // system errno, so a full disk is reported as such rather than as a generic zip error.
    if (code == ZIP_ER_READ || code == ZIP_ER_OPEN) result = kErrorCannotRead;
    if (code == ZIP_ER_WRITE || code == ZIP_ER_TMPOPEN || code == ZIP_ER_CLOSE) {
      result = WriteErrorResult(system);
    }
    return result;  // the unique_ptr discards the archive
  }
  archive.release();  // zip_close freed it
  progress.End();
  return kResultOk;
}

// existing >= 0 replaces that member's data and keeps its name; otherwise the item is added under
// its converted name. On failure libzip does not take the source, so the caller's pointer still
// frees it.
std::int32_t SetMemberData(zip_t* archive, const TPackItem& item, zip_source_t* source,
                           zip_int64_t existing, int level, TReport& report) {
  bool utf8 = false;
  const std::string name = ArchiveNameFromAnsi(item.ArchiveName, utf8);
  zip_int64_t index = existing;
  const zip_flags_t encoding = utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
  if (existing >= 0) {
    if (zip_file_replace(archive, static_cast<zip_uint64_t>(existing), source, 0) != 0) index = -1;
  } else {
    index = zip_file_add(archive, name.c_str(), source, encoding);
  }
  if (index < 0) {
    report.Error("zip error: cannot add " + item.ArchiveName);
    return kErrorInternal;
  }
  const auto at = static_cast<zip_uint64_t>(index);
  // Stored when the level is 0 or the item is a link; for example level 6 with a file gives
  // deflate at level 6. Directories never reach this function.
  const bool store = level == 0 || item.Kind != TPackItem::TKind::File;
  zip_set_file_compression(archive, at, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                           store ? 0 : static_cast<zip_uint32_t>(level));
  zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                   ExternalAttributesOf(item.Stat.st_mode, item.ArchiveName));
  zip_file_set_mtime(archive, at, item.Stat.st_mtim.tv_sec, 0);
  TMemberHeader header;
  // The extended timestamp holds 32-bit seconds, so it is filled only when both times fit;
  // otherwise header keeps its defaults.
  if (item.Stat.st_mtim.tv_sec >= INT32_MIN && item.Stat.st_mtim.tv_sec <= INT32_MAX &&
      item.Stat.st_atim.tv_sec >= INT32_MIN && item.Stat.st_atim.tv_sec <= INT32_MAX) {
    header.Mtime = static_cast<std::int32_t>(item.Stat.st_mtim.tv_sec);
    header.Atime = static_cast<std::int32_t>(item.Stat.st_atim.tv_sec);
  }
  // Removed first so that a replaced member does not keep its old timestamp beside the new one.
  zip_file_extra_field_delete_by_id(archive, at, kExtraTimestamp, ZIP_EXTRA_FIELD_ALL,
                                    ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
  for (const bool central : {false, true}) {
    const std::vector<std::uint8_t> extra = TimestampExtra(header, central);
    // The first 4 bytes are the field's id and length; libzip takes only the data and writes its
    // own id and length, so a vector of 4 bytes or fewer carries nothing to set.
    if (extra.size() > 4) {
      zip_file_extra_field_set(archive, at, kExtraTimestamp, ZIP_EXTRA_FIELD_NEW, extra.data() + 4,
                               static_cast<zip_uint16_t>(extra.size() - 4),
                               central ? ZIP_FL_CENTRAL : ZIP_FL_LOCAL);
    }
  }
  return kResultOk;
}

// A file's data for libzip, read when the archive is written: what was read must be the whole
// file as it was when reading began, as the writer of new archives demands too.
struct TFileSource : TSourceError {
  // Fd is owned and closed when libzip sends ZIP_SOURCE_FREE. Before is taken at each open, and
  // Read counts the bytes given since then.
  TFileSource(TFd fd, std::string path, TReport& report)
      : Fd(std::move(fd)), Path(std::move(path)), Report(report) {}

  TFd Fd;
  std::string Path;
  TReport& Report;
  struct stat Before {};
  std::uint64_t Read = 0;
};

zip_int64_t FailSource(TFileSource& source, int zipError, int systemError) {
  return source.Fail(zipError, systemError);
}

// A read of 0 bytes marks the end, and only then is the file compared with Before. For example, a
// 1000-byte file truncated to 800 gives Read 800 and a new size, so the member is refused.
zip_int64_t ReadSource(TFileSource& source, void* data, zip_uint64_t length) {
  std::size_t got = 0;
  if (const int error = ReadAll(source.Fd.Get(), data, static_cast<std::size_t>(length), got);
      error != 0) {
    return FailSource(source, ZIP_ER_READ, error);
  }
  source.Read += got;
  if (got == 0) {
    struct stat after {};
    if (::fstat(source.Fd.Get(), &after) != 0) return FailSource(source, ZIP_ER_READ, errno);
    if (after.st_size != source.Before.st_size ||
        after.st_mtim.tv_sec != source.Before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != source.Before.st_mtim.tv_nsec ||
        source.Read != static_cast<std::uint64_t>(source.Before.st_size)) {
      source.Report.Error("zip error: " + source.Path + ": file changed as we read it");
      return FailSource(source, ZIP_ER_READ, 0);
    }
  }
  return static_cast<zip_int64_t>(got);
}

zip_int64_t FileSourceCallback(void* state, void* data, zip_uint64_t length,
                               zip_source_cmd_t command) {
  auto& source = *static_cast<TFileSource*>(state);
  switch (command) {
    // Rewinds and takes a fresh stat, so a source that libzip opens again is read from the start
    // and checked against that moment.
    case ZIP_SOURCE_OPEN:
      source.Read = 0;
      if (::lseek(source.Fd.Get(), 0, SEEK_SET) != 0 ||
          ::fstat(source.Fd.Get(), &source.Before) != 0) {
        return FailSource(source, ZIP_ER_READ, errno);
      }
      return 0;
    case ZIP_SOURCE_READ:
      return ReadSource(source, data, length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // Reports size and mtime from a fresh fstat; only those two fields are marked valid.
      if (length < sizeof(zip_stat_t)) return FailSource(source, ZIP_ER_INVAL, 0);
      struct stat info {};
      if (::fstat(source.Fd.Get(), &info) != 0) return FailSource(source, ZIP_ER_READ, errno);
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = static_cast<zip_uint64_t>(info.st_size);
      stat->mtime = info.st_mtim.tv_sec;
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return source.ToData(data, length);
    // Deletes the state, closing its descriptor; libzip uses the source no further after this
    // command.
    case ZIP_SOURCE_FREE:
      delete &source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Only the listed commands are advertised; any other is answered with ZIP_ER_OPNOTSUPP by
      // the default case.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return FailSource(source, ZIP_ER_OPNOTSUPP, 0);
  }
}

// A source for the item's data; files are opened now so that one that cannot be read fails the
// command before anything is written.
std::int32_t MakeSource(zip_t* archive, const TPackItem& item, TZipSourcePtr& source,
                        TReport& report) {
  // The extra byte keeps the allocation nonzero for an empty target, where malloc(0) may return
  // null and look like lack of memory. With freep set to 1 the buffer source owns the copy; if
  // creating it fails, the copy is freed here.
  if (item.Kind == TPackItem::TKind::Link) {
    // libzip keeps the data until the archive is written and frees it with free().
    const std::string& target = item.LinkTarget.Text();
    void* copy = std::malloc(target.size() + 1);
    if (copy == nullptr) return kErrorOutOfMemory;
    std::memcpy(copy, target.data(), target.size());
    source.reset(zip_source_buffer(archive, copy, target.size(), 1));
    if (!source) {
      std::free(copy);
      return kErrorOutOfMemory;
    }
    return kResultOk;
  }
  // Directories need no data, so source stays empty.
  if (item.Kind == TPackItem::TKind::Directory) return kResultOk;
  // O_NONBLOCK keeps a FIFO put in the file's place from hanging the open, and O_NOFOLLOW refuses
  // a link that replaced it unless the item was listed through a link.
  TFd fd = platform::OpenLongPath(item.DiskPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                                                     (item.ThroughLink ? 0 : O_NOFOLLOW));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) {
    return report.Fail(
        SystemFailure(kErrorCannotRead, "zip error: cannot read " + item.DiskPath, errno));
  }
  // Only after this check are the flags cleared to 0, so that later reads of the regular file
  // block normally.
  if (!S_ISREG(info.st_mode)) {
    report.Error("zip error: cannot read " + item.DiskPath + ": not a regular file");
    return kErrorCannotRead;
  }
  ::fcntl(fd.Get(), F_SETFL, 0);
  auto state = std::make_unique<TFileSource>(std::move(fd), item.DiskPath, report);
  source.reset(zip_source_function(archive, &FileSourceCallback, state.get()));
  if (!source) return kErrorOutOfMemory;
  // If zip_source_function failed, state still owned the TFileSource and freed it on return.
  state.release();  // freed by the source
  return kResultOk;
}

// Both times are compared as DOS values packed date-high, time-low, so the date decides first. DOS
// time counts in 2-second steps, so a file changed within the same 2 seconds is not newer.
bool IsNewer(const TPackItem& item, const TMemberEntry& member) {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  UnixTimeToDos(item.Stat.st_mtim.tv_sec, date, time);
  return (static_cast<std::uint32_t>(date) << 16 | time) >
         (static_cast<std::uint32_t>(member.DosDate) << 16 | member.DosTime);
}

}  // namespace

// A member is selected when any name, unescaped, equals its name exactly or matches it as a
// wildcard.
std::int32_t DeleteMembers(const std::string& archivePath, const std::vector<std::string>& names,
                           const TProgress& progress, TReport& report) {
  std::int32_t result = kResultOk;
  const std::unique_ptr<TZipReader> reader = TZipReader::Open(archivePath, result);
  if (!reader) {
    report.Error("zip error: cannot open the archive " + archivePath);
    return result;
  }
  TZipArchivePtr archive;
  if ((result = OpenForChange(archivePath, archive, report)) != kResultOk) return result;
  std::size_t deleted = 0;
  for (const TMemberEntry& member : reader->Entries()) {
    bool selected = false;
    for (const std::string& name : names) {
      selected =
          selected || UnescapeZipName(name) == member.Name || WildcardMatch(name, member.Name);
    }
    if (!selected) continue;
    if (progress.Send(kProgressBegin, MakeExtractingInfo(member.Name, member.Name, member.Size))) {
      // Cancelling returns before zip_close, so deletions already queued are discarded and the
      // archive stays unchanged.
      return kErrorUserCancel;
    }
    zip_delete(archive.get(), member.Index);
    report.Info("deleting: " + member.Name);
    ++deleted;
  }
  // Selecting nothing is an error here, unlike in EditArchive.
  if (deleted == 0) {
    report.Error("zip error: nothing to delete");
    return kErrorNoFiles;
  }
  return CloseArchive(archive, progress, report);
}

std::int32_t EditArchive(const std::string& archivePath, const std::vector<TPackItem>& items,
                         TEditMode mode, int level, const TProgress& progress, TReport& report) {
  std::int32_t result = kResultOk;
  const std::unique_ptr<TZipReader> reader = TZipReader::Open(archivePath, result);
  if (!reader) {
    report.Error("zip error: cannot open the archive " + archivePath);
    return result;
  }
  std::unordered_map<std::string, const TMemberEntry*> byName;
  // emplace keeps the first member of a duplicated name. The pointers stay valid while reader
  // lives, which is the whole call.
  for (const TMemberEntry& member : reader->Entries()) byName.emplace(member.Name, &member);
  TZipArchivePtr archive;
  if ((result = OpenForChange(archivePath, archive, report)) != kResultOk) return result;
  std::size_t changed = 0;
  for (const TPackItem& item : items) {
    const auto found = byName.find(item.ArchiveName);
    const TMemberEntry* member = found == byName.end() ? nullptr : found->second;
    // Freshen skips items without a member; Update and Freshen skip members whose file is not
    // newer; Add replaces any match.
    if (member == nullptr && mode == TEditMode::Freshen) continue;
    if (member != nullptr && mode != TEditMode::Add && !IsNewer(item, *member)) continue;
    if (progress.Send(kProgressBegin,
                      MakeExtractingInfo(item.DiskPath, item.ArchiveName,
                                         static_cast<std::uint64_t>(item.Stat.st_size)))) {
      return kErrorUserCancel;
    }
    if (item.Kind == TPackItem::TKind::Directory) {
      // A directory that is already a member is left as it is; only new ones are added.
      if (member != nullptr) continue;
      bool utf8 = false;
      const std::string name = ArchiveNameFromAnsi(item.ArchiveName, utf8);
      const zip_int64_t index =
          zip_dir_add(archive.get(), name.c_str(), utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437);
      if (index < 0) return kErrorInternal;
      zip_file_set_external_attributes(archive.get(), static_cast<zip_uint64_t>(index), 0,
                                       ZIP_OPSYS_UNIX,
                                       ExternalAttributesOf(item.Stat.st_mode, item.ArchiveName));
      zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), item.Stat.st_mtim.tv_sec,
                         0);
      ++changed;
      continue;
    }
    TZipSourcePtr source;
    if ((result = MakeSource(archive.get(), item, source, report)) != kResultOk) return result;
    const zip_int64_t existing = member == nullptr ? -1 : static_cast<zip_int64_t>(member->Index);
    if ((result = SetMemberData(archive.get(), item, source.get(), existing, level, report)) !=
        kResultOk) {
      return result;
    }
    // Released only after SetMemberData succeeded: on failure the pointer frees the source, which
    // libzip did not take.
    source.release();  // the archive owns it now
    report.Info((member != nullptr ? "updating: " : "adding: ") + item.ArchiveName);
    ++changed;
  }
  // With nothing queued the handle is dropped unwritten, and the call still succeeds.
  if (changed == 0) {
    report.Info("zip: nothing to do");
    return kResultOk;
  }
  return CloseArchive(archive, progress, report);
}

}  // namespace dlls
