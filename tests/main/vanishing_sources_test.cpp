// Sound-server sources that go away: the program measures a source of a
// PulseAudio server of the test's own, which is then unloaded with pactl.
// The audio device dialog, opened from the settings menu, offers what the
// server has at that moment, and the large displays never show the last
// levels of an input that delivers nothing as if they were measured.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_device_dialog.h"
#include "audio/audio_device_setup.h"
#include "audio/calculation_thread.h"
#include "audio/vu_meter_thread.h"
#include "audio/wasapi_devices.h"
#include "main/going_source.h"
#include "main/measurement_run_fixture.h"
#include "main/value_displays_fixture.h"
#include "platform/test_pulse_server.h"
#include "platform/user_dialogs.h"
#include "support/audio_setup_menu.h"
#include "support/longest_standstill.h"
#include "support/menu_click.h"
#include "support/screenshot_path.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::GoingSource;
using test_support::kGoing;
using test_support::ProcessUntil;

const QString kNoValue = QStringLiteral("---;");
const QString kTooLow = QStringLiteral("Input level too low. Please check audio chain");


// Both large displays show a level, or both show none.
bool TopAreasShowLevels(const TDisplayAreas& areas) {
    return areas.Caches().aFeldWert[0].endsWith("dB") && areas.Caches().aFeldWert[1].endsWith("dB");
}
bool TopAreasShowNoLevel(const TDisplayAreas& areas) {
    return areas.Caches().aFeldWert[0] == kNoValue && areas.Caches().aFeldWert[1] == kNoValue;
}

class VanishingSources : public test_support::OnAGoingSource<test_support::ValueDisplaysConcurrent> {
protected:
    void TearDown() override {
        SetIOSelectShow(nullptr);
        OnAGoingSource::TearDown();
    }

    // The program measuring the source that will go, with the RMS level in
    // the first large display and the short-term Leq in the second (both
    // shown while no measurement runs), each showing a level.
    void StartOnTheGoingSource() {
        WriteSettings([](platform::Registry& reg) {
            GoingSource::ChooseIt(reg);
            reg.WriteInteger("CurrentNaKoS", 1);
            reg.WriteInteger("Current2Dauer", 1);
        });
        Start();
        areaChannel[0].store(13);
        window->show();
        ASSERT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
        ASSERT_TRUE(ShowLevels()) << Shown(0) << " / " << Shown(1);
    }
    void UnloadTheGoingSource() { ASSERT_TRUE(source.Unload()); }

    std::string Shown(int32_t field) { return Areas().Caches().aFeldWert[field].toStdString(); }
    bool ShowLevels() { return ProcessUntil([this] { return TopAreasShowLevels(Areas()); }); }
    bool ShowNoLevels() { return ProcessUntil([this] { return TopAreasShowNoLevel(Areas()); }); }
    bool PeakShowsNoValue() {
        return ProcessUntil([this] { return window->PeakDisplay()->RowText(1) == "---"; });
    }
    // No segment of the meter is lit.
    bool MeterDark() {
        const TBitmap32& b = window->pbVU()->Buffer();
        for (const QRect& s : vuRect1)
            if (test_support::IsLit(b.Pixel(s.center().x(), s.center().y()))) return false;
        return true;
    }
    // The meter stays dark: once it went dark, nothing lights it again for
    // a while, nor after a repaint of the whole box or a resize of the
    // window, each of which paints the scale and then the bars anew.
    void ExpectTheMeterStaysDark() {
        constexpr int kHoldMs = 3000;
        ASSERT_TRUE(ProcessUntil([this] { return MeterDark(); }));
        EXPECT_FALSE(ProcessUntil([this] { return !MeterDark(); }, kHoldMs)) << "lit again while dark";
        window->pbVU()->Invalidate();
        EXPECT_FALSE(ProcessUntil([this] { return !MeterDark(); }, kHoldMs)) << "lit again by a repaint";
        const QSize before = window->size();
        window->resize(before + QSize(40, 60));
        EXPECT_FALSE(ProcessUntil([this] { return !MeterDark(); }, kHoldMs)) << "lit again by a resize";
        window->resize(before);
    }
    void SaveShot(const QString& name) {
        EXPECT_TRUE(window->grab().save(test_support::ScreenshotPath(name)));
    }

