/*
 * Turns libarchive's names into the ANSI code page. Valid UTF-8 is converted, and other bytes are
 * taken as CP932: kept unchanged when ANSI already is CP932, and otherwise converted. Names going
 * into an archive become UTF-8.
 */
#include "dlls/libarchive/LaNames.h"

#include "platform/CodePage.h"

namespace dlls::la {

std::string NameToAnsi(std::string_view raw) {
  if (platform::IsValidUtf8(raw)) return platform::Utf8ToAnsi(raw);
  if (platform::AnsiCodePage() == platform::TCodePage::Cp932) return std::string(raw);
  return platform::ConvertEncoding(raw, "CP932", "UTF-8");
}

std::string NameToArchive(std::string_view ansi) {
  return platform::AnsiToUtf8(ansi);
}

}  // namespace dlls::la
