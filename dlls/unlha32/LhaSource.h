// LHA archives as a member source, read with liblhasa (every header level, -lh0- to -lh7-,
// -lzs-, -lz5-, -pm0- to -pm2-, folders and links): UNLHA32.DLL's reading entries, listing,
// checking, extraction and the rewriting of archives all go through it.
#pragma once

#include <memory>
#include <string>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/MemberSource.h"

namespace dlls {

// Opens an LHA archive and reads every member header; null with the result code on failure.
std::unique_ptr<TMemberSource> OpenLhaSource(const std::string& path, std::int32_t& result);

// How UNLHA32.DLL's reading entries open archives and read ExtractMem's line.
extern const TReadingLibrary kLhaReadingLibrary;

}  // namespace dlls
