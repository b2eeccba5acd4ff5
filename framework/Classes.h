// The framework's object model: a root class with a class name, persistent objects that copy
// themselves with Assign/AssignTo and publish properties for form files, and components that
// own other components and know whether they are being read or designed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace framework {

class TObject {
 public:
  virtual ~TObject() = default;
  virtual std::string ClassName() const = 0;
};

class TStrings;
class TPersistent;

// A value as a form file holds it.
struct TIdent {  // an enumeration value or a Boolean: False / True
  std::string Name;
  bool operator==(const TIdent&) const = default;
};
struct TSetValue {  // the names of a set's members
  std::vector<std::string> Members;
  bool operator==(const TSetValue&) const = default;
};
struct TBinaryValue {  // opaque data, written in hexadecimal
  std::vector<std::uint8_t> Bytes;
  bool operator==(const TBinaryValue&) const = default;
};
using TStringItems = std::vector<std::string>;
using TFormValue =
    std::variant<std::int64_t, std::string, TIdent, TSetValue, TStringItems, TBinaryValue>;

// One published property: how it reads into a form value, whether the form stores it, and
// how a form value is applied to it. A property that holds a persistent object (Object set)
// is written as its own properties, each named "Property.Sub".
struct TPublishedProperty {
  std::string Name;
  std::function<TFormValue()> Get;
  std::function<void(const TFormValue&)> Set;
  std::function<bool()> IsStored = [] { return true; };
  TPersistent* Object = nullptr;
};
using TPropertyList = std::vector<TPublishedProperty>;

class TPersistent : public TObject {
 public:
  // Takes the value of source: asks the source to assign itself to this object.
  virtual void Assign(const TPersistent& source);

  // The published properties in their stored order.
  virtual TPropertyList PublishedProperties() { return {}; }

 protected:
  // Copies this object into dest; the default can copy into nothing and raises EAssignError.
  virtual void AssignTo(TPersistent& dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;

  friend class TPersistentAccess;
};

enum class TComponentStateFlag : std::uint8_t {
  Loading = 1,
  Reading = 2,
  Designing = 4,
  Destroying = 8
};

// A component belongs to an owner that lists it by name (FindComponent) and streams it with its
// form. Its memory belongs to whoever holds it (a member or a unique_ptr of the owner), so no
// pointer here ever deletes anything.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Owned components, in the order they were made.
  std::size_t ComponentCount() const { return components_.size(); }
  TComponent* Components(std::size_t index) const { return components_[index]; }
  TComponent* FindComponent(const std::string& name) const;

  bool InState(TComponentStateFlag flag) const {
    return (state_ & static_cast<std::uint8_t>(flag)) != 0;
  }
  bool IsReading() const { return InState(TComponentStateFlag::Reading); }
  bool IsDesigning() const { return InState(TComponentStateFlag::Designing); }
  void SetState(TComponentStateFlag flag, bool on);
  // Design mode for this component and everything it owns.
  void SetDesigning(bool on);

  // Runs after a form file has been read into the component.
  virtual void Loaded() {}

 private:
  void InsertComponent(TComponent* component) { components_.push_back(component); }
  void RemoveComponent(TComponent* component);

  TComponent* owner_;
  std::string name_;
  std::uint8_t state_ = 0;
  std::vector<TComponent*> components_;  // not owning: see the class comment
};

// Helpers that build published properties over plain fields or accessors.
namespace published {

// An integer; omitted from the form when it equals storedDefault (always written without one).
template <class T>
TPublishedProperty Integer(std::string name, T& field, std::optional<T> storedDefault) {
  return {std::move(name), [&field] { return TFormValue(static_cast<std::int64_t>(field)); },
          [&field](const TFormValue& v) { field = static_cast<T>(std::get<std::int64_t>(v)); },
          [&field, storedDefault] { return !storedDefault || field != *storedDefault; }};
}

TPublishedProperty Integer(std::string name, std::function<std::int64_t()> get,
                           std::function<void(std::int64_t)> set,
                           std::optional<std::int64_t> storedDefault);

// A text; written whenever it is not empty (the one-NUL "unset" text is not empty).
TPublishedProperty Text(std::string name, std::string& field);
TPublishedProperty Text(std::string name, std::function<std::string()> get,
                        std::function<void(const std::string&)> set, bool alwaysStored);

TPublishedProperty Boolean(std::string name, bool& field, std::optional<bool> storedDefault);

// An enumeration stored by the names of its values (index = ordinal).
TPublishedProperty Enumeration(std::string name, std::vector<std::string> names,
                               std::function<int()> get, std::function<void(int)> set,
                               std::optional<int> storedDefault);

// A set of up to 32 members stored by their names (bit n = member n).
TPublishedProperty Set(std::string name, std::vector<std::string> names,
                       std::function<std::uint32_t()> get, std::function<void(std::uint32_t)> set,
                       std::optional<std::uint32_t> storedDefault);

// A string list, written as "Name.Strings" when it is not empty.
TPublishedProperty Strings(std::string name, TStrings& list);

// A persistent object owned by the property's holder.
TPublishedProperty Object(std::string name, TPersistent& object);

TPublishedProperty Binary(std::string name, std::function<std::vector<std::uint8_t>()> get,
                          std::function<void(const std::vector<std::uint8_t>&)> set,
                          std::function<bool()> isStored);

}  // namespace published

}  // namespace framework
