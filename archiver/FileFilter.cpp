#include "archiver/FileFilter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "archiver/ExtraStreams.h"
#include "framework/Exceptions.h"
#include "platform/CodePage.h"
#include "platform/FileOps.h"
#include "platform/FolderWalk.h"
#include "platform/LongPath.h"
#include "platform/NameRules.h"
#include "platform/Paths.h"

namespace archiver {
namespace {

constexpr std::uint32_t kFileMask = platform::faReadOnly | platform::faArchive;
constexpr std::uint32_t kAllFilesMask = kFileMask | platform::faHidden | platform::faSysFile;
// Lists this long have their named streams probed on two threads; shorter ones gain nothing.
constexpr std::size_t kSplitProbesFrom = 4096;
bool IsDotEntry(const std::string& name) {
  return name == "." || name == "..";
}

[[noreturn]] void RaiseUnreadableFolder(const std::string& folder, int error) {
  throw framework::EInOutError(
      framework::Format("フォルダ %s を読めません: %s",
                        {folder.empty() ? std::string(".") : folder, std::strerror(error)}),
      error);
}

// Files first, then folders, each by name: the files of a folder are searched before its
// subfolders.
void FilesThenFolders(std::vector<platform::TDirEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const platform::TDirEntry& a, const platform::TDirEntry& b) {
              const bool aFolder = S_ISDIR(a.Stat.st_mode);
              const bool bFolder = S_ISDIR(b.Stat.st_mode);
              return aFolder != bFolder ? bFolder : a.Name < b.Name;
            });
}

// Lists the entry when the search's date range takes it.
void TakeIfInRange(const platform::TSearchRec& entry, const std::string& folder,
                   bool captureStreams, FilterContext& context) {
  const framework::TDateTime written = FileTimeToDateTime(entry.LastWriteTime, true);
  if (!DateInRange(written, context.LowerBound, context.UpperBound)) return;
  AddFound(StoredName(entry, folder, context), JoinName(folder, entry.Name), entry, captureStreams,
           context);
}

// The folder parts of a path, without empty parts.
std::vector<std::string> PathParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos <= path.size();) {
    const std::size_t next = platform::FindChar(path, platform::kPathDelimiter, pos);
    const std::size_t end = next == std::string_view::npos ? path.size() : next;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (next == std::string_view::npos) break;
    pos = start = next + 1;
  }
  return parts;
}

// Exactly count decimal digits; a sign or a blank is as wrong as a letter.
int Digits(std::string_view text, std::size_t from, std::size_t count) {
  const std::string_view digits = text.substr(from, count);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
    throw framework::EConvertError(
        framework::Format("'%s' is not a valid integer value", {digits}));
  }
  return framework::StrToInt(digits);
}

// A name that exists as written is taken literally, even when it holds "*" or "?": the search
// then finds that file and never others the characters would match as wildcards.
platform::TFileSearch::TMaskMode MaskModeFor(const std::string& folder, const std::string& mask) {
  struct stat info {};
  const bool literal =
      HasWildcard(mask) && platform::StatLongPath(JoinName(folder, mask), info, false);
  return literal ? platform::TFileSearch::TMaskMode::Literal
                 : platform::TFileSearch::TMaskMode::Wildcards;
}

// The folder's handle for looking up a name in it: the last one stays open, so that the names of
// one folder open it once. Invalid (errno set) when the folder cannot be opened.
int LookupFolderHandle(const std::string& folder, FilterContext& context) {
  if (!context.LookupHandle.Valid() || context.LookupFolder != folder) {
    context.LookupHandle = platform::TFileHandle();
    context.LookupHandle = platform::OpenFolder(folder);
    context.LookupFolder = folder;
    if (!context.LookupHandle.Valid()) {
      const int error = errno;
      context.LookupFolder.clear();
      errno = error;
      return -1;
    }
  }
  return context.LookupHandle.Get();
}

// One entry named exactly, examined once relative to its folder's handle; a folder or name that
// is not there finds nothing, any other failure is an error.
void LookUpName(const std::string& folder, const std::string& name, bool captureStreams,
                FilterContext& context) {
  if (name.empty() || IsDotEntry(name)) return;
  const int handle = LookupFolderHandle(folder, context);
  platform::TDirEntry found;
  found.Name = name;
  if (handle < 0 || !platform::ExamineEntryAt(handle, found)) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    RaiseUnreadableFolder(folder, errno);
  }
  const platform::TSearchRec entry = platform::SearchRecOf(handle, found);
  if (!platform::PassesAttributeFilter(entry.Attr, context.AttributeMask)) return;
  TakeIfInRange(entry, folder, captureStreams, context);
}

