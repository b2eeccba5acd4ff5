// An environment variable set for the lifetime of an object (a library's switches in the tests).
#pragma once

#include <cstdlib>
#include <string>

namespace mupak::testing {

// Sets an environment variable for the lifetime of the object.
class TEnvVar {
 public:
  TEnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old, hadValue_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~TEnvVar() {
    if (hadValue_) {
      ::setenv(name_, saved_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  TEnvVar(const TEnvVar&) = delete;
  TEnvVar& operator=(const TEnvVar&) = delete;

 private:
  const char* name_;
  std::string saved_;
  bool hadValue_ = false;
};

}  // namespace mupak::testing
