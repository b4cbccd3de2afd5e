#pragma once
// A label of the status row. Its text is always plain (a file name from the server is never
// markup) and on one line. A caption made of a message and a detail (a file path) that does
// not fit keeps the message whole and shortens the path in its middle with "…"; the whole
// path is then the label's tooltip. Paths are shown with "/". Screen readers get the whole
// caption as the label's name and hear of its changes: every change, or, for a line that
// changes many times a second, the caption of the moment at most every so often. Observers
// hear of every new caption through captionChanged, also of those replaced before a paint.
#include <QElapsedTimer>
#include <QLabel>
#include <QString>

namespace vantorel::ui {

class StatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr);

    // The caption `message` followed by `detail`; the detail is the part that may shorten.
    void setCaption(const QString& message, const QString& detail = {});
    // The whole caption, as given (the detail with "/").
    const QString& caption() const { return caption_; }
    const QString& detail() const { return detail_; }

    // Tell screen readers of a new caption at most once per `milliseconds` (0: every one).
    void setAnnounceInterval(int milliseconds) { announceInterval_ = milliseconds; }

    // `text` with "\" as "/" and control characters (a line feed in a file name, say) as
    // U+FFFD, so it stays one line.
    static QString shownPath(const QString& text);

signals:
    void captionChanged(const QString& caption);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString message_;
    QString detail_;
    QString caption_;
    QString shown_; // what fit() showed last
    int announceInterval_ = 0;
    QElapsedTimer sinceAnnounced_;
};

} // namespace vantorel::ui
