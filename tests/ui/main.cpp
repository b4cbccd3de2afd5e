// Runs the window tests inside a QApplication on Qt's off-screen platform, with the bridge
// that brings workers' calls to the window thread.
#include "ui/MainThreadBridge.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    vantorel::ui::MainThreadBridge bridge;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
