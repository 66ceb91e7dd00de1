// What the user meets at a run's transitions, driven as the user drives it:
// the display areas' popups while measuring, the report viewer before the
// run's first stored value, and leaving while the stopped run waits in its
// end dialog, by every way the window offers.
#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QThread>

#include "main/display_picker.h"
#include "main/top_bar.h"
#include "measurement_run_fixture.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/measurement_viewer.h"
#include "support/end_dialog_reports.h"
#include "support/key_input.h"
#include "support/menu_click.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/info_window.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/text_table.h"

namespace run_transitions {

using namespace test_support;


class RunTransitions : public MeasurementRunConcurrent {
protected:
    static void WaitUntilTheFullHourIsAtLeastSecondsAway(int seconds) {
        const auto secondsToTheHour = [] {
            const qint64 secondOfHour = QDateTime::currentSecsSinceEpoch() % 3600;
            return 3600 - secondOfHour;
        };
        while (secondsToTheHour() < seconds) QThread::msleep(200);
    }
    void Settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // The popup the scripted service was asked for, shown as the program
    // shows it, its left button clicked.
    void ClickLeftButtonOfThePopup() {
        ASSERT_FALSE(dialogs.infos().empty());
        const platform::InfoRequest r = dialogs.infos().back();
        ASSERT_GE(r.leftAnswer, 0) << "the popup offers no left button";
        ShowInfoPopup(r.x, r.y, r.info, r.header, 0, r.leftCaption, r.leftAnswer, r.rightCaption, r.rightAnswer,
                      r.restAnswer, r.maxWidth, r.place);
        Settle();
        TinfoWindow* popup = infoWindow.load();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->isVisible());
        popup->pbBottom->RenderBuffer();
        ASSERT_FALSE(popup->brLinks.isEmpty());
        gui_test::Click(popup->pbBottom, popup->brLinks.center());
    }
};

// Before the run's first stored value there are no curves yet, but there is
// a run: the viewer opens at once with what there is, never as a window
// made and left hidden.
TEST_F(RunTransitions, ShowReportOpensTheViewerBeforeTheRunsFirstStoredValue) {
    StartProgram();
    window->show();
    // Values are stored on the clock's grid: at an interval of an hour the
    // first one closes at the next full UTC hour, so a run started in the
    // hour's last half minute waits for the next hour first.
    defaultDaten.load()->SetDrawInterval(3600);
    WaitUntilTheFullHourIsAtLeastSecondsAway(30);
    StartRun();
    ASSERT_EQ(messDaten.load()->GetWerteAnzahl(), 0);
    ChooseMenuItem(*window, QStringLiteral("Protokoll1"), QStringLiteral("aShowProt"));
    Settle();
    ASSERT_EQ(messDaten.load()->GetWerteAnzahl(), 0) << "the first value came before the click";
    TProtokoll* viewer = window->Viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible()) << "a viewer was made and left hidden";
    EXPECT_EQ(viewer->Store().GetStartTime(), messDaten.load()->GetStartTime()) << "the viewer shows this run";
    EXPECT_EQ(viewer->Store().GetWerteAnzahl(), 0);
    viewer->grab().save(ScreenshotPath(QStringLiteral("viewer_before_first_value.png")));
    EXPECT_TRUE(window->GetMessungLaeuft());
}

// What an area shows is the user's view of the run, not one of its
// settings: CHANGE DISPLAY in an area's popup opens the picker in every phase
// where the window takes clicks, and the choice changes the area and nothing
// of the run - its preset, its stored values, the curves it keeps.
class ChangeDisplay : public RunTransitions, public ::testing::WithParamInterface<RunPhase> {};

