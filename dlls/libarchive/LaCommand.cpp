/*
 * Shares command running, archive opening and extraction among the libarchive-backed libraries.
 * RunCommand parses the line and runs the body under a progress window inside a reporting wrapper.
 * OpenForCommand and OpenSource open a TLaSource with and without reporting the failure. Extract
 * takes one of two paths. A source without a listing whose names are plain literal names is read
 * in a single walk; each chosen member is fed to an extract session through a TWalkedMember, and
 * hard links are deferred to a later listing. Otherwise the source is listed and the selected
 * members are extracted in archive order.
 */
#include "dlls/libarchive/LaCommand.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include "dlls/common/FileUtil.h"
#include "dlls/common/NameMatch.h"

namespace dlls::la {
namespace {

// The member a walk over the archive is at, as the source the extractor reads it from.
class TWalkedMember final : public TMemberSource {
 public:
  // The session never looks members up; it only reads the one it is given.
  const std::vector<TMember>& Members() const override { return none_; }
  std::int32_t Read(const TMember& /*member*/, const TSink& sink) override {
    // Ignores which member is asked for and reads the data of the header the walk is at. Reading
    // must have been called for that header first.
    return (*read_)(sink).Code;
  }
  // Keeps a pointer to the walk's reader, which is valid only while that header's visit lasts.
  void Reading(const TLaSource::TReadData& read) { read_ = &read; }

