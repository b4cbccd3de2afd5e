#pragma once
// What screen readers see of the skin controls: an image button is a push button with its
// accessible name and a Press action, a skinned bar is a progress bar with its value.
namespace vantorel::controls {
class TALProgressBar;
}

namespace vantorel::ui {

// Makes the interfaces of the skin controls known to Qt's accessibility (once per process).
void installAccessibility();

// Tells a listening screen reader that the bar's value changed, at most once per tenth of a
// percent; nothing when no screen reader listens.
void announceValue(controls::TALProgressBar* bar);

} // namespace vantorel::ui
