// Capture of named streams: the archiver libraries pack only a file's main data, so each named
// stream a file carries is copied into a side file next to it, named after the file and the
// stream with the two StreamSeparator characters in place of the characters a file name cannot
// hold (a.txt;Zone.Identifier;$DATA). Side files go on the pack list and, when this step made
// them, on ExtraFiles, which the facade deletes after packing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archiver/ArchiverOptions.h"
#include "framework/Strings.h"
#include "platform/FileSearch.h"
#include "platform/FileTime.h"
#include "platform/NamedStreams.h"

namespace archiver {

// The state of one stream enumeration: the backup reader over the file (none when the file
// could not be opened) and the current stream's name, size and attribute word.
struct StreamCursor {
  std::unique_ptr<platform::TBackupReader> Reader;
  std::u16string Name;  // empty for the unnamed data stream
  std::uint64_t Size = 0;
  std::uint32_t Attributes = 0;
};

// Opens the file's streams and reads the first header; false when there is none (a volume
// without named streams, a file that cannot be opened).
bool OpenStreams(const std::string& fileName, StreamCursor& cursor);
// Skips to the next stream's header; false at the end.
bool NextStream(StreamCursor& cursor);
void CloseStreams(StreamCursor& cursor);

// Whether the volume holding the file keeps named streams.
bool VolumeHasNamedStreams(const std::string& fileName);

// ":" becomes the separator's first character, a 0x05 right after a ":" (the marker of
// document property streams) its second. A separator of other than two characters changes
// nothing.
std::u16string MapStreamName(std::u16string_view streamName, std::string_view separator);

// Copies a stream into a new side file that gets the attribute word and the times of the file
// carrying the stream. Nothing happens when the source cannot be opened or a file of the side
// file's name exists (or the name is itself a stream's). A failing read, write or time setting
// raises EOSError and leaves no side file. True when the side file was made.
bool CopyStreamToFile(const std::string& sourceName, const std::string& sideFileName,
                      std::uint32_t attributes, platform::TFileTime creationTime,
                      platform::TFileTime lastAccessTime, platform::TFileTime lastWriteTime,
                      std::uint64_t size);

// Tells, without opening a file, whether it can carry named streams: the volume is asked once per
// folder, and on a volume that keeps them the file's attribute names are listed once. A search
// keeps one probe for all its files.
class TNamedStreamProbe {
 public:
  // False only when the file certainly has no named stream.
  bool MayHaveStreams(const std::string& fileName);

 private:
  std::string folder_;
  bool folderKnown_ = false;
  bool folderHasStreams_ = false;
};

// Copies every named stream of the file into its side file: the side file's name (stored name
// + mapped stream name) goes on the result list, its full path on extraFiles when it was made.
void CaptureExtraStreams(framework::TStrings& result, framework::TStrings& extraFiles,
                         const std::string& fullName, const TArchiverOptions& options,
                         const platform::TSearchRec& entry, const std::string& separator,
                         const std::string& storedName);
// The same with the search's probe, so that files without streams are never opened.
void CaptureExtraStreams(framework::TStrings& result, framework::TStrings& extraFiles,
                         const std::string& fullName, const platform::TSearchRec& entry,
                         const std::string& separator, const std::string& storedName,
                         TNamedStreamProbe& probe);

}  // namespace archiver
