#pragma once
// The whole program measuring the simulated sine, with fakes for the
// subsystems around the main window: a preset whose Leq runs in one-minute
// blocks and ends without dialog, a fixed file name and one-second records.
#include <algorithm>
#include <cmath>
#include <optional>

#include "audio/vu_meter_thread.h"
#include "measuring_window_fixture.h"
#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "store/measurement_store.h"
#include "store/measuring_preset.h"
#include "store/preset_handler.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"

namespace test_support {

inline constexpr double kSecond = 1.0 / 86400.0;

class MeasurementRunConcurrent : public MeasuringWindowConcurrent {
protected:
    // The program with the sine, a fixed file name, one-second records and
    // a preset whose Leq runs in one-minute blocks and ends without dialog.
    void StartProgram(double sineLevelDb = -20.0) {
        WriteSettings([sineLevelDb](Registry& reg) {
            reg.WriteString("WaveInName", platform::kSimulatedSineName);
        });
        WriteSettings([sineLevelDb](Registry& reg) { reg.WriteFloat("SineLevel", sineLevelDb); },
                      platform::kSimulatedAudioKey);
        Start();
        UseRunDefaults();
    }
    // The started program's runs: the fixed file name, one-second records
    // and the preset above.
    void UseRunDefaults() {
        window->Settings().doFileName = true;
        window->Settings().doAutoFileName = false;
        window->Settings().sRecFileName = Target();
        window->Settings().tsEnd = false;
        defaultDaten.load()->SetDrawInterval(1);
        defaultDaten.load()->SetKorrArt(0);
        TVTPreset preset = presetHandler.load()->GetPreset(kDinPresetId);
        preset.messungen[kPresetEntryLeq].Dauer = 60;
        preset.endDirect = true;
        preset.offCheck = false;
        UsePreset(preset);
    }
    // Runs take the names the builder makes, in a folder of their own, which
    // it answers.
    QString NameRunsAutomatically() {
        const QString folder = dir.filePath(QStringLiteral("runs"));
        EXPECT_TRUE(QDir().mkpath(folder));
        window->Settings().doFileName = false;
        window->Settings().doAutoFileName = true;
        window->Settings().sRecDir = folder;
        return folder;
    }
    void UsePreset(const TVTPreset& preset) { presetHandler.load()->SetPreset(kCurrentPresetId, preset); }
    TVTPreset Preset() const { return presetHandler.load()->GetPreset(kCurrentPresetId); }
    QString Target() const { return dir.filePath("Messung_Test.vtm"); }

    // The start-up restarts the input once with the stored assignment, which
    // asks the meter to clear its levels; the meter clears them when its next
    // round begins. The layout update the restart posts after that request
    // is followed by the meter's own refreshes, of which only the first can
    // come from a round begun before it: from the second on, the levels are
    // the restarted input's and no clearing is still to come. A later
    // restart (a cancelled wizard) is over once the meter has settled, which
    // is what a start's level check waits for. With two inputs the tone may
    // be heard on the reference input instead.
    bool HearsTheTone(bool onReference = false) {
        return ProcessUntil([this, onReference] {
            constexpr intptr_t kMeterRound = 2;  // what the meter's own refreshes carry
            const auto assigned = std::find_if(handled.begin(), handled.end(),
                                               [](const auto& n) { return n.first == kNotifyInputAssign; });
            const auto relaid = std::find_if(assigned, handled.end(),
                                             [](const auto& n) { return n.first == kNotifyVuLayout; });
            if (relaid == handled.end() ||
                std::count(relaid, handled.end(), std::pair<uintptr_t, intptr_t>{kNotifyVuRefresh, kMeterRound}) < 2) {
                return false;
            }
            TVuThread* vu = window->Workers().VuThread();
            if (vu == nullptr || !vu->HasSettled()) return false;
            double p1 = 0, p2 = 0, r1 = 0, r2 = 0;
            vu->getLevels(p1, p2, r1, r2);
            return (onReference ? r2 : r1) > 0.01;
        });
    }
    void StartRun() {
        ASSERT_TRUE(HearsTheTone());
        window->aMessungStartenExecute();
        ASSERT_TRUE(window->GetMessungLaeuft());
    }
    // A run stopped so that the end dialog waits; with verificationRequired
    // its preset asks for the verification after the measurement.
    void StopAtTheEndDialog(bool verificationRequired) {
        StartProgram();
        window->show();
        RunIntoTheEndDialog(verificationRequired);
    }
    // A run on the started program, stopped so that its end dialog waits;
    // the preset's verification after the run as it is, or as given.
    void RunIntoTheEndDialog(std::optional<bool> verificationRequired = std::nullopt) {
        TVTPreset preset = Preset();
        preset.endDirect = false;
        if (verificationRequired) preset.offCheck = *verificationRequired;
        UsePreset(preset);
        StartRun();
        window->StopMessung(3);
    }
    bool StoredAtLeast(int32_t values) {
        return ProcessUntil([values] { return messDaten.load()->GetWerteAnzahl() >= values; }, 30000);
    }
    std::optional<int32_t> Marker() {
        Registry reg;
        if (!reg.OpenKeyReadOnly(kSettingsKey)) return std::nullopt;
        return reg.ReadInteger("Messung");
    }
    std::optional<bool> Running() { return ReadBool("Laeuft"); }
    static QStringList MessagesOf(const TDaten& store) {
        QStringList texts;
        for (int32_t i = 0; i < store.GetSmsCount(); ++i) texts << store.GetSms(i).meldung;
        return texts;
    }
    bool Messages(const QString& part) const {
        const TDaten* run = messDaten.load();
        for (int32_t i = 0; i < run->GetSmsCount(); ++i) {
            if (run->GetSms(i).meldung.contains(part)) return true;
        }
        return false;
    }
    int CountSeen(uintptr_t code, size_t from) const {
        return static_cast<int>(std::count(seen.begin() + static_cast<std::ptrdiff_t>(from), seen.end(), code));
    }
};

}  // namespace test_support
