/*
 * Builds one non-blocking message box and reports how it ended through the dialog's result. The
 * constructor lays out everything once: the optional icon, the optional headline and advice, then
 * caption, text, buttons and details. Optional widgets are created only when their text is given,
 * so a null pointer means the box lacks that part, and the accessors and toggles test for it.
 * Later changes only show or hide the details.
 */
#include "ui/MessageDialog.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vantorel::ui {

namespace {

constexpr int kTextWidth = 360;

QStyle::StandardPixmap iconFor(unsigned flags) {
    // The icon is one value within bits 4 to 7, so the other flags are masked off before
    // comparing.
    switch (flags & 0xF0) {
    case platform::MB_ICONERROR:
        return QStyle::SP_MessageBoxCritical;
    case platform::MB_ICONWARNING:
        return QStyle::SP_MessageBoxWarning;
    case platform::MB_ICONINFORMATION:
        return QStyle::SP_MessageBoxInformation;
    default:
        // Serves as a marker only; the constructor then adds no picture.
        return QStyle::SP_CustomBase; // none
    }
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so a string with tags in it is never taken for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(kTextWidth);
    return label;
}

} // namespace

// Empty words leave out the headline and Try again, and the details button falls back to its
// English labels.
MessageDialog::MessageDialog(const QString& text, const QString& caption, unsigned flags, const QString& details,
                             QWidget* parent)
    : MessageDialog(text, caption, flags, details, Words{}, parent) {}

MessageDialog::MessageDialog(const QString& text, const QString& caption, unsigned flags, const QString& details,
                             const Words& words, QWidget* parent)
    : QDialog(parent), showDetails_(words.showDetails.isEmpty() ? QStringLiteral("Show details") : words.showDetails),
      hideDetails_(words.hideDetails.isEmpty() ? QStringLiteral("Hide details") : words.hideDetails) {
    // Splits at the first line break: "A\nB\nC" gives the title "A" and the advice "B\nC". Without
    // a break the advice is empty and its label stays hidden.
    const QString what = words.headline.section(u'\n', 0, 0);
    const QString todo = words.headline.section(u'\n', 1);
    setWindowTitle(what.isEmpty() ? caption : what);
    setWindowModality(Qt::NonModal);
    // A box left open never keeps the program alive once the launcher has gone.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* rows = new QVBoxLayout(this);
    auto* message = new QHBoxLayout;
    rows->addLayout(message);
    if (const auto icon = iconFor(flags); icon != QStyle::SP_CustomBase) {
        auto* picture = new QLabel(this);
        const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        picture->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(extent, extent));
        picture->setAlignment(Qt::AlignTop);
        message->addWidget(picture, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    message->addLayout(texts, 1);
    QFont bold = font();
    bold.setBold(true);
    if (!what.isEmpty()) {
        // The player's words first; the box's own caption and text follow, quieter.
        headline_ = plainLabel(what, this);
        headline_->setObjectName(QStringLiteral("headline"));
        headline_->setFont(bold);
        texts->addWidget(headline_);
        advice_ = plainLabel(todo, this);
        advice_->setObjectName(QStringLiteral("advice"));
        advice_->setVisible(!todo.isEmpty());
        texts->addWidget(advice_);
        texts->addSpacing(6);
    }
    caption_ = plainLabel(caption, this);
    caption_->setObjectName(QStringLiteral("caption"));
    if (what.isEmpty()) {
        caption_->setFont(bold);
    } else {
        QPalette quiet = caption_->palette();
        // Borrows the placeholder colour of the current palette, so the quieter text still follows
        // the desktop's theme.
        quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText));
        caption_->setPalette(quiet);
    }
    texts->addWidget(caption_);
    text_ = plainLabel(text, this);
    text_->setObjectName(QStringLiteral("text"));
    if (!what.isEmpty())
        text_->setPalette(caption_->palette());
    text_->setVisible(!text.isEmpty());
    texts->addWidget(text_);
    texts->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    // Only OK sends accepted here. Buttons with ActionRole don't close the box, which is why Try
    // again and the details button get connections of their own.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QPushButton* preferred = ok;
    if (!words.tryAgain.isEmpty()) {
        tryAgainButton_ = buttons->addButton(words.tryAgain, QDialogButtonBox::ActionRole);
        tryAgainButton_->setObjectName(QStringLiteral("tryAgain"));
        tryAgainButton_->setAccessibleName(words.tryAgain);
        tryAgainButton_->setToolTip(words.tryAgain);
        connect(tryAgainButton_, &QPushButton::clicked, this, [this] { tryAgain(); });
        // Enter tries again; Esc and OK only close the box.
        ok->setDefault(false);
        ok->setAutoDefault(false);
        tryAgainButton_->setAutoDefault(true);
        tryAgainButton_->setDefault(true);
        preferred = tryAgainButton_;
    }
    if (!details.isEmpty()) {
        detailsButton_ = buttons->addButton(showDetails_, QDialogButtonBox::ActionRole);
        // An auto-default button becomes the default while it has the focus; switched off, Enter
        // stays with the preferred button.
        detailsButton_->setAutoDefault(false);
        connect(detailsButton_, &QPushButton::clicked, this, [this] { toggleDetails(); });
        details_ = new QPlainTextEdit(this);
        details_->setObjectName(QStringLiteral("details"));
        details_->setPlainText(details);
        details_->setReadOnly(true);
        // About six lines tall at most; longer details scroll inside the field.
        details_->setMaximumHeight(details_->fontMetrics().lineSpacing() * 6);
        details_->hide();
    }
    rows->addWidget(buttons);
    // Added after the buttons, so the details unfold below them and the buttons keep their place.
    if (details_ != nullptr)
        rows->addWidget(details_);
    // Ties the box to its layout's size hint: it grows when the details unfold, shrinks when they
    // fold, and can't be resized by hand.
    rows->setSizeConstraint(QLayout::SetFixedSize);
    // Comes last, once it is settled which button is preferred.
    preferred->setFocus();
}

QString MessageDialog::headline() const { return headline_ != nullptr ? headline_->text() : QString(); }

// Ends the box with kTryAgain, which is 2 and so differs from QDialog's Rejected (0) and Accepted
// (1). A box that didn't offer the button stays open.
void MessageDialog::tryAgain() {
    if (tryAgainButton_ != nullptr)
        done(kTryAgain);
}

void MessageDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The box takes the keyboard as it opens, whoever opened it, so Enter and Esc reach it.
    raise();
    activateWindow();
}

QString MessageDialog::captionText() const { return caption_->text(); }
QString MessageDialog::text() const { return text_->text(); }
// Asks whether the details would show if the box did, so the answer is right even before the box
// is on screen.
bool MessageDialog::detailsShown() const { return details_ != nullptr && details_->isVisibleTo(this); }
QString MessageDialog::details() const { return details_ != nullptr ? details_->toPlainText() : QString(); }

void MessageDialog::toggleDetails() {
    if (details_ == nullptr)
        return;
    // isVisible() would be false in a box not yet shown, and every toggle would then only unfold.
    const bool show = !details_->isVisibleTo(this);
    details_->setVisible(show);
    detailsButton_->setText(show ? hideDetails_ : showDetails_);
}

} // namespace vantorel::ui
