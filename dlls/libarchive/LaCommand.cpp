#include "dlls/libarchive/LaCommand.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <memory>
#include <new>

#include "dlls/common/NameMatch.h"
#include "dlls/libarchive/LaError.h"
#include "dlls/libarchive/LaLocale.h"
#include "dlls/libarchive/LaNames.h"

namespace dlls::la {
namespace {

std::string Join(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  return folder.ends_with('/') ? folder + relative : folder + "/" + relative;
}

// The member's path below the destination; false when it would leave it.
bool SafeRelative(const std::string& name, bool junkPaths, std::string& relative) {
  relative.clear();
  if (name.starts_with('/')) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    const std::string part = name.substr(start, slash - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (junkPaths) relative.clear();
      if (!relative.empty()) relative += '/';
      relative += part;
    }
    start = slash + 1;
  }
  return true;
}

// A free name beside an existing one: "name_1", "name_2"...
std::string FreeName(const std::string& path) {
  for (int i = 1;; ++i) {
    std::string candidate = path + "_" + std::to_string(i);
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) return candidate;
  }
}

using TDiskWriter = std::unique_ptr<archive, decltype(&::archive_write_free)>;

}  // namespace

std::int32_t RunCommand(HWND window, const char* line, char* output, std::uint32_t outputSize,
                        const TCommandSyntax& syntax, std::string_view who,
                        const TCommandBody& body) {
  return RunReportingCommand(
      [&](TReport& report) -> std::int32_t {
        if (line == nullptr) return kErrorCommandLine;
        TCommandLine command;
        std::string error;
        if (!ParseCommand(line, syntax, command, error)) {
          report.Error(std::string(who) + ": " + error);
          return kErrorCommandLine;
        }
        const TProgress progress(OwnerWindow() != nullptr ? OwnerWindow() : window);
        const std::int32_t result = body(command, progress, report);
        progress.End();
        return result;
      },
      output, outputSize);
}

std::unique_ptr<TLaSource> OpenForCommand(std::vector<std::string> volumes, TFormats formats,
                                          TReport& report, std::int32_t& result,
                                          std::string_view who) {
  TResult opened;
  std::unique_ptr<TLaSource> source = TLaSource::Open(std::move(volumes), formats, opened);
  if (!source) result = report.Fail({opened.Code, std::string(who) + ": " + opened.Message});
  return source;
}

bool MakeFolders(const std::string& folder) {
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    const std::string path = folder.substr(0, slash);
    if (!path.empty() && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  struct stat info {};
  return folder.empty() || (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

std::int32_t SelectMembers(const std::vector<TMember>& members,
                           const std::vector<std::string>& names,
                           std::vector<const TMember*>& selected, TReport& report,
                           std::string_view who) {
  std::vector<bool> chosen(members.size(), names.empty());
  std::int32_t result = kResultOk;
  for (const std::string& name : names) {
    const std::string literal = UnescapeZipName(name);
    bool any = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].Name == literal) chosen[i] = any = true;
    }
    if (!any) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (WildcardMatch(name, members[i].Name)) chosen[i] = any = true;
      }
    }
    if (!any) {
      report.Error(std::string(who) + ": no member matches " + name);
      result = kErrorNoFiles;
    }
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (chosen[i]) selected.push_back(&members[i]);
  }
  return result;
}

std::int32_t TestMembers(TLaSource& source, const std::vector<const TMember*>& members,
                         const TProgress& progress, TReport& report, std::string_view who) {
  std::int32_t firstError = kResultOk;
  for (const TMember* member : members) {
    if (progress.Send(kProgressBegin, MakeExtractingInfo(member->Name, "", member->Size))) {
      return kErrorUserCancel;
    }
    const TResult result = member->Kind == TMemberKind::File
                               ? source.ReadMember(*member, [](const std::uint8_t*, std::size_t) {
                                   return true;
                                 })
                               : TResult{};
    if (result.Ok()) {
      report.Info("    testing: " + member->Name + "   OK");
    } else {
      report.Error(std::string(who) + ": " + result.Message);
      if (firstError == kResultOk) firstError = result.Code;
    }
  }
  if (firstError == kResultOk) report.Info("No errors detected.");
  return firstError;
}

