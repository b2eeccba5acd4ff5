#include "dlls/common/MemberSource.h"

namespace dlls {

std::string AttributeText(std::uint16_t dosAttributes) {
  std::string text = "-----";
  if (dosAttributes & kDosDirectory) text[0] = 'd';
  if (dosAttributes & kDosArchive) text[1] = 'a';
  if (dosAttributes & kDosHidden) text[2] = 'h';
  if (dosAttributes & kDosSystem) text[3] = 's';
  if (dosAttributes & kDosReadOnly) text[4] = 'r';
  return text;
}

}  // namespace dlls
