#pragma once
// A picture of the window as it will look: the skin with every control's picture at its
// place and sample texts in the labels' font, for judging the art before the window runs.
#include <QImage>
#include <QString>

namespace vantorel::skin {

class ArtSet;

QImage drawPreview(const ArtSet& art, const QString& family);

} // namespace vantorel::skin
