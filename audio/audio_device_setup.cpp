#include "audio/audio_device_setup.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <mutex>

#include "audio/audio_device_dialog.h"
#include "audio/audio_start_stop.h"
#include "audio/wasapi_devices.h"
#include "audio/wave_backend.h"
#include "platform/alsa_wave.h"
#include "platform/asio_driver.h"
#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_table.h"
#include "ui_kit/wave_devices.h"
#include "ui_kit/window_fitting.h"

namespace {

std::mutex showLock;
IOSelectShow showOverride;

int ShowModal(TIOSelect& dialog) {
    IOSelectShow show;
    {
        std::lock_guard guard(showLock);
        show = showOverride;
    }
    return show ? show(dialog) : dialog.exec();
}

void PlaceOver(TIOSelect& dialog, QWidget* owner) {
    dialog.adjustSize();
    if (owner != nullptr) CentreOnOwner(dialog);
}

// An ASIO choice that turned out incomplete after OK: back to the wave interface.
void TakeAsio(MainWindowFields& fields, TIOSelect& dialog) {
    fields.asio96.store(dialog.GetAsio96());
    bool failed = false;
    const int32_t x = dialog.GetAsioInId();
    if (x < 0) failed = true;
    else {
        fields.ASIOInputID.store(x);
        fields.CurrentInputName = dialog.GetAsioInName();
    }
    if (!failed && inputAssign.load() == 3) {
        const int32_t y = dialog.GetAsioInIdV();
        if (y < 0) failed = true;
        else {
            fields.ASIOInputIDV.store(y);
            fields.asioRefKanalLabel = dialog.GetAsioInNameV();
        }
    }
    if (!failed) {
        fields.ASIOOutputID.store(dialog.GetAsioOutId());
        fields.ASIODeviceName = dialog.GetAsioDeviceName();
        if (fields.ASIODeviceName.size() < 2) failed = true;
        else {
            fields.CurrentDeviceName = fields.ASIODeviceName;
            fields.AsioGuid = dialog.GetAsioGuid();
        }
    }
    if (!failed) return;
    fields.ASIOInputID.store(-1);
    fields.ASIODeviceName.clear();
    fields.AsioGuid = QUuid();
    fields.asioRefKanalLabel.clear();
    fields.ASIOOutputID.store(-1);
    fields.asio96.store(false);
    fields.IOMode.store(0);
    // As when a driver does not start: a listed device that cannot open (a
    // sound server's plugin with no server) is not taken, and with none that
    // opens the box says so and the device information names no input.
    QString why = GetLangText(46) + QStringLiteral("\r\n\r\n") + GetLangText(47);
    if (!ChooseFirstWaveInThatOpens()) {
        NameNoInput(fields);
        why += QStringLiteral("\r\n\r\n") + GetLangText(1561);
    }
    AskMessageTexts(why, QString(), QString(), GetLangText(1054));
}

// The start looks a stored device name up and takes the first device for a
// name it does not find, so the "no device" text is never stored as a name.
bool NamesADevice(const QString& name) { return name != NoValueText(); }

// The name in force, or for an id without one the name the id gives now.
QString NameInForce(const QString& name, const QString& nameOfId) { return name.isEmpty() ? nameOfId : name; }

// An input that names no installed device (none chosen yet) leaves the
// stored name as it stands: the start then finds the device the user last
// chose, or none when none was ever chosen. A device in force that is not
// connected keeps its name, to be found when it is back.
void SaveWaveInName(platform::Registry& reg, const MainWindowFields& fields) {
    const QString name =
        NameInForce(fields.waveInName, WaveInDeviceName(static_cast<int32_t>(fields.waveInID.load())));
    if (NamesADevice(name)) reg.WriteString(QStringLiteral("WaveInName"), name);
}

// No test-signal output is a choice of its own: without a name or a number
// stored, the start reads none.
void SaveWaveOutName(platform::Registry& reg, const MainWindowFields& fields) {
    const int32_t id = fields.waveOutID.load();
    const QString name = NameInForce(fields.waveOutName, WaveOutDeviceName(id));
    if (NamesADevice(name)) {
        reg.WriteString(QStringLiteral("WaveOutName"), name);
        return;
    }
    if (id >= 0) return;
    for (const QString& value : {QStringLiteral("WaveOutName"), QStringLiteral("WaveOutID")})
        if (reg.ValueExists(value)) reg.DeleteValue(value);
}

// A card's own capture device; the sound server's names ("default",
// "pulse") are there without any card.
bool HasCaptureCard() {
    const std::vector<platform::AlsaDevice> devices = platform::AlsaDevices(true);
    return std::any_of(devices.begin(), devices.end(), [](const platform::AlsaDevice& d) {
        return d.pcmName.startsWith(QLatin1String("plughw:"));
    });
}

}  // namespace

