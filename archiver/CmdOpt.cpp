/*
 * Builds the text of one archiver command line, with each switch, number or quoted path appended
 * to Text after a blank. FileSpec holds one item of a caller's file list in a variant and turns it
 * into names through a visitor. File names are checked for quoting before and after the optional
 * NameFilter, and only then are they added. They go either onto the line itself or, one per line,
 * into a response file that the line then names as "@file".
 */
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
  ForEachName([&names](const std::string& name) { names.push_back(name); });
}

void FileSpec::ForEachName(const std::function<void(const std::string&)>& visit) const {
  struct Visitor {
    const std::function<void(const std::string&)>& out;
    void operator()(std::monostate) const {}
    void operator()(const std::string& name) const { out(name); }
    void operator()(const char* const* array) const {
      // A null array stops the loop before its first read, so it yields nothing.
      for (const char* const* p = array; p && *p; ++p) out(*p);
    }
    void operator()(const framework::TObject* object) const {
      // An object that is not a string list fails the cast and yields nothing.
      if (const auto* list = dynamic_cast<const framework::TStrings*>(object)) {
        for (const std::string& s : *list) out(s);
      }
    }
    void operator()(const framework::TVariant& v) const {
      // A single variant gives one name through ToString. An array gives each element's text, in
      // element order.
      if (!v.IsArray()) {
        out(v.ToString());
        return;
      }
      for (const framework::TVariant& element : v.AsArray().Elements) out(element.ToString());
    }
  };
  std::visit(Visitor{visit}, item_);
}

const framework::TStrings* FileSpec::Strings() const {
  const auto* object = std::get_if<const framework::TObject*>(&item_);
  return object ? dynamic_cast<const framework::TStrings*>(*object) : nullptr;
}

void TCmdOpt::Add(std::string_view item) {
  // Each item gets one leading blank, so items stay apart. The first item added to an empty Text
  // leaves it starting with a blank.
  Text += ' ';
  Text += item;
}

void TCmdOpt::AddQuoted(std::string_view switchName, std::string_view value) {
  // An unset value adds nothing at all, not even the switch.
  if (IsUnsetText(value)) return;
  if (switchName.empty()) {
    Add("\"" + std::string(value) + "\"");
    return;
  }
  // A switch written with a leading blank is taken as it stands, without the "-".
  const std::string prepared =
      switchName.front() == ' ' ? std::string(switchName.substr(1)) : "-" + std::string(switchName);
  // Example with switch "o" and value "d": this gives -o "d", otherwise "-od". A switch of " x"
  // gives x "d" or "xd".
  if (SpaceAfterSwitch) {
    Add(prepared + " \"" + std::string(value) + "\"");
  } else {
    Add("\"" + prepared + std::string(value) + "\"");
  }
}

void TCmdOpt::AddNumber(std::string_view switchName, int number) {
  // A negative number counts as unset. For example, AddNumber("r", 2) appends " -r2".
  if (number >= 0) Add("-" + std::string(switchName) + std::to_string(number));
}

void TCmdOpt::AddFlag(std::string_view switchName, bool flag) {
  if (flag) Add("-" + std::string(switchName));
}

void TCmdOpt::AddDir(std::string_view switchName, std::string_view folder) {
  if (folder.empty() || IsUnsetText(folder)) return;
  // The trailing delimiter is added first, so the quoted folder always ends with it.
  AddPath(switchName, platform::IncludeTrailingPathDelimiter(folder));
}

std::string TCmdOpt::FilterName(const std::string& name) const {
  return NameFilter ? NameFilter(name) : name;
}

void TCmdOpt::AddFile(std::string_view switchName, const std::string& name) {
  // A name the library cannot read back exactly must not reach it as some other name.
  CheckQuotableName(name);
  const std::string filtered = FilterName(name);
  // The filter may make a name that cannot be quoted, so its output is checked as well.
  CheckQuotableName(filtered);
  AddPath(switchName, filtered);
}

namespace {

// Calls visit with every non-empty name of the list, in order, without copying the names.
std::size_t ForEachListedName(const TFileList& files,
                              const std::function<void(const std::string&)>& visit) {
  std::size_t count = 0;
  for (const FileSpec& item : files) {
    item.ForEachName([&](const std::string& name) {
      // Empty names are skipped and not counted. The returned count is only the names actually
      // visited.
      if (name.empty()) return;
      visit(name);
      ++count;
    });
  }
  return count;
}

}  // namespace

std::size_t TCmdOpt::AddFiles(std::string_view switchName, const TFileList& files) {
  return ForEachListedName(files, [&](const std::string& name) { AddFile(switchName, name); });
}

std::size_t TCmdOpt::WriteResponseFile(const TFileList& files, const std::string& responseFile) {
  // Every name is checked before the file is written, so a refused name leaves nothing behind;
  // then the names are written as they come, never gathered in memory.
  ForEachListedName(files, [&](const std::string& name) {
    CheckQuotableName(name);
    CheckQuotableName(FilterName(name));
  });
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const auto fail = [&responseFile](int error) {
    throw framework::EInOutError(framework::Format("レスポンスファイル %s に書き込めません: %s",
                                                   {responseFile, std::strerror(error)}),
                                 error);
  };
  // The file is opened in binary mode, so the CR LF pairs are written unchanged. If a write
  // throws, the closer shuts the file.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(responseFile.c_str(), "wb"));
  if (!file) fail(errno);
  const std::size_t count = ForEachListedName(files, [&](const std::string& name) {
    const std::string line = "\"" + FilterName(name) + "\"\r\n";
    if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size()) fail(errno);
  });
  // The file is released before fclose, so the closer cannot close it a second time. A failing
  // close is reported, since buffered lines may not have reached the disk.
  if (std::fclose(file.release()) != 0) fail(errno);
  // The empty switch makes AddQuoted quote the whole "@file" item.
  AddPath("", "@" + responseFile);
  return count;
}

std::unique_ptr<framework::TStringList> CollectNames(const TFileList& files) {
  std::vector<std::string> names;
  // Empty names are gathered here, then dropped while the list is filled.
  for (const FileSpec& item : files) item.AppendNames(names);
  auto list = std::make_unique<framework::TStringList>();
  for (std::string& name : names) {
    if (!name.empty()) list->Add(std::move(name));
  }
  return list;
}

}  // namespace archiver
