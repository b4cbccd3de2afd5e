#pragma once
// The pack's pictures of the Start and Full check buttons, per language.
#include "Look.h"

#include <QImage>
#include <QString>

#include <vector>

namespace vantorel::skin {

// The Start plate (201 x 40) with `caption`, frame by frame: `frames` frames of a highlight
// sweeping across the plate and back; one frame gives the plate at rest.
// At `scale`, as every picture here.
std::vector<QImage> drawStartFrames(const QString& family, const QString& caption, Look look, int frames,
                                    double scale = 1);

// The Full check plate (47 x 74) with its circular-arrows glyph and a small `caption`.
QImage drawFullCheck(const QString& family, const QString& caption, Look look, double scale = 1);

} // namespace vantorel::skin
