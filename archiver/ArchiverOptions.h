// TArchiverOptions: the archiver component's option set. One value per command-line switch
// any archiver library understands (8-bit, -1 = not set), texts that use the one-NUL "unset"
// text, and the settings the component itself reads. Each back-end reads what it understands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "framework/Classes.h"
#include "framework/Strings.h"

namespace archiver {

// The unset text: exactly one NUL byte, distinct from the empty text.
inline const std::string kUnsetText(1, '\0');
inline bool IsUnsetText(std::string_view text) {
  return text.size() == 1 && text[0] == '\0';
}

enum class TPackFilter : std::uint8_t { pfArchiver = 0, pfComponent = 1 };

enum class TResFileUse : std::uint8_t {
  ruOnPack = 0,
  ruOnUnpack = 1,
  ruOnRemoveItem = 2,
  ruOnUpdate = 3
};

// A set of TResFileUse; one byte, bit n = value n.
class TResFileUsage {
 public:
  constexpr TResFileUsage() = default;
  constexpr TResFileUsage(std::initializer_list<TResFileUse> members) {
    for (TResFileUse m : members) Include(m);
  }
  constexpr bool Contains(TResFileUse m) const { return (bits_ & Bit(m)) != 0; }
  constexpr void Include(TResFileUse m) { bits_ = static_cast<std::uint8_t>(bits_ | Bit(m)); }
  constexpr void Exclude(TResFileUse m) { bits_ = static_cast<std::uint8_t>(bits_ & ~Bit(m)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint8_t Bits() const { return bits_; }
  static constexpr TResFileUsage FromBits(std::uint8_t bits) {
    TResFileUsage s;
    s.bits_ = bits;
    return s;
  }
  constexpr bool operator==(const TResFileUsage&) const = default;

 private:
  static constexpr std::uint8_t Bit(TResFileUse m) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m));
  }
  std::uint8_t bits_ = 0;
};

inline constexpr TResFileUsage kDefaultResFileUsage{TResFileUse::ruOnPack, TResFileUse::ruOnUnpack,
                                                    TResFileUse::ruOnRemoveItem};

class TArchiverOptions : public framework::TPersistent {
 public:
  using switch_t = std::int8_t;

  TArchiverOptions();
  std::string ClassName() const override { return "TArchiverOptions"; }

  // Every option back to "not set"; IncludeExtraStreams and StreamSeparator keep their values.
  void SetDefaults();

  framework::TPropertyList PublishedProperties() override;

  // The 80 properties, in their stored order.
  switch_t a, c, e, f, h, i, l, m, n, o, p, r, s, t, u;
  std::string w;
  switch_t x, y, z, jc, jd, je, jf, jh, ji, jm, jn;
  std::string jo, job;  // earliest and latest last-write date of files to pack
  switch_t jp, jr, jsb, jsc, jsd, jse, jsf, jsl, jso, jss, jst, jsv, jsz, jw;
  framework::TStringList jx;  // names and masks of files to leave out
  switch_t jyc, jyd, jyk, jyn, jyo;
  std::string jz;
  switch_t ga, gd, ge, gf, gj, gm, gn, go, gp;
  std::string gr;
  switch_t gs, gu, gw, gya, gyc;
  std::string gyd, gye;
  switch_t gyo, gyq, gys;
  std::string gyt, gyw;
  switch_t gyx;
  std::string UserOptions;   // added to the command line as it stands
  std::string UserFileList;  // added after the file names as it stands
  TPackFilter PackFilter;
  std::string ResFileName;
  TResFileUsage ResFileUsage;
  bool IncludeExtraStreams = true;
  std::string StreamSeparator = ";#";

 protected:
  void AssignTo(framework::TPersistent& dest) const override;
};

}  // namespace archiver
