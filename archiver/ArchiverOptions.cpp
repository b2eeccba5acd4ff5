/*
 * Drives three jobs from one table of 80 field descriptors, each holding a published name, a kind
 * and a pointer to the member it stands for. SetDefaults resets each member by its kind.
 * PublishedProperties turns each row into a typed property with its default, and AssignTo copies
 * member by member through the variant. All three therefore follow the same order and the same
 * set, and a new option needs a member plus one row whose kind matches the member's type.
 */
#include "archiver/ArchiverOptions.h"

#include <variant>

namespace archiver {
namespace {

using switch_t = TArchiverOptions::switch_t;

// How one property is reset, stored and copied.
enum class TOptionKind {
  Switch,        // 8-bit, -1 after SetDefaults, omitted from the form at -1
  SwitchAlways,  // 8-bit, -1 after SetDefaults, always in the form
  UnsetText,     // the unset text after SetDefaults, stored when not empty
  EmptyText,     // empty after SetDefaults, stored when not empty
  KeptText,      // not touched by SetDefaults, stored when not empty
  List,          // jx
  PackFilter,
  ResFileUsage,
  KeptBoolean,  // IncludeExtraStreams
};

using TMember =
    std::variant<switch_t TArchiverOptions::*, std::string TArchiverOptions::*,
                 framework::TStringList TArchiverOptions::*, TPackFilter TArchiverOptions::*,
                 TResFileUsage TArchiverOptions::*, bool TArchiverOptions::*>;

// Kind must agree with the type the Member variant holds, since MemberAs reads it with std::get,
// which throws std::bad_variant_access on a mismatch.
struct TOptionField {
  const char* Name;
  TOptionKind Kind;
  TMember Member;
};

// Each macro stringizes the member name, so the published name is the member's own name; for
// example, SW(jsb) publishes "jsb".
#define SW(name)                                        \
  TOptionField {                                        \
#name, TOptionKind::Switch, &TArchiverOptions::name \
  }
#define UT(name)                                           \
  TOptionField {                                           \
#name, TOptionKind::UnsetText, &TArchiverOptions::name \
  }
#define ET(name)                                           \
  TOptionField {                                           \
#name, TOptionKind::EmptyText, &TArchiverOptions::name \
  }

// The one place that fixes the order of the 80 properties.
const TOptionField kFields[] = {
    SW(a),
    SW(c),
    SW(e),
    SW(f),
    SW(h),
    SW(i),
    SW(l),
    SW(m),
    SW(n),
    SW(o),
    SW(p),
    SW(r),
    SW(s),
    SW(t),
    SW(u),
    UT(w),
    SW(x),
    SW(y),
    SW(z),
    SW(jc),
    SW(jd),
    SW(je),
    SW(jf),
    SW(jh),
    SW(ji),
    SW(jm),
    SW(jn),
    UT(jo),
    UT(job),
    SW(jp),
    SW(jr),
    SW(jsb),
    SW(jsc),
    SW(jsd),
    SW(jse),
    SW(jsf),
    SW(jsl),
    SW(jso),
    SW(jss),
    SW(jst),
    SW(jsv),
    SW(jsz),
    SW(jw),
    TOptionField{"jx", TOptionKind::List, &TArchiverOptions::jx},
    TOptionField{"jyc", TOptionKind::SwitchAlways, &TArchiverOptions::jyc},
    SW(jyd),
    SW(jyk),
    SW(jyn),
    SW(jyo),
    UT(jz),
    SW(ga),
    SW(gd),
    SW(ge),
    SW(gf),
    SW(gj),
    SW(gm),
    SW(gn),
    SW(go),
    SW(gp),
    UT(gr),
    SW(gs),
    SW(gu),
    SW(gw),
    SW(gya),
    SW(gyc),
    UT(gyd),
    UT(gye),
    SW(gyo),
    SW(gyq),
    SW(gys),
    UT(gyt),
    UT(gyw),
    SW(gyx),
    ET(UserOptions),
    ET(UserFileList),
    TOptionField{"PackFilter", TOptionKind::PackFilter, &TArchiverOptions::PackFilter},
    ET(ResFileName),
    TOptionField{"ResFileUsage", TOptionKind::ResFileUsage, &TArchiverOptions::ResFileUsage},
    TOptionField{"IncludeExtraStreams", TOptionKind::KeptBoolean,
                 &TArchiverOptions::IncludeExtraStreams},
    TOptionField{"StreamSeparator", TOptionKind::KeptText, &TArchiverOptions::StreamSeparator},
};

#undef SW
#undef UT
#undef ET

// A row added or removed without updating this count stops the build.
static_assert(std::size(kFields) == 80, "the option set has 80 properties");

template <class T>
T TArchiverOptions::*MemberAs(const TOptionField& f) {
  return std::get<T TArchiverOptions::*>(f.Member);
}

}  // namespace

// SetDefaults leaves IncludeExtraStreams and StreamSeparator alone, so a new object gets them from
// their in-class initializers, true and ";#".
TArchiverOptions::TArchiverOptions() {
  SetDefaults();
}

void TArchiverOptions::SetDefaults() {
  for (const TOptionField& field : kFields) {
    switch (field.Kind) {
      case TOptionKind::Switch:
      case TOptionKind::SwitchAlways:
        this->*MemberAs<switch_t>(field) = -1;
        break;
      case TOptionKind::UnsetText:
        // This is the one-NUL unset text rather than the empty text, so IsUnsetText can tell it
        // apart from an empty value.
        this->*MemberAs<std::string>(field) = kUnsetText;
        break;
      case TOptionKind::EmptyText:
        (this->*MemberAs<std::string>(field)).clear();
        break;
      case TOptionKind::List:
        (this->*MemberAs<framework::TStringList>(field)).Clear();
        break;
      case TOptionKind::PackFilter:
        PackFilter = TPackFilter::pfComponent;
        break;
      case TOptionKind::ResFileUsage:
        // The default holds ruOnPack, ruOnUnpack and ruOnRemoveItem, which are bits 0, 1 and 2.
        // Bits() is then 7 and ruOnUpdate is off.
        ResFileUsage = kDefaultResFileUsage;
        break;
      case TOptionKind::KeptText:
      // A reset keeps these two values, while AssignTo still copies them.
      case TOptionKind::KeptBoolean:
        break;
    }
  }
}

framework::TPropertyList TArchiverOptions::PublishedProperties() {
  namespace pub = framework::published;
  framework::TPropertyList props;
  props.reserve(std::size(kFields));
  for (const TOptionField& field : kFields) {
    switch (field.Kind) {
      case TOptionKind::Switch:
        // The third argument is the default. A default of -1 leaves an unset switch out of the
        // form, while SwitchAlways passes no default, so jyc is always stored.
        props.push_back(
            pub::Integer<switch_t>(field.Name, this->*MemberAs<switch_t>(field), switch_t{-1}));
        break;
      case TOptionKind::SwitchAlways:
        props.push_back(
            pub::Integer<switch_t>(field.Name, this->*MemberAs<switch_t>(field), std::nullopt));
        break;
      case TOptionKind::UnsetText:
      case TOptionKind::EmptyText:
      case TOptionKind::KeptText:
        props.push_back(pub::Text(field.Name, this->*MemberAs<std::string>(field)));
        break;
      case TOptionKind::List:
        props.push_back(pub::Strings(field.Name, jx));
        break;
      case TOptionKind::PackFilter:
        // Names are listed by value, with index 0 for pfArchiver and 1 for pfComponent, and the
        // default of 1 matches SetDefaults.
        props.push_back(pub::Enumeration(
            field.Name, {"pfArchiver", "pfComponent"},
            [this] { return static_cast<int>(PackFilter); },
            [this](int v) { PackFilter = static_cast<TPackFilter>(v); },
            static_cast<int>(TPackFilter::pfComponent)));
        break;
      case TOptionKind::ResFileUsage:
        props.push_back(pub::Set(
            field.Name, {"ruOnPack", "ruOnUnpack", "ruOnRemoveItem", "ruOnUpdate"},
            [this] { return std::uint32_t{ResFileUsage.Bits()}; },
            [this](std::uint32_t v) {
              // Only the low 8 bits are kept. Names are in bit order, so ruOnPack plus ruOnUpdate
              // reads back as 1 + 8 = 9.
              ResFileUsage = TResFileUsage::FromBits(static_cast<std::uint8_t>(v));
            },
            std::nullopt));
        break;
      case TOptionKind::KeptBoolean:
        // The default of true matches the in-class initializer.
        props.push_back(pub::Boolean(field.Name, IncludeExtraStreams, true));
        break;
    }
  }
  return props;
}

void TArchiverOptions::AssignTo(framework::TPersistent& dest) const {
  auto* target = dynamic_cast<TArchiverOptions*>(&dest);
  // Any other destination goes to the base class's AssignTo.
  if (!target) {
    framework::TPersistent::AssignTo(dest);
    return;
  }
  // Self-assignment must stop here: the list branch clears the target before reading the source,
  // which would empty jx.
  if (target == this) return;
  for (const TOptionField& field : kFields) {
    // Visiting the variant recovers the member pointer's real type. Every one of the 80 fields is
    // copied, including the two that SetDefaults keeps.
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(this->*member)>;
          // The list is rebuilt entry by entry through Clear and Add. Strings, switches, the
          // filter, the usage set and the flag are copied by assignment.
          if constexpr (std::is_same_v<T, framework::TStringList>) {
            (target->*member).Clear();
            for (const std::string& entry : this->*member) (target->*member).Add(entry);
          } else {
            target->*member = this->*member;
          }
        },
        field.Member);
  }
}

}  // namespace archiver
