// Steps the format back-ends share: the usual shape of a command line, the response-file
// choice, the "does the library open it" content test and the self-extracting file's name.
// A format's unit derives its class from TArchiverClass<TSelf, TArchiverDll, TBackEnd> and
// only adds its own switches.
#pragma once

#include <string>
#include <string_view>

#include "archiver/Archiver.h"
#include "archiver/ArchiverDll.h"
#include "archiver/ArchiverOptions.h"
#include "archiver/CmdOpt.h"

namespace archiver {

// Whether the option set asks for a response file for this kind of command.
bool WantsResponseFile(const TArchiverOptions& options, TResFileUse use);

// The archive's name with the extension, moved into the output folder when one is given.
std::string SelfExtractingFileName(const std::string& archiveName, std::string_view extension,
                                   const std::string& outputFolder);

// Whether the library opens the file as an archive (null owner window, full path); the handle
// is closed again. With fileMustExist a file that is not there is no archive and the library
// is not asked.
bool LibraryOpens(TCustomArchiverDll& dll, const std::string& fileName, bool fileMustExist);

// The same for a back-end class, whose binding is loaded first; any error means no.
template <class TBackEndClass>
bool ClassLibraryOpens(const std::string& fileName, bool fileMustExist) {
  try {
    TBackEndClass::LoadDLL();
    return LibraryOpens(*TBackEndClass::ClassDll(), fileName, fileMustExist);
  } catch (const std::exception&) {
    return false;
  }
}

class TBackEnd : public TArchiver {
 protected:
  using TArchiver::TArchiver;

  // The command word, then the switches already in cmd, UserOptions, the archive, the folder
  // and the names (inline or as a response file).
  std::string Compose(std::string_view commandWord, TCmdOpt& cmd, const TArchiverOptions& options,
                      const std::string& archiveName, const std::string& folder,
                      const TFileList& files, bool useResponseFile);
  // For formats that write their self-extracting file themselves: nothing is composed and no
  // library runs, so the result is 0 and the archive stays where it is.
  static std::int32_t SelfExtractingFileWritten(std::string& commandLine);
};

}  // namespace archiver
