// The main window's state and normal rectangle as a user leaves them: kept
// through a restart (also when it was left minimised), untouched by a second
// start of the program, and the rectangle a window returns to when it leaves
// full-size mode. Also the program itself under a real window manager: a
// start in the maximised state, un-maximised by the user, gives the stored
// normal rectangle back; a start at another scale opens with the title bar
// on the screen and stores no place of its own.
#include <QAction>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>

#include <csignal>

#include <sys/prctl.h>

#include "main/main_window_fixture.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "store/crash_backups.h"
#include "store/measurement_store.h"
#include "support/screenshot_path.h"
#include "support/program_home.h"
#include "support/put_file.h"
#include "support/window_manager_screen.h"
#include "ui_kit/system_services.h"

namespace {

enum class State { Normal, Maximised, FullSize };

struct StateCase {
    const char* name;
    State state;
};

std::string Describe(const QRect& r) {
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

// Inside the test screen's 800x800, away from every edge.
const QRect kNormal(31, 47, 720, 640);

class WindowStates : public test_support::MainWindowConcurrent {
protected:
    static void Settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    void StartShown() {
        Start();
        window->show();
        Settle();

    }
    void ToggleFullSizeFromTheMenu() {
        QAction* item = window->findChild<QAction*>(QStringLiteral("mmFullSize"));
        ASSERT_NE(item, nullptr);
        item->trigger();
        Settle();
    }
    void Enter(State state) {
        window->setGeometry(kNormal);
        Settle();
        if (state == State::Maximised) window->setWindowState(Qt::WindowMaximized);
        if (state == State::FullSize) ToggleFullSizeFromTheMenu();
        Settle();
    }
    void ExpectState(State state, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(IsFullSize(window.get()), state == State::FullSize);
        EXPECT_EQ(window->isMaximized(), state != State::Normal);
        EXPECT_EQ(NormalRectOf(window.get()), kNormal) << Describe(NormalRectOf(window.get()));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << Describe(window->frameGeometry()) << " in " << Describe(area);
        if (state == State::Normal) EXPECT_EQ(window->geometry(), kNormal) << Describe(window->geometry());
        else EXPECT_EQ(window->geometry().size(), area.size() - (window->frameGeometry().size() - window->size()));
    }
    void ExpectStored(State state) {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
        EXPECT_EQ(reg.ReadInteger("ShowCmd"), std::optional<int32_t>(state == State::Normal ? 1 : 3));
        EXPECT_EQ(reg.ReadBool("IsMaxi").value_or(false), state == State::FullSize);
        const auto value = [&reg](const char* name) { return reg.ReadInteger(QLatin1String(name)).value_or(-1); };
        EXPECT_EQ(QRect(QPoint(value("Left"), value("Top")), QPoint(value("Right") - 1, value("Bottom") - 1)), kNormal);
    }
};

TEST_F(WindowStates, EachStateLastsThroughARestartASecondStartAndTheToggle) {
    for (const StateCase& c : {StateCase{"normal", State::Normal}, StateCase{"maximised", State::Maximised},
                               StateCase{"full size", State::FullSize}}) {
        SCOPED_TRACE(c.name);
        StartShown();
        Enter(c.state);
        ExpectState(c.state, "as the user left it");
        Exit();
        ExpectStored(c.state);

        StartShown();
        ExpectState(c.state, "after a restart");

        window->RaiseForSecondStart();
        Settle();
        ExpectState(c.state, "after a second start");
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        Settle();
        ASSERT_TRUE(window->isMinimized());
        window->RaiseForSecondStart();
        Settle();
        ExpectState(c.state, "after a second start while minimised");

        // Full size and back: a full-size window returns to its normal
        // rectangle, the others come back to it through full size.
        ToggleFullSizeFromTheMenu();
        ExpectState(c.state == State::FullSize ? State::Normal : State::FullSize, "after the toggle");
        ToggleFullSizeFromTheMenu();
        ExpectState(c.state == State::FullSize ? State::FullSize : State::Normal, "after toggling back");
        if (c.state == State::FullSize) {
            EXPECT_TRUE(window->grab().save(test_support::ScreenshotPath(QStringLiteral("main_window_full_size.png"))));
        }
        const State last = c.state == State::FullSize ? State::FullSize : State::Normal;
        // Left minimised, the window comes back in the state it had.
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        Settle();
        Exit();
        ExpectStored(last);
    }
}

// The program itself on an X screen of the test's own with openbox managing
// it, started on settings that say maximised with a normal rectangle of
// 990x720. Un-maximised by the user, it stands at that rectangle, and the
// exit stores it with the normal state. The window manager only returns a
// window to what it saw before it maximised it: a window that reached it
// already screen-sized came back screen-sized.
class WindowStatesUnderAWindowManager : public ::testing::Test {
protected:
    static constexpr int kWaitMs = test_support::WindowManagerScreen::kWaitMs;

    void SetUp() override {
        gui_test::App();
        ASSERT_TRUE(home.isValid());
        test_support::ProgramHome made;
        ASSERT_TRUE(test_support::MakeProgramHome(home.path(), QStringLiteral("xcb"), made));
        env = made.env;
        env.remove("WAYLAND_DISPLAY");
        userHive = made.userHive;
        machineHive = made.machineHive;
        basisPfad = made.basisPfad;
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kWaitMs);
        }
        platform::Registry::SetHiveFiles(QString(), QString());
    }

