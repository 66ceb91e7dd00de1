// The wizard's window: what its drawn boxes show, the step list, and a
// picture of every page, of the log table, the remark editor and the two
// pre-start dialogs in both colour schemes (written to the build folder).
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>

#include <cmath>
#include <functional>

#include "calibration/calibration_log.h"
#include "calibration/calibration_log_edit.h"
#include "calibration/calibration_table.h"
#include "calibration/calibration_wizard.h"
#include "calibration/pre_start_dialogs.h"
#include "support/fake_wizard_host.h"
#include "support/process_until.h"
#include "support/sample_calibration_log.h"
#include "support/when_shown.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"

namespace {

using Core = TKalibrierungCore;
using test_support::FakeWizardHost;

// Each test builds its wizards against the one FakeWizardHost below, so host settings changed
// inside a test, such as active, ipv4 or the sine level, carry over to every later wizard in that
// test.
class WizardWindow : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        // The expected texts below are compared literally, so the language value and the C locale
        // are fixed before each test; the C locale writes decimals with a point, as in "3.0" and
        // "94.0".
        language.store(2);
        QLocale::setDefault(QLocale::c());
    }
    // The picture test leaves the dark scheme on, so the light one is restored after every test.
    void TearDown() override { SetColorScheme(kSchemeLight); }

    // ASSERT_TRUE inside a void helper ends only this helper, not the calling test, so a failed
    // save is reported and the test goes on. The widget is shown and events are processed first so
    // it is laid out and painted before grab().
    static void Shot(QWidget& widget, const QString& name) {
        const QString folder = QStringLiteral(VELTARO_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        widget.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Shared by every wizard and core a test creates.
    FakeWizardHost host;
};

TEST_F(WizardWindow, CrestBoxColoursAndProgressText) {
    const std::vector<std::pair<double, TColor32>> crests = {
        {2.8, clGreen32}, {3.2, clGreen32}, {2.0, clYellow32}, {4.0, clYellow32}, {4.1, clRed32}, {1.9, clRed32}};
    for (const auto& [crest, colour] : crests) EXPECT_EQ(TKalibrierung::CrestColor(crest), colour) << crest;
    EXPECT_EQ(TKalibrierung::CrestText(120.0), QStringLiteral("---"));
    EXPECT_EQ(TKalibrierung::CrestText(3.04), QStringLiteral("3.0"));

    TKalibrierung w(host, nullptr, nullptr);
    // One microphone with a calibrator, as in the first step-list case below.
    w.SetMode(0, 94.0, 0, 0, 110.0, 1, false, 0, 0, 0);
    Core& core = w.Core();
    // Three right-button commands take the wizard from the choice page to the level check.
    core.RightButtonCommand();
    core.RightButtonCommand();
    core.RightButtonCommand();
    // Eight level ticks come before the right button starts the run; RunTimerOn then confirms the
    // run began.
    for (int i = 0; i < 8; ++i) core.LevelTick();
    core.RightButtonCommand();
    ASSERT_TRUE(core.RunTimerOn());
    // The run starts at 25 s. After 96 ticks 1 s is left and after 100 none, so 100 ticks cover
    // the 25 s at four ticks a second, and 96 ticks are 24 s.
    EXPECT_EQ(w.ProgressText(), QStringLiteral("25s Remaining"));
    for (int i = 0; i < 96; ++i) core.RunTick();
    EXPECT_EQ(w.ProgressText(), QStringLiteral("1s Remaining"));
    for (int i = 0; i < 4; ++i) core.RunTick();
    EXPECT_EQ(w.ProgressText(), QStringLiteral("0s Remaining"));
}

// Each case builds a bare core with no window, applies SetMode and an optional action, and then
// collects every index below kStepListSize that is visible, together with the marked step. For
// example, one microphone with a calibrator shows 1, 2, 3, 6, 7, 8 and marks 1, while a meter adds
// 0, 4 and 5 but drops 2 and 3, and marks 0.
TEST_F(WizardWindow, StepListShowsTheStepsOfTheRun) {
    struct Case {
        const char* name;
        int32_t calMode, kind, kalPos;
        bool showVgl;
        std::function<void(Core&)> then;
        std::vector<int32_t> visible;
        int32_t marked;
    };
    const std::vector<Case> cases = {
        {"one mic, calibrator", 0, 0, 1, false, [](Core&) {}, {1, 2, 3, 6, 7, 8}, 1},
        {"one mic, meter", 0, 1, 1, false, [](Core&) {}, {0, 1, 4, 5, 6, 7, 8}, 0},
        {"two mics, both", 1, 0, 1, false, [](Core&) {}, {0, 1, 2, 3, 6, 7, 8, 10, 11, 12, 13}, 0},
        {"two mics, reference only", 1, 0, 1, false,
         [](Core& c) { c.ChooseMics(Core::Mics::ReferenceOnly); }, {0, 1, 2, 10, 11, 12, 13}, 0},
        {"verification before", 0, 0, 3, false, [](Core&) {}, {3, 6, 7, 8}, 3},
        {"verification after", 0, 0, 4, false, [](Core&) {}, {3, 6, 7, 8}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh core for each case keeps one case's step state out of the next; only the host is
        // shared.
        Core core(host);
        core.SetMode(c.calMode, 94.0, 0, c.kind, 110.0, c.kalPos, c.showVgl, 0, 130.0, 0);
        // Runs after SetMode; choosing the reference microphone only drops steps 3, 6, 7 and 8
        // from the two-microphone list.
        c.then(core);
        std::vector<int32_t> visible;
        for (int32_t i = 0; i < Core::kStepListSize; ++i)
            if (core.StepVisible(i)) visible.push_back(i);
        EXPECT_EQ(visible, c.visible);
        EXPECT_EQ(core.MarkedStep(), c.marked);
    }
}

TEST_F(WizardWindow, PicturesOfEveryWindowInBothSchemes) {
    // Both passes write the same file names, told apart by the _light or _dark suffix, so the dark
    // pictures do not overwrite the light ones.
    for (int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        const QString suffix = scheme == kSchemeLight ? QStringLiteral("_light") : QStringLiteral("_dark");
        // Set before the wizard is built; the pbUseIpControl check on the connect page below runs
        // with these values.
        host.active = host.ipv4 = 1;
        {
            TKalibrierung w(host, nullptr, nullptr);
            // Two microphones, so after the first result the run goes on to the reference
            // microphone.
            w.SetMode(1, 94.0, 45000.5, 0, 110.0, 1, true, 0, 130.0, 0);
            w.SetCalibratorText(QStringLiteral("Class 1 calibrator, serial 4231"));
            Core& core = w.Core();
            // Sync is called before every picture so the window shows the core's latest state,
            // since the core is driven directly and not through the window.
            auto page = [&](const QString& name) {
                w.Sync();
                Shot(w, QStringLiteral("wizard_") + name + suffix);
            };
            page(QStringLiteral("choice"));
            EXPECT_EQ(w.Pages()->currentIndex(), 0);
            core.RightButtonCommand();
            page(QStringLiteral("description"));
            core.RightButtonCommand();
            page(QStringLiteral("nominal"));
            core.RightButtonCommand();
            page(QStringLiteral("connect"));
            EXPECT_TRUE(w.pbUseIpControl()->isVisible());
            core.RightButtonCommand();
            // Four ticks are taken for the picture of the check and four more below, eight in all
            // before the run is started.
            for (int i = 0; i < 4; ++i) core.LevelTick();
            page(QStringLiteral("check"));
            // The crest box shows the sine's 3 dB in the normal state colour.
            EXPECT_TRUE(w.pbCrest()->isVisible());
            for (int i = 0; i < 4; ++i) core.LevelTick();
            core.RightButtonCommand();
            // Forty ticks give a picture halfway through the run, and sixty more end it at the
            // hundred ticks the run needs; ShowNextTick then moves on to the result page.
            for (int i = 0; i < 40; ++i) core.RunTick();
            page(QStringLiteral("run"));
            for (int i = 0; i < 60; ++i) core.RunTick();
            core.ShowNextTick();
            page(QStringLiteral("result"));
            EXPECT_EQ(w.Pages()->currentIndex(), static_cast<int>(Core::Page::Result));
            core.RightButtonCommand();  // on to the reference microphone
            core.RightButtonCommand();
            for (int i = 0; i < 9; ++i) core.LevelTick();
            core.RightButtonCommand();
            for (int i = 0; i < 20; ++i) core.RunTick();
            // Raising the sine to -17 just before the last tick makes this second result land on
            // the warning page.
            host.Sine(-17.0);
            core.RunTick();
            core.ShowNextTick();
            page(QStringLiteral("warning"));
            EXPECT_EQ(w.Pages()->currentIndex(), static_cast<int>(Core::Page::Warning));
            // The level is set back so the second pass through the loop does not start with the
            // -17 sine.
            host.Sine(-20.0);
        }
        {
            TKalibrierung w(host, nullptr, nullptr);
            w.SetMode(0, 94.0, 0, 1, 110.0, 1, true, 0, 0, 0);
            // With the meter kind, two right-button commands reach the meter-reading page.
            w.Core().RightButtonCommand();
            w.Core().RightButtonCommand();
            w.Sync();
            Shot(w, QStringLiteral("wizard_meter") + suffix);
        }
        TCalLog log;
        test_support::AddSampleCalibrations(log, 45000.0);
        TShowCalTable table(&log, {}, 0, nullptr);
        // The log table and the remark editor both work on the sample log filled just above.
        table.SelectRow(12, true);
        Shot(table, QStringLiteral("log_table") + suffix);
        TCalLogEdit editor(&log, {}, nullptr);
        ASSERT_TRUE(editor.InitLog(13, 0, TCalLogEdit::kFromTable));
        Shot(editor, QStringLiteral("remark_editor") + suffix);
        TiKal info(nullptr);
        info.AddLocText(QStringLiteral("Open Air 2026"));
        info.AddLocText(QStringLiteral("12345 Musterstadt, Am Festplatz 1"));
        info.AddModeText(QStringLiteral("Preset: DIN 15905-5"));
        info.SetFileStatus(0);
        info.SetFileName(QStringLiteral("/home/user/Veltaro_2026/Messung_1.vtm"));
        info.AddErrorText(QStringLiteral("The calibration is older than one day."));
        info.SetDoItText(QStringLiteral("Start anyway"));
        info.SetCalibrateVisible(true);
        info.SetWarnMode(1);
        // The dialog is filled through its setters first, then redrawn once with UpdateDisplay
        // before its picture is taken.
        info.UpdateDisplay();
        Shot(info, QStringLiteral("pre_start_info") + suffix);
        TiLevel level(nullptr);
        level.SetHeader(QStringLiteral("The maximum level is 114 dB"));
        level.SetText(QStringLiteral("The peak limit of 135 dB cannot be measured."));
        level.SetLimitText(QStringLiteral("Limiter on the main bus"));
        Shot(level, QStringLiteral("pre_start_headroom") + suffix);
    }
}

// Clicks at the centre of the widget, where its action is expected to respond.
void ClickMiddle(QWidget* target) { gui_test::Click(target, QPoint(target->width() / 2, target->height() / 2)); }

// Replaces the text of an entry as typing does: select everything, then keys.
void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    for (QChar c : text) {
        // A key code of 0 with only the text makes the entry insert that one character; after
        // selectAll, the first one replaces the old text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
    }
}

// The two edit areas at the right end of the calibrator box's lines.
QPoint CalDataArea(TKalibrierung& w, int area) {
    // The box's line height is 22 pixels at 96 DPI, scaled by the logical DPI. Area 0 lies in the
    // first line and area 1 starts one and a half lines down; both are centred half a line in from
    // the right edge. At 96 DPI the line is 22, area 1's top is 33, and its centre is (width - 11,
    // 44).
    const int row = RoundI(22 * LogicalDpiOf(&w) / 96.0);
    const int top = area == 0 ? 0 : RoundI(1.5 * row);
    return QPoint(w.pbCalDataInfo()->width() - row / 2, top + row / 2);
}

// Pixels of an edit area that are not the box's background.
int MarkedPixels(TKalibrierung& w, int area) {
    // Counts the pixels in a 17 by 17 square around the area's centre whose colour differs from
    // the box background; the alpha byte is masked off on both sides, so only RGB is compared.
    // Zero means nothing is drawn there.
    const QImage image = w.pbCalDataInfo()->grab().toImage();
    const QPoint centre = CalDataArea(w, area);
    const QRgb back = QColorOf(clBack).rgb();
    int marked = 0;
    for (int y = centre.y() - 8; y <= centre.y() + 8; ++y)
        for (int x = centre.x() - 8; x <= centre.x() + 8; ++x)
            marked += (image.pixel(x, y) & 0xFFFFFFu) != (back & 0xFFFFFFu) ? 1 : 0;
    return marked;
}

// A reading typed on the meter page, a restart from the calibrator box and
// the calibrator chosen: the nominal-level page shows its own entry, and the
// level the run is computed against is the one the page shows.
TEST_F(WizardWindow, TheReferenceLevelTakenIsTheOneThePageShows) {
    TKalibrierung w(host, nullptr, nullptr);
    w.SetMode(0, 94.0, 0, 1, 110.0, 1, true, 0, 0, 0);
    w.show();
    QCoreApplication::processEvents();
    Core& core = w.Core();
    ClickMiddle(w.pbRechts());  // choice: meter
    ClickMiddle(w.pbRechts());  // description
    // The page must be reached through the window's own button clicks, so the entry typed into
    // next is the one the window shows.
    ASSERT_EQ(core.CurrentPage(), Core::Page::Meter);
    TypeInto(w.EditSplRef(), QStringLiteral("88.5"));
    EXPECT_DOUBLE_EQ(core.RefVal(), 88.5);
    ClickMiddle(w.pbRechts());
    ASSERT_EQ(core.CurrentPage(), Core::Page::Connect);
    // Rendering the window once gives the calibrator box its drawn layout before a click is aimed
    // at one of its areas.
    w.grab();
    gui_test::Click(w.pbCalDataInfo(), CalDataArea(w, 0));  // restart from the beginning
    ASSERT_EQ(core.CurrentPage(), Core::Page::Choice);
    // On the choice page this picks the calibrator instead of the meter.
    ClickMiddle(w.findChild<TPaintBox32*>(QStringLiteral("pbCalCal")));
    ClickMiddle(w.pbRechts());
    ClickMiddle(w.pbRechts());
    ASSERT_EQ(core.CurrentPage(), Core::Page::Nominal);
    EXPECT_EQ(w.EditCalibratorSpl()->text(), QStringLiteral("94.0"));
    EXPECT_DOUBLE_EQ(core.RefVal(), 94.0);
    ClickMiddle(w.pbRechts());
    // Step 9 is where the nominal-level page leads in this run.
    ASSERT_EQ(core.Step(), 9);
    ClickMiddle(w.pbRechts());
    for (int i = 0; i < 8; ++i) core.LevelTick();
    ClickMiddle(w.pbRechts());
    for (int i = 0; i < 100; ++i) core.RunTick();
    core.ShowNextTick();
    // Step 15 is the result after the hundred run ticks.
    ASSERT_EQ(core.Step(), 15);
    // The fake sine's short-term energy 0.005 reads -23.0 dBFS: the value is
    // taken against 94 dB, not against the 88.5 dB read on the meter page.
    EXPECT_NEAR(core.CalResM(), 94.0 - 10.0 * std::log10(host.energy), 0.1);

    // The meter's entry keeps the reading typed there.
    EXPECT_EQ(w.EditSplRef()->text(), QStringLiteral("88.5"));
    // Cancelling ends the shown wizard before it is destroyed.
    gui_test::Click(w.pbCancel(), QPoint(4, 4));
}

// The calibrator box during the level check: both edit areas are drawn and
// act (each ends the check); while the run's progress shows, neither is
// drawn nor acts.
TEST_F(WizardWindow, TheCalibratorBoxAreasActDuringTheLevelCheckAndRestDuringTheRun) {
    // Three clicks reach the level check with its timer running. Two ticks give the box values to
    // draw, and showing the window paints it before any pixels are read.
    const auto toLevelCheck = [](TKalibrierung& w) {
        w.SetMode(0, 94.0, 0, 0, 110.0, 1, false, 0, 0, 0);
        w.SetCalibratorText(QStringLiteral("Class 1 calibrator"));
        for (int i = 0; i < 3; ++i) ClickMiddle(w.pbRechts());
        ASSERT_EQ(w.Core().View(), Core::ConnectView::LevelCheck);
        ASSERT_TRUE(w.LevelTimer().isActive());
        w.Core().LevelTick();
        w.Core().LevelTick();
        w.Sync();
        w.show();
        QCoreApplication::processEvents();
    };
    {
        TKalibrierung w(host, nullptr, nullptr);
        toLevelCheck(w);
        EXPECT_GT(MarkedPixels(w, 0), 0);
        EXPECT_GT(MarkedPixels(w, 1), 0);
        // The area under the pointer takes the highlight colour.
        const QPoint over = CalDataArea(w, 1) + QPoint(-8, -8);
        QMouseEvent move(QEvent::MouseMove, over, w.pbCalDataInfo()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(w.pbCalDataInfo(), &move);
        EXPECT_EQ(w.pbCalDataInfo()->grab().toImage().pixel(over), QColorOf32(clHover32).rgb());
        Shot(w, QStringLiteral("wizard_check_edit_areas"));
        // Clicking area 1 stops the check, goes back to the nominal-level page at step 3 and
        // leaves the right button as Next; the extra ticks after it must not change that button.
        gui_test::Click(w.pbCalDataInfo(), CalDataArea(w, 1));
        EXPECT_EQ(w.Core().CurrentPage(), Core::Page::Nominal);
        EXPECT_EQ(w.Core().Step(), 3);
        EXPECT_FALSE(w.LevelTimer().isActive());
        EXPECT_TRUE(w.Core().RightVisible());
        EXPECT_EQ(w.Core().RightMode(), Core::kButtonNext);
        // The stopped check moves nothing on the page it left.
        for (int i = 0; i < 8; ++i) w.Core().LevelTick();
        EXPECT_EQ(w.Core().RightMode(), Core::kButtonNext);
    }
    {
        TKalibrierung w(host, nullptr, nullptr);
        toLevelCheck(w);
        // Area 0 instead goes back to the description page, step 2.
        gui_test::Click(w.pbCalDataInfo(), CalDataArea(w, 0));
        EXPECT_EQ(w.Core().CurrentPage(), Core::Page::Description);
        EXPECT_EQ(w.Core().Step(), 2);
        EXPECT_FALSE(w.LevelTimer().isActive());
    }
    {
        TKalibrierung w(host, nullptr, nullptr);
        toLevelCheck(w);
        // With the two ticks from toLevelCheck this makes eight, and the click then starts the
        // run.
        for (int i = 0; i < 6; ++i) w.Core().LevelTick();
        ClickMiddle(w.pbRechts());
        ASSERT_EQ(w.Core().View(), Core::ConnectView::Run);
        w.Sync();
        QCoreApplication::processEvents();
        EXPECT_EQ(MarkedPixels(w, 0), 0);
        EXPECT_EQ(MarkedPixels(w, 1), 0);
        Shot(w, QStringLiteral("wizard_run_edit_areas"));
        // Clicks on both areas during the run must neither leave the run view nor stop its timer.
        for (int area : {0, 1}) gui_test::Click(w.pbCalDataInfo(), CalDataArea(w, area));
        EXPECT_EQ(w.Core().View(), Core::ConnectView::Run);
        EXPECT_TRUE(w.RunTimer().isActive());
    }
}

// Escape, also in the two reference-level entries, and the close box end the
// wizard as its Cancel does.
TEST_F(WizardWindow, EscapeTheCloseBoxAndCancelAllCancel) {
    const auto escape = [](QWidget* target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    };
    // Looks an entry up by its object name, so these names must match the ones the wizard gives
    // its entries.
    const auto entry = [](TKalibrierung& w, const char* name) {
        return w.findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    struct Way {
        const char* name;
        int32_t kind;  // 0 calibrator: nominal-level page; 1 meter: meter-reading page
        Core::Page page;
        std::function<void(TKalibrierung&)> leave;
    };
    const Way ways[] = {
        {"Cancel", 0, Core::Page::Nominal,
         [](TKalibrierung& w) {
             gui_test::Click(w.pbCancel(), QPoint(w.pbCancel()->width() / 2, w.pbCancel()->height() / 2));
         }},
        {"Escape on the window", 0, Core::Page::Nominal, [&](TKalibrierung& w) { escape(&w); }},
        {"the close box", 0, Core::Page::Nominal, [](TKalibrierung& w) { w.close(); }},
        {"Escape in the nominal-level entry", 0, Core::Page::Nominal,
         [&](TKalibrierung& w) { escape(entry(w, "Edit_Calibrator_SPL")); }},
        {"Escape in the meter-reading entry", 1, Core::Page::Meter,
         [&](TKalibrierung& w) { escape(entry(w, "Edit_SPL_REF")); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TKalibrierung w(host, nullptr, nullptr);
        w.SetMode(0, 94.0, 0, way.kind, 110.0, 1, false, 0, 0, 0);
        // At most four right-button commands are given, stopping as soon as the target page is
        // reached; the ASSERT below fails the case if it never is.
        for (int step = 0; step < 4 && w.Core().CurrentPage() != way.page; ++step) w.Core().RightButtonCommand();
        ASSERT_EQ(w.Core().CurrentPage(), way.page);
        w.Sync();
        w.show();
        QCoreApplication::processEvents();
        // Events are processed after each way of leaving so that queued closing work runs. The
        // core's ModalResult, the dialog's result and the hidden window are then checked together.
        way.leave(w);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.Core().ModalResult(), Core::kResultCancelled);
        EXPECT_EQ(w.result(), Core::kResultCancelled);
        EXPECT_FALSE(w.isVisible());
    }
}

// The web page's cancel reaches the wizard by its handle as soon as it is
// made, so it can come while the program still answers a box before the
// wizard's exec(): exec() then answers the cancel without showing a wizard
// that ended already.
TEST_F(WizardWindow, ACancelBeforeItShowsEndsItsExecWithoutShowingIt) {
    TKalibrierung w(host, nullptr, nullptr);
    w.SetMode(0, 94.0, 0, 0, 110.0, 1, false, 0, 0, 0);
    // The message is posted to the window handle before exec(); ProcessUntil then waits until the
    // core holds a result.
    platform::PostMessage(w.Handle(), WM_MAIN_NOTIFY, 262, 0);
    ASSERT_TRUE(ProcessUntil([&w] { return w.Core().ModalResult() != Core::kResultNone; }));
    bool shown = false;
    // If the wizard were shown anyway, this watcher clicks its Cancel so exec() still returns, and
    // `shown` records that it happened.
    const QPointer<QTimer> watch = test_support::WhenShown<TKalibrierung>([&shown](TKalibrierung* d) {
        shown = true;
        gui_test::Click(d->pbCancel(), QPoint(d->pbCancel()->width() / 2, d->pbCancel()->height() / 2));
    });
    // The deadline keeps exec() from hanging the test; Passed() reports whether it had to step in.
    const test_support::ModalDeadline<TKalibrierung> deadline;
    EXPECT_EQ(Core::kResultCancelled, w.exec());
    // The QPointer becomes null if the watcher's timer is already gone, and delete on a null
    // pointer does nothing.
    delete watch;
    EXPECT_FALSE(shown);
    EXPECT_FALSE(deadline.Passed());
}

// Enter works the right-hand button on the release of a press made in the
// wizard, on the window or in a reference-level entry (the meter entry hands
// the focus on to its instructions); the lone release of the Enter that
// chose the menu item opening it advances nothing.
TEST_F(WizardWindow, EnterAdvancesOnlyOnTheReleaseOfItsOwnPress) {
    // Events are processed after every key so that queued work from the press or release runs
    // before the page is checked.
    const auto key = [](QWidget* target, QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
    };
    TKalibrierung w(host, nullptr, nullptr);
    w.SetMode(0, 94.0, 0, 1, 110.0, 1, true, 0, 0, 0);
    w.show();
    QCoreApplication::processEvents();
    Core& core = w.Core();
    ASSERT_EQ(core.CurrentPage(), Core::Page::Choice);
    // A release with no press before it stands for the leftover release of the Enter that opened
    // the wizard.
    key(&w, QEvent::KeyRelease);
    EXPECT_EQ(core.CurrentPage(), Core::Page::Choice) << "a release without its press";
    key(&w, QEvent::KeyPress);
    EXPECT_EQ(core.CurrentPage(), Core::Page::Choice) << "the press alone";
    key(&w, QEvent::KeyRelease);
    EXPECT_EQ(core.CurrentPage(), Core::Page::Description);

    core.RightButtonCommand();
    w.Sync();
    ASSERT_EQ(core.CurrentPage(), Core::Page::Meter);
    QLineEdit* entry = w.EditSplRef();
    // A valid reading is typed first so the right button is visible when Enter is pressed in the
    // entry.
    TypeInto(entry, QStringLiteral("94.0"));
    entry->setFocus();
    key(entry, QEvent::KeyRelease);
    EXPECT_EQ(core.CurrentPage(), Core::Page::Meter) << "a release without its press in the entry";
    ASSERT_TRUE(core.RightVisible());
    // The press in the entry does not advance; it moves the focus on to the instructions box, and
    // the release there works the right button.
    key(entry, QEvent::KeyPress);
    QWidget* instructions = w.findChild<TPaintBox32*>(QStringLiteral("pbMRef"));
    EXPECT_EQ(w.focusWidget(), instructions) << "Enter in the meter entry moves on to the instructions";
    key(w.focusWidget(), QEvent::KeyRelease);
    EXPECT_EQ(core.CurrentPage(), Core::Page::Connect);
    // The Enter press must not have left a character in the entry.
    EXPECT_EQ(entry->text(), QStringLiteral("94.0")) << "no character typed";
    gui_test::Click(w.pbCancel(), QPoint(4, 4));
}

}  // namespace
