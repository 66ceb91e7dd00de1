// How the program ends: the close request, the power check and the order in
// which the window stops the workers, saves what it holds and frees it.
#include <QCloseEvent>
#include <QDir>

#include <cmath>

#include "audio/audio_back_ends.h"
#include "audio/audio_start_stop.h"
#include "main/graph_view.h"
#include "main/main_window.h"
#include "main/web_display.h"
#include "main/session_end_watch.h"
#include "main/unattended_answers.h"
#include "main/sftp_upload_service.h"
#include "main/zoom_window.h"
#include "platform/registry.h"
#include "store/measurement_store.h"
#include "store/preset_handler.h"
#include "platform/user_dialogs.h"
#include "ui_kit/message_box.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/system_services.h"
#include "ui_kit/text_table.h"
#include "audio/wasapi_devices.h"

namespace {

constexpr double kTimeJumpSeconds = 10.0;
constexpr double kSecondsPerDay = 86400.0;

}  // namespace

TVTProMaster::~TVTProMaster() { FormDestroy(); }

// The settings of the next measurement; a failed save is told, since the
// next start would begin with the defaults.
void TVTProMaster::SaveDefaultStore(TDaten& store) {
    QString why;
    try {
        if (!store.SaveToFile(defaultDatenDatei_, QString())) why = GetLangText(1587);
    } catch (const std::exception& e) {
        why = QString::fromLocal8Bit(e.what());
    }
    if (why.isEmpty()) return;
    const QString file = QDir::toNativeSeparators(defaultDatenDatei_);
    if (Unattended()) {
        TellUnanswered(QStringLiteral("%1: %2").arg(file, why));
    } else {
        AskMessage(QStringLiteral("%1\r\n%2").arg(file, why), 0, 101, 0, 0, 1054, this);
    }
}

void TVTProMaster::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery()) {
        event->accept();
        WindowGoes();
    } else {
        event->ignore();
    }
}

// The program ends once no window of it is left. A notice still on show, or
// one that comes while the end goes on, would stand by no window, with
// nobody to close it, and one shown after the window went kept the program
// running without a window: from now on notices go to the log.
void TVTProMaster::WindowGoes() {
    windowGone_ = true;
    if (unattended_) unattended_->TellPopups();
    CloseInfoWindow();
}

bool TVTProMaster::FormCloseQuery() {
    CloseInfoWindow();
    CloseProtocolWindow();
    if (windowsEnde_) return true;
    if (GetMessungLaeuft()) {
        canSetForeGround_ = false;
        AskMessage(GetLangText(76) + QStringLiteral("\r\n") + GetLangText(77), 0, 78, 0, 0, 1054, this);
        canSetForeGround_ = true;
        return false;
    }
    if (!EndDialogPasswordConfirmed() || !EndDialogVerificationSettled()) return false;
    if (AskMessageIds(80, 101, 1125, 0, 208, this) != platform::kMessageRight) return false;
    // The finish of a run asks for the hints itself.
    if (!hEOM_ && !HintsSettledForExit()) return false;
    // A run stopped but still waiting in its end dialog is finished as Done
    // would finish it: with the password typed there, its hints, read-only,
    // and no restore offered at the next start.
    FinishFromEndDialog(1);
    return true;
}

// Leaving finishes the run with the end dialog's password. One typed only
// once, or mistyped in its repeat, could lock the user out of their own
// report: the exit is refused with the dialog's own complaint, as Done is.
bool TVTProMaster::EndDialogPasswordConfirmed() {
    if (!hEOM_ || hEOM_->PasswordConfirmed()) return true;
    AskMessage(hEOM_->PasswordComplaint(), 0, 948, 0, 0, 1054, this);
    if (hEOM_) hEOM_->Show();  // the answer may have taken a session's end
    return false;
}

// A changed text in the hints editor would go with the window unseen. The
// user decides as at the finish of a run; closing the question stays.
bool TVTProMaster::HintsSettledForExit() {
    if (!hintsEditor_ || !hintsEditor_->IsChanged()) return true;
    hintsEditor_->BringToFront();
    const QString question = GetLangText(69) + QStringLiteral("\r\n\r\n") + GetLangText(70);
    const int answer = AskMessageTexts(question, GetLangText(71), GetLangText(403), GetLangText(843), this);
    if (answer != platform::kMessageLeft && answer != platform::kMessageRight) return false;
    EndHinweise(answer == platform::kMessageRight);
    return true;
}

// Only the answer: a logout may still be called off after a yes, and the
// program must then go on as it was. The end that comes is told on its own.
bool TVTProMaster::QueryEndSession() { return !(GetMessungLaeuft() && blockWinExit); }

void TVTProMaster::EndSessionStop() {
    CloseInfoWindow();
    CloseProtocolWindow();
    if (!GetMessungLaeuft() && !hEOM_) {
        // Nobody can be asked now: the editor's text is kept, as the end of
        // a run at a session end keeps it.
        EndHinweise(true);
        return;
    }
    AddEventMessage(GetLangText(865), false, false);
    if (GetMessungLaeuft()) {
        StopMessung(2);
        return;
    }
    // Stopped already, the end dialog was still open. Its password counts
    // only once confirmed; the user learns why the file opens without one.
    if (!hEOM_->PasswordConfirmed()) AddEventMessage(GetLangText(1372), false, false);
    FinishFromEndDialog(2);
}

