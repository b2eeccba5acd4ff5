/*
 * Provides an archive facade that picks a back-end for each archive type from one table, detects
 * the type by extension or by content tests, and packs files through the chosen back-end. Pack
 * either hands the files straight to the library or first filters them into a single name list.
 * Around every library call, callbacks are hooked up: member enumeration goes through the
 * file-wide currentArchiveFile pointer, and progress goes through a message window. An exception
 * raised in a handler is stored in pendingError_ and rethrown only after the library returns and
 * the callbacks are unhooked.
 */
#include "archiver/ArchiveFile.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "archiver/FileFilter.h"
#include "archiver/backends/ARJ32.h"
#include "archiver/backends/BGA32.h"
#include "archiver/backends/CAB32.h"
#include "archiver/backends/LHA32.h"
#include "archiver/backends/RAR32.h"
#include "archiver/backends/SZIP32.h"
#include "archiver/backends/TAR32.h"
#include "archiver/backends/YZ132.h"
#include "archiver/backends/ZIP32.h"
#include "framework/Strings.h"
#include "platform/FileOps.h"
#include "platform/NameRules.h"
#include "platform/Paths.h"

namespace archiver {
namespace {

constexpr const char* kNoBackEndMessage = "書庫の形式を判別できません。";
constexpr const char* kUnknownTypeMessage = "書庫の形式を特定できませんでした。";

// The facade whose member enumeration is running.
TArchiveFile* currentArchiveFile = nullptr;

// Yields a factory that builds a fresh back-end of the given type on each call.
template <class TBackEnd>
TBackEndFactory Make() {
  return []() -> std::unique_ptr<TArchiver> { return std::make_unique<TBackEnd>(); };
}

// A format's yes/no content test as the type it stands for.
TContentTest Answers(bool (*isArchive)(const std::string&), TArchiverType type) {
  return [isArchive, type](const std::string& fileName) {
    return isArchive(fileName) ? type : TArchiverType::atNone;
  };
}

// The id of "wm_arcextract", registered on first need.
platform::UINT ProgressMessage() {
  // The id is registered once, on the first call; later calls return the same value.
  static const platform::UINT id = platform::RegisterWindowMessage(dllapi::kProgressMessageName);
  return id;
}

// The side files a pack made: deleted when the pack ends, however it ends. A file that cannot
// be deleted is left; the pack's own result or error is what matters to the caller.
class TSideFiles {
 public:
  TSideFiles() = default;
  ~TSideFiles() {
    for (const std::string& name : Files) platform::DeleteFile(name);
  }
  TSideFiles(const TSideFiles&) = delete;
  TSideFiles& operator=(const TSideFiles&) = delete;

