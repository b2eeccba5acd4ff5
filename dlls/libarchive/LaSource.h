// Archives read through libarchive as a list of members whose data can be streamed. libarchive
// reads forwards only, so reading a member before the current position opens the archive again
// and skips to it; members read in archive order cost one pass.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dlls/common/Result.h"
#include "platform/FileTime.h"

struct archive;
struct archive_entry;

namespace dlls::la {

// Which formats a library reads.
enum class TFormats {
  Tar,       // tar in all its kinds, cpio and ar, under any filter; plain compressed files
  SevenZip,  // 7z
  Rar,       // RAR 1.5 to 4 and RAR5
};

struct TLaMember {
  enum class TKind { File, Directory, Symlink, Hardlink };
  std::size_t Index = 0;  // position in the archive
  std::string Name;       // ANSI, "/"-separated, folders without a trailing "/"
  TKind Kind = TKind::File;
  std::string LinkTarget;  // ANSI, for links
  std::uint64_t Size = 0;
  bool SizeKnown = true;
  mode_t Mode = 0;  // permission bits
  bool Encrypted = false;
  std::optional<platform::TFileTime> WriteTime, CreateTime, AccessTime;
  struct timespec MTime {};  // the write time as stored, for the file written out

  bool IsDirectory() const { return Kind == TKind::Directory; }
};

// Receives a member's data; false stops the reading (the read gives kErrorUserCancel).
using TDataSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

class TLaSource {
 public:
  // Opens an archive (a multi-volume one as the list of its volumes, first to last). The result
  // says why when none is returned.
  static std::unique_ptr<TLaSource> Open(std::vector<std::string> volumes, TFormats formats,
                                         TResult& result);
  ~TLaSource();
  TLaSource(const TLaSource&) = delete;
  TLaSource& operator=(const TLaSource&) = delete;

  // Every member, read on first use (one pass over the headers).
  const std::vector<TLaMember>& Members(TResult& result);

  // Streams a member's data into the sink, never more than the member declares.
  TResult Read(const TLaMember& member, const TDataSink& sink);

  // One pass over the archive: the visitor sees each member (and libarchive's record of it, valid
  // until the visitor returns) and may read its data before the next one; a failure it returns
  // ends the pass with that result.
  using TReadData = std::function<TResult(const TDataSink& sink)>;
  using TVisitor = std::function<TResult(const TLaMember& member, archive_entry* entry,
                                         const TReadData& read)>;
  TResult Walk(const TVisitor& visitor);

  // libarchive's codes of the first filter and the format (after opening).
  int FilterCode() const { return filterCode_; }
  int FormatCode() const { return formatCode_; }
  // The filters (outermost first) that unpack the data: "gzip", "bzip2"...; none for plain data.
  const std::vector<int>& Filters() const { return filters_; }
  const std::string& ArchivePath() const { return volumes_.front(); }

 private:
  TLaSource(std::vector<std::string> volumes, TFormats formats);
  TResult Reopen();
  // The next header; false at the end (result stays fine) or on failure.
  bool NextHeader(TLaMember& member, TResult& result);
  TResult ReadData(const TLaMember& member, const TDataSink& sink);
  TLaMember Describe(archive_entry* entry, std::size_t index) const;

  std::vector<std::string> volumes_;
  TFormats formats_;
  archive* reader_ = nullptr;
  std::size_t next_ = 0;  // index of the next header the reader gives
  bool dataRead_ = false;
  archive_entry* current_ = nullptr;  // libarchive's record of the header last given
  int filterCode_ = 0;
  int formatCode_ = 0;
  std::vector<int> filters_;
  std::optional<std::vector<TLaMember>> members_;
};

// The method text for members of a source ("tar", "tgz", "7z", "rar"...), at most 7 letters.
std::string MethodText(const TLaSource& source);

}  // namespace dlls::la
