#pragma once
// The application's error display: an error that ended a step is shown in a box with the
// application's title as caption.
#include <string>

namespace vantorel::ui {

inline constexpr char16_t kApplicationTitle[] = u"Vantorel";

void ShowException(const std::string& message);

} // namespace vantorel::ui
