#pragma once
// The pictures of the window's small buttons: close, minimise, the three link medallions
// and the two language flags, each in its four looks.
#include "Look.h"

#include <QImage>
#include <QSize>

namespace vantorel::skin {

enum class Glyph { Close, Minimise, Globe, Speech, Coin, FlagEnglish, FlagPortuguese };

// Premultiplied, of the given size at `scale`. Buttons other than the flags have fully
// transparent pixels around their shape.
QImage drawButton(Glyph glyph, QSize size, Look look, double scale = 1);

} // namespace vantorel::skin
