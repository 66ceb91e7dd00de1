// The wave input and output in force are held by their names: a sound
// server that comes up while the program measures the simulated sine adds a
// device ahead of it in the list, and the audio device dialog, its Cancel,
// its Apply on another page and the next start all keep the sine. A device
// that went is named as gone. The server is a PulseAudio of the test's own,
// which an ALSA configuration of the test's own lists under a long name
// while it runs.
#include "main_window_fixture.h"

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QTimer>

#include <functional>
#include <memory>

#include "audio/audio_device_dialog.h"
#include "main/peak_display.h"
#include "platform/asio_driver.h"
#include "platform/test_pulse_server.h"
#include "support/audio_setup_menu.h"
#include "support/alsa_server_devices.h"
#include "support/longest_standstill.h"
#include "support/screenshot_path.h"
#include "ui_kit/text_table.h"

namespace {

using platform::Registry;
using test_support::ProcessUntil;

// Longer than the 31 characters of a capability record's name field.
const QString kServerDevice = QStringLiteral("Capture through the Veltaro test sound server, named at full length");

class WaveDevicesByName : public test_support::MainWindowConcurrent {
protected:
    void SetUp() override {
        MainWindowConcurrent::SetUp();
        // ALSA lists the server's device only while the server runs, as it
        // lists its "default" device on a desktop.
        const QString conf = test_support::WriteAlsaServerDevices(
            dir.path(), {test_support::ServerPcm(QStringLiteral("veltaro_server"), kServerDevice)});
        setenv("ALSA_CONFIG_PATH", qPrintable(conf), 1);
        // No server reachable before the test starts its own.
        setenv("PULSE_SERVER", qPrintable("unix:" + dir.filePath("no-server")), 1);
    }
    void TearDown() override {
        MainWindowConcurrent::TearDown();
        server.reset();
        unsetenv("PULSE_SERVER");
    }

    // The test's own server comes up; false (with the reason) when it cannot.
    ::testing::AssertionResult ServerComes() {
        server = std::make_unique<TestPulseServer>();
        if (!server->Ready()) return ::testing::AssertionFailure() << server->Reason().toStdString();
        return ::testing::AssertionSuccess();
    }


    // The simulated ASIO driver in the machine's driver list, as the
    // installer of a driver puts it there.
    void InstallSimulatedAsio() {
        const QString id = platform::GuidToText(platform::kSimulatedAsioClsid);
        Registry machine(dir.filePath("machine.hive"));
        ASSERT_TRUE(machine.OpenKey("software\\asio\\Simulated ASIO", true));
        ASSERT_TRUE(machine.WriteString("clsid", id));
        ASSERT_TRUE(machine.OpenKey("software\\classes\\clsid\\" + id + "\\InprocServer32", true));
        ASSERT_TRUE(machine.WriteString(QString(), QCoreApplication::applicationFilePath()));
        ASSERT_TRUE(machine.CloseKey());
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
    }

    // The program started and shown, measuring the server's device.
    void StartOnTheServerDevice() {
        Start();
        window->show();
        ASSERT_TRUE(ProcessUntil([&] { return IsInputRunning() && window->Fields().WaveDeviceName == kServerDevice; }))
            << window->Fields().WaveDeviceName.toStdString();
    }

    bool Measures(const QString& input) {
        return ProcessUntil([&] {
            return IsInputRunning() && window->Fields().WaveDeviceName == input &&
                   window->PeakDisplay()->RowText(1) != QStringLiteral("---");
        });
    }
    static QStringList Items(const QComboBox* c) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
        return items;
    }
    QString Stored(const char* name) {
        Registry reg;
        return reg.OpenKeyReadOnly(kSettingsKey) ? reg.ReadString(name).value_or(QString()) : QString();
    }

    std::unique_ptr<TestPulseServer> server;
};

