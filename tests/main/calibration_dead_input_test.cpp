// The calibration wizard on a real JACK server that is killed while it
// measures: the whole program, its menu, and the wizard clicked through;
// and a run on the server's driver whose rate changes under it.
#include <QAction>
#include <QPlainTextEdit>
#include <QScopeGuard>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "calibration/calibration_log.h"
#include "audio/asio_backend.h"
#include "calibration/calibration_wizard.h"
#include "measurement_run_fixture.h"
#include "platform/asio_driver.h"
#include "platform/jack_client.h"
#include "store/measurement_store.h"
#include "support/calibration_runs.h"
#include "support/key_input.h"
#include "support/process_until.h"
#include "support/screenshot_path.h"
#include "support/test_jack_server.h"
#include "support/when_shown.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using namespace test_support;
using Core = TKalibrierungCore;


// A 1 kHz sine at -20 dBFS from a JACK client of the test's own, wired to
// the program's measuring input.
class JackTone {
public:
    bool Open() {
        client_ = platform::OpenJackClient("tone");
        if (client_ == nullptr) return false;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &Process, this);
        return out_ != nullptr && jack_activate(client_) == 0;
    }
    ~JackTone() { Close(); }
    // Before its server goes: libjack may hang closing a client whose server
    // went away in the middle of a cycle.
    void Close() {
        if (client_ != nullptr) jack_client_close(client_);
        client_ = nullptr;
    }
    // Each start of the program's driver wires its input afresh.
    bool FeedsTheProgram() {
        if (jack_port_connected_to(out_, "Veltaro:in_1")) return true;
        jack_connect(client_, jack_port_name(out_), "Veltaro:in_1");
        return false;
    }

private:
    static int Process(jack_nframes_t n, void* self) {
        return platform::RunUncancelled([&] { return static_cast<JackTone*>(self)->Cycle(n); });
    }
    int Cycle(jack_nframes_t n) {
        auto* out = static_cast<float*>(jack_port_get_buffer(out_, n));
        for (jack_nframes_t i = 0; i < n; ++i) {
            out[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * static_cast<double>(phase_) / 48.0));
            phase_ = (phase_ + 1) % 48;
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    int phase_ = 0;
};

class CalibrationOnJack : public MeasurementRunConcurrent {
protected:
    void SetUp() override {
        MeasurementRunConcurrent::SetUp();
        RegisterCalibrationServices(nullptr);
    }
    TDaten& Store() { return *defaultDaten.load(); }

    // The program measures the server's driver, fed by tone, and holds a
    // calibration made on it.
    void StartOnJack(JackTone& tone) {
        const QString clsid = platform::GuidToText(platform::kJackAsioClsid);
        {
            Registry machine(dir.filePath("machine.hive"));
            ASSERT_TRUE(machine.OpenKey("software\\asio\\JACK", true));
            ASSERT_TRUE(machine.WriteString("clsid", clsid));
            ASSERT_TRUE(machine.OpenKey("software\\classes\\clsid\\" + clsid + "\\InprocServer32", true));
            ASSERT_TRUE(machine.WriteString(QString(), QStringLiteral("libjack.so.0")));
            ASSERT_TRUE(machine.CloseKey());
        }
        WriteSettings([&](Registry& reg) {
            reg.WriteInteger("IOMode", 1);
            reg.WriteString("ASIODeviceName", QStringLiteral("JACK"));
            reg.WriteString("ASIOGuid", clsid);
            reg.WriteInteger("ASIOInputID", 0);
        });
        Start();
        ASSERT_EQ(window->Fields().IOMode.load(), 1);
        ASSERT_TRUE(ProcessUntil([&] { return tone.FeedsTheProgram() && IsInputRunning(); }, 30000));
        Calibrate(kOffsetFor94);
        window->Settings().kalASIOIn = window->Fields().asioKanalLabel;
        window->Settings().kalAsioGuid = window->Fields().AsioGuid.toString();
        window->ApplyCalibration();
        window->CheckCalStatus();
    }
};

