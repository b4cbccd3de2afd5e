#pragma once
// One message box of the window. Its caption is also drawn inside, in bold, as the first
// line, since a window manager may shorten the title or show none; the text comes below it
// and the details, when there are any, unfold under a "Show details" button. Every text is
// shown as it is, never read as markup: texts come from the manifest, the server and the
// file system.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vantorel::ui {

class MessageDialog : public QDialog {
public:
    // `flags` are the message box flags (the icon). A parent makes the box open centred over
    // it and stay above it; the box never blocks its parent.
    MessageDialog(const QString& text, const QString& caption, unsigned flags, const QString& details,
                  QWidget* parent = nullptr);

    QString captionText() const;
    QString text() const;
    bool hasDetails() const { return detailsButton_ != nullptr; }
    bool detailsShown() const;
    QString details() const;
    // Shows or hides the details, as the button does.
    void toggleDetails();

private:
    QLabel* caption_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
};

} // namespace vantorel::ui