 private:
  std::vector<TMember> none_;
  const TLaSource::TReadData* read_ = nullptr;
};

// Whether a member is one Leave names; a member with an unsafe name goes on to the extractor,
// which refuses it.
bool Left(const TExtraction& extraction, const TMember& member) {
  // Without Leave, no member is left out.
  if (!extraction.Leave) return false;
  std::string relative;
  // Unsafe names are not left out here, so the extractor sees them and reports them.
  if (SafeRelativePath(member.Name, extraction.Options.JunkPaths, relative) != TMemberPath::Safe) {
    return false;
  }
  // Joins with one slash. Destination "out" or "out/" with "a/b" gives "out/a/b", and an empty
  // destination gives "a/b".
  const std::string target = extraction.Destination.empty() || extraction.Destination.ends_with('/')
                                 ? extraction.Destination + relative
                                 : extraction.Destination + "/" + relative;
  return extraction.Leave(member, target);
}

// Whether each name selects exactly the members of its own name, so that members can be chosen
// as they come: no wildcards, and no literal spelling that differs from the name.
bool SelectsByName(const TExtraction& extraction) {
  // {"a.txt"} streams unless LiteralName spells it differently. {"*.txt"} needs a listing. No
  // names at all also streams, and then every member is chosen.
  return std::none_of(
      extraction.Names.begin(), extraction.Names.end(), [&](const std::string& name) {
        return HasWildcards(name) || (extraction.Library->LiteralName != nullptr &&
                                      extraction.Library->LiteralName(name) != name);
      });
}

std::int32_t Failed(const TExtraction& extraction, const TResult& result, TReport& report) {
  // Reports the walk or listing failure with the tool's name and returns the code that Fail gives
  // back.
  return report.Fail({result.Code, std::string(extraction.Options.Tool) + ": " + result.Message});
}

bool MakeDestination(const TExtraction& extraction, TReport& report) {
  if (MakeFolders(extraction.Destination)) return true;
  report.Error(std::string(extraction.Options.Tool) + ": cannot create the folder " +
               extraction.Destination);
  return false;
}

// The listed members the names select, extracted in archive order.
std::int32_t ExtractListed(TLaSource& source, const TExtraction& extraction,
                           const TProgress& progress, TReport& report) {
  std::vector<const TMember*> selected;
  // Selection comes before folder creation, so selection errors are reported even when the folder
  // cannot be made.
  const std::int32_t selection =
      SelectMembers(*extraction.Library, source.Members(), extraction.Names,
                    extraction.Options.Tool, selected, report);
  std::vector<const TMember*> members;
  for (const TMember* member : selected) {
    if (!Left(extraction, *member)) members.push_back(member);
  }
  if (!MakeDestination(extraction, report)) return kErrorCannotWrite;
  const std::int32_t result =
      ExtractMembers(source, members, extraction.Destination, extraction.Options, progress, report);
  // An extraction failure wins over the selection's code.
  return result != kResultOk ? result : selection;
}

// One pass: each member the names select is extracted as the archive gives it. A hard link
// reads the data of a member before it, so those wait for a listing after the pass.
std::int32_t ExtractStreamed(TLaSource& source, const TExtraction& extraction,
                             const TProgress& progress, TReport& report) {
  if (!MakeDestination(extraction, report)) return kErrorCannotWrite;
  const std::vector<std::string>& names = extraction.Names;
  // Marks which names met a member, so that names matching nothing can be reported after the walk.
  std::vector<bool> matched(names.size(), false);
  std::vector<std::uint64_t> hardLinks;
  TWalkedMember walked;
  TExtractSession session(walked, extraction.Destination, extraction.Options, progress, report);
  bool stopped = false;
  const TResult walk = source.Walk(
      [&](const TMember& member, archive_entry* entry, const TLaSource::TReadData& read) {
        bool chosen = names.empty();
        for (std::size_t i = 0; i < names.size(); ++i) {
          // There is no break, so a name given twice is marked matched in both places.
          if (names[i] == member.Name) chosen = matched[i] = true;
        }
        // An empty result lets the walk go on to the next header.
        if (!chosen || Left(extraction, member)) return TResult{};
        if (::archive_entry_hardlink(entry) != nullptr) {
          // The member's Position is its index in the listing that List later rebuilds, since both
          // count headers from the start after a reopen.
          hardLinks.push_back(member.Position);
          return TResult{};
        }
        // The adapter is pointed at this header before Add, because the session reads through it.
        walked.Reading(read);
        if (session.Add(member)) return TResult{};
        stopped = true;
        // The cancel code only stops the walk. The session's own result is what gets returned.
        return TResult{kErrorUserCancel, ""};  // ends the walk; the session has the reason
      });
  // Finish runs on every path, including a stopped walk, before any result is returned.
  std::int32_t result = session.Finish();
  if (stopped) return result;
  if (!walk.Ok()) return Failed(extraction, walk, report);
  if (!hardLinks.empty()) {
    // List reopens the archive and rebuilds the members, after which the deferred positions index
    // them.
    if (const TResult listed = source.List(); !listed.Ok())
      return Failed(extraction, listed, report);
    std::vector<const TMember*> links;
    for (const std::uint64_t position : hardLinks) links.push_back(&source.Members()[position]);
    const std::int32_t linked =
        ExtractMembers(source, links, extraction.Destination, extraction.Options, progress, report);
    // The first failure is kept; hard-link failures show only if the walk's extraction succeeded.
    if (result == kResultOk) result = linked;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (matched[i]) continue;
    report.Error(std::string(extraction.Options.Tool) + ": no member matches " + names[i]);
    // Unmatched names turn a success into kErrorNoFiles but never replace an earlier failure.
    if (result == kResultOk) result = kErrorNoFiles;
  }
  return result;
}

}  // namespace

std::int32_t RunCommand(HWND window, const char* line, char* output, std::uint32_t outputSize,
                        const TCommandSyntax& syntax, std::string_view tool,
                        const TCommandBody& body) {
  return RunReportingCommand(
      [&](TReport& report) -> std::int32_t {
        // A null line gives kErrorCommandLine without a message.
        if (line == nullptr) return kErrorCommandLine;
        TCommandLine command;
        std::string error;
        if (!ParseCommand(line, syntax, command, error)) {
          report.Error(std::string(tool) + ": " + error);
          return kErrorCommandLine;
        }
        const TProgress progress(OwnerWindow() != nullptr ? OwnerWindow() : window);
        // The body shares this progress window, and End runs after the body returns.
        const std::int32_t result = body(command, progress, report);
        progress.End();
        return result;
      },
      output, outputSize);
}

std::unique_ptr<TLaSource> OpenForCommand(std::vector<std::string> volumes, TFormats formats,
                                          TReport& report, std::int32_t& result,
                                          std::string_view tool, TLaSource::TListing listing) {
  TResult opened;
  std::unique_ptr<TLaSource> source = TLaSource::Open(std::move(volumes), formats, opened, listing);
  // On success, result is left as the caller set it.
  if (!source) result = report.Fail({opened.Code, std::string(tool) + ": " + opened.Message});
  return source;
}

std::unique_ptr<TMemberSource> OpenSource(std::vector<std::string> volumes, TFormats formats,
                                          std::int32_t& result) {
  TResult opened;
  std::unique_ptr<TLaSource> source = TLaSource::Open(std::move(volumes), formats, opened);
  // Unlike OpenForCommand, result is always overwritten, with the success code when the open
  // works.
  result = opened.Code;
  return source;
}

std::int32_t Extract(TLaSource& source, const TExtraction& extraction, const TProgress& progress,
                     TReport& report) {
  // A source opened with HeaderOnly has no members. A listed archive with no members also takes
  // the unlisted path, which only costs another read.
  const bool listed = !source.Members().empty();
  // A plain compressed file's one member is measured by a listing.
  const bool raw = (source.FormatCode() & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
  // Names with wildcards or other literal spellings need the whole listing before anything can be
  // selected, so they fall through to List.
  if (!listed && !raw && SelectsByName(extraction)) {
    return ExtractStreamed(source, extraction, progress, report);
  }
  if (!listed) {
    if (const TResult result = source.List(); !result.Ok())
      return Failed(extraction, result, report);
  }
  return ExtractListed(source, extraction, progress, report);
}

}  // namespace dlls::la
