#include "ui/QtMessageService.h"

#include "platform/MainThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <future>

namespace vantorel::ui {

namespace {

QMessageBox::Icon iconFor(unsigned flags) {
    switch (flags & 0xF0) {
    case platform::MB_ICONERROR:
        return QMessageBox::Critical;
    case platform::MB_ICONWARNING:
        return QMessageBox::Warning;
    case platform::MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int showNow(const std::u16string& text, const std::u16string& caption, unsigned flags) {
    QMessageBox box(iconFor(flags), QString::fromStdU16String(caption), QString::fromStdU16String(text),
                    QMessageBox::Ok);
    box.exec();
    return platform::IDOK;
}

} // namespace

int QtMessageService::show(const std::u16string& text, const std::u16string& caption, unsigned flags) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread())
        return showNow(text, caption, flags);
    std::promise<int> answer;
    auto result = answer.get_future();
    platform::MainThread::post([&] { answer.set_value(showNow(text, caption, flags)); });
    return result.get();
}

} // namespace vantorel::ui
