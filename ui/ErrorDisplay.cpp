/*
 * Converts a UTF-8 error text to UTF-16 and shows it with the error icon.
 */
#include "ui/ErrorDisplay.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace vantorel::ui {

void ShowException(const std::string& message) {
    platform::MessageBox(platform::utf8ToUtf16(message), kApplicationTitle, platform::MB_ICONERROR);
}

} // namespace vantorel::ui
