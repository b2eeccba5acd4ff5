// ARJ archives as a member source: UNARJ32J.DLL's reading entries, listing, checking and
// extraction all go through it.
#pragma once

#include <memory>
#include <string>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/MemberSource.h"

namespace dlls {

// Opens an ARJ archive and reads every member header; null with the result code on failure.
std::unique_ptr<TMemberSource> OpenArjSource(const std::string& path, std::int32_t& result);

// How UNARJ32J.DLL's reading entries open archives and read ExtractMem's line.
extern const TReadingLibrary kArjReadingLibrary;

}  // namespace dlls
