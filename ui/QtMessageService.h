#pragma once
// Message boxes of the window: dialogs shown on the window thread. They never block the
// window: the launcher stays usable (Close, minimise, the links, dragging) while one is
// open. A worker that asks for one waits until the player has answered it; a call on the
// window thread waits too, serving the window meanwhile. Once the program is ending, every
// open box, and every box asked for after, is answered at once.
#include "platform/MessageBox.h"

#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace vantorel::ui {

class QtMessageService : public platform::MessageService {
public:
    // Create it after the application object, on the window thread.
    QtMessageService();
    ~QtMessageService() override;
    QtMessageService(const QtMessageService&) = delete;
    QtMessageService& operator=(const QtMessageService&) = delete;

    int show(const std::u16string& text, const std::u16string& caption, unsigned flags,
             const std::u16string& details) override;
    int showMessage(const platform::Message& m) override;

    // Boxes open centred over this window and stay above it (null: centred on the screen).
    // Window thread.
    void setAnchor(QWidget* window);
    // Runs on the window thread right before a worker's box opens: the window shows then
    // everything the worker published ahead of the box. Window thread.
    void setBeforeWorkerBox(std::function<void()> catchUp);
    // Raises the open boxes, after their window has been raised; false when none is open.
    // Window thread.
    bool raiseBoxes();
    // Answers every open box and every one asked for from now on. Window thread.
    void closeAll();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QObject> quitWatch_; // ends with the service: answers the boxes when the program ends
};

} // namespace vantorel::ui
