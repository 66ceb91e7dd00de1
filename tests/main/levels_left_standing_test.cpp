// Levels that nothing calculates any more: the calculation refuses the
// measurement definition and waits idle, or starts afresh on another input.
// The last levels it published are no levels of now; the large displays, the
// web display's copy of them and the peak beside the meter show none until it
// calculates from the input again. The clock goes on, and so does the meter:
// it reads the input on its own, and the input still arrives.
#include <QAction>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio_device_dialog.h"
#include "audio/audio_device_setup.h"
#include "main/value_displays_fixture.h"
#include "store/measuring_preset.h"
#include "store/preset_handler.h"
#include "support/audio_setup_menu.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::ProcessUntil;

const QString kNoValue = QStringLiteral("---;");

class LevelsLeftStanding : public test_support::ValueDisplaysConcurrent {
protected:
    void TearDown() override {
        SetIOSelectShow(nullptr);
        ValueDisplaysConcurrent::TearDown();
    }

    // The RMS level in the first large display, the short-term Leq in the
    // second, the clock in the third; each shows its value.
    void StartMeasuringTheSine() {
        StartOnTheSine();
        areaChannel[0].store(13);
        areaChannel[2].store(201);
        ASSERT_TRUE(ShowLevels()) << Shown(0) << " / " << Shown(1);
        ASSERT_TRUE(ProcessUntil([this] { return PeakText() != "---" && PeakText() != "CAL"; })) << PeakText().toStdString();
        ASSERT_TRUE(ProcessUntil([this] { return !MeterDark(); }));
    }

    // The measurement definition as the options' apply hands it on: a Leq
    // interval of seconds (a preset file may hold one), which the
    // calculation cannot measure, or the usable minute.
    void ApplyLeqInterval(int32_t seconds, bool refused) {
        TVTPreset preset = presetHandler.load()->GetPreset(kCurrentPresetId);
        preset.messungen[kPresetEntryLeq].Dauer = seconds;
        presetHandler.load()->SetPreset(kCurrentPresetId, preset);
        if (refused) dialogs.ScriptMessage(platform::kMessageRight);
        window->ApplyRunSettings();
    }

    std::string Shown(int32_t field) { return Areas().Caches().aFeldWert[field].toStdString(); }
    QString PeakText() { return window->PeakDisplay()->RowText(1); }
    bool TopShowsLevels() {
        return Areas().Caches().aFeldWert[0].endsWith("dB") && Areas().Caches().aFeldWert[1].endsWith("dB");
    }
    bool TopShowsNoLevel() {
        return Areas().Caches().aFeldWert[0] == kNoValue && Areas().Caches().aFeldWert[1] == kNoValue;
    }
    bool ShowLevels() { return ProcessUntil([this] { return TopShowsLevels(); }); }
    // No level on the large displays (whose texts the web display serves) or
    // the peak display, while the clock shows the time and goes on: its
    // seconds change though no calculated values arrive to repaint it.
    bool ShowNoCurrentLevel() {
        QString clock;
        const bool noLevel = ProcessUntil([this, &clock] {
            clock = Areas().Caches().aFeldWert[2];
            return TopShowsNoLevel() && PeakText() == "---" && clock.contains(':');
        });
        return noLevel && ProcessUntil([this, &clock] {
                   const QString now = Areas().Caches().aFeldWert[2];
                   return now.contains(':') && now != clock;
               });
    }
    // The meter paints the input's levels again after this, lit by the sine.
    bool MeterLitAfterAPaint() {
        const int64_t painted = MeterPaints();
        return ProcessUntil([this, painted] { return MeterPaints() > painted + 1 && !MeterDark(); });
    }
    // The refreshes the meter's own thread asks for, each after new samples.
    int64_t MeterPaints() const {
        constexpr intptr_t kMeterRound = 2;
        return static_cast<int64_t>(std::count(handled.begin(), handled.end(),
                                               std::pair<uintptr_t, intptr_t>{kNotifyVuRefresh, kMeterRound}));
    }
    bool MeterDark() {
        const TBitmap32& b = window->pbVU()->Buffer();
        for (const QRect& s : vuRect1)
            if (test_support::IsLit(b.Pixel(s.center().x(), s.center().y()))) return false;
        return true;
    }
    int Refusals() const {
        return static_cast<int>(std::count(handled.begin(), handled.end(),
                                           std::pair<uintptr_t, intptr_t>{kNotifyThreadFailure, kThreadFailureRefusedSetup}));
    }
};

// The definition is refused with its box ("The level calculation cannot
// measure with the current measurement definition..."); the levels of the sine stood on
// every display before. They go, stay gone when the input is started afresh
// from the device dialog (the calculation refuses again), and come back with
// a definition it can measure. The meter shows the sine all along.
TEST_F(LevelsLeftStanding, ARefusedDefinitionAndAnInputStartedAfreshLeaveNoLevelStanding) {
    StartMeasuringTheSine();
    ApplyLeqInterval(30, true);
    ASSERT_TRUE(ProcessUntil([this] { return Refusals() >= 1; }));
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_TRUE(dialogs.messages().back().text.startsWith(GetLangText(kRefusedSetupTextId)));
    EXPECT_TRUE(ShowNoCurrentLevel()) << Shown(0) << " / " << Shown(1) << " / " << PeakText().toStdString();
    EXPECT_TRUE(MeterLitAfterAPaint()) << "the input arrives; only the calculation refuses";
    EXPECT_TRUE(window->grab().save(test_support::ScreenshotPath("main_window_on_a_refused_definition.png")));

    const int before = Refusals();
    test_support::ApplyTheAudioDeviceSetup(*window);
    ASSERT_TRUE(ProcessUntil([this, before] { return Refusals() > before && IsInputRunning(); }));
    EXPECT_TRUE(ShowNoCurrentLevel()) << Shown(0) << " / " << Shown(1) << " / " << PeakText().toStdString();
    EXPECT_TRUE(MeterLitAfterAPaint()) << "the input started afresh arrives";

    ApplyLeqInterval(60, false);
    EXPECT_TRUE(ShowLevels()) << Shown(0) << " / " << Shown(1);
    EXPECT_TRUE(ProcessUntil([this] { return !MeterDark() && PeakText() != "---"; }));
    Exit();
}

}  // namespace
