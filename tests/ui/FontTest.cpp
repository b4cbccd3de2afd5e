// The private fonts: one installation per language block, and the failures that end the
// program (in a child that ends as the launcher does).
#include "tests/ui/WindowFixture.h"
#include "ui/FontResources.h"

#include <QFontDatabase>

#include <cstdio>
#include <sys/wait.h>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// What one run of the child leaves to check. An exitCode of -1 stands for a child that did not
// exit by itself, a value that no test here expects, so a crash can't pass for a result.
struct ChildResult {
    int exitCode = -1;
    std::string output;
};

ChildResult runChild(const std::string& which) {
    ChildResult r;
    // The shell gets the path in quotes, but the case's name without them, so it has to be a
    // single plain word. Dropping stderr keeps library warnings out of the test's own output.
    const std::string command = std::string("'") + FONT_FAILURE_CHILD + "' " + which + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[512];
    // Reading to the end comes before pclose, which waits for the child to finish. A line longer
    // than the buffer arrives in pieces and is joined again here.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        r.output += buffer;
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void addStrings(platform::ResourceStore& store, const std::string& table) {
    store.add(platform::ResourceKey::byId(platform::RT_STRING, 9999),
              std::vector<unsigned char>(table.begin(), table.end()));
}

} // namespace

TEST(Fonts, OneInstallationPerLanguageBlock) {
    platform::ResourceStore store = launcherResources();
    EXPECT_EQ(ui::InstallFonts(store).installed, 2);
    const std::u16string entry = *store.loadString(0);
    const QString face = QString::fromStdU16String(entry.substr(entry.find(u'|') + 1));
    EXPECT_TRUE(QFontDatabase::families().contains(face)) << face.toStdString();

    // The blocks end at the first empty id; the resource name matches without regard to case.
    const std::string name = QString::fromStdU16String(entry.substr(0, entry.find(u'|'))).toLower().toStdString();
    // Blocks 0 and 100 gave the 2 above, and id 200 adds the third. A result of 4 would mean that
    // the search went on past the empty 300 to 400.
    addStrings(store, "200=" + name + "|Face\n300=\n400=" + name + "|Face\n");
    EXPECT_EQ(ui::InstallFonts(store).installed, 3);
}

TEST(Fonts, ChildInstallsBothBlocksAndEndsNormally) {
    // The child knows no case of this name, so it leaves its message table unchanged.
    const ChildResult r = runChild("as-built");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "installed: 2\n");
}

TEST(Fonts, FailuresShowTheFailedStepAndExitWithOne) {
    struct Case {
        const char* which;
        const char* caption;
    };
    const Case cases[] = {
        {"no-bar", "FindResource"},
        {"missing", "FindResource"},
        {"empty", "LoadResource"},
        {"not-a-font", "AddFontMemResourceEx"},
    };
    for (const Case& c : cases) {
        const ChildResult r = runChild(c.which);
        EXPECT_EQ(r.exitCode, 1) << c.which;
        // Comparing the whole output also proves that exactly one box was shown and that no
        // "installed" line followed it.
        EXPECT_EQ(r.output, std::string("box: ") + c.caption + "|Failure|16\n") << c.which;
    }
}
