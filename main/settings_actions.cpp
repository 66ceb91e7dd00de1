// The main window's side of the settings dialogs: it fills them from its
// settings, shows them and, on OK, takes every value back, writes the
// registry and brings the result into force. The dialogs never touch the
// registry themselves.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include "audio/vu_meter_thread.h"
#include "main/main_window.h"
#include "main/web_display.h"
#include "main/sftp_upload_service.h"
#include "platform/registry.h"
#include "remote/dmx_data.h"
#include "remote/ip_handling.h"
#include "remote/web_tls.h"
#include "reports/name_creator.h"
#include "reports/sftp_manager.h"
#include "reports/symbolic_path.h"
#include "settings/basic_settings_dialog.h"
#include "settings/certificate_dialog.h"
#include "settings/measurement_options_dialog.h"
#include "settings/modal_runner.h"
#include "settings/regulation_choice_dialog.h"
#include "settings/options_dialog.h"
#include "store/measurement_store.h"
#include "store/password_encryption.h"
#include "store/preset_handler.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/palette.h"
#include "ui_kit/system_services.h"
#include "ui_kit/window_fitting.h"

namespace {

// Stored into fields_.statusMessung while the options dialog is open; at the end it stays only
// when logoOnStop is set, otherwise the status goes back to 0.
constexpr int32_t kStatusOptionsOpen = 6;
// Handed to the Art-Net output once the dialog closes, whichever way it closed, to end its set-up
// mode.
constexpr int32_t kArtNetSetupOff = -1;
// Posted with kNotifyArtNetSetup while the options are open, after the DMX data was backed up.
constexpr int32_t kArtNetSetupDark = 255;
constexpr int32_t kRedrawAfterOptions = 3;
// A new certificate phrase shorter than this leaves the stored, enciphered one as it was.
constexpr int kShortestKeyPhrase = 4;

// x 0 centres over the window; x > 0 is the left edge, x < 0 the right edge
// at -x; y likewise for the top and the bottom edge.
QPoint OptionsPosition(const QWidget& window, const QSize& size, int32_t x, int32_t y) {
    // Centred first, so an axis given as 0 keeps the centre. Example: window at (100,50), 800x600,
    // dialog 400x300 gives (300,200); x = -1200 then moves the left edge to 800, so the right edge
    // sits at 1200.
    QPoint at = window.geometry().topLeft();
    at.rx() += static_cast<int>(std::nearbyint((window.width() - size.width()) / 2.0));
    at.ry() += static_cast<int>(std::nearbyint((window.height() - size.height()) / 2.0));
    // A positive x is an absolute screen coordinate, not an offset from the window.
    if (x > 0) at.setX(x);
    if (x < 0) at.setX(-x - size.width());
    if (y > 0) at.setY(y);
    if (y < 0) at.setY(-y - size.height());
    return FitRectToWorkArea(QRect(at, size));
}

}  // namespace

// Each named action is wired only if it exists in the window; a missing one is skipped without
// error.
void TVTProMaster::WireSettingsActions() {
    WireMeasurementMenuActions();
    const std::pair<const char*, void (TVTProMaster::*)()> items[] = {
        {"aSelMV", &TVTProMaster::aSelMVExecute},
        {"aEditMv", &TVTProMaster::EditUserPreset},
        {"DoGrundeinstellung", &TVTProMaster::ShowGrundeinstellung},
        {"mmEOptionen", &TVTProMaster::mmEOptionenClick}};
    for (const auto& [name, action] : items) {
        QAction* item = NamedItem(this, name);
        if (item == nullptr) continue;
        item->setEnabled(true);
        // The structured binding is copied into an init-capture, since a lambda cannot capture a
        // binding directly before C++20. Allows is checked at click time, because a run may have
        // started after the wiring.
        connect(item, &QAction::triggered, this, [this, action = action] {
            if (Allows(RunAction::ChangeSettings)) (this->*action)();
        });
    }
}