    // A program used before, left maximised: the automatic start on the
    // simulated sine, calibrated today, so that the start asks nothing.
    void WriteSettings(const QRect& normal) {
        platform::Registry::SetHiveFiles(userHive, machineHive);
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteString("WaveInName", platform::kSimulatedSineName);
        reg.WriteBool("AutoStart", true);
        reg.WriteBool("GrundEinstellung", true);
        reg.WriteBool("FileName", true);
        reg.WriteString("Dateiname", QDir(home.path()).filePath("Documents/Veltaro_2026/run.vtm"));
        reg.WriteBool("OverWritePrompt", false);
        reg.WriteInteger("Lang", 2);
        reg.WriteInteger("ShowCmd", 3);
        reg.WriteBool("IsMaxi", false);
        reg.WriteInteger("Left", normal.left());
        reg.WriteInteger("Top", normal.top());
        reg.WriteInteger("Right", normal.right() + 1);
        reg.WriteInteger("Bottom", normal.bottom() + 1);
        ASSERT_TRUE(reg.CloseKey());
        ASSERT_TRUE(reg.OpenKey(platform::kSimulatedAudioKey, true));
        reg.WriteFloat("SineLevel", -20.0);
        ASSERT_TRUE(reg.CloseKey());
        TDaten store;
        store.SetDrawInterval(1);
        store.SetKorrArt(0);
        store.SetCalVal(117.0);
        store.SetCalTime(platform::SystemLocalNow());
        ASSERT_TRUE(store.SaveToFile(QDir(basisPfad).filePath("Default.vtm"), QString()));
    }

    void Start(const QString& display) {
        env.insert("DISPLAY", display);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        program.start(QStringLiteral(VELTARO_BINARY_DIR "/veltaro"), {});
        ASSERT_TRUE(program.waitForStarted(kWaitMs));
    }

    // Where a window stands once it stood still, framed, for a moment.
    static QRect SettledFrame(const test_support::WindowManagerScreen& screen, xcb_window_t window) {
        QRect settled;
        QElapsedTimer stillFor;
        stillFor.start();
        screen.Until([&] {
            const QRect now = screen.FrameRect(window);
            if (now != settled) {
                settled = now;
                stillFor.restart();
            }
            return !settled.isEmpty() && stillFor.elapsed() >= 500;
        });
        return settled;
    }

    QRect StoredRect() const {
        platform::Registry::SetHiveFiles(userHive, machineHive);
        platform::Registry reg;
        if (!reg.OpenKeyReadOnly(kSettingsKey)) return QRect();
        const auto value = [&reg](const char* name) { return reg.ReadInteger(QLatin1String(name)).value_or(-1); };
        return QRect(QPoint(value("Left"), value("Top")), QPoint(value("Right") - 1, value("Bottom") - 1));
    }

    bool RunBackedUp() const {
        return !platform::FindFileNoCase(basisPfad, WerteBackupName(1)).isEmpty() ||
               !platform::FindFileNoCase(basisPfad, WerteBackupName(2)).isEmpty();
    }

    void EndInOrder() {
        ASSERT_EQ(program.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(kWaitMs));
        EXPECT_EQ(program.exitCode(), 0);
    }

    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess program;
    QString userHive, machineHive, basisPfad;
};

TEST_F(WindowStatesUnderAWindowManager, UnMaximisingAfterAMaximisedStartGivesTheStoredRectangle) {
    test_support::WindowManagerScreen screen;
    if (!screen.Reason().isEmpty()) GTEST_SKIP() << screen.Reason().toStdString();
    const QRect normal(100, 80, 990, 720);
    WriteSettings(normal);
    Start(screen.Display());
    xcb_window_t window = 0;
    ASSERT_TRUE(screen.Until([&] {
        window = screen.ClientTitled(QStringLiteral("Veltaro 2026"));
        return window != 0 && screen.Maximised(window);
    })) << "the window did not come up maximised";
    // The user turns to the window once the program has started its run and
    // the window has stood still, maximised, for a second.
    QRect settled;
    QElapsedTimer stillFor;
    stillFor.start();
    ASSERT_TRUE(screen.Until([&] {
        const QRect now = screen.ClientRect(window);
        if (now != settled) {
            settled = now;
            stillFor.restart();
        }
        return RunBackedUp() && screen.Maximised(window) && stillFor.elapsed() >= 1000;
    })) << "no run backed up, or the window did not stand still maximised: " << Describe(settled)
        << (screen.Maximised(window) ? " maximised" : " not maximised") << (RunBackedUp() ? ", backed up" : "");
    // Taken once it stands still: openbox sets the state before it resizes.
    const QRect maximised = settled;

    screen.RequestMaximised(window, false);
    ASSERT_TRUE(screen.Until([&] { return !screen.Maximised(window) && screen.ClientRect(window) != maximised; }))
        << "the window stayed maximised: " << Describe(screen.ClientRect(window))
        << (screen.Maximised(window) ? " maximised" : " not maximised");
    // Where the window manager put it, once it stands still.
    QRect placed;
    ASSERT_TRUE(screen.Until([&] {
        const QRect now = screen.ClientRect(window);
        const bool still = now == placed;
        placed = now;
        return still && now == normal;
    })) << "un-maximised to " << Describe(placed);
    // The user closes the window once the program too has it back at its
    // rectangle, not merely the screen.
    ASSERT_TRUE(screen.Answers(window)) << "the program did not answer the window manager's ping";

    EndInOrder();
    EXPECT_EQ(Describe(StoredRect()), Describe(normal));
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadInteger("ShowCmd"), std::optional<int32_t>(1));
}

