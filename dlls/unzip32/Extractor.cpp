/*
 * ExtractMembers runs a TExtractor in two passes. The first pass maps every member name to a
 * relative path and aborts the whole run on an unsafe name before anything is written. It also
 * skips names that resolve to the destination itself and, with JunkPaths, folders. The second pass
 * extracts in order. Parent folders are created one component at a time without following links.
 * Files are written to a temporary file and committed, and links are made under a temporary name
 * and renamed. Folder times are applied last, from the list gathered while extracting.
 */
#include "dlls/unzip32/Extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dlls/common/FileUtil.h"
#include "dlls/common/Result.h"

namespace dlls {
namespace {

struct TPlannedMember {
  const TMemberEntry* Member;
  std::string Relative;
};

// An empty folder yields the relative path alone. "out/" and "out" both join "a" as "out/a".
std::string Join(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  return folder.ends_with('/') ? folder + relative : folder + "/" + relative;
}

class TExtractor {
 public:
  TExtractor(const TZipReader& reader, const std::string& destination,
             const TExtractOptions& options, const TProgress& progress, TReport& report)
      : reader_(reader),
        destination_(destination),
        options_(options),
        progress_(progress),
        report_(report) {}

  std::int32_t Run(const std::vector<const TMemberEntry*>& members) {
    std::vector<TPlannedMember> plan;
    for (const TMemberEntry* member : members) {
      std::string relative;
      // Every name is checked before any write, so one unsafe name leaves the destination
      // untouched.
      const TMemberPath path = SafeRelativePath(member->Name, options_.JunkPaths, relative);
      if (path == TMemberPath::Unsafe) {
        report_.Error("unzip: refusing to write outside the destination: " + member->Name);
        return kErrorUnsafePath;
      }
      if (path == TMemberPath::Empty) continue;  // names the destination itself
      if (options_.JunkPaths && member->IsDirectory()) continue;
      plan.push_back({member, relative});
    }
    std::int32_t firstError = kResultOk;
    std::vector<std::pair<std::string, const TMemberEntry*>> folders;
    for (const TPlannedMember& planned : plan) {
      if (progress_.Send(kProgressBegin, MakeExtractingInfo(planned.Member->Name,
                                                            Join(destination_, planned.Relative),
                                                            planned.Member->Size))) {
        report_.Error("unzip: cancelled");
        return kErrorUserCancel;
      }
      // Disk space, write, unsafe-path and cancel errors stop the run at once. Other failures are
      // remembered and extraction goes on.
      const std::int32_t result = ExtractOne(planned, folders);
      if (result == kErrorDiskSpace || result == kErrorCannotWrite || result == kErrorUnsafePath ||
          result == kErrorUserCancel) {
        return result;
      }
      // Only the first non-fatal error is returned, even when later members also fail.
      if (result != kResultOk && firstError == kResultOk) firstError = result;
    }
    // Folder times last: writing their contents changed them.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
      SetTimes(it->first, *it->second, false);
    return firstError;
  }