// The program on a real JACK server, killed while the wizard measures: the
// levels keep their last values, but what the input delivered says it
// died. The step ends with no value, says why, and offers Repeat and
// Cancel; the stored calibration and the log stay as they were.
TEST_F(CalibrationOnJack, AJackServerKilledWhileTheWizardMeasuresLeavesTheCalibrationAsItWas) {
    struct Case {
        const char* item;
        bool killDuringTheCheck;
    };
    for (const Case& c : {Case{"aPegel", false}, Case{"miVerify", false}, Case{"miVerify", true}}) {
        SCOPED_TRACE(std::string(c.item) + (c.killDuringTheCheck ? " killed during the level check" : " killed during the run"));
        TestJackServer server;
        NEED_PEER(server);
        JackTone tone;
        ASSERT_TRUE(tone.Open());
        ASSERT_NO_FATAL_FAILURE(StartOnJack(tone));
        QAction* item = window->findChild<QAction*>(QString::fromLatin1(c.item));
        ASSERT_TRUE(item->isEnabled() && item->isVisible()) << window->StatusID();
        const double calValue = Store().GetCalVal();
        const int32_t logged = calLog.load()->NumEntries();

        bool ended = false, applyOffered = true, repeatOffered = false, apply = false;
        QString header;
        WhenShown<TKalibrierung>([&](TKalibrierung* w) {
            // Ticks fast enough for a short test, slow enough for the
            // engine's one-second RMS to fill before the run sets its band.
            w->SetTickIntervals(100, 1);
            while (w->Core().Step() != 9 && w->Core().RightMode() == Core::kButtonNext) ClickWizardButton(w->pbRechts());
            ClickWizardButton(w->pbRechts());  // start the level check
            if (!c.killDuringTheCheck) {
                ASSERT_TRUE(ProcessUntil([w] { return w->Core().RightVisible(); }, 30000));
                ClickWizardButton(w->pbRechts());  // start the run
                ASSERT_TRUE(ProcessUntil([w] { return w->Core().SampleCounter() >= 30 || !w->Core().RunTimerOn(); }, 30000));
                ASSERT_TRUE(w->Core().RunTimerOn()) << qPrintable(w->Core().WarningHeader());
            }
            dialogs.ScriptMessage(platform::kMessageRight);  // "AUDIO I/O NOT RUNNING!": OK
            tone.Close();
            server.Kill();
            ended = ProcessUntil(
                [w] { return !w->Core().RunTimerOn() && !w->Core().LevelTimerOn() && !w->Core().ShowNextTimerOn(); },
                30000);
            header = w->Core().WarningHeader();
            applyOffered = w->pbRechts()->isVisible() && w->Core().RightMode() == Core::kButtonApply;
            repeatOffered = w->pbMitte()->isVisible() && w->Core().MiddleMode() == Core::kButtonRepeat;
            EXPECT_TRUE(w->grab().save(ScreenshotPath(QStringLiteral("calibration_wizard_dead_input.png"))));
            if (applyOffered) {
                apply = true;
                ClickWizardButton(w->pbRechts());
            } else {
                ClickWizardButton(w->pbCancel());
            }
        });
        item->trigger();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(applyOffered);
        EXPECT_FALSE(apply);
        EXPECT_TRUE(repeatOffered);
        EXPECT_EQ(header, GetLangText(1623));
        EXPECT_DOUBLE_EQ(Store().GetCalVal(), calValue);
        EXPECT_EQ(calLog.load()->NumEntries(), logged) << "nothing logged";
        window.reset();
    }
}

