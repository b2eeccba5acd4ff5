// libarchive's failures as our result codes: truncated or damaged data is a broken archive, an
// unsupported method the method code, encrypted data the password code (both naming the member),
// out of memory and system errors as such.
#pragma once

#include <string_view>

#include "dlls/common/Result.h"

struct archive;

namespace dlls::la {

// The failure of the last call on a reader. what names the member (or the archive when no member
// is being read).
TResult ReadFailure(archive* reader, std::string_view what);

// The failure of the last call on a writer; system errors are write failures.
TResult WriterFailure(archive* writer, std::string_view what);

// An encrypted member read without a password.
TResult EncryptedMember(std::string_view member);

}  // namespace dlls::la
