/*
 * Implements the object model. Assignment between persistent objects is double-dispatched: Assign
 * hands the work to the source's AssignTo, whose default raises EAssignError naming both classes.
 * Components register with their owner when built and unregister when destroyed, so the owner's
 * non-owning child list stays in step, and design mode spreads down that list. The published
 * helpers wrap a field, or a getter and setter pair, into a TPublishedProperty. Its Get and Set
 * convert to and from one TFormValue alternative, and its IsStored tells the form writer whether
 * to emit it.
 */
#include "framework/Classes.h"

#include <algorithm>
#include <stdexcept>

#include "framework/Exceptions.h"
#include "framework/Strings.h"

namespace framework {

// Double dispatch: the source chooses how to copy itself, so a class that can write itself into
// other types overrides AssignTo.
void TPersistent::Assign(const TPersistent& source) {
  source.AssignTo(*this);
}

// Reached when no override handled dest. Dest reports the failure with this object as the source,
// so the message reads "Cannot assign a <source> to a <dest>".
void TPersistent::AssignTo(TPersistent& dest) const {
  dest.AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
  // A null source is named nil in the message.
  const std::string sourceName = source ? source->ClassName() : std::string("nil");
  throw EAssignError(Format("Cannot assign a %s to a %s", {sourceName, ClassName()}));
}

// Registers with the owner at once, so the owner lists children in construction order.
// FindComponent searches in that order and the form writer emits in it.
TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
  // Marked Destroying first, so InState reports it for the rest of teardown.
  SetState(TComponentStateFlag::Destroying, true);
  // Memory belongs to whoever holds the component; the owner relation only names, finds and
  // streams. Children that outlive their owner simply forget it.
  for (TComponent* child : components_) child->owner_ = nullptr;
  // Unlinks from the owner so the owner's list holds no destroyed child; if the owner went first,
  // owner_ was already cleared by its destructor.
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Erase-remove drops every entry equal to component; a component not in the list leaves it
  // unchanged.
  components_.erase(std::remove(components_.begin(), components_.end(), component),
                    components_.end());
}

// Searches only direct children, linearly, and returns the first whose name matches.
TComponent* TComponent::FindComponent(const std::string& name) const {
  for (TComponent* c : components_) {
    if (c->Name() == name) return c;
  }
  return nullptr;
}

void TComponent::SetState(TComponentStateFlag flag, bool on) {
  const auto bit = static_cast<std::uint8_t>(flag);
  // With Loading and Designing set (5), turning Reading on gives 7 and turning Loading off gives
  // 4. The cast back to uint8 drops the high bits that ~bit gains from integer promotion.
  state_ = static_cast<std::uint8_t>(on ? (state_ | bit) : (state_ & ~bit));
}

void TComponent::SetDesigning(bool on) {
  SetState(TComponentStateFlag::Designing, on);
  // Recurses through owned components, so the whole subtree switches together.
  for (TComponent* c : components_) c->SetDesigning(on);
}

namespace published {
namespace {

// Maps a form identifier to its position in names. A name not in the list is a form error, raised
// as EReadError naming the value and the property.
std::size_t IndexOfName(const std::vector<std::string>& names, const std::string& name,
                        const std::string& property) {
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end())
    throw EReadError(Format("Invalid property value '%s' for %s", {name, property}));
  return static_cast<std::size_t>(it - names.begin());
}

}  // namespace

TPublishedProperty Integer(std::string name, std::function<std::int64_t()> get,
                           std::function<void(std::int64_t)> set,
                           std::optional<std::int64_t> storedDefault) {
  TPublishedProperty p;
  p.Name = std::move(name);
  // Get wraps the value in the int64 alternative. Set reads that alternative back, so any other
  // kind throws bad_variant_access, which the form reader turns into its own error.
  p.Get = [get] { return TFormValue(get()); };
  p.Set = [set](const TFormValue& v) { set(std::get<std::int64_t>(v)); };
  // Without a default the property is always written. With one, e.g. default 0, it is written only
  // while get() returns something else.
  p.IsStored = [get, storedDefault] { return !storedDefault || get() != *storedDefault; };
  return p;
}

TPublishedProperty Text(std::string name, std::string& field) {
  // Binds get and set to the referenced field, which must outlive the property; alwaysStored is
  // false, so the field is written only when it is not empty.
  return Text(
      std::move(name), [&field] { return field; }, [&field](const std::string& v) { field = v; },
      false);
}

TPublishedProperty Text(std::string name, std::function<std::string()> get,
                        std::function<void(const std::string&)> set, bool alwaysStored) {
  TPublishedProperty p;
  p.Name = std::move(name);
  p.Get = [get] { return TFormValue(get()); };
  p.Set = [set](const TFormValue& v) { set(std::get<std::string>(v)); };
  // alwaysStored forces even an empty text to be written; otherwise emptiness alone decides.
  p.IsStored = [get, alwaysStored] { return alwaysStored || !get().empty(); };
  return p;
}

