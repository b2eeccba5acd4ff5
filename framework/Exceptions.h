// The framework's exception family. Every error the program raises derives from Exception
// and carries a message meant for the user.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace framework {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A text that does not convert to the value asked for (numbers, dates).
class EConvertError : public Exception {
  using Exception::Exception;
};

// A persistent object asked to take the value of one it does not understand.
class EAssignError : public EConvertError {
  using EConvertError::EConvertError;
};

// A file or folder operation that failed; the message names the file.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int errorCode = 0)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

// An operating-system call that failed; ErrorCode is the errno value.
class EOSError : public Exception {
 public:
  EOSError(std::string message, int errorCode = 0)
      : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

// A call of an operation a class declares but does not implement.
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract Error") {}
  using Exception::Exception;
};

class EAssertionFailed : public Exception {
  using Exception::Exception;
};

class EListError : public Exception {
  using Exception::Exception;
};

// A form file that cannot be read (syntax, unknown property or value).
class EReadError : public Exception {
  using Exception::Exception;
};

// Raises EOSError for the current errno, with what was being done.
[[noreturn]] void RaiseLastOSError(std::string_view what);
[[noreturn]] void RaiseLastOSError(std::string_view what, int errorCode);

// Formats with the framework's placeholders: %s (next argument), %d (next argument as
// given) and %N:s (argument N). Unknown or missing placeholders are copied as they are.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace framework
