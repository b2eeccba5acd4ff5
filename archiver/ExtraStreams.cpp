#include "archiver/ExtraStreams.h"

#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/Exceptions.h"
#include "platform/CodePage.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace archiver {
namespace {

constexpr char16_t kPropertyMarker = 0x05;
// Named streams are kept as extended attributes of this name space.
constexpr std::string_view kUserAttributePrefix = "user.";
// No stream name of a real file system comes near this; a larger size means a broken header.
constexpr std::uint32_t kMaxStreamNameBytes = 65536;

std::uint64_t LittleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

bool ReadStreamHeader(StreamCursor& cursor) {
  cursor.Name.clear();
  cursor.Size = 0;
  cursor.Attributes = 0;
  unsigned char header[platform::kStreamHeaderSize] = {};
  std::size_t got = 0;
  if (!cursor.Reader->Read(header, sizeof header, got) || got != sizeof header) return false;
  const auto nameBytes = static_cast<std::uint32_t>(LittleEndian(header + 16, 4));
  if (nameBytes > kMaxStreamNameBytes) return false;
  std::vector<unsigned char> name(nameBytes);
  if (!cursor.Reader->Read(name.data(), name.size(), got) || got != name.size()) return false;
  for (std::size_t i = 0; i + 1 < name.size(); i += 2) {
    cursor.Name.push_back(static_cast<char16_t>(name[i] | (name[i + 1] << 8)));
  }
  cursor.Size = LittleEndian(header + 8, 8);
  cursor.Attributes = static_cast<std::uint32_t>(LittleEndian(header + 4, 4));
  std::uint64_t moved = 0;
  return cursor.Reader->Seek(cursor.Size, moved);
}

// Closes the enumeration on every path.
class TStreamEnumeration {
 public:
  explicit TStreamEnumeration(const std::string& fileName)
      : hasStream_(OpenStreams(fileName, cursor_)) {}
  ~TStreamEnumeration() { CloseStreams(cursor_); }
  TStreamEnumeration(const TStreamEnumeration&) = delete;
  TStreamEnumeration& operator=(const TStreamEnumeration&) = delete;

  bool HasStream() const { return hasStream_; }
  const StreamCursor& Current() const { return cursor_; }
  void Next() { hasStream_ = NextStream(cursor_); }

 private:
  StreamCursor cursor_;
  bool hasStream_;
};

// A side file being written: deleted again unless the copy completes.
class TPendingSideFile {
 public:
  explicit TPendingSideFile(std::string name) : name_(std::move(name)) {}
  ~TPendingSideFile() {
    if (!kept_) platform::DeleteFile(name_);
  }
  TPendingSideFile(const TPendingSideFile&) = delete;
  TPendingSideFile& operator=(const TPendingSideFile&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string name_;
  bool kept_ = false;
};

// A name such as a.txt:Zone.Identifier:$DATA names the stream of an existing file, not a new
// file: with a separator that replaced nothing, the side file would be the stream itself.
bool NamesAStream(const std::string& name) {
  std::string path;
  std::string stream;
  return platform::SplitStreamName(name, path, stream) && platform::FileExists(path);
}

}  // namespace

bool OpenStreams(const std::string& fileName, StreamCursor& cursor) {
  cursor = StreamCursor{};
  if (!VolumeHasNamedStreams(fileName)) return false;
  auto reader = std::make_unique<platform::TBackupReader>(fileName);
  if (!reader->Valid()) return false;
  cursor.Reader = std::move(reader);
  return ReadStreamHeader(cursor);
}

bool NextStream(StreamCursor& cursor) {
  return cursor.Reader && ReadStreamHeader(cursor);
}

void CloseStreams(StreamCursor& cursor) {
  cursor.Reader.reset();
}

bool VolumeHasNamedStreams(const std::string& fileName) {
  return platform::VolumeSupportsUserAttributes(platform::ExpandFileName(fileName));
}

std::u16string MapStreamName(std::u16string_view streamName, std::string_view separator) {
  std::u16string colon = u":";
  std::u16string marker(1, kPropertyMarker);
  if (platform::CharCount(separator) == 2) {
    const std::size_t second = platform::CharLength(separator, 0);
    colon = platform::AnsiToWide(separator.substr(0, second));
    marker = platform::AnsiToWide(separator.substr(second));
  }
  std::u16string mapped;
  for (std::size_t i = 0; i < streamName.size(); ++i) {
    if (streamName[i] != u':') {
      mapped.push_back(streamName[i]);
      continue;
    }
    mapped += colon;
    if (i + 1 < streamName.size() && streamName[i + 1] == kPropertyMarker) {
      mapped += marker;
      ++i;
    }
  }
  return mapped;
}

bool CopyStreamToFile(const std::string& sourceName, const std::string& sideFileName,
                      std::uint32_t attributes, platform::TFileTime creationTime,
                      platform::TFileTime lastAccessTime, platform::TFileTime lastWriteTime,
                      std::uint64_t size) {
  platform::TStreamFile source(sourceName);
  if (!source.Valid() || NamesAStream(sideFileName)) return false;
  platform::TFileHandle side = platform::CreateNewFile(sideFileName, attributes);
  if (!side.Valid()) return false;
  TPendingSideFile pending(sideFileName);
  // The whole stream, in pieces, so that streams of any size copy without one huge buffer.
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 20)));
  for (std::uint64_t left = size; left > 0;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    std::size_t got = 0;
    if (!source.Read(buffer.data(), piece, got)) {
      framework::RaiseLastOSError("ストリーム " + sourceName + " を読めません");
    }
    if (!side.Write(buffer.data(), got)) {
      framework::RaiseLastOSError("ファイル " + sideFileName + " に書き込めません");
    }
    if (got < piece) break;  // the stream is shorter than its header said
    left -= got;
  }
  if (!platform::SetFileTimes(side, creationTime, lastAccessTime, lastWriteTime)) {
    framework::RaiseLastOSError("ファイル " + sideFileName + " の日時を設定できません");
  }
  pending.Keep();
  return true;
}

