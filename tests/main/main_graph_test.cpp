// The level graph and the zoom window inside the running main window: the
// graph timer and notification 2 render the display copy, and the graph's
// colours and the zoom window's place reach the registry at exit.
#include "main_window_fixture.h"
#include "measurement_run_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QMenu>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "main/graph_view.h"
#include "main/zoom_window.h"
#include "platform/registry.h"
#include "settings/modal_runner.h"
#include "settings/options_dialog.h"
#include "settings/regulation_choice_dialog.h"
#include "store/measurement_store.h"
#include "store/preset_handler.h"
#include "support/screenshot_path.h"
#include "support/when_shown.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/palette.h"
#include "ui_kit/text_table.h"

namespace {

using platform::Registry;
using test_support::MainWindowConcurrent;
using test_support::MeasurementRunConcurrent;
using test_support::ProcessUntil;

TEST_F(MainWindowConcurrent, TheIdleGraphIsRedrawnAndShownByItsNotifications) {
    Start();
    window->show();
    TGraphView* view = window->GraphView();
    ASSERT_NE(view, nullptr);
    // The timer posts 2 while idle; each redraw posts 256, which shows it.
    ASSERT_TRUE(ProcessUntil([&] { return std::count(seen.begin(), seen.end(), kNotifyGraphRedraw) >= 2; }));
    ASSERT_TRUE(ProcessUntil([&] { return Saw(kNotifyGraphRepaint); }));
    // Most of the graph is the plot panel once a redraw ran at the final size.
    auto panelShare = [&] {
        const TBitmap32& bitmap = view->GraphBitmap();
        int panel = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) panel += bitmap.Pixel(x, y) == clPanel32;
        return bitmap.Empty() ? 0.0 : static_cast<double>(panel) / (bitmap.Width() * bitmap.Height());
    };
    EXPECT_TRUE(ProcessUntil([&] { return panelShare() > 0.5; }));
    Exit();
}

// A message box that, like the program's own, runs the event loop while it
// is open.
class ModalLoopDialogs : public platform::ScriptedDialogs {
public:
    int ShowMessage(const platform::MessageRequest& request) override {
        const int answer = ScriptedDialogs::ShowMessage(request);
        if (whileOpen) whileOpen();
        return answer;
    }
    std::function<void()> whileOpen;
};

// A thread that ends the test program when the GUI thread is stuck: a hang
// on a lock holds the event loop, so no wait on that thread ends it.
class HangGuard {
public:
    HangGuard(std::chrono::seconds bound, const char* what)
        : watcher_([this, bound, what] {
              std::unique_lock lock(mutex_);
              if (cv_.wait_for(lock, bound, [this] { return done_; })) return;
              std::fprintf(stderr, "Hung: %s\n", what);
              std::_Exit(1);
          }) {}
    ~HangGuard() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        watcher_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watcher_;
};

// The failure box runs its event loop while the idle graph goes on being
// redrawn, painted and resized: it opens once the graph's lock is free, and
// once per failure spell.
TEST_F(MainWindowConcurrent, AFailedGraphDrawingIsToldOnceWhileTheGraphGoesOnBeingDrawn) {
    Start();
    window->show();
    TGraphView* view = window->GraphView();
    ASSERT_NE(view, nullptr);
    auto redraws = [&] { return std::count(seen.begin(), seen.end(), kNotifyGraphRedraw); };
    ASSERT_TRUE(ProcessUntil([&] { return redraws() >= 1; }));

    ModalLoopDialogs boxes;
    boxes.whileOpen = [&] {
        const auto before = redraws();
        window->resize(window->width() - 40, window->height() - 20);
        window->repaint();
        EXPECT_TRUE(ProcessUntil([&] { return redraws() >= before + 2; }, 5000));
    };
    platform::SetUserDialogs(&boxes);
    {
        const HangGuard guard(std::chrono::seconds(25), "the draw-failure box waits for the graph's lock");
        view->Painter().SetDrawFaultForTests([] { throw std::runtime_error("injected fault"); });
        ASSERT_TRUE(ProcessUntil([&] { return !boxes.messages().empty(); }, 5000));
        const auto afterBox = redraws();
        ASSERT_TRUE(ProcessUntil([&] { return redraws() >= afterBox + 2; }, 5000));
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_EQ(boxes.messages()[0].text, QStringLiteral("Draw Graphic Error: \r\ninjected fault"));

        // A good drawing ends the spell; the next failure is told again.
        view->Painter().SetDrawFaultForTests({});
        const auto good = redraws();
        ASSERT_TRUE(ProcessUntil([&] { return redraws() >= good + 1; }, 5000));
        view->Painter().SetDrawFaultForTests([] { throw std::runtime_error("injected fault"); });
        EXPECT_TRUE(ProcessUntil([&] { return boxes.messages().size() == 2u; }, 5000));
        view->Painter().SetDrawFaultForTests({});
        boxes.whileOpen = nullptr;
    }
    platform::SetUserDialogs(&dialogs);
    Exit();
}

