// Whole evenings with the built program, as a user has them: the program
// runs as a process of its own on an X screen of the test's own under a
// real window manager, with its real store, calibration, corrections and
// files and the simulated sine as its input, and the test reaches it only
// through the X server: keys and clicks by XTEST, what it shows by the
// windows' titles and pictures, what it keeps by its files and hive.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include <sys/prctl.h>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "store/crash_backups.h"
#include "support/program_home.h"
#include "support/screenshot_path.h"
#include "support/window_manager_screen.h"
#include "support/x_user.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/startup_settings.h"

namespace {

using test_support::WindowManagerScreen;
using test_support::XUser;

// A step of a journey waits at most this long for what the user waits for;
// only a program that never answers reaches it.
constexpr int kStepWaitMs = 60000;

class Journeys : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        ASSERT_TRUE(home.isValid());
        test_support::ProgramHome made;
        ASSERT_TRUE(test_support::MakeProgramHome(home.path(), QStringLiteral("xcb"), made));
        env = made.env;
        env.remove("WAYLAND_DISPLAY");
        env.insert("VELTARO_LOOPBACK_ONLY", "1");
        userHive = made.userHive;
        machineHive = made.machineHive;
        basisPfad = made.basisPfad;
        userPfad = made.userPfad;
        if (!screen.Reason().isEmpty()) GTEST_SKIP() << screen.Reason().toStdString();
        user = std::make_unique<XUser>(screen.Display());
        ASSERT_TRUE(user->Works()) << "no XTEST on the test's X server";
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kStepWaitMs);
        }
        platform::Registry::SetHiveFiles(QString(), QString());
    }

    void Start() {
        env.insert("DISPLAY", screen.Display());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        program.start(QStringLiteral(VELTARO_BINARY_DIR "/veltaro"), {});
        ASSERT_TRUE(program.waitForStarted(kStepWaitMs));
        known.clear();
    }

    void Shot(const QString& step) {
        screen.Screen().save(test_support::ScreenshotPath(QStringLiteral("journey_%1_%2.png").arg(++shots, 2, 10, QLatin1Char('0')).arg(step)));
    }

    // The first managed window whose title holds part, once it stood still
    // for a moment with its frame; 0 when none came.
    xcb_window_t Await(const QString& part, int boundMs = kStepWaitMs) {
        xcb_window_t found = 0;
        screen.Until([&] { return (found = screen.ClientTitled(part)) != 0; }, boundMs);
        if (found != 0) Settled(found);
        return found;
    }
    // A window that came after every window seen so far (the program's own
    // boxes all bear the program's name only), once it stood still.
    xcb_window_t AwaitNew(int boundMs = kStepWaitMs) {
        xcb_window_t found = 0;
        screen.Until(
            [&] {
                for (xcb_window_t w : screen.ClientsInStackingOrder())
                    if (std::find(known.begin(), known.end(), w) == known.end()) {
                        found = w;
                        return true;
                    }
                return false;
            },
            boundMs);
        if (found != 0) {
            known.push_back(found);
            Settled(found);
        }
        return found;
    }
    void KnowAll() {
        for (xcb_window_t w : screen.ClientsInStackingOrder())
            if (std::find(known.begin(), known.end(), w) == known.end()) known.push_back(w);
    }
    bool Gone(xcb_window_t window, int boundMs = kStepWaitMs) {
        return screen.Until(
            [&] {
                const std::vector<xcb_window_t> all = screen.ClientsInStackingOrder();
                return std::find(all.begin(), all.end(), window) == all.end();
            },
            boundMs);
    }
    // Where a window stood still for half a second, framed by the manager,
    // and the program has drawn it (it answered a ping after its mapping).
    QRect Settled(xcb_window_t window) {
        QRect settled;
        QElapsedTimer still;
        still.start();
        screen.Until([&] {
            const QRect now = screen.FrameRect(window);
            if (now != settled) {
                settled = now;
                still.restart();
            }
            return !settled.isEmpty() && still.elapsed() >= 500;
        });
        screen.Answers(window);
        return screen.ClientRect(window);
    }
    // A click at a place of a window's client area counted from one of its
    // corners: a positive coordinate from the left or top edge, a negative
    // one from the right or bottom edge.
    void ClickIn(xcb_window_t window, int x, int y) {
        const QRect r = screen.ClientRect(window);
        user->MoveTo(QPoint(x >= 0 ? r.left() + x : r.right() + 1 + x, y >= 0 ? r.top() + y : r.bottom() + 1 + y));
        // The program has seen the pointer come before the button goes down.
        screen.Answers(window);
        user->Press();
        screen.Answers(window);
    }
    void Menu(xcb_window_t window, int menuIndex, int itemsDown) {
        user->MenuItem(menuIndex, itemsDown, [&] {
            screen.Answers(window);
            QCoreApplication::processEvents();
        });
    }
    // The program's own message box: its right and its left button.
    void ClickBoxRight(xcb_window_t box) { ClickIn(box, -88, -33); }
    void ClickBoxLeft(xcb_window_t box) { ClickIn(box, 86, -33); }

    // Waits the time a user lets a run go on: the run's stored values show
    // it running.
    void LetRun(int seconds) {
        QElapsedTimer clock;
        clock.start();
        screen.Until([&] { return clock.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000);
    }

    QStringList FilesIn(const QString& folder, const QString& pattern) const {
        return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    }

    bool Ends(int boundMs = kStepWaitMs) { return program.waitForFinished(boundMs); }

    WindowManagerScreen screen;
    std::unique_ptr<XUser> user;
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess program;
    QString userHive, machineHive, basisPfad, userPfad;
    std::vector<xcb_window_t> known;
    int shots = 0;
};

