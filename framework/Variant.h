// A variant value as the framework's scripting-style APIs pass it: empty, a number, a Boolean,
// a text, a wide text, or an array of variants with a low bound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace framework {

class TVariant;

struct TVariantArray {
  std::int32_t LowBound = 0;
  std::vector<TVariant> Elements;
};

class TVariant {
 public:
  using Value = std::variant<std::monostate, std::int64_t, double, bool, std::string,
                             std::u16string, std::shared_ptr<TVariantArray>>;

  TVariant() = default;
  TVariant(std::int64_t v) : value_(v) {}
  TVariant(int v) : value_(std::int64_t{v}) {}
  TVariant(double v) : value_(v) {}
  TVariant(bool v) : value_(v) {}
  TVariant(std::string v) : value_(std::move(v)) {}
  TVariant(const char* v) : value_(std::string(v)) {}
  TVariant(std::u16string v) : value_(std::move(v)) {}
  static TVariant Array(std::vector<TVariant> elements, std::int32_t lowBound = 0);

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(value_); }
  bool IsArray() const { return std::holds_alternative<std::shared_ptr<TVariantArray>>(value_); }
  const TVariantArray& AsArray() const { return *std::get<std::shared_ptr<TVariantArray>>(value_); }

  // The value converted to an ANSI text (empty for an empty variant).
  std::string ToString() const;

  const Value& Raw() const { return value_; }

 private:
  Value value_;
};

}  // namespace framework
