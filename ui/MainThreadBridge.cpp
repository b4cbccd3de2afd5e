#include "ui/MainThreadBridge.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vantorel::ui {

MainThreadBridge::MainThreadBridge() {
    platform::MainThread::setWakeHook([this] {
        if (wakePending_.exchange(true))
            return; // the wake-up on its way runs this call too: it is queued before it clears the flag
        auto* app = QCoreApplication::instance();
        if (app == nullptr) {
            wakePending_.store(false);
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [this] {
                wakePending_.store(false);
                platform::MainThread::CheckSynchronize();
            },
            Qt::QueuedConnection);
    });
}

MainThreadBridge::~MainThreadBridge() {
    platform::MainThread::setWakeHook({});
    platform::MainThread::CheckSynchronize();
}

} // namespace vantorel::ui
