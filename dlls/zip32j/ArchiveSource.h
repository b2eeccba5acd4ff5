// The archive file as libzip sees it while changing it in place: reads come from the archive,
// the changed archive goes into our own temporary file (TTempFile), so that a killed run leaves
// nothing behind that the next pack does not remove, and the archive is replaced only when
// complete.
#pragma once

#include <zip.h>

#include <string>

namespace dlls {

// A writable libzip source over the archive at path; null with zipError set on failure.
zip_source_t* NewArchiveSource(const std::string& path, zip_error_t* zipError);

}  // namespace dlls
