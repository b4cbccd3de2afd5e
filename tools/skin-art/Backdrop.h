#pragma once
// The skin: the window's whole 800 x 600 picture with the panel, its frame, the field, the
// title and the soft shadow that lets the panel float on the desktop.
#include <QImage>
#include <QString>

namespace vantorel::skin {

// Premultiplied, at `scale`; `family` is the face of the title.
QImage drawBackdrop(const QString& family, double scale = 1);

} // namespace vantorel::skin
