#pragma once
// Every picture of the skin, finished (straight alpha, no pure white) and named by the file
// it is written to:
//   skin.png                          the backdrop, pack image -1
//   pack_<id>.png                     Start and Full check, pack ids 50-55 and 150-155
//   layout_<control>_<pict>.png       button pictures (up, over, down, dis)
//   layout_<bar>_<image>.png          bar images (background, bar, peak, decoration)
//   appicon.png                       the application icon
// and each of them but the icon drawn again at twice the density, for screens of device
// pixel ratio 2, with "@2x" before ".png" (skin@2x.png, pack_50@2x.png, ...).
#include <QImage>
#include <QString>

#include <utility>
#include <vector>

namespace vantorel::skin {

class ArtSet {
public:
    // Draws everything with the title and caption face `family`.
    explicit ArtSet(const QString& family);

    const std::vector<std::pair<QString, QImage>>& pictures() const { return pictures_; }
    // The picture of that file name; a null image when there is none.
    QImage picture(const QString& name) const;

private:
    // The pictures of one scale; `suffix` goes before ".png".
    void draw(const QString& family, double scale, const QString& suffix);
    void add(const QString& name, const QImage& image);

    std::vector<std::pair<QString, QImage>> pictures_;
};

} // namespace vantorel::skin
