/*
 * Builds tar or 7z archives into a caller's file descriptor through libarchive's writer. Create
 * fixes the format, filter, level and block sizes once. AddItem and CopyMember then each write one
 * header followed by its data, and Close writes the end. For tar under gzip on a machine with
 * worker threads, libarchive's own filter is bypassed: libarchive's output goes through GzipWrite
 * into a TParallelGzip, which Close must finish after libarchive has flushed. Each public method
 * and the destructor hold a TUtf8Locale for as long as they call into libarchive.
 */
#include "dlls/libarchive/LaWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "dlls/common/FileUtil.h"
#include "dlls/libarchive/LaError.h"
#include "dlls/libarchive/LaLocale.h"
#include "dlls/libarchive/LaNames.h"
#include "platform/LongPath.h"

namespace dlls::la {
namespace {

// Files are read in pieces of 1 MiB, with one buffer per file added.
constexpr std::size_t kBlockSize = 1024 * 1024;
// libarchive writes in 10 KiB blocks unless told otherwise: one system call each. A hundred tar
// records at a time keep the archive a whole number of records long, as tar pads it.
constexpr int kTarRecord = 10240;
// 1,024,000 bytes per write, a whole number of both 10240-byte tar records and 512-byte tar
// blocks.
constexpr int kWriteBlock = 100 * kTarRecord;

using TEntry = std::unique_ptr<archive_entry, decltype(&::archive_entry_free)>;

// Wraps a new libarchive entry so every return path frees it; a null entry is reported as out of
// memory.
TEntry NewEntry() {
  TEntry entry(::archive_entry_new(), &::archive_entry_free);
  if (!entry) throw std::bad_alloc();
  return entry;
}

// The filter name libarchive's option setter takes; null for no filter, which Create uses to skip
// setting a level.
const char* FilterName(TWriteFormat::TFilter filter) {
  switch (filter) {
    case TWriteFormat::TFilter::Gzip:
      return "gzip";
    case TWriteFormat::TFilter::Bzip2:
      return "bzip2";
    case TWriteFormat::TFilter::Xz:
      return "xz";
    case TWriteFormat::TFilter::Zstd:
      return "zstd";
    case TWriteFormat::TFilter::None:
      break;
  }
  return nullptr;
}

// Adds the libarchive filter for the choice; None adds nothing and counts as success.
int AddFilter(archive* writer, TWriteFormat::TFilter filter) {
  switch (filter) {
    case TWriteFormat::TFilter::Gzip:
      return ::archive_write_add_filter_gzip(writer);
    case TWriteFormat::TFilter::Bzip2:
      return ::archive_write_add_filter_bzip2(writer);
    case TWriteFormat::TFilter::Xz:
      return ::archive_write_add_filter_xz(writer);
    case TWriteFormat::TFilter::Zstd:
      return ::archive_write_add_filter_zstd(writer);
    case TWriteFormat::TFilter::None:
      break;
  }
  return ARCHIVE_OK;
}

// The creation time of a file where the file system keeps one; 7z stores what the entry calls
// ctime as the creation time, so the inode-change time must never land there.
// A file reached through a link has the creation time of the file it reads.
void SetCreationTime(archive_entry* entry, const TPackItem& item) {
  ::archive_entry_unset_ctime(entry);
  struct statx info {};
  // Directories and links are examined themselves, never what a link points to.
  const int follow = item.Kind == TPackItem::TKind::File ? 0 : AT_SYMLINK_NOFOLLOW;
  // The time is set only when the call succeeds and the file system reports a birth time in the
  // mask; otherwise the entry has no ctime at all.
  if (::statx(AT_FDCWD, item.DiskPath.c_str(), follow, STATX_BTIME, &info) == 0 &&
      (info.stx_mask & STATX_BTIME) != 0) {
    ::archive_entry_set_ctime(entry, info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
  }
}

}  // namespace

TLaWriter::TLaWriter(const TWriteFormat& format) : format_(format) {}

TLaWriter::~TLaWriter() {
  if (writer_ == nullptr) return;
  const TUtf8Locale locale;
  // Not closed: the archive is incomplete and the caller throws its file away.
  ::archive_write_free(writer_);
}

// Each setup step runs only while every earlier one returned ARCHIVE_OK, so the first failure is
// the one reported; the writer is then dropped, and its destructor frees the handle.
std::unique_ptr<TLaWriter> TLaWriter::Create(int fd, const TWriteFormat& format, TResult& result) {
  const TUtf8Locale locale;
  std::unique_ptr<TLaWriter> writer(new TLaWriter(format));
  writer->writer_ = ::archive_write_new();
  if (writer->writer_ == nullptr) throw std::bad_alloc();
  archive* handle = writer->writer_;
  int status = ARCHIVE_OK;
  if (format.Kind == TWriteFormat::TKind::SevenZip) {
    status = ::archive_write_set_format_7zip(handle);
    // Level 0 stores 7z data uncompressed, a positive level passes through as the compression
    // level, and a negative one leaves libarchive's default.
    if (status == ARCHIVE_OK && format.Level == 0) {
      status = ::archive_write_set_format_option(handle, "7zip", "compression", "store");
    } else if (status == ARCHIVE_OK && format.Level > 0) {
      const std::string level = std::to_string(format.Level);
      status =
          ::archive_write_set_format_option(handle, "7zip", "compression-level", level.c_str());
    }
  } else if (format.Filter == TWriteFormat::TFilter::Gzip && TParallelGzip::WorkerThreads() > 0) {
    status = ::archive_write_set_format_pax(handle);
    writer->gzip_ = std::make_unique<TParallelGzip>(fd, format.Level >= 0 ? format.Level : 6,
                                                    TParallelGzip::WorkerThreads());
    if (status == ARCHIVE_OK) {
      // Opened here with this object as the client data instead of through archive_write_open_fd
      // below, which is why this branch returns on its own.
      status = ::archive_write_open2(handle, writer.get(), nullptr, &TLaWriter::GzipWrite, nullptr,
                                     nullptr);
    }
    if (status != ARCHIVE_OK) {
      result = WriterFailure(handle, "the archive");
      return nullptr;
    }
    result = {};
    return writer;
  } else {
    status = ::archive_write_set_format_pax(handle);
    if (status == ARCHIVE_OK) status = AddFilter(handle, format.Filter);
    // Only a named filter takes a level, so a level given with no filter is ignored.
    if (status == ARCHIVE_OK && format.Level >= 0 && FilterName(format.Filter) != nullptr) {
      const std::string level = std::to_string(format.Level);
      status = ::archive_write_set_filter_option(handle, FilterName(format.Filter),
                                                 "compression-level", level.c_str());
    }
    // A compressed stream ends where its data ends, not padded to a tar block.
    if (status == ARCHIVE_OK && format.Filter != TWriteFormat::TFilter::None) {
      // A 3000-byte compressed tail, for example, is written as 3000 bytes with no padding.
      status = ::archive_write_set_bytes_in_last_block(handle, 1);
    } else if (status == ARCHIVE_OK) {
      // Unfiltered tar: writes of 1,024,000 bytes, with the end padded only to a 10240-byte record
      // rather than a whole write block.
      status = ::archive_write_set_bytes_per_block(handle, kWriteBlock);
      if (status == ARCHIVE_OK)
        status = ::archive_write_set_bytes_in_last_block(handle, kTarRecord);
    }
  }
  if (status == ARCHIVE_OK) status = ::archive_write_open_fd(handle, fd);
  if (status != ARCHIVE_OK) {
    result = WriterFailure(handle, "the archive");
    return nullptr;
  }
  result = {};
  return writer;
}

// libarchive warnings are accepted; only codes below ARCHIVE_WARN (failed or fatal) return an
// error naming the member.
TResult TLaWriter::WriteHeader(archive_entry* entry, const std::string& name) {
  if (::archive_write_header(writer_, entry) < ARCHIVE_WARN) return WriterFailure(writer_, name);
  return {};
}

// libarchive may take fewer bytes than offered, so the rest is offered again; a return of zero or
// less counts as a failure, which also keeps the loop from spinning.
TResult TLaWriter::WriteData(const std::uint8_t* data, std::size_t size, const std::string& name) {
  while (size > 0) {
    const la_ssize_t written = ::archive_write_data(writer_, data, size);
    if (written <= 0) return WriterFailure(writer_, name);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

// Trailing slashes are stripped from the archive name, so "docs/" is stored as "docs"; a
// directory's type comes from set_filetype, not from its name.
TResult TLaWriter::AddItem(const TPackItem& item) {
  const TUtf8Locale locale;
  TEntry entry = NewEntry();
  std::string name = item.ArchiveName;
  while (!name.empty() && name.back() == '/') name.pop_back();
  ::archive_entry_copy_pathname(entry.get(), NameToArchive(name).c_str());
  ::archive_entry_set_mtime(entry.get(), item.Stat.st_mtim.tv_sec, item.Stat.st_mtim.tv_nsec);
  // Only 7z gets access and creation times; a pax entry carries the modification time alone.
  if (format_.Kind == TWriteFormat::TKind::SevenZip) {
    ::archive_entry_set_atime(entry.get(), item.Stat.st_atim.tv_sec, item.Stat.st_atim.tv_nsec);
    SetCreationTime(entry.get(), item);
  }
  switch (item.Kind) {
    case TPackItem::TKind::Directory:
      ::archive_entry_set_filetype(entry.get(), AE_IFDIR);
      ::archive_entry_set_perm(entry.get(), item.Stat.st_mode & 07777);
      return WriteHeader(entry.get(), item.ArchiveName);
    case TPackItem::TKind::Link:
      ::archive_entry_set_filetype(entry.get(), AE_IFLNK);
      ::archive_entry_set_perm(entry.get(), 0777);
      ::archive_entry_copy_symlink(entry.get(), NameToArchive(item.LinkTarget.Text()).c_str());
      return WriteHeader(entry.get(), item.ArchiveName);
    case TPackItem::TKind::File:
      break;
  }
  // The file is opened once; its size and mode come from the open file, so that what the header
  // declares is what is read.
  const TFd file =
      platform::OpenLongPath(item.DiskPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // A file that cannot be opened or stat'd, or that is not regular, fails the item, with the errno
  // text where there is one.
  if (!file.Valid()) return SystemFailure(kErrorCannotRead, item.DiskPath, errno);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) return SystemFailure(kErrorCannotRead, item.DiskPath, errno);
  if (!S_ISREG(info.st_mode)) return {kErrorCannotRead, item.DiskPath + ": not a regular file"};
  ::archive_entry_set_filetype(entry.get(), AE_IFREG);
  ::archive_entry_set_perm(entry.get(), info.st_mode & 07777);
  ::archive_entry_set_size(entry.get(), info.st_size);
  if (TResult result = WriteHeader(entry.get(), item.ArchiveName); !result.Ok()) return result;
  ::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
  off_t left = info.st_size;
  // Reads until the declared size is copied: a 2.5 MiB file takes reads of 1 MiB, 1 MiB and 0.5
  // MiB, or more reads if some return short. Data the file gains after fstat is never read, so the
  // member matches its header.
  while (left > 0) {
    const std::size_t want =
        left < static_cast<off_t>(kBlockSize) ? static_cast<std::size_t>(left) : kBlockSize;
    const ssize_t got = ::read(file.Get(), buffer.get(), want);
    // An interrupted read is retried with the same request.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemFailure(kErrorCannotRead, item.DiskPath, errno);
    // End of file before the declared size would leave the member shorter than its header says.
    if (got == 0)
      return {kErrorCannotRead, item.DiskPath + ": the file shrank while it was packed"};
    if (TResult result = WriteData(buffer.get(), static_cast<std::size_t>(got), item.ArchiveName);
        !result.Ok()) {
      return result;
    }
    left -= got;
  }
  return {};
}

// The source's entry is cloned so that its header can be written, and for 7z adjusted, without
// changing the source's record.
TResult TLaWriter::CopyMember(const TMember& member, archive_entry* entry,
                              const TLaSource::TReadData& read) {
  const TUtf8Locale locale;
  TEntry copy(::archive_entry_clone(entry), &::archive_entry_free);
  if (!copy) throw std::bad_alloc();
  if (format_.Kind == TWriteFormat::TKind::SevenZip) {
    // What 7z read as the creation time goes back where the 7z writer stores it.
    ::archive_entry_unset_ctime(copy.get());
    // With no birth time in the source, the copy has no ctime, so the source's inode-change time
    // never becomes a 7z creation time.
    if (::archive_entry_birthtime_is_set(entry) != 0) {
      ::archive_entry_set_ctime(copy.get(), ::archive_entry_birthtime(entry),
                                ::archive_entry_birthtime_nsec(entry));
    }
  }
  if (TResult result = WriteHeader(copy.get(), member.Name); !result.Ok()) return result;
  // Directories, links and empty files get a header only; read is never called for them.
  if (member.Kind != TMemberKind::File || member.Size == 0) return {};
  TResult written;
  // The sink returns false on the first failed write, which stops read; that write's error is
  // returned ahead of read's own result.
  TResult result = read([&](const std::uint8_t* data, std::size_t size) {
    written = WriteData(data, size, member.Name);
    return written.Ok();
  });
  if (!written.Ok()) return written;
  return result;
}

// The write callback libarchive calls with each block: it reports the whole block as taken, or
// returns -1 with the errno recorded on the handle.
la_ssize_t TLaWriter::GzipWrite(archive* handle, void* self, const void* data, std::size_t size) {
  const int error =
      static_cast<TLaWriter*>(self)->gzip_->Write(static_cast<const std::uint8_t*>(data), size);
  if (error == 0) return static_cast<la_ssize_t>(size);
  ::archive_set_error(handle, error, "cannot write the archive");
  return -1;
}

// archive_write_close pushes the last tar blocks through GzipWrite, so it must come before
// gzip_->Finish, which submits the final chunk and drains every chunk in flight.
TResult TLaWriter::Close() {
  const TUtf8Locale locale;
  if (::archive_write_close(writer_) != ARCHIVE_OK) return WriterFailure(writer_, "the archive");
  if (gzip_) {
    if (const int error = gzip_->Finish(); error != 0) {
      return dlls::WriteFailure("cannot write the archive", error);
    }
  }
  return {};
}

}  // namespace dlls::la
