/*
 * Builds the premultiplied copy pixel by pixel and leaves the given image unchanged.
 */
#include "ui/PremultipliedSkin.h"

namespace vantorel::ui {

QImage premultipliedSkin(const QImage& skin) {
    // Makes each pixel a QRgb with straight alpha, whatever the input format.
    const QImage straight = skin.convertToFormat(QImage::Format_ARGB32);
    QImage out(straight.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < straight.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb p = in[x];
            const int a = qAlpha(p);
            // A channel of 200 at alpha 128 becomes 25727 / 255 = 100.
            dst[x] = qRgba(mulDiv255(qRed(p), a), mulDiv255(qGreen(p), a), mulDiv255(qBlue(p), a), a);
        }
    }
    return out;
}

} // namespace vantorel::ui
