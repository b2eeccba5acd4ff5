// zip32j_run LIBRARY [ENTRY] COMMAND-LINE: calls the command entry of the library once (Zip
// unless named: "Tar" for TAR32.DLL); exit status 0 on success, 1 otherwise (the result code and
// the report go to stderr).
#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "archiver/backends/ArchiverDllApi.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: zip32j_run LIBRARY [ENTRY] COMMAND-LINE\n");
    return 2;
  }
  const char* entry = argc == 4 ? argv[2] : "Zip";
  const char* line = argv[argc - 1];
  void* library = ::dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 2;
  }
  const auto command = reinterpret_cast<archiver::dllapi::TCommandEntry>(::dlsym(library, entry));
  if (command == nullptr) return 2;
  std::vector<char> output(1 << 16);
  const std::int32_t result =
      command(nullptr, line, output.data(), static_cast<std::uint32_t>(output.size()));
  if (result != 0)
    std::fprintf(stderr, "result 0x%x\n%s", static_cast<unsigned>(result), output.data());
  ::dlclose(library);
  return result == 0 ? 0 : 1;
}