// The attributes of a listed name when it is taken at all, before anything about its file is
// asked; none when it is not.
std::optional<std::uint32_t> TakenAttributes(const std::string& name, std::uint32_t attributeMask) {
  if (name.empty() || IsDotEntry(name)) return std::nullopt;
  const std::uint32_t attributes = platform::AttributesOf(name, false, true);
  if (!platform::PassesAttributeFilter(attributes, attributeMask)) return std::nullopt;
  return attributes;
}

// The named-stream probe of a long list of names a walk has just examined: a system call per
// file that nothing else depends on, so a second thread probes the latter half of the list
// while the caller goes through the first.
class TStreamProbes {
 public:
  TStreamProbes(const framework::TStrings& names, std::uint32_t attributeMask, bool split)
      : names_(names),
        attributeMask_(attributeMask),
        from_(split ? names.Count() / 2 : names.Count()) {
    if (from_ < names.Count()) {
      ahead_.resize(names.Count() - from_);
      thread_ = std::jthread([this](std::stop_token stop) { ProbeLatterHalf(stop); });
    }
  }

  // Whether the file of names[index], reached as fullName, may carry named streams.
  bool MayHaveStreams(std::size_t index, const std::string& fullName, TNamedStreamProbe& probe) {
    if (index < from_) return probe.MayHaveStreams(fullName);
    if (thread_.joinable()) thread_.join();
    return ahead_[index - from_] != 0;
  }

 private:
  void ProbeLatterHalf(std::stop_token stop) {
    TNamedStreamProbe probe;
    for (std::size_t i = from_; i < names_.Count() && !stop.stop_requested(); ++i) {
      const std::string& path = names_.Get(i);
      const std::string name = FileNamePart(path);
      if (!TakenAttributes(name, attributeMask_)) continue;
      ahead_[i - from_] = probe.MayHaveStreams(JoinName(FolderPart(path), name)) ? 1 : 0;
    }
  }

  const framework::TStrings& names_;
  const std::uint32_t attributeMask_;
  const std::size_t from_;   // the first name the thread probes
  std::vector<char> ahead_;  // its answers, read once it has ended
  std::jthread thread_;      // last: stopped and joined before the answers go
};

// A name the caller's walk has just examined, looked up by itself: its kind shows in its form
// (a folder ends with the delimiter and is never listed), so it is taken without being examined
// again; only a file that may carry named streams is examined, for the times of its side files.
// Folders, links and files are told apart as an examination would.
void TakeExamined(const std::string& folder, const std::string& name, bool captureStreams,
                  TStreamProbes& probes, std::size_t index, FilterContext& context) {
  const std::optional<std::uint32_t> attributes = TakenAttributes(name, context.AttributeMask);
  if (!attributes) return;
  platform::TSearchRec entry;
  entry.Name = name;
  entry.Attr = *attributes;
  const std::string fullName = JoinName(folder, name);
  if (captureStreams && probes.MayHaveStreams(index, fullName, context.StreamProbe)) {
    LookUpName(folder, name, captureStreams, context);
    return;
  }
  AddFound(StoredName(entry, folder, context), fullName, entry, false, context);
}

}  // namespace

void TFoundNames::Put(std::size_t index, std::string value) {
  std::string& slot = names_.at(index);
  if (slot == value) return;
  if (index_.contains(std::string_view(value))) {
    throw framework::EListError("String list does not allow duplicates");
  }
  index_.erase(index);
  slot = std::move(value);
  index_.insert(index);
}

std::size_t TFoundNames::Add(std::string value) {
  if (const auto at = index_.find(std::string_view(value)); at != index_.end()) return *at;
  names_.push_back(std::move(value));
  index_.insert(names_.size() - 1);
  return names_.size() - 1;
}

void TFoundNames::Insert(std::size_t index, std::string value) {
  if (index > names_.size()) throw framework::EListError("List index out of bounds");
  if (index_.contains(std::string_view(value))) return;
  names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
  Reindex();
}

void TFoundNames::Delete(std::size_t index) {
  if (index >= names_.size()) throw framework::EListError("List index out of bounds");
  names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(index));
  Reindex();
}

void TFoundNames::Clear() {
  names_.clear();
  index_.clear();
}

std::ptrdiff_t TFoundNames::IndexOf(std::string_view value) const {
  const auto at = index_.find(value);
  return at == index_.end() ? -1 : static_cast<std::ptrdiff_t>(*at);
}

