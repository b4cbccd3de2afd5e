#pragma once
// Message boxes of the terminal tool: one line on stderr, "[kind] caption: text (details)",
// with every text made printable first.
#include "platform/MessageBox.h"

namespace vantorel::update {

class TerminalMessageService : public platform::MessageService {
public:
    int show(const std::u16string& text, const std::u16string& caption, unsigned flags,
             const std::u16string& details) override;
    int showMessage(const platform::Message& m) override;
};

} // namespace vantorel::update
