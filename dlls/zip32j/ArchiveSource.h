// The archive file as libzip sees it while changing it in place: reads come from the archive,
// the changed archive goes into our own temporary file (TTempFile), so that a killed run leaves
// nothing behind that the next pack does not remove, and the archive is replaced only when
// complete.
#pragma once

#include <zip.h>

#include <string>

namespace dlls {

// The error state every libzip source of ours keeps: set by Fail, handed to libzip when it asks
// (ZIP_SOURCE_ERROR).
struct TSourceError {
  TSourceError() { zip_error_init(&Error); }
  ~TSourceError() { zip_error_fini(&Error); }
  TSourceError(const TSourceError&) = delete;
  TSourceError& operator=(const TSourceError&) = delete;

  // Records the failure and gives libzip's failure answer.
  zip_int64_t Fail(int zipError, int systemError) {
    zip_error_set(&Error, zipError, systemError);
    return -1;
  }
  zip_int64_t ToData(void* data, zip_uint64_t length) {
    return zip_error_to_data(&Error, data, length);
  }

  zip_error_t Error;
};

// A writable libzip source over the archive at path; null with zipError set on failure.
zip_source_t* NewArchiveSource(const std::string& path, zip_error_t* zipError);

}  // namespace dlls
