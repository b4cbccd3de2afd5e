// The resources the window links, read back the way the window reads them.
#include "controls/TImgBtn.h"
#include "controls/TPngPack.h"
#include "platform/MessageBox.h"
#include "platform/ResourceStore.h"
#include "resources/WindowResources.h"

#include <QFontDatabase>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

const platform::ResourceStore& store() {
    static const platform::ResourceStore s(resources::windowResources(), {});
    return s;
}

QImage layoutPicture(const std::string& name) {
    const std::vector<unsigned char>* bytes = store().findRcData(name);
    if (!bytes)
        return {};
    return QImage::fromData(bytes->data(), static_cast<int>(bytes->size()), "PNG");
}

QImage packImage(std::int32_t id) {
    static const controls::TPngPack pack(store(), 1u);
    QImage image;
    pack.GetImage(id, image);
    return image;
}

struct Button {
    const char* control;
    QSize size;
    bool shaped; // drawn with transparent pixels around its shape
};

const Button kButtons[] = {
    {"CLOSEBTN", {38, 24}, true},       {"MINBTN", {38, 24}, true}, {"WEBSITEBTN", {54, 64}, true},
    {"FBBTN", {66, 64}, true},          {"CPBTN", {61, 64}, true},  {"ENGBTN", {19, 12}, false},
    {"SECONDLANGBTN", {19, 12}, false},
};
const char* const kPicts[] = {"UP", "OVER", "DOWN", "DIS"};

struct Named {
    std::string name;
    QImage image;
};

// Every layout picture, by resource name.
std::vector<Named> layoutPictures() {
    std::vector<Named> all;
    for (const Button& b : kButtons)
        for (const char* pict : kPicts) {
            const std::string name = std::string("LAYOUT_") + b.control + "_" + pict;
            all.push_back({name, layoutPicture(name)});
        }
    for (const char* bar : {"FILE_PROGRESS", "TOTAL_PROGRESS"})
        for (const char* image : {"BACKGROUND", "BAR", "PEAK", "DECORATION"}) {
            const std::string name = std::string("LAYOUT_") + bar + "_" + image;
            all.push_back({name, layoutPicture(name)});
        }
    return all;
}

bool cornersTransparent(const QImage& image) {
    const int r = image.width() - 1;
    const int b = image.height() - 1;
    return qAlpha(image.pixel(0, 0)) == 0 && qAlpha(image.pixel(r, 0)) == 0 && qAlpha(image.pixel(0, b)) == 0 &&
           qAlpha(image.pixel(r, b)) == 0;
}

} // namespace

TEST(WindowResources, LayoutPicturesArePresentAtTheirSizes) {
    for (const Button& b : kButtons)
        for (const char* pict : kPicts) {
            const std::string name = std::string("LAYOUT_") + b.control + "_" + pict;
            const QImage image = layoutPicture(name);
            ASSERT_FALSE(image.isNull()) << name;
            EXPECT_EQ(image.size(), b.size) << name;
            EXPECT_EQ(cornersTransparent(image), b.shaped) << name;
            if (b.shaped) {
                EXPECT_TRUE(image.hasAlphaChannel()) << name;
            }
        }
    for (const char* bar : {"FILE_PROGRESS", "TOTAL_PROGRESS"}) {
        const std::string prefix = std::string("LAYOUT_") + bar + "_";
        for (const char* full : {"BACKGROUND", "BAR", "DECORATION"}) {
            const QImage image = layoutPicture(prefix + full);
            ASSERT_FALSE(image.isNull()) << prefix + full;
            EXPECT_EQ(image.size(), QSize(495, 23)) << prefix + full;
        }
        const QImage peak = layoutPicture(prefix + "PEAK");
        ASSERT_FALSE(peak.isNull());
        EXPECT_EQ(peak.height(), 23);
        EXPECT_LT(peak.width(), 40);
    }
}

TEST(WindowResources, BarImagesShowProgress) {
    for (const char* bar : {"FILE_PROGRESS", "TOTAL_PROGRESS"}) {
        const std::string prefix = std::string("LAYOUT_") + bar + "_";
        const QImage track = layoutPicture(prefix + "BACKGROUND");
        const QImage fill = layoutPicture(prefix + "BAR");
        // The middle of the bar is where the fill shows: it must stand out from the track.
        const QRgb t = track.pixel(240, 11);
        const QRgb f = fill.pixel(240, 11);
        EXPECT_GT(qGray(f), qGray(t) + 60) << bar;
        // The track and the bar are drawn opaque, the peak fades out to its sides.
        EXPECT_EQ(qAlpha(track.pixel(0, 0)), 255) << bar;
        const QImage peak = layoutPicture(prefix + "PEAK");
        EXPECT_EQ(qAlpha(peak.pixel(0, 0)), 0) << bar;
        EXPECT_GT(qAlpha(peak.pixel(peak.width() / 2, peak.height() / 2)), 200) << bar;
    }
}

