// What libarchive 3.6 does not say about RAR5 members: whether a member's data is encrypted. Read
// from the member's own file header, found from the position libarchive reports for it.
#pragma once

#include <cstdint>
#include <string>

namespace dlls::la {

// Whether the first file header at or after the offset of a (single-volume) RAR5 archive carries
// a file-encryption record. Unreadable or malformed headers answer false: libarchive's own
// reading then reports them.
bool Rar5FileEncrypted(const std::string& path, std::int64_t offset);

}  // namespace dlls::la
