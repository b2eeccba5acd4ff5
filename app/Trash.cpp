#include "app/Trash.h"

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/FuncUnit.h"

namespace app {
namespace {

// Where Qt put the item counts only when it is inside a real Trash: "<data>/Trash/files",
// "<top>/.Trash-UID/files" or "<top>/.Trash/UID/files". Where Qt cannot find the top of the
// folder's file system (some container and bind mounts) it has been seen to make "files" and
// "info" in the current folder instead.
bool IsInsideATrash(const QString& pathInTrash) {
  const QFileInfo item(pathInTrash);
  if (!item.isAbsolute()) return false;
  QDir folder = item.dir();
  if (folder.dirName() != QStringLiteral("files") || !folder.cdUp()) return false;
  const QString uid = QString::number(::getuid());
  const QString trash = folder.dirName();
  if (trash == QStringLiteral("Trash") || trash == QStringLiteral(".Trash-") + uid) return true;
  return trash == uid && folder.cdUp() && folder.dirName() == QStringLiteral(".Trash");
}

// Takes back a move into a place that is no Trash: the item returns to its name, and the record
// and the folders Qt made for it go when they hold nothing else.
bool UndoMove(const QString& pathInTrash, const QString& original) {
  const QFileInfo item(pathInTrash);
  QDir files = item.dir();
  if (!QDir().rename(item.absoluteFilePath(), original)) return false;
  QDir top = files;
  top.cdUp();
  QFile::remove(
      top.filePath(QStringLiteral("info/") + item.fileName() + QStringLiteral(".trashinfo")));
  top.rmdir(QStringLiteral("info"));
  top.rmdir(QStringLiteral("files"));
  return true;
}

}  // namespace

bool MoveToTrashOrDelete(const std::string& folder) {
  // The home Trash lives in the user's data folder, which a new account may not have yet.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  // File names are bytes: decoded the way Qt encodes them back for the file system.
  const QString path = QFile::decodeName(QByteArray::fromStdString(folder));
  QString pathInTrash;
  if (QFile::moveToTrash(path, &pathInTrash)) {
    if (IsInsideATrash(pathInTrash)) return true;
    // Never leave the folder somewhere the user would not look for it.
    if (!UndoMove(pathInTrash, path)) return false;
  }
  DeleteFolder(folder, true);
  return false;
}

}  // namespace app