TEST(WindowResources, PackHoldsTheSkinAndBothLanguages) {
    const struct {
        std::int32_t id;
        QSize size;
    } cases[] = {{-1, {800, 600}},  {50, {47, 74}},     {51, {47, 74}},    {52, {47, 74}},  {53, {201, 40}},
                 {54, {201, 2400}}, {55, {201, 2400}},  {150, {47, 74}},   {151, {47, 74}}, {152, {47, 74}},
                 {153, {201, 40}},  {154, {201, 2400}}, {155, {201, 2400}}};
    for (const auto& c : cases) {
        const QImage image = packImage(c.id);
        EXPECT_EQ(image.size(), c.size) << c.id;
        // Colour rows are read as three bytes a pixel: 8 bits a channel, with alpha.
        EXPECT_EQ(image.depth(), 32) << c.id;
        EXPECT_TRUE(image.hasAlphaChannel()) << c.id;
    }
    // The languages differ in their captions.
    EXPECT_NE(packImage(54).copy(0, 0, 201, 40), packImage(154).copy(0, 0, 201, 40));
}

TEST(WindowResources, SkinFloatsWithASoftEdge) {
    const QImage skin = packImage(-1);
    // Transparent outside the panel, opaque inside it.
    EXPECT_EQ(qAlpha(skin.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(skin.pixel(799, 599)), 0);
    EXPECT_EQ(qAlpha(skin.pixel(50, 300)), 0);
    EXPECT_EQ(qAlpha(skin.pixel(440, 300)), 255);
    EXPECT_EQ(qAlpha(skin.pixel(120, 100)), 255);
    // Below the panel's bottom edge the shadow fades out over several pixels.
    std::vector<int> fade;
    for (int y = 471; y < 495; ++y)
        fade.push_back(qAlpha(skin.pixel(440, y)));
    EXPECT_GT(fade.front(), 0);
    EXPECT_LT(fade.front(), 255);
    EXPECT_EQ(fade.back(), 0);
    for (std::size_t i = 1; i < fade.size(); ++i)
        EXPECT_LE(fade[i], fade[i - 1]) << "row " << 471 + i;
}

// Pure white is the foreground's see-through colour: no picture may contain it.
TEST(WindowResources, NoPictureHoldsTheColourKey) {
    std::vector<Named> all = layoutPictures();
    for (std::int32_t id : {-1, 50, 51, 52, 53, 54, 55, 150, 151, 152, 153, 154, 155})
        all.push_back({"pack " + std::to_string(id), packImage(id)});
    for (const Named& n : all) {
        const QImage image = n.image.convertToFormat(QImage::Format_ARGB32);
        int white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255 && (image.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu)
                    ++white;
        EXPECT_EQ(white, 0) << n.name;
    }
}

class StartAndFullCheck : public testing::TestWithParam<std::int32_t> {
protected:
    StartAndFullCheck() : scoped(recorder) {}
    platform::RecordingMessageService recorder;
    platform::ScopedMessageService scoped;
};

// The Start button as the window sets it up: 60 frames, pictures from the pack by language.
TEST_P(StartAndFullCheck, AcceptedByTheButtonsWithoutAMismatch) {
    const std::int32_t base = GetParam();
    controls::TImgBtn start;
    start.setObjectName("StartBtn");
    start.SetAutoSize(true);
    start.resize(201, 40);
    start.SetFramesCount(60);
    start.UpPict().setPng(packImage(base + 4));
    start.DownPict().setPng(packImage(base + 4));
    start.OverPict().setPng(packImage(base + 5));
    start.DisPict().setPng(packImage(base + 3));
    start.OnTimer();
    EXPECT_EQ(start.framesCut(controls::TImgBtn::State::Up), 60u);
    EXPECT_EQ(start.framesCut(controls::TImgBtn::State::Hovered), 60u);
    EXPECT_EQ(start.framesCut(controls::TImgBtn::State::Disabled), 0u); // a single picture, shown whole
    const QImage frame0 = start.Picture().image();
    for (int k = 1; k <= 30; ++k)
        start.OnTimer();
    const QImage frame30 = start.Picture().image();
    EXPECT_EQ(frame0.size(), QSize(201, 40));
    EXPECT_EQ(frame30.size(), QSize(201, 40));
    EXPECT_NE(frame0, frame30);
    // The sweep changes the light, never the plate's outline.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 201; ++x)
            ASSERT_EQ(qAlpha(frame0.pixel(x, y)), qAlpha(frame30.pixel(x, y))) << x << "," << y;
    EXPECT_TRUE(cornersTransparent(frame0));

    controls::TImgBtn check;
    check.setObjectName("FullCheckBtn");
    check.SetAutoSize(true);
    check.resize(47, 74);
    check.UpPict().setPng(packImage(base + 1));
    check.DownPict().setPng(packImage(base + 1));
    check.OverPict().setPng(packImage(base + 2));
    check.DisPict().setPng(packImage(base + 0));
    check.OnTimer();
    EXPECT_TRUE(cornersTransparent(check.Picture().image()));

    EXPECT_TRUE(recorder.entries().empty())
        << "mismatch box: " << std::string(recorder.entries()[0].caption.begin(), recorder.entries()[0].caption.end());
}

INSTANTIATE_TEST_SUITE_P(Languages, StartAndFullCheck, testing::Values(50, 150));

// The four looks of every button differ from one another.
TEST(WindowResources, ButtonLooksDiffer) {
    for (const Button& b : kButtons) {
        std::vector<QImage> looks;
        for (const char* pict : kPicts)
            looks.push_back(layoutPicture(std::string("LAYOUT_") + b.control + "_" + pict));
        for (std::size_t i = 0; i < looks.size(); ++i)
            for (std::size_t j = i + 1; j < looks.size(); ++j)
                EXPECT_NE(looks[i], looks[j]) << b.control << " " << kPicts[i] << "/" << kPicts[j];
    }
}

// Message 0 of each language block names the font resource and its face, as the window
// installs it.
TEST(WindowResources, FontOfEachLanguageInstallsWithItsFace) {
    for (std::uint32_t base : {0u, 100u}) {
        const std::optional<std::u16string> entry = store().loadString(base);
        ASSERT_TRUE(entry.has_value()) << base;
        const QString text = QString::fromStdU16String(*entry);
        ASSERT_TRUE(text.contains(u'|')) << base;
        const QString resource = text.section(u'|', 0, 0);
        const QString face = text.section(u'|', 1);
        const std::vector<unsigned char>* bytes = store().findRcData(resource.toStdString());
        ASSERT_NE(bytes, nullptr) << resource.toStdString();
        const int id = QFontDatabase::addApplicationFontFromData(
            QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
        ASSERT_GE(id, 0);
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{face});
    }
}

TEST(WindowResources, AppIcon) {
    const QImage icon = layoutPicture("APPICON");
    EXPECT_EQ(icon.size(), QSize(256, 256));
    EXPECT_TRUE(cornersTransparent(icon));
}

namespace {

QImage doubledPackImage(std::int32_t id) {
    static const controls::TPngPack pack(store(), 2u);
    QImage image;
    pack.GetImage(id, image);
    return image;
}

// The share of pixels of two images of one size whose colour or alpha differ by more than 8.
double differingShare(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                          std::abs(qAlpha(p) - qAlpha(q))}) > 8)
                ++differing;
        }
    return static_cast<double>(differing) / (x.width() * x.height());
}

} // namespace

