// Test support for the fake archiver libraries of tests/fakes: points the library search at
// one variant's folder, records every call the fakes receive (they append to a log file) and
// hands the calls back parsed. Also a scratch folder for archives and files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Library.h"

namespace mupak::testing {

inline std::string FakesFolder(const std::string& variant) {
  return std::string(MUPAK_FAKES_DIR) + "/" + variant;
}

// A folder removed with everything in it when the object goes.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mupak-bind-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string file = *this / name;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// One call a fake received: which library, which entry, the arguments as the fake logged them.
struct TFakeCall {
  std::string Library;  // "<variant folder>/<file name>"
  std::string Entry;
  std::vector<std::string> Args;
};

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

// The library search limited to the given variant folders; the fakes' log in a fresh folder.
class TFakeLibraries {
 public:
  explicit TFakeLibraries(std::vector<std::string> variants)
      : search_(Folders(variants), platform::TSystemSearch::Off),
        log_("FAKE_ARCHIVER_LOG", work_ / "calls.log") {
    for (const char* name :
         {"FAKE_ARCHIVER_RESULT", "FAKE_ARCHIVER_WRITE", "FAKE_ARCHIVER_WRITE_TEXT",
          "FAKE_ARCHIVER_STOP", "FAKE_ARCHIVER_PROGRESS", "FAKE_ARCHIVER_OPEN_FAILS",
          "FAKE_ARCHIVER_CHECK_FAILS", "FAKE_ARCHIVER_UNDATED", "FAKE_ARCHIVER_PROBE"}) {
      ::unsetenv(name);
    }
  }

  const TTempFolder& Work() const { return work_; }

  std::vector<TFakeCall> Calls() const {
    std::vector<TFakeCall> calls;
    std::istringstream in(ReadFile(work_ / "calls.log"));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (std::size_t sep; (sep = line.find('\x1f', start)) != std::string::npos;
           start = sep + 1) {
        fields.push_back(line.substr(start, sep - start));
      }
      fields.push_back(line.substr(start));
      TFakeCall call;
      call.Library = fields.at(0);
      call.Entry = fields.at(1);
      call.Args.assign(fields.begin() + 2, fields.end());
      calls.push_back(std::move(call));
    }
    return calls;
  }
  // The only call recorded; fails the test when there is not exactly one.
  TFakeCall OnlyCall() const {
    const auto calls = Calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? TFakeCall{} : calls.front();
  }
  void ClearCalls() const { std::filesystem::remove(work_ / "calls.log"); }

 private:
  static std::vector<std::string> Folders(const std::vector<std::string>& variants) {
    std::vector<std::string> folders;
    for (const std::string& v : variants) folders.push_back(FakesFolder(v));
    return folders;
  }

  TTempFolder work_;
  platform::TLibrarySearchScope search_;
  TEnvVar log_;
};

}  // namespace mupak::testing
