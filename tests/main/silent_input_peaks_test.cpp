// Peaks on a silent input: the program measures a remap source of a null
// sink of a PulseAudio server of the test's own, into which a sine plays
// until the test unloads it; then the source delivers silence. The peak
// display tells the silence as silent, and the interval peak it shows is the
// one the run's file keeps, as its report and its values read it back.
#include <QAction>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/audio_device_dialog.h"
#include "audio/audio_device_setup.h"
#include "audio/vu_meter_thread.h"
#include "main/measurement_run_fixture.h"
#include "platform/test_pulse_server.h"
#include "reports/report_producer.h"
#include "store/measurement_store.h"
#include "support/audio_setup_menu.h"
#include "ui_kit/display_texts.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"

namespace {

using test_support::ProcessUntil;

const QString kSilencedRemap = QStringLiteral("pulse:source:veltaro_remap");
const QString kLevelTooLowBox = QStringLiteral("Input level too low. Please check audio chain");

// A level shown on the peak display, neither "---" nor "CAL" nor a row not drawn.
bool IsPeakLevel(const QString& text) { return !text.isEmpty() && text != "---" && text != "CAL"; }

class SilentInputPeaks : public test_support::MeasurementRunConcurrent {
protected:
    void SetUp() override {
        SetClockSourceForTests([this] { return platform::SystemUtcNow() + shift_.load(); });
        MeasurementRunConcurrent::SetUp();
        server_ = StartOwnPulseServerOnly();
        NEED_PEER(*server_);
        ASSERT_GE(server_->LoadModule("module-remap-source source_name=veltaro_remap master=veltaro_sink.monitor"), 0);
    }
    void TearDown() override {
        SetIOSelectShow(nullptr);
        MeasurementRunConcurrent::TearDown();
        SetClockSourceForTests(nullptr);
        server_.reset();
        unsetenv("VELTARO_SIMULATED_AUDIO");
        setenv("VELTARO_PULSEAUDIO", "0", 1);
        wasIn.clear();
        wasOut.clear();
    }

    // From now on the program's UTC clock reads that second of the fifth
    // minute of an hour: no interval of whole minutes (up to 30) ends
    // before the minute is over.
    void SetClockToSecond(int second) {
        shift_.store(platform::EncodeDateTime(2027, 3, 10, 10, 5, second, 0) - platform::SystemUtcNow());
    }
    // The sine that plays into the null sink until it is unloaded.
    void PlayTheSine() {
        sine_ = server_->LoadModule("module-sine sink=veltaro_sink frequency=1000");
        ASSERT_GE(sine_, 0);
    }
    void SilenceTheSine() { ASSERT_TRUE(server_->Pactl("unload-module " + std::to_string(sine_))); }

    // The program measuring the remap source, calibrated on it.
    void StartCalibratedOnTheRemap() {
        WriteSettings([](platform::Registry& reg) {
            reg.WriteInteger("IOMode", 2);
            reg.WriteString("wasIn", kSilencedRemap);
        });
        StartProgram();
        window->show();
        ASSERT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
        ASSERT_EQ(window->Fields().IOMode.load(), 2);
        ASSERT_EQ(wasIn, kSilencedRemap);
        CalibrateTheRunningWasapiInput(test_support::kOffsetFor94);
        ASSERT_EQ(window->StatusID(), 1);
    }
    // The audio device set-up opened from the settings menu and applied as
    // it stands: the input starts afresh on the same source.
    void ApplyTheDeviceSetup() {
        ASSERT_NO_FATAL_FAILURE(test_support::ApplyTheAudioDeviceSetup(*window));
        ASSERT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
        ASSERT_EQ(wasIn, kSilencedRemap);
    }
    // The null sink hands on what it rendered before the sine went: the
    // source is silent once the meter reads no level.
    void AwaitTheMeterReadingSilence() {
        ASSERT_TRUE(ProcessUntil([this] {
            TVuThread* vu = window->Workers().VuThread();
            double p1 = 0, p2 = 0, r1 = 1, r2 = 0;
            if (vu != nullptr && vu->HasSettled()) vu->getLevels(p1, p2, r1, r2);
            return r1 <= 0.00001;  // -100 dBFS, where the start finds the level too low
        })) << "the meter never read the silence";
    }
    // Measure > Start on the silence: the start warns of the low level and
    // starts at the user's "Start Measurement".
    void StartARunOnTheSilence() {
        ASSERT_NO_FATAL_FAILURE(AwaitTheMeterReadingSilence());
        const size_t boxes = dialogs.messages().size();
        dialogs.ScriptMessage(platform::kMessageLeft);
        window->aMessungStartenExecute();
        ASSERT_EQ(dialogs.messages().size(), boxes + 1);
        ASSERT_EQ(dialogs.messages().back().text, kLevelTooLowBox);
        ASSERT_TRUE(window->GetMessungLaeuft());
    }
    // The stop's question answered with its "Stop"; the run's file read back.
    void StopAndReadBack(TDaten& file) {
        dialogs.ScriptMessage(platform::kMessageRight);
        window->StopMessung(1);
        ASSERT_TRUE(ProcessUntil([this] { return !window->GetMessungLaeuft(); }));
        ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    }
    QString PeakRow(int32_t row) { return window->PeakDisplay()->RowText(row); }
    bool PeakRowsSilent() { return PeakRow(1) == "---" && PeakRow(2) == "---"; }
    std::string PeakRows() { return (PeakRow(1) + " / " + PeakRow(2)).toStdString(); }

