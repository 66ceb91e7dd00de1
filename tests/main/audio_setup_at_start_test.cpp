// The program's start and the audio device dialog: it opens once when no
// interface was chosen, and not when one was or the setting is missing; what
// the dialog stores after a reset is what the next start reads; and a changed
// input volume is told once, with real boxes clicked away.
#include "main_window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QUuid>

#include "audio/audio_device_dialog.h"
#include "main/top_bar.h"
#include "platform/asio_driver.h"
#include "platform/date_time.h"
#include "platform/wasapi_pulse.h"
#include "support/put_file.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/message_box.h"
#include "ui_kit/text_table.h"

namespace {

using platform::Registry;
using test_support::MainWindowConcurrent;

// What the audio dialog stores, each only when the user confirms a choice.
const char* const kDialogDeviceValues[] = {
    "WaveInName", "WaveOutName", "SoundEXT", "HighRes", "IoMode",  "ASIODeviceName", "ASIOGuid", "AsioInputID",
    "ASIOOutputID", "ASIOInputIDV", "ASIO96", "Kanal", "WaveKanal", "WasKanal", "wasIn", "wasOut"};

// The hive holds none of the dialog's values but the input name given
// (none when empty).
void ExpectNoDeviceStoredBut(const QString& inputName) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadString("WaveInName").value_or(QString()), inputName);
    for (const char* name : kDialogDeviceValues) {
        if (QLatin1String(name) == QLatin1String("WaveInName")) continue;
        EXPECT_FALSE(reg.ValueExists(name)) << name;
    }
}

TEST_F(MainWindowConcurrent, TheAudioDeviceDialogOpensAtStartOnlyWithoutAChosenInterface) {
    struct Case {
        const char* stored;
        std::optional<int> ioMode;
        int shows;
    };
    for (const Case& c : {Case{"missing", std::nullopt, 0}, Case{"wave", 0, 0}, Case{"none chosen", -1, 1}}) {
        if (c.ioMode) WriteSettings([&](platform::Registry& reg) { reg.WriteInteger("IOMode", *c.ioMode); });
        audioSetupShows = 0;
        Start();
        EXPECT_EQ(audioSetupShows, c.shows) << c.stored;
        Exit();
    }
}

// Started directly, without ./run before it, on a machine without a sound
// card input: the program measures the simulated sine from its start, and
// the audio dialog shows the input that measures. A choice the user made
// stays as it was.
TEST_F(MainWindowConcurrent, AStartWithoutAChosenInputMeasuresTheInputTheDialogShows) {
    struct Case {
        const char* stored;
        QString name;  // empty: no input stored
        QString measured;
    };
    for (const Case& c : {Case{"no input chosen", QString(), platform::kSimulatedSineName},
                          Case{"the noise chosen", platform::kSimulatedNoiseName, platform::kSimulatedNoiseName}}) {
        SCOPED_TRACE(c.stored);
        if (!c.name.isEmpty()) WriteSettings([&](Registry& reg) { reg.WriteString("WaveInName", c.name); });
        Start();
        ASSERT_TRUE(test_support::ProcessUntil([] { return IsInputRunning(); }));
        EXPECT_EQ(window->Fields().WaveDeviceName, c.measured);
        {
            Registry reg;
            const std::optional<QString> stored =
                reg.OpenKeyReadOnly(kSettingsKey) ? reg.ReadString("WaveInName") : std::nullopt;
            EXPECT_EQ(stored.value_or(QString()), c.name) << "the start stores no choice of its own";
        }
        QString shown;
        SetIOSelectShow([&](TIOSelect& dialog) {
            shown = dialog.cbWaveIn->currentText();
            return 2;  // Cancel
        });
        aSelectSCExecute();
        EXPECT_EQ(shown, c.measured);
        EXPECT_TRUE(test_support::ProcessUntil([] { return IsInputRunning(); }));
        EXPECT_EQ(window->Fields().WaveDeviceName, c.measured);
        Exit();
        ExpectNoDeviceStoredBut(c.name);
    }
}

