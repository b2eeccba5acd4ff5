#include "dlls/unlha32/LhaSource.h"

#include <fcntl.h>
#include <lha_reader.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "dlls/common/FileUtil.h"
#include "dlls/lha/Crc16.h"
#include "dlls/lha/LhaLayout.h"
#include "dlls/lha/LhaSwitches.h"
#include "platform/CodePage.h"
#include "platform/FileTime.h"

namespace dlls {
namespace {

constexpr std::size_t kChunk = 1 << 16;

// liblhasa reads through these. It asks for a few bytes at a time, so the archive is read in
// large pieces and handed out from a buffer.
struct TBufferedArchive {
  int Fd = -1;
  std::vector<std::uint8_t> Buffer = std::vector<std::uint8_t>(kChunk);
  std::size_t At = 0;   // the next byte to hand out
  std::size_t End = 0;  // the end of what the buffer holds

  void Reset(int fd) {
    Fd = fd;
    At = End = 0;
  }
};

// Fills the whole request unless the archive ends: liblhasa takes a short read for its end.
int StreamRead(void* handle, void* buffer, std::size_t size) {
  auto& archive = *static_cast<TBufferedArchive*>(handle);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    if (archive.At == archive.End) {
      if (size - done >= archive.Buffer.size()) {
        const ssize_t got = ::read(archive.Fd, out + done, size - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        continue;
      }
      const ssize_t got = ::read(archive.Fd, archive.Buffer.data(), archive.Buffer.size());
      if (got < 0) return -1;
      if (got == 0) break;
      archive.At = 0;
      archive.End = static_cast<std::size_t>(got);
    }
    const std::size_t take = std::min(size - done, archive.End - archive.At);
    std::memcpy(out + done, archive.Buffer.data() + archive.At, take);
    archive.At += take;
    done += take;
  }
  return static_cast<int>(done);
}

int StreamSkip(void* handle, std::size_t bytes) {
  auto& archive = *static_cast<TBufferedArchive*>(handle);
  const std::size_t held = std::min(bytes, archive.End - archive.At);
  archive.At += held;
  bytes -= held;
  if (bytes == 0) return 1;
  return ::lseek(archive.Fd, static_cast<off_t>(bytes), SEEK_CUR) >= 0 ? 1 : 0;
}

void StreamClose(void*) {}

const LHAInputStreamType kStreamType = {StreamRead, StreamSkip, StreamClose};

// What the extended headers of a level 1-3 header say about the names: the UTF-16 name and
// folder (0x44, 0x45) converted to UTF-8, empty when absent, and the code page of the others
// (0x46), 0 when absent. Every size is checked against the raw header.
void NameHeaders(const LHAFileHeader& header, std::string& name, std::string& folder,
                 std::uint32_t& codePage) {
  const std::uint8_t* raw = header.raw_data;
  const std::size_t size = header.raw_data_len;
  std::size_t at = 0;
  std::size_t sizeBytes = 2;
  switch (header.header_level) {
    case 1:
      if (size < 22) return;
      at = 22 + raw[21] + 3;
      break;
    case 2:
      at = 24;
      break;
    case 3:
      at = 28;
      sizeBytes = 4;
      break;
    default:
      return;
  }
  const auto readSize = [&](std::size_t from) {
    std::size_t value = 0;
    for (std::size_t i = sizeBytes; i-- > 0;) value = (value << 8) | raw[from + i];
    return value;
  };
  const auto utf16 = [](const std::uint8_t* data, std::size_t length) {
    std::string bytes(reinterpret_cast<const char*>(data), length);
    // Parts are separated by 0xFFFF.
    std::string utf8;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      if (bytes[i] == '\xFF' && bytes[i + 1] == '\xFF') {
        utf8 += platform::ConvertEncoding(bytes.substr(0, i), "UTF-16LE", "UTF-8") + "/";
        bytes.erase(0, i + 2);
        i = static_cast<std::size_t>(-2);
      }
    }
    return utf8 + platform::ConvertEncoding(bytes, "UTF-16LE", "UTF-8");
  };
  for (int guard = 0; guard < 256 && at + sizeBytes <= size; ++guard) {
    const std::size_t extSize = readSize(at);
    if (extSize == 0 || extSize < 1 + sizeBytes) return;
    const std::size_t start = at + sizeBytes;  // the type byte
    if (start + extSize > size) return;
    const std::uint8_t type = raw[start];
    const std::size_t dataLength = extSize - 1 - sizeBytes;
    if (type == 0x44) name = utf16(raw + start + 1, dataLength);
    if (type == 0x46 && dataLength == 4)
      codePage = raw[start + 1] | raw[start + 2] << 8 | raw[start + 3] << 16 |
                 static_cast<std::uint32_t>(raw[start + 4]) << 24;
    if (type == 0x45) {
      folder = utf16(raw + start + 1, dataLength);
      while (!folder.empty() && folder.back() == '/') folder.pop_back();
    }
    at = start + 1 + dataLength;
  }
}

// Names in the code page the header names; without one, UTF-8 from Unix hosts and names that
// are UTF-8, CP932 from others, as DOS and Windows wrote them.
std::string ToUtf8(const std::string& stored, std::uint8_t osType, std::uint32_t codePage) {
  if (codePage == 932) return platform::ConvertEncoding(stored, "CP932", "UTF-8");
  if (codePage == 65001 || osType == LHA_OS_TYPE_UNIX || platform::IsValidUtf8(stored))
    return stored;
  return platform::ConvertEncoding(stored, "CP932", "UTF-8");
}

TMember ToMember(const LHAFileHeader& header, std::uint64_t position) {
  TMember member;
  std::string name, folder;
  std::uint32_t codePage = 0;
  NameHeaders(header, name, folder, codePage);
  if (name.empty() && header.filename != nullptr)
    name = ToUtf8(header.filename, header.os_type, codePage);
  if (folder.empty() && header.path != nullptr) {
    folder = ToUtf8(header.path, header.os_type, codePage);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
  }
  std::string full = folder.empty() ? name : name.empty() ? folder : folder + "/" + name;
  // A link is stored as "path|target" (split into folder and name at its last "/"); liblhasa
  // splits its own copy, the UTF-16 one is ours to.
  if (header.symlink_target != nullptr) full = full.substr(0, full.find('|'));
  member.Name = platform::Utf8ToAnsi(full);
  member.Size = header.length;
  member.CompressedSize = header.compressed_length;
  member.Crc = header.crc;
  member.Method = header.compress_method;
  member.OsType = header.os_type;
  if (header.symlink_target != nullptr) {
    member.Kind = TMemberKind::Symlink;
    member.LinkTarget = header.symlink_target;
  } else if (std::strcmp(header.compress_method, LHA_COMPRESS_TYPE_DIR) == 0) {
    member.Kind = TMemberKind::Directory;
  }
  if (LHA_FILE_HAVE_EXTRA(&header, LHA_FILE_UNIX_PERMS))
    member.UnixMode = header.unix_perms & 07777;
  member.DosAttributes = member.IsDirectory() ? kDosDirectory : kDosArchive;
  if (member.UnixMode != 0 && (member.UnixMode & 0200) == 0) member.DosAttributes |= kDosReadOnly;
  platform::UnixTimeToLocalDosDateTime(header.timestamp, member.DosDate, member.DosTime,
                                       platform::TDosRange::Clamp);
  member.Times.Write = platform::UnixTimeToFileTime(header.timestamp);
  if (LHA_FILE_HAVE_EXTRA(&header, LHA_FILE_WINDOWS_TIMESTAMPS)) {
    member.Times.Write = header.win_modification_time;
    member.Times.Access = header.win_access_time;
    member.Times.Create = header.win_creation_time;
  }
  member.Position = position;
  return member;
}

struct TReaderFree {
  void operator()(LHAReader* reader) const { lha_reader_free(reader); }
};
struct TStreamFree {
  void operator()(LHAInputStream* stream) const { lha_input_stream_free(stream); }
};

class TLhaSource : public TMemberSource {
 public:
  std::int32_t Open(const std::string& path) {
    fd_ = TFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.Valid()) return kErrorFileOpen;
    if (!Restart()) return kErrorOutOfMemory;
    while (LHAFileHeader* header = lha_reader_next_file(reader_.get())) {
      members_.push_back(ToMember(*header, members_.size()));
      methods_.push_back(header->compress_method);
    }
    next_ = members_.size();
    if (members_.empty()) {
      // An empty archive is a single end byte; anything else is no LHA archive.
      std::uint8_t end = 0xFF;
      struct stat info {};
      if (::fstat(fd_.Get(), &info) != 0 || info.st_size != 1 ||
          PReadAll(fd_.Get(), &end, 1, 0) != 0 || end != 0)
        return kErrorUnknownType;
      return kResultOk;
    }
    // liblhasa ends its list quietly at a header it cannot read: the headers' own sizes must
    // lead to the same members, or the archive is damaged (cut short, a header changed).
    std::vector<lha::TLhaSpan> spans;
    if (const TResult layout = lha::LhaSpans(fd_.Get(), spans); !layout.Ok()) return layout.Code;
    if (spans.size() != members_.size()) return kErrorBrokenArchive;
    return kResultOk;
  }

