#pragma once
// Message boxes of the window: a dialog with no owner, shown on the window thread. A
// worker that asks for one waits until the player has closed it.
#include "platform/MessageBox.h"

namespace vantorel::ui {

class QtMessageService : public platform::MessageService {
public:
    int show(const std::u16string& text, const std::u16string& caption, unsigned flags) override;
};

} // namespace vantorel::ui
