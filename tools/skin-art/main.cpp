// Draws the skin's pictures into a folder: skin-art OUTDIR FONTFILE [--preview FILE].
// Run at build time on Qt's off-screen platform.
#include "ArtSet.h"
#include "Preview.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdio>

// Checks the arguments, loads the font, creates the folder, then writes each picture as PNG and
// the preview if asked. The exit status is 0 on success, 2 for wrong usage and 1 for a failed
// step.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while the application object is built, so the variable has to be set
    // before this.
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    // The program's own name counts: 3 without a preview, 5 with one.
    if (args.size() != 3 && !(args.size() == 5 && args[3] == QStringLiteral("--preview"))) {
        std::fprintf(stderr, "usage: skin-art OUTDIR FONTFILE [--preview FILE]\n");
        return 2;
    }
    const int font = QFontDatabase::addApplicationFont(args[2]);
    const QStringList families = QFontDatabase::applicationFontFamilies(font);
    if (font < 0 || families.isEmpty()) {
        std::fprintf(stderr, "skin-art: cannot load the font %s\n", qPrintable(args[2]));
        return 1;
    }
    const QDir out(args[1]);
    // Creates the folder itself along with missing parents; an existing one is fine.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "skin-art: cannot create %s\n", qPrintable(args[1]));
        return 1;
    }
    const vantorel::skin::ArtSet art(families.front());
    // Stops at the first failure; pictures already written stay in the folder.
    for (const auto& [name, image] : art.pictures())
        if (!image.save(out.filePath(name), "PNG")) {
            std::fprintf(stderr, "skin-art: cannot write %s\n", qPrintable(out.filePath(name)));
            return 1;
        }
    if (args.size() == 5 && !vantorel::skin::drawPreview(art, families.front()).save(args[4], "PNG")) {
        std::fprintf(stderr, "skin-art: cannot write %s\n", qPrintable(args[4]));
        return 1;
    }
    return 0;
}