  const std::vector<TMember>& Members() const override { return members_; }

  std::int32_t CheckHeader(const TMember& member) override {
    if (member.Position >= members_.size()) return kErrorInternal;
    if (member.IsDirectory() || member.IsSymlink()) return kResultOk;
    std::string method = methods_[member.Position];
    return lha_decoder_for_name(method.data()) == nullptr ? kErrorMethod : kResultOk;
  }

  std::int32_t Read(const TMember& member, const TSink& sink) override {
    if (member.Position >= members_.size()) return kErrorInternal;
    if (member.IsDirectory() || member.IsSymlink()) return kResultOk;
    if (const std::int32_t check = CheckHeader(member); check != kResultOk) return check;
    LHAFileHeader* header = Seek(member.Position);
    if (header == nullptr) return kErrorBrokenArchive;
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t done = 0;
    std::uint16_t crc = 0;
    while (done < header->length) {
      const std::size_t got = lha_reader_read(reader_.get(), buffer.data(), buffer.size());
      if (got == 0) break;
      crc = lha::Crc16(crc, buffer.data(), got);
      done += got;
      if (!sink(buffer.data(), got)) return kErrorUserCancel;
    }
    if (done != header->length) return kErrorBrokenArchive;
    return crc == header->crc ? kResultOk : kErrorFileCrc;
  }

