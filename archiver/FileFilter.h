// The component's file filter. Before the facade hands names to a library, FilterFiles resolves
// them itself against the base folder: it expands masks and folders, walks subfolders, keeps
// files whose last-write date lies in the jo..job range, leaves out what the exclusion list jx
// matches, optionally makes names relative to the base folder, captures named streams into side
// files, reports each newly listed file through the progress method, and returns one sorted list
// without duplicates. Names are compared exactly: on a case-sensitive file system A.mp3 and
// a.mp3 are two files, both listed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archiver/ArchiverOptions.h"
#include "archiver/CmdOpt.h"
#include "archiver/ExtraStreams.h"
#include "archiver/backends/ArchiverDllApi.h"
#include "framework/DateTime.h"
#include "framework/Strings.h"
#include "platform/FileOps.h"
#include "platform/FileSearch.h"

namespace archiver {

// Receives state 0x805 and the search's progress record for each newly listed file; setting
// abort stops the search.
using TProgressMethod =
    std::function<void(std::int32_t state, dllapi::LPEXTRACTINGINFOEX lpEis, bool& abort)>;

// The names a search finds, each once (exact comparison), in the order found. Adding costs the
// same however many names there are; the sorted list is made once, at the end.
class TFoundNames : public framework::TStrings {
 public:
  TFoundNames() = default;
  TFoundNames(const TFoundNames&) = delete;  // its index refers to its own names
  TFoundNames& operator=(const TFoundNames&) = delete;
  std::string ClassName() const override { return "TFoundNames"; }
  std::size_t Count() const override { return names_.size(); }
  const std::string& Get(std::size_t index) const override { return names_.at(index); }
  void Put(std::size_t index, std::string value) override;
  std::size_t Add(std::string value) override;
  void Insert(std::size_t index, std::string value) override;
  void Delete(std::size_t index) override;
  void Clear() override;
  std::ptrdiff_t IndexOf(std::string_view value) const override;

  // Room for this many names, so that the list and its index never grow by copying.
  void Reserve(std::size_t count);
  // The names in the component's file-name order.
  std::unique_ptr<framework::TFileNameList> Sorted() const;
  // The same, the names moved out: this list is left empty.
  std::unique_ptr<framework::TFileNameList> TakeSorted();

 private:
  void Reindex();

  // The names' places in names_, hashed and compared by the names they hold, so that no name is
  // held twice.
  struct TNameHash {
    using is_transparent = void;
    const std::vector<std::string>* Names;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
    std::size_t operator()(std::size_t index) const { return (*this)((*Names)[index]); }
  };
  struct TNameEqual {
    using is_transparent = void;
    const std::vector<std::string>* Names;
    std::string_view NameOf(std::string_view name) const { return name; }
    std::string_view NameOf(std::size_t index) const { return (*Names)[index]; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return NameOf(a) == NameOf(b);
    }
  };

  std::vector<std::string> names_;
  std::unordered_set<std::size_t, TNameHash, TNameEqual> index_{0, TNameHash{&names_},
                                                                TNameEqual{&names_}};
};

// The state of one FindMatchingFiles run.
struct FilterContext {
  FilterContext(const TArchiverOptions& options, std::string baseFolder,
                framework::TStrings& result, framework::TStrings& extraFiles,
                const framework::TFileNameList* exclusions, TProgressMethod progressMethod,
                bool& abort, bool listEverything);

