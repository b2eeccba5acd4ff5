/*
 * Adjusts a self-extractor in place. It finds the end record, and the ZIP64 locator and end record
 * when present. It then takes where the central directory really begins (its end minus its size)
 * and subtracts the recorded offset; the difference is the stub's length. TAdjuster walks each
 * central header and queues patches that add this delta to every local header offset, and it
 * checks for a local header signature at each new place. It then queues patches to the end
 * records. Patches are written only once every check has passed, so a refused file is left
 * unchanged.
 */
#include "dlls/zip32j/SfxAdjust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dlls/common/FileUtil.h"
#include "dlls/common/Result.h"
#include "dlls/zip/ZipFormat.h"

namespace dlls {
namespace {

// The ZIP64 locator is 20 bytes, and the fixed part of the ZIP64 end record is 56 bytes. That
// record is looked for directly before the locator.
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;

// Bytes to write at an absolute file offset.
struct TPatch {
  std::uint64_t Offset;
  std::vector<std::uint8_t> Bytes;
};

// Keeps the low 32 bits. Callers check first that the value is below kMax32.
std::vector<std::uint8_t> Bytes32(std::uint64_t value) {
  std::vector<std::uint8_t> out;
  PutU32(out, static_cast<std::uint32_t>(value));
  return out;
}

std::vector<std::uint8_t> Bytes64(std::uint64_t value) {
  std::vector<std::uint8_t> out;
  PutU64(out, value);
  return out;
}

class TAdjuster {
 public:
  TAdjuster(int fd, std::uint64_t fileSize, TReport& report)
      : fd_(fd), fileSize_(fileSize), report_(report) {}

  std::int32_t Run() {
    std::uint64_t endOffset = 0;
    std::vector<std::uint8_t> end;
    if (!FindEndRecord(fd_, fileSize_, endOffset, end))
      return Broken("no end of central directory");
    // End record fields: total entries at 10, central directory size at 12, offset at 16.
    std::uint64_t entries = GetU16(end.data() + 10);
    std::uint64_t centralSize = GetU32(end.data() + 12);
    std::uint64_t centralOffset = GetU32(end.data() + 16);
    std::uint64_t centralEnd = endOffset;  // where the central directory really ends
    std::vector<std::uint8_t> locator;
    bool zip64 = false;
    std::uint64_t end64Offset = 0;
    std::vector<std::uint8_t> end64;
    if (endOffset >= kLocatorSize &&
        PReadAll(fd_, locator, kLocatorSize, endOffset - kLocatorSize) == 0 &&
        GetU32(locator.data()) == kEnd64LocatorSignature) {
      zip64 = true;
      if (endOffset < kLocatorSize + kEnd64Size) return Broken("ZIP64 end record missing");
      // For example, an end record at 10000 puts the ZIP64 end record at 10000 - 20 - 56 = 9924.
      end64Offset = endOffset - kLocatorSize - kEnd64Size;
      if (PReadAll(fd_, end64, kEnd64Size, end64Offset) != 0 ||
          GetU32(end64.data()) != kEnd64Signature) {
        return Broken("ZIP64 end record missing");
      }
      // The ZIP64 record's 64-bit values at 32, 40 and 48 replace the narrower ones.
      entries = GetU64(end64.data() + 32);
      centralSize = GetU64(end64.data() + 40);
      centralOffset = GetU64(end64.data() + 48);
      centralEnd = end64Offset;
    }
    if (centralSize > centralEnd) return Broken("central directory larger than the file");
    // For example, a directory recorded at 5000 with size 800 that ends at 9000 really starts at
    // 8200, giving a delta of 3200.
    const std::uint64_t actualCentral = centralEnd - centralSize;
    if (actualCentral < centralOffset) return Broken("central directory before its offset");
    const std::uint64_t delta = actualCentral - centralOffset;
    // A delta of 0 means a plain archive or one already adjusted, so nothing is written.
    if (delta == 0) return kResultOk;
    if (const std::int32_t result = AdjustCentral(actualCentral, centralSize, entries, delta);
        result != kResultOk) {
      return result;
    }
    if (zip64) {
      // Field 48 of the ZIP64 end record holds the directory offset. Field 8 of the locator holds
      // the ZIP64 end record's offset.
      patches_.push_back({end64Offset + 48, Bytes64(actualCentral)});
      patches_.push_back({endOffset - kLocatorSize + 8, Bytes64(end64Offset)});
      // A field holding kMax32 marks the ZIP64 value and stays as it is. Otherwise it is
      // rewritten, and the new offset must fit in 32 bits.
      if (GetU32(end.data() + 16) != kMax32) {
        if (actualCentral >= kMax32) return TooLarge();
        patches_.push_back({endOffset + 16, Bytes32(actualCentral)});
      }
    } else {
      if (actualCentral >= kMax32) return TooLarge();
      patches_.push_back({endOffset + 16, Bytes32(actualCentral)});
    }
    // Every check passed before the first byte changes.
    for (const TPatch& patch : patches_) {
      // Patches are written in the order queued: central headers first, end records last.
      if (const int error = PWriteAll(fd_, patch.Bytes.data(), patch.Bytes.size(), patch.Offset);
          error != 0) {
        return report_.Fail(WriteFailure("zip error: cannot write the self-extractor", error));
      }
    }
    return kResultOk;
  }