 private:
  bool Restart() {
    reader_.reset();
    stream_.reset();
    if (::lseek(fd_.Get(), 0, SEEK_SET) != 0) return false;
    archive_.Reset(fd_.Get());
    stream_.reset(lha_input_stream_new(&kStreamType, &archive_));
    if (!stream_) return false;
    reader_.reset(lha_reader_new(stream_.get()));
    if (!reader_) return false;
    lha_reader_set_dir_policy(reader_.get(), LHA_READER_DIR_PLAIN);
    next_ = 0;
    return true;
  }

  // The header of the member at position, with the reader at its data: forwards from where the
  // reader is, from the start again for a member behind it.
  LHAFileHeader* Seek(std::uint64_t position) {
    if (position < next_ && !Restart()) return nullptr;
    LHAFileHeader* header = nullptr;
    while (next_ <= position) {
      header = lha_reader_next_file(reader_.get());
      if (header == nullptr) return nullptr;
      ++next_;
    }
    return header;
  }

  TFd fd_;
  TBufferedArchive archive_;
  std::unique_ptr<LHAInputStream, TStreamFree> stream_;
  std::unique_ptr<LHAReader, TReaderFree> reader_;
  std::uint64_t next_ = 0;  // the position of the member the reader gives next
  std::vector<TMember> members_;
  std::vector<std::string> methods_;
};

bool ReadLhaMemoryCommand(std::string_view line, TCommandLine& command) {
  std::string error;
  TCommandSyntax syntax = lha::LhaSyntax({});
  syntax.BaseFolder = TBaseFolder::None;
  return ParseCommand(line, syntax, command, error);
}

}  // namespace

std::unique_ptr<TMemberSource> OpenLhaSource(const std::string& path, std::int32_t& result) {
  auto source = std::make_unique<TLhaSource>();
  result = source->Open(path);
  if (result != kResultOk) return nullptr;
  return source;
}

const TReadingLibrary kLhaReadingLibrary = {
    .Open = &OpenLhaSource,
    .LiteralName = nullptr,
    .ReadMemoryCommand = &ReadLhaMemoryCommand,
};

}  // namespace dlls