TEST_F(WaveDevicesByName, ASoundServerThatComesLaterTakesNotThePlaceOfTheInputInForce) {
    const QString sine = platform::kSimulatedSineName;
    Start();
    window->show();
    ASSERT_TRUE(Measures(sine));
    ASSERT_TRUE(ServerComes());

    // Cancel: the dialog showed the sine, and the sine measures again.
    QString shown;
    QStringList offered;
    const size_t told = MessageTexts().size();
    test_support::InTheAudioDeviceSetup(*window, [&](TIOSelect& d) {
        shown = d.cbWaveIn->currentText();
        offered = Items(d.cbWaveIn);
        d.cbWaveIn->showPopup();
        EXPECT_TRUE(d.grab().save(test_support::ScreenshotPath("audio_dialog_with_a_long_device_name.png")));
        EXPECT_TRUE(d.cbWaveIn->view()->window()->grab().save(
            test_support::ScreenshotPath("audio_dialog_long_device_name_list.png")));
        d.cbWaveIn->hidePopup();
        gui_test::Click(d.pbCancel, QPoint(5, 5));
    });
    EXPECT_TRUE(offered.contains(kServerDevice)) << "the name the sound system gives, whole: "
                                                 << offered.join(" | ").toStdString();
    EXPECT_EQ(shown.toStdString(), sine.toStdString());
    EXPECT_TRUE(Measures(sine)) << window->Fields().WaveDeviceName.toStdString();
    EXPECT_EQ(MessageTexts().size(), told) << MessageTexts().back().toStdString();

    // Apply on another page: the wave input taken with it is the sine still.
    InstallSimulatedAsio();
    test_support::InTheAudioDeviceSetup(*window, [](TIOSelect& d) {
        gui_test::Click(d.pbAmAsio, QPoint(5, 5));
        gui_test::Click(d.pbOk, QPoint(5, 5));
    });
    ASSERT_EQ(window->Fields().IOMode.load(), 1);
    EXPECT_EQ(Stored("WaveInName").toStdString(), sine.toStdString());
    test_support::InTheAudioDeviceSetup(*window, [&](TIOSelect& d) {
        shown = d.cbWaveIn->currentText();
        gui_test::Click(d.pbAmWave, QPoint(5, 5));
        gui_test::Click(d.pbOk, QPoint(5, 5));
    });
    EXPECT_EQ(shown.toStdString(), sine.toStdString());
    EXPECT_EQ(window->Fields().IOMode.load(), 0);
    EXPECT_TRUE(Measures(sine)) << window->Fields().WaveDeviceName.toStdString();

    // A restart with the server there finds the sine by its name.
    Exit();
    Start();
    window->show();
    EXPECT_TRUE(Measures(sine)) << window->Fields().WaveDeviceName.toStdString();
    Exit();
}

// The server's device chosen and the server gone: the dialog shows it
// chosen and not connected, and the input's start says that it is gone
// instead of measuring another device.
TEST_F(WaveDevicesByName, ADeviceThatWentIsNamedAsGone) {
    ASSERT_TRUE(ServerComes());
    WriteSettings([](Registry& reg) { reg.WriteString("WaveInName", kServerDevice); });
    ASSERT_NO_FATAL_FAILURE(StartOnTheServerDevice());
    server.reset();
    dialogs.ScriptMessage(platform::kMessageRight);
    QString shown;
    bool applicable = true;
    test_support::InTheAudioDeviceSetup(*window, [&](TIOSelect& d) {
        shown = d.cbWaveIn->currentText();
        applicable = !d.pbOk->isHidden();
        EXPECT_TRUE(d.grab().save(test_support::ScreenshotPath("audio_dialog_with_a_device_gone.png")));
        gui_test::Click(d.pbCancel, QPoint(5, 5));
    });
    EXPECT_EQ(shown.toStdString(), GetLangText(1685).arg(kServerDevice).toStdString());
    EXPECT_FALSE(applicable) << "the wave page cannot be applied with a device that is not there";
    const QString gone = GetLangText(1684).arg(kServerDevice);
    EXPECT_TRUE(ProcessUntil([&] {
        const std::vector<QString> texts = MessageTexts();
        return std::find(texts.begin(), texts.end(), gone) != texts.end();
    })) << (MessageTexts().empty() ? std::string("no message") : MessageTexts().back().toStdString());
    EXPECT_FALSE(IsInputRunning()) << "no other device measures in its place";
    EXPECT_EQ(Stored("WaveInName").toStdString(), kServerDevice.toStdString()) << "it is found again once it is back";
    Exit();
}