// The check is repeated here because the method can also be called outside the wired action.
void TVTProMaster::aSelMVExecute() {
    TVTPresetHandler* handler = presetHandler.load();
    if (handler == nullptr || !Allows(RunAction::ChangeSettings)) return;
    TSelectMV dialog(this);
    CentreOnOwner(dialog);
    // Language 2 preselects by the preset's InfoE name; any other language uses InfoD.
    dialog.SetCurrentPresetByName(language.load() == 2 ? curPreset.InfoE : curPreset.InfoD);
    const int answer = RunModal(dialog);
    // Runs before the answer is checked, so problems from the preset scan are reported even when
    // the dialog is cancelled.
    ReportPresetLoadProblems();
    if (answer != 1) return;
    const int32_t id = dialog.GetPresetId();
    // An id the handler rejects leaves the current preset, curPreset and the saved settings
    // untouched.
    if (!handler->IsValidPresetId(id)) return;
    // The choice must be current before GetPreset(-1), which reads the current preset.
    handler->SetCurrent(id);
    // Kept as a choice rather than an id, so EditUserPreset can find it again with IdOfChoice
    // after the preset list was rebuilt.
    lastPreset = handler->ChoiceOfId(id);
    curPreset = handler->GetPreset(-1);
    ApplyRunSettings();
    SaveEverySetting();
}

// StopFindPeak comes before anything else, so the search is ended even when the method returns
// early.
void TVTProMaster::EditUserPreset() {
    StopFindPeak();
    TVTPresetHandler* handler = presetHandler.load();
    // The start's own checks open the options too: the door is its menu item.
    if (handler == nullptr || GetMessungLaeuft()) return;
    // The -2 slot is what the dialog edits; a copy taken here is written back on cancel, undoing
    // its changes.
    const TVTPreset before = handler->GetPreset(-2);
    TOptionenMessung dialog(this);
    // The dialog is scaled down to the work area before it is centred, so the centring uses its
    // final size.
    ShrinkToWorkArea(dialog, LogicalDpiOf(this), [&dialog](double dpi) { dialog.ApplyScale(dpi); });
    CentreOnOwner(dialog);
    dialog.InitUserPreset(before);
    const bool taken = RunModal(dialog) == 1;
    if (taken) {
        TDaten* store = defaultDaten.load();
        // The decimals reach curPreset and the store before ApplyRunSettings, which hands
        // curPreset.naKoS to the store again.
        curPreset.naKoS = dialog.GetDecimals();
        if (store != nullptr) store->SetNKS(curPreset.naKoS);
        if (peakDisplay_) peakDisplay_->FitPeakFont();
        settings_.bCheckCal = dialog.IsKalStart();
        settings_.bCheckMax = dialog.IsMaxHeadroom();
        settings_.bCalStop = dialog.IsKalEnde();
        if (store != nullptr) SaveDefaultStore(*store);
        // A save in the dialog lists the preset folders again: the preset
        // chosen last is looked up by its file in the list as it is now.
        handler->SetCurrent(handler->IdOfChoice(lastPreset));
        ApplyRunSettings();
    } else {
        // Only the -2 slot is restored; curPreset, the store and settings_ keep their earlier
        // values on cancel.
        handler->SetPreset(-2, before);
    }
    // Runs after either answer, like the save and the redraw below, so a cancelled edit still
    // reports scan problems.
    ReportPresetLoadProblems();
    SaveEverySetting();
    ShowNextRunInGraph();
    if (pbRunten_) pbRunten_->Invalidate();
}

// Preset files read by a scan (at the start, after a save or an import) that
// were not wholly understood go to the event list: their values are defaults.
void TVTProMaster::ReportPresetLoadProblems() {
    TVTPresetHandler* handler = presetHandler.load();
    if (handler == nullptr) return;
    // Sent with box set and tray clear: during a run each line goes into the run's messages;
    // otherwise it opens a box unless unattended.
    for (const QString& problem : handler->TakeLoadProblems()) AddEventMessage(problem, false, true);
}

