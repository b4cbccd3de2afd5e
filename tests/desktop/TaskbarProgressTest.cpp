/*
 * Checks the signals TaskbarProgress puts on D-Bus and that Create returns null when it can reach
 * no bus. The first test starts a private daemon and joins it twice, once to send and once to
 * listen, so each signal crosses a real bus. The listener has to subscribe before the first call,
 * because a bus does not keep signals for latecomers. The other two tests work as a pair: one runs
 * this same program again with a changed environment, and the other makes its check inside that
 * child.
 */
#include "ui/TaskbarProgress.h"

#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace vantorel;
using engine::TaskbarState;
using ui::TaskbarProgress;

namespace {

// A bus of the test's own: dbus-daemon with the session configuration, ended with the
// test (and by `timeout` after two minutes should the test die first).
class PrivateBus {
public:
    PrivateBus() {
        // --nofork keeps the daemon a direct child of `timeout`, which passes on the SIGTERM sent
        // by the destructor. --print-address makes the daemon write its address to stdout, where
        // the constructor reads it.
        daemon_.start("timeout", {"120", "dbus-daemon", "--session", "--nofork", "--print-address"});
        const QDeadlineTimer deadline(10000);
        // Waits for a whole line, not just some bytes, so the address is never cut short. The
        // state check ends the wait early when the program could not start or has already ended.
        while (!daemon_.canReadLine() && !deadline.hasExpired() && daemon_.state() != QProcess::NotRunning)
            daemon_.waitForReadyRead(100);
        // The address stays empty if no line came; the test asserts on that before it connects.
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// Records every launcher-entry signal seen on a bus.
class Listener : public QObject {
    Q_OBJECT
public:
    explicit Listener(const QString& address)
        : connection_(QDBusConnection::connectToBus(address, QStringLiteral("listener"))) {
        // The empty service and path match every sender and object path, so the subscription can
        // be made before the sending object exists.
        connection_.connect({}, {}, TaskbarProgress::kInterface, TaskbarProgress::kSignal, this,
                            SLOT(onUpdate(QDBusMessage)));
    }
    // connection_ is only a handle: Qt keeps a named connection open until it is disconnected by
    // name.
    ~Listener() override { QDBusConnection::disconnectFromBus(QStringLiteral("listener")); }

    bool connected() const { return connection_.isConnected(); }
    const std::vector<QDBusMessage>& seen() const { return seen_; }

    // Serves the event loop until `count` signals have come (or ten seconds passed).
    void waitFor(std::size_t count) {
        // Running out of time is not reported here, so the caller has to compare the size of
        // seen() itself.
        const QDeadlineTimer deadline(10000);
        while (seen_.size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

public slots:
    // Called while the event loop is served in the listener's own thread, so seen_ needs no lock
    // and keeps the order of arrival.
    void onUpdate(const QDBusMessage& message) { seen_.push_back(message); }

private:
    QDBusConnection connection_;
    std::vector<QDBusMessage> seen_;
};

} // namespace

TEST(TaskbarProgressTest, ListenerSeesTheStatesAndValuesInOrder) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    Listener listener(bus.address());
    ASSERT_TRUE(listener.connected());
    const QDBusConnection sender = QDBusConnection::connectToBus(bus.address(), QStringLiteral("sender"));
    {
        // The inner scope destroys the taskbar before its connection is closed by name below.
        const auto taskbar = TaskbarProgress::Create(sender, QStringLiteral("vantorel-test"));
        ASSERT_NE(taskbar, nullptr);

        // As a run drives it: hidden at set-up, shown for the download phase, the values of
        // the total bar, hidden at the end.
        struct Step {
            const char* name;
            // Chooses the call: true sends `state`, false sends `completed` and `total`. The last
            // two fields are what the signal must then carry.
            bool isState;
            TaskbarState state;
            std::int64_t completed, total;
            double progress;
            bool visible;
        };
        // Each signal carries both properties, so a row also expects what earlier calls left: the
        // last one hides the bar but still reports 1.0. Values are clamped: 7 of 5 gives 1.0, -3
        // of 5 gives 0.0, and a total of 0 gives 0.0. Five thousand million does not fit in 32
        // bits; cut down it would be 705'032'704, and the quarter would come out as 1.0.
        const std::vector<Step> steps = {
            {"NOPROGRESS at set-up", true, TaskbarState::NoProgress, 0, 0, 0.0, false},
            {"NORMAL at the download phase", true, TaskbarState::Normal, 0, 0, 0.0, true},
            {"nothing yet", false, {}, 0, 5'000'000'000, 0.0, true},
            {"a quarter of five gigabytes", false, {}, 1'250'000'000, 5'000'000'000, 0.25, true},
            {"all", false, {}, 5'000'000'000, 5'000'000'000, 1.0, true},
            {"beyond the maximum", false, {}, 7, 5, 1.0, true},
            {"below zero", false, {}, -3, 5, 0.0, true},
            {"no maximum", false, {}, 3, 0, 0.0, true},
            {"the full bar of the closing steps", false, {}, 1, 1, 1.0, true},
            {"NOPROGRESS at the end", true, TaskbarState::NoProgress, 0, 0, 1.0, false},
        };
        for (const Step& s : steps) {
            if (s.isState)
                taskbar->SetProgressState(s.state);
            else
                taskbar->SetProgressValue(s.completed, s.total);
        }
        listener.waitFor(steps.size());
        // One signal for each call, even when nothing changed: "nothing yet" repeats the 0.0 and
        // visible of the row before it. This must stop the test on failure, since the loop below
        // indexes seen() by step.
        ASSERT_EQ(listener.seen().size(), steps.size());
        const auto& progress = dynamic_cast<const TaskbarProgress&>(*taskbar);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const QDBusMessage& m = listener.seen()[i];
            const Step& s = steps[i];
            EXPECT_EQ(m.type(), QDBusMessage::SignalMessage) << s.name;
            // Written out instead of using kInterface, which the subscription already relies on: a
            // changed constant would still match itself there, but fails here.
            EXPECT_EQ(m.interface(), "com.canonical.Unity.LauncherEntry") << s.name;
            EXPECT_EQ(m.member(), "Update") << s.name;
            EXPECT_EQ(m.path(), progress.ObjectPath()) << s.name;
            EXPECT_TRUE(m.path().startsWith("/com/canonical/unity/launcherentry/")) << s.name;
            EXPECT_EQ(m.signature(), "sa{sv}") << s.name;
            ASSERT_EQ(m.arguments().size(), 2) << s.name;
            EXPECT_EQ(m.arguments()[0].toString(), "application://vantorel-test.desktop") << s.name;
            // A nested a{sv} arrives still marshalled as a QDBusArgument, so it has to be cast
            // before its entries can be read.
            const auto properties = qdbus_cast<QVariantMap>(m.arguments()[1]);
            EXPECT_EQ(properties.value("progress").metaType(), QMetaType::fromType<double>()) << s.name;
            EXPECT_DOUBLE_EQ(properties.value("progress").toDouble(), s.progress) << s.name;
            EXPECT_EQ(properties.value("progress-visible").metaType(), QMetaType::fromType<bool>()) << s.name;
            EXPECT_EQ(properties.value("progress-visible").toBool(), s.visible) << s.name;
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("sender"));
}

TEST(TaskbarProgressTest, NoBusNoTaskbar) {
    // A bus address where nothing listens.
    test::TempDir empty{"vantorel-nobus"};
    // The folder exists but holds no socket, so connecting fails at once.
    const QString nowhere = "unix:path=" + QString::fromStdString((empty / "bus").string());
    const auto connection = QDBusConnection::connectToBus(nowhere, QStringLiteral("nowhere"));
    EXPECT_EQ(TaskbarProgress::Create(connection, QStringLiteral("vantorel")), nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));

    // The session bus, in a process of its own whose environment names no bus or a dead
    // one: no taskbar, and nothing on its error output.
    for (const QString& address : {QString(), nowhere}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removed, not set to an empty string, so that the first round runs with the variable
        // truly absent.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        if (!address.isEmpty())
            environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        // Without an address, D-Bus clients fall back to the socket `bus` in this folder, and
        // would find the desktop's real bus there.
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(empty.path().string()));
        // With a display, the D-Bus library could still find or launch a session bus through X11.
        environment.remove("DISPLAY");
        // Without this flag the child would skip its test and still exit with 0, so the check
        // would pass for nothing.
        environment.insert("VANTOREL_TASKBAR_CHILD", "1");
        child.setProcessEnvironment(environment);
        // The filter names the child's test alone, which keeps this test from starting itself
        // again.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=TaskbarProgressTest.SessionBusChild", "--gtest_brief=1"});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        // GoogleTest reports on stdout, so anything here was written by the code under test or its
        // libraries.
        EXPECT_EQ(child.readAllStandardError().toStdString(), "") << "address " << address.toStdString();
    }
}

// Run by NoBusNoTaskbar in a child process.
TEST(TaskbarProgressTest, SessionBusChild) {
    // In an ordinary run of the suite a real session bus may be there, and Create() could then
    // succeed.
    if (std::getenv("VANTOREL_TASKBAR_CHILD") == nullptr)
        GTEST_SKIP() << "run by NoBusNoTaskbar";
    EXPECT_EQ(TaskbarProgress::Create(), nullptr);
}

#include "TaskbarProgressTest.moc"