// The server's device measures, and the server hangs: stopped, its socket
// open, answering nothing. The input is told as a device that stopped
// answering, and meanwhile the window keeps turning: no close or reset of
// the capture waits for the server. The bound leaves a loaded machine its
// time; a window that waited for the server would stand still for the
// sound library's own half-minute time-outs, or for ever.
TEST_F(WaveDevicesByName, AServerThatHangsUnderItsDeviceIsToldAndHoldsNoWindowUp) {
    ASSERT_TRUE(ServerComes());
    WriteSettings([](Registry& reg) { reg.WriteString("WaveInName", kServerDevice); });
    ASSERT_NO_FATAL_FAILURE(StartOnTheServerDevice());
    // Its samples arrive before the server hangs.
    const uint64_t before = ringWritePos.Snapshot();
    ASSERT_TRUE(ProcessUntil([before] { return ringWritePos.Snapshot() != before; }));

    dialogs.ScriptMessage(platform::kMessageClosed);  // the box of the device that stopped answering
    const test_support::LongestStandstill standstill;
    server->Hang();
    const bool told = ProcessUntil([] { return !IsInputRunning(); }, 30000);
    const qint64 longest = standstill.Ms();
    server->GoOn();
    EXPECT_TRUE(told) << "the input went on from a server that answers nothing";
    EXPECT_LT(longest, 5000) << "the window stood still waiting for the server";
    // The input is let go on its own thread; the box follows once the
    // window has taken the failure's notification.
    const auto toldNoResponse = [this] {
        const std::vector<QString> texts = MessageTexts();
        return std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains("does not respond."); });
    };
    const bool boxShown = ProcessUntil(toldNoResponse);
    const std::vector<QString> texts = MessageTexts();
    EXPECT_TRUE(boxShown) << "no box told the device that stopped answering; told: "
        << (texts.empty() ? std::string("nothing") : QStringList(texts.begin(), texts.end()).join(" | ").toStdString());
    Exit();
}

// Two cards of one model share their name: the second one chosen stays the
// one that measures, at its open and in the dialog opened again.
TEST_F(WaveDevicesByName, TheSecondOfTwoDevicesOfOneNameStaysChosen) {
    const QString twin = QStringLiteral("Twin capture of the test sound server");
    test_support::WriteAlsaServerDevices(dir.path(), {test_support::ServerPcm(QStringLiteral("veltaro_twin_a"), twin),
                                                      test_support::ServerPcm(QStringLiteral("veltaro_twin_b"), twin)});
    ASSERT_TRUE(ServerComes());
    Start();
    window->show();
    int second = -1;
    test_support::InTheAudioDeviceSetup(*window, [&](TIOSelect& d) {
        for (int i = 0; i < d.cbWaveIn->count(); ++i)
            if (d.cbWaveIn->itemText(i) == twin) second = d.cbWaveIn->itemData(i).toInt();
        d.cbWaveIn->setCurrentIndex(d.cbWaveIn->findData(second));
        gui_test::Click(d.pbOk, QPoint(5, 5));
    });
    ASSERT_GE(second, 1);
    ASSERT_TRUE(Measures(twin)) << window->Fields().WaveDeviceName.toStdString();
    EXPECT_EQ(window->Fields().waveInID.load(), second) << "the first of the two measures in place of the chosen one";
    int preselected = -1;
    test_support::InTheAudioDeviceSetup(*window, [&](TIOSelect& d) {
        preselected = d.cbWaveIn->currentData().toInt();
        gui_test::Click(d.pbCancel, QPoint(5, 5));
    });
    EXPECT_EQ(preselected, second);
    EXPECT_EQ(window->Fields().waveInID.load(), second);
    Exit();
}

// An older hive that holds the input only by its number still starts on it.
TEST_F(WaveDevicesByName, AnOlderHiveWithOnlyANumberStartsOnThatDevice) {
    WriteSettings([](Registry& reg) { reg.WriteInteger("WaveID", 1); });
    Start();
    window->show();
    EXPECT_TRUE(Measures(platform::kSimulatedNoiseName)) << window->Fields().WaveDeviceName.toStdString();
    ASSERT_TRUE(ServerComes());
    test_support::InTheAudioDeviceSetup(*window, [](TIOSelect& d) { gui_test::Click(d.pbCancel, QPoint(5, 5)); });
    EXPECT_TRUE(Measures(platform::kSimulatedNoiseName)) << window->Fields().WaveDeviceName.toStdString();
    Exit();
}

// An older version kept a device's name cut to the 31 characters of the
// capability record, as the input's name and as the calibration's. Both
// still name the device: it measures, and its calibration holds.
TEST_F(WaveDevicesByName, ACalibrationStoredWithTheCutNameHoldsForTheWholeName) {
    ASSERT_TRUE(ServerComes());
    const QString cut = kServerDevice.left(31);
    WriteSettings([&cut](Registry& reg) {
        reg.WriteString("WaveInName", cut);
        reg.WriteInteger("KalIOMode", 0);
        reg.WriteInteger("KalIOID", 0);
        reg.WriteString("KalIODev", cut);
    });
    ASSERT_NO_FATAL_FAILURE(StartOnTheServerDevice());
    StoreCalibration(test_support::kOffsetFor94);
    window->CheckCalStatus();
    EXPECT_EQ(window->Fields().noCalReason.load(), 0);
    EXPECT_EQ(window->StatusID(), 1);
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("aMessungStarten"))->isEnabled());
    Exit();
}

}  // namespace