  framework::TStringList Files;
};

// Names come back in table order, matching the enumeration's integer values that the ArchiverType
// property stores.
std::vector<std::string> TypeNames() {
  std::vector<std::string> names;
  for (const TArchiverTypeInfo& info : ArchiverTypes()) names.emplace_back(info.Name);
  return names;
}

}  // namespace

// ArchiverTypeInfo finds a row by casting the type to an index, so the rows must stay in the
// enumeration's order. A row with an empty factory marks a type with no back-end, and one with an
// empty test is left out of content detection.
const std::vector<TArchiverTypeInfo>& ArchiverTypes() {
  using enum TArchiverType;
  // One row per type; a format's back-end fills in its factory and its content test.
  static const std::vector<TArchiverTypeInfo> types = {
      {atLha, "atLha", {".lzh"}, Make<TLha32>(), Answers(&TLha32::IsLhaArchive, atLha)},
      {atZip,
       "atZip",
       {".zip", ".jar", ".ear", ".war"},
       Make<TZip32>(),
       Answers(&TZip32::IsZipArchive, atZip)},
      {atCab, "atCab", {".cab"}, Make<TCab32>(), Answers(&TCab32::IsCabArchive, atCab)},
      {atArj, "atArj", {".arj"}, Make<TArj32>(), Answers(&TArj32::IsArjArchive, atArj)},
      // TAR's test tells its three kinds apart, so it runs for all of them.
      {atTar,
       "atTar",
       {".tar", ".a", ".lib", ".deb", ".rpm", ".cpio"},
       Make<TTar32>(),
       &TTar32::TarArchiveType},
      {atTgz, "atTgz", {".tgz", ".gz", ".z", ".taz"}, Make<TTgz32>(), {}},
      {atBZ2, "atBZ2", {".bz2"}, Make<TBZ232>(), {}},
      {atRar, "atRar", {".rar"}, Make<TRar32>(), Answers(&TRar32::IsRarArchive, atRar)},
      {atBga, "atBga", {".gza", ".bza"}, Make<TBGA32>(), Answers(&TBGA32::IsBgaArchive, atBga)},
      {atYz1, "atYz1", {".yz1"}, Make<TYZ1>(), Answers(&TYZ1::IsYz1Archive, atYz1)},
      {atGCA, "atGCA", {".gca"}, {}, {}},
      {atBel, "atBel", {}, {}, {}},
      {at7z, "at7z", {".7z"}, Make<TSevenZip32>(), {}},
      {atNone, "atNone", {}, {}, {}},
      {atAutoDetect, "atAutoDetect", {}, {}, {}},
  };
  return types;
}

const TArchiverTypeInfo& ArchiverTypeInfo(TArchiverType type) {
  // at() throws std::out_of_range for a value outside the table.
  return ArchiverTypes().at(static_cast<std::size_t>(type));
}

// The last test that names a type wins. If a ZIP test answers atZip and a later RAR test answers
// atRar, the result is atRar, so the order of tests decides ties. A test that throws counts as
// atNone.
TArchiverType RunContentTests(const std::string& fileName, std::span<const TContentTest> tests) {
  TArchiverType result = TArchiverType::atNone;
  for (const TContentTest& test : tests) {
    try {
      const TArchiverType answer = test(fileName);
      if (answer != TArchiverType::atNone) result = answer;
    } catch (...) {
      // A test that cannot decide says no.
    }
  }
  return result;
}

TArchiveFile::TArchiveFile(framework::TComponent* owner)
    : framework::TComponent(owner),
      options_(std::make_unique<TArchiverOptions>()),
      fileName_(kUnsetText) {}

// The global pointer is cleared so that a later enumeration callback cannot reach a destroyed
// facade.
TArchiveFile::~TArchiveFile() {
  if (currentArchiveFile == this) currentArchiveFile = nullptr;
  progressWindow_.reset();
  archiver_.reset();
  options_.reset();
}

framework::TPropertyList TArchiveFile::PublishedProperties() {
  namespace published = framework::published;
  return {
      published::Text(
          "FileName", [this] { return fileName_; },
          [this](const std::string& name) { SetFileName(name); }, true),
      published::Integer(
          "OutputSize", [this] { return std::int64_t{OutputSize()}; },
          [this](std::int64_t size) { SetOutputSize(static_cast<std::int32_t>(size)); },
          std::nullopt),
      published::Object("Options", *options_),
      published::Enumeration(
          "ArchiverType", TypeNames(), [this] { return static_cast<int>(archiverType_); },
          [this](int type) { SetArchiverType(static_cast<TArchiverType>(type)); }, std::nullopt),
  };
}

void TArchiveFile::SetFileName(const std::string& fileName) {
  // The type is set first; if SetArchiverType throws, fileName_ keeps its old value. For "a.ZIP"
  // the lowered extension ".zip" selects atZip.
  SetArchiverType(DetectArchiveType(fileName, TDetectMode::dmByExtension));
  fileName_ = fileName;
}

void TArchiveFile::SetOutputSize(std::int32_t size) {
  // A negative size becomes 0. A non-empty buffer starts as an empty C string.
  output_.resize(static_cast<std::size_t>(std::max(size, 0)));
  if (!output_.empty()) output_[0] = '\0';
}

// While designing, any type is stored without a back-end. At run time atNone changes nothing, and
// atAutoDetect is stored but keeps the previous back-end until Pack resolves the type.
void TArchiveFile::SetArchiverType(TArchiverType type) {
  if (IsDesigning()) {
    archiverType_ = type;
    return;
  }
  switch (type) {
    case TArchiverType::atNone:
      return;
    case TArchiverType::atAutoDetect:
      archiverType_ = type;
      return;
    default:
      break;
  }
  const TArchiverTypeInfo& info = ArchiverTypeInfo(type);
  if (!info.Create) {
    // GCA and Bel have no back-end, nor do formats not built in: a form may still name them.
    if (!IsReading()) throw EArchiver(kUnknownTypeMessage);
    archiverType_ = type;
    return;
  }
  archiver_ = info.Create();  // when this raises, the old back-end and type stay
  archiverType_ = type;
}

TArchiverType TArchiveFile::DetectArchiveType(const std::string& fileName, TDetectMode mode) {
  const std::string extension = platform::AsciiLower(platform::ExtractFileExt(fileName));
  // ".exe" always goes to the content tests. kContentTestOrder sets their order, and since the
  // last positive answer wins, later types take precedence.
  if (mode == TDetectMode::dmByContent || extension == ".exe") {
    std::vector<TContentTest> tests;
    for (const TArchiverType type : kContentTestOrder) {
      if (const TContentTest& test = ArchiverTypeInfo(type).ContentTest) tests.push_back(test);
    }
    return RunContentTests(fileName, tests);
  }
  // The first table row that lists the extension wins, so ".gz" gives atTgz. An unknown extension
  // gives atNone, which SetArchiverType ignores.
  for (const TArchiverTypeInfo& info : ArchiverTypes()) {
    for (const char* known : info.Extensions) {
      if (extension == known) return info.Type;
    }
  }
  return TArchiverType::atNone;
}

std::int32_t TArchiveFile::Pack(HWND ownerWindow, const TArchiverOptions* options,
                                const std::string& baseFolder, const TFileList& files) {
  // Auto-detection reads the file's content at pack time; a result of atNone leaves archiver_ as
  // it was.
  if (archiverType_ == TArchiverType::atAutoDetect) {
    SetArchiverType(DetectArchiveType(fileName_, TDetectMode::dmByContent));
  }
  if (!archiver_) throw EArchiver(kNoBackEndMessage);
  // A null options pointer means the facade's own options.
  const TArchiverOptions& chosen = options ? *options : *options_;
  archiver_->EnsureDll();
  if (chosen.PackFilter == TPackFilter::pfArchiver) {
    return InnerPack(ownerWindow, chosen, baseFolder, files);
  }
  return PackFiltered(ownerWindow, chosen, baseFolder, files);
}

std::int32_t TArchiveFile::PackFiltered(HWND ownerWindow, const TArchiverOptions& options,
                                        const std::string& baseFolder, const TFileList& files) {
  TSideFiles sideFiles;
  // A working copy, so that clearing the exclusions below leaves the caller's options unchanged.
  TArchiverOptions working;
  working.Assign(options);
  bool abort = false;
  // Without a handler there is no one to tell: the search fills no progress record then.
  TProgressMethod progress;
  if (OnProgress) {
    progress = [this](std::int32_t state, dllapi::LPEXTRACTINGINFOEX lpEis, bool& stop) {
      DoProgress(state, lpEis, stop);
    };
  }
  // FilterFiles records side files in sideFiles.Files, which TSideFiles deletes on every exit,
  // including throws.
  const auto names = FilterFiles(sideFiles.Files, working, baseFolder, progress, files, abort);
  if (abort) return dllapi::kErrorUserCancel;
  // With nothing to pack the library is never called: the output is emptied and 0 returned.
  if (names->Count() == 0) {
    if (!output_.empty()) output_[0] = '\0';
    return 0;
  }
  // The search has applied the exclusions; the library must not apply them again.
  working.jx.Clear();
  // All filtered names go to the library as one file spec.
  return InnerPack(ownerWindow, working, baseFolder, {FileSpec(*names)});
}

namespace {

// Begins the callbacks and ends them on every path; an error while ending is reported only
// when nothing else is on its way out.
class TCallbackScope {
 public:
  TCallbackScope(TArchiveFile& facade, const TArchiverOptions& options)
      : facade_(facade), options_(options) {
    facade_.BeginCallbacks(options_);
  }
  // Skipped after End, so callbacks are not ended twice. On that path an error while ending is
  // swallowed, because an exception is already propagating.
  ~TCallbackScope() {
    if (ended_) return;
    try {
      facade_.EndCallbacks(options_);
    } catch (...) {
      // Already unwinding from the library call's error.
    }
  }
  TCallbackScope(const TCallbackScope&) = delete;
  TCallbackScope& operator=(const TCallbackScope&) = delete;