void TFoundNames::Reindex() {
  index_.clear();
  for (std::size_t i = 0; i < names_.size(); ++i) index_.insert(i);
}

void TFoundNames::Reserve(std::size_t count) {
  names_.reserve(count);
  index_.reserve(count);
}

std::unique_ptr<framework::TFileNameList> TFoundNames::Sorted() const {
  auto sorted = std::make_unique<framework::TFileNameList>();
  sorted->AddMany(names_);
  return sorted;
}

std::unique_ptr<framework::TFileNameList> TFoundNames::TakeSorted() {
  index_.clear();
  auto sorted = std::make_unique<framework::TFileNameList>();
  sorted->AddMany(std::move(names_));
  names_.clear();
  return sorted;
}

FilterContext::FilterContext(const TArchiverOptions& options, std::string baseFolder,
                             framework::TStrings& result, framework::TStrings& extraFiles,
                             const framework::TFileNameList* exclusions,
                             TProgressMethod progressMethod, bool& abort, bool listEverything)
    : Options(options),
      BaseFolder(std::move(baseFolder)),
      Result(result),
      ExtraFiles(extraFiles),
      Exclusions(exclusions),
      ProgressMethod(std::move(progressMethod)),
      Abort(abort),
      ListEverything(listEverything),
      AttributeMask(options.a > 0 ? kAllFilesMask : kFileMask) {}

TBaseFolderScope::TBaseFolderScope(TBaseFolderScope&& other) noexcept
    : previous_(std::move(other.previous_)) {
  other.previous_.clear();
}

TBaseFolderScope::~TBaseFolderScope() {
  if (!previous_.empty()) platform::SetCurrentDir(previous_);
}

void TBaseFolderScope::Restore() {
  if (previous_.empty()) return;
  const std::string folder = std::move(previous_);
  previous_.clear();
  if (!platform::SetCurrentDir(folder)) {
    const int error = errno;
    throw framework::EInOutError(
        framework::Format("フォルダ %s に戻れません: %s", {folder, std::strerror(error)}), error);
  }
}

TBaseFolderScope EnterBaseFolder(const std::string& baseFolder) {
  TBaseFolderScope scope;
  if (baseFolder.empty()) return scope;
  const std::string previous = platform::GetCurrentDir();
  if (!platform::SetCurrentDir(baseFolder)) {
    const int error = errno;
    throw framework::EInOutError(
        framework::Format("フォルダ %s に入れません: %s", {baseFolder, std::strerror(error)}),
        error);
  }
  scope.previous_ = previous;
  return scope;
}

std::unique_ptr<framework::TFileNameList> FilterFiles(framework::TStrings& extraFiles,
                                                      TArchiverOptions& workingOptions,
                                                      const std::string& baseFolder,
                                                      const TProgressMethod& progress,
                                                      const TFileList& files, bool& abort) {
  TBaseFolderScope folder = EnterBaseFolder(baseFolder);
  // Unlike CollectNames, empty names stay: they find nothing, but they are names. A list handed
  // over alone is searched as it is, without a copy of its names.
  const framework::TStrings* names = files.size() == 1 ? files.front().Strings() : nullptr;
  framework::TStringList collected;
  if (!names) {
    std::vector<std::string> gathered;
    for (const FileSpec& item : files) item.AppendNames(gathered);
    collected.AddMany(std::move(gathered));
    names = &collected;
  }
  const auto* list = dynamic_cast<const framework::TStringList*>(names);
  const bool examined = list && list->EntriesExamined();

  const auto exclusions = FindMatchingFiles(extraFiles, workingOptions, baseFolder,
                                            workingOptions.jx, nullptr, {}, abort, false);
  auto result = FindMatchingFiles(extraFiles, workingOptions, baseFolder, *names, exclusions.get(),
                                  progress, abort, true, examined);
  // The library must not apply again what the search has applied.
  workingOptions.r = -1;
  workingOptions.jo = kUnsetText;
  workingOptions.job = kUnsetText;
  workingOptions.p = 1;
  folder.Restore();
  return result;
}

