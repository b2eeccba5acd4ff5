/*
 * Holds a value of one of several kinds and converts it to ANSI text. An array is held by shared
 * pointer, so copies of a variant share one array.
 */
#include "framework/Variant.h"

#include <cstdio>

#include "platform/CodePage.h"

namespace framework {

TVariant TVariant::Array(std::vector<TVariant> elements, std::int32_t lowBound) {
  TVariant v;
  v.value_ = std::make_shared<TVariantArray>(TVariantArray{lowBound, std::move(elements)});
  return v;
}

std::string TVariant::ToString() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char buffer[64];
      // %.15g keeps up to 15 significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20".
      std::snprintf(buffer, sizeof buffer, "%.15g", v);
      return buffer;
    }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const std::u16string& v) const { return platform::WideToAnsi(v); }
    // An array has no text form and gives an empty string.
    std::string operator()(const std::shared_ptr<TVariantArray>&) const { return {}; }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace framework
