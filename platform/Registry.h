// The system registry. POSIX has none: every key is missing, so a read finds nothing and the
// caller takes its default.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class TRegistryRoot { rrLocalMachine, rrCurrentUser };

// The string value of the key, read-only access; false (and value untouched) when the key or
// the value does not exist.
bool RegistryReadString(TRegistryRoot root, std::string_view key, std::string_view valueName,
                        std::string& value);

}  // namespace platform
