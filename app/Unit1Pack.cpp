// The two packing operations of the main window: a folder with everything below it, and the
// files a playlist names under numbered names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <system_error>

#include "app/Dialogs.h"
#include "app/FuncUnit.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/WorkFolder.h"
#include "archiver/ArchiveFile.h"
#include "archiver/backends/ArchiverDllApi.h"
#include "archiver/backends/ZIP32.h"
#include "framework/Exceptions.h"
#include "platform/FileReplacement.h"
#include "platform/FolderWalk.h"
#include "platform/LongPath.h"
#include "platform/Paths.h"

namespace app {
namespace {

constexpr const char* kNothingToPack = "Nothing to pack";
constexpr const char* kStopped = "Stopped";
constexpr const char* kCancelled = "Cancelled";

std::uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return platform::StatLongPath(path, st, true) && S_ISREG(st.st_mode)
             ? static_cast<std::uint64_t>(st.st_size)
             : 0;
}

// "12 s" or "3:05", for the time a pack has left.
std::string DurationText(std::chrono::seconds left) {
  const long long seconds = left.count();
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%lld s", seconds);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

std::string HexCode(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
  return text;
}

// The playlist copies of one pack; they go when the pack is over, however it ends.
class TWorkCopies {
 public:
  ~TWorkCopies() { DeleteAll(); }
  void Add(const std::string& path) { list_.Add(path); }
  const framework::TStringList& List() const { return list_; }
  void DeleteAll() {
    for (const std::string& path : list_) ::unlink(path.c_str());
    list_.Clear();
  }

 private:
  framework::TStringList list_;
};

// Copies source to a fresh target: a stale file of the same name is replaced, never packed. It
// goes in pieces so that a stop (stopped() true) is heard within one; the part copied is then
// removed and false returned with an empty error.
bool CopyFresh(const std::string& source, const std::string& target,
               const std::function<bool()>& stopped, std::string& error) {
  const auto fail = [&](int code) {
    error = std::strerror(code);
    return false;
  };
  // Only a file that holds data is copied; a FIFO put in its place would block the copy.
  struct stat st {};
  if (!platform::StatLongPath(source, st, true)) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : ENODATA);
  const platform::TFileHandle in =
      platform::OpenLongPath(source, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (!in.Valid()) return fail(errno);
  struct stat opened {};
  if (::fstat(in.Get(), &opened) != 0) return fail(errno);
  if (!S_ISREG(opened.st_mode)) return fail(ENODATA);
  std::error_code ec;
  std::filesystem::remove(target, ec);
  platform::TFileHandle out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, opened.st_mode & 0777));
  if (!out.Valid()) return fail(errno);
  const auto discard = [&](int code) {
    out.Close();
    ::unlink(target.c_str());
    if (code != 0) return fail(code);
    error.clear();
    return false;
  };
  constexpr std::size_t kPiece = 1u << 20;
  const std::unique_ptr<char[]> buffer(new char[kPiece]);
  for (;;) {
    if (stopped()) return discard(0);
    std::size_t got = 0;
    if (!in.Read(buffer.get(), kPiece, got)) return discard(errno);
    if (got == 0) break;
    if (!out.Write(buffer.get(), got)) return discard(errno);
  }
  if (const int code = out.Close(); code != 0) return discard(code);
  // The copy keeps the file's times: the archive stores the modification time.
  const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
  ::utimensat(AT_FDCWD, target.c_str(), times, 0);
  return true;
}

// Whether every one of the names is a member of the archive, as the ZIP back-end lists them.
bool ArchiveHoldsEvery(archiver::TZip32& zip, const std::string& archive,
                       const std::vector<std::string>& names) {
  using archiver::dllapi::HARC;
  const HARC handle = zip.OpenArchive(nullptr, archive, archiver::dllapi::kOpenArchiveMode);
  if (!handle) return false;
  struct TCloser {
    archiver::TZip32& Zip;
    HARC Handle;
    ~TCloser() { Zip.CloseArchive(Handle); }
  } closer{zip, handle};
  std::set<std::string> members;
  archiver::dllapi::TMemberInfo info{};
  for (std::int32_t rc = zip.FindFirst(handle, "*", info); rc == 0;
       rc = zip.FindNext(handle, info)) {
    members.insert(std::string(info.FileName, strnlen(info.FileName, sizeof info.FileName)));
  }
  return std::all_of(names.begin(), names.end(),
                     [&](const std::string& name) { return members.count(name) != 0; });
}