TEST_F(MainWindowConcurrent, GraphColoursAndTheZoomWindowsPlaceAreKeptAtExit) {
    Start();
    window->GraphView()->Painter().SetLEQcolor(RGBColor(10, 20, 30));
    window->ShowZoomWindow(QStringLiteral("Line"), QStringLiteral("Head"), kZoomMeasurementInfo);
    ASSERT_NE(window->ZoomControl()->Window(), nullptr);
    window->ZoomControl()->Window()->move(50, 60);
    const QSize size = window->ZoomControl()->Window()->frameGeometry().size();
    Exit();
    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadInteger("Leq"), static_cast<int32_t>(RGBColor(10, 20, 30)));
    EXPECT_EQ(reg.ReadInteger("ZoomWindowX"), RoundI(50 + size.width() * 0.5));
    EXPECT_EQ(reg.ReadInteger("ZoomWindowY"), RoundI(60 + size.height() * 0.5));
}

std::optional<int32_t> StoredLabelColour() {
    Registry reg;
    if (!reg.OpenKeyReadOnly(kSettingsKey)) return std::nullopt;
    return reg.ReadInteger("Label");
}

// The label colour chosen under the graph (gear, Colour, Labels) is the
// user's: what the program applies again while the user changes nothing (an
// Apply of the options, a language switch there and back, a run started and
// stopped) and the exit keep it; only another colour scheme gives its grid
// colour.
TEST_F(MeasurementRunConcurrent, TheChosenLabelColourOutlastsApplyLanguageRunAndExit) {
    StartProgram();
    window->show();
    const TColor orange = RGBColor(255, 128, 0);
    test_support::WhenShown<QColorDialog>([](QColorDialog* dialog) {
        dialog->setCurrentColor(QColor(255, 128, 0));
        dialog->accept();
    });
    QAction* labels = window->GraphView()->Menu()->findChild<QAction*>(QStringLiteral("Beschriftung1"));
    ASSERT_NE(labels, nullptr);
    labels->trigger();
    ASSERT_EQ(window->GraphView()->Painter().GetLabelColor(), orange);
    EXPECT_EQ(StoredLabelColour(), static_cast<int32_t>(orange));

    const struct {
        const char* what;
        std::function<void()> run;
    } steps[] = {
        {"options confirmed unchanged",
         [&] {
             SetModalRunner<TvtpOptionen>([](TvtpOptionen&) { return 1; });
             window->ShowOptionen(0, 0, 0);
             SetModalRunner<TvtpOptionen>({});
         }},
        {"switched to German", [&] { window->WMMainNotify(kNotifyLanguage, kLangGerman); }},
        {"switched back to English", [&] { window->WMMainNotify(kNotifyLanguage, kLangEnglish); }},
        {"run started", [&] { StartRun(); }},
        {"run stopped", [&] { window->StopMessung(2); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        QApplication::processEvents();
        EXPECT_EQ(window->GraphView()->Painter().GetLabelColor(), orange);
        EXPECT_EQ(StoredLabelColour(), static_cast<int32_t>(orange));
    }
    Exit();
    EXPECT_EQ(StoredLabelColour(), static_cast<int32_t>(orange));

    Start();
    EXPECT_EQ(window->GraphView()->Painter().GetLabelColor(), orange);
    const bool dark = displayLayout.load() == kSchemeDark;
    QAction* otherScheme = window->findChild<QAction*>(dark ? QStringLiteral("Sunny") : QStringLiteral("Dark"));
    ASSERT_NE(otherScheme, nullptr);
    otherScheme->trigger();
    EXPECT_EQ(window->GraphView()->Painter().GetLabelColor(), SchemeGridColor(displayLayout.load()));
    EXPECT_EQ(StoredLabelColour(), static_cast<int32_t>(SchemeGridColor(displayLayout.load())));
    Exit();
}

// Layout > Sunny, then Layout > Dark, as the user switches them: the dark
// scheme's grid is its grey again, not the white of its text, which is the
// white of the peak trace, and a restart keeps it. The grid stayed white,
// also stored for the next start.
TEST_F(MainWindowConcurrent, TheDarkGridIsGreyAgainAfterTheLightSchemeAlsoAfterARestart) {
    const TColor grey = TProgramSettings{}.colorLabel;
    // Grid pixels down the middle of the plot, away from its labels.
    const auto gridRows = [&](TColor colour) {
        const TBitmap32& graph = window->GraphView()->GraphBitmap();
        const int x = (window->GraphView()->Painter().LeftMargin() + graph.Width()) / 2;
        int n = 0;
        for (int y = graph.Height() / 4; y < graph.Height() * 3 / 4; ++y) n += graph.Pixel(x, y) == Color32(colour);
        return n;
    };
    const auto expectTheGreyGrid = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(displayLayout.load(), kSchemeDark);
        window->GraphView()->RedrawGraph();
        EXPECT_TRUE(ProcessUntil([&] { return gridRows(grey) > 0; })) << "no grey grid line";
        EXPECT_EQ(gridRows(clText), 0) << "grid lines in the text colour";
        window->grab().save(test_support::ScreenshotPath(QStringLiteral("dark_grid_%1.png").arg(QString::fromLatin1(when))));
    };
    Start();
    window->show();
    for (const char* scheme : {"Sunny", "Dark"}) {
        QAction* item = window->findChild<QAction*>(QLatin1String(scheme));
        ASSERT_NE(item, nullptr) << scheme;
        item->trigger();
    }
    expectTheGreyGrid("switched");
    Exit();
    EXPECT_EQ(StoredLabelColour(), static_cast<int32_t>(grey));
    Start();
    window->show();
    expectTheGreyGrid("restarted");
    Exit();
}

// The entry of the regulation choice whose preset measures otherwise than
// the one in force, or -1.
int OtherlyMeasuringEntry(const TSelectMV& dialog, const TVTPreset& current) {
    const TVTPresetHandler* handler = presetHandler.load();
    for (int i = 0; i < dialog.Entries()->count(); ++i) {
        const TVTPreset p = handler->GetPreset(dialog.Entries()->itemData(i).toInt());
        for (int entry : {kPresetEntryLeq, kPresetEntryLeqK, kPresetEntryPeak})
            if (p.messungen[entry].Dauer != current.messungen[entry].Dauer ||
                p.messungen[entry].Filter != current.messungen[entry].Filter)
                return i;
    }
    return -1;
}

// The bottom rows of the graph, where the legend stands.
QImage LegendRows(const TBitmap32& graph) {
    constexpr int kLegendRows = 20;
    return graph.Image().copy(0, graph.Height() - kLegendRows, graph.Width(), kLegendRows);
}

// Another preset chosen while idle (its dialog confirmed by its OK button)
// is what the next run measures: the graph's legend names its quantities at
// once, drawn as a graph of the next run's header draws them, also when a
// finished run under the old preset was shown.
TEST_F(MeasurementRunConcurrent, APresetChosenWhileIdleRenamesTheGraphLegend) {
    StartProgram();
    window->show();
    StartRun();
    ASSERT_TRUE(ProcessUntil([&] { return messDaten.load()->GetWerteAnzahl() >= 1; }));
    window->StopMessung(2);
    QApplication::processEvents();
    const TDaten* next = defaultDaten.load();
    const QString leqBefore = next->GetLEQLabel(language.load());
    const QString peakBefore = next->GetPeakLabel();

    bool chosen = false;
    test_support::WhenShown<TSelectMV>([&](TSelectMV* dialog) {
        const int entry = OtherlyMeasuringEntry(*dialog, curPreset);
        TPaintBox32* ok = nullptr;
        for (TPaintBox32* box : dialog->findChildren<TPaintBox32*>())
            if (box->accessibleName() == GetLangText(1054)) ok = box;
        if (entry < 0 || ok == nullptr) {
            dialog->reject();
            return;
        }
        dialog->Entries()->setCurrentIndex(entry);
        gui_test::Click(ok, QPoint(ok->width() / 2, ok->height() / 2));
        chosen = true;
    });
    QAction* choice = window->findChild<QAction*>(QStringLiteral("aSelMV"));
    ASSERT_NE(choice, nullptr);
    choice->trigger();
    ASSERT_TRUE(chosen) << "no preset measures otherwise, or no OK button";
    ASSERT_TRUE(next->GetLEQLabel(language.load()) != leqBefore || next->GetPeakLabel() != peakBefore);

    window->WMMainNotify(kNotifyGraphRedraw, 0);
    const TBitmap32& shown = window->GraphView()->GraphBitmap();
    TDaten nextRun;
    next->CopyTo(nextRun);
    TBitmap32 expected;
    expected.SetSize(shown.Width(), shown.Height(), 1.0, clBack32);
    const TProgramSettings& s = window->Settings();
    window->GraphView()->Painter().DrawDirect(&expected, &nextRun, false, s.dLeq, s.dLeqP, s.dLeqK, s.dPeak, false,
                                              clFrame32, s.drawMark, QRect(0, 0, shown.Width(), shown.Height()),
                                              language.load());
    EXPECT_TRUE(LegendRows(shown) == LegendRows(expected)) << "the legend names the preset in force before";
    shown.Image().save(test_support::ScreenshotPath(QStringLiteral("graph_legend_after_preset_choice.png")));
    Exit();
}

}  // namespace
