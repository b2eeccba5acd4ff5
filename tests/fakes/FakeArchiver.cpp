// A stand-in archiver library for the tests: a real shared object, built once per variant
// under the file name a back-end loads. It exports the entries its variant asks for (names
// from FAKE_COMMAND, FAKE_EXTRA_COMMAND and FAKE_PREFIX, one FAKE_HAS_<ENTRY> per entry),
// appends every call with all its arguments to the file named by FAKE_ARCHIVER_LOG, returns
// FAKE_ARCHIVER_RESULT from its command entries, writes FAKE_ARCHIVER_WRITE_TEXT into the file
// FAKE_ARCHIVER_WRITE when asked (a library that leaves a half-written archive behind), logs
// whether the file FAKE_ARCHIVER_PROBE exists while it runs ("@archive" in either names the
// archive of the command line, its first quoted token), with FAKE_ARCHIVER_STOP set makes that
// file once it has written and then waits to be killed, and
// with FAKE_ARCHIVER_PROGRESS set sends "wm_arcextract" to the owner window it was given, in
// steps a test can pause at (ReportProgress).
// FAKE_ARCHIVER_PASSWORD locks FindFirst until that password is set; PASSWORD adds the
// password dialog and SetDefaultPassword entries.
//
// Plain functions and no function-local statics: the loader can really unload this library,
// which is what the unload tests rely on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "archiver/backends/ArchiverDllApi.h"
#include "platform/WindowMessages.h"

#define FAKE_CAT2(a, b) a##b
#define FAKE_CAT(a, b) FAKE_CAT2(a, b)
#define FAKE_ENTRY(suffix) FAKE_CAT(FAKE_PREFIX, suffix)
#define FAKE_STR2(a) #a
#define FAKE_STR(a) FAKE_STR2(a)
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace archiver::dllapi;

// A handle the fake hands out; its address is all that matters.
[[maybe_unused]] char openArchive;

[[maybe_unused]] const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

[[maybe_unused]] std::string Hex(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return p ? buffer : "null";
}

[[maybe_unused]] std::string Number(std::uint64_t n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(n));
  return buffer;
}

