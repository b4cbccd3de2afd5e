#pragma once
// The launcher window on Qt's off-screen platform: the real resources of the launcher (or
// variants of them), a settings record, a launcher folder of its own, and the two forms.
#include "platform/MessageBox.h"
#include "platform/ResourceStore.h"
#include "tests/support/TempDir.h"
#include "ui/LauncherContext.h"
#include "ui/TMainForm.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {

// The resources compiled into the launcher.
platform::ResourceStore launcherResources();

// A PNG file of the image.
std::vector<unsigned char> pngBytes(const QImage& image);

// An image pack holding a skin of `skinColour` and, for every id in `ids`, an opaque
// picture of the size its button has whose colour tells the id (pictureColour).
std::vector<unsigned char> syntheticPack(const std::vector<std::int32_t>& ids, QRgb skinColour = 0x80336699);
QRgb pictureColour(std::int32_t id);
// The ids of the Start and Full check pictures of both languages.
std::vector<std::int32_t> languagePictureIds();

// Pumps the event loop until `done` holds or the time runs out; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

class WindowTest : public ::testing::Test {
protected:
    WindowTest();
    ~WindowTest() override;

    // The settings record the forms will read.
    void setSettings(const std::string& baseUrl, const std::string& gamePath);
    // Creates MainForm, then MainFormFG.
    void open(bool startFirstRun = false);
    // Shows the window and waits for what comes after its first paint (Start's strips).
    void showWindow();
    void close();

    ui::TMainForm& fg() { return *foreground_; }
    template <typename T = QWidget> T* control(const std::string& name) {
        auto* w = dynamic_cast<T*>(foreground_->control(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    TempDir dir{"vantorel-window"};
    platform::ResourceStore store;
    platform::RecordingMessageService boxes;
    std::vector<QString> opened; // addresses given to the browser
    std::unique_ptr<ui::LauncherContext> context;
    // How long a window that does not paint waits before its first run.
    std::chrono::milliseconds firstRunFallback{500};
    std::unique_ptr<ui::TMainForm> backdrop;

private:
    platform::ScopedMessageService scope_{boxes};
    ui::TMainForm* foreground_ = nullptr; // owned by the backdrop
};

} // namespace vantorel::test
