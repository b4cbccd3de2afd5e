/*
 * Draws the whole set in the constructor, first at scale 1 and then at scale 2, and keeps it as
 * one ordered list of name and image pairs. Within a scale the backdrop comes first, because the
 * bar tracks are cut out of it. The tables pair the parts of a file name with the glyph, look or
 * rectangle to draw, so names and pictures cannot drift apart. Each picture enters the list
 * through add(), which finishes it, and picture() searches that list by name.
 */
#include "ArtSet.h"

#include "ArtLayout.h"
#include "Backdrop.h"
#include "BarArt.h"
#include "ButtonArt.h"
#include "Effects.h"
#include "IconArt.h"
#include "PlateArt.h"

namespace vantorel::skin {

namespace {

struct ButtonSpec {
    const char* name;
    Glyph glyph;
    QRect place;
};

constexpr ButtonSpec Buttons[] = {
    {"closebtn", Glyph::Close, layout::CloseBtn},
    {"minbtn", Glyph::Minimise, layout::MinBtn},
    {"websitebtn", Glyph::Globe, layout::WebsiteBtn},
    {"fbbtn", Glyph::Speech, layout::FbBtn},
    {"cpbtn", Glyph::Coin, layout::CpBtn},
    {"engbtn", Glyph::FlagEnglish, layout::EngBtn},
    {"secondlangbtn", Glyph::FlagPortuguese, layout::SecondLangBtn},
};

struct LookSpec {
    const char* name;
    Look look;
};

constexpr LookSpec Looks[] = {{"up", Look::Up}, {"over", Look::Over}, {"down", Look::Down}, {"dis", Look::Disabled}};

struct LanguageSpec {
    int base; // pack id of the language's first picture
    const char* start;
    const char* check;
};

// The six pictures of a language take the ids base + 0 to base + 5, so bases must lie at least six
// apart or names would repeat.
constexpr LanguageSpec Languages[] = {{50, "START", "CHECK"}, {150, "JOGAR", "CHECAR"}};

} // namespace

ArtSet::ArtSet(const QString& family) {
    draw(family, 1, QString());
    draw(family, 2, QStringLiteral("@2x"));
    // Drawn once, outside draw(), so the icon has no "@2x" twin.
    add(QStringLiteral("appicon.png"), drawAppIcon(family, 256));
}

void ArtSet::draw(const QString& family, double scale, const QString& suffix) {
    const QString png = suffix + QStringLiteral(".png");
    const auto packName = [&](int id) { return QStringLiteral("pack_%1").arg(id) + png; };
    // Finished here already, since drawBar copies from it. The second finish in add() changes
    // nothing more.
    const QImage skin = finish(drawBackdrop(family, scale));
    add(QStringLiteral("skin") + png, skin);

    for (const LanguageSpec& lang : Languages) {
        const QString start = QString::fromLatin1(lang.start);
        const QString check = QString::fromLatin1(lang.check);
        add(packName(lang.base + 0), drawFullCheck(family, check, Look::Disabled, scale));
        add(packName(lang.base + 1), drawFullCheck(family, check, Look::Up, scale));
        add(packName(lang.base + 2), drawFullCheck(family, check, Look::Over, scale));
        // The disabled look does not move, so its single frame is stored as it is and not as a
        // strip.
        add(packName(lang.base + 3), drawStartFrames(family, start, Look::Disabled, 1, scale).front());
        add(packName(lang.base + 4), xorStrip(drawStartFrames(family, start, Look::Up, layout::StartFrames, scale)));
        add(packName(lang.base + 5), xorStrip(drawStartFrames(family, start, Look::Over, layout::StartFrames, scale)));
    }

    for (const ButtonSpec& b : Buttons)
        for (const LookSpec& l : Looks)
            add(QStringLiteral("layout_%1_%2").arg(QLatin1String(b.name), QLatin1String(l.name)) + png,
                drawButton(b.glyph, b.place.size(), l.look, scale));

    const struct {
        const char* name;
        QRect place;
        bool warm;
    } bars[] = {{"file_progress", layout::FileProgress, false}, {"total_progress", layout::TotalProgress, true}};
    for (const auto& bar : bars) {
        const BarImages images = drawBar(skin, bar.place, bar.warm);
        const QString prefix = QStringLiteral("layout_%1_").arg(QLatin1String(bar.name));
        add(prefix + QStringLiteral("background") + png, images.background);
        add(prefix + QStringLiteral("bar") + png, images.bar);
        add(prefix + QStringLiteral("peak") + png, images.peak);
        add(prefix + QStringLiteral("decoration") + png, images.decoration);
    }
}

// A linear search that returns the first match. The returned QImage shares its pixels with the
// stored one until either is modified.
QImage ArtSet::picture(const QString& name) const {
    for (const auto& [n, image] : pictures_)
        if (n == name)
            return image;
    return {};
}

void ArtSet::add(const QString& name, const QImage& image) { pictures_.emplace_back(name, finish(image)); }

} // namespace vantorel::skin
