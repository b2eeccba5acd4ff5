/*
 * Keeps the process-wide picture-format registry, a vector seeded with TBitmap for "bmp", and
 * builds TPicture's file and form-data handling on it. Extensions are lowered both when registered
 * and when looked up, while class names compare exactly; each lookup returns the first matching
 * entry. TPicture picks the class by extension for files and by the stored class name for form
 * data, then lets the new graphic read its own bytes.
 */
#include "framework/Picture.h"

#include <algorithm>

#include "framework/Bitmap.h"
#include "framework/Streams.h"
#include "platform/NameRules.h"

namespace framework {
namespace {

// The registry the framework keeps for the whole process.
std::vector<TFileFormat>& Formats() {
  static std::vector<TFileFormat> formats{
      {"bmp", "Bitmaps",
       TGraphicClass{"TBitmap",
                     [] { return std::unique_ptr<TGraphic>(std::make_unique<TBitmap>()); }}}};
  return formats;
}

std::string ExtensionOf(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::size_t dot = fileName.find_last_of('.');
  // A dot before the last slash belongs to a directory, so "dir.v2/readme" has no extension;
  // "a.tar.gz" gives "gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot + 1);
}

}  // namespace

void RegisterFileFormat(const std::string& extension, const std::string& description,
                        const TGraphicClass& graphicClass) {
  // Duplicates are not checked, so a later entry for an already registered extension is shadowed
  // in lookups by the earlier one.
  Formats().push_back({platform::AsciiLower(extension), description, graphicClass});
}

// Equality of TGraphicClass compares only ClassName, so this removes every entry with that name
// under any extension, the built-in "bmp" included.
void UnregisterGraphicClass(const TGraphicClass& graphicClass) {
  auto& formats = Formats();
  formats.erase(
      std::remove_if(formats.begin(), formats.end(),
                     [&](const TFileFormat& f) { return f.GraphicClass == graphicClass; }),
      formats.end());
}

std::optional<TGraphicClass> GraphicClassOfExtension(const std::string& extension) {
  const std::string wanted = platform::AsciiLower(extension);
  for (const TFileFormat& f : Formats()) {
    if (f.Extension == wanted) return f.GraphicClass;
  }
  return std::nullopt;
}

std::optional<TGraphicClass> GraphicClassOfName(const std::string& className) {
  for (const TFileFormat& f : Formats()) {
    if (f.GraphicClass.ClassName == className) return f.GraphicClass;
  }
  return std::nullopt;
}

std::vector<TFileFormat> RegisteredFileFormats() {
  return Formats();
}

void TPicture::LoadFromFile(const std::string& fileName) {
  const std::string extension = ExtensionOf(fileName);
  const std::optional<TGraphicClass> graphicClass = GraphicClassOfExtension(extension);
  if (!graphicClass)
    throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", {extension}));
  // The new graphic replaces the current one only after loading succeeds, so a failed load leaves
  // the previous graphic in place.
  std::unique_ptr<TGraphic> graphic = graphicClass->Create();
  graphic->LoadFromFile(fileName);
  graphic_ = std::move(graphic);
}

void TPicture::SaveToFile(const std::string& fileName) {
  if (graphic_) graphic_->SaveToFile(fileName);
}

std::vector<std::uint8_t> TPicture::FormData() const {
  if (!graphic_) return {};
  // The name is cut to 255 characters so its length fits the one-byte prefix; "TBitmap" is stored
  // as the byte 7 followed by its seven characters.
  const std::string name = graphic_->ClassName().substr(0, 255);
  TMemoryStream stream;
  const auto length = static_cast<std::uint8_t>(name.size());
  stream.WriteBuffer(&length, 1);
  stream.WriteBuffer(name.data(), static_cast<std::int64_t>(name.size()));
  graphic_->WriteData(stream);
  return stream.Bytes();
}

void TPicture::SetFormData(const std::vector<std::uint8_t>& data) {
  if (data.empty()) {
    graphic_.reset();
    return;
  }
  const std::size_t length = data[0];
  // The length byte must not reach past the data: with data of size 5, a length of 7 would need 8
  // bytes and is refused.
  if (1 + length > data.size()) throw EReadError("Invalid picture data");
  const std::string name(data.begin() + 1, data.begin() + 1 + static_cast<std::ptrdiff_t>(length));
  const std::optional<TGraphicClass> graphicClass = GraphicClassOfName(name);
  if (!graphicClass) throw EReadError(Format("Class %s not found", {name}));
  std::unique_ptr<TGraphic> graphic = graphicClass->Create();
  TMemoryStream stream(std::vector<std::uint8_t>(
      data.begin() + 1 + static_cast<std::ptrdiff_t>(length), data.end()));
  // When no bytes follow the name, the graphic stays as newly created and ReadData is not called.
  if (stream.Size() > 0) graphic->ReadData(stream);
  graphic_ = std::move(graphic);
}

}  // namespace framework
