#include "dlls/libarchive/LaLocale.h"

namespace dlls::la {
namespace {

// Made once and kept while the library is loaded: every thread may use it.
class TLocaleHolder {
 public:
  TLocaleHolder() : locale_(::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr)) {
    if (locale_ == nullptr) locale_ = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
  }
  ~TLocaleHolder() {
    if (locale_ != nullptr) ::freelocale(locale_);
  }
  TLocaleHolder(const TLocaleHolder&) = delete;
  TLocaleHolder& operator=(const TLocaleHolder&) = delete;
  locale_t Get() const { return locale_; }

 private:
  locale_t locale_;
};

locale_t Utf8Locale() {
  static const TLocaleHolder holder;
  return holder.Get();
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
