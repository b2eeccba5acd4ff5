/*
 * Extracts archive members below a destination folder. ExtractMembers runs TExtractor::Run over a
 * complete list, while TExtractSession feeds members one at a time through Add and then calls
 * Finish. Each name goes through SafeRelativePath, and parent folders are checked with lstat so
 * that no link is followed. File data streams through ReadDeclared into a TTempFile that is
 * committed under the final name; links are made under a side name and renamed into place. Folder
 * times wait for Finish, which also picks the result: a stopping failure first, else the first
 * member failure.
 */
#include "dlls/common/Extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "dlls/common/FileUtil.h"
#include "dlls/common/Result.h"
#include "platform/FileTime.h"

namespace dlls {
namespace {

// Joins without doubling the separator: ("out", "a") and ("out/", "a") both give "out/a". An empty
// folder gives the relative path unchanged.
std::string Join(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  return folder.ends_with('/') ? folder + relative : folder + "/" + relative;
}

}  // namespace

class TExtractor {
 public:
  // Holds references to every argument, so the caller's source, destination, options, progress and
  // report must outlive the extractor and every call on it.
  TExtractor(TMemberSource& source, const std::string& destination, const TExtractOptions& options,
             const TProgress& progress, TReport& report)
      : source_(source),
        destination_(destination),
        options_(options),
        progress_(progress),
        report_(report) {}

  // Every path is checked before anything is written.
  std::int32_t Run(const std::vector<const TMember*>& members) {
    // A refusal here returns before any member is written or any folder made, so there are no
    // folder times for Finish to set.
    for (const TMember* member : members) {
      std::string relative;
      if (SafeRelativePath(member->Name, options_.JunkPaths, relative) == TMemberPath::Unsafe) {
        return Refuse(*member);
      }
    }
    // Add returns false only for a stopping failure. Other failures are kept in firstError_, and
    // the loop goes on.
    for (const TMember* member : members) {
      if (!Add(*member)) break;
    }
    return Finish();
  }

  bool Add(const TMember& member) {
    std::string relative;
    const TMemberPath path = SafeRelativePath(member.Name, options_.JunkPaths, relative);
    if (path == TMemberPath::Unsafe) {
      stopped_ = Refuse(member);
      return false;
    }
    if (path == TMemberPath::Empty) return true;  // names the destination itself
    // With JunkPaths a folder entry has no place of its own, so it is skipped rather than created.
    if (options_.JunkPaths && member.IsDirectory()) return true;
    // A true answer from Send is a cancel, checked before anything is made for this member.
    if (progress_.Send(kProgressBegin, MakeExtractingInfo(member.Name, Join(destination_, relative),
                                                          member.Size))) {
      report_.Error(Line("cancelled"));
      stopped_ = kErrorUserCancel;
      return false;
    }
    const std::int32_t result = ExtractOne(member, relative);
    // These four codes end the whole extraction; any other failure, such as a bad CRC or an
    // existing file under Refuse, lets the next member go on.
    if (result == kErrorDiskSpace || result == kErrorCannotWrite || result == kErrorUnsafePath ||
        result == kErrorUserCancel) {
      stopped_ = result;
      return false;
    }
    // Only the first such failure is kept, so the final result names the earliest member that
    // failed.
    if (result != kResultOk && firstError_ == kResultOk) firstError_ = result;
    return true;
  }

  std::int32_t Finish() {
    // Folder times last: writing their contents changed them.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
      SetTimes(it->first, it->second, false);
    folders_.clear();
    // Example: a cancel after a CRC failure returns kErrorUserCancel. With no stop, the CRC
    // failure is returned.
    return stopped_ != kResultOk ? stopped_ : firstError_;
  }

