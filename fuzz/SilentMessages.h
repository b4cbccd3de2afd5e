#pragma once
// Answers every message box at once and shows nothing: a fuzzer runs millions of inputs,
// and most of them are meant to be refused with a message.
#include "platform/MessageBox.h"

class SilentMessages : public vantorel::platform::MessageService {
public:
    SilentMessages() { vantorel::platform::installMessageService(this); }
    ~SilentMessages() override { vantorel::platform::installMessageService(nullptr); }
    SilentMessages(const SilentMessages&) = delete;
    SilentMessages& operator=(const SilentMessages&) = delete;

    int show(const std::u16string&, const std::u16string&, unsigned, const std::u16string&) override {
        return vantorel::platform::IDOK;
    }
};
