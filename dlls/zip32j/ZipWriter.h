// Writes a new archive from scratch: our own writer, because the pack path is where the time
// goes. Members are read in 4 MiB chunks; deflate runs on two worker threads while the calling
// thread reads and writes in order; members deflate cannot shrink are stored, decided from a
// sample. Memory stays bounded whatever the folder's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dlls/common/FileUtil.h"
#include "dlls/common/PackList.h"
#include "dlls/common/Progress.h"
#include "dlls/common/Report.h"

namespace dlls {

struct TWriteOptions {
  int Level = 6;  // 0 stores everything
  int Threads = 2;
};

// Writes the items into the temporary file made beside archivePath and renames it into place
// when complete; any failure leaves the target as it was. A file that changes while it is read
// fails the pack. Returns 0 or a result code.
std::int32_t WriteNewArchive(const std::string& archivePath, TTempFile& temp,
                             const std::vector<TPackItem>& items, const TWriteOptions& options,
                             const TProgress& progress, TReport& report);

// Whether two samples of 32 KiB show that deflate would gain (almost) nothing.
bool SamplesLookIncompressible(const std::uint8_t* first, const std::uint8_t* second);
// Reads the samples of an open file's first chunk and tests them; false when they cannot be read.
bool SamplesSayStore(int fd, std::int64_t fileSize);

}  // namespace dlls
