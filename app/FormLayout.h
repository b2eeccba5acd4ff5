// Placing controls the way the window designer does: each control gets its designer name as
// object name and a fixed position inside its parent.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "app/Translation.h"

namespace app {

template <class W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

// A label sized to its text, as the designer's auto-size labels are.
inline QLabel* AutoLabel(QWidget* parent, const char* name, const char* caption, int left,
                         int top) {
  auto* label = new QLabel(Tr(caption), parent);
  label->setObjectName(name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

// Gives every designer-named control below form that has no accessible name yet its caption as
// one, so that screen readers say what each control is.
inline void NameByCaption(QWidget& form) {
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    if (widget->objectName().isEmpty() || !widget->accessibleName().isEmpty()) continue;
    QString caption;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) caption = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) caption = group->title();
    if (auto* label = qobject_cast<QLabel*>(widget)) caption = label->text();
    widget->setAccessibleName(caption.remove('&'));
  }
}

}  // namespace app
