// TFolderDlg: a non-visual component that lets the user choose a folder and returns its path.
// Its owner must be a window; the chooser is shown as that window's modal child.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/Classes.h"

namespace app {

class TFolderDlg : public framework::TComponent {
 public:
  explicit TFolderDlg(framework::TComponent* owner);
  std::string ClassName() const override { return "TFolderDlg"; }
  framework::TPropertyList PublishedProperties() override;

  std::string Title;       // instruction text above the folder tree
  std::string Root;        // selected when the chooser opens; does not restrict it
  std::string FolderName;  // the chosen folder, empty after a cancel
  bool ShowNewButton = false;

  // Shows the chooser; true when a folder was chosen. FolderName holds the result either way.
  bool Execute();

  // What actually asks the user: the window system's folder chooser by default. Tests and the
  // display-less program put their own here; nullopt means cancelled.
  std::function<std::optional<std::string>(const TFolderDlg&)> Chooser;
};

}  // namespace app
