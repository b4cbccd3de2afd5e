/*
 * Fits a one-line caption into whatever width the label has. setCaption cleans message and detail,
 * joins them and has fit() choose the shown text and the tooltip; a resize or a font change runs
 * fit() again from the stored parts, so a shortened caption comes back whole when there is room.
 * The two meet in shown_: fit() acts only while the label still shows the text recorded there.
 */
#include "ui/StatusLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace vantorel::ui {

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString StatusLabel::shownPath(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        if (c == u'\\')
            c = u'/';
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}

void StatusLabel::setCaption(const QString& message, const QString& detail) {
    message_ = shownPath(message);
    detail_ = shownPath(detail);
    const QString caption = message_ + detail_;
    const bool changed = caption != caption_;
    caption_ = caption;
    // Recording the current text lets fit() pass its own check, so a new caption also replaces a
    // text set directly.
    shown_ = text();
    fit();
    if (changed)
        emit captionChanged(caption_);
    // The name is the whole caption; setting it tells screen readers of the change.
    if (!changed && accessibleName() == caption_)
        return;
    // The timer is invalid until the first announcement, so the first caption is told at once.
    if (announceInterval_ > 0 && sinceAnnounced_.isValid() && !sinceAnnounced_.hasExpired(announceInterval_))
        return;
    sinceAnnounced_.start();
    setAccessibleName(caption_);
}

void StatusLabel::fit() {
    // A text set on the label directly stays until the next caption.
    if (text() != shown_)
        return;
    const QFontMetrics metrics(font());
    const int room = contentsRect().width();
    QString shown = caption_;
    QString tip;
    if (metrics.horizontalAdvance(caption_) > room) {
        if (!detail_.isEmpty()) {
            // With 200 pixels of room and a message of 80, the path gets 120; a message wider than
            // the label leaves a negative rest, taken as 0.
            const int left = room - metrics.horizontalAdvance(message_);
            shown = message_ + metrics.elidedText(detail_, Qt::ElideMiddle, std::max(left, 0));
            tip = detail_;
        } else {
            shown = metrics.elidedText(caption_, Qt::ElideRight, room);
            tip = caption_;
        }
    }
    shown_ = shown;
    if (text() != shown)
        setText(shown);
    if (toolTip() != tip)
        setToolTip(tip);
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void StatusLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fit();
}

} // namespace vantorel::ui
