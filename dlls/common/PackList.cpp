#include "dlls/common/PackList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include "dlls/common/NameIndex.h"
#include "dlls/common/NameMatch.h"
#include "dlls/common/Result.h"
#include "platform/FolderCache.h"
#include "platform/LongPath.h"

namespace dlls {
namespace {

// Lists this long are examined on a second thread ahead of the resolver; shorter ones gain
// nothing from it.
constexpr std::size_t kExamineAheadFrom = 4096;

struct TDirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (!name.empty() && name[0] == '/') return name;
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

bool IsHiddenName(std::string_view name) {
  return name.size() > 1 && name[0] == '.';
}

bool Lstat(const std::string& path, struct stat& info) {
  return platform::StatLongPath(path, info, false);
}

bool ReadLink(const std::string& path, std::string& target) {
  platform::TParentFolder parent;
  if (!platform::OpenParentFolder(path, parent)) return false;
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length =
      ::readlinkat(parent.Folder.Get(), parent.Name.c_str(), buffer.data(), buffer.size() - 1);
  if (length < 0) return false;
  target.assign(buffer.data(), static_cast<std::size_t>(length));
  return true;
}

// The entries of a folder, sorted by name, "." and ".." left out; false when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  platform::TFileHandle folder =
      platform::OpenLongPath(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY);
  if (!folder.Valid()) return false;
  std::unique_ptr<DIR, TDirCloser> dir(::fdopendir(folder.Get()));
  if (!dir) return false;
  folder.Release();  // the DIR owns it now
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) return false;
  std::sort(names.begin(), names.end());
  return true;
}

// A name of the command as the resolver takes it: its literal form and that path's lstat.
struct TExamined {
  std::string Literal;
  bool Found = false;
  int Error = 0;  // when not found
  struct stat Info {};
};

// Examining every name is most of the resolving of a long list, and nothing in it depends on
// what was resolved before: a second thread examines the names a bounded number ahead of the
// resolver, which takes each result in the names' order.
class TExaminedAhead {
 public:
  TExaminedAhead(const std::string& base, const std::vector<std::string>& names,
                 const TPackListOptions& options)
      : base_(base), names_(names), options_(options), slots_(kWindow), thread_([this] {
          Run();
        }) {}

  ~TExaminedAhead() {
    stopping_.store(true);
    consumed_.store(names_.size() + kWindow);  // whatever it waits for is there
    consumed_.notify_one();
    thread_.join();
  }

  TExaminedAhead(const TExaminedAhead&) = delete;
  TExaminedAhead& operator=(const TExaminedAhead&) = delete;

  // The examination of names[index]; asked in order, each valid until the next is asked for.
  const TExamined& At(std::size_t index) {
    if (index % kBatch == 0) {
      consumed_.store(index, std::memory_order_release);  // the ones before are done with
      consumed_.notify_one();
    }
    for (std::size_t done = produced_.load(std::memory_order_acquire); done <= index;
         done = produced_.load(std::memory_order_acquire)) {
      produced_.wait(done);
    }
    return slots_[index % kWindow];
  }

 private:
  static constexpr std::size_t kWindow = 4096;
  // Progress is told in batches, so that neither thread wakes the other for every name.
  static constexpr std::size_t kBatch = 64;

  void Run() {
    platform::TFolderCache folders;  // this thread's own
    for (std::size_t i = 0; i < names_.size(); ++i) {
      for (std::size_t done = consumed_.load(std::memory_order_acquire); i >= done + kWindow;
           done = consumed_.load(std::memory_order_acquire)) {
        consumed_.wait(done);
      }
      if (stopping_.load()) return;
      TExamined& slot = slots_[i % kWindow];
      slot.Literal = options_.LiteralName(names_[i]);
      slot.Found = folders.Stat(Join(base_, slot.Literal), slot.Info, false);
      slot.Error = slot.Found ? 0 : errno;
      if ((i + 1) % kBatch == 0 || i + 1 == names_.size()) {
        produced_.store(i + 1, std::memory_order_release);
        produced_.notify_one();
      }
    }
  }

  const std::string& base_;
  const std::vector<std::string>& names_;
  const TPackListOptions& options_;
  std::vector<TExamined> slots_;
  std::atomic<std::size_t> produced_ = 0;  // names examined, told in batches
  std::atomic<std::size_t> consumed_ = 0;  // names the resolver is done with, told in batches
  std::atomic<bool> stopping_ = false;
  std::thread thread_;  // last: started once everything above is ready
};