  // Used on the normal path so an error from ending reaches the caller.
  void End() {
    ended_ = true;
    facade_.EndCallbacks(options_);
  }

 private:
  TArchiveFile& facade_;
  const TArchiverOptions& options_;
  bool ended_ = false;
};

}  // namespace

std::int32_t TArchiveFile::InnerPack(HWND ownerWindow, const TArchiverOptions& options,
                                     const std::string& baseFolder, const TFileList& files) {
  TCallbackScope callbacks(*this, options);
  // Cleared before the call so only errors from this run are rethrown.
  pendingError_ = nullptr;
  const bool useResponseFile = options.ResFileUsage.Contains(TResFileUse::ruOnPack);
  const std::int32_t result = archiver_->Pack(ownerWindow, fileName_, options, baseFolder, files,
                                              useResponseFile, commandLine_, output_);
  // Callbacks are unhooked before any stored handler error is rethrown. std::exchange leaves
  // pendingError_ null again.
  callbacks.End();
  // An event handler that raised while the library ran stopped it; its error is the outcome.
  if (pendingError_) std::rethrow_exception(std::exchange(pendingError_, nullptr));
  return result;
}

// Begin and End both call this, so they hook and unhook the same callbacks only if OnEnumMember
// and the options do not change between them.
bool TArchiveFile::RoutesMembers(const TArchiverOptions& options) const {
  return static_cast<bool>(OnEnumMember) || options.IncludeExtraStreams;
}

void TArchiveFile::BeginCallbacks(const TArchiverOptions& options) {
  if (!archiver_) throw EArchiver(kNoBackEndMessage);
  if (RoutesMembers(options)) {
    // The pointer is set before the library can call back and is cleared again if registering the
    // callback throws.
    currentArchiveFile = this;
    try {
      archiver_->SetEnumMembersProc(&TArchiveFile::EnumMembersCallback,
                                    dllapi::kEnumMemberInfoSize);
    } catch (...) {
      currentArchiveFile = nullptr;
      throw;
    }
  }
  if (OnProgress) {
    // Registers the message id before the library can post it to the window.
    ProgressMessage();
    if (!progressWindow_) {
      progressWindow_ = std::make_unique<platform::TMessageWindow>(
          [this](HWND window, platform::UINT message, platform::WPARAM wParam,
                 platform::LPARAM lParam) {
            return ProgressWndProc(window, message, wParam, lParam);
          });
    }
    try {
      // A failure here is tolerated; the pack then runs without progress messages.
      archiver_->SetOwnerWindow(progressWindow_->Handle(), nullptr);
    } catch (const std::exception&) {
      // Packing goes on without progress messages.
    }
  }
}

void TArchiveFile::EndCallbacks(const TArchiverOptions& options) {
  if (!archiver_) return;
  if (RoutesMembers(options)) {
    if (currentArchiveFile == this) currentArchiveFile = nullptr;
    archiver_->ClearEnumMembersProc();
  }
  if (OnProgress && progressWindow_) {
    try {
      archiver_->KillOwnerWindow(progressWindow_->Handle());
    } catch (const std::exception&) {
      // Nothing left to stop.
    }
  }
}

HWND TArchiveFile::ProgressWindow() const {
  return progressWindow_ ? progressWindow_->Handle() : nullptr;
}

// Messages other than the progress message go to the default handler. Returning 1 asks the library
// to stop.
platform::LRESULT TArchiveFile::ProgressWndProc(HWND window, platform::UINT message,
                                                platform::WPARAM wParam, platform::LPARAM lParam) {
  if (message != ProgressMessage()) return platform::DefWindowProc(window, message, wParam, lParam);
  bool abort = false;
  try {
    DoProgress(static_cast<std::int32_t>(wParam),
               reinterpret_cast<dllapi::LPEXTRACTINGINFOEX>(lParam), abort);
  } catch (...) {
    // No error may cross the library's frames: it is kept and the library asked to stop.
    pendingError_ = std::current_exception();
    abort = true;
  }
  return abort ? 1 : 0;
}

void TArchiveFile::DoProgress(std::int32_t state, dllapi::LPEXTRACTINGINFOEX lpEis, bool& abort) {
  if (OnProgress) OnProgress(*this, state, lpEis, abort);
}

// The back-end's hook sees each member first, with the facade's own options, and the user handler
// runs only when the hook did not ask to stop.
void TArchiveFile::DoEnumMember(dllapi::TEnumMemberInfo64& info, bool& abort) {
  if (archiver_) archiver_->EnumMemberHook(info, *options_, abort);
  if (!abort && OnEnumMember) OnEnumMember(*this, info, abort);
}

TArchiveFile* TArchiveFile::CurrentArchiveFile() {
  return currentArchiveFile;
}

// Returns 0 when asked to stop and -1 otherwise, including when no facade is current or info is
// null. Any exception is stored on the facade rather than thrown through the library.
dllapi::BOOL TArchiveFile::EnumMembersCallback(dllapi::TEnumMemberInfo64* info) {
  TArchiveFile* facade = currentArchiveFile;
  if (!facade || !info) return -1;
  bool abort = false;
  try {
    facade->DoEnumMember(*info, abort);
  } catch (...) {
    facade->pendingError_ = std::current_exception();
    abort = true;
  }
  return abort ? 0 : -1;
}

}  // namespace archiver
