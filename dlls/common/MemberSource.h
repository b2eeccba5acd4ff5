// What every reading library gives the shared reading entries and the extractor: the members of
// an open archive and a way to stream one member's data. A format library fills the member
// records when it opens the archive; data is read on demand, in list order whenever the caller
// can, so that a source reading its archive from front to back (reopening to go back) stays
// cheap.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dlls/common/Result.h"
#include "platform/FileTime.h"

namespace dlls {

enum class TMemberKind { File, Directory, Symlink };

// The three file times a member may carry; absent ones stay empty.
struct TMemberTimes {
  std::optional<platform::TFileTime> Write;
  std::optional<platform::TFileTime> Access;
  std::optional<platform::TFileTime> Create;
};

// DOS attribute bits.
inline constexpr std::uint16_t kDosReadOnly = 0x01;
inline constexpr std::uint16_t kDosHidden = 0x02;
inline constexpr std::uint16_t kDosSystem = 0x04;
inline constexpr std::uint16_t kDosDirectory = 0x10;
inline constexpr std::uint16_t kDosArchive = 0x20;

struct TMember {
  std::string Name;  // ANSI code page, "/" between folders
  std::uint64_t Size = 0;
  std::uint64_t CompressedSize = 0;
  std::optional<std::uint32_t> Crc;  // when the format records one
  std::string Method;                // the method text members are listed with ("Deflate", "-lh5-")
  bool Encrypted = false;
  std::uint32_t OsType = 0;
  std::uint16_t DosAttributes = 0;
  mode_t UnixMode = 0;  // permission bits, 0 when the archive has none
  TMemberKind Kind = TMemberKind::File;
  // A link's target when the headers carry it; empty when the member's data holds it.
  std::string LinkTarget;
  std::uint16_t DosDate = 0x21;  // 1980-01-01, local wall clock
  std::uint16_t DosTime = 0;
  TMemberTimes Times;  // as known from the listing; a source may find more (TMemberSource::Times)
  // The source's own way back to the member (an index, an entry number); the core never
  // interprets it.
  std::uint64_t Position = 0;

  bool IsDirectory() const { return Kind == TMemberKind::Directory; }
  bool IsSymlink() const { return Kind == TMemberKind::Symlink; }
  // Compressed size per mille of the size (1000 when it did not shrink, 0 for empty members).
  std::uint16_t Ratio() const {
    if (Size == 0) return 0;
    return static_cast<std::uint16_t>(CompressedSize >= Size ? 1000 : CompressedSize * 1000 / Size);
  }
};

// The attribute text members are listed with: "d", "a", "h", "s", "r" or "-" in that order.
std::string AttributeText(std::uint16_t dosAttributes);

class TMemberSource {
 public:
  // Receives a member's data piece by piece; false asks the reading to stop.
  using TSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

  virtual ~TMemberSource() = default;

  virtual const std::vector<TMember>& Members() const = 0;

  // Streams one member's data to the sink, never more than the member's size declares (data
  // running past it is a broken archive) and with its CRC checked at the end when it has one.
  // Returns kResultOk, kErrorUserCancel when the sink stopped, or the failure's result code
  // (kErrorPassword for an encrypted member it cannot decrypt).
  virtual std::int32_t Read(const TMember& member, const TSink& sink) = 0;

  // Whether a member's headers are sound without reading its data; kResultOk or a result code.
  virtual std::int32_t CheckHeader(const TMember& /*member*/) { return kResultOk; }

  // A member's file times; a source whose times cost a read to learn finds them here.
  virtual TMemberTimes Times(const TMember& member) { return member.Times; }
};

class TProgress;

// Checks each member in turn, its headers and then its data read through (CRC included), and
// tells each one's result; a stop asked through the progress ends it with kErrorUserCancel.
// Returns the first failure's result code, or kResultOk.
std::int32_t CheckMembers(TMemberSource& source, const std::vector<const TMember*>& members,
                          const TProgress& progress,
                          const std::function<void(const TMember&, std::int32_t result)>& tell);

// Opens an archive for reading: the source, or null with the result code set (kErrorFileOpen,
// kErrorUnknownType for a file of another kind, kErrorBrokenArchive, ...).
using TSourceOpener = std::unique_ptr<TMemberSource> (*)(const std::string& path,
                                                         std::int32_t& result);

}  // namespace dlls