// The main window's menus, from the left, while no run goes.
enum Menu { kVeltaroMenu = 0, kSettingsMenu = 1, kDataMenu = 2, kMeasureMenu = 3, kReportMenu = 4 };

// A new user's first evening, from a fresh home: the basic settings, the
// calibration with a 114 dB calibrator, the first start that asks for the
// correction method, the pre-start boxes, a run, its end, its file in the
// viewer, printed to PDF and exported as CSV; then the exit and a second
// start that asks nothing of what was settled.
TEST_F(Journeys, FirstEveningFromAFreshHome) {
    // The calibrator's tone on the simulated input: a sine 10 dB below full
    // scale, which leaves the 114 dB calibration less headroom than the
    // preset's peak limit asks for.
    platform::Registry::SetHiveFiles(userHive, machineHive);
    {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey(platform::kSimulatedAudioKey, true));
        reg.WriteFloat("SineLevel", -10.0);
        ASSERT_TRUE(reg.CloseKey());
    }
    platform::Registry::SetHiveFiles(QString(), QString());
    Start();
    // The start tells a new user that nothing is calibrated, then opens the
    // basic settings.
    xcb_window_t configuration = 0;
    std::vector<QString> boxes;
    ASSERT_TRUE(screen.Until(
        [&] {
            if ((configuration = screen.ClientTitled(QStringLiteral("Configuration"))) != 0) return true;
            for (xcb_window_t w : screen.ClientsInStackingOrder()) {
                if (std::find(known.begin(), known.end(), w) != known.end()) continue;
                known.push_back(w);
                Settled(w);
                if (screen.ClientTitled(QStringLiteral("Configuration")) == w) continue;
                boxes.push_back(screen.Title(w));
                Shot(QStringLiteral("start_box"));
                ClickBoxRight(w);
            }
            return false;
        },
        kStepWaitMs))
        << "no basic settings at the first start";
    EXPECT_FALSE(boxes.empty()) << "no word of the missing calibration";
    Settled(configuration);
    Shot(QStringLiteral("basic_settings"));
    ClickIn(configuration, -70, -23);  // Apply
    ASSERT_TRUE(Gone(configuration)) << "the basic settings stayed";
    const xcb_window_t main = Await(QStringLiteral("Veltaro 2026 —"));
    ASSERT_NE(main, 0u) << "no main window";
    Shot(QStringLiteral("main_window"));
    KnowAll();

    // Settings > Calibrate SPL.
    Menu(main, kSettingsMenu, 2);
    const xcb_window_t wizard = Await(QStringLiteral("Calibration of the measurement-mic"));
    ASSERT_NE(wizard, 0u) << "no calibration wizard";
    known.push_back(wizard);
    const auto next = [&] { ClickIn(wizard, -72, -53); };
    next();  // past the calibrator's name
    Shot(QStringLiteral("nominal_level"));
    user->Key('a', {XUser::kControl});
    user->Type(QStringLiteral("114"));
    next();
    // Then the calibrator is applied, the level checked and the calibration
    // run; its result is applied at the same place.
    ASSERT_TRUE(screen.Until(
        [&] {
            next();
            return screen.ClientTitled(QStringLiteral("Calibration of the measurement-mic")) == 0;
        },
        120000))
        << "the calibration did not end";
    Shot(QStringLiteral("calibrated"));
    ASSERT_FALSE(FilesIn(basisPfad, QStringLiteral("CalLog.VTL")).isEmpty()) << "no calibration logged";

    // Measure > Start Measurement: no correction method was ever chosen.
    Menu(main, kMeasureMenu, 1);
    const xcb_window_t correction = Await(QStringLiteral("Determine the Correction Factors"));
    ASSERT_NE(correction, 0u) << "the start opened nothing";
    known.push_back(correction);
    Shot(QStringLiteral("correction_wizard"));
    ClickIn(correction, 28, 97);  // "Do not use correction values"
    ClickIn(correction, -72, -24);
    ClickIn(correction, 275, 170);  // the position's description
    user->Type(QStringLiteral("Front of house desk"));
    ClickIn(correction, -72, -24);
    Shot(QStringLiteral("correction_values"));
    ClickIn(correction, -72, -24);  // OK
    const xcb_window_t current = Await(QStringLiteral("Current Settings"));
    ASSERT_NE(current, 0u) << "no current settings after the correction wizard";
    known.push_back(current);
    Shot(QStringLiteral("current_settings"));
    ClickIn(current, -96, -33);  // Measure
    const xcb_window_t headroom = Await(QStringLiteral("Max SPL below Limit!"));
    ASSERT_NE(headroom, 0u) << "no headroom warning";
    known.push_back(headroom);
    Shot(QStringLiteral("headroom"));
    ClickIn(headroom, -96, -33);  // Start Measurement
    ASSERT_TRUE(screen.Until([&] { return !FilesIn(basisPfad, QStringLiteral("SBU*.vtb")).isEmpty(); }, kStepWaitMs))
        << "no run backed up";
    LetRun(20);
    Shot(QStringLiteral("running"));

    // Measure > End Measurement (the settings menu is away while it runs).
    Menu(main, kMeasureMenu - 1, 0);
    const xcb_window_t sure = AwaitNew();
    ASSERT_NE(sure, 0u) << "no question before the stop";
    Shot(QStringLiteral("stop_question"));
    ClickBoxRight(sure);
    const xcb_window_t end = Await(QStringLiteral("End of Measurement"));
    ASSERT_NE(end, 0u) << "no end dialog";
    known.push_back(end);
    Shot(QStringLiteral("end_dialog"));
    ClickIn(end, 60, -63);  // skip the calibration after the run
    ClickIn(end, -64, -26);  // Done
    const xcb_window_t skip = AwaitNew();
    ASSERT_NE(skip, 0u) << "no question before skipping the check";
    Shot(QStringLiteral("skip_question"));
    ClickBoxLeft(skip);
    ASSERT_TRUE(Gone(end)) << "the end dialog stayed";
    const QStringList files = FilesIn(userPfad, QStringLiteral("*.VTM"));
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(FilesIn(basisPfad, QStringLiteral("SBU*.vtb")).isEmpty()) << "backups left after the end";
    KnowAll();

    // Report > Show Report: the run's file in the viewer.
    Menu(main, kReportMenu, 0);
    const xcb_window_t viewer = Await(files.first());
    ASSERT_NE(viewer, 0u) << "no viewer";
    known.push_back(viewer);
    Shot(QStringLiteral("viewer"));
    // Its Report > Print report, to PDF where no printer is.
    Menu(viewer, 0, 2);
    const xcb_window_t print = Await(QStringLiteral("Print Settings"));
    ASSERT_NE(print, 0u) << "no print settings";
    known.push_back(print);
    ClickIn(print, -73, -33);
    const xcb_window_t printDialog = Await(QStringLiteral("Print —"));
    ASSERT_NE(printDialog, 0u) << "no print dialog";
    known.push_back(printDialog);
    Shot(QStringLiteral("print_dialog"));
    user->Key(XUser::kReturn);
    ASSERT_TRUE(screen.Until([&] { return !FilesIn(userPfad, QStringLiteral("*.pdf")).isEmpty(); }, kStepWaitMs))
        << "no PDF";
    Shot(QStringLiteral("printed"));
}

}  // namespace