 private:
  // Creates the folders of a relative path below the destination; refuses to pass through a
  // link or a file.
  std::int32_t MakeFolders(const std::string& relative, bool includeLast) {
    std::string path = destination_;
    std::size_t start = 0;
    // Walks the path one part at a time from the destination. For "a/b/c.txt" with includeLast
    // false, it checks or makes dest/a and dest/a/b and returns before c.txt; with includeLast
    // true the last part is made too.
    for (;;) {
      const std::size_t slash = relative.find('/', start);
      if (slash == std::string::npos && !includeLast) return kResultOk;
      const std::string part =
          relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      path = Join(path, part);
      struct stat info {};
      // lstat, not stat, so that a link at any level is seen as a link instead of being followed
      // into another folder.
      if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
          report_.Error(Line("refusing to write through the link " + path));
          return kErrorUnsafePath;
        }
        if (!S_ISDIR(info.st_mode)) {
          report_.Error(Line("not a folder: " + path));
          return kErrorCannotWrite;
        }
      } else if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        return report_.Fail(WriteFailure(Line("cannot create " + path), errno));
      }
      if (slash == std::string::npos) return kResultOk;
      start = slash + 1;
    }
  }

  void SetTimes(const std::string& path, const TMember& member, bool isLink) {
    // Times from the source come first. Without a write time, the DOS date and time are converted,
    // and a failed or zero conversion leaves the file's times as they are.
    TMemberTimes times = source_.Times(member);
    if (!times.Write) {
      platform::TFileTime dos = 0;
      if (!platform::DosDateTimeToUtcFileTime(member.DosDate, member.DosTime, dos) || dos == 0) {
        return;
      }
      times.Write = dos;
    }
    const timespec write = platform::FileTimeToTimespec(*times.Write);
    // Without an access time, the write time serves for both, since utimensat takes the pair as
    // access then write.
    const timespec access = times.Access ? platform::FileTimeToTimespec(*times.Access) : write;
    const timespec values[2] = {access, write};
    ::utimensat(AT_FDCWD, path.c_str(), values, isLink ? AT_SYMLINK_NOFOLLOW : 0);
  }

  static mode_t FileMode(const TMember& member) {
    const mode_t unixMode = member.UnixMode & 0777;  // never set-id bits from an archive
    if (unixMode != 0) return unixMode;
    // Used only when the archive gives no permission bits: a DOS read-only member becomes 0444,
    // and anything else 0666.
    return (member.DosAttributes & kDosReadOnly) ? 0444 : 0666;
  }

  std::int32_t Refuse(const TMember& member) {
    report_.Error(Line("refusing to write outside the destination: " + member.Name));
    return kErrorUnsafePath;
  }

  std::int32_t ExtractOne(const TMember& member, const std::string& relative) {
    std::string target = Join(destination_, relative);
    // A folder member makes its whole path, last part included, and is remembered so that Finish
    // can set its times.
    if (member.IsDirectory()) {
      const std::int32_t result = MakeFolders(relative, true);
      if (result == kResultOk) folders_.emplace_back(target, member);
      return result;
    }
    if (const std::int32_t result = MakeFolders(relative, false); result != kResultOk) {
      return result;
    }
    struct stat existing {};
    // lstat, so that a link at the target counts as existing and, under Replace, is replaced
    // rather than followed.
    bool exists = ::lstat(target.c_str(), &existing) == 0;
    if (exists) {
      switch (options_.Overwrite) {
        case TOverwrite::Refuse:
          report_.Error(Line(target + " exists; not replaced"));
          return kErrorFileExists;
        case TOverwrite::Skip:
          report_.Info("  skipping: " + target + " exists");
          return kResultOk;
        case TOverwrite::Rename:
          // The member goes under a free name, which is then committed without replacing anything.
          target = FreeName(target);
          exists = false;
          break;
        case TOverwrite::Replace:
          break;
      }
    }
    // Even Replace does not put a file over a folder.
    if (exists && S_ISDIR(existing.st_mode)) {
      report_.Error(Line("cannot replace the folder " + target));
      return kErrorCannotWrite;
    }
    // Links take their own path and never go through a temporary file.
    if (member.IsSymlink()) return ExtractLink(member, target);
    // On any early return below, TTempFile's destructor removes a named temporary file; an unnamed
    // one has no name to leave behind.
    TTempFile temp(target);
    if (!temp.Valid())
      return report_.Fail(WriteFailure(Line("cannot create " + target), temp.Error()));
    int writeError = 0;
    const std::int32_t result =
        ReadDeclared(member, [&](const std::uint8_t* data, std::size_t size) {
          writeError = WriteAll(temp.Fd(), data, size);
          return writeError == 0;
        });
    // Checked before the read result because a failing sink is what ended the read, so the disk's
    // errno is the cause to report.
    if (writeError != 0)
      return report_.Fail(WriteFailure(Line("cannot write " + target), writeError));
    if (result != kResultOk) {
      report_.Error(Line(member.Name + ": " + DescribeReadFailure(result)));
      return result;
    }
    // A new file takes its name in one step; only a replacement needs a name of its own first.
    const mode_t mode = FileMode(member);
    if (const int error = exists ? temp.Commit(mode) : temp.CommitNoReplace(mode); error != 0) {
      return report_.Fail(WriteFailure(Line("cannot write " + target), error));
    }
    // Set only after all data is written, since writing would change the write time.
    SetTimes(target, member, false);
    report_.Info("  " + std::string(options_.DoneVerb) + ": " + target);
    return kResultOk;
  }

  std::int32_t ExtractLink(const TMember& member, const std::string& target) {
    // The link's target comes from the member's header when given, otherwise from its data, which
    // the sink stops once it passes 4096 bytes.
    std::string linkTarget = member.LinkTarget;
    std::int32_t result = kResultOk;
    if (linkTarget.empty()) {
      result = ReadDeclared(member, [&](const std::uint8_t* data, std::size_t size) {
        linkTarget.append(reinterpret_cast<const char*>(data), size);
        return linkTarget.size() <= 4096;
      });
    }
    // An empty target, or one holding a NUL byte, cannot be given to symlink, so the member is
    // refused as broken unless the read already failed.
    if (result != kResultOk || linkTarget.empty() || linkTarget.find('\0') != std::string::npos) {
      report_.Error(Line("bad link member " + member.Name));
      return result != kResultOk ? result : kErrorBrokenArchive;
    }
    // The link is made under a side name and renamed over the target, so an existing file or link
    // there is replaced in one step and never followed. A leftover side name is removed first.
    const std::string temp = target + ".mupak-link";
    ::unlink(temp.c_str());
    if (::symlink(linkTarget.c_str(), temp.c_str()) != 0 ||
        ::rename(temp.c_str(), target.c_str()) != 0) {
      // errno is saved before the cleanup unlink can change it.
      const int error = errno;
      ::unlink(temp.c_str());
      return report_.Fail(WriteFailure(Line("cannot create the link " + target), error));
    }
    // With isLink true, SetTimes uses AT_SYMLINK_NOFOLLOW, so the link's own times are set, not
    // those of what it points to.
    SetTimes(target, member, true);
    return kResultOk;
  }

  // A member's data, stopped as a broken archive where it would run past the declared size.
  std::int32_t ReadDeclared(const TMember& member, const TMemberSource::TSink& sink) {
    std::uint64_t total = 0;
    bool tooLong = false;
    const std::int32_t result =
        source_.Read(member, [&](const std::uint8_t* data, std::size_t size) {
          // Comparing against the remaining size cannot overflow, since total never exceeds
          // member.Size. With Size 10 and chunks of 6, the first chunk passes (total 6) and the
          // second, 6 > 4, stops the read.
          if (size > member.Size - total) {
            tooLong = true;
            return false;
          }
          total += size;
          return sink(data, size);
        });
    // A member longer than declared is reported as kErrorBrokenArchive, whatever the source
    // returned.
    return tooLong ? kErrorBrokenArchive : result;
  }

  // The first "name_N.ext" next to a path that nothing has taken.
  static std::string FreeName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot counts only after the first character of the last part: "dir/a.txt" gives
    // "dir/a_1.txt", while "dir/.profile" gives "dir/.profile_1".
    const bool hasExtension =
        dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    for (unsigned number = 1;; ++number) {
      std::string candidate = stem + "_" + std::to_string(number) + extension;
      struct stat info {};
      // lstat, so that a dangling link also counts as a taken name.
      if (::lstat(candidate.c_str(), &info) != 0) return candidate;
    }
  }

  std::string Line(const std::string& text) const {
    // Prefixes error lines with the options' Tool, as in "extract: not a folder: out/a".
    return std::string(options_.Tool) + ": " + text;
  }

  // Words for the codes a read can end with; any other code falls back to a general damaged
  // member.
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

  TMemberSource& source_;
  const std::string& destination_;
  const TExtractOptions& options_;
  const TProgress& progress_;
  TReport& report_;
  // Folders made, with their members, for their times at the end.
  std::vector<std::pair<std::string, TMember>> folders_;
  // The first failure that did not stop the extraction; Finish returns it when nothing stopped.
  std::int32_t firstError_ = kResultOk;
  std::int32_t stopped_ = kResultOk;  // the failure that ended the extraction
};