// A path a wildcard matched, with its lstat.
struct TMatch {
  std::string Path;
  struct stat Stat;
};

class TResolver {
 public:
  TResolver(const std::string& base, const TPackListOptions& options, std::vector<TPackItem>& items,
            std::vector<std::string>& skipped, TReport& report)
      : base_(base), options_(options), items_(items), skipped_(skipped), report_(report) {}

  void Reserve(std::size_t count) { seen_.Reserve(count); }

  // examined: the token already examined, or null.
  std::int32_t Name(const std::string& token, const TExamined* examined) {
    if (examined != nullptr) {
      if (examined->Found) return Add(examined->Literal, &examined->Info);
      return Unfound(token, examined->Literal, examined->Error);
    }
    const std::string literal = options_.LiteralName(token);
    struct stat info {};
    if (folders_.Stat(Join(base_, literal), info, false)) return Add(literal, &info);
    return Unfound(token, literal, errno);
  }

 private:
  // A token whose literal name is not there: a wildcard is matched, anything else is missing.
  std::int32_t Unfound(const std::string& token, const std::string& literal, int error) {
    if (!HasWildcards(token) || error != ENOENT) return Missing(Join(base_, literal), error);
    std::vector<TMatch> matches;
    if (const std::int32_t result = Expand(token, matches); result != kResultOk) return result;
    if (matches.empty()) return Missing(token, ENOENT);
    for (const TMatch& match : matches) {
      if (const std::int32_t result = Add(match.Path, &match.Stat); result != kResultOk) {
        return result;
      }
    }
    return kResultOk;
  }

  std::int32_t Missing(const std::string& name, int error) {
    report_.Error(options_.ErrorPrefix + "cannot read " + name + ": " + std::strerror(error));
    return kErrorCannotRead;
  }

  // Expands a wildcard path part by part; each part matches the entries of one folder.
  std::int32_t Expand(const std::string& pattern, std::vector<TMatch>& matches) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= pattern.size()) {
      std::size_t slash = pattern.find('/', start);
      if (slash == std::string::npos) slash = pattern.size();
      if (slash > start) parts.push_back(pattern.substr(start, slash - start));
      start = slash + 1;
    }
    std::vector<std::string> current = {pattern.starts_with('/') ? "/" : ""};
    for (const std::string& part : parts) {
      std::vector<std::string> next;
      for (const std::string& prefix : current) {
        if (!HasWildcards(part)) {
          next.push_back(Join(prefix, options_.LiteralName(part)));
          continue;
        }
        std::vector<std::string> names;
        if (!ListFolder(Join(base_, prefix), names)) continue;
        for (const std::string& name : names) {
          if (IsHiddenName(name) && !options_.Hidden && !part.starts_with('.')) continue;
          if (WildcardMatch(part, name)) next.push_back(Join(prefix, name));
        }
      }
      current.swap(next);
    }
    for (const std::string& path : current) {
      struct stat info {};
      if (Lstat(Join(base_, path), info)) matches.push_back({path, info});
    }
    return kResultOk;
  }

  // known: the path's lstat when the caller has just taken it, so that it is taken once.
  std::int32_t Add(const std::string& relative, const struct stat* known = nullptr) {
    const std::string disk = Join(base_, relative);
    struct stat link {};
    if (known) {
      link = *known;
    } else if (!Lstat(disk, link)) {
      return Missing(disk, errno);
    }
    TPackItem item;
    item.DiskPath = disk;
    if (S_ISLNK(link.st_mode)) {
      struct stat target {};
      const bool reached = platform::StatLongPath(disk, target, true);
      if (!reached && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
        return Missing(disk, errno);
      }
      // A link to a folder, and a link whose target is missing, are stored as links: nothing
      // is lost, and nothing is entered twice.
      if (!reached || S_ISDIR(target.st_mode)) {
        item.Kind = TPackItem::TKind::Link;
        item.Stat = link;
        std::string linkTarget;
        if (!ReadLink(disk, linkTarget)) return Missing(disk, errno);
        item.LinkTarget.Set(std::move(linkTarget));
        return Push(std::move(item), relative, false);
      }
      link = target;
      item.ThroughLink = true;
    }
    item.Stat = link;
    if (IsExcluded(link)) return kResultOk;
    if (S_ISDIR(link.st_mode)) {
      item.Kind = TPackItem::TKind::Directory;
      if (!options_.NoDirectories && !options_.JunkPaths) {
        if (const std::int32_t result = Push(item, relative, true); result != kResultOk)
          return result;
      }
      return options_.Recurse ? Recurse(relative) : kResultOk;
    }
    if (!S_ISREG(link.st_mode)) {
      // FIFOs, sockets and devices hold no data to pack; opening one could block or act.
      skipped_.push_back(disk);
      return kResultOk;
    }
    return Push(std::move(item), relative, false);
  }

  bool IsExcluded(const struct stat& info) const {
    const TFileIdentity identity{info.st_dev, info.st_ino};
    return std::find(options_.Exclude.begin(), options_.Exclude.end(), identity) !=
           options_.Exclude.end();
  }

  std::int32_t Recurse(const std::string& relative) {
    std::vector<std::string> names;
    if (!ListFolder(Join(base_, relative), names)) return Missing(Join(base_, relative), errno);
    for (const std::string& name : names) {
      if (IsHiddenName(name) && !options_.Hidden) continue;
      if (const std::int32_t result = Add(Join(relative, name)); result != kResultOk) {
        return result;
      }
    }
    return kResultOk;
  }

  std::int32_t Push(TPackItem item, const std::string& relative, bool folder) {
    std::string name = CleanArchiveName(relative);
    if (options_.JunkPaths) {
      const std::size_t slash = name.rfind('/');
      if (slash != std::string::npos) name.erase(0, slash + 1);
    }
    if (name.empty()) return kResultOk;  // the base folder itself
    if (folder) name += '/';
    if (options_.NameRefusal != nullptr) {
      if (const std::string reason = options_.NameRefusal(name); !reason.empty()) {
        report_.Error(options_.ErrorPrefix + reason + ": " + name);
        return kErrorTooLarge;
      }
    }
    if (const std::size_t taken = seen_.Find(name); taken != TNameIndex::npos) {
      const std::string& first = items_[taken].DiskPath;
      if (first == item.DiskPath) return kResultOk;
      report_.Error(options_.ErrorPrefix + "two files would be stored as " + name + ": " + first +
                    " and " + item.DiskPath);
      return kErrorFileExists;
    }
    item.ArchiveName = std::move(name);
    items_.push_back(std::move(item));
    seen_.Insert(items_.size() - 1);
    return kResultOk;
  }

  const std::string& base_;
  const TPackListOptions& options_;
  std::vector<TPackItem>& items_;
  std::vector<std::string>& skipped_;
  TReport& report_;
  TNameIndex seen_{items_};         // the archive names taken so far
  platform::TFolderCache folders_;  // the names of one folder look up only their last part
};

}  // namespace

