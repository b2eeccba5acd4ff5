// zip32j_run LIBRARY COMMAND-LINE: calls the Zip entry of the library once; exit status 0 on
// success, 1 otherwise (the result code and the report go to stderr).
#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "archiver/backends/ArchiverDllApi.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zip32j_run ZIP32J.DLL COMMAND-LINE\n");
    return 2;
  }
  void* library = ::dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 2;
  }
  const auto zip = reinterpret_cast<archiver::dllapi::TCommandEntry>(::dlsym(library, "Zip"));
  if (zip == nullptr) return 2;
  std::vector<char> output(1 << 16);
  const std::int32_t result =
      zip(nullptr, argv[2], output.data(), static_cast<std::uint32_t>(output.size()));
  if (result != 0)
    std::fprintf(stderr, "result 0x%x\n%s", static_cast<unsigned>(result), output.data());
  ::dlclose(library);
  return result == 0 ? 0 : 1;
}
