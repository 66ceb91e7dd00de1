// The highest values of a run below the logo (each monitored quantity's
// maximum, its time and its state dot) through the run's transitions: the
// stop, the end dialog, Done and a start that ends before the next run
// begins. Whatever repaints the box meanwhile, it shows the finished run's
// maxima, the ones its file keeps, until the next run or new settings.
#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QMouseEvent>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include "main/info_panels.h"
#include "main/main_window.h"
#include "measurement_run_fixture.h"
#include "store/measurement_store.h"
#include "store/measuring_preset.h"
#include "support/key_input.h"
#include "support/screenshot_path.h"
#include "support/when_shown.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"

namespace {

using test_support::Key;
using test_support::MeasurementRunConcurrent;
using test_support::ProcessUntil;
using test_support::WhenShown;

constexpr int32_t kMonitored = 2;

// The program's own save dialog, for the test to answer with the keyboard;
// every other question keeps its scripted answer.
class OwnSaveDialog : public platform::UserDialogs {
public:
    explicit OwnSaveDialog(platform::UserDialogs& rest) : rest_(rest) {}
    int ShowMessage(const platform::MessageRequest& request) override { return rest_.ShowMessage(request); }
    int ShowPlatformMessage(const platform::MessageRequest& request) override {
        return rest_.ShowPlatformMessage(request);
    }
    void ShowInfo(const platform::InfoRequest& request) override { rest_.ShowInfo(request); }
    platform::PasswordAnswer AskPassword(const platform::PasswordRequest& request) override {
        return rest_.AskPassword(request);
    }
    platform::SaveFileAnswer AskSaveFile(const platform::SaveFileRequest& request) override {
        return shown_.AskSaveFile(request);
    }
    platform::SaveFileAnswer AskOpenFile(const platform::OpenFileRequest& request) override {
        return rest_.AskOpenFile(request);
    }

private:
    platform::UserDialogs& rest_;
    GuiDialogs shown_;
};

// The state dots down the box's left edge, where each monitored quantity's
// maximum row has its dot.
int StateDots(const QImage& box) {
    const int x = RoundI(15 * UIScale) / 2;
    int dots = 0;
    bool inDot = false;
    for (int y = 0; y < box.height(); ++y) {
        const bool lit = test_support::IsLit(box.pixel(x, y));
        if (lit && !inDot) ++dots;
        inDot = lit;
    }
    return dots;
}

// Hover as the window system brings it: the pointer enters a box, moves in
// it and leaves it again.
void PointerCrosses(QWidget* box, QPoint at) {
    QEnterEvent enter(at, at, box->mapToGlobal(at));
    QApplication::sendEvent(box, &enter);
    QMouseEvent move(QEvent::MouseMove, at, box->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(box, &leave);
}

// The Leq maximum at each paint of a box. The box paints its maxima anew
// only when it was invalidated, and a run's maximum only grows: what it
// records is at least what the box shows.
class PaintedLeqMaximum : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) value = dispMaxLeq.load();
        return false;
    }
    double value = 0.0;
};

class LowerInfoMaxima : public MeasurementRunConcurrent {
protected:
    // A shown run whose preset ends at its end dialog, its Leq lasting
    // leqSeconds (negative: moving). Without a fixed file name the start
    // asks where to save, answered with the run's file.
    void StartRunOf(int32_t leqSeconds, bool verificationAfter, bool fixedFileName = true) {
        StartProgram();
        window->show();
        if (!fixedFileName) {
            window->Settings().doFileName = false;
            dialogs.ScriptSaveFile(Target());
        }
        TVTPreset preset = Preset();
        preset.messungen[kPresetEntryLeq].Dauer = leqSeconds;
        preset.endDirect = false;
        preset.offCheck = verificationAfter;
        UsePreset(preset);
        ASSERT_EQ(Preset().messungen[kPresetEntryLeq].Status, kMonitored);
        window->pbRunten()->installEventFilter(&painted_);
        StartRun();
        // Every quantity has its highest value, and the box shows each
        // monitored one with its dot, before the stop.
        ASSERT_TRUE(ProcessUntil(
            [this] {
                const TInfoPanels::Maxima m = window->InfoPanels()->ShownMaxima();
                return m.leq > 0.0 && m.leqTime > 0.0 && m.leqKTime > 0.0 && m.peak > 0.0 &&
                       StateDots(window->pbRunten()->grab().toImage()) == MonitoredQuantities();
            },
            30000));
    }
    // The run's Leq, still filling its interval, rises at every block, and
    // each new maximum has the box repainted by a notification of its own.
    // Returns once a maximum newer than the one the box shows was taken: the
    // repaint it asked for is still to come.
    void UntilANewLeqMaximumAwaitsItsRepaint() {
        ASSERT_TRUE(ProcessUntil([this] { return dispMaxLeq.load() > painted_.value; }, 30000));
    }
    int MonitoredQuantities() const {
        int monitored = 0;
        for (const TPresetMessung& entry : Preset().messungen) monitored += entry.Status == kMonitored ? 1 : 0;
        return monitored;
    }
    // The box as the screen shows it now.
    QImage Shown(const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = window->pbRunten()->grab().toImage();
        image.save(test_support::ScreenshotPath(QStringLiteral("lower_info_maxima_%1.png").arg(name)));
        return image;
    }
    void Done() {
        PostMainNotify(kNotifyEndDialogDone, 0);
        ASSERT_TRUE(ProcessUntil([this] { return !window->EndDialogOpen() && !window->GetMessungLaeuft(); }));
    }