TEST_P(ChangeDisplay, OpensThePickerAndChangesOnlyTheArea) {
    test_support::EndDialogReportsInUse endDialog(&reports);
    if (GetParam() == RunPhase::EndDialog) {
        StopAtTheEndDialog(true);
    } else {
        StartProgram();
        window->show();
        if (GetParam() == RunPhase::Measuring) StartRun();
    }
    ASSERT_TRUE(GetParam() != RunPhase::Measuring || StoredAtLeast(1));
    ASSERT_EQ(window->Phase(), GetParam());
    const bool running = window->GetMessungLaeuft();
    const TVTPreset preset = Preset();
    const int32_t values = messDaten.load()->GetWerteAnzahl();
    const platform::TDateTime started = messDaten.load()->GetStartTime();
    const double firstStored = values > 0 ? messDaten.load()->GetWert(0).TimeStamp : 0.0;
    const int32_t shownBefore = areaChannel[2].load();
    const int32_t chosen = shownBefore == 7 ? 8 : 7;

    TPaintBox32* lower = window->pbMitte();
    gui_test::Click(lower, QPoint(lower->width() / 4, lower->height() / 2));  // the lower left area
    Settle();
    ClickLeftButtonOfThePopup();
    ASSERT_TRUE(ProcessUntil([this] { return window->DisplayPicker() != nullptr; }, 5000)) << "no picker";
    TSelectDisplay* picker = window->DisplayPicker();
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->TargetArea(), 3);
    // The element's row, clicked, then Okay.
    int32_t row = 0;
    while (row < kPickerRowCount && PickerRows()[row].element != chosen) ++row;
    ASSERT_LT(row, kPickerRowCount);
    constexpr int kListMargin = 10;
    gui_test::Click(picker->pbTop,
                    QPoint(picker->pbTop->width() / 2, kListMargin + row * picker->RowStep() + picker->RowStep() / 2));
    ASSERT_EQ(picker->GetCurrentId(), chosen);
    picker->pbBottom->RenderBuffer();
    gui_test::Click(picker->pbBottom, picker->OkRect().center());
    ASSERT_TRUE(ProcessUntil([this] { return window->DisplayPicker() == nullptr; }, 5000));

    EXPECT_EQ(areaChannel[2].load(), chosen);
    EXPECT_EQ(window->Phase(), GetParam());
    EXPECT_EQ(window->GetMessungLaeuft(), running);
    EXPECT_TRUE(Preset() == preset) << "the run's preset changed";
    if (GetParam() == RunPhase::EndDialog) {
        EXPECT_EQ(messDaten.load()->GetWerteAnzahl(), values);
    }
    // The run goes on storing a value a second meanwhile; one started afresh
    // would have lost the values before, its first one among them.
    if (GetParam() == RunPhase::Measuring) {
        EXPECT_GE(messDaten.load()->GetWerteAnzahl(), values);
        EXPECT_EQ(messDaten.load()->GetWert(0).TimeStamp, firstStored);
    }
    if (GetParam() != RunPhase::Idle) {
        EXPECT_EQ(messDaten.load()->GetStartTime(), started);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, ChangeDisplay,
                         ::testing::Values(RunPhase::Idle, RunPhase::Measuring, RunPhase::EndDialog),
                         [](const ::testing::TestParamInfo<RunPhase>& info) {
                             switch (info.param) {
                             case RunPhase::Measuring: return "Measuring";
                             case RunPhase::EndDialog: return "EndDialog";
                             default: return "Idle";
                             }
                         });

// While the stopped run waits in its end dialog with a verification the
// preset requires, the Exit item and the top bar's close square, clicked
// where the user clicks them, follow the dialog's Done rule as the window's
// own close does: neither reported nor skipped, it is refused with the dialog's own
// reason; skipped there, the skip question comes first and "Skip Check"
// leads to the exit question.
enum class Way { MenuExit, TopBarClose };

struct LeaveCase {
    Way way;
    bool skipTicked;
};

class LeavingByEveryWay : public RunTransitions, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavingByEveryWay, EveryWayFollowsDonesRule) {
    const LeaveCase c = GetParam();
    test_support::EndDialogReportsInUse endDialog(&reports);
    StopAtTheEndDialog(true);
    ASSERT_TRUE(window->EndDialogOpen());
    Settle();
    if (c.skipTicked) {
        TPaintBox32* skip = endDialog.opened->findChild<TPaintBox32*>(QStringLiteral("pbNoCal"));
        ASSERT_NE(skip, nullptr);
        gui_test::Click(skip, QPoint(skip->height() / 2, skip->height() / 2));
        ASSERT_TRUE(endDialog.opened->DoneVisible());
    }
    const size_t asked = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageLeft);   // Skip Check (or Okay)
    dialogs.ScriptMessage(platform::kMessageRight);  // Exit
    switch (c.way) {
    case Way::MenuExit: ChooseMenuItem(*window, QStringLiteral("Datei1"), QStringLiteral("Beenden1")); break;
    case Way::TopBarClose: {
        Key(window.get(), Qt::Key_M);  // the squares show with the menu bar hidden
        ASSERT_FALSE(window->MenuBarShown());
        TPaintBox32* bar = window->pbTopBar();
        gui_test::Click(bar, TopBarSquare(kTopBarClose, bar->width(), bar->height(), UISpace, UIScale).center());
        break;
    }
    }
    Settle();
    QStringList texts;
    for (size_t i = asked; i < dialogs.messages().size(); ++i) texts << dialogs.messages()[i].text;
    if (c.skipTicked) {
        EXPECT_EQ(texts, QStringList({GetLangText(1376), GetLangText(80)}));
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->EndDialogOpen());
    } else {
        EXPECT_EQ(texts, QStringList({GetLangText(65)}));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->EndDialogOpen());
        EXPECT_EQ(Marker(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingByEveryWay,
                         ::testing::Values(LeaveCase{Way::MenuExit, false}, LeaveCase{Way::TopBarClose, false},
                                           LeaveCase{Way::MenuExit, true}, LeaveCase{Way::TopBarClose, true}),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) {
                             const char* way = info.param.way == Way::MenuExit ? "MenuExit" : "TopBarClose";
                             return std::string(way) + (info.param.skipTicked ? "Skipped" : "Open");
                         });

}  // namespace run_transitions
