// The picture-format registry (file extension and class name to graphic class) and the
// picture that holds one graphic of any registered format, with its form-file data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/Graphics.h"

namespace framework {

struct TFileFormat {
  std::string Extension;  // without the dot, compared without regard to case
  std::string Description;
  TGraphicClass GraphicClass;
};

// Registered formats; TBitmap ("bmp") is always known.
void RegisterFileFormat(const std::string& extension, const std::string& description,
                        const TGraphicClass& graphicClass);
void UnregisterGraphicClass(const TGraphicClass& graphicClass);
std::optional<TGraphicClass> GraphicClassOfExtension(const std::string& extension);
std::optional<TGraphicClass> GraphicClassOfName(const std::string& className);
std::vector<TFileFormat> RegisteredFileFormats();

class TPicture : public TPersistent {
 public:
  std::string ClassName() const override { return "TPicture"; }
  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }

  // Picks the graphic class by the file's extension.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

  // The picture as a form file stores it: the class name as a short string (one length byte,
  // then the name), directly followed by the graphic's own data. Empty for no graphic.
  std::vector<std::uint8_t> FormData() const;
  void SetFormData(const std::vector<std::uint8_t>& data);

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace framework
