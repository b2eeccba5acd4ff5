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

#include "dlls/common/MemberSource.h"

struct archive;
struct archive_entry;

namespace dlls::la {

// Which formats a library reads.
enum class TFormats {
  Tar,       // tar in all its kinds, cpio and ar, under any filter; plain compressed files
  SevenZip,  // 7z
  Rar,       // RAR 1.5 to 4 and RAR5
  Cab,       // Microsoft cabinets (stored, MSZIP, LZX)
};

class TLaSource final : public TMemberSource {
 public:
  // Opens an archive (a multi-volume one as the list of its volumes, first to last) and reads
  // every header once; HeaderOnly stops after the first, enough to tell the format, with no
  // member list. The result says why when none is returned.
  enum class TListing { All, HeaderOnly };
  static std::unique_ptr<TLaSource> Open(std::vector<std::string> volumes, TFormats formats,
                                         TResult& result, TListing listing = TListing::All);
  ~TLaSource() override;
  TLaSource(const TLaSource&) = delete;
  TLaSource& operator=(const TLaSource&) = delete;

  // Empty until the headers are listed (opened with All, or List called).
  const std::vector<TMember>& Members() const override { return members_; }
  // Reads every header from the start: the member list, for reading members in any order.
  TResult List();
  // Streams a member's data into the sink, never more than the member declares; a hard link
  // gives the data of the member it links to.
  std::int32_t Read(const TMember& member, const TSink& sink) override;
  TResult ReadMember(const TMember& member, const TSink& sink);

  // One pass over the archive: the visitor sees each member (and libarchive's record of it, valid
  // until the visitor returns) and may read its data before the next one; a failure it returns
  // ends the pass with that result.
  using TReadData = std::function<TResult(const TSink& sink)>;
  using TVisitor =
      std::function<TResult(const TMember& member, archive_entry* entry, const TReadData& read)>;
  TResult Walk(const TVisitor& visitor);

  // libarchive's code of the format, and of the filters that unpack the data (ARCHIVE_FILTER_GZIP
  // ..., the one the format reads from first; none for plain data).
  int FormatCode() const { return formatCode_; }
  const std::vector<int>& Filters() const { return filters_; }

 private:
  TLaSource(std::vector<std::string> volumes, TFormats formats);
  TResult Reopen();
  // The next header; false at the end (result stays fine) or on failure.
  bool NextHeader(TMember& member, TResult& result);
  TResult ReadData(const TMember& member, bool sizeKnown, const TSink& sink);
  // The member record of a header; also notes its hard-link target and whether it has a size.
  TMember Describe(archive_entry* entry, std::size_t index);

  std::vector<std::string> volumes_;
  TFormats formats_;
  archive* reader_ = nullptr;
  std::size_t next_ = 0;              // index of the next header the reader gives
  bool dataRead_ = false;             // whether the header last given has no unread data
  archive_entry* current_ = nullptr;  // libarchive's record of the header last given
  int formatCode_ = 0;
  std::vector<int> filters_;
  std::vector<TMember> members_;
  // Per member: the member a hard link shares its data with (its own index otherwise).
  std::vector<std::size_t> dataOf_;
  std::vector<bool> sizeKnown_;  // per member: whether its size bounds its data
  std::string method_;
  std::string hardlink_;  // of the header last described: the member it links to
  bool lastSizeKnown_ = true;
};

// The method text for members of a source ("tar", "tgz", "7z", "rar"...), at most 7 letters.
std::string MethodText(const TLaSource& source);

}  // namespace dlls::la
