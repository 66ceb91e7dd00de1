#pragma once
// The program started as a whole in the test's process: offscreen, on
// temporary folders and a temporary settings hive, with scripted answers to
// its message boxes.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "audio/audio_device_setup.h"
#include "audio/wasapi_devices.h"
#include "calibration/calibration_log.h"
#include "main/main_window.h"
#include "platform/asio_driver.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "platform/user_dialogs.h"
#include "reports/report_store_fixture.h"
#include "settings/basic_settings_dialog.h"
#include "settings/modal_runner.h"
#include "support/hide_machine_sound_devices.h"
#include "support/process_until.h"
#include "platform/date_time.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/gui_test_app.h"

namespace test_support {

using platform::KnownFolder;
using platform::Registry;


// -20 dBFS peak is -23.01 dBFS RMS: this offset makes the simulated sine
// at -20 dBFS read 94.0 dB.
inline const double kOffsetFor94 = 94.0 - 20.0 * std::log10(0.1 / std::sqrt(2.0));

inline bool IsLit(TColor32 pixel) {
    return pixel == clGreen32 || pixel == clYellow32 || pixel == clRed32;
}

class MainWindowConcurrent : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(test_support::HideMachineSoundDevices());
        platform::SetKnownFolderOverride(KnownFolder::AppData, dir.filePath("data"));
        platform::SetKnownFolderOverride(KnownFolder::Documents, dir.filePath("docs"));
        platform::SetKnownFolderOverride(KnownFolder::UserConfig, dir.filePath("config"));
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
        platform::SetUserDialogs(&dialogs);
        language.store(2);
        // A fresh hive's start shows the basic settings; cancelled, they change nothing.
        SetModalRunner<TGrundeinstellung>([this](TGrundeinstellung&) {
            ++basicSettingsShown;
            return 0;
        });
        // A start with no interface chosen opens the audio device dialog
        // modally: answered here, so that no test waits on it.
        SetIOSelectShow([this](TIOSelect&) {
            ++audioSetupShows;
            return 2;  // Cancel
        });
    }
    void TearDown() override {
        window.reset();
        SetModalRunner<TGrundeinstellung>({});
        SetIOSelectShow(nullptr);
        platform::SetUserDialogs(nullptr);
        Registry::SetHiveFiles(QString(), QString());
        platform::ClearKnownFolderOverrides();
    }

    void WriteSettings(const std::function<void(Registry&)>& write, const QString& key = kSettingsKey) {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        write(reg);
        ASSERT_TRUE(reg.CloseKey());
    }
    // An ASIO driver's installer entries in the test's machine hive, read
    // from disk from now on.
    void InstallAsioDriver(const QString& name, const platform::Guid& clsid, const QString& library) {
        const QString id = platform::GuidToText(clsid);
        Registry machine(dir.filePath("machine.hive"));
        ASSERT_TRUE(machine.OpenKey("software\\asio\\" + name, true));
        ASSERT_TRUE(machine.WriteString("clsid", id));
        ASSERT_TRUE(machine.OpenKey("software\\classes\\clsid\\" + id + "\\InprocServer32", true));
        ASSERT_TRUE(machine.WriteString(QString(), library));
        ASSERT_TRUE(machine.CloseKey());
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
    }
    void UseSimulatedSine() {
        WriteSettings([](Registry& reg) { reg.WriteString("WaveInName", platform::kSimulatedSineName); });
    }
    std::optional<bool> ReadBool(const QString& name) {
        Registry reg;
        if (!reg.OpenKeyReadOnly(kSettingsKey)) return std::nullopt;
        return reg.ReadBool(name);
    }
    void Start(QStringList arguments = {}) {
        StartOptions options;
        options.arguments = std::move(arguments);
        options.answerStartNoticeAtOnce = true;
        options.observeNotifications = [this](uintptr_t code, intptr_t argument) {
            seen.push_back(code);
            handled.emplace_back(code, argument);
            if (beforeHandling) beforeHandling(code, argument);
        };
        window = std::make_unique<TVTProMaster>(options);
        ASSERT_TRUE(window->Created());
    }
    // Exit through the menu: the question answered with "Exit".
    void Exit() {
        dialogs.ScriptMessage(platform::kMessageRight);
        window->show();
        window->Beenden1Click();
        EXPECT_FALSE(window->isVisible());
        window.reset();
    }
    std::vector<QString> MessageTexts() const {
        std::vector<QString> texts;
        for (const auto& m : dialogs.messages()) texts.push_back(m.text);
        return texts;
    }
    // A finished measurement written to the documents folder; its path, or
    // empty when it could not be written.
    QString StoredMeasurement() {
        const QString path = dir.filePath("docs/2026-12-10_Town Hall.VTM");
        TDaten loaded;
        return report_fixture::MakeLoadedStore(path, loaded) ? path : QString();
    }
    // The program as a user finds it after some use, shown: a stored
    // measurement (lastProt) and an entry in the calibration log, so that
    // the items about them are offered.
    void StartAsUsed() {
        UseSimulatedSine();
        Start();
        lastProt = StoredMeasurement();
        ASSERT_FALSE(lastProt.isEmpty());
        ASSERT_NE(calLog.load(), nullptr);
        calLog.load()->AddKal(93.8, QStringLiteral("Calibrator CAL-200"), QStringLiteral("94.0 dB"),
                              QStringLiteral("Sine"), kCalModeCalibration, kCalVolumeUnknown, 0);
        window->show();
        QCoreApplication::processEvents();
    }
    // A calibration made daysAgo with the input that runs now, and
    // corrections measured for every weighting.
    void Calibrate(double value, double daysAgo = 0.0) {
        MainWindowFields& f = window->Fields();
        f.KalIOMode.store(f.IOMode.load());
        f.KalIOID.store(static_cast<int32_t>(f.waveInID.load()));
        f.KalC1.store(f.Kanal.load());
        window->Settings().kalIODev = f.CurrentDeviceName;
        StoreCalibration(value, daysAgo);
    }
    // A calibration at value of the WASAPI input that runs now, told to the
    // window as the calibration wizard's Apply tells it.
    void CalibrateTheRunningWasapiInput(double value) {
        MainWindowFields& f = window->Fields();
        f.KalIOMode.store(2);
        f.KalC1.store(wasChannel1.load());
        f.KalWasVol.store(wasapiLayer.load()->GetInVol());
        window->Settings().kalWasIn = wasapiLayer.load()->GetInInfo().Guid;
        StoreCalibration(value);
        window->CheckCalStatus();
    }
    // The values a calibration leaves in the store, whatever input it names.
    static void StoreCalibration(double value, double daysAgo = 0.0) {
        TDaten& store = *defaultDaten.load();
        store.SetCalVal(value);
        store.SetCalTime(platform::SystemLocalNow() - daysAgo);
        for (int32_t id : {1, 2, 4}) store.SetKorrTime(id, CorrectedNow());
    }
    bool Saw(uintptr_t code) const { return std::find(seen.begin(), seen.end(), code) != seen.end(); }

    QTemporaryDir dir;
    platform::ScriptedDialogs dialogs;
    std::unique_ptr<TVTProMaster> window;
    std::vector<uintptr_t> seen;
    std::vector<std::pair<uintptr_t, intptr_t>> handled;  // the same with their arguments
    // Runs as each notification comes to be handled, before its handler.
    std::function<void(uintptr_t, intptr_t)> beforeHandling;
    int basicSettingsShown = 0;
    int audioSetupShows = 0;  // the audio device dialog's shows, each answered with Cancel
};

}  // namespace test_support
