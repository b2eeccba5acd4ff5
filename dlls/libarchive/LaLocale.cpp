#include "dlls/libarchive/LaLocale.h"

namespace dlls::la {
namespace {

// Made once and kept for the life of the process: every thread may use it.
locale_t Utf8Locale() {
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    return made != nullptr ? made : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
  }();
  return locale;
}

}  // namespace

TUtf8Locale::TUtf8Locale() {
  const locale_t locale = Utf8Locale();
  if (locale != nullptr) saved_ = ::uselocale(locale);
}

TUtf8Locale::~TUtf8Locale() {
  if (saved_ != nullptr) ::uselocale(saved_);
}

}  // namespace dlls::la