// The dialog's values are only taken back on OK; Cancel changes no setting.
void TVTProMaster::ShowGrundeinstellung() {
    StopFindPeak();
    TGrundeinstellung dialog(this);
    bool confirmedBefore = settings_.grundEin;
    dialog.SetVuAssign(fields_.VUAssign.load());
    const int32_t assign = inputAssign.load();
    // Only the two known assignments say how many microphones there are.
    if (assign != 1 && assign != 3) confirmedBefore = false;
    // Assignment 3 shows two microphones; 1 and every other value show one.
    dialog.SetMikroanzahl(assign == 3 ? 2 : 1);
    // Hidden for the whole modal dialog and shown again after either answer.
    HideRunten();
    dialog.SetUsePw(allowPW);
    dialog.SetForcePw(forcePW);
    dialog.SetPrecision(settings_.precision);
    dialog.SetEKal(settings_.kalErinnern);
    dialog.SetEOff(settings_.offErinnern);
    dialog.SetIntervallO(settings_.offIntervall);
    dialog.SetIntervallK(settings_.kalIntervall);
    dialog.SetSKal(settings_.kalOnStart);
    dialog.SetSOff(settings_.offOnStart);
    if (RunModal(dialog) == 1) {
        // The VU layout is rebuilt only when the assignment really changed.
        if (dialog.GetVuAssign() != fields_.VUAssign.load()) {
            fields_.VUAssign.store(dialog.GetVuAssign());
            UpdateVuLayout();
        }
        // Receives whether the microphone count was confirmed before this dialog, not after.
        SetMicConfig(confirmedBefore, dialog.GetMikroanzahl() == 2);
        allowPW = dialog.GetUsePw();
        forcePW = dialog.GetForcePw();
        settings_.kalErinnern = dialog.GetEKal();
        settings_.offErinnern = dialog.GetEOff();
        settings_.kalIntervall = dialog.GetIntervallK();
        settings_.offIntervall = dialog.GetIntervallO();
        settings_.kalOnStart = dialog.GetSKal();
        settings_.offOnStart = dialog.GetSOff();
        settings_.precision = dialog.GetPrecision();
        // Set only on OK, so a cancelled first dialog leaves the basic settings unconfirmed.
        settings_.grundEin = true;
        SaveEverySetting();
    }
    ShowRunten();
    DrawVuLabels();
}

// A held peak needs resetting only while the peak never returns by itself.
void TVTProMaster::ShowResetVuPeakItem() {
    if (QAction* resetPeak = NamedItem(menuBar(), "resetVuPeak")) resetPeak->setVisible(settings_.rlz.load() == 0);
}