// A sound card with an input, listed by an ALSA configuration of the test's
// own: its device is named as ALSA names a card's own ("plughw:"), and it
// captures zeros.
const QString kCardInputName = QStringLiteral("Veltaro Test Card");

void ListSoundCardInput(const QTemporaryDir& dir) {
    const QString path = dir.filePath("asound-with-card.conf");
    test_support::PutFile(path, QStringLiteral("pcm.plughw {\n"
                                               "  @args [ CARD ]\n  @args.CARD { type string }\n"
                                               "  type file\n  slave.pcm { type null }\n"
                                               "  file \"/dev/null\"\n  infile \"/dev/zero\"\n  format \"raw\"\n"
                                               "  hint { show on description \"%1\" }\n}\n"
                                               "pcm.\"plughw:Veltaro\" { }\n")
                                    .arg(kCardInputName)
                                    .toUtf8());
    setenv("ALSA_CONFIG_PATH", qPrintable(path), 1);
}

// Started directly on a machine without a sound card input, the program
// measures the simulated sine; the dialog cancelled stores none of it. A
// card that comes later is then what the dialog offers, and the input chosen
// there is what the next start measures.
TEST_F(MainWindowConcurrent, AfterACancelledAudioDialogASoundCardThatComesLaterIsOffered) {
    QString shown;
    const auto leaveBy = [&](TPaintBox32* TIOSelect::*button) {
        SetIOSelectShow([&shown, button](TIOSelect& dialog) {
            shown = dialog.cbWaveIn->currentText();
            QTimer::singleShot(0, &dialog, [&dialog, button] { gui_test::Click(dialog.*button, QPoint(5, 5)); });
            return dialog.exec();
        });
        aSelectSCExecute();
    };
    const auto measures = [this](const QString& input) {
        return test_support::ProcessUntil(
            [&] { return IsInputRunning() && window->Fields().WaveDeviceName == input; });
    };

    Start();
    EXPECT_TRUE(measures(platform::kSimulatedSineName));
    leaveBy(&TIOSelect::pbCancel);
    EXPECT_EQ(shown, platform::kSimulatedSineName);
    EXPECT_TRUE(measures(platform::kSimulatedSineName)) << "the input in force runs again";
    Exit();
    ExpectNoDeviceStoredBut(QString());

    ListSoundCardInput(dir);
    Start();
    EXPECT_EQ(window->Fields().waveInID.load(), -1) << "no input chosen: the card waits for the user's choice";
    leaveBy(&TIOSelect::pbCancel);
    EXPECT_EQ(shown, kCardInputName);
    Exit();
    ExpectNoDeviceStoredBut(QString());

    Start();
    leaveBy(&TIOSelect::pbOk);
    EXPECT_EQ(shown, kCardInputName);
    EXPECT_TRUE(measures(kCardInputName));
    Exit();
    Start();
    EXPECT_TRUE(measures(kCardInputName)) << "the choice confirmed lasts";
    Exit();
}

// The ASIO interface the user chose is unplugged when the dialog opens: the
// dialog offers its first channel, and a Cancel keeps the channel chosen
// for when the interface is back, in the hive and in force.
TEST_F(MainWindowConcurrent, ACancelledAudioDialogKeepsTheChannelOfAnAsioDriverThatIsMissing) {
    WriteSettings([](Registry& reg) {
        reg.WriteInteger("IOMode", 1);
        reg.WriteString("ASIODeviceName", "Simulated ASIO");
        reg.WriteInteger("ASIOInputID", 3);
    });
    Start();
    ASSERT_EQ(window->Fields().ASIOInputID.load(), 3);
    aSelectSCExecute();  // cancelled by the fixture
    EXPECT_EQ(window->Fields().ASIOInputID.load(), 3);
    Exit();
    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadInteger("ASIOInputID"), 3);
}

