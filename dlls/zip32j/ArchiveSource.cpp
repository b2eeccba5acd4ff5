/*
 * Gives libzip a writable source over an archive path. Reads use a descriptor opened on
 * ZIP_SOURCE_OPEN and closed on ZIP_SOURCE_CLOSE. Writes go to a TTempFile made on
 * ZIP_SOURCE_BEGIN_WRITE, which is committed with the archive's mode on ZIP_SOURCE_COMMIT_WRITE or
 * dropped on ZIP_SOURCE_ROLLBACK_WRITE. Each failure is recorded through TSourceError::Fail and
 * answered with -1; libzip collects the error afterwards with ZIP_SOURCE_ERROR. NewArchiveSource
 * allocates the state, and the callback deletes it on ZIP_SOURCE_FREE.
 */
#include "dlls/zip32j/ArchiveSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "dlls/common/FileUtil.h"

namespace dlls {
namespace {

// Read holds a descriptor only between OPEN and CLOSE. Temp holds a value only between BEGIN_WRITE
// and COMMIT or ROLLBACK, so WRITE, SEEK_WRITE and TELL_WRITE rely on BEGIN_WRITE having come
// first.
struct TArchiveSource : TSourceError {
  explicit TArchiveSource(std::string path) : Path(std::move(path)) {}

  std::string Path;
  TFd Read;
  std::optional<TTempFile> Temp;
};

zip_int64_t Fail(TArchiveSource& source, int zipError, int systemError) {
  return source.Fail(zipError, systemError);
}

// Moves a descriptor as a libzip seek request asks; the size bounds it.
zip_int64_t Seek(TArchiveSource& source, int fd, void* data, zip_uint64_t length) {
  struct stat info {};
  const off_t current = ::lseek(fd, 0, SEEK_CUR);
  if (current < 0 || ::fstat(fd, &info) != 0) return Fail(source, ZIP_ER_SEEK, errno);
  // The helper reads the whence and offset request in data and resolves it against the current
  // position and the size. For example, SEEK_END with -22 on a 1000-byte file gives 978. An
  // invalid request gives a negative value and sets source.Error itself.
  const zip_int64_t offset = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(current),
                                                            static_cast<zip_uint64_t>(info.st_size),
                                                            data, length, &source.Error);
  // The error is already recorded by the helper, so Fail is not called again.
  if (offset < 0) return -1;
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return Fail(source, ZIP_ER_SEEK, errno);
  return 0;
}

zip_int64_t Tell(TArchiveSource& source, int fd) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at < 0 ? Fail(source, ZIP_ER_TELL, errno) : at;
}

zip_int64_t Stat(TArchiveSource& source, void* data, zip_uint64_t length) {
  // libzip passes a buffer that must hold a whole zip_stat_t.
  if (length < sizeof(zip_stat_t)) return Fail(source, ZIP_ER_INVAL, 0);
  auto* stat = static_cast<zip_stat_t*>(data);
  zip_stat_init(stat);
  struct stat info {};
  // Uses the path rather than the descriptor, because libzip may ask for stat before OPEN.
  if (::stat(source.Path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Fail(source, ZIP_ER_READ, errno);
    // A missing archive answers with no valid fields, which lets libzip start a new archive.
    return sizeof(zip_stat_t);  // a new archive: nothing known yet
  }
  stat->size = static_cast<zip_uint64_t>(info.st_size);
  stat->mtime = info.st_mtim.tv_sec;
  stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  return sizeof(zip_stat_t);
}

zip_int64_t BeginWrite(TArchiveSource& source) {
  // Temporary files left by killed runs in the archive's folder are removed before a new one is
  // made.
  TTempFile::RemoveStale(FolderOf(source.Path));
  source.Temp.emplace(source.Path);
  if (!source.Temp->Valid()) {
    const int error = source.Temp->Error();
    // Temp is cleared so that later commands see no half-made file.
    source.Temp.reset();
    return Fail(source, ZIP_ER_TMPOPEN, error);
  }
  return 0;
}

zip_int64_t CommitWrite(TArchiveSource& source) {
  // The changed archive keeps the permissions the archive had.
  struct stat info {};
  // The mask keeps the permission bits and the setuid, setgid and sticky bits and drops the file
  // type bits. If the archive is gone, NewFileMode() is used instead.
  const mode_t mode =
      ::stat(source.Path.c_str(), &info) == 0 ? info.st_mode & 07777 : NewFileMode();
  const int error = source.Temp->Commit(mode);
  // Temp is cleared whether or not Commit succeeded.
  source.Temp.reset();
  return error == 0 ? 0 : Fail(source, ZIP_ER_RENAME, error);
}

zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& source = *static_cast<TArchiveSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source.Read = TFd(::open(source.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
      return source.Read.Valid() ? 0 : Fail(source, ZIP_ER_OPEN, errno);
    case ZIP_SOURCE_READ: {
      std::size_t got = 0;
      // The count read can be shorter than length at the end of the file. A count of 0 tells
      // libzip it has reached the end.
      const int error = ReadAll(source.Read.Get(), data, static_cast<std::size_t>(length), got);
      return error != 0 ? Fail(source, ZIP_ER_READ, error) : static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      source.Read.Close();
      return 0;
    case ZIP_SOURCE_SEEK:
      return Seek(source, source.Read.Get(), data, length);
    case ZIP_SOURCE_TELL:
      return Tell(source, source.Read.Get());
    case ZIP_SOURCE_STAT:
      return Stat(source, data, length);
    case ZIP_SOURCE_BEGIN_WRITE:
      return BeginWrite(source);
    case ZIP_SOURCE_WRITE: {
      const int error = WriteAll(source.Temp->Fd(), data, static_cast<std::size_t>(length));
      return error == 0 ? static_cast<zip_int64_t>(length) : Fail(source, ZIP_ER_WRITE, error);
    }
    case ZIP_SOURCE_SEEK_WRITE:
      return Seek(source, source.Temp->Fd(), data, length);
    case ZIP_SOURCE_TELL_WRITE:
      return Tell(source, source.Temp->Fd());
    case ZIP_SOURCE_COMMIT_WRITE:
      return CommitWrite(source);
    case ZIP_SOURCE_ROLLBACK_WRITE:
      source.Temp.reset();
      return 0;
    case ZIP_SOURCE_REMOVE:
      // An archive that is already gone counts as removed.
      return ::unlink(source.Path.c_str()) == 0 || errno == ENOENT
                 ? 0
                 : Fail(source, ZIP_ER_REMOVE, errno);
    case ZIP_SOURCE_ERROR:
      return source.ToData(data, length);
    case ZIP_SOURCE_FREE:
      // The state was allocated by NewArchiveSource. After this line, source must not be touched
      // again.
      delete &source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // A bitmask of the commands this callback handles. Any command outside it falls to the
      // default branch.
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      return Fail(source, ZIP_ER_OPNOTSUPP, 0);
  }
}

}  // namespace

zip_source_t* NewArchiveSource(const std::string& path, zip_error_t* zipError) {
  auto state = std::make_unique<TArchiveSource>(path);
  zip_source_t* source = zip_source_function_create(&Callback, state.get(), zipError);
  // Ownership passes to the source only when it was created. On failure, the unique_ptr deletes
  // the state.
  if (source != nullptr) state.release();  // freed by the source
  return source;
}

}  // namespace dlls
