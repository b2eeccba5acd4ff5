// Extraction below a destination folder from any member source: every path is checked before
// anything is written, nothing is written through a link, no member gives more data than it
// declares, each file goes to a temporary file that is renamed into place when complete, and
// existing files are treated as the caller asks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dlls/common/MemberSource.h"
#include "dlls/common/Progress.h"
#include "dlls/common/Report.h"

namespace dlls {

// What happens to a file that already exists where a member goes.
enum class TOverwrite {
  Refuse,   // the member fails with kErrorFileExists
  Replace,  // the file is replaced (a link there is replaced, never written through)
  Skip,     // the member is left out
  Rename,   // the member is written under a free name: "name_1.ext", "name_2.ext", ...
};

struct TExtractOptions {
  TOverwrite Overwrite = TOverwrite::Refuse;
  bool JunkPaths = false;  // only the last part of each name
  // The library's words in its report: "<Tool>: error" lines and "  <DoneVerb>: path".
  std::string_view Tool = "extract";
  std::string_view DoneVerb = "extracting";
};

std::int32_t ExtractMembers(TMemberSource& source, const std::vector<const TMember*>& members,
                            const std::string& destination, const TExtractOptions& options,
                            const TProgress& progress, TReport& report);

class TExtractor;

// The same extraction member by member, for a source that reads its archive once and gives
// each member as it comes: a member with an unsafe name is refused when it comes, after those
// before it were written.
class TExtractSession {
 public:
  TExtractSession(TMemberSource& source, const std::string& destination,
                  const TExtractOptions& options, const TProgress& progress, TReport& report);
  ~TExtractSession();
  TExtractSession(const TExtractSession&) = delete;
  TExtractSession& operator=(const TExtractSession&) = delete;

  // Extracts one member, reading its data from the source; false when the extraction stops.
  bool Add(const TMember& member);
  // Sets the folders' times; the failure that stopped the extraction, else the first member
  // that failed, else kResultOk.
  std::int32_t Finish();

 private:
  std::unique_ptr<TExtractor> extractor_;
};

// A member name made safe to write below a destination folder: "." and empty parts dropped,
// with junkPaths only the last part. Unsafe when the name is absolute or has a ".." part;
// Empty when nothing is left ("./", ".": the destination itself, which such entries name).
enum class TMemberPath { Safe, Empty, Unsafe };
TMemberPath SafeRelativePath(const std::string& name, bool junkPaths, std::string& relative);

}  // namespace dlls