// The extractor is held behind a pointer so that the header needs only its forward declaration.
TExtractSession::TExtractSession(TMemberSource& source, const std::string& destination,
                                 const TExtractOptions& options, const TProgress& progress,
                                 TReport& report)
    : extractor_(std::make_unique<TExtractor>(source, destination, options, progress, report)) {}

// Defaulted here, where TExtractor is complete, as the unique_ptr's deleter requires.
TExtractSession::~TExtractSession() = default;

bool TExtractSession::Add(const TMember& member) {
  return extractor_->Add(member);
}

std::int32_t TExtractSession::Finish() {
  return extractor_->Finish();
}

// The whole-list form: Run refuses at once if any name is unsafe, before anything is written.
std::int32_t ExtractMembers(TMemberSource& source, const std::vector<const TMember*>& members,
                            const std::string& destination, const TExtractOptions& options,
                            const TProgress& progress, TReport& report) {
  TExtractor extractor(source, destination, options, progress, report);
  return extractor.Run(members);
}

TMemberPath SafeRelativePath(const std::string& name, bool junkPaths, std::string& relative) {
  relative.clear();
  // An absolute name is refused outright rather than made relative.
  if (!name.empty() && name[0] == '/') return TMemberPath::Unsafe;
  std::vector<std::string_view> parts;
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Empty parts from doubled or trailing slashes and "." parts vanish: "./a//b/" gives "a/b", or
    // "b" with junkPaths.
    if (part.empty() || part == ".") continue;
    // A ".." anywhere refuses the whole name, even one like "a/../b" that would stay inside.
    if (part == "..") return TMemberPath::Unsafe;
    parts.push_back(part);
  }
  if (parts.empty()) return TMemberPath::Empty;
  if (junkPaths) {
    relative.assign(parts.back());
    return TMemberPath::Safe;
  }
  for (const std::string_view part : parts) {
    if (!relative.empty()) relative += '/';
    relative.append(part);
  }
  return TMemberPath::Safe;
}

}  // namespace dlls