QString InputWithoutAChoice() {
    if (!platform::ReadSimulatedAudioConfig().enabled || HasCaptureCard()) return QString();
    return platform::kSimulatedSineName;
}

void SetIOSelectShow(IOSelectShow show) {
    std::lock_guard guard(showLock);
    showOverride = std::move(show);
}

void PresetWaveAssignment(TIOSelect& dialog) {
    MainWindowFields& fields = mainWindowServices()->Fields();
    dialog.SetWaveChannel(fields.Kanal.load(), inputAssign.load());
    dialog.SetWaveOption(fields.HighRes.load(), fields.isExt.load());
}

void PresetWasapiAssignment(TIOSelect& dialog) { dialog.SetWasChannel(wasChannel1.load(), inputAssign.load()); }

void PresetAsioSelection(TIOSelect& dialog) {
    MainWindowFields& fields = mainWindowServices()->Fields();
    dialog.SetAudioMode(fields.IOMode.load());
    // A driver that is not installed is shown as the first one from its first
    // channel; the channel in force stays the user's until an ASIO choice is
    // confirmed.
    const bool driverFound = dialog.SetAsioGuid(fields.AsioGuid) || dialog.SelectAsioDevice(fields.ASIODeviceName);
    if (!driverFound && dialog.cbASIODevice->count() > 0) dialog.cbASIODevice->setCurrentIndex(0);
    dialog.cbASIODeviceChange();
    dialog.SelectAsioInput(driverFound ? fields.ASIOInputID.load() : 0);
    dialog.SetAsioOutId(fields.ASIOOutputID.load());
    if (inputAssign.load() == 3) dialog.SelectAsioInputV(fields.ASIOInputIDV.load());
    dialog.CheckValues();
}

void TakeWaveDevices(TIOSelect& dialog) {
    MainWindowFields& fields = mainWindowServices()->Fields();
    fields.HighRes.store(dialog.GetWavewide());
    fields.isExt.store(dialog.GetWaveExt());
    // A device listed as not connected has no id in this scan: the one in
    // force stays with its name.
    const QString inName = dialog.GetWaveInName();
    const int32_t in = dialog.GetWaveInId();
    if (in >= 0 || inName.isEmpty()) fields.waveInID.store(in & 0xFF);
    fields.waveInName = inName;
    const QString outName = dialog.GetWaveOutName();
    const int32_t out = dialog.GetWaveOutId();
    if (out >= 0 || outName.isEmpty()) fields.waveOutID.store(out);
    fields.waveOutName = outName;
}

void TakeWasapiDevices(TIOSelect& dialog) {
    MainWindowFields& fields = mainWindowServices()->Fields();
    TWasAudio* layer = wasapiLayer.load();
    if (dialog.cbInWas->currentIndex() < 0 || layer == nullptr) {
        wasIn.clear();
        wasOut.clear();
        fields.IOMode.store(-1);
        return;
    }
    wasIn = layer->Guid_in(dialog.GetWasInIndex());
    const int32_t o = dialog.GetWasOutId();
    wasOut = o < 0 ? QString() : layer->Guid_out(o);
}