std::string CanonicalFolder(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

// The temporary file the ZIP library writes beside an archive before renaming it into place:
// "." + the archive's name (or "mupak" for long names) + "." + six characters.
bool IsWriterTempName(const std::string& entry, const std::string& archiveName) {
  constexpr std::size_t kRandom = 6;
  for (const std::string& stem : {archiveName, std::string("mupak")}) {
    if (entry.size() == stem.size() + 2 + kRandom && entry[0] == '.' &&
        entry.compare(1, stem.size(), stem) == 0 && entry[1 + stem.size()] == '.') {
      return true;
    }
  }
  return false;
}

// An archive written into the folder being packed must not take in its own earlier copy, nor
// the work and temporary files of its own writing: they are left out of the list.
TLeaveOut LeaveOutArchive(const std::string& archive) {
  struct stat folder {};
  const std::string dir = platform::ExtractFileDir(archive);
  if (!platform::StatLongPath(dir.empty() ? "." : dir, folder, true)) return {};
  const std::string name = platform::ExtractFileName(archive);
  return [folder, name](const struct stat& at, const std::string& entry) {
    return platform::SameFile(at, folder) &&
           (entry == name || platform::IsReplacementWorkName(entry) ||
            platform::IsLegacyAsideName(entry, name) || IsWriterTempName(entry, name));
  };
}

// The library's report: the output area up to its first NUL.
std::string OutputText(std::span<const char> output) {
  std::string text(output.begin(), output.end());
  const std::size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

void TForm1::SetStatus(const std::string& text) {
  Label2->setText(ToQString(text));
}

void TForm1::ShowStopped() {
  SetStatus(kStopped);
  ProgressBar2->SetPosition(0);
}

platform::LRESULT TForm1::HandleMessage(HWND window, platform::UINT message,
                                        platform::WPARAM wParam, platform::LPARAM lParam) {
  // A library that holds no progress window of the component reports to the owner window.
  if (message != platform::RegisterWindowMessage(archiver::dllapi::kProgressMessageName)) {
    return platform::DefWindowProc(window, message, wParam, lParam);
  }
  bool abort = false;
  ArchiverProgress(static_cast<std::int32_t>(wParam),
                   reinterpret_cast<archiver::dllapi::LPEXTRACTINGINFOEX>(lParam), abort);
  return abort ? 1 : 0;
}

void TForm1::ArchiverProgress(std::int32_t state, archiver::dllapi::LPEXTRACTINGINFOEX info,
                              bool& abort) {
  if (info) archiveProgress_.Report(state, *info);
  if (OnPackReport) OnPackReport(state);
  // A non-zero answer makes the library stop and remove what it has written.
  if (StopRequested()) abort = true;
}

void TForm1::StartArchiveBar(std::uint64_t base, std::uint64_t total) {
  barBase_ = base;
  barShift_ = 0;
  while (((base + total) >> barShift_) > static_cast<std::uint64_t>(INT_MAX)) ++barShift_;
  ProgressBar2->SetMax(static_cast<int>((base + total) >> barShift_));
  SetArchiveBar(base);
}

void TForm1::SetArchiveBar(std::uint64_t bytes) {
  ProgressBar2->SetPosition(static_cast<int>(bytes >> barShift_));
}

void TForm1::ShowArchiveProgress() {
  const TArchiveProgress::TSnapshot now = archiveProgress_.Snapshot();
  SetArchiveBar(barBase_ + now.Done);
  if (now.File.empty()) return;
  std::string text = "Compressing:" + platform::ExtractFileName(now.File);
  if (now.Left) text += " (" + DurationText(*now.Left) + " left)";
  SetStatus(text);
}

std::int32_t TForm1::PackOnWorker(const std::string& baseFolder, const framework::TStrings& files,
                                  std::uint64_t base, std::uint64_t total) {
  archiveProgress_.Start(total);
  StartArchiveBar(base, total);
  // The window looks at the latest report a few times a second: the library may report far
  // more often than it could be drawn.
  progressTimer_->start();
  struct TShowing {
    QTimer* Timer;
    ~TShowing() { Timer->stop(); }
  } showing{progressTimer_};
  return worker_->Run(
      [&] { return AF->Pack(Handle(), nullptr, baseFolder, {archiver::FileSpec(files)}); });
}

bool TForm1::Overwrite(std::string& archive, const std::string& ext) {
  // An archive a killed run left set aside comes back first, so the question sees it.
  platform::RecoverReplacements(platform::ExtractFileDir(archive));
  if (YesToAll || !FileExistsAt(archive)) return true;
  switch (AskOverwrite(archive)) {
    case framework::mrYes:
      return true;
    case framework::mrNo:
      archive = UniqueFileName(archive, ext);
      return true;
    case framework::mrYesToAll:
      YesToAll = true;
      return true;
    default:
      return false;
  }
}

int TForm1::ApplyLevel() {
  const int jm = LevelToJm(LevelIndex());
  if (jm >= 0) AF->Options().jm = static_cast<std::int8_t>(jm);
  return jm;
}

void TForm1::ReportFailedPack(const std::string& archive, int code) {
  SetStatus("Failed: " + HexCode(code));
  std::string text = "\"" + archive + "\" を作成できませんでした。\r\n結果コード " + HexCode(code) +
                     ": " + archiver::dllapi::DescribeResult(code);
  const std::string report = OutputText(AF->Output());
  if (!report.empty()) text += "\r\n" + report;
  ShowWarning(text);
}

TPackOutcome TForm1::EndFailedPack(const std::string& archive, std::int32_t code) {
  ProgressBar2->SetPosition(0);
  // The library's cancel after the user stopped the pack: nothing to warn about.
  if (code == archiver::dllapi::kErrorUserCancel && StopRequested()) {
    ShowStopped();
    return TPackOutcome::Cancelled;
  }
  ReportFailedPack(archive, code);
  return TPackOutcome::Failed;
}

bool TForm1::PackFolder(const std::string& folder, const std::string& archive,
                        const std::string& ext) {
  return PackFolderResult(folder, archive, ext).GoOn();
}

TPackResult TForm1::PackFolderResult(const std::string& folder, std::string archive,
                                     const std::string& ext) {
  TPackResult result;
  const std::string base = CheckBox2->isChecked() ? platform::ExtractFilePath(folder)
                                                  : platform::IncludeTrailingPathDelimiter(folder);
  if (!Overwrite(archive, ext)) {
    SetStatus(kCancelled);
    result.Outcome = TPackOutcome::Cancelled;
    return result;
  }
  result.Archive = archive;
  Label5->setText(ToQString(platform::ExtractFileName(archive)));
  StartArchiveBar(0, 0);
  SetStatus("Listing:" + platform::ExtractFileName(folder));

  framework::TStringList files;
  TListReport listing;
  listing.WantBytes = ShowsProgress;
  const bool listed = worker_->Run([&] {
    // A stop ends the listing too: a large folder would otherwise be listed to its end first.
    return ListFilesReporting(folder, faAnyFile, true, true, files, true, true, false, listing,
                              LeaveOutArchive(archive), [this] {
                                if (OnListingStep) OnListingStep();
                                return StopRequested();
                              });
  });
  if (!listed) {
    // A folder that cannot be read is never taken as empty: nothing is written.
    SetStatus("Failed");
    ShowWarning("\"" + listing.FailedFolder + "\" の中を読めないため、\"" + archive +
                "\" を作成しませんでした。\r\n" + std::strerror(listing.Error));
    result.Outcome = TPackOutcome::Failed;
    return result;
  }
  if (StopRequested()) {
    ShowStopped();
    result.Outcome = TPackOutcome::Cancelled;
    return result;
  }
  for (std::size_t i = 0; i < files.Count(); ++i) files.Put(i, files[i].substr(base.size()));
  if (files.Count() == 0) {
    // An empty list would mean "every file of the base folder" to the archiver.
    SetStatus(kNothingToPack);
    WarnSpecialFiles(listing.SpecialFiles);
    result.Outcome = TPackOutcome::NothingToPack;
    return result;
  }

  AF->SetFileName(archive);
  archiver::TArchiverOptions& options = AF->Options();
  options.x = 1;
  ApplyLevel();
  options.a = 1;
  options.UserOptions.clear();
  SetStatus("Compressing:");
  ProcessMessages();

  const std::int32_t code = PackOnWorker(base, files, 0, listing.FileBytes);
  // Taken after packing, so that this copy of the names is not held while the library works.
  for (const std::string& name : files) {
    if (!platform::HasTrailingPathDelimiter(name)) result.Files.push_back(name);
  }
  if (code != 0) {
    result.Outcome = EndFailedPack(archive, code);
    ProcessMessages();
    return result;
  }
  ProgressBar2->SetPosition(ProgressBar2->Max());
  SetStatus("Finished");
  ProcessMessages();
  WarnSpecialFiles(listing.SpecialFiles);
  result.Outcome = TPackOutcome::Packed;
  return result;
}

void TForm1::WarnSpecialFiles(const std::vector<std::string>& specialFiles) {
  if (specialFiles.empty()) return;
  std::string text =
      "次の特殊ファイル (FIFO、ソケット、デバイス) はデータを持たないため、格納しませんでした。";
  for (const std::string& path : specialFiles) text += "\r\n" + path;
  ShowWarning(text);
}

bool TForm1::VerifyBeforeDelete(const std::string& folder, const TPackResult& packed) {
  const std::string& archive = packed.Archive;
  const std::string folderPath = platform::IncludeTrailingPathDelimiter(CanonicalFolder(folder));
  if (CanonicalFolder(archive).rfind(folderPath, 0) == 0) {
    ShowWarning("\"" + archive + "\" は \"" + folder +
                "\" の中にあるため、フォルダを削除しませんでした。");
    return false;
  }
  // Every member read back with its CRC, and every file of the folder among them.
  const bool sound = worker_->Run([&] {
    archiver::TZip32 zip;
    return zip.CheckArchive(archive, archiver::dllapi::kCheckFullCrc,
                            archiver::dllapi::kCheckAll) != 0 &&
           ArchiveHoldsEvery(zip, archive, packed.Files);
  });
  if (!sound) {
    ShowWarning("\"" + archive + "\" の検査で問題が見つかったため、\"" + folder +
                "\" を削除しませんでした。");
    return false;
  }
  return true;
}

bool TForm1::PackPlaylist(const std::string& playlist, const std::string& archive,
                          const std::string& ext) {
  return PackPlaylistResult(playlist, archive, ext).GoOn();
}

TPackResult TForm1::PackPlaylistResult(const std::string& playlist, std::string archive,
                                       const std::string& ext) {
  TPackResult result;
  if (!Overwrite(archive, ext)) {
    SetStatus(kCancelled);
    result.Outcome = TPackOutcome::Cancelled;
    return result;
  }
  result.Archive = archive;
  Label5->setText(ToQString(platform::ExtractFileName(archive)));

  if (!Form2) throw framework::Exception("m3u Editor がありません。");
  Form2->Reset();
  Form2->ListUp(playlist);
  if (!Form2->Test() && Form2->ShowModal() == framework::mrCancel) {
    SetStatus(kCancelled);
    result.Outcome = TPackOutcome::Cancelled;
    return result;
  }

  const int entries = Form2->EntryCount();
  std::vector<std::string> sources;
  for (int row = 1; row <= entries; ++row) sources.push_back(Form2->StringGrid1->Cell(2, row));
  StartArchiveBar(0, 0);
  if (entries <= 0) {
    SetStatus(kNothingToPack);
    result.Outcome = TPackOutcome::NothingToPack;
    return result;
  }

  const TWorkFolder work(paths_.TempFolder);
  if (!work.Valid()) {
    SetStatus("Failed");
    ShowWarning("作業フォルダを作れません。\r\n" + work.Error());
    result.Outcome = TPackOutcome::Failed;
    return result;
  }
  // 各々: the bytes copied, then the bytes of the copies packed.
  const std::uint64_t totalBytes = worker_->Run([&] {
    std::uint64_t total = 0;
    for (const std::string& source : sources) total += FileSize(source);
    return total;
  });
  StartArchiveBar(0, 2 * totalBytes);
  TWorkCopies copies;
  std::uint64_t copied = 0;
  const std::function<bool()> stop = [this] { return StopRequested(); };
  for (int row = 1; row <= entries; ++row) {
    const std::string& source = sources[static_cast<std::size_t>(row - 1)];
    SetStatus("Copying:" + platform::ExtractFileName(source));
    ProcessMessages();
    const std::string copy =
        platform::JoinPath(work.Path(), ZeroPad(row, 3) + "." + Form2->StringGrid1->Cell(1, row));
    std::string error;
    if (!worker_->Run([&] { return CopyFresh(source, copy, stop, error); })) {
      if (StopRequested()) {
        ShowStopped();
        result.Outcome = TPackOutcome::Cancelled;
        return result;
      }
      SetStatus("Failed");
      ProgressBar2->SetPosition(0);
      ShowWarning("\"" + source + "\" を \"" + copy + "\" にコピーできません。\r\n" + error);
      result.Outcome = TPackOutcome::Failed;
      return result;
    }
    copies.Add(copy);
    copied += FileSize(copy);
    SetArchiveBar(copied);
    if (StopRequested()) {
      ShowStopped();
      result.Outcome = TPackOutcome::Cancelled;
      return result;
    }
  }

  AF->SetFileName(archive);
  archiver::TArchiverOptions& options = AF->Options();
  options.x = -1;
  options.r = -1;
  ApplyLevel();
  options.a = 1;
  options.UserOptions = "-j";
  SetStatus("Compressing:");
  const std::string base =
      platform::IncludeTrailingPathDelimiter(platform::ExtractFileDir(playlist));
  const std::int32_t code = PackOnWorker(base, copies.List(), copied, copied);
  copies.DeleteAll();
  if (code != 0) {
    result.Outcome = EndFailedPack(archive, code);
    return result;
  }
  ProgressBar2->SetPosition(ProgressBar2->Max());
  const std::size_t missing = Form2->Missing.size();
  SetStatus(missing == 0 ? std::string("Finished")
                         : "Finished; " + std::to_string(missing) +
                               (missing == 1 ? " file was" : " files were") + " missing");
  WarnMissingFiles(Form2->Missing);
  result.Outcome = TPackOutcome::Packed;
  return result;
}

}  // namespace app