    // Every interval of the file reads "---" for its peak, as the report
    // shows it, and none of the report's interval rows shows a level.
    static void ExpectNoIntervalPeak(TDaten& file) {
        for (int32_t id = 0; id < file.GetNumBlocks(); ++id) {
            TBlockDaten8 block;
            file.GetBlock(id, block);
            EXPECT_LT(+block.dBCMax, 0.1) << "interval " << id + 1;
        }
        QPlainTextEdit report;
        TAuswertung().MemoProtokoll(&report, 250, &file);
        ASSERT_FALSE(report.toPlainText().isEmpty());
        EXPECT_FALSE(report.toPlainText().contains(QStringLiteral("  dB"))) << report.toPlainText().toStdString();
    }

    std::unique_ptr<TestPulseServer> server_;
    int sine_ = -1;

private:
    std::atomic<double> shift_{0.0};
};

// The sine falls silent, and the input is started afresh from the audio
// device set-up: the current peak reads "---" instead of the sine's last
// one (while the sine played, an empty take of the peak was no silence). A run started on the silence shows "---" for its interval peak, as
// its file keeps it, instead of the sine's peak from the interval before.
TEST_F(SilentInputPeaks, AnInputStartedAfreshOnSilenceShowsThePeaksARunOnItStores) {
    SetClockToSecond(2);
    ASSERT_NO_FATAL_FAILURE(PlayTheSine());
    ASSERT_NO_FATAL_FAILURE(StartCalibratedOnTheRemap());
    ASSERT_TRUE(ProcessUntil([this] { return IsPeakLevel(PeakRow(1)); })) << PeakRows();
    // Two finished blocks handled back to back by a busy window take the
    // peak twice within one calculation cycle; the second take finds no new
    // peak, while the sine plays on: that is no silence.
    window->Workers().FetchPeakAndCheck();
    window->Workers().FetchPeakAndCheck();
    EXPECT_TRUE(IsAmplitudeHeard(window->GetCPeak())) << window->GetCPeak();
    SilenceTheSine();
    ASSERT_NO_FATAL_FAILURE(AwaitTheMeterReadingSilence());
    ASSERT_TRUE(IsPeakLevel(PeakRow(1))) << "the peak had fallen silent before the restart: " << PeakRows();
    ASSERT_NO_FATAL_FAILURE(ApplyTheDeviceSetup());
    EXPECT_TRUE(ProcessUntil([this] { return PeakRow(1) == "---"; })) << PeakRows();

    ASSERT_NO_FATAL_FAILURE(StartARunOnTheSilence());
    EXPECT_TRUE(ProcessUntil([this] { return PeakRowsSilent(); })) << PeakRows();
    EXPECT_FALSE(ProcessUntil([this] { return !PeakRowsSilent(); }, 2000)) << PeakRows();
    TDaten file;
    ASSERT_NO_FATAL_FAILURE(StopAndReadBack(file));
    ASSERT_EQ(file.GetNumBlocks(), 1);
    ExpectNoIntervalPeak(file);
}

// A run on a silent input across the end of an interval: neither interval,
// nor the run's maximum, nor any of its values holds a peak.
TEST_F(SilentInputPeaks, ARunOnASilentInputAcrossAnIntervalStoresNoPeak) {
    SetClockToSecond(40);
    ASSERT_NO_FATAL_FAILURE(StartCalibratedOnTheRemap());
    ASSERT_NO_FATAL_FAILURE(StartARunOnTheSilence());
    ASSERT_TRUE(ProcessUntil([] { return messDaten.load()->GetNumBlocks() >= 1; }, 90000)) << "no interval ended";
    ASSERT_TRUE(StoredAtLeast(messDaten.load()->GetWerteAnzahl() + 3));
    EXPECT_EQ(PeakRow(2), "---");
    TDaten file;
    ASSERT_NO_FATAL_FAILURE(StopAndReadBack(file));
    ASSERT_EQ(file.GetNumBlocks(), 2);
    ExpectNoIntervalPeak(file);
    EXPECT_LE(+file.GetMaxData().maxPeakVal, 0.0);
    ASSERT_GT(file.GetWerteAnzahl(), 0);
    for (int32_t i = 0; i < file.GetWerteAnzahl(); ++i) EXPECT_LT(+file.GetWert(i).Peak, 0.05) << "value " << i;
}

}  // namespace
