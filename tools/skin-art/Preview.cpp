/*
 * Composes a still of the window from the finished pictures of an ArtSet. drawPreview works from
 * back to front, so the order of its calls is the stacking order: backdrop, skin, buttons, bars,
 * plates, texts. Pictures go to the top left corner of their layout rectangle at their own size,
 * so the rectangle's width and height matter only for the labels. composeBar builds each progress
 * bar as a separate opaque image first.
 */
#include "Preview.h"

#include "ArtLayout.h"
#include "ArtSet.h"
#include "Palette.h"
#include "resources/skin/SkinMetrics.h"

#include <QPainter>

namespace vantorel::skin {

namespace {

// A bar at `percent`, composed the way the progress bar control does it.
QImage composeBar(const ArtSet& art, const QString& bar, int percent) {
    const QString prefix = QStringLiteral("layout_%1_").arg(bar);
    // RGB32 has no alpha, so the fill drawn below replaces the background's pixels instead of
    // blending with them.
    QImage out = art.picture(prefix + QStringLiteral("background.png")).convertToFormat(QImage::Format_RGB32);
    const QImage fill = art.picture(prefix + QStringLiteral("bar.png")).convertToFormat(QImage::Format_RGB32);
    const QImage peak = art.picture(prefix + QStringLiteral("peak.png"));
    const QImage decoration = art.picture(prefix + QStringLiteral("decoration.png"));
    const int w = out.width();
    const int h = out.height();
    // Rounds down: a bar 250 pixels wide at 62 percent is filled for 155.
    const int m = percent * w / 100;
    QPainter p(&out);
    // Source and target are the same rectangle, so the fill is uncovered from the left and not
    // stretched.
    p.drawImage(QRect(0, 0, m, h), fill, QRect(0, 0, m, h));
    const int pw = peak.width();
    const int ph = peak.height();
    // The peak is centred on the fill's end and shifted by PeakX and PeakY. A QRect made from two
    // points includes both corners, hence the -1: with pw 20 and m 155 it covers 20 columns, from
    // 145 + PeakX to 164 + PeakX.
    p.drawImage(QRect(QPoint(m + PeakX - pw / 2, (h - ph) / 2 + PeakY),
                      QPoint(m + pw / 2 + PeakX - 1, (ph + h) / 2 + PeakY - 1)),
                peak);
    // Drawn last, so it lies over both the fill and the peak.
    p.drawImage(DecorX, DecorY, decoration);
    return out;
}

// The caller picks the horizontal alignment; the text is centred vertically in its box.
void label(QPainter& p, const QString& family, const QRect& box, const QString& text, Qt::Alignment align) {
    QFont font(family);
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(palette::Grey);
    p.drawText(box, static_cast<int>(align | Qt::AlignVCenter), text);
}

} // namespace

QImage drawPreview(const ArtSet& art, const QString& family) {
    // A desktop-like backdrop under the translucent window, to judge the soft edge.
    QImage out(layout::Window, QImage::Format_ARGB32_Premultiplied);
    QLinearGradient desk(0, 0, 800, 600);
    desk.setColorAt(0.0, QColor(70, 110, 150));
    desk.setColorAt(1.0, QColor(150, 170, 130));
    QPainter p(&out);
    p.fillRect(out.rect(), desk);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(0, 0, art.picture(QStringLiteral("skin.png")));

    const struct {
        const char* name;
        QRect place;
    } buttons[] = {{"closebtn", layout::CloseBtn},
                   {"minbtn", layout::MinBtn},
                   {"websitebtn", layout::WebsiteBtn},
                   {"fbbtn", layout::FbBtn},
                   {"cpbtn", layout::CpBtn}};
    for (const auto& b : buttons)
        p.drawImage(b.place.topLeft(), art.picture(QStringLiteral("layout_%1_up.png").arg(QLatin1String(b.name))));
    // The hover look of the web site button, to see it beside the others.
    p.drawImage(layout::FbBtn.topLeft(), art.picture(QStringLiteral("layout_fbbtn_over.png")));

    // Two different sample percentages, so the bars show different fill lengths.
    p.drawImage(layout::FileProgress.topLeft(), composeBar(art, QStringLiteral("file_progress"), 62));
    p.drawImage(layout::TotalProgress.topLeft(), composeBar(art, QStringLiteral("total_progress"), 37));

    // Start: frame 0 of the up strip; Full check: its up look.
    p.drawImage(layout::StartBtn.topLeft(), art.picture(QStringLiteral("pack_54.png")).copy(0, 0, 201, 40));
    p.drawImage(layout::FullCheckBtn.topLeft(), art.picture(QStringLiteral("pack_51.png")));

    label(p, family, layout::LblStatus, QStringLiteral("Downloading data\\textures\\castle_walls.pak"), Qt::AlignLeft);
    label(p, family, layout::DownloadStatus, QStringLiteral("148.2 MB / 402.7 MB"), Qt::AlignRight);
    label(p, family, layout::SpeedStatus, QStringLiteral("2.4 MB/s"), Qt::AlignLeft);
    return out;
}

} // namespace vantorel::skin