// The server comes back while the wizard says it has no signal: Repeat
// opens the driver again, the step measures on it to its result, and the
// calibrator the user typed goes with it. The box over the wizard names
// that way back and offers no button the wizard's phase would refuse.
TEST_F(CalibrationOnJack, AfterTheServerIsStartedAgainRepeatMeasuresAndKeepsTheTypedCalibrator) {
    TestJackServer server;
    NEED_PEER(server);
    JackTone tone;
    ASSERT_TRUE(tone.Open());
    ASSERT_NO_FATAL_FAILURE(StartOnJack(tone));
    QAction* item = window->findChild<QAction*>(QStringLiteral("aPegel"));
    ASSERT_TRUE(item->isEnabled() && item->isVisible()) << window->StatusID();
    const QString typed = QStringLiteral("Class 1 calibrator 4231, no. 2456112");
    const int32_t logged = calLog.load()->NumEntries();
    const double calTime = Store().GetCalTime();
    size_t boxes = 0;
    bool noSignal = false, measuredAgain = false;
    WhenShown<TKalibrierung>([&](TKalibrierung* w) {
        const auto cancelUnlessApplied = qScopeGuard([w] {
            if (w->Core().ModalResult() == Core::kResultNone) ClickWizardButton(w->pbCancel());
        });
        w->SetTickIntervals(100, 1);
        ASSERT_EQ(w->Core().CurrentPage(), Core::Page::Description);
        QPlainTextEdit* memo = w->mKalibrator();
        memo->setFocus();
        ASSERT_TRUE(ProcessUntil([memo] { return memo->hasFocus(); }));
        Key(memo, Qt::Key_A, Qt::ControlModifier);
        Type(memo, typed);
        ASSERT_EQ(memo->toPlainText(), typed);
        while (w->Core().Step() != 9 && w->Core().RightMode() == Core::kButtonNext) ClickWizardButton(w->pbRechts());
        ClickWizardButton(w->pbRechts());  // start the level check
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().RightVisible(); }, 30000));
        ClickWizardButton(w->pbRechts());  // start the run
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().SampleCounter() >= 30 || !w->Core().RunTimerOn(); }, 30000));
        ASSERT_TRUE(w->Core().RunTimerOn()) << qPrintable(w->Core().WarningHeader());
        boxes = dialogs.messages().size();
        dialogs.ScriptMessage(platform::kMessageRight);  // "AUDIO I/O NOT RUNNING!": OK
        tone.Close();
        server.Kill();
        noSignal = ProcessUntil([w] { return w->Core().MiddleVisible() && w->Core().MiddleMode() == Core::kButtonRepeat; },
                                30000);
        ASSERT_TRUE(noSignal);
        ASSERT_TRUE(ProcessUntil([&] { return dialogs.messages().size() > boxes; }, 30000));

        ASSERT_TRUE(server.StartAgain()) << server.Log();
        ASSERT_TRUE(tone.Open());
        // A server on a loaded machine may fall behind for longer than the
        // wizard allows: the step then says so, and the user repeats again.
        const QString notRunning = GetLangText(1624).section(QLatin1Char('.'), 0, 0);
        const auto endedFor = [w, &notRunning] {
            return w->Core().CurrentPage() == Core::Page::Warning && !w->Core().WarningText().startsWith(notRunning);
        };
        for (int repeats = 0; repeats < 5 && !measuredAgain; ++repeats) {
            ASSERT_TRUE(ProcessUntil([w] { return w->Core().MiddleVisible() && w->Core().MiddleMode() == Core::kButtonRepeat; }));
            ClickWizardButton(w->pbMitte());  // Repeat
            ASSERT_TRUE(ProcessUntil([&] { return tone.FeedsTheProgram() && IsInputRunning(); }, 30000))
                << "the driver is open on the server again";
            ASSERT_EQ(w->Core().RightMode(), Core::kButtonStart);
            ClickWizardButton(w->pbRechts());  // start the level check
            ASSERT_TRUE(ProcessUntil(
                [w] { return w->Core().RightVisible() || w->Core().CurrentPage() == Core::Page::Warning; }, 30000));
            ASSERT_TRUE(w->Core().CurrentPage() != Core::Page::Warning || endedFor()) << qPrintable(w->Core().WarningText());
            if (w->Core().CurrentPage() == Core::Page::Warning) continue;
            ClickWizardButton(w->pbRechts());  // start the run
            ASSERT_TRUE(ProcessUntil(
                [w] { return (w->Core().Step() == 15 && w->Core().RightVisible()) || w->Core().CurrentPage() == Core::Page::Warning; },
                60000));
            measuredAgain = w->Core().Step() == 15 && w->Core().RightMode() == Core::kButtonApply;
            ASSERT_TRUE(measuredAgain || endedFor()) << qPrintable(w->Core().WarningText());
        }
        ASSERT_TRUE(measuredAgain) << qPrintable(w->Core().WarningText());
        EXPECT_EQ(memo->toPlainText(), typed);
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().RightVisible(); }));
        ClickWizardButton(w->pbRechts());  // Apply
    });
    item->trigger();
    ASSERT_TRUE(noSignal);
    ASSERT_GT(dialogs.messages().size(), boxes);
    const platform::MessageRequest box = dialogs.messages()[boxes];
    EXPECT_EQ(box.header, GetLangText(6));
    EXPECT_TRUE(box.text.endsWith(GetLangText(1695))) << qPrintable(box.text);
    EXPECT_EQ(box.rightCaption, GetLangText(kTextOkay));
    EXPECT_TRUE(box.leftCaption.isEmpty()) << "no Exit under the wizard";
    ASSERT_TRUE(measuredAgain);
    EXPECT_EQ(window->CalibrationWizard(), nullptr);
    EXPECT_EQ(Store().GetCalText(), typed);
    EXPECT_GT(Store().GetCalTime(), calTime) << "the result measured after Repeat is stored";
    EXPECT_EQ(calLog.load()->NumEntries(), logged + 1);
    window.reset();
}

