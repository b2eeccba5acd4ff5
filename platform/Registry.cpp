#include "platform/Registry.h"

namespace platform {

bool RegistryReadString(TRegistryRoot /*root*/, std::string_view /*key*/,
                        std::string_view /*valueName*/, std::string& /*value*/) {
  return false;
}

}  // namespace platform
