// Steps the three libarchive libraries' commands share: reading the line, opening the archive,
// and extracting the members the names select below a destination folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dlls/common/ArchiveEntries.h"
#include "dlls/common/CommandLine.h"
#include "dlls/common/Extractor.h"
#include "dlls/common/Progress.h"
#include "dlls/common/Report.h"
#include "dlls/libarchive/LaSource.h"

namespace dlls::la {

// Runs a command entry: reads the line with the library's syntax (a line it cannot read is
// reported and gives kErrorCommandLine), then the body with the owner window's progress.
using TCommandBody = std::function<std::int32_t(const TCommandLine&, const TProgress&, TReport&)>;
std::int32_t RunCommand(HWND window, const char* line, char* output, std::uint32_t outputSize,
                        const TCommandSyntax& syntax, std::string_view tool,
                        const TCommandBody& body);

// Opens an archive for a command, reporting why it cannot be opened. HeaderOnly leaves the
// headers unread, for an extraction that reads the archive once.
std::unique_ptr<TLaSource> OpenForCommand(std::vector<std::string> volumes, TFormats formats,
                                          TReport& report, std::int32_t& result,
                                          std::string_view tool,
                                          TLaSource::TListing listing = TLaSource::TListing::All);

// The reading entries' opener over a source: the source, or null with the result code.
std::unique_ptr<TMemberSource> OpenSource(std::vector<std::string> volumes, TFormats formats,
                                          std::int32_t& result);

// An extraction: the members the names select (less those Leave names, given the member and
// where it would be written) written below the destination, which is created first. From a
// source opened without its listing, the archive is read once, each member extracted as it
// comes, when the names select by name alone (no wildcards); hard links are extracted after.
struct TExtraction {
  const TReadingLibrary* Library = nullptr;
  std::vector<std::string> Names;
  std::string Destination;
  TExtractOptions Options;
  std::function<bool(const TMember& member, const std::string& target)> Leave;
};
std::int32_t Extract(TLaSource& source, const TExtraction& extraction, const TProgress& progress,
                     TReport& report);

}  // namespace dlls::la