// A run on the server's driver, with the fake calibration around it; the
// tone is wired to each start of the driver as it comes, from a thread of
// its own, since a run's start restarts the driver while the start waits.
class RunOnJack : public CalibrationOnJack {
protected:
    void SetUp() override {
        CalibrationOnJack::SetUp();
        RegisterCalibrationServices(&calibration);
    }
    void TearDown() override {
        wiring.store(false);
        if (wirer.joinable()) wirer.join();
        CalibrationOnJack::TearDown();
    }
    void KeepWired(JackTone& tone) {
        wirer = std::thread([this, &tone] {
            while (wiring.load()) {
                tone.FeedsTheProgram();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    std::atomic<bool> wiring{true};
    std::thread wirer;
};

// The driver reports another rate in the middle of a run: the input stops,
// and the run ends and is saved with the rate change among its events.
TEST_F(RunOnJack, ARateChangeOfTheDriverEndsTheRunAndItsFileSaysWhy) {
    TestJackServer server;
    NEED_PEER(server);
    JackTone tone;
    ASSERT_TRUE(tone.Open());
    ASSERT_NO_FATAL_FAILURE(StartOnJack(tone));
    UseRunDefaults();
    KeepWired(tone);
    ASSERT_NO_FATAL_FAILURE(StartRun());
    ASSERT_TRUE(StoredAtLeast(2));

    std::thread([] { sampleRateDidChange(44100.0); }).join();  // as the driver calls it, on its own thread
    ASSERT_TRUE(ProcessUntil([this] { return !window->GetMessungLaeuft(); }, 30000))
        << "the run goes on measuring nothing";
    EXPECT_FALSE(IsInputRunning());
    wiring.store(false);
    wirer.join();
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    EXPECT_TRUE(MessagesOf(file).contains(GetLangText(712) + QStringLiteral("44100 ") + GetLangText(713)))
        << MessagesOf(file).join(QStringLiteral(" | ")).toStdString();
    tone.Close();
}

}  // namespace