void TVTProMaster::ShowOptionen(int32_t page, int32_t x, int32_t y) {
    // The wait cursor covers the filling of the dialog and is lifted before it runs modally.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StopFindPeak();
    TDMXData* dmx = dmxData.load();
    if (dmx != nullptr) {
        // Backup slot 0 is restored on cancel; on OK the dialog's DMX changes stand.
        dmx->BackItUp(0);
        PostMainNotify(kNotifyArtNetSetup, kArtNetSetupDark);
    }
    fields_.statusMessung.store(kStatusOptionsOpen);
    TOptionsHooks hooks;
    // The time-server check reports false when no time server exists.
    hooks.startTsCheck = [this](const QString& host, TTimeCheckAnswered answered) {
        return timeServer_ && timeServer_->StartCheck(host, std::move(answered));
    };
    hooks.cancelTsCheck = [this] {
        if (timeServer_) timeServer_->CancelCheck();
    };
    hooks.manageCertificate = [this](QWidget* owner, QPoint at, QString& path, QString& phrase) {
        // Without a stored password the certificate is checked against an empty one.
        const QString stored = CertificatePassword(settings_.theKeyName).value_or(QString());
        // Owned by the options dialog, which stays on top, so it opens above it.
        TSSLManager manager(owner != nullptr ? owner : this, [stored](const QString& file) { return CheckCertificateFile(file, stored); });
        manager.SetCertFileName(path);
        manager.move(FitRectToWorkArea(QRect(at, manager.size())));
        // On cancel the function returns false and leaves path and phrase as they were.
        if (RunModal(manager) != 1) return false;
        path = manager.GetCertFileName();
        phrase = manager.GetPw();
        return true;
    };
    TvtpOptionen dialog(this, std::move(hooks));
    dialog.move(OptionsPosition(*this, dialog.size(), x, y));
    FillOptions(dialog);
    dialog.Select_Window(page);
    QApplication::restoreOverrideCursor();
    const int result = RunModal(dialog);
    if (result == 1) {
        // Remembered only on OK; a cancelled dialog keeps the page chosen before.
        lastOptionsPage_ = dialog.GetSelectedWindowID();
        // The web server restarts with the options, so the new phrase comes first.
        const QString newPhrase = dialog.GetSSLPW();
        if (newPhrase.length() >= kShortestKeyPhrase)
            settings_.theKeyName = EncipherText(newPhrase, TCipherKind::Twofish, THashKind::Sha256,
                                                QString::fromLatin1(kCertKeyPhrase));
        // Everything but the key phrase is taken back, written and brought into force from here.
        TakeOptions(dialog);
    } else {
        if (dmx != nullptr) dmx->RestoreBackUp(0);
        // Undoes changes made since FillOptions took the symbolic-path backup.
        if (nameCreator_ != nullptr) nameCreator_->RestoreBackUp();
    }
    // Art-Net leaves set-up mode on either answer, then runs only when DMX data exists and is in
    // use; without DMX data it is stopped.
    if (artNet_) {
        artNet_->SetArtNetSetupMode(kArtNetSetupOff);
        if (dmx != nullptr && dmx->GetUseIt())
            artNet_->StartArtNet();
        else
            artNet_->StopArtNet();
    }
    // The display data is refreshed from the default store, which OK may have changed (its draw
    // interval, for instance).
    if (TDaten* display = fields_.AnzeigeDaten.load(); display && defaultDaten.load())
        defaultDaten.load()->CopyTo(*display);
    PostMainNotify(kNotifyForceValueRedraw, kRedrawAfterOptions);
    // Left at the options-open status only when logoOnStop is set.
    fields_.statusMessung.store(logoOnStop ? kStatusOptionsOpen : 0);
}

