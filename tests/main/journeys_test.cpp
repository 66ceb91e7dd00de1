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
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <csignal>
#include <cstdio>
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

class JourneyScreen : public ::testing::Test {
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
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        screen.Screen().save(test_support::ScreenshotPath(
            QStringLiteral("journey_%1_%2_%3.png").arg(name).arg(++shots, 2, 10, QLatin1Char('0')).arg(step)));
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
        PointAt(window, x, y);
        user->Press();
        screen.Answers(window);
    }
    // The pointer brought to a place of a window as ClickIn counts it, once
    // the window is the active one: a click into a window the manager has
    // not yet made active is the manager's to focus it, and the program
    // may never see it.
    void PointAt(xcb_window_t window, int x, int y) {
        if (!user->ShownWithoutActivating(window)) AwaitActive(window);
        // A window that is still being laid out may move or change its size
        // under the pointer: the place counts once the program has taken in
        // what it did before and the window stands where it stood.
        QRect r;
        screen.Until([&] {
            const QRect before = screen.ClientRect(window);
            screen.Answers(window);
            r = screen.ClientRect(window);
            return r == before;
        });
        user->MoveTo(QPoint(x >= 0 ? r.left() + x : r.right() + 1 + x, y >= 0 ? r.top() + y : r.bottom() + 1 + y));
        // The program has seen the pointer come before the button goes down.
        screen.Answers(window);
    }
    // The window's picture once it holds still (the pointer's coming may
    // still repaint what lies under it).
    QImage Steady(xcb_window_t window) {
        QImage last = screen.Picture(window);
        QElapsedTimer still;
        still.start();
        screen.Until([&] {
            const QImage now = screen.Picture(window);
            if (now != last) {
                last = now;
                still.restart();
            }
            return still.elapsed() >= 300;
        });
        return last;
    }
    bool Splash(xcb_window_t window) const {
        return user->WindowTypes(window).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_SPLASH"));
    }
    // A click on an option painted by the program, which shows it chosen:
    // false when the window's picture never changed after it.
    bool Choose(xcb_window_t window, int x, int y) {
        PointAt(window, x, y);
        const QImage before = Steady(window);
        user->Press();
        screen.Answers(window);
        return screen.Until([&] { return screen.Picture(window) != before; }, kStepWaitMs);
    }
    // Keys go to the active window: one that has just come back from under
    // a closed dialog may not have the keyboard yet.
    void AwaitActive(xcb_window_t window) {
        if (!screen.Until([&] { return user->ActiveWindow() == window; }, kStepWaitMs))
            ADD_FAILURE() << "the window " << screen.Title(window).toStdString() << " never became active";
    }
    void Menu(xcb_window_t window, int menuIndex, int itemsDown) {
        AwaitActive(window);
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

    // waitForFinished answers false for a process that already ended while
    // the test's own waits ran the event loop.
    bool Ends(int boundMs = kStepWaitMs) {
        return program.state() == QProcess::NotRunning || program.waitForFinished(boundMs);
    }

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

// The titles a user meets on the way, in the language the program speaks.
struct Titles {
    QString configuration, calibration, correction, current, headroom, end, printSettings, csvSettings;
};
const Titles kEnglish{QStringLiteral("Configuration"),
                      QStringLiteral("Calibration of the measurement-mic"),
                      QStringLiteral("Determine the Correction Factors"),
                      QStringLiteral("Current Settings"),
                      QStringLiteral("Max SPL below Limit!"),
                      QStringLiteral("End of Measurement"),
                      QStringLiteral("Print Settings"),
                      QStringLiteral("Settings CSV Export")};
const Titles kGerman{QStringLiteral("Grundeinstellungen"),
                     QStringLiteral("Kalibrierung des Messmikrofons"),
                     QStringLiteral("Korrekturwerte bestimmen"),
                     QStringLiteral("Aktuelle Einstellungen"),
                     QStringLiteral("Maximaler Pegel unter dem Grenzwert!"),
                     QStringLiteral("Ende der Messung"),
                     QStringLiteral("Druckeinstellungen"),
                     QStringLiteral("Einstellungen CSV-Export")};

// The steps of an evening, each as a user takes it. Each asserts what the
// user sees on the way, so that a step that fails tells where.
class Journeys : public JourneyScreen {
protected:
    // The calibrator's tone on the simulated input: a sine 10 dB below full
    // scale, which leaves the 114 dB calibration less headroom than the
    // preset's peak limit asks for.
    void SetCalibratorTone() {
        platform::Registry::SetHiveFiles(userHive, machineHive);
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey(platform::kSimulatedAudioKey, true));
        reg.WriteFloat("SineLevel", -10.0);
        ASSERT_TRUE(reg.CloseKey());
        platform::Registry::SetHiveFiles(QString(), QString());
    }

    std::optional<int32_t> HiveInteger(const QString& name) {
        platform::Registry::SetHiveFiles(userHive, machineHive);
        std::optional<int32_t> value;
        {
            platform::Registry reg;
            if (reg.OpenKeyReadOnly(kSettingsKey)) value = reg.ReadInteger(name);
        }
        platform::Registry::SetHiveFiles(QString(), QString());
        return value;
    }

    // The welcome and liability notice every start shows first, answered
    // by its "Next" in its bottom right corner.
    void PassWelcome() {
        xcb_window_t welcome = 0;
        ASSERT_TRUE(screen.Until(
            [&] {
                for (xcb_window_t w : screen.ClientsInStackingOrder()) {
                    if (std::find(known.begin(), known.end(), w) != known.end()) continue;
                    known.push_back(w);
                    if (!Splash(w)) welcome = w;
                }
                return welcome != 0;
            },
            kStepWaitMs))
            << "no welcome";
        Settled(welcome);
        Shot(QStringLiteral("welcome"));
        ClickIn(welcome, -20, -18);
        ASSERT_TRUE(Gone(welcome, 5000)) << "the welcome stayed after its Next";
    }

    // A new user's first start: the welcome, the word that nothing is
    // calibrated, the basic settings applied as they come; then the main
    // window.
    void FirstStart(const Titles& titles) {
        Start();
        ASSERT_NO_FATAL_FAILURE(PassWelcome());
        const xcb_window_t notCalibrated = AwaitNew();
        ASSERT_NE(notCalibrated, 0u) << "no word of the missing calibration";
        ASSERT_NE(screen.Title(notCalibrated), titles.configuration) << "no word of the missing calibration";
        Shot(QStringLiteral("not_calibrated"));
        ClickBoxRight(notCalibrated);
        const xcb_window_t configuration = Await(titles.configuration);
        ASSERT_NE(configuration, 0u) << "no basic settings at the first start";
        known.push_back(configuration);
        Shot(QStringLiteral("basic_settings"));
        ClickIn(configuration, -70, -23);  // Apply
        ASSERT_TRUE(Gone(configuration)) << "the basic settings stayed";
        main = Await(QStringLiteral("Veltaro 2026 —"));
        ASSERT_NE(main, 0u) << "no main window";
        Shot(QStringLiteral("main_window"));
        KnowAll();
        idleMenus = Steady(main).copy(kMenuBarStrip);
    }
    // The menu bar's strip of the main window, which shows whether the
    // program is idle: a run takes the settings menu away.
    static constexpr QRect kMenuBarStrip{0, 0, 700, 20};
    bool MenusIdle() { return screen.Picture(main).copy(kMenuBarStrip) == idleMenus; }

    // Settings > Calibrate SPL with a 114 dB calibrator, through Apply.
    void Calibrate(const Titles& titles) {
        Menu(main, kSettingsMenu, 2);
        const xcb_window_t wizard = Await(titles.calibration);
        ASSERT_NE(wizard, 0u) << "no calibration wizard";
        known.push_back(wizard);
        const auto next = [&] { ClickIn(wizard, -72, -53); };
        next();  // past the calibrator's name
        Shot(QStringLiteral("nominal_level"));
        user->Key('a', {XUser::kControl});
        user->Type(QStringLiteral("114"));
        next();
        // Then the calibrator is applied, the level checked and the
        // calibration run; its result is applied at the same place. A
        // click after the last would fall on the main window beneath.
        ASSERT_TRUE(screen.Until(
            [&] {
                if (!user->Viewable(wizard)) return true;
                // Its pages differ in size: the window is fitted anew.
                Settled(wizard);
                if (user->Viewable(wizard)) next();
                return !user->Viewable(wizard);
            },
            120000))
            << "the calibration did not end";
        ASSERT_TRUE(Gone(wizard)) << "the calibration wizard stayed";
        Shot(QStringLiteral("calibrated"));
        ASSERT_FALSE(FilesIn(basisPfad, QStringLiteral("CalLog.VTL")).isEmpty()) << "no calibration logged";
    }

    // Measure > Start Measurement when no correction method was ever
    // chosen: the correction wizard, its "Do not use correction values",
    // the position's description; then the boxes before a start, and the
    // run, seen by its crash backups.
    void StartRun(const Titles& titles) {
        Menu(main, kMeasureMenu, 1);
        const xcb_window_t correction = Await(titles.correction);
        ASSERT_NE(correction, 0u) << "the start opened nothing";
        known.push_back(correction);
        Shot(QStringLiteral("correction_wizard"));
        ASSERT_TRUE(Choose(correction, 28, 97)) << "\"Do not use correction values\" not chosen";
        ClickIn(correction, -72, -24);
        ClickIn(correction, 275, 170);  // the position's description
        user->Type(QStringLiteral("Front of house desk"));
        ClickIn(correction, -72, -24);
        Shot(QStringLiteral("correction_values"));
        ClickIn(correction, -72, -24);  // OK
        const xcb_window_t current = Await(titles.current);
        ASSERT_NE(current, 0u) << "no current settings after the correction wizard";
        known.push_back(current);
        Shot(QStringLiteral("current_settings"));
        ClickIn(current, -96, -33);  // Measure
        const xcb_window_t headroom = Await(titles.headroom);
        ASSERT_NE(headroom, 0u) << "no headroom warning";
        known.push_back(headroom);
        Shot(QStringLiteral("headroom"));
        ClickIn(headroom, -96, -33);  // Start Measurement
        ASSERT_TRUE(
            screen.Until([&] { return !FilesIn(basisPfad, QStringLiteral("SBU*.vtb")).isEmpty(); }, kStepWaitMs))
            << "no run backed up";
    }

    // Measure > End Measurement (the settings menu is away while it runs),
    // the question before, the end dialog finished without the check
    // calibration; the run's file is then in the documents folder.
    void EndRun(const Titles& titles) {
        Menu(main, kMeasureMenu - 1, 0);
        const xcb_window_t sure = AwaitNew();
        ASSERT_NE(sure, 0u) << "no question before the stop";
        Shot(QStringLiteral("stop_question"));
        ClickBoxRight(sure);
        const xcb_window_t end = Await(titles.end);
        ASSERT_NE(end, 0u) << "no end dialog";
        known.push_back(end);
        Shot(QStringLiteral("end_dialog"));
        ASSERT_TRUE(Choose(end, 60, -63)) << "the skip of the calibration after the run not chosen";
        ClickIn(end, -64, -26);  // Done
        const xcb_window_t skip = AwaitNew();
        ASSERT_NE(skip, 0u) << "no question before skipping the check";
        Shot(QStringLiteral("skip_question"));
        ClickBoxLeft(skip);
        ASSERT_TRUE(Gone(end)) << "the end dialog stayed";
        runFiles = FilesIn(userPfad, QStringLiteral("*.VTM"));
        ASSERT_EQ(runFiles.size(), 1) << runFiles.join(' ').toStdString();
        // The marker of a run that ended as it should: the next start
        // offers no restore.
        EXPECT_EQ(HiveInteger(QStringLiteral("Messung")), std::optional<int32_t>(0));
        ASSERT_TRUE(screen.Until([&] { return MenusIdle(); }, kStepWaitMs)) << "the menus stayed those of a run";
        KnowAll();
    }

    // A notice of a file written, closed by its button in its bottom right
    // corner before it times out.
    void CloseWrittenNotice(const char* what) {
        const xcb_window_t notice = AwaitNew();
        if (notice == 0) {
            Shot(QStringLiteral("no_notice_") + QLatin1String(what));
            for (xcb_window_t w : screen.ClientsInStackingOrder())
                std::fprintf(stderr, "window %u '%s' viewable %d\n", w, qPrintable(screen.Title(w)), user->Viewable(w));
        }
        ASSERT_NE(notice, 0u) << "no word of the " << what << " written";
        Shot(QStringLiteral("written_") + QLatin1String(what));
        ClickIn(notice, -20, -18);
        ASSERT_TRUE(Gone(notice, 5000)) << "the notice of the " << what << " stayed after its button";
        // The program shows its next notice in the same window again.
        known.erase(std::find(known.begin(), known.end(), notice));
    }

    // Report > Show Report: the run's file in the viewer; its Report >
    // Print report to PDF (no printer here), and Report > Export to csv or
    // text beside the file.
    void ViewPrintExport(const Titles& titles) {
        ASSERT_EQ(runFiles.size(), 1);
        Menu(main, kReportMenu, 0);
        const xcb_window_t viewer = Await(runFiles.first());
        ASSERT_NE(viewer, 0u) << "no viewer";
        known.push_back(viewer);
        Shot(QStringLiteral("viewer"));
        Menu(viewer, 0, 2);
        const xcb_window_t print = Await(titles.printSettings);
        ASSERT_NE(print, 0u) << "no print settings";
        known.push_back(print);
        Shot(QStringLiteral("print_settings"));
        ClickIn(print, -73, -33);
        const xcb_window_t printDialog = AwaitNew();
        ASSERT_NE(printDialog, 0u) << "no print dialog";
        Shot(QStringLiteral("print_dialog"));
        user->Key(XUser::kReturn);
        const QString stem = QFileInfo(runFiles.first()).completeBaseName();
        ASSERT_TRUE(screen.Until([&] { return QFileInfo(QDir(userPfad).filePath(stem + ".pdf")).size() > 0; },
                                 kStepWaitMs))
            << "no PDF beside the file";
        ASSERT_NO_FATAL_FAILURE(CloseWrittenNotice("pdf"));
        QFile pdf(QDir(userPfad).filePath(stem + ".pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdf.read(5) == "%PDF-") << "not a PDF";

        Menu(viewer, 0, 1);
        const xcb_window_t csv = Await(titles.csvSettings);
        ASSERT_NE(csv, 0u) << "no CSV settings";
        known.push_back(csv);
        Shot(QStringLiteral("csv_settings"));
        ClickIn(csv, 40, -90);  // the file's "…"
        const xcb_window_t fileDialog = AwaitNew();
        ASSERT_NE(fileDialog, 0u) << "no file dialog";
        Shot(QStringLiteral("csv_file_dialog"));
        user->Key(XUser::kReturn);  // the name offered beside the run's file
        ASSERT_TRUE(Gone(fileDialog)) << "the file dialog stayed";
        Settled(csv);
        Shot(QStringLiteral("csv_file_chosen"));
        ClickIn(csv, -60, -30);  // Export
        ASSERT_TRUE(Gone(csv)) << "the CSV settings stayed";
        QFile values(QDir(userPfad).filePath(stem + ".csv"));
        ASSERT_TRUE(screen.Until([&] { return values.size() > 0; }, kStepWaitMs)) << "no CSV beside the file";
        // The notice comes once the file is whole.
        ASSERT_NO_FATAL_FAILURE(CloseWrittenNotice("csv"));
        ASSERT_TRUE(values.open(QIODevice::ReadOnly));
        // A row for each minute the run touched: its date, its time and
        // the three levels with the row's mark, comma separated.
        const QByteArray all = values.readAll();
        QList<QByteArray> rows = all.trimmed().split('\n');
        EXPECT_TRUE(!rows.isEmpty() && rows.size() <= 3) << all.toStdString();
        for (const QByteArray& row : rows) {
            const QList<QByteArray> fields = row.trimmed().split(',');
            ASSERT_EQ(fields.size(), 6) << all.toStdString();
            EXPECT_TRUE(QTime::fromString(QString::fromLatin1(fields[1]), QStringLiteral("HH:mm:ss")).isValid())
                << all.toStdString();
            for (int level = 2; level < 5; ++level) {
                bool number = false;
                const double dB = fields[level].toDouble(&number);
                EXPECT_TRUE(number && dB > 50 && dB < 130) << all.toStdString();
            }
        }
        screen.RequestClose(viewer);
        ASSERT_TRUE(Gone(viewer)) << "the viewer stayed";
    }

    // Veltaro > Exit, answered with its right button.
    void Exit() {
        Menu(main, kVeltaroMenu, 0);
        const xcb_window_t sure = AwaitNew();
        ASSERT_NE(sure, 0u) << "no question before the exit";
        Shot(QStringLiteral("exit_question"));
        ClickBoxRight(sure);
        ASSERT_TRUE(Gone(sure)) << "the question stayed after its Exit";
        const bool ended = Ends();
        if (!ended) Shot(QStringLiteral("not_ended"));
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    xcb_window_t main = 0;
    QImage idleMenus;
    QStringList runFiles;
};

// A new user's first evening, from a fresh home: the basic settings, the
// calibration with a 114 dB calibrator, the first start that asks for the
// correction method, the pre-start boxes, a run and its end; then the exit
// and a second start that asks nothing of what was settled and opens where
// the window was left.
TEST_F(Journeys, FirstEveningFromAFreshHome) {
    ASSERT_NO_FATAL_FAILURE(SetCalibratorTone());
    ASSERT_NO_FATAL_FAILURE(FirstStart(kEnglish));
    ASSERT_NO_FATAL_FAILURE(Calibrate(kEnglish));
    ASSERT_NO_FATAL_FAILURE(StartRun(kEnglish));
    LetRun(20);
    Shot(QStringLiteral("running"));
    ASSERT_NO_FATAL_FAILURE(EndRun(kEnglish));
    const QRect left = screen.ClientRect(main);
    ASSERT_NO_FATAL_FAILURE(Exit());

    Start();
    ASSERT_NO_FATAL_FAILURE(PassWelcome());
    main = Await(QStringLiteral("Veltaro 2026 —"));
    ASSERT_NE(main, 0u) << "no main window at the second start";
    Shot(QStringLiteral("second_start"));
    EXPECT_EQ(screen.ClientRect(main), left);
    KnowAll();
    EXPECT_EQ(screen.ClientsInStackingOrder().size(), 1u) << "the second start asked something";
    EXPECT_EQ(screen.ClientTitled(kEnglish.configuration), 0u);
}

// The first evening's run, shorter, and what the user does with its file:
// the viewer, the protocol printed to PDF where no printer is, the values
// exported as CSV.
TEST_F(Journeys, FirstEveningsFileViewedPrintedExported) {
    ASSERT_NO_FATAL_FAILURE(SetCalibratorTone());
    ASSERT_NO_FATAL_FAILURE(FirstStart(kEnglish));
    ASSERT_NO_FATAL_FAILURE(Calibrate(kEnglish));
    ASSERT_NO_FATAL_FAILURE(StartRun(kEnglish));
    LetRun(10);
    ASSERT_NO_FATAL_FAILURE(EndRun(kEnglish));
    ASSERT_NO_FATAL_FAILURE(ViewPrintExport(kEnglish));
}

// The same evening after an English first start and a switch to German by
// Settings > Language / Sprache: every window on the way speaks German, the
// choice is kept in the hive, and the files come as in English.
TEST_F(Journeys, EveningSwitchedToGerman) {
    ASSERT_NO_FATAL_FAILURE(SetCalibratorTone());
    ASSERT_NO_FATAL_FAILURE(FirstStart(kEnglish));
    EXPECT_EQ(HiveInteger(QStringLiteral("Lang")), std::optional<int32_t>(2));
    // The language is the menu's last but two item, a sub-menu whose first
    // item is German.
    AwaitActive(main);
    user->Key(XUser::kAlt);
    for (xcb_keysym_t key : {XUser::kRight, XUser::kDown, XUser::kUp, XUser::kUp, XUser::kUp, XUser::kRight}) {
        screen.Answers(main);
        user->Key(key);
    }
    screen.Answers(main);
    Shot(QStringLiteral("language_menu"));
    user->Key(XUser::kReturn);
    ASSERT_TRUE(screen.Until([&] { return HiveInteger(QStringLiteral("Lang")) == std::optional<int32_t>(1); },
                             kStepWaitMs))
        << "German not kept";
    ASSERT_TRUE(screen.Until([&] { return !MenusIdle(); }, kStepWaitMs)) << "the menus stayed English";
    Shot(QStringLiteral("german"));
    idleMenus = Steady(main).copy(kMenuBarStrip);
    ASSERT_NO_FATAL_FAILURE(Calibrate(kGerman));
    ASSERT_NO_FATAL_FAILURE(StartRun(kGerman));
    LetRun(10);
    ASSERT_NO_FATAL_FAILURE(EndRun(kGerman));
    ASSERT_NO_FATAL_FAILURE(ViewPrintExport(kGerman));
}

}  // namespace
