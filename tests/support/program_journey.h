#pragma once
// The built program on an X screen of the test's own under a real window
// manager, with a home of its own, driven only through the X server: keys
// and clicks by XTEST, windows found by their titles, what it keeps read
// from its files. The steps of an evening that several journeys share (the
// start up to the main window, the calibration, the first start of a run)
// live here, in the language the program speaks; each journey adds what it
// is about. Every step waits for the window it acts on before it acts.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <sys/prctl.h>
#include <xcb/xcb.h>

#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "support/accessible_texts.h"
#include "support/hive_read.h"
#include "support/program_home.h"
#include "support/screenshot_path.h"
#include "support/window_manager_screen.h"
#include "support/x_user.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/startup_settings.h"

namespace test_support {

// The titles a user meets on the way, in the language the program speaks.
struct JourneyTitles {
    QString configuration, calibration, correction, current, headroom, end, printSettings, csvSettings;
};
inline const JourneyTitles kEnglishTitles{QStringLiteral("Configuration"),
                                          QStringLiteral("Calibration of the measurement-mic"),
                                          QStringLiteral("Determine the Correction Factors"),
                                          QStringLiteral("Current Settings"),
                                          QStringLiteral("Max SPL below Limit!"),
                                          QStringLiteral("End of Measurement"),
                                          QStringLiteral("Print Settings"),
                                          QStringLiteral("Settings CSV Export")};
inline const JourneyTitles kGermanTitles{QStringLiteral("Grundeinstellungen"),
                                         QStringLiteral("Kalibrierung des Messmikrofons"),
                                         QStringLiteral("Korrekturwerte bestimmen"),
                                         QStringLiteral("Aktuelle Einstellungen"),
                                         QStringLiteral("Maximaler Pegel unter dem Grenzwert!"),
                                         QStringLiteral("Ende der Messung"),
                                         QStringLiteral("Druckeinstellungen"),
                                         QStringLiteral("Einstellungen CSV-Export")};

class ProgramJourney : public ::testing::Test {
protected:
    // A step waits at most this long for what the user waits for; only a
    // program that never answers reaches it.
    static constexpr int kStepWaitMs = 60000;

    // The main window's menus, from the left, while no run goes; during a
    // run the settings menu is away and the later ones move one to the left.
    enum MenuIndex { kVeltaroMenu = 0, kSettingsMenu = 1, kDataMenu = 2, kMeasureMenu = 3, kReportMenu = 4 };