// A rectangle stored at scale 1 (the default one of the 1920x1080 screen)
// started at scale 1.5, where it is as high as the screen, and one stored
// with its inside at the screen's top started at scale 1: the window opens
// with its frame, title bar and all, on the screen. Left where the start
// put it, the window is stored with the rectangle read, so that a start at
// scale 1 again finds it where the user had it.
TEST_F(WindowStatesUnderAWindowManager, EveryStartHasTheTitleBarOnTheScreenAndStoresNoPlaceOfItsOwn) {
    struct Case {
        const char* scale;
        QRect stored;
    };
    for (const Case& c : {Case{"1.5", QRect(465, 180, 990, 720)}, Case{"1", QRect(465, 0, 990, 720)}}) {
        SCOPED_TRACE(c.scale);
        test_support::WindowManagerScreen screen;
        if (!screen.Reason().isEmpty()) GTEST_SKIP() << screen.Reason().toStdString();
        WriteSettings(c.stored);
        {
            platform::Registry reg;
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
            reg.WriteInteger("ShowCmd", 1);
            ASSERT_TRUE(reg.CloseKey());
        }
        env.insert("QT_SCALE_FACTOR", QString::fromLatin1(c.scale));
        Start(screen.Display());
        xcb_window_t main = 0;
        ASSERT_TRUE(screen.Until([&] { return (main = screen.ClientTitled(QStringLiteral("Veltaro 2026"))) != 0; }))
            << "the main window did not come up";
        const QRect frame = SettledFrame(screen, main);
        const QRect area(0, 0, 1920, 1080);
        EXPECT_TRUE(area.contains(frame)) << Describe(frame) << " around " << Describe(screen.ClientRect(main));
        ASSERT_TRUE(screen.Answers(main)) << "the program did not answer the window manager's ping";
        EndInOrder();
        EXPECT_EQ(Describe(StoredRect()), Describe(c.stored));
    }
}

// An aborted run found at the start: the offer to restore it stands centred
// on the main window that comes up after it, frames counted on both, as
// openbox draws them.
TEST_F(WindowStatesUnderAWindowManager, TheRestoreOfferStandsCentredOnTheMainWindow) {
    test_support::WindowManagerScreen screen;
    if (!screen.Reason().isEmpty()) GTEST_SKIP() << screen.Reason().toStdString();
    const QRect normal(60, 70, 700, 600);
    WriteSettings(normal);
    {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteInteger("ShowCmd", 1);
        reg.WriteBool("AutoStart", false);
        reg.WriteInteger("Messung", 1);
        ASSERT_TRUE(reg.CloseKey());
    }
    for (const QString& name : {DatenBackupName(1), WerteBackupName(1)})
        test_support::PutFile(QDir(basisPfad).filePath(name), QByteArray("x"));
    Start(screen.Display());

    // The offer follows the welcome notice, which stands unanswered for its
    // whole time-out of 15 s: on a loaded machine or under a sanitizer the
    // start around it takes several seconds more.
    constexpr int kOfferWaitMs = 60000;
    xcb_window_t offer = 0;
    ASSERT_TRUE(screen.Until(
        [&] { return (offer = screen.ClientTitled(QStringLiteral("crashed Measurement"))) != 0; }, kOfferWaitMs))
        << "no restore offer";
    const QRect offerFrame = SettledFrame(screen, offer);
    ASSERT_FALSE(offerFrame.isEmpty());
    screen.RequestClose(offer);

    xcb_window_t main = 0;
    ASSERT_TRUE(screen.Until([&] { return (main = screen.ClientTitled(QStringLiteral("Veltaro 2026"))) != 0; }))
        << "the main window did not come up";
    const QRect mainFrame = SettledFrame(screen, main);
    ASSERT_FALSE(mainFrame.isEmpty());
    const QPoint off = offerFrame.center() - mainFrame.center();
    EXPECT_LE(std::abs(off.x()), 1) << Describe(offerFrame) << " on " << Describe(mainFrame);
    EXPECT_LE(std::abs(off.y()), 1) << Describe(offerFrame) << " on " << Describe(mainFrame);
    EndInOrder();
}

}  // namespace
