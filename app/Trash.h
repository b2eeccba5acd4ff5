// Removing a folder the way the desktop does: into the Trash, from where the user can restore it.
#pragma once

#include <string>

namespace app {

// Moves the folder (or the link naming it) to the desktop's Trash where its file system has one;
// deletes it only where none can be had. Returns true when it went to the Trash.
bool MoveToTrashOrDelete(const std::string& folder);

}  // namespace app
