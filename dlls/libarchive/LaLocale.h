// Every libarchive call runs under a thread-local C.UTF-8 locale. In the "C" locale libarchive
// cannot convert names: its pax writer crashes on UTF-8 names and its ustar and 7z writers store
// empty or wrong ones. The host program's own locale is never touched.
#pragma once

#include <locale.h>

namespace dlls::la {

// Switches the calling thread to C.UTF-8 for the lifetime of the object and back afterwards.
class TUtf8Locale {
 public:
  TUtf8Locale();
  ~TUtf8Locale();
  TUtf8Locale(const TUtf8Locale&) = delete;
  TUtf8Locale& operator=(const TUtf8Locale&) = delete;

 private:
  locale_t saved_ = nullptr;
};

}  // namespace dlls::la
