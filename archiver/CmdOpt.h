// TCmdOpt accumulates one archiver command line: switches, numbers, quoted paths and file
// names (optionally rewritten by a back-end's name filter), or a response file holding the
// names. FileSpec is one item of a caller's file list; CollectNames flattens a list.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/Strings.h"
#include "framework/Variant.h"

namespace archiver {

// One item of a file list. Every kind a caller may hand over is accepted; kinds that carry no
// names (numbers, characters, Booleans, other objects) yield nothing.
class FileSpec {
 public:
  FileSpec(std::string name) : item_(std::move(name)) {}
  FileSpec(std::string_view name) : item_(std::string(name)) {}
  FileSpec(const char* name) : item_(name ? std::string(name) : std::string()) {}
  FileSpec(std::u16string_view wideName);
  FileSpec(const std::u16string& wideName) : FileSpec(std::u16string_view(wideName)) {}
  FileSpec(const char16_t* wideName) : FileSpec(std::u16string_view(wideName ? wideName : u"")) {}
  FileSpec(std::wstring_view wideName);
  FileSpec(const std::wstring& wideName) : FileSpec(std::wstring_view(wideName)) {}
  FileSpec(const wchar_t* wideName) : FileSpec(std::wstring_view(wideName ? wideName : L"")) {}
  // A null-terminated array of C texts; a null array yields nothing. Not owned.
  FileSpec(const char* const* names) : item_(names) {}
  FileSpec(char** names) : item_(const_cast<const char* const*>(names)) {}
  // A string list yields its entries; any other object yields nothing. Not owned.
  FileSpec(const framework::TObject* object) : item_(object) {}
  FileSpec(const framework::TObject& object) : item_(&object) {}
  FileSpec(framework::TVariant variant) : item_(std::move(variant)) {}
  template <class T>
  requires std::is_arithmetic_v<T> FileSpec(T) : item_(std::monostate{}) {}

  // Appends the names this item yields, in order (empty names included).
  void AppendNames(std::vector<std::string>& names) const;
  // Calls visit with each name this item yields, in order (empty names included), without
  // copying them.
  void ForEachName(const std::function<void(const std::string&)>& visit) const;
  // The string list this item is, or none.
  const framework::TStrings* Strings() const;

 private:
  std::variant<std::monostate, std::string, const char* const*, const framework::TObject*,
               framework::TVariant>
      item_;
};

using TFileList = std::vector<FileSpec>;

class TCmdOpt {
 public:
  using TNameFilter = std::function<std::string(const std::string&)>;

  bool SpaceAfterSwitch = false;
  TNameFilter NameFilter;
  std::string Text;

  void Add(std::string_view item);
  void AddQuoted(std::string_view switchName, std::string_view value);
  void AddNumber(std::string_view switchName, int number);
  void AddFlag(std::string_view switchName, bool flag);
  void AddPath(std::string_view switchName, std::string_view value) {
    AddQuoted(switchName, value);
  }
  void AddDir(std::string_view switchName, std::string_view folder);
  std::string FilterName(const std::string& name) const;
  void AddFile(std::string_view switchName, const std::string& name);
  std::size_t AddFiles(std::string_view switchName, const TFileList& files);
  // Writes the filtered, quoted names to the file (CR LF after each), then adds "@file".
  // Raises EInOutError naming the file when it cannot be written.
  std::size_t WriteResponseFile(const TFileList& files, const std::string& responseFile);
};

// The names of a file list, in order, without empty names; the list belongs to the caller.
std::unique_ptr<framework::TStringList> CollectNames(const TFileList& files);

}  // namespace archiver