    // Opens the audio device dialog from the settings menu; look sees it
    // open, then Apply is clicked.
    void ApplyInTheDialog(const std::function<void(TIOSelect&)>& look) {
        test_support::InTheAudioDeviceSetup(*window, [look](TIOSelect& dialog) {
            look(dialog);
            gui_test::Click(dialog.pbOk, QPoint(5, 5));
        });
    }

    static std::vector<QString> OfferedIds(const TIOSelect& dialog) {
        std::vector<QString> ids;
        for (int i = 0; i < dialog.cbInWas->count(); ++i)
            ids.push_back(wasapiLayer.load()->Guid_in(dialog.cbInWas->itemData(i).toInt()));
        return ids;
    }
    static QString PreselectedId(const TIOSelect& dialog) {
        return wasapiLayer.load()->Guid_in(dialog.cbInWas->currentData().toInt());
    }
};

// The source goes while the dialog is closed: at the next opening it is
// neither listed nor preselected; the server's default source is, and Apply
// measures it.
TEST_F(VanishingSources, ASourceThatWentIsNotOfferedAtTheNextOpeningAndApplyTakesTheRemainingChoice) {
    StartOnTheGoingSource();
    std::vector<QString> offered;
    QString preselected;
    ApplyInTheDialog([&](TIOSelect& dialog) {
        offered = OfferedIds(dialog);
        preselected = PreselectedId(dialog);
    });
    ASSERT_NE(std::find(offered.begin(), offered.end(), kGoing), offered.end()) << "listed while it is there";
    EXPECT_EQ(preselected, kGoing);

    UnloadTheGoingSource();
    QString defaultSource;
    int32_t mode = -1;
    ApplyInTheDialog([&](TIOSelect& dialog) {
        offered = OfferedIds(dialog);
        preselected = PreselectedId(dialog);
        defaultSource = wasapiLayer.load()->GetInDefault();
        mode = dialog.GetAudioMode();
        EXPECT_TRUE(dialog.grab().save(test_support::ScreenshotPath("audio_dialog_after_a_source_went.png")));
    });
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(std::find(offered.begin(), offered.end(), kGoing), offered.end()) << "a source that went is listed";
    EXPECT_FALSE(offered.empty());
    EXPECT_NE(preselected, kGoing);
    EXPECT_EQ(preselected, defaultSource) << "the server's default source stands in for the one that went";

    EXPECT_EQ(wasIn, preselected);
    EXPECT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
    EXPECT_EQ(window->Fields().IOMode.load(), 2);
    EXPECT_TRUE(ShowLevels()) << Shown(0) << " / " << Shown(1);
    Exit();
}

// The source goes while the program measures it: its stream stays open
// and silent. Neither the large displays nor the meter keep its last
// levels; they come back with the next input that delivers.
TEST_F(VanishingSources, ASourceThatGoesWhileMeasuredLeavesNoLevelOnTheDisplays) {
    StartOnTheGoingSource();
    ASSERT_TRUE(ProcessUntil([this] { return !MeterDark(); }));
    UnloadTheGoingSource();
    EXPECT_TRUE(ShowNoLevels()) << Shown(0) << " / " << Shown(1);
    EXPECT_TRUE(ProcessUntil([this] { return MeterDark(); }));
    EXPECT_TRUE(PeakShowsNoValue()) << window->PeakDisplay()->RowText(1).toStdString();
    SaveShot(QStringLiteral("main_window_after_the_measured_source_went.png"));

    ApplyInTheDialog([](TIOSelect&) {});
    EXPECT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
    EXPECT_NE(wasIn, kGoing);
    EXPECT_TRUE(ShowLevels()) << Shown(0) << " / " << Shown(1);
    Exit();
}