std::unique_ptr<framework::TFileNameList> FindMatchingFiles(
    framework::TStrings& extraFiles, const TArchiverOptions& options, const std::string& baseFolder,
    const framework::TStrings& names, const framework::TFileNameList* exclusions,
    const TProgressMethod& progress, bool& abort, bool listEverything, bool namesExamined) {
  TFoundNames found;
  found.Reserve(names.Count());  // one name each, unless folders or masks are searched
  FilterContext context(options, baseFolder, found, extraFiles, exclusions, progress, abort,
                        listEverything);
  context.LowerBound = ParseFilterDate(options.jo, "000000");
  context.UpperBound = ParseFilterDate(options.job, "235959");
  // Names looked up one by one need no examination when the caller's walk has just made it and
  // no date is asked about.
  context.NamesExamined =
      namesExamined && options.r <= 0 && context.LowerBound == 0 && context.UpperBound == 0;
  const bool capture = options.IncludeExtraStreams;
  if (names.Count() > 0) {
    TStreamProbes probes(names, context.AttributeMask,
                         capture && context.NamesExamined && names.Count() >= kSplitProbesFrom);
    for (std::size_t i = 0; i < names.Count(); ++i) {
      if (abort) break;
      const std::string& name = names.Get(i);
      if (context.NamesExamined) {
        TakeExamined(FolderPart(name), FileNamePart(name), capture, probes, i, context);
      } else if (options.r > 1 && IsDirectory(name)) {
        SearchFolder(name, "*.*", capture, context);
      } else {
        SearchFolder(FolderPart(name), FileNamePart(name), capture, context);
      }
    }
  } else if (listEverything) {
    SearchFolder("", "*.*", capture, context);
  }
  return found.TakeSorted();
}

void SearchFolder(const std::string& folder, const std::string& mask, bool captureStreams,
                  FilterContext& context) {
  const TArchiverOptions& options = context.Options;
  const platform::TFileSearch::TMaskMode mode = MaskModeFor(folder, mask);
  if (options.r <= 0 || (options.p > 0 && !HasWildcard(mask))) {
    if (mode == platform::TFileSearch::TMaskMode::Literal || !HasWildcard(mask)) {
      LookUpName(folder, mask, captureStreams, context);
      return;
    }
    platform::TFileSearch files(JoinName(folder, mask), context.AttributeMask, mode);
    platform::TSearchRec entry;
    while (files.Next(entry)) {
      if (context.Abort) return;
      if (!IsDotEntry(entry.Name)) TakeIfInRange(entry, folder, captureStreams, context);
    }
    if (files.Error() != 0) RaiseUnreadableFolder(folder, files.Error());
    return;
  }
  // With subfolders: the files of each folder that match, then its subfolders (hidden and system
  // ones too), each entered through the handle of the folder holding it.
  const bool literal = mode == platform::TFileSearch::TMaskMode::Literal;
  using platform::TFolderWalk;
  TFolderWalk walk;
  walk.Order = FilesThenFolders;
  const auto visit = [&](const TFolderWalk::TFolder& at, const platform::TDirEntry& found) {
    if (context.Abort) return TFolderWalk::TStep::Stop;
    if (S_ISDIR(found.Stat.st_mode)) return TFolderWalk::TStep::Enter;
    if (literal ? found.Name != mask : !platform::MatchesMask(found.Name, mask)) {
      return TFolderWalk::TStep::Next;
    }
    const platform::TSearchRec entry = platform::SearchRecOf(at.Handle, found);
    if (platform::PassesAttributeFilter(entry.Attr, context.AttributeMask)) {
      TakeIfInRange(entry, at.Path, captureStreams, context);
    }
    return TFolderWalk::TStep::Next;
  };
  const std::string prefix = folder.empty() ? std::string() : JoinName(folder, "");
  if (!walk.Walk(folder, prefix, visit)) {
    if (walk.FailedFolder() == prefix && (walk.Error() == ENOENT || walk.Error() == ENOTDIR)) {
      return;  // no such folder: nothing matches
    }
    RaiseUnreadableFolder(platform::ExcludeTrailingPathDelimiter(walk.FailedFolder()),
                          walk.Error());
  }
}

std::string StoredName(const platform::TSearchRec& entry, const std::string& folder,
                       const FilterContext& context) {
  const bool shortName = context.Options.ji > 0 && !entry.AlternateName.empty();
  std::string name = JoinName(folder, shortName ? entry.AlternateName : entry.Name);
  if (context.Options.jf == -2 && !context.BaseFolder.empty()) {
    name = RelativeToBase(name, context.BaseFolder);
  }
  return name;
}

void AddFound(const std::string& storedName, const std::string& fullName,
              const platform::TSearchRec& entry, bool captureStreams, FilterContext& context) {
  std::size_t index = 0;
  if (context.Exclusions && context.Exclusions->Find(storedName, index)) return;
  const std::size_t before = context.Result.Count();
  context.Result.Add(storedName);
  if (captureStreams) {
    CaptureExtraStreams(context.Result, context.ExtraFiles, fullName, entry,
                        context.Options.StreamSeparator, storedName, context.StreamProbe);
  }
  if (context.Result.Count() > before) NotifyFound(storedName, context);
}