// Every picture comes drawn again at twice the pixels: the same picture (its half-size
// reduction is close to it), but drawn, not enlarged (a nearest-neighbour enlargement of the
// picture differs from it along every edge).
TEST(WindowResources, EveryPictureIsDrawnAgainAtTwiceThePixels) {
    struct Pair {
        std::string name;
        QImage once, twice;
    };
    std::vector<Pair> pairs;
    for (const Named& n : layoutPictures())
        pairs.push_back({n.name, n.image, layoutPicture(n.name + "@2X")});
    for (const std::int32_t id : {-1, 50, 51, 52, 53, 54, 55, 150, 151, 152, 153, 154, 155})
        pairs.push_back({"pack " + std::to_string(id), packImage(id), doubledPackImage(id)});
    for (const Pair& p : pairs) {
        ASSERT_FALSE(p.twice.isNull()) << p.name;
        ASSERT_EQ(p.twice.size(), p.once.size() * 2) << p.name;
    }

    // The title, "VANTOREL" above the link buttons: thin gold strokes with a dark outline.
    const QRect title(280, 120, 320, 70);
    const QImage once = packImage(-1).copy(title);
    const QImage twice = doubledPackImage(-1).copy(QRect(title.topLeft() * 2, title.size() * 2));
    const QImage enlarged = once.scaled(once.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_NE(enlarged, twice);
    EXPECT_GT(differingShare(enlarged, twice), 0.03) << "the doubled title is the title enlarged";
    const QImage reduced = twice.scaled(once.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(differingShare(reduced, once), 0.15) << "the doubled title is another picture";

    // The Start plate at rest, likewise.
    const QImage start = packImage(53);
    const QImage startTwice = doubledPackImage(53);
    EXPECT_GT(differingShare(start.scaled(start.size() * 2), startTwice), 0.03);
}
