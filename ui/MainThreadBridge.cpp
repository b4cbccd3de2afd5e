#include "ui/MainThreadBridge.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vantorel::ui {

MainThreadBridge::MainThreadBridge() {
    platform::MainThread::setWakeHook([] {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { platform::MainThread::CheckSynchronize(); }, Qt::QueuedConnection);
    });
}

MainThreadBridge::~MainThreadBridge() {
    platform::MainThread::setWakeHook({});
    platform::MainThread::CheckSynchronize();
}

} // namespace vantorel::ui