 private:
  // Creates the folders of a relative path below the destination; refuses to pass through a
  // link or a file.
  std::int32_t MakeFolders(const std::string& relative, bool includeLast) {
    // For "a/b/c.txt" with includeLast false, this creates dest/a and then dest/a/b, and stops at
    // the file name. lstat keeps existing links from being followed. EEXIST is tolerated in case
    // the folder appeared between lstat and mkdir.
    std::string path = destination_;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = relative.find('/', start);
      if (slash == std::string::npos && !includeLast) return kResultOk;
      const std::string part =
          relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      path = Join(path, part);
      struct stat info {};
      if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
          report_.Error("unzip: refusing to write through the link " + path);
          return kErrorUnsafePath;
        }
        if (!S_ISDIR(info.st_mode)) {
          report_.Error("unzip: not a folder: " + path);
          return kErrorCannotWrite;
        }
      } else if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        return report_.Fail(WriteFailure("unzip: cannot create " + path, errno));
      }
      if (slash == std::string::npos) return kResultOk;
      start = slash + 1;
    }
  }

  // A member without a write time keeps the times the system gave it, and a missing access time
  // takes the write time. With isLink, the link's own times are set, not its target's. The
  // utimensat result is ignored.
  void SetTimes(const std::string& path, const TMemberEntry& member, bool isLink) {
    const TExtraTimes times = reader_.Times(member);
    if (!times.Write) return;
    const timespec write = platform::FileTimeToTimespec(*times.Write);
    const timespec access = times.Access ? platform::FileTimeToTimespec(*times.Access) : write;
    const timespec values[2] = {access, write};
    ::utimensat(AT_FDCWD, path.c_str(), values, isLink ? AT_SYMLINK_NOFOLLOW : 0);
  }

  mode_t FileMode(const TMemberEntry& member) const {
    const mode_t unixMode = member.UnixMode() & 0777;  // never set-id bits from an archive
    if (unixMode != 0) return unixMode;
    // Without Unix permission bits, the DOS read-only attribute bit decides between 0444 and 0666.
    return (member.DosAttributes() & 0x01) ? 0444 : 0666;
  }

  std::int32_t ExtractOne(const TPlannedMember& planned,
                          std::vector<std::pair<std::string, const TMemberEntry*>>& folders) {
    const TMemberEntry& member = *planned.Member;
    const std::string target = Join(destination_, planned.Relative);
    if (member.IsDirectory()) {
      const std::int32_t result = MakeFolders(planned.Relative, true);
      if (result == kResultOk) folders.emplace_back(target, &member);
      return result;
    }
    if (const std::int32_t result = MakeFolders(planned.Relative, false); result != kResultOk) {
      return result;
    }
    struct stat existing {};
    // lstat lets an existing link at the target be replaced rather than written through.
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    // kErrorFileExists is not a stopping error, so the remaining members are still extracted.
    if (exists && !options_.Overwrite) {
      report_.Error("unzip: " + target + " exists; not replaced");
      return kErrorFileExists;
    }
    if (exists && S_ISDIR(existing.st_mode)) {
      report_.Error("unzip: cannot replace the folder " + target);
      return kErrorCannotWrite;
    }
    // Links are handled before a temporary file is created, because ExtractLink makes its own
    // temporary name.
    if (member.IsSymlink()) return ExtractLink(member, target);
    TTempFile temp(target);
    if (!temp.Valid())
      return report_.Fail(WriteFailure("unzip: cannot create " + target, temp.Error()));
    // The callback stops the reader on a failed write. writeError is checked first, so such a
    // failure is reported as a write error rather than through the read result.
    int writeError = 0;
    const std::int32_t result =
        reader_.Read(member, [&](const std::uint8_t* data, std::size_t size) {
          writeError = WriteAll(temp.Fd(), data, size);
          return writeError == 0;
        });
    if (writeError != 0)
      return report_.Fail(WriteFailure("unzip: cannot write " + target, writeError));
    if (result != kResultOk) {
      report_.Error("unzip: " + member.Name + ": " + DescribeReadFailure(result));
      return result;
    }
    // A new file takes its name in one step; only a replacement needs a name of its own first.
    const mode_t mode = FileMode(member);
    if (const int error = exists ? temp.Commit(mode) : temp.CommitNoReplace(mode); error != 0) {
      return report_.Fail(WriteFailure("unzip: cannot write " + target, error));
    }
    SetTimes(target, member, false);
    report_.Info("  inflating: " + target);
    return kResultOk;
  }

  std::int32_t ExtractLink(const TMemberEntry& member, const std::string& target) {
    std::string linkTarget;
    const std::int32_t result =
        reader_.Read(member, [&](const std::uint8_t* data, std::size_t size) {
          linkTarget.append(reinterpret_cast<const char*>(data), size);
          // Returning false stops reading once more than 4096 bytes have been gathered.
          return linkTarget.size() <= 4096;
        });
    if (result != kResultOk || linkTarget.empty() || linkTarget.find('\0') != std::string::npos) {
      report_.Error("unzip: bad link member " + member.Name);
      return result != kResultOk ? result : kErrorBrokenArchive;
    }
    // The link is made under a name beside the target and then renamed, so an existing file at the
    // target is replaced in one step. A leftover from an earlier run is removed first, because
    // symlink will not overwrite.
    const std::string temp = target + ".mupak-link";
    ::unlink(temp.c_str());
    if (::symlink(linkTarget.c_str(), temp.c_str()) != 0 ||
        ::rename(temp.c_str(), target.c_str()) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      return report_.Fail(WriteFailure("unzip: cannot create the link " + target, error));
    }
    SetTimes(target, member, true);
    return kResultOk;
  }

  // Turns a read result into the reason shown after the member name; unlisted codes read "damaged
  // member".
  static const char* DescribeReadFailure(std::int32_t result) {
    switch (result) {
      case kErrorFileCrc:
        return "bad CRC";
      case kErrorPassword:
        return "encrypted; no password";
      case kErrorMethod:
        return "unsupported compression method";
      case kErrorBrokenArchive:
        return "damaged member (its data does not match its headers)";
      default:
        return "damaged member";
    }
  }

  // The extractor only holds references, so it must not outlive the arguments given to
  // ExtractMembers.
  const TZipReader& reader_;
  const std::string& destination_;
  const TExtractOptions& options_;
  const TProgress& progress_;
  TReport& report_;
};

}  // namespace

std::int32_t ExtractMembers(const TZipReader& reader,
                            const std::vector<const TMemberEntry*>& members,
                            const std::string& destination, const TExtractOptions& options,
                            const TProgress& progress, TReport& report) {
  TExtractor extractor(reader, destination, options, progress, report);
  return extractor.Run(members);
}

}  // namespace dlls