// Settings that name the ASIO driver and the calibration's driver but hold
// neither class id, as a migration leaves them: the start finds both ids by
// the names (in any letter case) and the input runs on that driver.
TEST_F(MainWindowConcurrent, AsioDriversNamedWithoutTheirIdsAreFoundByName) {
    const QString id = platform::GuidToText(platform::kSimulatedAsioClsid);
    {
        platform::Registry machine(dir.filePath("machine.hive"));
        ASSERT_TRUE(machine.OpenKey("software\\asio\\Simulated ASIO", true));
        ASSERT_TRUE(machine.WriteString("clsid", id));
        ASSERT_TRUE(machine.OpenKey("software\\classes\\clsid\\" + id + "\\InprocServer32", true));
        ASSERT_TRUE(machine.WriteString(QString(), QCoreApplication::applicationFilePath()));
        ASSERT_TRUE(machine.CloseKey());
    }
    platform::Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
    WriteSettings([](platform::Registry& reg) {
        reg.WriteInteger("IOMode", 1);
        reg.WriteString("ASIODeviceName", "simulated asio");
        reg.WriteInteger("KalIOMode", 1);
        reg.WriteString("KalIODev", "Simulated ASIO");
    });
    Start();
    EXPECT_EQ(window->Fields().AsioGuid, QUuid::fromString(id));
    EXPECT_EQ(QUuid::fromString(window->Settings().kalAsioGuid), QUuid::fromString(id));
    EXPECT_TRUE(test_support::ProcessUntil([] { return IsInputRunning(); }));
    EXPECT_EQ(window->Fields().IOMode.load(), 1);
    Exit();
}

// Every way out of the audio device dialog right after "Reset All Settings":
// the reset's devices last through the next start, and the input chosen
// before the reset never comes back. On a machine without a sound card
// input the reset measures the simulated sine at once, as a start without
// a chosen input does, and the dialog shows it; only OK stores it. The "no
// device" text stored as a name would be looked up as the first device.
TEST_F(MainWindowConcurrent, EveryWayOutOfTheAudioDialogAfterAResetKeepsTheResetDevices) {
    struct Case {
        const char* way;
        std::function<void(TIOSelect&)> leave;
        bool confirms;
    };
    const Case cases[] = {
        {"Cancel", [](TIOSelect& d) { gui_test::Click(d.pbCancel, QPoint(5, 5)); }, false},
        {"Escape",
         [](TIOSelect& d) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &escape);
         },
         false},
        {"close box", [](TIOSelect& d) { d.close(); }, false},
        {"OK", [](TIOSelect& d) { gui_test::Click(d.pbOk, QPoint(5, 5)); }, true},
    };
    const auto measuresTheSine = [this] {
        return IsInputRunning() && window->Fields().WaveDeviceName == platform::kSimulatedSineName;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        WriteSettings([](Registry& reg) {
            reg.WriteString("WaveInName", platform::kSimulatedNoiseName);
            reg.WriteString("WaveOutName", platform::kSimulatedOutputName);
        });
        Start();
        ASSERT_EQ(window->Fields().waveInID.load(), 1);
        ASSERT_EQ(window->Fields().waveOutID.load(), 0);
        dialogs.ScriptMessage(platform::kMessageLeft);  // "Reset"
        window->ResetAllSettings();
        EXPECT_TRUE(test_support::ProcessUntil(measuresTheSine));
        int shown = 0;
        QString shownInput;
        SetIOSelectShow([&](TIOSelect& dialog) {
            ++shown;
            shownInput = dialog.cbWaveIn->currentText();
            QTimer::singleShot(0, &dialog, [&] { c.leave(dialog); });
            return dialog.exec();
        });
        aSelectSCExecute();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(shownInput, platform::kSimulatedSineName);
        Exit();
        {
            Registry reg;
            ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
            for (const char* name : {"WaveInName", "WaveOutName"})
                EXPECT_NE(reg.ReadString(name).value_or(QString()).toStdString(), NoValueText().toStdString())
                    << name;
        }
        if (c.confirms) {
            Registry reg;
            ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
            EXPECT_EQ(reg.ReadString("WaveInName"), platform::kSimulatedSineName);
        } else {
            ExpectNoDeviceStoredBut(QString());
        }
        Start();
        EXPECT_TRUE(test_support::ProcessUntil(measuresTheSine));
        EXPECT_EQ(window->Fields().waveOutID.load(), -1) << "no test-signal output";
        Exit();
    }
}