std::int32_t ExtractMembers(TLaSource& source, const std::vector<const TMember*>& members,
                            const std::string& destination, const TExtractOptions& options,
                            const TProgress& progress, TReport& report, std::string_view who) {
  const TUtf8Locale locale;
  TDiskWriter disk(::archive_write_disk_new(), &::archive_write_free);
  if (!disk) throw std::bad_alloc();
  int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
              ARCHIVE_EXTRACT_SECURE_NODOTDOT;
  if (options.Overwrite != TOverwrite::Always && options.Overwrite != TOverwrite::Newer) {
    flags |= ARCHIVE_EXTRACT_NO_OVERWRITE;
  }
  ::archive_write_disk_set_options(disk.get(), flags);
  for (const TMember* member : members) {
    std::string relative;
    if (!SafeRelative(member->Name, options.JunkPaths, relative)) {
      report.Error(std::string(who) + ": refusing to write outside the destination: " +
                   member->Name);
      return kErrorUnsafePath;
    }
    if (relative.empty() || (options.JunkPaths && member->IsDirectory())) continue;
    std::string path = Join(destination, relative);
    if (progress.Send(kProgressBegin, MakeExtractingInfo(member->Name, path, member->Size))) {
      report.Error(std::string(who) + ": cancelled");
      return kErrorUserCancel;
    }
    struct stat existing {};
    if (!member->IsDirectory() && ::lstat(path.c_str(), &existing) == 0) {
      if (options.Overwrite == TOverwrite::Skip) continue;
      if (options.Overwrite == TOverwrite::Newer && member->Times.Write &&
          platform::TimespecToFileTime(existing.st_mtim) >= *member->Times.Write) {
        continue;
      }
      if (options.Overwrite == TOverwrite::RenameNew) path = FreeName(path);
      if (options.Overwrite == TOverwrite::Ask) {
        report.Error(std::string(who) + ": " + path + " exists");
        return kErrorFileExists;
      }
    }
    // A file is written under a part name and renamed when complete, so that a failure leaves
    // neither a partial file nor a damaged old one.
    const bool isFile = member->Kind == TMemberKind::File;
    const std::string written = isFile ? path + ".mupak-part" : path;
    std::unique_ptr<archive_entry, decltype(&::archive_entry_free)> entry(::archive_entry_new(),
                                                                        &::archive_entry_free);
    ::archive_entry_copy_pathname(entry.get(), written.c_str());
    ::archive_entry_set_filetype(entry.get(), member->IsDirectory() ? AE_IFDIR
                                              : member->IsSymlink() ? AE_IFLNK
                                                                    : AE_IFREG);
    ::archive_entry_set_perm(entry.get(), member->UnixMode != 0 ? member->UnixMode
                                          : member->IsDirectory() ? 0755
                                                                  : 0644);
    if (member->IsSymlink()) ::archive_entry_copy_symlink(entry.get(), member->LinkTarget.c_str());
    if (member->Times.Write) {
      const timespec time = platform::FileTimeToTimespec(*member->Times.Write);
      ::archive_entry_set_mtime(entry.get(), time.tv_sec, time.tv_nsec);
    }
    if (member->Encrypted) return report.Fail(EncryptedMember(member->Name));
    if (::archive_write_header(disk.get(), entry.get()) < ARCHIVE_WARN) {
      TResult refused = WriterFailure(disk.get(), path);
      // A link on the way is never followed.
      if (refused.Message.find("symlink") != std::string::npos) refused.Code = kErrorUnsafePath;
      return report.Fail(refused);
    }
    TResult failure;
    if (isFile) {
      const TResult result = source.ReadMember(*member, [&](const std::uint8_t* data,
                                                            std::size_t size) {
        if (::archive_write_data(disk.get(), data, size) < 0) {
          failure = WriterFailure(disk.get(), path);
          return false;
        }
        return true;
      });
      if (failure.Ok()) failure = result;
    }
    if (::archive_write_finish_entry(disk.get()) < ARCHIVE_WARN && failure.Ok()) {
      failure = WriterFailure(disk.get(), path);
    }
    if (isFile && failure.Ok() && ::rename(written.c_str(), path.c_str()) != 0) {
      failure = SystemFailure(kErrorCannotWrite, path, errno);
    }
    if (!failure.Ok()) {
      if (isFile) ::unlink(written.c_str());
      return report.Fail(failure);
    }
    report.Info(" extracting: " + path);
  }
  if (::archive_write_close(disk.get()) != ARCHIVE_OK) {
    return report.Fail(WriterFailure(disk.get(), destination));
  }
  return kResultOk;
}

}  // namespace dlls::la
