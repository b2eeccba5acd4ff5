// Steps the three libarchive libraries' commands share: choosing members by the names of a
// command, checking every member, and extracting below a destination folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dlls/common/CommandLine.h"
#include "dlls/common/MemberSource.h"
#include "dlls/common/Progress.h"
#include "dlls/common/Report.h"
#include "dlls/libarchive/LaSource.h"

namespace dlls::la {

// The members the names select, in archive order (all of them without names): a name taken
// literally when a member has it, else as a wildcard; a name selecting nothing is reported and
// gives kErrorNoFiles.
std::int32_t SelectMembers(const std::vector<TMember>& members,
                           const std::vector<std::string>& names,
                           std::vector<const TMember*>& selected, TReport& report,
                           std::string_view who);

// Reads every selected member's data to its end; the first failure is the result.
std::int32_t TestMembers(TLaSource& source, const std::vector<const TMember*>& members,
                         const TProgress& progress, TReport& report, std::string_view who);

// What happens to a file that exists where a member goes: refused, replaced, kept, the member
// written under a free name beside it, or replaced only by a newer member.
enum class TOverwrite { Ask, Always, Skip, RenameNew, Newer };
struct TExtractOptions {
  TOverwrite Overwrite = TOverwrite::Always;
  bool JunkPaths = false;
};

// TODO(core): replaced by the library core's extractor over the member source once it lands.
std::int32_t ExtractMembers(TLaSource& source, const std::vector<const TMember*>& members,
                            const std::string& destination, const TExtractOptions& options,
                            const TProgress& progress, TReport& report, std::string_view who);

// Runs a command entry: reads the line with the library's syntax (a line it cannot read is
// reported and gives kErrorCommandLine), then the body with the owner window's progress.
using TCommandBody =
    std::function<std::int32_t(const TCommandLine&, const TProgress&, TReport&)>;
std::int32_t RunCommand(HWND window, const char* line, char* output, std::uint32_t outputSize,
                        const TCommandSyntax& syntax, std::string_view who,
                        const TCommandBody& body);

// Opens an archive for a command, reporting why it cannot be opened.
std::unique_ptr<TLaSource> OpenForCommand(std::vector<std::string> volumes, TFormats formats,
                                          TReport& report, std::int32_t& result,
                                          std::string_view who);

// Creates a folder and its parents; false when it cannot be had.
bool MakeFolders(const std::string& folder);

}  // namespace dlls::la