void TVTProMaster::FillOptions(TvtpOptionen& dialog) {
    TDaten* store = defaultDaten.load();
    dialog.SetLogoOnStop(logoOnStop);
    dialog.SetPeakRelease(settings_.rlz.load());
    dialog.SetPort(settings_.ipPort);
    // BlinkMode is passed as unsigned; TakeOptions stores it back unconverted.
    dialog.SetBlinkMode(static_cast<uint32_t>(BlinkMode.load()));
    const TColor colours[4] = {printColorLeq, printColorLeqK, printColorPeak, printColorGrid};
    for (int i = 0; i < 4; ++i) dialog.SetPrintColor(i, colours[i]);
    dialog.SetOWPrompt(settings_.overWritePrompt);
    for (int area = 0; area < 4; ++area) dialog.SetAreaElement(area, areaChannel[area].load());
    dialog.SetShowInfoOnClick(settings_.showInfo);
    dialog.SetShowLeqBar(settings_.showProgress);
    dialog.SetUseSSL(settings_.doSSL);
    dialog.SetCertFile(settings_.theCertFile);
    dialog.SetBlockWin(blockWinExit);
    dialog.SetAutoFn(settings_.doAutoFileName);
    dialog.SetUseFn(settings_.doFileName);
    dialog.fnl = settings_.sRecFileName;
    dialog.dnl = settings_.sRecDir;
    dialog.SetAutoStart(settings_.autoStart);
    dialog.SetReadOnly(settings_.makeReadOnly);
    dialog.SetClModes(clModePre, clModePost);
    dialog.SetClPreset(clModePreset);
    // Called after SetAutoStart so the dialog sees the value just set.
    dialog.checkAutoStart();
    // The name and folder lists are shown only after fnl and dnl were assigned above.
    dialog.showFNL();
    dialog.showDNL();
    // Without a store the dialog offers 60 as the save interval, though GetSaveIntervalSec reports
    // 10 then.
    dialog.SetSaveInterval(store != nullptr ? store->GetDrawInterval() : 60);
    dialog.SetRecordingTimes(recPre, recPost, recMax);
    dialog.SetRecPeak(recRecordP);
    dialog.SetUseRecSubDir(recUseSubDir);
    dialog.SetCheckKStart(settings_.checkKorrStart);
    dialog.SetCheckKSetup(settings_.checkKorrSetup);
    dialog.SetMinKorrSpl(store != nullptr ? store->GetMinKorrSpl() : -60);
    dialog.SetMusikKorr(store != nullptr && store->GetMusicKorr());
    dialog.SetAllowCalc(AllowKorrCalc);
    dialog.SetSymFolder(nameCreator_ != nullptr && nameCreator_->GetUseSymbolicPath());
    // The backup is taken while filling, so a cancel restores the state the dialog opened with.
    if (nameCreator_ != nullptr) nameCreator_->DoBackUp();
    dialog.SetAELimit(settings_.aeLimit);
    dialog.SetAEMode(settings_.aeMode);
    dialog.SetUseMyDocs(settings_.useMyDocuments);
    dialog.SetTsUse(settings_.tsUse);
    dialog.SetTsStartup(settings_.tsStartUp);
    dialog.SetTsStart(settings_.tsStart);
    dialog.SetTsEnd(settings_.tsEnd);
    dialog.SetTsHost(settings_.tsHost);
    dialog.SetTSShowInfo(settings_.tsShowInfo);
    if (TSFTPManager* sftp = sftpManager.load()) {
        dialog.SetSFTP(sftp->GetHost(), sftp->GetUser(), sftp->GetPW(), sftp->GetSubDir(), sftp->GetPort(),
                       sftp->GetUseV6(), sftp->GetSavePW(), sftp->GetOverWrite());
        dialog.SetSFTPUse(sftp->GetAutoTrans());
    }
}

