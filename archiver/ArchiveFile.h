// TArchiveFile, the archive facade: the one component through which the program works with
// archives. It owns an option set and one back-end, chosen from the archive type, which it can
// take from the archive's extension or content. Pack either hands the caller's names straight
// to the back-end or first resolves them with the component's own file filter, which also
// copies named streams into side files that are packed along and deleted afterwards. The
// libraries' progress messages and member records become the OnProgress and OnEnumMember events.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archiver/Archiver.h"
#include "archiver/ArchiverOptions.h"
#include "archiver/CmdOpt.h"
#include "archiver/backends/ArchiverDllApi.h"
#include "framework/Classes.h"
#include "platform/WindowMessages.h"

namespace platform {
class TMessageWindow;
}

namespace archiver {

enum class TArchiverType : std::uint8_t {
  atLha,
  atZip,
  atCab,
  atArj,
  atTar,
  atTgz,
  atBZ2,
  atRar,
  atBga,
  atYz1,
  atGCA,
  atBel,
  at7z,
  atNone,
  atAutoDetect
};

// How DetectArchiveType decides: by the file name's extension, or by the file's content.
enum class TDetectMode { dmByExtension, dmByContent };

class TArchiveFile;

// State: the library's progress state (dllapi::TProgressState); lpEis: the progress record the
// library passed, or the component's own one while it searches files (state 0x805). Setting
// Abort stops the search, or asks the library to stop.
using TArchiverProgressEvent = std::function<void(TArchiveFile& Sender, std::int32_t State,
                                                  dllapi::LPEXTRACTINGINFOEX lpEis, bool& Abort)>;
// One member, as the library delivers it while a command runs; setting Abort stops it.
using TArchiverEnumMemberEvent =
    std::function<void(TArchiveFile& Sender, dllapi::TEnumMemberInfo64& EnumInfo, bool& Abort)>;

// A format's answer whether a file is one of its archives: its type (TAR also tells gzip and
// bzip2 apart), or atNone.
using TContentTest = std::function<TArchiverType(const std::string& fileName)>;
using TBackEndFactory = std::function<std::unique_ptr<TArchiver>()>;

// One row per archive type, in TArchiverType order. A format's back-end fills in its factory
// and its content test; a type without a factory has no back-end (yet), one without a content
// test is never found by content.
struct TArchiverTypeInfo {
  TArchiverType Type;
  const char* Name;                     // "atLha" ... as stored in a form
  std::vector<const char*> Extensions;  // lower case, with the dot
  TBackEndFactory Create;
  TContentTest ContentTest;
};

const std::vector<TArchiverTypeInfo>& ArchiverTypes();
const TArchiverTypeInfo& ArchiverTypeInfo(TArchiverType type);

// The order in which the formats' content tests run; a later positive answer wins.
inline constexpr TArchiverType kContentTestOrder[] = {
    TArchiverType::atTar, TArchiverType::atRar, TArchiverType::atArj, TArchiverType::atZip,
    TArchiverType::atBga, TArchiverType::atYz1, TArchiverType::atCab, TArchiverType::atLha};

// Runs the tests in order and keeps the last answer that is not atNone; a test that raises
// counts as atNone.
TArchiverType RunContentTests(const std::string& fileName, std::span<const TContentTest> tests);

class TArchiveFile : public framework::TComponent {
 public:
  explicit TArchiveFile(framework::TComponent* owner = nullptr);
  ~TArchiveFile() override;
  std::string ClassName() const override { return "TArchiveFile"; }

  // FileName, OutputSize, Options, ArchiverType; the events are not stored.
  framework::TPropertyList PublishedProperties() override;

  // Setting the name first sets ArchiverType by the extension rule; when that raises, the old
  // name stays.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& fileName);

  // The length of Output; a positive size zeroes its first byte.
  std::int32_t OutputSize() const { return static_cast<std::int32_t>(output_.size()); }
  void SetOutputSize(std::int32_t size);

  TArchiverOptions& Options() { return *options_; }
  const TArchiverOptions& Options() const { return *options_; }

  // Setting a type with a back-end makes a fresh back-end (the old one stays when that raises);
  // atNone changes nothing; atAutoDetect keeps the back-end; atGCA, atBel and types whose
  // back-end is not available raise EArchiver, except while a form is read. In design mode only
  // the value is stored.
  TArchiverType ArchiverType() const { return archiverType_; }
  void SetArchiverType(TArchiverType type);

  TArchiverProgressEvent OnProgress;
  TArchiverEnumMemberEvent OnEnumMember;

  // Packs into FileName. options: the facade's own Options when null. Returns the library's
  // result (0 = success), 0 when the filter found nothing, 0x8020 when the search was aborted
  // from OnProgress. The component's own errors are raised.
  std::int32_t Pack(HWND ownerWindow, const TArchiverOptions* options,
                    const std::string& baseFolder, const TFileList& files);

  static TArchiverType DetectArchiveType(const std::string& fileName, TDetectMode mode);

  // The back-end; null until a type with a back-end is set.
  TArchiver* Archiver() const { return archiver_.get(); }
  // The command line the back-end composed for the last operation.
  const std::string& CommandLine() const { return commandLine_; }
  // The library's report of the last operation (OutputSize bytes).
  std::span<char> Output() { return output_; }
  std::span<const char> Output() const { return output_; }
  // The hidden window that receives the libraries' progress messages; null until needed.
  HWND ProgressWindow() const;

  // Around every back-end call: route member records (when OnEnumMember is set or the options
  // include extra streams) and progress messages (when OnProgress is set) to this facade.
  void BeginCallbacks(const TArchiverOptions& options);
  void EndCallbacks(const TArchiverOptions& options);

  // Run the events. An error an event handler raises while a library is running is kept, the
  // library is asked to stop, and Pack raises the error once the library has returned.
  void DoProgress(std::int32_t state, dllapi::LPEXTRACTINGINFOEX lpEis, bool& abort);
  void DoEnumMember(dllapi::TEnumMemberInfo64& info, bool& abort);

  // The facade whose member enumeration is running; null otherwise.
  static TArchiveFile* CurrentArchiveFile();
  // The enumeration procedure handed to the libraries: -1 to go on, 0 to stop.
  static dllapi::BOOL EnumMembersCallback(dllapi::TEnumMemberInfo64* info);

 private:
  std::int32_t PackFiltered(HWND ownerWindow, const TArchiverOptions& options,
                            const std::string& baseFolder, const TFileList& files);
  std::int32_t InnerPack(HWND ownerWindow, const TArchiverOptions& options,
                         const std::string& baseFolder, const TFileList& files);
  bool RoutesMembers(const TArchiverOptions& options) const;
  platform::LRESULT ProgressWndProc(HWND window, platform::UINT message, platform::WPARAM wParam,
                                    platform::LPARAM lParam);

  std::unique_ptr<TArchiverOptions> options_;
  std::unique_ptr<TArchiver> archiver_;
  std::unique_ptr<platform::TMessageWindow> progressWindow_;
  std::string fileName_;
  std::string commandLine_;
  std::vector<char> output_;
  std::exception_ptr pendingError_;  // raised by an event handler while a library ran
  TArchiverType archiverType_ = TArchiverType::atAutoDetect;
};

}  // namespace archiver
