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
    // A box with the player's words: `headline`'s first line, in bold, says what happened
    // (and is the title), its second what to do; the caption and text follow below. A
    // non-empty `tryAgain` adds that button, the default one; it ends the box with
    // kTryAgain. Esc, OK and closing the box end it as OK.
    struct Words {
        QString headline;
        QString tryAgain;
        QString showDetails;
        QString hideDetails;
    };
    MessageDialog(const QString& text, const QString& caption, unsigned flags, const QString& details,
                  const Words& words, QWidget* parent = nullptr);
    static constexpr int kTryAgain = 2; // the result of a box ended by Try again

    QString headline() const;
    bool offersTryAgain() const { return tryAgainButton_ != nullptr; }
    // Presses Try again, as the player would.
    void tryAgain();

    QString captionText() const;
    QString text() const;
    bool hasDetails() const { return detailsButton_ != nullptr; }
    bool detailsShown() const;
    QString details() const;
    // Shows or hides the details, as the button does.
    void toggleDetails();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* headline_ = nullptr;
    QLabel* advice_ = nullptr;
    QPushButton* tryAgainButton_ = nullptr;
    QString showDetails_;
    QString hideDetails_;
    QLabel* caption_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
};

} // namespace vantorel::ui