void TVTProMaster::TakeOptions(TvtpOptionen& dialog) {
    TDaten* store = defaultDaten.load();
    for (int area = 0; area < 4; ++area) areaChannel[area].store(dialog.GetAreaElement(area));
    settings_.showInfo = dialog.GetShowInfoOnClick();
    settings_.showProgress = dialog.GetShowLeqBar();
    settings_.theCertFile = dialog.GetCertFile();
    // SSL stays off when the certificate file does not exist, even if it was ticked.
    settings_.doSSL = QFileInfo::exists(settings_.theCertFile) && dialog.GetShowSSL();
    blockWinExit = dialog.GetBlockWin();
    if (hBlocker_) hBlocker_->FollowBlockWinExit();  // a run under way refuses the shut-down as ticked now
    printColorLeq = dialog.GetPrintColor(0);
    printColorLeqK = dialog.GetPrintColor(1);
    printColorPeak = dialog.GetPrintColor(2);
    printColorGrid = dialog.GetPrintColor(3);
    settings_.autoStart = dialog.GetAutostart();
    settings_.makeReadOnly = dialog.GetReadOnly();
    if (store != nullptr) store->SetMinKorrSpl(dialog.GetMinKorrSpl());
    clModePre = dialog.GetClModePre();
    clModePost = dialog.GetClModePost();
    clModePreset = dialog.GetClPreset();
    settings_.tsHost = dialog.GetTsHost();
    // The time server gets the new host at once; the other time settings are only stored here.
    if (timeServer_) timeServer_->SetHost(settings_.tsHost);
    settings_.tsUse = dialog.GetTsUse();
    settings_.tsStartUp = dialog.GetTsStartup();
    settings_.tsStart = dialog.GetTsStart();
    settings_.tsEnd = dialog.GetTsEnd();
    settings_.tsShowInfo = dialog.GetTsShowInfo();
    // Stored before ShowResetVuPeakItem, whose menu item shows only when rlz is 0.
    settings_.rlz.store(dialog.GetPeakRelease());
    ShowResetVuPeakItem();
    settings_.aeLimit = dialog.GetAELimit();
    settings_.aeMode = dialog.GetAEMode();
    settings_.doAutoFileName = dialog.GetAutoFn();
    settings_.doFileName = dialog.GetUseFn();
    settings_.sRecFileName = dialog.fnl;
    settings_.sRecDir = dialog.dnl;
    settings_.useMyDocuments = dialog.GetUseMyDocs();
    BlinkMode.store(dialog.GetBlinkMode());
    if (store != nullptr) store->SetDrawInterval(dialog.GetSaveInterval());
    recPre = dialog.GetRecBefore();
    recPost = dialog.GetRecAfter();
    recMax = dialog.GetRecMax();
    recRecordP = dialog.GetRecPeak();
    recUseSubDir = dialog.GetUseRecSubDir();
    settings_.checkKorrStart = dialog.GetCheckKStart();
    settings_.checkKorrSetup = dialog.GetCheckKSetup();
    settings_.overWritePrompt = dialog.GetOWPrompt();
    if (store != nullptr) store->SetMusicKorr(dialog.GetMusikKorr());
    settings_.ipPort = dialog.GetPort();
    if (TIpHandling* ips = ipHandling.load()) {
        // Ticks the user changed are the choice now: a chosen adapter that is
        // not here, which the page does not show, is no longer part of it.
        bool changed = false;
        // Every adapter's state is set even once a change was found; the short-circuit only skips
        // the comparison.
        for (int32_t i = 0; i < ips->GetNumIps(); ++i) {
            changed = changed || ips->GetIpState(i) != dialog.IsIpActive(i);
            ips->SetIpState(i, dialog.IsIpActive(i));
        }
        // Missing adapters are forgotten only when at least one tick differs from before.
        if (changed) ips->ForgetMissingAdapters();
    }
    if (TSFTPManager* sftp = sftpManager.load()) {
        sftp->SetHost(dialog.GetSFTPHost());
        sftp->SetUser(dialog.GetSFTPUser());
        sftp->SetSavePW(dialog.GetSFTPSavePW());
        sftp->SetPW(dialog.GetSFTPpw());
        sftp->SetSubDir(dialog.GetSFTPSubDir());
        sftp->SetPort(dialog.GetSFTPPortId());
        sftp->SetUseV6(dialog.GetSFTPUseV6());
        sftp->SetOverWrite(dialog.GetSFTPOver());
        sftp->SetAutoTrans(dialog.GetSFTPUse());
    }
    AllowKorrCalc = dialog.GetAllowCalc();
    logoOnStop = dialog.GetLogoOnStop();
    // Taken last before ApplyOptions, which reads the symbolic-path flag back for the display.
    if (nameCreator_ != nullptr) nameCreator_->SetUseSymbolicPath(dialog.GetSymFolder());
    // Must follow every assignment above, since it saves and applies the members they set.
    ApplyOptions();
}

// Everything taken back is written and brought into force.
void TVTProMaster::ApplyOptions() {
    {
        // The Leq bar's switch is kept with the rest, in the same save.
        const platform::RegistrySaveScope oneSettingsSave;
        {
            platform::Registry reg;
            // The key is written only if it opens; CloseKey runs either way before the scope's
            // joint save.
            if (reg.OpenKey(kSettingsKey, true)) reg.WriteBool(QStringLiteral("showProgress"), settings_.showProgress);
            reg.CloseKey();
        }
        SaveEverySetting();
    }
    // Saved outside the joint registry save, after it finished.
    if (TDaten* store = defaultDaten.load()) SaveDefaultStore(*store);
    // The VU level calculation starts afresh under the new options; nothing happens when no VU
    // thread runs.
    if (TVuThread* vu = workers_->VuThread()) vu->resetLevelCalc();
    SetSymbolicPathDisplay(nameCreator_ != nullptr && nameCreator_->GetUseSymbolicPath());
    // The run settings come into force before the web server and time sync follow the new options.
    ApplyRunSettings();
    ApplyWebServerSetting();
    SyncWebTime();
}
