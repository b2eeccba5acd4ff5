// Archives written through libarchive into an open file (the caller's temporary file): tar in
// pax format (UTF-8 names, nanosecond times, modes, links) under an optional filter, or 7z. Files
// are added from the pack list; members of an existing archive are copied over as they are.
#pragma once

#include <archive.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dlls/common/PackList.h"
#include "dlls/common/Result.h"
#include "dlls/libarchive/LaSource.h"
#include "dlls/libarchive/ParallelGzip.h"

namespace dlls::la {

struct TWriteFormat {
  enum class TKind { Pax, SevenZip };
  enum class TFilter { None, Gzip, Bzip2, Xz, Zstd };
  TKind Kind = TKind::Pax;
  TFilter Filter = TFilter::None;
  int Level = -1;  // 0-9; -1 leaves the default
};

class TLaWriter {
 public:
  // Writes into fd (left open). The result says why when none is returned.
  static std::unique_ptr<TLaWriter> Create(int fd, const TWriteFormat& format, TResult& result);
  ~TLaWriter();
  TLaWriter(const TLaWriter&) = delete;
  TLaWriter& operator=(const TLaWriter&) = delete;

  // Adds a file, folder or link from the disk; a file that cannot be read fails (the archive
  // is then to be thrown away).
  TResult AddItem(const TPackItem& item);
  // Copies a member of another archive with its data.
  TResult CopyMember(const TMember& member, archive_entry* entry, const TLaSource::TReadData& read);
  // Writes the end of the archive; only then is it complete.
  TResult Close();

 private:
  explicit TLaWriter(const TWriteFormat& format);
  TResult WriteHeader(archive_entry* entry, const std::string& name);
  TResult WriteData(const std::uint8_t* data, std::size_t size, const std::string& name);

  static la_ssize_t GzipWrite(archive* handle, void* self, const void* data, std::size_t size);

  TWriteFormat format_;
  std::unique_ptr<TParallelGzip> gzip_;  // gzip on several processors, instead of libarchive's
  archive* writer_ = nullptr;
  bool closed_ = false;
};

}  // namespace dlls::la
