/*
 * Implements the graphic base's shared behaviour: change signalling, progress forwarding, and file
 * and form-data input and output routed to each format's own stream methods.
 */
#include "framework/Graphics.h"

#include "framework/Streams.h"

namespace framework {

// Setting true goes through Changed, so the virtual override and OnChange both run; setting false
// only clears the flag and raises no event.
void TGraphic::SetModified(bool value) {
  if (value) {
    Changed(this);
  } else {
    modified_ = false;
  }
}

void TGraphic::Changed(TObject*) {
  modified_ = true;
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                        bool redrawNow, const TRect& rect, const std::string& msg) {
  if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, rect, msg);
}

void TGraphic::DoSetTransparent(bool value) {
  if (value != transparent_) {
    transparent_ = value;
    Changed(this);
  }
}

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

// Form data is the format's full stream layout, so a stored picture property holds exactly what
// SaveToStream writes.
void TGraphic::ReadData(TStream& stream) {
  LoadFromStream(stream);
}

void TGraphic::WriteData(TStream& stream) {
  SaveToStream(stream);
}

}  // namespace framework