std::string CleanArchiveName(const std::string& relative) {
  std::string name;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    const std::string_view part(relative.data() + start, slash - start);
    if (!part.empty() && part != "." && part != "..") {
      if (!name.empty()) name += '/';
      name.append(part);
    }
    start = slash + 1;
  }
  return name;
}

namespace {

template <class TNames>
std::int32_t Resolve(const std::string& baseFolder, TNames& names, const TPackListOptions& options,
                     std::vector<TPackItem>& items, std::vector<std::string>& skipped,
                     TReport& report) {
  items.clear();
  items.reserve(names.size());  // one item a name, unless folders are entered
  skipped.clear();
  TResolver resolver(baseFolder, options, items, skipped, report);
  resolver.Reserve(names.size());
  std::optional<TExaminedAhead> ahead;
  if (names.size() >= kExamineAheadFrom) ahead.emplace(baseFolder, names, options);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TExamined* examined = ahead ? &ahead->At(i) : nullptr;
    if (const std::int32_t result = resolver.Name(names[i], examined); result != kResultOk) {
      return result;
    }
    if constexpr (!std::is_const_v<TNames>) std::string().swap(names[i]);
  }
  return kResultOk;
}

}  // namespace

std::int32_t ResolvePackList(const std::string& baseFolder, const std::vector<std::string>& names,
                             const TPackListOptions& options, std::vector<TPackItem>& items,
                             std::vector<std::string>& skipped, TReport& report) {
  return Resolve(baseFolder, names, options, items, skipped, report);
}

std::int32_t ResolvePackList(const std::string& baseFolder, std::vector<std::string>&& names,
                             const TPackListOptions& options, std::vector<TPackItem>& items,
                             std::vector<std::string>& skipped, TReport& report) {
  return Resolve(baseFolder, names, options, items, skipped, report);
}

}  // namespace dlls
