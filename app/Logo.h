// The program's logo, drawn here rather than shipped as a picture file.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace app {

QPixmap MakeLogo(int size);
QIcon MakeLogoIcon();  // 16 x 16 and 32 x 32

}  // namespace app