TPublishedProperty Boolean(std::string name, bool& field, std::optional<bool> storedDefault) {
  TPublishedProperty p;
  // name is copied, not moved, because the Set lambda also captures it for its error message.
  p.Name = name;
  // Booleans travel as the identifiers True or False, not as integers.
  p.Get = [&field] { return TFormValue(TIdent{field ? "True" : "False"}); };
  p.Set = [&field, name](const TFormValue& v) {
    const std::string& id = std::get<TIdent>(v).Name;
    // The comparison is case-sensitive, so any other identifier, including lower-case true, raises
    // EReadError.
    if (id != "True" && id != "False")
      throw EReadError(Format("Invalid property value '%s' for %s", {id, name}));
    field = id == "True";
  };
  p.IsStored = [&field, storedDefault] { return !storedDefault || field != *storedDefault; };
  return p;
}

TPublishedProperty Enumeration(std::string name, std::vector<std::string> names,
                               std::function<int()> get, std::function<void(int)> set,
                               std::optional<int> storedDefault) {
  TPublishedProperty p;
  p.Name = name;
  p.Get = [get, names] {
    const int value = get();
    // An ordinal outside names is written as its decimal digits, e.g. 7 with three names gives the
    // identifier 7.
    const bool known = value >= 0 && static_cast<std::size_t>(value) < names.size();
    return TFormValue(
        TIdent{known ? names[static_cast<std::size_t>(value)] : std::to_string(value)});
  };
  p.Set = [set, names, name](const TFormValue& v) {
    set(static_cast<int>(IndexOfName(names, std::get<TIdent>(v).Name, name)));
  };
  p.IsStored = [get, storedDefault] { return !storedDefault || get() != *storedDefault; };
  return p;
}

TPublishedProperty Set(std::string name, std::vector<std::string> names,
                       std::function<std::uint32_t()> get, std::function<void(std::uint32_t)> set,
                       std::optional<std::uint32_t> storedDefault) {
  TPublishedProperty p;
  p.Name = name;
  p.Get = [get, names] {
    TSetValue value;
    const std::uint32_t bits = get();
    // Only the first 32 names can map to bits. Bit i set adds names[i], so bits 0b101 over names
    // A, B, C give [A, C].
    for (std::size_t i = 0; i < names.size() && i < 32; ++i) {
      if (bits & (1u << i)) value.Members.push_back(names[i]);
    }
    return TFormValue(value);
  };
  p.Set = [set, names, name](const TFormValue& v) {
    std::uint32_t bits = 0;
    for (const std::string& member : std::get<TSetValue>(v).Members) {
      // Each member name sets the bit at its index, and a duplicate sets the same bit again. An
      // unknown name raises EReadError before set is called.
      bits |= 1u << IndexOfName(names, member, name);
    }
    set(bits);
  };
  p.IsStored = [get, storedDefault] { return !storedDefault || get() != *storedDefault; };
  return p;
}

TPublishedProperty Strings(std::string name, TStrings& list) {
  TPublishedProperty p;
  // The name carries a .Strings suffix, so a list named Items appears in the form as
  // Items.Strings.
  p.Name = std::move(name) + ".Strings";
  p.Get = [&list] {
    TStringItems items;
    for (std::size_t i = 0; i < list.Count(); ++i) items.push_back(list[i]);
    return TFormValue(items);
  };
  p.Set = [&list](const TFormValue& v) {
    // Reading replaces the list's contents rather than appending to them.
    list.Clear();
    for (const std::string& s : std::get<TStringItems>(v)) list.Add(s);
  };
  p.IsStored = [&list] { return list.Count() > 0; };
  return p;
}

TPublishedProperty Object(std::string name, TPersistent& object) {
  TPublishedProperty p;
  p.Name = std::move(name);
  // The writer and reader recurse into object, using Name as the dotted prefix, instead of calling
  // Get or Set here.
  p.Object = &object;
  return p;
}

TPublishedProperty Binary(std::string name, std::function<std::vector<std::uint8_t>()> get,
                          std::function<void(const std::vector<std::uint8_t>&)> set,
                          std::function<bool()> isStored) {
  TPublishedProperty p;
  p.Name = std::move(name);
  p.Get = [get] { return TFormValue(TBinaryValue{get()}); };
  p.Set = [set](const TFormValue& v) { set(std::get<TBinaryValue>(v).Bytes); };
  // Storage is decided entirely by the caller's isStored, with no check of its own.
  p.IsStored = std::move(isStored);
  return p;
}

}  // namespace published
}  // namespace framework