// One line per call: variant, entry, then the arguments, separated by 0x1F.
[[maybe_unused]] void Log(const char* entry, std::initializer_list<std::string> args) {
  const char* path = Env("FAKE_ARCHIVER_LOG");
  if (!*path) return;
  std::string line = FAKE_VARIANT;
  line += '\x1f';
  line += entry;
  for (const std::string& arg : args) {
    line += '\x1f';
    line += arg;
  }
  line += '\n';
  if (std::FILE* f = std::fopen(path, "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

[[maybe_unused]] std::int32_t ChosenResult() {
  return static_cast<std::int32_t>(std::strtol(Env("FAKE_ARCHIVER_RESULT"), nullptr, 0));
}

// The file an environment variable names; "@archive" is the command line's archive.
[[maybe_unused]] std::string FileNamedBy(const char* variable, const char* commandLine) {
  const std::string value = Env(variable);
  if (value != "@archive" || !commandLine) return value;
  const char* open = std::strchr(commandLine, '"');
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  return close ? std::string(open + 1, close) : std::string();
}

[[maybe_unused]] void WriteRequestedFile(const char* commandLine) {
  const std::string path = FileNamedBy("FAKE_ARCHIVER_WRITE", commandLine);
  if (path.empty()) return;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    const char* text = Env("FAKE_ARCHIVER_WRITE_TEXT");
    std::fwrite(text, 1, std::strlen(text), f);
    std::fclose(f);
  }
}

[[maybe_unused]] bool FileExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// With FAKE_ARCHIVER_PAUSE naming a folder: makes "reached-<step>" there and waits until
// "go-<step>" appears, so that a test sees the pack at exactly this point. A test that never
// lets it go is not waited for longer than a minute.
[[maybe_unused]] void PauseAt(int step) {
  const std::string folder = Env("FAKE_ARCHIVER_PAUSE");
  if (folder.empty()) return;
  const std::string number = std::to_string(step);
  if (std::FILE* f = std::fopen((folder + "/reached-" + number).c_str(), "wb")) std::fclose(f);
  for (int waited = 0; waited < 60'000 && !FileExists(folder + "/go-" + number); waited += 5) {
    ::usleep(5'000);
  }
}

// Begin and end of one member of FAKE_ARCHIVER_PROGRESS_SIZE bytes (42 by default), and between
// them FAKE_ARCHIVER_PROGRESS_STEPS reports of the bytes done, each after a pause (PauseAt). A
// non-zero answer is the owner's cancel.
[[maybe_unused]] bool ReportProgress(HWND window) {
  if (!window || !*Env("FAKE_ARCHIVER_PROGRESS")) return true;
  const platform::UINT message = platform::RegisterWindowMessage(kProgressMessageName);
  TExtractingInfoEx info{};
  std::snprintf(info.SourceFileName, sizeof info.SourceFileName, "%s",
                Env("FAKE_ARCHIVER_PROGRESS"));
  const char* size = Env("FAKE_ARCHIVER_PROGRESS_SIZE");
  info.FileSize = *size ? static_cast<std::uint32_t>(std::strtoul(size, nullptr, 0)) : 42;
  const auto send = [&](std::int32_t state) {
    return platform::SendMessage(window, message, static_cast<platform::WPARAM>(state),
                                 reinterpret_cast<platform::LPARAM>(&info)) == 0;
  };
  if (!send(kProgressBegin)) return false;
  const int steps = static_cast<int>(std::strtol(Env("FAKE_ARCHIVER_PROGRESS_STEPS"), nullptr, 0));
  for (int step = 1; step <= steps; ++step) {
    PauseAt(step);
    info.WriteSize = static_cast<std::uint32_t>(std::uint64_t{info.FileSize} * step / steps);
    if (!send(kProgressInProcess)) return false;
  }
  return send(kProgressEnd);
}

[[maybe_unused]] std::int32_t RunCommand(const char* entry, HWND window, const char* commandLine,
                                         char* output, std::uint32_t outputSize) {
  Log(entry, {Hex(window), commandLine ? commandLine : "(null)", output ? "buffer" : "null",
              Number(outputSize)});
  // Whether a file is there while the library runs (the archive a pack replaces).
  if (const std::string probe = FileNamedBy("FAKE_ARCHIVER_PROBE", commandLine); !probe.empty()) {
    std::FILE* f = std::fopen(probe.c_str(), "rb");
    Log("probe", {f ? "exists" : "absent"});
    if (f) std::fclose(f);
  }
  WriteRequestedFile(commandLine);
  if (const char* stop = Env("FAKE_ARCHIVER_STOP"); *stop) {
    if (std::FILE* f = std::fopen(stop, "wb")) std::fclose(f);
    for (;;) ::pause();  // until killed
  }
  if (output && outputSize > 0) std::snprintf(output, outputSize, "%s report", FAKE_VARIANT);
  if (!ReportProgress(window)) return kErrorUserCancel;
  return ChosenResult();
}

}  // namespace

#if FAKE_HAS_COMMAND
FAKE_EXPORT std::int32_t FAKE_COMMAND(HWND window, const char* commandLine, char* output,
                                      std::uint32_t outputSize) {
  return RunCommand(FAKE_STR(FAKE_COMMAND), window, commandLine, output, outputSize);
}
#endif

#ifdef FAKE_EXTRA_COMMAND
FAKE_EXPORT std::int32_t FAKE_EXTRA_COMMAND(HWND window, const char* commandLine, char* output,
                                            std::uint32_t outputSize) {
  return RunCommand(FAKE_STR(FAKE_EXTRA_COMMAND), window, commandLine, output, outputSize);
}
#endif

#if FAKE_HAS_OPEN
FAKE_EXPORT HARC FAKE_ENTRY(OpenArchive)(HWND window, const char* archive, std::uint32_t mode) {
  Log(FAKE_STR(FAKE_ENTRY(OpenArchive)), {Hex(window), archive, Number(mode)});
  return *Env("FAKE_ARCHIVER_OPEN_FAILS") ? nullptr : &openArchive;
}
#endif

#if FAKE_HAS_CLOSE
FAKE_EXPORT std::int32_t FAKE_ENTRY(CloseArchive)(HARC archive) {
  Log(FAKE_STR(FAKE_ENTRY(CloseArchive)), {archive == &openArchive ? "handle" : Hex(archive)});
  return 0;
}
#endif

#if FAKE_HAS_FINDFIRST || FAKE_HAS_FINDNEXT
namespace {
// A member dated 2020-05-17 12:34:56 local time, 1234 bytes packed into 567.
std::int32_t DescribeMember(TMemberInfo* info) {
  std::memset(info, 0xCC, sizeof *info);  // the tail must be filled by the caller
  info->OriginalSize = 1234;
  info->CompressedSize = 567;
  info->Crc = 0xDEADBEEF;
  info->Flag = 0;
  info->OsType = 0;
  info->Ratio = 459;
  const bool undated = *Env("FAKE_ARCHIVER_UNDATED");
  info->Date = undated ? 0 : static_cast<std::uint16_t>(((2020 - 1980) << 9) | (5 << 5) | 17);
  info->Time = undated ? 0 : static_cast<std::uint16_t>((12 << 11) | (34 << 5) | (56 / 2));
  std::snprintf(info->FileName, sizeof info->FileName, "%s", "dir/member.txt");
  std::memset(info->Reserved, 0, sizeof info->Reserved);
  std::memcpy(info->AttributeText, "-a-----", 8);
  std::memcpy(info->MethodText, "deflate", 8);
  return 0;
}
}  // namespace
#endif

namespace {
// The password set with SetDefaultPassword; FAKE_ARCHIVER_PASSWORD locks FindFirst (0x800A)
// until it is set.
[[maybe_unused]] char defaultPassword[256];
[[maybe_unused]] bool Locked() {
  const char* password = Env("FAKE_ARCHIVER_PASSWORD");
  return *password && std::strcmp(password, defaultPassword) != 0;
}
}  // namespace

#if FAKE_HAS_PASSWORD
// Answers FAKE_ARCHIVER_DIALOG_ANSWER with the result FAKE_ARCHIVER_DIALOG_RESULT (default 1).
FAKE_EXPORT std::int32_t FAKE_ENTRY(PasswordDialog)(HWND window, char* buffer, std::uint32_t size) {
  Log(FAKE_STR(FAKE_ENTRY(PasswordDialog)), {Hex(window), Number(size)});
  if (buffer && size > 0) std::snprintf(buffer, size, "%s", Env("FAKE_ARCHIVER_DIALOG_ANSWER"));
  const char* result = Env("FAKE_ARCHIVER_DIALOG_RESULT");
  return *result ? static_cast<std::int32_t>(std::strtol(result, nullptr, 0)) : 1;
}

FAKE_EXPORT std::int32_t FAKE_ENTRY(SetDefaultPassword)(HARC archive, const char* password) {
  Log(FAKE_STR(FAKE_ENTRY(SetDefaultPassword)),
      {archive == &openArchive ? "handle" : Hex(archive), password});
  std::snprintf(defaultPassword, sizeof defaultPassword, "%s", password);
  return 0;
}
#endif

#if FAKE_HAS_FINDFIRST
FAKE_EXPORT std::int32_t FAKE_ENTRY(FindFirst)(HARC archive, const char* wildName,
                                               TMemberInfo* info) {
  Log(FAKE_STR(FAKE_ENTRY(FindFirst)),
      {archive == &openArchive ? "handle" : Hex(archive), wildName});
  if (Locked()) return kErrorPassword;
  return DescribeMember(info);
}
#endif

#if FAKE_HAS_FINDNEXT
FAKE_EXPORT std::int32_t FAKE_ENTRY(FindNext)(HARC archive, TMemberInfo* info) {
  Log(FAKE_STR(FAKE_ENTRY(FindNext)), {archive == &openArchive ? "handle" : Hex(archive)});
  return DescribeMember(info);
}
#endif

#if FAKE_HAS_CHECK
FAKE_EXPORT BOOL FAKE_ENTRY(CheckArchive)(const char* archive, std::int32_t mode) {
  Log(FAKE_STR(FAKE_ENTRY(CheckArchive)), {archive, Number(static_cast<std::uint32_t>(mode))});
  return *Env("FAKE_ARCHIVER_CHECK_FAILS") ? 0 : 1;
}
#endif

#if FAKE_HAS_EXTRACTMEM
FAKE_EXPORT std::int32_t FAKE_ENTRY(ExtractMem)(HWND window, const char* commandLine,
                                                std::uint8_t* buffer, std::uint32_t size,
                                                void* time, std::uint16_t* attribute,
                                                std::uint32_t* written) {
  Log(FAKE_STR(FAKE_ENTRY(ExtractMem)),
      {Hex(window), commandLine, buffer ? "buffer" : "null", Number(size), Hex(time),
       Hex(attribute), written ? "count" : "null"});
  if (buffer && size >= 4) std::memcpy(buffer, "data", 4);
  if (written) *written = size >= 4 ? 4 : 0;
  return ChosenResult();
}
#endif

#if FAKE_HAS_OWNER
FAKE_EXPORT BOOL FAKE_ENTRY(SetOwnerWindowEx)(HWND window, TArchiverProc callback) {
  Log(FAKE_STR(FAKE_ENTRY(SetOwnerWindowEx)), {Hex(window), callback ? "callback" : "null"});
  return 1;
}
FAKE_EXPORT BOOL FAKE_ENTRY(KillOwnerWindowEx)(HWND window) {
  Log(FAKE_STR(FAKE_ENTRY(KillOwnerWindowEx)), {Hex(window)});
  return 1;
}
#endif

#if FAKE_HAS_TIMES
// 2021-01-01 00:00:00 UTC plus one tick per kind, so the three can be told apart.
constexpr platform::TFileTime kFakeTime = 132'539'328'000'000'000ULL;
FAKE_EXPORT BOOL FAKE_ENTRY(GetWriteTimeEx)(HARC, platform::TFileTime* time) {
  *time = kFakeTime + 1;
  return 1;
}
FAKE_EXPORT BOOL FAKE_ENTRY(GetAccessTimeEx)(HARC, platform::TFileTime* time) {
  *time = kFakeTime + 2;
  return 1;
}
FAKE_EXPORT BOOL FAKE_ENTRY(GetCreateTimeEx)(HARC, platform::TFileTime* time) {
  *time = kFakeTime + 3;
  return 1;
}
#endif

#if FAKE_HAS_SIZES
FAKE_EXPORT BOOL FAKE_ENTRY(GetOriginalSizeEx)(HARC, std::uint64_t* size) {
  *size = 5'000'000'000ULL;
  return 1;
}
FAKE_EXPORT BOOL FAKE_ENTRY(GetCompressedSizeEx)(HARC, std::uint64_t* size) {
  *size = 4'000'000'000ULL;
  return 1;
}
#endif

#if FAKE_HAS_ARCTYPE
FAKE_EXPORT std::int32_t FAKE_ENTRY(GetArchiveType)(const char* archive) {
  Log(FAKE_STR(FAKE_ENTRY(GetArchiveType)), {archive});
  return ChosenResult();
}
#endif

#if FAKE_HAS_ENUM
FAKE_EXPORT BOOL FAKE_ENTRY(SetEnumMembersProc64)(TEnumMembersProc proc, std::uint32_t number) {
  Log(FAKE_STR(FAKE_ENTRY(SetEnumMembersProc64)), {proc ? "proc" : "null", Number(number)});
  return 1;
}
FAKE_EXPORT BOOL FAKE_ENTRY(ClearEnumMembersProc64)() {
  Log(FAKE_STR(FAKE_ENTRY(ClearEnumMembersProc64)), {});
  return 1;
}
#endif