    void SetUp() override {
        gui_test::App();
        ASSERT_TRUE(home.isValid());
        ProgramHome made;
        ASSERT_TRUE(MakeProgramHome(home.path(), QStringLiteral("xcb"), made));
        env = made.env;
        env.remove("WAYLAND_DISPLAY");
        env.insert("VELTARO_LOOPBACK_ONLY", "1");
        userHive = made.userHive;
        machineHive = made.machineHive;
        basisPfad = made.basisPfad;
        userPfad = made.userPfad;
        NEED_PEER(screen);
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
    // SIGKILL, as a power cut or a crash ends the program.
    void KillHard() {
        program.kill();
        ASSERT_TRUE(program.waitForFinished(kStepWaitMs));
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    }
    // waitForFinished answers false for a process that already ended while
    // the test's own waits ran the event loop.
    bool Ends(int boundMs = kStepWaitMs) {
        return program.state() == QProcess::NotRunning || program.waitForFinished(boundMs);
    }

    // The calibrator's tone on the simulated input: a sine 10 dB below full
    // scale, which leaves the 114 dB calibration less headroom than the
    // preset's peak limit asks for. Set in the hive, as the simulated
    // devices have no dialog.
    void CalibratorToneOnTheSimulatedInput() {
        platform::Registry::SetHiveFiles(userHive, machineHive);
        {
            platform::Registry reg;
            ASSERT_TRUE(reg.OpenKey(platform::kSimulatedAudioKey, true));
            reg.WriteFloat("SineLevel", -10.0);
            ASSERT_TRUE(reg.CloseKey());
        }
        platform::Registry::SetHiveFiles(QString(), QString());
    }
    // What the program keeps, read beside it as a second reader may, with
    // a read that leaves its folder as it is.
    std::optional<int32_t> HiveInteger(const QString& name) {
        return HiveCopyInteger(userHive, kSettingsKey, name);
    }
    QString HiveString(const QString& name) {
        return HiveCopyString(userHive, kSettingsKey, name).value_or(QString());
    }
    std::optional<bool> HiveBool(const QString& name) { return HiveCopyBool(userHive, kSettingsKey, name); }

    // The program's windows read as a screen reader reads them, from the
    // next start on: a box by its words, a field by its text and focus.
    // False where the test has no session bus of its own.
    bool ReadTheWindows() {
        a11y = std::make_unique<AccessibleTexts>();
        if (!a11y->Works()) return false;
        a11y->AddTo(env);
        return true;
    }
    // The program's window as a screen reader has it: the one of the same
    // size standing nearest to where the X server shows it.
    std::optional<AccessibleTexts::Control> AsRead(xcb_window_t window) {
        if (!a11y) return std::nullopt;
        return AsRead(window, a11y->Windows());
    }
    std::optional<AccessibleTexts::Control> AsRead(xcb_window_t window,
                                                   const std::vector<AccessibleTexts::Control>& windows) {
        const QRect shown = screen.ClientRect(window);
        std::optional<AccessibleTexts::Control> nearest;
        for (const AccessibleTexts::Control& w : windows) {
            if (w.extents.size() != shown.size()) continue;
            if (!nearest || (w.extents.topLeft() - shown.topLeft()).manhattanLength() <
                                (nearest->extents.topLeft() - shown.topLeft()).manhattanLength())
                nearest = w;
        }
        return nearest;
    }
    // What a window says: a box's header and words, else its title.
    QString WordsOf(xcb_window_t window) {
        const std::optional<AccessibleTexts::Control> read = AsRead(window);
        if (!read) return screen.Title(window);
        return read->description.isEmpty() ? read->name : read->name + QStringLiteral(": ") + read->description;
    }
    // The program's box whose words say what a user waits for, once it
    // stands still: found by what it says, not by being new, so that
    // another box up at the time is never taken for it. 0 when none came;
    // the failure then shows every window up with its words.
    xcb_window_t AwaitBox(const std::function<bool(const QString& header, const QString& words)>& says, const char* what,
                          int boundMs = kStepWaitMs) {
        xcb_window_t found = 0;
        screen.Until(
            [&] {
                if (!a11y) return false;
                const std::vector<AccessibleTexts::Control> windows = a11y->Windows();
                for (xcb_window_t w : screen.ClientsInStackingOrder()) {
                    const std::optional<AccessibleTexts::Control> read = AsRead(w, windows);
                    if (read && !read->description.isEmpty() && says(read->name, read->description)) {
                        found = w;
                        return true;
                    }
                }
                return false;
            },
            boundMs);
        if (found == 0 || Settled(found).isEmpty()) {
            Shot(QStringLiteral("no_") + QString::fromLatin1(what).replace(QLatin1Char(' '), QLatin1Char('_')));
            ADD_FAILURE() << "no box with the " << what << "; up: " << WindowsUp().toStdString();
            return 0;
        }
        if (std::find(known.begin(), known.end(), found) == known.end()) known.push_back(found);
        return found;
    }
    // Every window up, with its words, for a failure's message.
    QString WindowsUp() {
        QStringList up;
        for (xcb_window_t w : screen.ClientsInStackingOrder())
            up << QStringLiteral("\"%1\"").arg(WordsOf(w).simplified());
        return up.join(QStringLiteral(", "));
    }
    // Before a step: every window up is one the journey knows. One it does
    // not know (a box nobody answered) would take the step's keys and
    // clicks, or be taken for the window the step waits for.
    ::testing::AssertionResult NothingUnknownUpBefore(const char* step) {
        QStringList unknown;
        for (xcb_window_t w : screen.ClientsInStackingOrder())
            if (std::find(known.begin(), known.end(), w) == known.end())
                unknown << QStringLiteral("\"%1\"").arg(WordsOf(w).simplified());
        if (unknown.isEmpty()) return ::testing::AssertionSuccess();
        Shot(QStringLiteral("unknown_before_") + QString::fromLatin1(step));
        return ::testing::AssertionFailure() << "before " << step << " a window nobody waited for is up: "
                                             << unknown.join(QStringLiteral(", ")).toStdString();
    }
    // A text field of a window (known to a screen reader by the window's
    // name) filled as a user fills it: clicked, typed into once it has the
    // keyboard, and left once it holds the text; the field is the one of
    // role "text" (or "entry") that has the focus after the click. False, with a screenshot, where a step
    // did not take.
    ::testing::AssertionResult TypeIntoField(xcb_window_t window, const QString& windowName, int x, int y,
                                             const QString& text) {
        if (!a11y) return ::testing::AssertionFailure() << "the windows are not read";
        ClickIn(window, x, y);
        const auto field = [&]() -> std::optional<AccessibleTexts::Control> {
            for (const AccessibleTexts::Control& c : a11y->ControlsOf(windowName))
                if ((c.role == QStringLiteral("text") || c.role == QStringLiteral("entry")) && c.Focused()) return c;
            return std::nullopt;
        };
        std::optional<AccessibleTexts::Control> focused;
        if (!screen.Until([&] { return user->ActiveWindow() == window && (focused = field()).has_value(); },
                          kStepWaitMs)) {
            Shot(QStringLiteral("no_focused_field"));
            return ::testing::AssertionFailure() << "no field of " << windowName.toStdString() << " got the keyboard";
        }
        user->Type(text);
        if (!screen.Until([&] { return AccessibleTexts::TextOf(*focused) == text; }, kStepWaitMs)) {
            Shot(QStringLiteral("field_text"));
            return ::testing::AssertionFailure() << "the field of " << windowName.toStdString() << " holds \""
                                                 << AccessibleTexts::TextOf(*focused).toStdString() << "\"";
        }
        return ::testing::AssertionSuccess();
    }
    // Whether a window's button (known to a screen reader by its name) takes
    // a click, once it does.
    bool ButtonEnabled(const QString& windowName, const QString& button) {
        return screen.Until([&] {
            for (const AccessibleTexts::Control& c : a11y->ControlsOf(windowName))
                if (c.role == QStringLiteral("push button") && QString(c.name).remove(QLatin1Char('&')) == button &&
                    c.Enabled())
                    return true;
            return false;
        });
    }

    // The screen as the user sees it at a step, named after the journey.
    void Shot(const QString& step) {
        const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        screen.Screen().save(ScreenshotPath(
            QStringLiteral("%1_%2_%3_%4.png").arg(shotPrefix, test).arg(++shots, 2, 10, QLatin1Char('0')).arg(step)));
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
        screen.Until([&] { return (found = Unknown()) != 0; }, boundMs);
        if (found != 0) {
            known.push_back(found);
            Settled(found);
        }
        return found;
    }
    xcb_window_t Unknown() const {
        for (xcb_window_t w : screen.ClientsInStackingOrder())
            if (std::find(known.begin(), known.end(), w) == known.end()) return w;
        return 0;
    }
    void KnowAll() {
        for (xcb_window_t w : screen.ClientsInStackingOrder())
            if (std::find(known.begin(), known.end(), w) == known.end()) known.push_back(w);
    }
    bool Shown(xcb_window_t window) const {
        const std::vector<xcb_window_t> all = screen.ClientsInStackingOrder();
        return std::find(all.begin(), all.end(), window) != all.end();
    }
    bool Gone(xcb_window_t window, int boundMs = kStepWaitMs) {
        return screen.Until([&] { return !Shown(window); }, boundMs);
    }
    // Where a window stood still for half a second, framed by the manager,
    // and the program has drawn it (it answered a ping after its mapping).
    // A window that goes meanwhile (a notice that closes itself) is not
    // waited for: an empty rectangle.
    QRect Settled(xcb_window_t window) {
        QRect settled;
        QElapsedTimer still;
        still.start();
        screen.Until([&] {
            if (!Shown(window)) return true;
            const QRect now = screen.FrameRect(window);
            if (now != settled) {
                settled = now;
                still.restart();
            }
            return !settled.isEmpty() && still.elapsed() >= 500;
        });
        if (!Shown(window)) return QRect();
        screen.Answers(window);
        return screen.ClientRect(window);
    }
    // Keys go to the active window: one that has just come back from under
    // a closed dialog may not have the keyboard yet.
    void AwaitActive(xcb_window_t window) {
        if (!screen.Until([&] { return user->ActiveWindow() == window || !Shown(window); }, kStepWaitMs))
            ADD_FAILURE() << "the window " << screen.Title(window).toStdString() << " never became active";
    }
    // A click at a place of a window's client area counted from one of its
    // corners: a positive coordinate from the left or top edge, a negative
    // one from the right or bottom edge. A window that closed before it
    // (a wizard finishing after its last click) takes no click: it would
    // land on the window beneath.
    void ClickIn(xcb_window_t window, int x, int y) {
        if (!PointAt(window, x, y)) return;
        user->Press();
        screen.Answers(window);
    }
    // The pointer brought to a place of a window as ClickIn counts it, once
    // the window is the active one: a click into a window the manager has
    // not yet made active is the manager's to focus it, and the program
    // may never see it. False when the window went meanwhile.
    bool PointAt(xcb_window_t window, int x, int y) {
        if (!user->ShownWithoutActivating(window)) AwaitActive(window);
        // A window that is still being laid out may move or change its size
        // under the pointer: the place counts once the program has taken in
        // what it did before and the window stands where it stood.
        QRect r;
        screen.Until([&] {
            if (!Shown(window)) return true;
            const QRect before = screen.ClientRect(window);
            screen.Answers(window);
            r = screen.ClientRect(window);
            return r == before;
        });
        if (!Shown(window)) return false;
        user->MoveTo(QPoint(x >= 0 ? r.left() + x : r.right() + 1 + x, y >= 0 ? r.top() + y : r.bottom() + 1 + y));
        // The program has seen the pointer come before the button goes down.
        screen.Answers(window);
        return Shown(window);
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
    // Parts of a wizard's window: the strip of its buttons along the bottom
    // edge, and the list of its steps on the right, which marks the page
    // shown.
    static QRect ButtonStrip(const QSize& window) { return QRect(0, window.height() - 48, window.width(), 48); }
    static QRect StepList(const QSize& window) {
        return QRect(window.width() * 3 / 5, 0, window.width() * 2 / 5, window.height() - 48);
    }
    // Whether a part of a window shows something else after action than it
    // held before: a text cursor blinking elsewhere does not count.
    bool ChangesIn(xcb_window_t window, QRect (*part)(const QSize&), const std::function<void()>& action) {
        const auto of = [&](const QImage& picture) { return picture.copy(part(picture.size())); };
        const QImage before = of(Steady(window));
        action();
        screen.Answers(window);
        return screen.Until([&] { return of(screen.Picture(window)) != before; }, kStepWaitMs);
    }
    // A click on a wizard's Next, which shows its next page.
    bool NextPage(xcb_window_t wizard, int x, int y) {
        return ChangesIn(wizard, StepList, [&] { ClickIn(wizard, x, y); });
    }
    // A click on an option painted by the program, which shows it chosen:
    // false when the window's picture never changed after it.
    bool Choose(xcb_window_t window, int x, int y) {
        if (!PointAt(window, x, y)) return false;
        const QImage before = Steady(window);
        user->Press();
        screen.Answers(window);
        return screen.Until([&] { return screen.Picture(window) != before; }, kStepWaitMs);
    }
    bool Splash(xcb_window_t window) const {
        return user->WindowTypes(window).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_SPLASH"));
    }
    // A menu's item by keyboard, once nothing the journey does not know is
    // up to take the keys.
    void Menu(xcb_window_t window, int menuIndex, int itemsDown) {
        if (const ::testing::AssertionResult clear = NothingUnknownUpBefore("menu"); !clear) {
            ADD_FAILURE() << clear.message();
            return;
        }
        AwaitActive(window);
        user->MenuItem(menuIndex, itemsDown, [&] {
            screen.Answers(window);
            QCoreApplication::processEvents();
        });
    }
    // The program's own message box: its right and its left button.
    void ClickBoxRight(xcb_window_t box) { ClickIn(box, -88, -33); }
    void ClickBoxLeft(xcb_window_t box) { ClickIn(box, 86, -33); }

    // Waits the time a user lets a run go on.
    void LetRun(int seconds) {
        QElapsedTimer clock;
        clock.start();
        screen.Until([&] { return clock.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000);
    }

    QStringList FilesIn(const QString& folder, const QString& pattern) const {
        return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    }

    // A start of the program up to its main window: every box before it is
    // answered with its right button, the basic settings with Apply. The
    // titles of the boxes answered.
    xcb_window_t MainWindowAfterTheStart(std::vector<QString>* boxes = nullptr) {
        xcb_window_t main = 0;
        screen.Until(
            [&] {
                if ((main = screen.ClientTitled(QStringLiteral("Veltaro 2026 —"))) != 0) return true;
                const xcb_window_t w = Unknown();
                if (w == 0) return false;
                known.push_back(w);
                if (Settled(w).isEmpty()) return false;
                // The main window may come untitled and take its title later.
                if (screen.Title(w).contains(QStringLiteral("Veltaro 2026 —"))) {
                    main = w;
                    return true;
                }
                Shot(QStringLiteral("start_box"));
                if (screen.Title(w).contains(kEnglishTitles.configuration)) {
                    ClickIn(w, -70, -23);  // Apply
                    return false;
                }
                if (boxes != nullptr) boxes->push_back(screen.Title(w));
                ClickBoxRight(w);
                return false;
            },
            3 * kStepWaitMs);
        if (main != 0) {
            Settled(main);
            KnowAll();
        }
        return main;
    }

    // Settings > Calibrate SPL with a 114 dB calibrator, through Apply.
    void Calibrate(xcb_window_t main, const JourneyTitles& titles = kEnglishTitles) {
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
            2 * kStepWaitMs))
            << "the calibration did not end";
        ASSERT_TRUE(Gone(wizard)) << "the calibration wizard stayed";
        Shot(QStringLiteral("calibrated"));
        // The log is written as the wizard closes, not before.
        ASSERT_TRUE(screen.Until([&] { return !FilesIn(basisPfad, QStringLiteral("CalLog.VTL")).isEmpty(); }, kStepWaitMs))
            << "no calibration logged";
    }

    // Measure > Start Measurement on a home where no correction method was
    // ever chosen: the correction wizard with "Do not use correction
    // values" and the position's description, the current settings and the
    // headroom warning, up to the run's first crash backup on disk.
    void StartTheFirstRun(xcb_window_t main, const JourneyTitles& titles = kEnglishTitles) {
        Menu(main, kMeasureMenu, 1);
        const xcb_window_t correction = Await(titles.correction);
        ASSERT_NE(correction, 0u) << "the start opened nothing";
        known.push_back(correction);
        Shot(QStringLiteral("correction_wizard"));
        ASSERT_TRUE(Choose(correction, 28, 97)) << "\"Do not use correction values\" not chosen";
        // Each page comes in the wizard's own time: the next step waits for
        // it, or its keys would go to the page before.
        ASSERT_TRUE(NextPage(correction, -72, -24)) << "Next did not lead on to the position's description";
        ClickIn(correction, 275, 170);  // the position's description
        // Its Next shows once the description is long enough: the typing
        // has arrived.
        ASSERT_TRUE(ChangesIn(correction, ButtonStrip, [&] { user->Type(QStringLiteral("Front of house desk")); }))
            << "the position's description was not taken";
        ASSERT_TRUE(NextPage(correction, -72, -24)) << "Next did not lead on to the correction values";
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
        ASSERT_TRUE(screen.Until([&] { return !FilesIn(basisPfad, QStringLiteral("SBU*.vtb")).isEmpty(); }, kStepWaitMs))
            << "no run backed up";
    }

    WindowManagerScreen screen;
    std::unique_ptr<XUser> user;
    std::unique_ptr<AccessibleTexts> a11y;
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess program;
    QString userHive, machineHive, basisPfad, userPfad;
    std::vector<xcb_window_t> known;
    QString shotPrefix = QStringLiteral("journey");
    int shots = 0;
};

}  // namespace test_support