// The machine's settings file is first read after the start's own check,
// here by the ASIO driver search; its damage is told all the same, in the
// user's language.
TEST_F(MainWindowConcurrent, AMachineSettingsFileFirstReadAfterTheStartIsToldWhenDamaged) {
    const QString machineFile = dir.filePath("machine.hive");
    {
        QFile file(machineFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("not a settings store"), 20);
    }
    Registry::SetHiveFiles(dir.filePath("user.hive"), machineFile);
    WriteSettings([](Registry& reg) {
        reg.WriteInteger("IOMode", 1);
        reg.WriteString("ASIODeviceName", "Simulated ASIO");
    });
    Start();
    const auto toldDamage = [&] {
        for (const QString& text : MessageTexts())
            if (text.contains(QDir::toNativeSeparators(machineFile)) && text.contains(".damaged-") &&
                text.startsWith(GetLangText(1425).section(QLatin1Char('%'), 0, 0)))
                return true;
        return false;
    };
    EXPECT_TRUE(test_support::ProcessUntil(toldDamage, 5000));
    EXPECT_FALSE(QFileInfo::exists(machineFile));
    Exit();
}

// The program's own boxes as the user sees them: real modal windows, each
// clicked away after the user has read it, the headers noted in the order
// they were shown. A box that opens over another one is answered first, as
// the user can only click the box on top.
class ReadAndClickAway : public GuiDialogs {
public:
    ReadAndClickAway() {
        QObject::connect(&look_, &QTimer::timeout, [this] { ClickTheBoxOnTop(); });
        look_.start(kReadingMs);
    }
    int ShowMessage(const platform::MessageRequest& request) override {
        headers.push_back(request.header);
        return GuiDialogs::ShowMessage(request);
    }
    // Runs the program until what it posted meanwhile has arrived and every
    // box it opened has been answered.
    void AnswerAll() {
        QElapsedTimer settle;
        settle.start();
        test_support::ProcessUntil(
            [&] { return settle.elapsed() > kSettleMs && QApplication::activeModalWidget() == nullptr; });
    }
    int Count(const QString& header) const {
        return static_cast<int>(std::count(headers.begin(), headers.end(), header));
    }

    std::vector<QString> headers;

private:
    // Long enough for what the program posted before a box opened to arrive
    // while it stands, as it does while a user reads it.
    static constexpr int kReadingMs = 150;
    static constexpr int kSettleMs = 1000;

    void ClickTheBoxOnTop() {
        auto* box = dynamic_cast<TTMessage*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        TPaintBox32* button = box->pbRight->isVisible() ? box->pbRight : box->pbLeft;
        gui_test::Click(button, QPoint(5, 5));
    }

    QTimer look_;
};

// A calibration made on the wave input, then the WASAPI input chosen in the
// audio device dialog: that input was never calibrated, so its volume has
// nothing to differ from. No box speaks of a changed volume; the status asks
// for a calibration of the new input, and the wave input's stays for it.
TEST_F(MainWindowConcurrent, ChoosingAWasapiInputNeverCalibratedTellsNoChangedVolume) {
    Start();
    ASSERT_TRUE(test_support::ProcessUntil([] { return IsInputRunning(); }));
    const platform::TDateTime calibrated = platform::SystemLocalNow();
    defaultDaten.load()->SetCalTime(calibrated);
    ReadAndClickAway boxes;
    platform::SetUserDialogs(&boxes);
    SetIOSelectShow([](TIOSelect& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog] {
            gui_test::Click(dialog.pbAmWAS, QPoint(5, 5));
            gui_test::Click(dialog.pbOk, QPoint(5, 5));
        });
        return dialog.exec();
    });
    aSelectSCExecute();
    EXPECT_EQ(window->Fields().IOMode.load(), 2);
    boxes.AnswerAll();
    EXPECT_EQ(boxes.Count(GetLangText(861)), 0) << "Special Events";
    EXPECT_EQ(boxes.Count(GetLangText(855)), 0) << "Input Volume Changed";
    EXPECT_EQ(window->StatusID(), 2);
    EXPECT_EQ(defaultDaten.load()->GetCalTime(), calibrated);
    platform::SetUserDialogs(&dialogs);
    Exit();
}

