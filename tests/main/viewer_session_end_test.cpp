// The session ends (SIGTERM) while the measurement viewer waits in one of its
// dialogs: the dialog ends as cancelled, the viewer closes with its place
// remembered, and the program ends in order with exit code 0, its exit
// having saved the settings, the default store and the cleared running
// marker. The program runs as a process of its own (tests/peers/viewer_probe).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include "platform/registry.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "support/peers.h"
#include "ui_kit/startup_settings.h"

namespace {

// The cancel answer of each dialog: the own dialogs' Cancel, the file
// choice's rejection.
struct Case {
    const char* dialog;
    int cancelled;
};
constexpr Case kCases[] = {{"csv", 2}, {"print", 2}, {"time", 2}, {"load", 0}, {"password", 2}};
void PrintTo(const Case& c, std::ostream* out) { *out << c.dialog; }

// The probe's program, its viewer waiting in a dialog.
class ViewerDialogOpen {
public:
    explicit ViewerDialogOpen(const QTemporaryDir& root) : root_(root) {}

    // Starts the probe; the session bus is the given one, or the tests'
    // own that is not there.
    ::testing::AssertionResult Start(const char* dialog, const QString& sessionBus = QString()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TSAN_OPTIONS", "report_bugs=0");
        QStringList arguments{root_.path(), QString::fromLatin1(dialog)};
        if (!sessionBus.isEmpty()) {
            env.insert("DBUS_SESSION_BUS_ADDRESS", sessionBus);
            arguments << QStringLiteral("portal");
        }
        probe_.SetEnvironment(env);
        if (!probe_.Start(peers::PeerPath(QStringLiteral("viewer_probe")), arguments))
            return ::testing::AssertionFailure() << "viewer_probe did not start";
        shown_ = probe_.ReadLine().split(' ');
        if (shown_.size() != 4 || shown_[0] != QStringLiteral("shown") || shown_[1] != QLatin1String(dialog))
            return ::testing::AssertionFailure() << "the probe said \"" << shown_.join(' ').toStdString() << '"';
        return ::testing::AssertionSuccess();
    }

    std::string ReadLine() { return probe_.ReadLine().toStdString(); }
    // The probe said something (its dialog ended) or ended. What the program
    // did before it answered the portal is in the pipe already.
    bool HasEnded() {
        QProcess& process = probe_.Process();
        if (!process.canReadLine()) process.waitForReadyRead(200);
        return process.canReadLine() || process.state() != QProcess::Running;
    }
    // Only to a probe that still runs: the id of one that ended is 0, the
    // test's own process group.
    ::testing::AssertionResult Terminate() {
        const qint64 pid = probe_.Process().processId();
        if (probe_.Process().state() != QProcess::Running || pid <= 0)
            return ::testing::AssertionFailure() << "the probe ended before the session did";
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        return ::testing::AssertionSuccess();
    }

    // The window was destroyed after its main loop, the process ended with
    // 0, and the exit saved the settings with the viewer's place, the
    // default store and the cleared running marker.
    void ExpectOrderlyExit() {
        EXPECT_EQ(ReadLine(), "ended");
        QProcess& process = probe_.Process();
        ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(peers::kPeerWaitMs));
        EXPECT_EQ(probe_.Process().exitStatus(), QProcess::NormalExit) << "the program crashed";
        EXPECT_EQ(probe_.ExitCode(), 0);

        // Read from a copy: loading a hive clears away the temporary files of a save.
        const QString copy = root_.filePath("hive-read.hive");
        QFile::remove(copy);
        QFile::copy(root_.filePath("user.hive"), copy);
        platform::Registry::SetHiveFiles(copy, root_.filePath("machine.hive"));
        {
            platform::Registry reg;
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
            EXPECT_EQ(reg.ReadBool("IamRunning"), false) << "the next start would take this for a crash";
            EXPECT_EQ(reg.ReadInteger("protPosX"), shown_[2].toInt()) << "the viewer's place";
            EXPECT_EQ(reg.ReadInteger("protPosY"), shown_[3].toInt());
        }
        platform::Registry::SetHiveFiles(QString(), QString());
        TDaten defaults;
        ASSERT_EQ(defaults.LoadFromFile(root_.filePath("data/Veltaro_2026/Default.vtm"), kLoadHeaderOnly), kLoadDone);
        EXPECT_EQ(defaults.GetVeranstaltung().toStdString(), "Harbour Festival") << "the default store was not saved";
        // A cancelled dialog wrote nothing in the user's name.
        const QStringList written = QDir(root_.filePath("docs")).entryList({"*.csv", "*.txt", "*.pdf"}, QDir::Files);
        EXPECT_TRUE(written.isEmpty()) << written.join(' ').toStdString();
    }

private:
    const QTemporaryDir& root_;
    peers::PeerProcess probe_;
    QStringList shown_;
};

template <typename Base>
class ProbeRoot : public Base {
protected:
    void SetUp() override {
        static int argc = 0;
        static QCoreApplication app(argc, nullptr);
        ASSERT_TRUE(root.isValid());
    }
    QTemporaryDir root;
};
using ViewerSessionEnd = ProbeRoot<::testing::TestWithParam<Case>>;
using ViewerLogout = ProbeRoot<::testing::Test>;

TEST_P(ViewerSessionEnd, TheDialogEndsAsCancelledAndTheExitSavesEverything) {
    const Case c = GetParam();
    ViewerDialogOpen program(root);
    ASSERT_TRUE(program.Start(c.dialog));
    ASSERT_TRUE(program.Terminate());
    EXPECT_EQ(program.ReadLine(), "answered " + std::to_string(c.cancelled));
    program.ExpectOrderlyExit();
}

// A logout the desktop announces through its portal: the window agrees (no
// measurement runs) and goes on as it was, since the user may still call
// the logout off; once the session really ends, the viewer closes, its
// dialog ends as cancelled there and then, and the program ends in order
// without waiting for the signal.
TEST_F(ViewerLogout, EndsTheDialogWhenTheSessionEndsAndNotBefore) {
    if (!peers::HaveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon: the test peers are not installed";
    peers::PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty());
    peers::PeerProcess portal;
    ASSERT_TRUE(peers::StartReadyPeer(portal, QStringLiteral("fake_portal"), {"--address", bus.Address()}));
    ViewerDialogOpen program(root);
    ASSERT_TRUE(program.Start("csv", bus.Address()));
    EXPECT_EQ(portal.ReadLine().toStdString(), "monitor");
    for (const char* state : {"state 2", "state 1", "state 2"}) {
        portal.Write(state);
        EXPECT_EQ(portal.ReadLine().toStdString(), "ok");
        if (QByteArray(state) == "state 2") {
            EXPECT_EQ(portal.ReadLine().toStdString(), "query-end-response");
        }
    }
    EXPECT_FALSE(program.HasEnded()) << "the query alone ended the program";
    portal.Write("state 3");
    EXPECT_EQ(portal.ReadLine().toStdString(), "ok");
    EXPECT_EQ(program.ReadLine(), "answered 2");
    program.ExpectOrderlyExit();
}

INSTANTIATE_TEST_SUITE_P(EachDialog, ViewerSessionEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.dialog); });

}  // namespace
