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
    switch (flags & 0xF0) {
    case platform::MB_ICONERROR:
        return QStyle::SP_MessageBoxCritical;
    case platform::MB_ICONWARNING:
        return QStyle::SP_MessageBoxWarning;
    case platform::MB_ICONINFORMATION:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_CustomBase; // none
    }
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(kTextWidth);
    return label;
}

} // namespace

MessageDialog::MessageDialog(const QString& text, const QString& caption, unsigned flags, const QString& details,
                             QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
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
    caption_ = plainLabel(caption, this);
    caption_->setObjectName(QStringLiteral("caption"));
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    texts->addWidget(caption_);
    text_ = plainLabel(text, this);
    text_->setObjectName(QStringLiteral("text"));
    text_->setVisible(!text.isEmpty());
    texts->addWidget(text_);
    texts->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    if (!details.isEmpty()) {
        detailsButton_ = buttons->addButton(QStringLiteral("Show details"), QDialogButtonBox::ActionRole);
        detailsButton_->setAutoDefault(false);
        connect(detailsButton_, &QPushButton::clicked, this, [this] { toggleDetails(); });
        details_ = new QPlainTextEdit(this);
        details_->setObjectName(QStringLiteral("details"));
        details_->setPlainText(details);
        details_->setReadOnly(true);
        details_->setMaximumHeight(details_->fontMetrics().lineSpacing() * 6);
        details_->hide();
    }
    rows->addWidget(buttons);
    if (details_ != nullptr)
        rows->addWidget(details_);
    rows->setSizeConstraint(QLayout::SetFixedSize);
    ok->setFocus();
}

QString MessageDialog::captionText() const { return caption_->text(); }
QString MessageDialog::text() const { return text_->text(); }
bool MessageDialog::detailsShown() const { return details_ != nullptr && details_->isVisibleTo(this); }
QString MessageDialog::details() const { return details_ != nullptr ? details_->toPlainText() : QString(); }

void MessageDialog::toggleDetails() {
    if (details_ == nullptr)
        return;
    const bool show = !details_->isVisibleTo(this);
    details_->setVisible(show);
    detailsButton_->setText(show ? QStringLiteral("Hide details") : QStringLiteral("Show details"));
}

} // namespace vantorel::ui