bool TNamedStreamProbe::MayHaveStreams(const std::string& fileName) {
  const std::size_t slash = platform::FindLastChar(fileName, platform::kPathDelimiter);
  std::string folder =
      slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
  if (!folderKnown_ || folder != folder_) {
    folderHasStreams_ = VolumeHasNamedStreams(folder);
    folder_ = std::move(folder);
    folderKnown_ = true;
  }
  if (!folderHasStreams_) return false;
  // The attribute names in one call; a name list that changed meanwhile or cannot be read here
  // (a path too long for one call) leaves the decision to opening the file.
  // On the stack and not filled first: this runs once for every file packed.
  std::array<char, 4096> names;
  const ssize_t length = ::listxattr(fileName.c_str(), names.data(), names.size());
  if (length < 0) return true;
  for (std::size_t pos = 0; pos < static_cast<std::size_t>(length);) {
    const std::string_view name(
        names.data() + pos, ::strnlen(names.data() + pos, static_cast<std::size_t>(length) - pos));
    if (name.size() > kUserAttributePrefix.size() && name.starts_with(kUserAttributePrefix)) {
      return true;
    }
    pos += name.size() + 1;
  }
  return false;
}

void CaptureExtraStreams(framework::TStrings& result, framework::TStrings& extraFiles,
                         const std::string& fullName, const TArchiverOptions& /*options*/,
                         const platform::TSearchRec& entry, const std::string& separator,
                         const std::string& storedName) {
  TNamedStreamProbe probe;
  CaptureExtraStreams(result, extraFiles, fullName, entry, separator, storedName, probe);
}

void CaptureExtraStreams(framework::TStrings& result, framework::TStrings& extraFiles,
                         const std::string& fullName, const platform::TSearchRec& entry,
                         const std::string& separator, const std::string& storedName,
                         TNamedStreamProbe& probe) {
  if (entry.SpecialFile) return;  // no data, no streams; never opened
  if (!probe.MayHaveStreams(fullName)) return;
  for (TStreamEnumeration streams(fullName); streams.HasStream(); streams.Next()) {
    const StreamCursor& stream = streams.Current();
    if (stream.Name.empty()) continue;
    const std::string mapped = platform::WideToAnsi(MapStreamName(stream.Name, separator));
    // The file is reached by its full name; the list holds the name as it is stored.
    const std::string sourceName = fullName + platform::WideToAnsi(stream.Name);
    const std::string sideFile = fullName + mapped;
    const bool created =
        CopyStreamToFile(sourceName, sideFile, stream.Attributes, entry.CreationTime,
                         entry.LastAccessTime, entry.LastWriteTime, stream.Size);
    result.Add(storedName + mapped);
    if (created) extraFiles.Add(platform::ExpandFileName(sideFile));
  }
}

}  // namespace archiver
