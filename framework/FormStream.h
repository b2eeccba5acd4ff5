// Form files: the text a component and the components it owns are stored in, readable and
// editable by a person.
//
//   object AF: TArchiveFile
//     FileName = #0
//     Options.jx.Strings = (
//       '*.bak'
//       'tmp\*')
//     Options.ResFileUsage = [ruOnPack, ruOnUnpack]
//     ArchiverType = atZip
//   end
//
// Writing lists every published property whose value the form stores (stored defaults are
// left out); reading applies the properties in the order the file gives them, with the
// components in the reading state, and calls Loaded on each component afterwards.
#pragma once

#include <string>
#include <string_view>

#include "framework/Classes.h"

namespace framework {

std::string WriteComponentText(TComponent& root);
void ReadComponentText(std::string_view text, TComponent& root);

// The property lines of one persistent object, without the object/end frame, and reading
// them back. Used to store non-component objects (an option set on its own).
std::string WritePropertiesText(TPersistent& object);
void ReadPropertiesText(std::string_view text, TPersistent& object);

// A form value in the form file's syntax, and back.
std::string FormatFormValue(const TFormValue& value, const std::string& indent);

}  // namespace framework
