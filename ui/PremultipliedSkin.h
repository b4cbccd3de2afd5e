#pragma once
// The backdrop's skin as the screen composes it: every colour channel multiplied by the
// pixel's alpha once, rounded to nearest (MulDiv(channel, alpha, 255)).
#include <QImage>

namespace vantorel::ui {

// channel * alpha / 255, rounded to nearest. The exact quotient never ends in .5.
constexpr int mulDiv255(int channel, int alpha) { return (channel * alpha + 127) / 255; }

// A Format_ARGB32_Premultiplied copy of `skin` (any format, read as straight alpha).
QImage premultipliedSkin(const QImage& skin);

} // namespace vantorel::ui
