#include "app/Trash.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/FuncUnit.h"

namespace app {

bool MoveToTrashOrDelete(const std::string& folder) {
  // The home Trash lives in the user's data folder, which a new account may not have yet.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  // File names are bytes: decoded the way Qt encodes them back for the file system.
  if (QFile::moveToTrash(QFile::decodeName(QByteArray::fromStdString(folder)))) return true;
  DeleteFolder(folder, true);
  return false;
}

}  // namespace app
