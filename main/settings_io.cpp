// Reading the program settings at their moments of the start and writing
// them after settings dialogs and at exit.
#include <QMenuBar>

#include "calibration/location_store.h"
#include "main/graph_view.h"
#include "main/main_window.h"
#include "main/web_display.h"
#include "remote/ip_handling.h"
#include "platform/registry.h"
#include "remote/vt_midi.h"
#include "reports/name_creator.h"
#include "reports/print_settings.h"
#include "main/sftp_upload_service.h"
#include "store/preset_handler.h"
#include "platform/wave_audio.h"
#include "store/measurement_store.h"
#include "platform/user_dialogs.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/system_services.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int32_t kSettingsNotSavedText = 1380;

// Reads one group from the program key; a missing key leaves the defaults.
void ReadSettingsGroup(const std::vector<SettingBinding>& table, SettingGroup group) {
    platform::Registry reg;
    if (reg.OpenKeyReadOnly(kSettingsKey)) ReadGroup(table, group, reg);
}

bool WriteSettingsGroup(const std::vector<SettingBinding>& table, SettingWriter writer) {
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return false;
    const bool written = WriteValues(table, writer, reg);
    return reg.CloseKey() && written;
}

// The adapters may come up in another order at each start, and at another
// venue with other addresses: the ticks are kept by adapter. A key that
// older starts wrote is read once by address (each names the adapter that
// holds it now) or, with only a mask of list positions, by position; the
// next save keeps the adapters.
void TickStoredAddresses(const TProgramSettings& settings, TIpHandling& ips) {
    if (settings.useIpAdapters)
        ips.SetUseAdapters(*settings.useIpAdapters, settings.useIpAddresses.value_or(QStringList()));
    else if (settings.useIpAddresses)
        ips.SetUseAddresses(*settings.useIpAddresses);
    else
        ips.SetUseState(static_cast<uint32_t>(settings.useIps));
}

}  // namespace

void TVTProMaster::LoadOptions() {
    ReadSettingsGroup(settingsTable_, SettingGroup::Options);
}

void TVTProMaster::LoadSettings() {
    SetClockOffset(0);
    SetGroupDefaults(settingsTable_, SettingGroup::Settings);
    ReadSettingsGroup(settingsTable_, SettingGroup::Settings);
    if (webDisplay_) TickStoredAddresses(settings_, webDisplay_->IpHandling());
    ApplyRunSettings();
    LoadRemoteSettings();
}

bool TVTProMaster::LoadDeviceSettings() {
    // Finding the stored devices and starting the input ask for the devices several times.
    const platform::WaveDeviceListHold oneListing;
    SetGroupDefaults(settingsTable_, SettingGroup::Device);
    ReadSettingsGroup(settingsTable_, SettingGroup::Device);
    FinishDeviceRead(settings_, fields_);
    if (graphView_) graphView_->ApplySettings();
    menuBar()->setVisible(settings_.showMenu);
    // The full-size mode comes with the window placement, once the normal
    // rectangle it returns to is set (ApplyWindowPlacement).
    platform::SendMessage(handle_, WM_MAIN_NOTIFY, kNotifyInputAssign, settings_.storedInputAssign);
    return settings_.laeuft;
}

bool TVTProMaster::SaveSettings() {
    if (webDisplay_) {
        const TIpHandling& ips = webDisplay_->IpHandling();
        settings_.useIpAdapters = ips.GetUseAdapters();
        settings_.useIpAddresses = ips.GetUseAddresses();
        settings_.useIps = static_cast<int32_t>(ips.GetUseState());
    }
    const bool written = WriteSettingsGroup(settingsTable_, SettingWriter::Settings);
    return SaveRemoteSettings() && written;
}

bool TVTProMaster::SaveSettingsOnExit() {
    // Never the screen-sized rectangle of a maximised or full-size window.
    if (!storedStatePending_) {
        const QRect normal = NormalRectOf(this);
        if (normal.isValid()) settings_.normalRect = normal;
        settings_.showCmd = isMaximized() ? 3 : 1;
        settings_.isMaxi = IsFullSize(this);
    }
    if (graphView_) graphView_->StoreSettings();
    return WriteSettingsGroup(settingsTable_, SettingWriter::AtExit);
}

bool TVTProMaster::SaveEverySetting() {
    bool written = true;
    {
        // One write of the hive: a crash leaves the step's settings all
        // before or all after it, never half of them.
        const platform::RegistrySaveScope oneSave;
        written = SaveSettingsOnExit() && written;
        written = SaveSettings() && written;
        if (TVTPresetHandler* handler = presetHandler.load()) written = handler->SavePresetIntern(kSettingsKey) && written;
        written = SaveReportNaming() && written;
        written = SavePrintOutLanguage() && written;
        if (sftpUpload_) sftpUpload_->SaveSettings();
        if (midi_ != nullptr) midi_->SaveToReg(kSettingsKey);
        written = platform::Registry::FlushAll() && written;
    }
    if (!written) AddEventMessage(GetLangText(kSettingsNotSavedText), true, !leaving_);
    return written;
}

bool TVTProMaster::SaveReportNaming() {
    if (nameCreator_ == nullptr) return true;
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return false;
    nameCreator_->SaveToReg(&reg);
    return reg.CloseKey();
}

void TVTProMaster::ResetAllSettings() {
    const QString question = GetLangText(853) + QStringLiteral("\r\n\r\n") + GetLangText(854);
    if (AskMessage(question, 0, 852, 1122, 0, 403) != platform::kMessageLeft) return;
    ResetSettingValues(settingsTable_, fields_);
    TakeInputWithoutAChoice(fields_);
    // The graph is given the default colours and width at once: what it
    // draws with is what the next save keeps.
    if (graphView_) {
        graphView_->ApplySettings();
        PostMainNotify(kNotifyGraphRedraw, 0);
    }
    // The stored locations are corrections of the next measurement too.
    if (TKorrLocation* locations = LocationStore()) locations->Clear();
    SaveLocationsWhenIdle();
    if (TDaten* store = defaultDaten.load()) {
        store->InitValues();
        // As after every fresh start of the event data: the regulation in
        // force sets the limits and the calculation again, or the displays
        // judge the levels by the store's own defaults. A run keeps what it
        // started with.
        if (!GetMessungLaeuft()) ApplyRunSettings();
        SaveDefaultStore(*store);
    }
    // The save below keeps no address the web display listened on.
    if (webDisplay_) webDisplay_->UntickAllAddresses();
    // The input follows the reset devices at once, as the next start would
    // have it; a run keeps its input to its end.
    if (!GetMessungLaeuft()) WMMainNotify(kNotifyInputAssign, kDefaultInputAssign);
    SaveResetSettings();
}

// What the reset told the user lasts: the device values that only the audio
// dialog writes go with the same save as every other setting.
void TVTProMaster::SaveResetSettings() {
    const platform::RegistrySaveScope oneSave;
    bool removed = false;
    {
        platform::Registry reg;
        removed = reg.OpenKey(kSettingsKey, true) && RemoveResetValuesWrittenElsewhere(settingsTable_, reg) &&
                  reg.CloseKey();
    }
    if (SaveEverySetting() && !removed) AddEventMessage(GetLangText(kSettingsNotSavedText), true, true);
}
