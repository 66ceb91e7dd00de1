// The main window's state and normal rectangle as a user leaves them: kept
// through a restart (also when it was left minimised), untouched by a second
// start of the program, and the rectangle a window returns to when it leaves
// full-size mode. Also the program itself under a real window manager: a
// start in the maximised state, un-maximised by the user, gives the stored
// normal rectangle back; a start at another scale opens with the title bar
// on the screen and stores no place of its own.
#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <string>

#include <sys/prctl.h>

#include "main/main_window_fixture.h"
#include "main/program_settings.h"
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
    void WriteSettings(const std::optional<QRect>& normal, bool calibrated = true) {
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
        if (normal) {
            reg.WriteInteger("Left", normal->left());
            reg.WriteInteger("Top", normal->top());
            reg.WriteInteger("Right", normal->right() + 1);
            reg.WriteInteger("Bottom", normal->bottom() + 1);
        } else {
            for (const char* edge : {"Left", "Top", "Right", "Bottom"}) reg.DeleteValue(QLatin1String(edge));
        }
        ASSERT_TRUE(reg.CloseKey());
        ASSERT_TRUE(reg.OpenKey(platform::kSimulatedAudioKey, true));
        reg.WriteFloat("SineLevel", -20.0);
        ASSERT_TRUE(reg.CloseKey());
        TDaten store;
        store.SetDrawInterval(1);
        store.SetKorrArt(0);
        if (calibrated) {
            store.SetCalVal(117.0);
            store.SetCalTime(platform::SystemLocalNow());
        }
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

    // Where a window stands once it stood still, framed, for a moment; empty
    // for one that went before.
    static QRect SettledFrame(const test_support::WindowManagerScreen& screen, xcb_window_t window) {
        const auto managed = [&screen, window] {
            const std::vector<xcb_window_t> clients = screen.ClientsInStackingOrder();
            return std::find(clients.begin(), clients.end(), window) != clients.end();
        };
        QRect settled;
        QElapsedTimer stillFor;
        stillFor.start();
        screen.Until([&] {
            if (!managed()) return true;
            const QRect now = screen.FrameRect(window);
            if (now != settled) {
                settled = now;
                stillFor.restart();
            }
            return !settled.isEmpty() && stillFor.elapsed() >= 500;
        });
        return managed() ? settled : QRect();
    }

    // The main window, once it comes. Each window that comes before it (the
    // welcome notice, the boxes of the start) is closed as its title bar's
    // close button does, once it stood still; boxes gets their frames and
    // what the screen showed then. One that goes by itself (the splash
    // window) is left to go.
    struct Box {
        QRect frame;
        QImage shot;
    };
    static xcb_window_t MainWindowAfterBoxes(const test_support::WindowManagerScreen& screen,
                                             std::vector<Box>& boxes) {
        constexpr int kStartWaitMs = 60000;
        xcb_window_t main = 0;
        std::vector<xcb_window_t> seen;
        screen.Until(
            [&] {
                for (const xcb_window_t window : screen.ClientsInStackingOrder()) {
                    if (screen.Title(window).contains(QStringLiteral("Veltaro 2026"))) {
                        main = window;
                        return true;
                    }
                    if (std::find(seen.begin(), seen.end(), window) != seen.end()) continue;
                    seen.push_back(window);
                    const QRect frame = SettledFrame(screen, window);
                    if (frame.isEmpty()) continue;
                    boxes.push_back({frame, screen.Screen()});
                    screen.RequestClose(window);
                }
                return false;
            },
            kStartWaitMs);
        return main;
    }

    // For a start that never brought its main window: the program's state,
    // the windows the screen has, and a picture of it.
    std::string WhatTheScreenShows(const test_support::WindowManagerScreen& screen, const std::vector<Box>& boxes) {
        QStringList titles;
        for (const xcb_window_t window : screen.ClientsInStackingOrder())
            titles << QStringLiteral("'%1'").arg(screen.Title(window));
        const QString shot = test_support::ScreenshotPath(QStringLiteral("main_window_never_came.png"));
        screen.Screen().save(shot);
        const QString state = program.state() == QProcess::Running
                                  ? QStringLiteral("runs")
                                  : QStringLiteral("ended with %1").arg(program.exitCode());
        return QStringLiteral("the program %1, %2 boxes closed before, windows now: %3; the screen: %4")
            .arg(state, QString::number(boxes.size()),
                 titles.isEmpty() ? QStringLiteral("none") : titles.join(QStringLiteral(", ")), shot)
            .toStdString();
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
    NEED_PEER(screen);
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

// The X server goes away under the program while it measures: the program
// ends as at the end of the session, without a crash, with the run stopped
// and saved to its file, and with the exit code of a lost display.
TEST_F(WindowStatesUnderAWindowManager, TheXServerGoingAwayEndsTheProgramInOrder) {
    test_support::WindowManagerScreen screen;
    NEED_PEER(screen);
    WriteSettings(QRect(100, 80, 990, 720));
    const QString runFile = QDir(home.path()).filePath("Documents/Veltaro_2026/run.vtm");
    Start(screen.Display());
    ASSERT_TRUE(screen.Until([&] { return screen.ClientTitled(QStringLiteral("Veltaro 2026")) != 0 && RunBackedUp(); }))
        << "no run backed up under a main window";
    ASSERT_FALSE(QFileInfo::exists(runFile));
    ASSERT_TRUE(screen.KillServer());
    ASSERT_TRUE(program.waitForFinished(kWaitMs)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_GT(QFileInfo(runFile).size(), 0) << "the run was not saved to " << runFile.toStdString();
}

// Where the main window comes up at each start, at scale 1 and 1.5 on the
// 1920x1080 screen: a stored rectangle that fits, frame and title bar
// included, is where the window stands (the program tells the window
// manager so); one that does not is moved in and cut just as far as it must
// be; with none stored the window stands at the default place. So also
// after a box shown before the main window, which stands over the place the
// window then takes. Left where the start put it, the window stores no place
// of its own: the hive keeps what it held, so that a start at scale 1 again
// finds the window where the user had it.
TEST_F(WindowStatesUnderAWindowManager, EveryStartPutsTheWindowWhereItWasLeftAndStoresNoPlaceOfItsOwn) {
    enum class Fit { Exactly, TitleBarMovedDown, MovedInAndCut };
    // A start that asks for a calibration shows a box before the main window,
    // after the welcome notice's time-out; one calibrated starts on its own.
    enum class Opening { Calibrated, AsksForACalibration };
    struct Case {
        const char* name;
        const char* scale;
        std::optional<QRect> stored;
        Fit fit;
        Opening opening;
    };
    const QRect screenArea(0, 0, 1920, 1080);
    const QRect defaultPlace = DefaultWindowRect(screenArea);
    const Opening asks = Opening::AsksForACalibration;
    const Opening calibrated = Opening::Calibrated;
    for (const Case& c :
         {Case{"moved by the user", "1", QRect(495, 208, 990, 720), Fit::Exactly, asks},
          Case{"moved near the top left corner", "1", QRect(100, 98, 990, 720), Fit::Exactly, calibrated},
          Case{"title bar above the screen", "1", QRect(465, 0, 990, 720), Fit::TitleBarMovedDown, calibrated},
          Case{"none stored", "1", std::nullopt, Fit::Exactly, calibrated},
          Case{"fits at 1.5", "1.5", QRect(100, 98, 700, 500), Fit::Exactly, calibrated},
          // The title bar's 22 screen pixels are 15 of the program's.
          Case{"title bar just on the screen at 1.5", "1.5", QRect(100, 15, 700, 500), Fit::Exactly, calibrated},
          Case{"stored at scale 1 started at 1.5", "1.5", QRect(495, 208, 990, 720), Fit::MovedInAndCut, asks},
          Case{"as high as the screen at 1.5", "1.5", QRect(465, 180, 990, 720), Fit::MovedInAndCut, calibrated}}) {
        SCOPED_TRACE(c.name);
        test_support::WindowManagerScreen screen;
        NEED_PEER(screen);
        WriteSettings(c.stored, c.opening == Opening::Calibrated);
        {
            platform::Registry reg;
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
            reg.WriteInteger("ShowCmd", 1);
            reg.WriteBool("AutoStart", c.opening == Opening::Calibrated);
            ASSERT_TRUE(reg.CloseKey());
        }
        env.insert("QT_SCALE_FACTOR", QString::fromLatin1(c.scale));
        Start(screen.Display());
        std::vector<Box> boxes;
        const xcb_window_t main = MainWindowAfterBoxes(screen, boxes);
        ASSERT_NE(main, 0u) << "the main window did not come up; " << WhatTheScreenShows(screen, boxes);
        const QRect frame = SettledFrame(screen, main);
        const QRect client = screen.ClientRect(main);
        if (c.opening == Opening::AsksForACalibration) {
            // The last box, the one that asks for a calibration, stands over
            // the window it came before.
            ASSERT_FALSE(boxes.empty()) << "no calibration box before the main window";
            const QRect box = boxes.back().frame;
            boxes.back().shot.save(test_support::ScreenshotPath(QStringLiteral("calibration_box_at_%1.png").arg(c.scale)));
            const QPoint off = box.center() - frame.center();
            EXPECT_TRUE(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1)
                << "box " << Describe(box) << " over " << Describe(frame);
        }
        const QString shotName = QStringLiteral("main_window_place_%1.png").arg(QString::fromLatin1(c.name).replace(' ', '_'));
        screen.Screen().save(test_support::ScreenshotPath(shotName));
        EXPECT_TRUE(screen.AsksForItsPlace(main)) << "the window manager was left to choose the place";
        EXPECT_TRUE(screenArea.contains(frame)) << Describe(frame) << " around " << Describe(client);
        // In the screen's pixels; at 1.5 the window system puts each edge on
        // a whole one.
        const double scale = QString::fromLatin1(c.scale).toDouble();
        const QRect wanted = c.stored.value_or(defaultPlace);
        const auto near = [](int a, double b) { return std::abs(a - b) <= 1.0; };
        switch (c.fit) {
        case Fit::Exactly:
            EXPECT_TRUE(near(client.left(), wanted.left() * scale) && near(client.top(), wanted.top() * scale) &&
                        near(client.width(), wanted.width() * scale) && near(client.height(), wanted.height() * scale))
                << Describe(client) << " for " << Describe(wanted) << " at " << c.scale;
            break;
        case Fit::TitleBarMovedDown:
            EXPECT_EQ(frame.top(), 0) << Describe(frame);
            EXPECT_EQ(client.left(), wanted.left()) << Describe(client);
            EXPECT_EQ(client.size(), wanted.size()) << Describe(client);
            break;
        case Fit::MovedInAndCut:
            // Too wide to stay where it was and too high for the screen: moved
            // to the right edge, and as high as the screen.
            EXPECT_GE(frame.right(), screenArea.right() - 1) << Describe(frame);
            EXPECT_LE(frame.top(), 1) << Describe(frame);
            EXPECT_GE(frame.bottom(), screenArea.bottom() - 1) << Describe(frame);
            EXPECT_TRUE(near(client.width(), wanted.width() * scale)) << Describe(client);
            break;
        }
        ASSERT_TRUE(screen.Answers(main)) << "the program did not answer the window manager's ping";
        EndInOrder();
        EXPECT_EQ(Describe(StoredRect()), Describe(wanted));
    }
}

// An aborted run found at the start: the offer to restore it stands centred
// on the main window that comes up after it, frames counted on both, as
// openbox draws them.
TEST_F(WindowStatesUnderAWindowManager, TheRestoreOfferStandsCentredOnTheMainWindow) {
    test_support::WindowManagerScreen screen;
    NEED_PEER(screen);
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