// The program measuring the simulated WASAPI sine, and a calibration made
// today on that input at the volume it has now, corrections measured.
class WasapiSineWindow : public MainWindowConcurrent {
protected:
    const QString input = QStringLiteral("sim:capture:sine");

    void StartOnTheWasapiSine() {
        WriteSettings([&](Registry& reg) {
            reg.WriteInteger("IOMode", 2);
            reg.WriteString("wasIn", input);
        });
        Start();
    }
};

// The capture volume turned twice in a row while idle, as a slider drag
// reports it: the session's notices come while the first box stands, and
// the user is told once.
TEST_F(WasapiSineWindow, AnInputVolumeTurnedTwiceIsToldOnce) {
    StartOnTheWasapiSine();
    ASSERT_TRUE(test_support::ProcessUntil([] { return IsInputRunning(); }));
    ASSERT_EQ(window->Fields().IOMode.load(), 2);
    QCoreApplication::sendPostedEvents();  // the start's own notices
    CalibrateTheRunningWasapiInput(94.0);
    ReadAndClickAway boxes;
    platform::SetUserDialogs(&boxes);
    EXPECT_TRUE(platform::SetSimulatedEndpointVolume(input, 0.5f, false));
    EXPECT_TRUE(platform::SetSimulatedEndpointVolume(input, 0.4f, false));
    boxes.AnswerAll();
    EXPECT_EQ(boxes.Count(GetLangText(861)), 1) << "Special Events";
    EXPECT_EQ(boxes.Count(GetLangText(855)), 1) << "Input Volume Changed";
    platform::SetUserDialogs(&dialogs);
    platform::ResetSimulatedEndpoints();
    Exit();
}

}  // namespace

namespace {

// The calibration a changed capture volume clears takes the start with it
// at once: the menu's start item and the top bar's square follow the
// status as it changes, not at the next look into the menu.
TEST_F(WasapiSineWindow, AChangedInputVolumeWithdrawsTheStartAtOnce) {
    StartOnTheWasapiSine();
    window->show();
    ASSERT_TRUE(test_support::ProcessUntil([] { return IsInputRunning(); }));
    QCoreApplication::sendPostedEvents();  // the start's own notices
    CalibrateTheRunningWasapiInput(94.0);
    ASSERT_EQ(window->StatusID(), 1);
    window->ToggleMenuBar();  // the top bar's squares show only without the menu bar
    QAction* start = window->findChild<QAction*>(QStringLiteral("aMessungStarten"));
    const auto squareOffered = [this] {
        return TopBarShowsSquare(kTopBarStartStop, TopBarState{window->MenuBarShown(), window->GetMessungLaeuft(),
                                                               window->CanStartFromTopBar(), 0});
    };
    ASSERT_TRUE(start->isEnabled());
    ASSERT_TRUE(squareOffered());

    ReadAndClickAway boxes;
    platform::SetUserDialogs(&boxes);
    EXPECT_TRUE(platform::SetSimulatedEndpointVolume(input, 0.5f, false));
    boxes.AnswerAll();
    platform::SetUserDialogs(&dialogs);
    EXPECT_EQ(boxes.Count(GetLangText(855)), 1) << "Input Volume Changed";
    EXPECT_EQ(window->StatusID(), 2);
    EXPECT_FALSE(start->isEnabled()) << "the start stays offered without a valid calibration";
    EXPECT_FALSE(squareOffered());
    platform::ResetSimulatedEndpoints();
    window->ToggleMenuBar();
    Exit();
}

}  // namespace
