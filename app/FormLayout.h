// Placing controls the way the window designer does: each control gets its designer name as
// object name and a fixed position inside its parent.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace app {

template <class W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

// A label sized to its text, as the designer's auto-size labels are.
inline QLabel* AutoLabel(QWidget* parent, const char* name, const char* caption, int left, int top) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

}  // namespace app
