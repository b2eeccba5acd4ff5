// Path rules of the program on POSIX: "/" is the one path delimiter, there are no drives,
// and a backslash or a colon is an ordinary character of a file name. Every function works
// on whole characters of the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr char kPathDelimiter = '/';

// The part after the last delimiter (the whole text when there is none).
std::string ExtractFileName(std::string_view path);
// The part up to and including the last delimiter (empty when there is none).
std::string ExtractFilePath(std::string_view path);
// The folder part without its trailing delimiter, except for the root "/".
std::string ExtractFileDir(std::string_view path);
// The extension: from the last "." of the file-name part on, or empty.
std::string ExtractFileExt(std::string_view path);
// The path with its extension replaced (or added when it has none).
std::string ChangeFileExt(std::string_view path, std::string_view extension);

bool HasTrailingPathDelimiter(std::string_view path);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// Folder joined with a name, with exactly one delimiter between them; the name alone when
// the folder is empty.
std::string JoinPath(std::string_view folder, std::string_view name);

// An absolute, normalised path ("." and ".." resolved lexically) against the current folder.
std::string ExpandFileName(std::string_view path);

// Whether the path names an existing regular file (following links) / folder (following links).
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);

// The process's current folder, and changing it. SetCurrentDir reports failure by its result.
std::string GetCurrentDir();
bool SetCurrentDir(std::string_view path);

// Full path of the running executable, and its folder with a trailing delimiter.
std::string ExecutablePath();
std::string ExecutableDir();

}  // namespace platform