    PaintedLeqMaximum painted_;
};

// A start cancelled at its save dialog changes nothing of the finished run
// on show: the box kept the short-term Leq and the peak but lost the moving
// Leq's maximum, its time and its dot.
TEST_F(LowerInfoMaxima, AStartCancelledAtTheSaveDialogLeavesTheFinishedRunsMaximaAsTheyWere) {
    // "1 Minute, Moving", no fixed or automatic file name.
    ASSERT_NO_FATAL_FAILURE(StartRunOf(-60, false, false));
    dialogs.ScriptMessage(platform::kMessageRight);  // "Sure to stop the Measurement?" -> Exit
    window->findChild<QAction*>(QStringLiteral("aStopMessung"))->trigger();
    ASSERT_TRUE(window->EndDialogOpen());
    ASSERT_NO_FATAL_FAILURE(Done());
    const QImage finished = Shown(QStringLiteral("finished"));
    ASSERT_EQ(StateDots(finished), MonitoredQuantities()) << "each monitored maximum with its dot";

    OwnSaveDialog saveDialog(dialogs);
    platform::SetUserDialogs(&saveDialog);
    const auto scripted = qScopeGuard([this] { platform::SetUserDialogs(&dialogs); });
    bool escaped = false;
    WhenShown<QFileDialog>([&escaped](QFileDialog* dialog) {
        Key(dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        escaped = true;
    });
    window->findChild<QAction*>(QStringLiteral("aMessungStarten"))->trigger();
    ASSERT_TRUE(escaped) << "the start asked where to save";
    ASSERT_FALSE(window->GetMessungLaeuft());
    const QImage after = Shown(QStringLiteral("after_cancelled_start"));
    EXPECT_EQ(StateDots(after), MonitoredQuantities());
    EXPECT_TRUE(after == finished) << "see the pictures lower_info_maxima_*.png";
}

// While a stopped run waits in its end dialog, and after Done, the box keeps
// the run's maxima whatever repaints it: the repaint of a maximum taken just
// before the stop, or the pointer leaving it on its way to a click on the
// interval table below. Either took the Leq's value, its time and its dot
// away, though the file holds that maximum.
TEST_F(LowerInfoMaxima, TheStoppedRunsMaximaStayWhileItsEndDialogWaitsAndAfterDone) {
    ASSERT_NO_FATAL_FAILURE(StartRunOf(60, true));  // "1 Minute, Fixed", verification after the measurement
    ASSERT_NO_FATAL_FAILURE(UntilANewLeqMaximumAwaitsItsRepaint());
    window->StopMessung(3);
    ASSERT_TRUE(window->EndDialogOpen());
    TPaintBox32* box = window->pbRunten();
    const QImage stopped = Shown(QStringLiteral("stopped"));
    EXPECT_EQ(StateDots(stopped), MonitoredQuantities()) << "each monitored maximum with its dot";

    TPaintBox32* table = window->pbMInfo();
    const size_t popups = dialogs.infos().size();
    PointerCrosses(box, QPoint(box->width() / 2, box->height() * 3 / 4));
    gui_test::Click(table, QPoint(table->width() / 8, table->height() / 2));
    EXPECT_EQ(dialogs.infos().size(), popups + 1) << "the click showed the run's summary";
    const QImage clicked = Shown(QStringLiteral("end_dialog_table_clicked"));
    EXPECT_EQ(StateDots(clicked), MonitoredQuantities());
    EXPECT_TRUE(clicked == stopped) << "see the pictures lower_info_maxima_*.png";

    ASSERT_NO_FATAL_FAILURE(Done());
    PointerCrosses(box, QPoint(box->width() / 2, box->height() * 3 / 4));
    const QImage done = Shown(QStringLiteral("done"));
    EXPECT_EQ(StateDots(done), MonitoredQuantities());
    EXPECT_TRUE(done == stopped) << "see the pictures lower_info_maxima_*.png";
}

}  // namespace
