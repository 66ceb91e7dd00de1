// A sound server's sine source hands its input over two seconds at a time
// and nothing in between. A run measured on it shows its levels throughout:
// the large displays, the meter and the peak beside it never tell such a
// source as silent between its bursts, while a silence beyond a burst still
// leaves them without a level.
#include <gtest/gtest.h>

#include "main/going_source.h"
#include "main/measurement_run_fixture.h"
#include "ui_kit/shared_state.h"

namespace {

using test_support::GoingSource;
using test_support::ProcessUntil;

const QString kNoValue = QStringLiteral("---;");
// Several of the source's bursts.
constexpr int kWatchMs = 9000;

class BurstingSource : public test_support::MeasurementRunConcurrent {
protected:
    void SetUp() override {
        MeasurementRunConcurrent::SetUp();
        const QString why = source.Start();
        if (!why.isEmpty()) GTEST_SKIP() << "no PulseAudio source for this test: " << qPrintable(why);
    }
    void TearDown() override {
        MeasurementRunConcurrent::TearDown();
        source.End();
    }
    const TDisplayAreas& Areas() { return *window->DisplayAreas(); }
    bool AnyTopAreaShowsNoLevel() {
        return Areas().Caches().aFeldWert[0] == kNoValue || Areas().Caches().aFeldWert[1] == kNoValue;
    }
    bool AnyDisplayShowsNoLevel() { return AnyTopAreaShowsNoLevel() || window->PeakDisplay()->RowText(1) == "---"; }
    bool TopAreasShowLevels() {
        return Areas().Caches().aFeldWert[0].endsWith("dB") && Areas().Caches().aFeldWert[1].endsWith("dB");
    }
    std::string Shown() {
        return Areas().Caches().aFeldWert[0].toStdString() + " / " + Areas().Caches().aFeldWert[1].toStdString();
    }

    GoingSource source;
};

TEST_F(BurstingSource, ARunOnASourceThatDeliversInBurstsShowsItsLevelsThroughoutUntilTheSourceFallsSilent) {
    WriteSettings([](platform::Registry& reg) { GoingSource::ChooseIt(reg); });
    StartProgram();
    window->show();
    ASSERT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
    ASSERT_EQ(window->Fields().IOMode.load(), 2);
    CalibrateTheRunningWasapiInput(test_support::kOffsetFor94);
    StartRun();
    ASSERT_TRUE(ProcessUntil([this] { return TopAreasShowLevels(); })) << Shown();

    EXPECT_FALSE(ProcessUntil([this] { return AnyDisplayShowsNoLevel(); }, kWatchMs))
        << "a live source told as silent between its bursts: " << Shown() << " / "
        << window->PeakDisplay()->RowText(1).toStdString();

    ASSERT_TRUE(source.Suspend(true));
    EXPECT_TRUE(ProcessUntil([this] { return AnyTopAreaShowsNoLevel(); })) << Shown();
    ASSERT_TRUE(source.Suspend(false));
}

}  // namespace
