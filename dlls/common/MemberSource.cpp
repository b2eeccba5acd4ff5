/*
 * Helpers shared by archive sources: a five-letter text for DOS attributes, and a dry run that
 * decodes members without writing them.
 */
#include "dlls/common/MemberSource.h"

#include "dlls/common/Progress.h"

namespace dlls {

std::string AttributeText(std::uint16_t dosAttributes) {
  // Each letter has a fixed place, with a dash where its bit is unset: a read-only folder gives
  // "d---r".
  std::string text = "-----";
  if (dosAttributes & kDosDirectory) text[0] = 'd';
  if (dosAttributes & kDosArchive) text[1] = 'a';
  if (dosAttributes & kDosHidden) text[2] = 'h';
  if (dosAttributes & kDosSystem) text[3] = 's';
  if (dosAttributes & kDosReadOnly) text[4] = 'r';
  return text;
}

std::int32_t CheckMembers(TMemberSource& source, const std::vector<const TMember*>& members,
                          const TProgress& progress,
                          const std::function<void(const TMember&, std::int32_t result)>& tell) {
  std::int32_t firstError = kResultOk;
  for (const TMember* member : members) {
    // A cancel returns at once, discarding failures seen so far.
    if (progress.Send(kProgressBegin, MakeExtractingInfo(member->Name, "", member->Size))) {
      return kErrorUserCancel;
    }
    // Data is read into a discarding sink only once the header checks out.
    std::int32_t result = source.CheckHeader(*member);
    if (result == kResultOk) {
      result = source.Read(*member, [](const std::uint8_t*, std::size_t) { return true; });
    }
    tell(*member, result);
    if (result != kResultOk && firstError == kResultOk) firstError = result;
  }
  return firstError;
}

}  // namespace dlls