 private:
  std::int32_t Broken(const std::string& why) {
    report_.Error("zip error: not a self-extractor with an archive: " + why);
    return kErrorBrokenArchive;
  }

  std::int32_t TooLarge() {
    report_.Error("zip error: offsets do not fit without ZIP64");
    return kErrorTooLarge;
  }

  std::int32_t AdjustCentral(std::uint64_t start, std::uint64_t size, std::uint64_t entries,
                             std::uint64_t delta) {
    // A 512 MiB cap bounds the buffer the directory is read into.
    if (size > (512u << 20)) return Broken("central directory too large");
    std::vector<std::uint8_t> central;
    if (PReadAll(fd_, central, static_cast<std::size_t>(size), start) != 0)
      return Broken("short file");
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
      // 46 is the fixed size of a central header. The name, extra and comment lengths are at 28,
      // 30 and 32, and the local header offset is at 42.
      if (pos + 46 > central.size() || GetU32(central.data() + pos) != kCentralHeaderSignature) {
        return Broken("bad central header");
      }
      const std::uint8_t* header = central.data() + pos;
      const std::size_t nameLength = GetU16(header + 28);
      const std::size_t extraLength = GetU16(header + 30);
      const std::size_t commentLength = GetU16(header + 32);
      const std::size_t total = 46 + nameLength + extraLength + commentLength;
      if (pos + total > central.size()) return Broken("bad central header");
      const std::uint32_t local32 = GetU32(header + 42);
      std::uint64_t newLocal = 0;
      if (local32 == kMax32) {
        // kMax32 means the real offset lies in the ZIP64 extra field. The helper returns its
        // position within the header, or a negative value when it is absent.
        const std::int64_t at = Zip64LocalOffsetPosition(header, nameLength, extraLength);
        if (at < 0) return Broken("ZIP64 offset missing");
        const std::uint64_t local = GetU64(header + at);
        newLocal = local + delta;
        patches_.push_back({start + pos + static_cast<std::uint64_t>(at), Bytes64(newLocal)});
      } else {
        newLocal = local32 + delta;
        // kMax32 itself would read as a ZIP64 marker, so a 32-bit offset must stay below it.
        if (newLocal >= kMax32) return TooLarge();
        patches_.push_back({start + pos + 42, Bytes32(newLocal)});
      }
      std::vector<std::uint8_t> signature;
      // Reads 4 bytes at the adjusted offset, so that a wrong delta is refused before anything is
      // written.
      if (PReadAll(fd_, signature, 4, newLocal) != 0 ||
          GetU32(signature.data()) != kLocalHeaderSignature) {
        return Broken("no local header at an adjusted offset");
      }
      pos += total;
    }
    return kResultOk;
  }

  int fd_;
  std::uint64_t fileSize_;
  TReport& report_;
  std::vector<TPatch> patches_;
};

}  // namespace

std::int32_t AdjustSelfExtractor(const std::string& path, TReport& report) {
  TFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.Valid())
    return report.Fail(SystemFailure(kErrorFileOpen, "zip error: cannot open " + path, errno));
  struct stat info {};
  // A file that cannot be examined or is not regular is refused without a report message.
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return kErrorFileOpen;
  TAdjuster adjuster(fd.Get(), static_cast<std::uint64_t>(info.st_size), report);
  const std::int32_t result = adjuster.Run();
  if (result != kResultOk) return result;
  // A failing close counts as a write failure.
  if (const int error = fd.Close(); error != 0) return WriteErrorResult(error);
  return kResultOk;
}

}  // namespace dlls
