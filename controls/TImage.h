#pragma once
// An image control without a window of its own: it shows its Picture at its top-left
// corner, blended by the picture's alpha over whatever lies beneath. With AutoSize set it
// takes the size of every non-empty picture it is given. A left press followed by a left
// release over the control is a click. The second press of a double-click is a press for
// MouseDown, raises doubleClicked and makes no click.
#include "controls/TPicture.h"

#include <QWidget>

namespace vantorel::controls {

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);

signals:
    void clicked();
    void doubleClicked();
    void mouseDown(Qt::MouseButton button, int x, int y);
    void mouseUp(Qt::MouseButton button, int x, int y);
    void mouseEntered();
    void mouseLeft();

protected:
    // The mouse-button notifications; these emit mouseDown and mouseUp.
    virtual void MouseDown(Qt::MouseButton button, int x, int y);
    virtual void MouseUp(Qt::MouseButton button, int x, int y);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void PictureChanged();

    TPicture picture_;
    bool autoSize_ = false;
    bool clickPending_ = false;
};

} // namespace vantorel::controls
