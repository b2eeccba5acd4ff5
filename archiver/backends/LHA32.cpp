/*
 * Builds UNLHA32.DLL command lines that carry the whole option set. kLhaSwitches maps each switch
 * name to a pointer to an option member, held in a variant that marks it as a number, a text or a
 * name-list option. LhaCommand checks two required options, walks the table in order, formats each
 * value by its kind, and then lets Compose append the user options, archive, folder and names. The
 * Build methods only choose the command word and the response-file kind. IsLhaArchive joins the
 * library's own check with an open test.
 */
#include "archiver/backends/LHA32.h"

#include <variant>

#include "archiver/backends/ArchiverDllApi.h"
#include "framework/Exceptions.h"
#include "platform/Paths.h"

namespace archiver {
namespace {

using TOptions = TArchiverOptions;
using TNumberOption = TOptions::switch_t TOptions::*;
using TTextOption = std::string TOptions::*;
using TListOption = framework::TStringList TOptions::*;

// One table row holds the switch name and the option member that supplies its value. The variant's
// held type decides how that value is written.
struct TLhaSwitch {
  const char* Name;
  std::variant<TNumberOption, TTextOption, TListOption> Option;
};

// Every option of the set, in its declaration order; the switch has the option's name.
const TLhaSwitch kLhaSwitches[] = {
    {"a", &TOptions::a},     {"c", &TOptions::c},     {"e", &TOptions::e},
    {"f", &TOptions::f},     {"h", &TOptions::h},     {"i", &TOptions::i},
    {"l", &TOptions::l},     {"m", &TOptions::m},     {"n", &TOptions::n},
    {"o", &TOptions::o},     {"p", &TOptions::p},     {"r", &TOptions::r},
    {"s", &TOptions::s},     {"t", &TOptions::t},     {"u", &TOptions::u},
    {"w", &TOptions::w},     {"x", &TOptions::x},     {"y", &TOptions::y},
    {"z", &TOptions::z},     {"jc", &TOptions::jc},   {"jd", &TOptions::jd},
    {"je", &TOptions::je},   {"jf", &TOptions::jf},   {"jh", &TOptions::jh},
    {"ji", &TOptions::ji},   {"jm", &TOptions::jm},   {"jn", &TOptions::jn},
    {"jo", &TOptions::jo},   {"job", &TOptions::job}, {"jp", &TOptions::jp},
    {"jr", &TOptions::jr},   {"jsb", &TOptions::jsb}, {"jsc", &TOptions::jsc},
    {"jsd", &TOptions::jsd}, {"jse", &TOptions::jse}, {"jsf", &TOptions::jsf},
    {"jsl", &TOptions::jsl}, {"jso", &TOptions::jso}, {"jss", &TOptions::jss},
    {"jst", &TOptions::jst}, {"jsv", &TOptions::jsv}, {"jsz", &TOptions::jsz},
    {"jw", &TOptions::jw},   {"jx", &TOptions::jx},   {"jyc", &TOptions::jyc},
    {"jyd", &TOptions::jyd}, {"jyk", &TOptions::jyk}, {"jyn", &TOptions::jyn},
    {"jyo", &TOptions::jyo}, {"jz", &TOptions::jz},   {"ga", &TOptions::ga},
    {"gd", &TOptions::gd},   {"ge", &TOptions::ge},   {"gf", &TOptions::gf},
    {"gj", &TOptions::gj},   {"gm", &TOptions::gm},   {"gn", &TOptions::gn},
    {"go", &TOptions::go},   {"gp", &TOptions::gp},   {"gr", &TOptions::gr},
    {"gs", &TOptions::gs},   {"gu", &TOptions::gu},   {"gw", &TOptions::gw},
    {"gya", &TOptions::gya}, {"gyc", &TOptions::gyc}, {"gyd", &TOptions::gyd},
    {"gye", &TOptions::gye}, {"gyo", &TOptions::gyo}, {"gyq", &TOptions::gyq},
    {"gys", &TOptions::gys}, {"gyt", &TOptions::gyt}, {"gyw", &TOptions::gyw},
    {"gyx", &TOptions::gyx},
};

// BuildExtractCommand and the jse check share this word, so the check fires for exactly the word
// that extraction uses.
constexpr std::string_view kExtractWord = "x";

}  // namespace

std::string TLha32::LhaCommand(std::string_view commandWord, const TArchiverOptions& options,
                               const std::string& archiveName, const std::string& folder,
                               const TFileList& files, bool useResponseFile) {
  // jso first: with nothing set, every command names the same missing option.
  if (options.jso < 0) throw framework::EAssertionFailed("jso オプションが設定されていません。");
  // jse is checked only for extraction. With "u", "d", "f", "s" or the empty memory word, an unset
  // jse is not rejected.
  if (commandWord == kExtractWord && options.jse < 0) {
    throw framework::EAssertionFailed("jse オプションが設定されていません。");
  }
  TCmdOpt cmd;
  // "-+" is the first switch, ahead of every table entry.
  cmd.Add("-+");
  // Table order is switch order on the command line, so moving a row moves its switch.
  for (const TLhaSwitch& item : kLhaSwitches) {
    const std::string_view name = item.Name;
    if (const auto* number = std::get_if<TNumberOption>(&item.Option)) {
      // An owner window shows the library's dialogs, which "-n1" asks for.
      const int value = name == "n" && HasOwnerWindow() ? 1 : options.*(*number);
      // With options.n = 0 and an owner window, this calls AddNumber("n", 1). Without a window,
      // the option's own 0 is used.
      cmd.AddNumber(name, value);
    } else if (const auto* text = std::get_if<TTextOption>(&item.Option)) {
      // Among the text options only w goes through AddDir, and every other text value is added
      // quoted.
      if (name == "w") {
        cmd.AddDir(name, options.*(*text));
      } else {
        cmd.AddQuoted(name, options.*(*text));
      }
    } else {
      // A name-list option becomes one FileSpec built from the whole list, not one entry per name.
      cmd.AddFiles(name, {FileSpec(options.*std::get<TListOption>(item.Option))});
    }
  }
  // The switches built here come before the UserOptions, archive, folder and names that Compose
  // adds.
  return Compose(commandWord, cmd, options, archiveName, folder, files, useResponseFile);
}

void TLha32::BuildExtractCommand(HWND /*window*/, const std::string& archiveName,
                                 const TArchiverOptions& options, const std::string& folder,
                                 const TFileList& files, bool /*useResponseFile*/,
                                 std::string& commandLine) {
  // useResponseFile is ignored here, and the option set's ruOnUnpack entry decides.
  commandLine = LhaCommand(kExtractWord, options, archiveName, folder, files,
                           WantsResponseFile(options, TResFileUse::ruOnUnpack));
}

void TLha32::BuildPackCommand(HWND /*window*/, const std::string& archiveName,
                              const TArchiverOptions& options, const std::string& folder,
                              const TFileList& files, bool /*useResponseFile*/,
                              std::string& commandLine) {
  commandLine = LhaCommand("u", options, archiveName, folder, files,
                           WantsResponseFile(options, TResFileUse::ruOnPack));
}

void TLha32::BuildDeleteCommand(HWND /*window*/, const std::string& archiveName,
                                const TArchiverOptions& options, const std::string& /*folder*/,
                                const TFileList& files, bool /*useResponseFile*/,
                                std::string& commandLine) {
  // The folder argument is dropped, so delete always composes with an empty folder.
  commandLine = LhaCommand("d", options, archiveName, "", files,
                           WantsResponseFile(options, TResFileUse::ruOnRemoveItem));
}

void TLha32::BuildFreshenCommand(HWND /*window*/, const std::string& archiveName,
                                 const TArchiverOptions& options, const std::string& folder,
                                 const TFileList& files, bool /*useResponseFile*/,
                                 std::string& commandLine) {
  // Uses the command word "f" with its own response-file kind, ruOnUpdate.
  commandLine = LhaCommand("f", options, archiveName, folder, files,
                           WantsResponseFile(options, TResFileUse::ruOnUpdate));
}

void TLha32::BuildSfxCommand(HWND /*window*/, const std::string& archiveName,
                             const TArchiverOptions& options, const std::string& outputFolder,
                             std::string& commandLine) {
  // Puts the output folder in the folder slot, with no names and no response file. jso must still
  // be set, or this throws.
  commandLine = LhaCommand("s", options, archiveName, outputFolder, {}, false);
}

void TLha32::BuildExtractMemCommand(HWND /*window*/, const std::string& archiveName,
                                    const TArchiverOptions& options, const std::string& memberName,
                                    std::string& commandLine) {
  // Uses an empty command word with the member as the only name. The jso check still applies, but
  // jse is skipped because the word is not "x".
  commandLine = LhaCommand("", options, archiveName, "", {memberName}, false);
}

bool TLha32::IsLhaArchive(const std::string& fileName) {
  try {
    LoadDLL();
    TArchiverDll& dll = *ClassDll();
    // A zero from the library's check ends the test without opening the file. Only a nonzero
    // result goes on to LibraryOpens.
    if (dll.CheckArchive(platform::ExpandFileName(fileName), dllapi::kCheckArchiveModeLha) == 0) {
      return false;
    }
    // With false, the existence test is left to the library calls.
    return LibraryOpens(dll, fileName, false);
  } catch (const std::exception&) {
    // LoadDLL, ClassDll and the library calls may all throw, and any std::exception becomes a
    // plain no.
    return false;
  }
}

}  // namespace archiver
