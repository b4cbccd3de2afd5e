/*
 * Gives Qt's accessibility layer interfaces for the image button and the progress bar.
 * installAccessibility registers skinControls, which Qt then calls when it needs an object's
 * interface and which answers null for other objects. The bar's interface reads the control afresh
 * at each query, so announceValue only has to signal that there is something new to read.
 */
#include "ui/WindowAccessibility.h"

#include "controls/TALProgressBar.h"
#include "controls/TImgBtn.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>

namespace vantorel::ui {

namespace {

class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(controls::TImgBtn* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // After the reader's call has returned: a click may end the program or close the
        // window.
        QPointer<controls::TImgBtn> button = static_cast<controls::TImgBtn*>(widget());
        // The button is also the timer's context, so destroying it before the event loop gets here
        // drops the call.
        QTimer::singleShot(0, button, [button] {
            if (button)
                button->Click();
        });
    }
};

class BarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit BarAccessible(controls::TALProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The value interface is the second base class, so the cast must adjust the pointer before
        // it is passed on as void*.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            const auto* b = bar();
            const double range = static_cast<double>(b->Max() - b->Min());
            // With Min 0, Max 200 and Position 50 this gives 0.25, read as 25%; an empty range
            // reads as 0%.
            const double done = range > 0 ? static_cast<double>(b->Position() - b->Min()) / range : 0;
            return QString::number(qRound(qBound(0.0, done, 1.0) * 100)) + QLatin1Char('%');
        }
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return QVariant::fromValue(static_cast<double>(bar()->Position())); }
    void setCurrentValue(const QVariant&) override {} // read only
    QVariant maximumValue() const override { return QVariant::fromValue(static_cast<double>(bar()->Max())); }
    QVariant minimumValue() const override { return QVariant::fromValue(static_cast<double>(bar()->Min())); }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    const controls::TALProgressBar* bar() const { return static_cast<const controls::TALProgressBar*>(object()); }
};

QAccessibleInterface* skinControls(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    // The name check is what makes the static_cast valid. Qt goes on to the base classes' names
    // while no factory answers, so a subclass is matched too.
    if (className == QLatin1String("vantorel::controls::TImgBtn"))
        return new ButtonAccessible(static_cast<controls::TImgBtn*>(object));
    if (auto* bar = dynamic_cast<controls::TALProgressBar*>(object))
        return new BarAccessible(bar);
    return nullptr;
}

} // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&skinControls);
        return true;
    }();
    (void)installed;
}

void announceValue(controls::TALProgressBar* bar) {
    if (!QAccessible::isActive())
        return;
    const double range = static_cast<double>(bar->Max() - bar->Min());
    // Truncated to tenths of a percent: in a range of 0 to 3000, positions 1000 and 1001 both give
    // 333, and 1002 gives 334.
    const int permille =
        range > 0 ? qBound(0, static_cast<int>(static_cast<double>(bar->Position() - bar->Min()) * 1000 / range), 1000)
                  : 0;
    // Kept on the bar itself, so each bar has its own last value; it is invalid before the first
    // announcement, which therefore goes out even at 0.
    const QVariant last = bar->property("announcedPermille");
    if (last.isValid() && last.toInt() == permille)
        return;
    bar->setProperty("announcedPermille", permille);
    QAccessibleValueChangeEvent event(bar, static_cast<double>(bar->Position()));
    QAccessible::updateAccessibility(&event);
}

} // namespace vantorel::ui