// The session's end reaches the program as a signal or a desktop logout: a
// running measurement is stopped and saved without questions, then the
// window closes.
void TVTProMaster::WatchSessionEnd() {
    if (sessionEndWatch_ != nullptr) return;  // the start sequence may run again
    SessionEndCallbacks callbacks;
    callbacks.refuseLogout = [this] { return !QueryEndSession(); };
    callbacks.sessionEnding = [this] {
        // The quit that follows the window's own close is no session end.
        if (formCreated_ && !isVisible()) return;
        SessionEnds();
    };
    callbacks.terminationRequested = [this](int) { SessionEnds(); };
    sessionEndWatch_ = new TSessionEndWatch(std::move(callbacks), this);
}

// Whatever waits for an answer now is cancelled and asks nothing more: the
// session's end gives nobody the time to answer.
void TVTProMaster::SessionEnds() {
    windowsEnde_ = true;
    unattended_->Begin();
    CancelOpenModalWindows();
    CloseInfoWindow();
    if (!formCreated_) return;  // the creation sees the flag where it waited
    EndSessionStop();
    close();
}

void TVTProMaster::EndWithoutDisplay() {
    displayLost_ = true;
    try {
        SessionEnds();
        FormDestroy();
    } catch (...) {
        // The process ends next whatever happened: what was saved stays saved.
    }
}

void TVTProMaster::TellUnanswered(const QString& text) {
    AddEventMessage(text, false, false);
    if (!windowsEnde_ || windowGone_) NoteUnattended(text);
}

// The log keeps what nobody saw; during an automatic start the tray shows
// it too, and the run takes it into its messages once it has started.
void TVTProMaster::NoteUnattended(const QString& text) {
    LogLine(text);
    if (!autoStartPending_) return;
    heldStartNotes_ << text;
    ShowTrayEvent(text);
}

bool TVTProMaster::CheckPowerStatus() {
    isAkku_ = false;
    const bool onMains = IsOnMains(true);
    if (pbStatus_) pbStatus_->Invalidate();
    if (onMains) return true;
    isAkku_ = true;
    QString text = GetLangText(1184);
    if (IsBatteryLow(false)) text = GetLangText(1185) + QStringLiteral("\r\n\r\n") + text;
    AskMessage(text, 0, 1183, 0, 0, 1054, this);
    return false;
}

void TVTProMaster::TimeChanged() {
    SyncWebTime();
    if (!GetMessungLaeuft()) return;
    const platform::TDateTime now = platform::SystemLocalNow();
    const double wholeSeconds = std::trunc(std::fabs(now - zeitSpeicher_) * kSecondsPerDay);
    if (wholeSeconds <= kTimeJumpSeconds) return;
    AddEventMessage(GetLangText(925) + QStringLiteral(": ") + EventTimeText(now), true, false);
}

// Every worker stops before what it reads is freed; the settings and the
// default store are saved while everything still exists.
void TVTProMaster::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    platform::Registry::SetDamageListener({});
    // The settings go in one save; what the rest of the exit writes, with
    // IamRunning cleared last, in one more.
    const platform::RegistrySaveScope oneExitSave;
    StopWebDisplay();
    delete sessionEndWatch_;  // no session end reaches a window being destroyed
    sessionEndWatch_ = nullptr;
    mainReady.store(false);
    if (workers_) workers_->StopClockThread();
    leaving_ = true;
    StopRemoteOutputs();
    if (graphView_) graphView_->StopTimer();
    CloseZoomWindow();
    EditKorrDone(false);
    if (formCreated_) StopAudioIn();
    audioBackEnds_.reset();  // ends a test signal still playing while its device object exists
    if (TDaten* store = defaultDaten.load(); store && formCreated_) SaveDefaultStore(*store);
    if (formCreated_) SaveEverySetting();
    ReleaseReportObjects(formCreated_);
    FreeMidiDevice();
    CloseInfoWindow();
    if (workers_) {
        workers_->StopCalcer();
        fields_.hVuThread.store(nullptr);
        workers_->StopVuThread();
    }
    FinishCalLog();
    FreeLocationStore();
    delete fields_.AnzeigeDaten.exchange(nullptr);
    delete messDaten.exchange(nullptr);
    delete defaultDaten.exchange(nullptr);
    delete presetHandler.exchange(nullptr);
    wasapiLayer.store(nullptr);
    wasAudio_.reset();
    if (formCreated_ || endedWhileStarting_) WriteIamRunning(false);
    platform::UnregisterWindow(handle_);
    mainWnd.store(0);
    DestroyRemoteOutputs();
    sftpUpload_.reset();
    EndCalibrationServices();
    RegisterMainWindowServices(nullptr);
    if (unattended_) unattended_->End();
}
