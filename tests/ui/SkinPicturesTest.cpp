// The skin's pictures of the launcher: Start's strips, shown only after the first paint, are
// not decoded before it, so that they do not take a processor from it.
#include "ui/SkinPictures.h"
#include "tests/ui/WindowFixture.h"
#include "ui/TMainForm.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

TEST(SkinPictures, PicturesForAfterTheFirstPaintWaitForIt) {
    const platform::ResourceStore store = launcherResources();
    const std::vector<std::int32_t> later = ui::TMainForm::laterPictureIds(0);
    {
        ui::SkinPictures pictures(store);
        pictures.Prefetch(later);
        ASSERT_TRUE(pictures.LoadPack());
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(pictures.laterDecoded()) << "decoded before the window painted";
        pictures.DecodeLater();
        EXPECT_TRUE(waitUntil([&] { return pictures.laterDecoded(); }));
        EXPECT_FALSE(pictures.packImage(later[0]).isNull());
    }
    {
        // Asked for before any paint (a run that ends first): decoded then, without a paint.
        ui::SkinPictures pictures(store);
        pictures.Prefetch(later);
        EXPECT_FALSE(pictures.packImage(later[1]).isNull());
    }
    {
        // Gone before any paint: nothing is left waiting for one.
        ui::SkinPictures pictures(store);
        pictures.Prefetch(later);
    }
}

// The pictures are decoded on a thread that starts before the application exists. Qt must
// still take the launcher's own thread for its main one, however soon the decoding thread
// uses it: otherwise the window may never open, or the launcher may crash once that thread
// has ended.
TEST(SkinPictures, DecodingBeforeTheApplicationLeavesQtItsMainThread) {
    const std::string command = std::string("'") + EARLY_PREFETCH_CHILD + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("pack: loaded"), std::string::npos) << output;
    EXPECT_EQ(output.find("main() thread"), std::string::npos) << output;
}
