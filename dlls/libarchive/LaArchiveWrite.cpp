/*
 * Writes a complete archive into a temporary file, then commits it over the archive path. Kept
 * members of an existing archive are copied first through its walk, then the new items in order.
 * Before each member the cancel callback may stop the whole write. The commit happens only after
 * the writer closes cleanly, with the existing archive's permission bits or, for a new archive,
 * those new files get. NeverPacked gives the device and inode of the temporary file and the
 * archive, so they can be recognised under any name.
 */
#include "dlls/libarchive/LaArchiveWrite.h"

#include <sys/stat.h>

namespace dlls::la {
namespace {

bool Cancelled(const TArchiveWrite& write, const std::string& name, std::uint64_t size) {
  // An empty callback never cancels.
  return write.Cancelled && write.Cancelled(name, size);
}

TResult CopyKept(TLaWriter& writer, const TArchiveWrite& write) {
  return write.Existing->Walk(
      [&](const TMember& member, archive_entry* entry, const TLaSource::TReadData& read) {
        // An empty Keep keeps every member. Returning an empty result skips the member without
        // ending the walk.
        if (write.Keep && !write.Keep(member)) return TResult{};
        // A failing result ends the walk, and WriteArchive returns it.
        if (Cancelled(write, member.Name, member.Size)) return TResult{kErrorUserCancel, ""};
        return writer.CopyMember(member, entry, read);
      });
}

}  // namespace

std::vector<TFileIdentity> NeverPacked(const std::string& archivePath, const TTempFile& temp) {
  std::vector<TFileIdentity> files;
  struct stat info {};
  // A stat that fails adds nothing, so an archive that does not exist yet gives only the temporary
  // file's identity.
  if (::fstat(temp.Fd(), &info) == 0) files.push_back({info.st_dev, info.st_ino});
  if (::stat(archivePath.c_str(), &info) == 0) files.push_back({info.st_dev, info.st_ino});
  return files;
}

TResult WriteArchive(const std::string& archivePath, TTempFile& temp, const TArchiveWrite& write) {
  TResult result;
  std::unique_ptr<TLaWriter> writer = TLaWriter::Create(temp.Fd(), write.Format, result);
  if (!writer) return result;
  if (write.Existing != nullptr) {
    // Existing members go in before any added item, so the archive keeps their order ahead of the
    // new files.
    if (result = CopyKept(*writer, write); !result.Ok()) return result;
  }
  if (write.Items != nullptr) {
    for (const TPackItem& item : *write.Items) {
      if (Cancelled(write, item.ArchiveName, static_cast<std::uint64_t>(item.Stat.st_size))) {
        return {kErrorUserCancel, ""};
      }
      if (result = writer->AddItem(item); !result.Ok()) return result;
    }
  }
  // The temporary file is committed only after Close succeeds. Any earlier return leaves it
  // uncommitted.
  if (result = writer->Close(); !result.Ok()) return result;
  writer.reset();
  // A changed archive keeps its permissions; a new one gets those new files get.
  struct stat info {};
  const mode_t mode =
      ::stat(archivePath.c_str(), &info) == 0 ? info.st_mode & 07777 : NewFileMode();
  if (const int error = temp.Commit(mode); error != 0) {
    return dlls::WriteFailure("cannot write the archive " + archivePath, error);
  }
  return {};
}

}  // namespace dlls::la