// The source falls silent while the program measures it, its stream open:
// the meter goes dark with the large displays and stays dark, and lights
// again once the source delivers again.
TEST_F(VanishingSources, ASourceThatFallsSilentLeavesTheMeterDark) {
    StartOnTheGoingSource();
    ASSERT_TRUE(ProcessUntil([this] { return !MeterDark(); }));
    ASSERT_TRUE(source.Suspend(true));
    EXPECT_TRUE(ShowNoLevels()) << Shown(0) << " / " << Shown(1);
    EXPECT_TRUE(IsInputRunning());
    ExpectTheMeterStaysDark();
    SaveShot(QStringLiteral("main_window_while_the_measured_source_is_silent.png"));
    ASSERT_TRUE(source.Suspend(false));
    EXPECT_TRUE(ProcessUntil([this] { return !MeterDark(); })) << "the meter stayed dark";
    EXPECT_TRUE(ShowLevels()) << Shown(0) << " / " << Shown(1);
    Exit();
}

// The peak is uncalibrated, as a calibration run leaves it: the large
// display and the peak display say "CAL". That is the calibration's state,
// not a level, and stays when the measured source goes, while the level
// beside it goes to "---".
TEST_F(VanishingSources, CalStaysShownWhenTheMeasuredSourceGoes) {
    StartOnTheGoingSource();
    appliedCalOffset[2].store(0.0);
    areaChannel[1].store(16);
    const auto showsCal = [this] {
        return Areas().Caches().aFeldWert[1] == "CAL;" && window->PeakDisplay()->RowText(1) == "CAL";
    };
    ASSERT_TRUE(ProcessUntil(showsCal)) << Shown(1) << " / " << window->PeakDisplay()->RowText(1).toStdString();
    UnloadTheGoingSource();
    EXPECT_TRUE(ProcessUntil([this] { return Areas().Caches().aFeldWert[0] == kNoValue; })) << Shown(0);
    EXPECT_TRUE(showsCal()) << Shown(1) << " / " << window->PeakDisplay()->RowText(1).toStdString();
    SaveShot(QStringLiteral("main_window_cal_after_the_measured_source_went.png"));
    Exit();
}

// The source goes while the dialog stands open with it chosen: Apply
// starts no input, and the displays show no level, as the meter shows none.
TEST_F(VanishingSources, ApplyWithASourceThatWentMeanwhileLeavesNoLevelOnTheDisplays) {
    StartOnTheGoingSource();
    ApplyInTheDialog([this](TIOSelect& dialog) {
        ASSERT_EQ(PreselectedId(dialog), kGoing);
        UnloadTheGoingSource();
    });
    EXPECT_EQ(wasIn, kGoing);
    EXPECT_FALSE(IsInputRunning());
    EXPECT_TRUE(ShowNoLevels()) << Shown(0) << " / " << Shown(1);
    EXPECT_TRUE(ProcessUntil([this] { return MeterDark(); }));
    EXPECT_TRUE(PeakShowsNoValue()) << window->PeakDisplay()->RowText(1).toStdString();
    SaveShot(QStringLiteral("main_window_after_apply_with_a_source_that_went.png"));
    Exit();
}

// The source goes during a measurement calibrated on it, whose large
// displays show the Leq and the short-term Leq: the run ends as for any lost
// input, and the displays show no level instead of the last ones.
class VanishingSourceInARun : public test_support::OnAGoingSource<test_support::MeasurementRunConcurrent> {
protected:
    const TDisplayAreas& Areas() { return *window->DisplayAreas(); }
};

TEST_F(VanishingSourceInARun, ASourceThatGoesDuringAMeasurementLeavesNoLevelOnTheDisplays) {
    ASSERT_NO_FATAL_FAILURE(StartCalibratedOnTheSource());
    language.store(kLangGerman);
    StartRun();
    ASSERT_TRUE(ProcessUntil([this] { return TopAreasShowLevels(Areas()); }))
        << Areas().Caches().aFeldWert[0].toStdString() << " / " << Areas().Caches().aFeldWert[1].toStdString();

    ASSERT_TRUE(source.Unload());
    EXPECT_TRUE(ProcessUntil([this] { return TopAreasShowNoLevel(Areas()); }))
        << Areas().Caches().aFeldWert[0].toStdString() << " / " << Areas().Caches().aFeldWert[1].toStdString();
    EXPECT_TRUE(window->grab().save(test_support::ScreenshotPath("main_window_run_after_its_source_went.png")));
    // The saved file says why the run ended, in the user's language.
    ASSERT_TRUE(ProcessUntil([this] { return !window->GetMessungLaeuft(); }));
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    const QString why =
        GetLangTextFor(199, kLangGerman) + window->Fields().CurrentDeviceName + GetLangTextFor(200, kLangGerman);
    EXPECT_TRUE(MessagesOf(file).contains(why)) << MessagesOf(file).join(" | ").toStdString();
}

