// Sound-server sources at their edges. A sound server's sine source hands
// its input over two seconds at a time and nothing in between: a run
// measured on it shows its levels throughout, while a silence beyond a burst
// still leaves the displays without a level. A source that is gone at the
// next start is named as the device list named it, and one whose server
// died is named by Info > Audio Input together with the word that it does
// not run.
#include <QAction>

#include <gtest/gtest.h>

#include "audio/wasapi_devices.h"
#include "main/going_source.h"
#include "main/measurement_run_fixture.h"
#include "platform/user_dialogs.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::GoingSource;
using test_support::ProcessUntil;

const QString kNoLevelShown = QStringLiteral("---;");
// Several of the source's bursts.
constexpr int kSeveralBurstsMs = 9000;

class InputEdges : public test_support::OnAGoingSource<test_support::MeasurementRunConcurrent> {
protected:
    const TDisplayAreas& Areas() { return *window->DisplayAreas(); }
    // The second large display shows the short-term Leq, which runs on
    // through the run. The first shows the Leq of the run's one-minute
    // interval, which has rightly no level from a minute's start until the
    // interval's first input arrives.
    bool ShortTermLeqShowsNoLevel() { return Areas().Caches().aFeldWert[1] == kNoLevelShown; }
    bool PeakRowShowsNoLevel() { return window->PeakDisplay()->RowText(1) == QStringLiteral("---"); }
    bool AnyDisplayShowsNoLevel() { return ShortTermLeqShowsNoLevel() || PeakRowShowsNoLevel(); }
    bool TopAreasShowLevels() {
        return Areas().Caches().aFeldWert[0].endsWith("dB") && Areas().Caches().aFeldWert[1].endsWith("dB");
    }
    std::string Shown() {
        return Areas().Caches().aFeldWert[0].toStdString() + " / " + Areas().Caches().aFeldWert[1].toStdString();
    }
};

TEST_F(InputEdges, ARunOnASourceThatDeliversInBurstsShowsItsLevelsThroughoutUntilTheSourceFallsSilent) {
    WriteSettings([](platform::Registry& reg) { GoingSource::ChooseIt(reg); });
    StartProgram();
    window->show();
    ASSERT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
    ASSERT_EQ(window->Fields().IOMode.load(), 2);
    CalibrateTheRunningWasapiInput(test_support::kOffsetFor94);
    StartRun();
    ASSERT_TRUE(StoredAtLeast(1));  // the run's own levels, from its first burst on
    ASSERT_TRUE(ProcessUntil([this] { return TopAreasShowLevels(); })) << Shown();

    EXPECT_FALSE(ProcessUntil([this] { return AnyDisplayShowsNoLevel(); }, kSeveralBurstsMs))
        << "a live source told as silent between its bursts: " << Shown() << " / "
        << window->PeakDisplay()->RowText(1).toStdString();

    ASSERT_TRUE(source.Suspend(true));
    EXPECT_TRUE(ProcessUntil([this] { return ShortTermLeqShowsNoLevel(); })) << Shown();
    ASSERT_TRUE(source.Suspend(false));
}

// The source was listed, chosen and measured; its server is gone at the
// next start, whose notice names the source as the device list showed it,
// not by the id the settings keep.
TEST_F(InputEdges, AStartWhoseSourceIsGoneNamesItAsTheDeviceListDid) {
    WriteSettings([](platform::Registry& reg) { GoingSource::ChooseIt(reg); });
    StartProgram();
    ASSERT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
    TWasAudio& layer = *wasapiLayer.load();
    const QString listed = layer.Get_Info_In(layer.GetInId(test_support::kGoing)).DeviceName;
    ASSERT_FALSE(listed.isEmpty());
    ASSERT_NE(listed, test_support::kGoing);
    Exit();

    source.KillServer();
    language.store(kLangGerman);
    Start();
    window->show();
    const QString told = GetLangText(1684).arg(listed);
    const auto tellsGone = [&] {
        for (const platform::InfoRequest& info : dialogs.infos())
            if (info.info == told) return true;
        return false;
    };
    std::string shown;
    EXPECT_TRUE(ProcessUntil(tellsGone)) << [&] {
        for (const platform::InfoRequest& info : dialogs.infos()) shown += info.info.toStdString() + " | ";
        return shown;
    }();
}

TEST_F(InputEdges, InfoAudioInputSaysThatAnInputWhoseServerDiedDoesNotRun) {
    WriteSettings([](platform::Registry& reg) { GoingSource::ChooseIt(reg); });
    StartProgram();
    window->show();
    ASSERT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
    QAction* audioInput = window->findChild<QAction*>(QStringLiteral("Soundkarten1"));
    ASSERT_NE(audioInput, nullptr);
    const auto infoSays = [this](const QString& words) {
        for (const platform::InfoRequest& info : dialogs.infos())
            if (info.header == GetLangText(18) && info.info.contains(words)) return true;
        return false;
    };
    audioInput->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return infoSays(QString()); }));
    EXPECT_FALSE(infoSays(GetLangText(6))) << "a running input told as not running";

    source.KillServer();
    ASSERT_TRUE(ProcessUntil([] { return !IsInputRunning(); }));
    audioInput->trigger();
    EXPECT_TRUE(ProcessUntil([&] { return infoSays(GetLangText(6)); }));
}

}  // namespace