void NotifyFound(const std::string& name, FilterContext& context) {
  if (!context.ProgressMethod) return;
  char(&field)[sizeof context.Progress.SourceFileName] = context.Progress.SourceFileName;
  // The name, cut at a whole character so that it and its NUL fit the field.
  const std::size_t length = platform::WholeCharPrefix(name, sizeof field - 1);
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name.data(), length);
  context.ProgressMethod(dllapi::kProgressSearch, &context.Progress, context.Abort);
}

framework::TDateTime ParseFilterDate(std::string_view text, std::string_view defaultTime) {
  if (text.size() > 1 && text.front() == 'l') text.remove_prefix(1);
  int year = 0;
  int month = 0;
  int day = 0;
  std::string_view time = defaultTime;
  switch (text.size()) {
    case 6:
    case 12:
      year = ExpandTwoDigitYear(Digits(text, 0, 2));
      month = Digits(text, 2, 2);
      day = Digits(text, 4, 2);
      if (text.size() == 12) time = text.substr(6, 6);
      break;
    case 8:
    case 14:
      year = Digits(text, 0, 4);
      month = Digits(text, 4, 2);
      day = Digits(text, 6, 2);
      if (text.size() == 14) time = text.substr(8, 6);
      break;
    default:
      return 0;
  }
  return framework::EncodeDate(year, month, day) +
         framework::EncodeTime(Digits(time, 0, 2), Digits(time, 2, 2), Digits(time, 4, 2), 0);
}

int ExpandTwoDigitYear(int twoDigitYear, int currentYear) {
  constexpr int kWindow = 50;
  int year = twoDigitYear + ((currentYear - kWindow) / 100) * 100;
  if (year < currentYear - kWindow) year += 100;
  return year;
}

bool DateInRange(framework::TDateTime time, framework::TDateTime lowerBound,
                 framework::TDateTime upperBound) {
  if (lowerBound != 0 && time < lowerBound) return false;
  if (upperBound != 0 && time > upperBound) return false;
  return true;
}

framework::TDateTime FileTimeToDateTime(platform::TFileTime fileTime, bool toLocal) {
  if (fileTime == 0) return 0;
  platform::TFileTime time = fileTime;
  if (toLocal && !platform::FileTimeToLocalFileTime(fileTime, time)) return 0;
  platform::TSystemTime systemTime;
  if (!platform::FileTimeToSystemTime(time, systemTime)) return 0;
  framework::TDateTime result = 0;
  framework::TDateTime timeOfDay = 0;
  if (!framework::TryEncodeDate(systemTime.Year, systemTime.Month, systemTime.Day, result) ||
      !framework::TryEncodeTime(systemTime.Hour, systemTime.Minute, systemTime.Second,
                                systemTime.Milliseconds, timeOfDay)) {
    return 0;
  }
  return result + timeOfDay;
}

std::string FileNamePart(std::string_view text) {
  return platform::ExtractFileName(text);
}

std::string FolderPart(std::string_view text) {
  return platform::ExtractFileDir(text);
}

std::string JoinName(std::string_view folder, std::string_view name) {
  return platform::JoinPath(folder, name);
}

bool HasWildcard(std::string_view text) {
  return platform::HasWildcards(text);
}

bool IsDirectory(std::string_view path) {
  // A link to a folder is an entry of its own, never a folder to search.
  struct stat st {};
  return platform::StatLongPath(path, st, false) && S_ISDIR(st.st_mode);
}

std::string RelativeToBase(std::string_view name, std::string_view baseFolder) {
  const std::string basePath = platform::ExtractFilePath(baseFolder);
  const auto isAbsolute = [](std::string_view path) {
    return !path.empty() && path.front() == platform::kPathDelimiter;
  };
  if (!isAbsolute(name) || !isAbsolute(basePath)) return std::string(name);
  const std::vector<std::string> base = PathParts(basePath);
  const std::vector<std::string> dest = PathParts(platform::ExtractFilePath(name));
  std::size_t common = 0;
  while (common < base.size() && common < dest.size() && base[common] == dest[common]) ++common;
  std::string relative;
  for (std::size_t i = common; i < base.size(); ++i) relative += "../";
  for (std::size_t i = common; i < dest.size(); ++i) relative += dest[i] + "/";
  return relative + platform::ExtractFileName(name);
}

}  // namespace archiver