  dllapi::TExtractingInfoEx Progress{};  // only SourceFileName is ever written
  const TArchiverOptions& Options;
  std::string BaseFolder;
  framework::TStrings& Result;  // a name already there is not added again
  framework::TStrings& ExtraFiles;
  const framework::TFileNameList* Exclusions;  // none for the exclusion search itself
  TProgressMethod ProgressMethod;
  bool& Abort;
  bool ListEverything;
  std::uint32_t AttributeMask;          // read-only + archive, with a > 0 also hidden + system
  framework::TDateTime LowerBound = 0;  // 0: no bound
  framework::TDateTime UpperBound = 0;
  // The names were examined by the caller's own walk just before (EntriesExamined): they are
  // taken as they are, without examining each again.
  bool NamesExamined = false;
  // The folder of the last name looked up by itself, kept open: a list of names from one
  // folder opens that folder once.
  std::string LookupFolder;
  platform::TFileHandle LookupHandle;
  TNamedStreamProbe StreamProbe;
};

// Makes the base folder the current folder and restores the previous one: Restore reports a
// failure as EInOutError; the destructor restores quietly on paths that did not call it.
class TBaseFolderScope {
 public:
  TBaseFolderScope() = default;
  TBaseFolderScope(TBaseFolderScope&& other) noexcept;
  TBaseFolderScope& operator=(TBaseFolderScope&&) = delete;
  ~TBaseFolderScope();
  void Restore();

 private:
  friend TBaseFolderScope EnterBaseFolder(const std::string& baseFolder);
  std::string previous_;  // empty: nothing to restore
};

// An empty base folder changes nothing. A base folder that cannot be entered raises EInOutError
// naming it, so nothing from another folder is ever searched.
TBaseFolderScope EnterBaseFolder(const std::string& baseFolder);

// Resolves the file list in the base folder; switches the working set's r, jo, job and p off
// (they are handled here). The list belongs to the caller.
std::unique_ptr<framework::TFileNameList> FilterFiles(framework::TStrings& extraFiles,
                                                      TArchiverOptions& workingOptions,
                                                      const std::string& baseFolder,
                                                      const TProgressMethod& progress,
                                                      const TFileList& files, bool& abort);

// namesExamined: the names come from a walk that has just examined each (a string list with
// EntriesExamined); a name that is looked up by itself is then not examined again.
std::unique_ptr<framework::TFileNameList> FindMatchingFiles(
    framework::TStrings& extraFiles, const TArchiverOptions& options, const std::string& baseFolder,
    const framework::TStrings& names, const framework::TFileNameList* exclusions,
    const TProgressMethod& progress, bool& abort, bool listEverything, bool namesExamined = false);

// Searches the folder for the mask and, when the options ask for it, its subfolders (walked
// relative to open handles, so depth never drops a file). A folder that exists but cannot be
// read raises EInOutError naming it: it is never taken as empty.
void SearchFolder(const std::string& folder, const std::string& mask, bool captureStreams,
                  FilterContext& context);
std::string StoredName(const platform::TSearchRec& entry, const std::string& folder,
                       const FilterContext& context);
void AddFound(const std::string& storedName, const std::string& fullName,
              const platform::TSearchRec& entry, bool captureStreams, FilterContext& context);
void NotifyFound(const std::string& name, FilterContext& context);

// "yymmdd", "yymmddhhnnss", "yyyymmdd" or "yyyymmddhhnnss", optionally after an "l"; the
// default time ("hhnnss") when the text has none. 0 (no bound) for other lengths; EConvertError
// for non-digits or a date or time that does not exist.
framework::TDateTime ParseFilterDate(std::string_view text, std::string_view defaultTime);
// The year within 50 years before and 49 after the current one.
int ExpandTwoDigitYear(int twoDigitYear, int currentYear = framework::CurrentYear());
bool DateInRange(framework::TDateTime time, framework::TDateTime lowerBound,
                 framework::TDateTime upperBound);
// 0 for a zero file time.
framework::TDateTime FileTimeToDateTime(platform::TFileTime fileTime, bool toLocal);

// The part after the last path delimiter.
std::string FileNamePart(std::string_view text);
// The part before the last path delimiter ("/" for a name at the root), empty when none.
std::string FolderPart(std::string_view text);
std::string JoinName(std::string_view folder, std::string_view name);
bool HasWildcard(std::string_view text);
bool IsDirectory(std::string_view path);
// An absolute name relative to the folder part of the base folder ("../" where they part);
// names that are not absolute stay as they are.
std::string RelativeToBase(std::string_view name, std::string_view baseFolder);

}  // namespace archiver
