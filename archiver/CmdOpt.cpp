#include "archiver/CmdOpt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archiver/Archiver.h"
#include "archiver/ArchiverOptions.h"
#include "framework/Exceptions.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace archiver {

FileSpec::FileSpec(std::u16string_view wideName) : item_(platform::WideToAnsi(wideName)) {}

FileSpec::FileSpec(std::wstring_view wideName) : item_(platform::WideToAnsi(wideName)) {}

void FileSpec::AppendNames(std::vector<std::string>& names) const {
  struct Visitor {
    std::vector<std::string>& out;
    void operator()(std::monostate) const {}
    void operator()(const std::string& name) const { out.push_back(name); }
    void operator()(const char* const* array) const {
      for (const char* const* p = array; p && *p; ++p) out.emplace_back(*p);
    }
    void operator()(const framework::TObject* object) const {
      if (const auto* list = dynamic_cast<const framework::TStrings*>(object)) {
        for (const std::string& s : *list) out.push_back(s);
      }
    }
    void operator()(const framework::TVariant& v) const {
      if (!v.IsArray()) {
        out.push_back(v.ToString());
        return;
      }
      for (const framework::TVariant& element : v.AsArray().Elements)
        out.push_back(element.ToString());
    }
  };
  std::visit(Visitor{names}, item_);
}

void TCmdOpt::Add(std::string_view item) {
  Text += ' ';
  Text += item;
}

void TCmdOpt::AddQuoted(std::string_view switchName, std::string_view value) {
  if (IsUnsetText(value)) return;
  if (switchName.empty()) {
    Add("\"" + std::string(value) + "\"");
    return;
  }
  // A switch written with a leading blank is taken as it stands, without the "-".
  const std::string prepared =
      switchName.front() == ' ' ? std::string(switchName.substr(1)) : "-" + std::string(switchName);
  if (SpaceAfterSwitch) {
    Add(prepared + " \"" + std::string(value) + "\"");
  } else {
    Add("\"" + prepared + std::string(value) + "\"");
  }
}

void TCmdOpt::AddNumber(std::string_view switchName, int number) {
  if (number >= 0) Add("-" + std::string(switchName) + std::to_string(number));
}

void TCmdOpt::AddFlag(std::string_view switchName, bool flag) {
  if (flag) Add("-" + std::string(switchName));
}

void TCmdOpt::AddDir(std::string_view switchName, std::string_view folder) {
  if (folder.empty() || IsUnsetText(folder)) return;
  AddPath(switchName, platform::IncludeTrailingPathDelimiter(folder));
}

std::string TCmdOpt::FilterName(const std::string& name) const {
  return NameFilter ? NameFilter(name) : name;
}

void TCmdOpt::AddFile(std::string_view switchName, const std::string& name) {
  // A name the library cannot read back exactly must not reach it as some other name.
  CheckQuotableName(name);
  const std::string filtered = FilterName(name);
  CheckQuotableName(filtered);
  AddPath(switchName, filtered);
}

std::size_t TCmdOpt::AddFiles(std::string_view switchName, const TFileList& files) {
  const auto names = CollectNames(files);
  for (const std::string& name : *names) AddFile(switchName, name);
  return names->Count();
}

std::size_t TCmdOpt::WriteResponseFile(const TFileList& files, const std::string& responseFile) {
  const auto names = CollectNames(files);
  std::string content;
  for (const std::string& name : *names) {
    // Checked before the file is written, so a refused name leaves nothing behind.
    CheckQuotableName(name);
    const std::string filtered = FilterName(name);
    CheckQuotableName(filtered);
    content += '"';
    content += filtered;
    content += "\"\r\n";
  }
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const auto fail = [&responseFile](int error) {
    throw framework::EInOutError(framework::Format("レスポンスファイル %s に書き込めません: %s",
                                                   {responseFile, std::strerror(error)}),
                                 error);
  };
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(responseFile.c_str(), "wb"));
  if (!file) fail(errno);
  if (!content.empty() &&
      std::fwrite(content.data(), 1, content.size(), file.get()) != content.size())
    fail(errno);
  if (std::fclose(file.release()) != 0) fail(errno);
  AddPath("", "@" + responseFile);
  return names->Count();
}

std::unique_ptr<framework::TStringList> CollectNames(const TFileList& files) {
  std::vector<std::string> names;
  for (const FileSpec& item : files) item.AppendNames(names);
  auto list = std::make_unique<framework::TStringList>();
  for (std::string& name : names) {
    if (!name.empty()) list->Add(std::move(name));
  }
  return list;
}

}  // namespace archiver
