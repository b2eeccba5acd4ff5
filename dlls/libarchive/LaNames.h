// Member names between libarchive and our callers. libarchive hands names over in the thread's
// locale (UTF-8 under TUtf8Locale); names that are not UTF-8 (old tar and RAR archives written on
// Japanese systems) are taken as CP932. Callers see names in the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace dlls::la {

// A name as libarchive gave it, in the ANSI code page.
std::string NameToAnsi(std::string_view raw);

// An ANSI name as it goes into an archive (UTF-8).
std::string NameToArchive(std::string_view ansi);

}  // namespace dlls::la