void SaveDeviceSettings() {
    MainWindowFields& fields = mainWindowServices()->Fields();
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return;
    SaveWaveInName(reg, fields);
    SaveWaveOutName(reg, fields);
    reg.WriteBool(QStringLiteral("SoundEXT"), fields.isExt.load());
    reg.WriteBool(QStringLiteral("HighRes"), fields.HighRes.load());
    reg.WriteInteger(QStringLiteral("IoMode"), fields.IOMode.load());
    reg.WriteString(QStringLiteral("ASIODeviceName"), fields.ASIODeviceName);
    reg.WriteString(QStringLiteral("ASIOGuid"), fields.AsioGuid.toString(QUuid::WithBraces).toUpper());
    reg.WriteInteger(QStringLiteral("AsioInputID"), fields.ASIOInputID.load());
    reg.WriteInteger(QStringLiteral("ASIOOutputID"), fields.ASIOOutputID.load());
    reg.WriteInteger(QStringLiteral("ASIOInputIDV"), fields.ASIOInputIDV.load());
    reg.WriteBool(QStringLiteral("ASIO96"), fields.asio96.load());
    reg.WriteBool(QStringLiteral("Kanal"), fields.Kanal.load());
    reg.WriteBool(QStringLiteral("WaveKanal"), fields.Kanal.load());
    reg.WriteBool(QStringLiteral("WasKanal"), wasChannel1.load());
    reg.WriteString(QStringLiteral("wasIn"), wasIn);
    reg.WriteString(QStringLiteral("wasOut"), wasOut);
    reg.CloseKey();
}

namespace {

void PresetDialog(TIOSelect& dialog, const MainWindowFields& fields) {
    PresetWaveAssignment(dialog);
    dialog.SetInputAssign(inputAssign.load());
    dialog.SetWaveNames(fields.waveInName, fields.waveOutName);
    dialog.SetWaveIDs(static_cast<int32_t>(fields.waveInID.load()), fields.waveOutID.load());
    PresetWasapiAssignment(dialog);
    PresetAsioSelection(dialog);
    dialog.SetAsioDetails(fields.cbm1.load(), fields.arar.load(), fields.amb.load(), fields.asio96.load());
}

void TakeDialogChoices(TIOSelect& dialog, MainWindowFields& fields) {
    if (dialog.IsAsioDetails()) {
        fields.cbm1.store(dialog.GetAsioModeOne());
        fields.amb.store(dialog.MaxAsioSize());
        fields.arar.store(dialog.GetAsioReportAll());
    }
    fields.IOMode.store(dialog.GetAudioMode());
    TakeWaveDevices(dialog);
    if (fields.IOMode.load() == 1) TakeAsio(fields, dialog);
    fields.Kanal.store(dialog.GetKanal1Wave());
    wasChannel1.store(dialog.GetKanal1Was());
    if (fields.IOMode.load() == 2 && wasapiLayer.load() != nullptr) TakeWasapiDevices(dialog);
}

// Shows the dialog and answers whether the user confirmed a choice. Cancel,
// Escape and the close box leave every setting as it was in force.
bool ChooseDevices(MainWindowServices& services) {
    MainWindowFields& fields = services.Fields();
    TIOSelect dialog(services.MainForm());
    PresetDialog(dialog, fields);
    PlaceOver(dialog, services.MainForm());
    services.HideRunten();
    if (ShowModal(dialog) != 1) return false;
    TakeDialogChoices(dialog, fields);
    return true;
}

}  // namespace

void aSelectSCExecute() {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return;
    services->StopFindPeak();
    StopAudioIn();
    services->CloseInfoWindow();
    const bool chosen = ChooseDevices(*services);
    services->ShowRunten();
    PostMainNotify(kNotifyVuLayout, 1);
    services->DrawVuLabels();
    // Only a confirmed choice is stored: what a start without a chosen input
    // measures is decided afresh at every start, so a sound card that comes
    // later is offered instead of the simulated input.
    if (chosen) {
        // The devices and the ASIO details taken from the dialog, in one save.
        const platform::RegistrySaveScope oneSave;
        SaveDeviceSettings();
        services->SaveEverySetting();
    }
    StartAudioIn(false);
}