// The window's thread may wait for a hung sound server two seconds, once:
// a connection that did not come about is not waited for again. The rest
// of this bound is a loaded machine's. A window that waits for a
// hung server without bound stands still for the library's own half-minute
// time-outs, or for ever.
constexpr qint64 kWindowAnswersWithinMs = 5000;


// The server hangs during a measurement: it keeps its socket open and
// answers nothing. Meanwhile the window answers (the info menu's audio
// input and the calibration status both read the input's volume), and the
// run ends as for an input that stopped answering, with the box that says so.
TEST_F(VanishingSourceInARun, AServerThatHangsDuringAMeasurementEndsItWhileTheWindowKeepsAnswering) {
    ASSERT_NO_FATAL_FAILURE(StartCalibratedOnTheSource());
    StartRun();
    dialogs.ScriptMessage(platform::kMessageClosed);

    const test_support::LongestStandstill standstill;
    source.HangServer();
    QAction* audioInput = window->findChild<QAction*>(QStringLiteral("Soundkarten1"));
    ASSERT_NE(audioInput, nullptr);
    audioInput->trigger();
    window->CheckCalStatus();
    const bool ended = ProcessUntil([this] { return !window->GetMessungLaeuft(); }, 20000);
    const qint64 longest = standstill.Ms();
    source.ServerGoesOn();
    EXPECT_TRUE(ended) << "the run went on from a server that answers nothing";
    EXPECT_LT(longest, kWindowAnswersWithinMs) << "the window stood still waiting for the server";
    const std::vector<QString> texts = MessageTexts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains("does not respond."); }))
        << "no box told the device that stopped answering";
}

// The source was chosen, the program ended, and its server went before the
// next start: the start says so once, in the user's language, as for a
// device that went (however often the start and the set-up's Cancel open
// the input), and the notice's button opens the audio device set-up.
TEST_F(VanishingSources, AStartWhoseChosenSourceIsGoneSaysSoOnceAndOffersTheSetup) {
    WriteSettings([](platform::Registry& reg) { GoingSource::ChooseIt(reg); });
    source.KillServer();
    language.store(kLangGerman);
    Start();
    window->show();
    const QString gone = GetLangText(1684).arg(kGoing);  // in the language in force
    std::vector<platform::InfoRequest> told;
    const auto tellsGone = [&] {
        told.clear();
        for (const platform::InfoRequest& info : dialogs.infos())
            if (info.info == gone) told.push_back(info);
        return !told.empty();
    };
    ASSERT_TRUE(ProcessUntil(tellsGone)) << "the start said nothing about the missing source";
    EXPECT_FALSE(IsInputRunning());
    ASSERT_TRUE(ProcessUntil([this] { return Saw(kNotifyInputAssign); }));  // the start's restart of the input
    tellsGone();
    ASSERT_EQ(told.size(), 1u) << "told more than once";
    EXPECT_EQ(told[0].leftCaption, GetLangText(20));

    int shows = 0;
    SetIOSelectShow([&shows](TIOSelect&) {
        ++shows;
        return 2;  // Cancel
    });
    PostMainNotify(kNotifyInfoAnswer, told[0].leftAnswer);  // what the notice's button sends
    EXPECT_TRUE(ProcessUntil([&shows] { return shows > 0; })) << "the button opened no set-up";
    tellsGone();
    EXPECT_EQ(told.size(), 1u) << "told again after the set-up's Cancel";
    Exit();
}

}  // namespace
