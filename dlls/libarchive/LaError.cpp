/*
 * Turns libarchive failures into result codes and messages of the form "what: libarchive's text".
 * Reader failures are sorted first by errno and then by words in libarchive's message. Writer
 * failures are out of memory, a system write error or a plain cannot-write.
 */
#include "dlls/libarchive/LaError.h"

#include <archive.h>

#include <cerrno>
#include <string>

namespace dlls::la {
namespace {

// A plain substring search, case-sensitive.
bool Says(std::string_view message, std::string_view word) {
  return message.find(word) != std::string_view::npos;
}

// libarchive marks format errors with EILSEQ and its own with -1 or EINVAL; any other positive
// number is the system's.
bool IsSystemError(int error) {
  return error > 0 && error != EILSEQ && error != EINVAL;
}

std::int32_t CodeFromMessage(std::string_view message) {
  // The first letter is left off so that "Encrypted" and "encrypted", or "Password" and
  // "password", both match.
  if (Says(message, "ncrypt") || Says(message, "assphrase") || Says(message, "assword")) {
    return kErrorPassword;
  }
  if (Says(message, "nsupported") || Says(message, "not supported") ||
      Says(message, "nknown compression") || Says(message, "nknown codec")) {
    return kErrorMethod;
  }
  if (Says(message, "nrecognized archive format")) return kErrorUnknownType;
  // Any message with no known word, including an empty one, counts as damage.
  return kErrorBrokenArchive;
}

std::string Describe(archive* handle, std::string_view what) {
  const char* text = handle != nullptr ? ::archive_error_string(handle) : nullptr;
  std::string line(what);
  line += ": ";
  // A null handle, or one with no error text, gets the fixed damaged-archive wording.
  line += text != nullptr ? text : "the archive is damaged";
  return line;
}

}  // namespace

TResult ReadFailure(archive* reader, std::string_view what) {
  // A null reader gives errno 0 and empty text, which classify as a broken archive.
  const int error = reader != nullptr ? ::archive_errno(reader) : 0;
  const char* text = reader != nullptr ? ::archive_error_string(reader) : nullptr;
  const std::string_view message = text != nullptr ? text : "";
  if (error == ENOMEM) return {kErrorOutOfMemory, Describe(reader, what)};
  if (IsSystemError(error)) {
    // These errnos mean the file could not be reached, so they give the open code. Other system
    // errors are read failures.
    const bool missing = error == ENOENT || error == EACCES || error == EISDIR || error == ENOTDIR;
    return {missing ? kErrorFileOpen : kErrorCannotRead, Describe(reader, what)};
  }
  return {CodeFromMessage(message), Describe(reader, what)};
}

TResult WriterFailure(archive* writer, std::string_view what) {
  const int error = writer != nullptr ? ::archive_errno(writer) : 0;
  if (error == ENOMEM) return {kErrorOutOfMemory, Describe(writer, what)};
  // System errors go through WriteErrorResult. EILSEQ, EINVAL, -1 and 0 all fall to cannot-write.
  if (IsSystemError(error)) return {WriteErrorResult(error), Describe(writer, what)};
  return {kErrorCannotWrite, Describe(writer, what)};
}

TResult EncryptedMember(std::string_view member) {
  return {kErrorPassword, std::string(member) + ": encrypted, and no password can be given"};
}

}  // namespace dlls::la
