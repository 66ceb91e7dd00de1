// The main window's handlers of the notification message. Workers, callbacks
// and dialogs post a code and an argument; the handler runs here, on the GUI
// thread, in the order of the posts.
#include <utility>

#include "audio/audio_device_setup.h"
#include "audio/audio_start_stop.h"
#include "main/graph_view.h"
#include "main/main_window.h"
#include "main/vu_meter_view.h"
#include "store/measurement_store.h"
#include "ui_kit/info_window.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"

namespace {

constexpr int32_t kInfoAnswerChangeDisplay = 3;
constexpr int32_t kInfoAnswerCalibrate = 6;
constexpr int32_t kInfoAnswerAudioSetup = 1;
constexpr int32_t kInfoAnswerCorrection = 5;
constexpr int32_t kInfoAnswerStartSequence = 7;
constexpr int32_t kInfoAnswerStartSequenceToo = 8;

}  // namespace

void TVTProMaster::RegisterNotifications() {
    // A changed assignment restarts the input and rebuilds the meter's layout;
    // not once the window is closing: its stop waits with the events running,
    // and a change still queued then would start the input again while the
    // window frees what the input fills. Once the window has gone for the
    // program's end (a run finished by it gives its microphones back), no
    // device opens any more: the settings keep the assignment for the next
    // start.
    dispatch_.Add(kNotifyInputAssign, [this](int32_t assignment) {
        if (leaving_) return;
        if (windowGone_) {
            if (!tryToStart_) settings_.assignBeforeRun = assignment;
            return;
        }
        ChangeInputAssign(assignment);
    });
    dispatch_.Add(kNotifyClockTick, [this](int32_t) {
        zeitSpeicher_ = platform::SystemLocalNow();
        RepaintTickPanels();
        RepaintValuesOnTick();
    });
    dispatch_.Add(kNotifyVuRefresh, [this](int32_t) {
        if (vuView_) vuView_->PaintBuffer();
    });
    dispatch_.Add(kNotifyInfoAnswer, [this](int32_t answer) { InfoAnswer(answer); });
    dispatch_.Add(kNotifyVuLayout, [this](int32_t) {
        if (vuView_) vuView_->RebuildVuScale();
    });
    // The next run's data start afresh. A run being started, measured or
    // finished owns the settings, the calculation and the values on show:
    // the fresh start waits until that run is finished or its start ended.
    dispatch_.Add(kNotifyNewEventData, [this](int32_t) {
        if (RunOwnsSettings()) {
            eventDataResetHeld_ = true;
            return;
        }
        if (TDaten* store = defaultDaten.load()) store->InitValues();
        if (TKorrLocation* locations = LocationStore()) locations->Clear();
        ApplyRunSettings();
    });
    dispatch_.Add(kNotifyDeviceLine, [](int32_t) { UpdateSoundLabel(); });
    dispatch_.Add(
        kNotifyNewValues,
        [this](int32_t argument) {
            if (argument == kNewValuesBlock) calcRestartedLast_ = false;  // the calculation works again
            UpdateValues(argument == kNewValuesBlock);
        },
        true);
    dispatch_.Add(kNotifyStatusText, [this](int32_t) {
        if (pbInfoMessung_) pbInfoMessung_->Invalidate();
    });
    dispatch_.Add(kNotifyThreadFailure, [this](int32_t code) { ReportThreadFailure(code); });
    dispatch_.Add(kNotifyStatusLine, [this](int32_t) {
        if (pbStatus_) pbStatus_->Invalidate();
    });
    // The level graph: 2 renders the display copy, 51 and 256 show the result.
    dispatch_.Add(
        kNotifyGraphRedraw,
        [this](int32_t) {
            if (graphView_) graphView_->RedrawGraph();
        },
        true);
    for (uintptr_t repaint : {kNotifyGraphCursor, kNotifyGraphRepaint}) {
        dispatch_.Add(
            repaint,
            [this](int32_t) {
                if (graphView_) graphView_->RepaintGraph();
            },
            true);
    }
    dispatch_.Add(kNotifyForceValueRedraw, [this](int32_t) { ForceValueRedraw(); });
    RegisterRunNotifications();
    RegisterEventNotifications();
    RegisterFrontNotifications();
    dispatch_.Add(kNotifyDisplayElementChosen, [this](int32_t answer) { DisplayElementChosen(answer); });
    RegisterRemoteNotifications();
    RegisterCalibrationNotifications();
    // The audio start asks for the calibration status as everyone else does:
    // the device it started on may be the calibrated one or not.
    dispatch_.AddSameAs(kNotifyCalStatusDevice, kNotifyCalStatus);
    RegisterAudioNotifications();
    RegisterCorrectionNotifications();
    RegisterViewerNotifications();
}

// The measurement run: storing, stopping, the end dialog and the limit states.
void TVTProMaster::RegisterRunNotifications() {
    dispatch_.Add(kNotifyNewSaveRecord, [this](int32_t id) { StoreNewValues(id); });
    dispatch_.Add(kNotifyPeriodicBackup, [this](int32_t) { PeriodicBackup(); });
    dispatch_.Add(kNotifyBlockClosed, [this](int32_t block) { BlockClosed(block); });
    dispatch_.Add(kNotifyBlockProtocol, [this](int32_t argument) { BlockProtocolPosted(argument); });
    dispatch_.Add(kNotifyPlannedDurationReached, [this](int32_t mode) {
        if (GetMessungLaeuft() && PlannedEndReached()) StopMessung(mode);
    });
    dispatch_.Add(kNotifyAudioFailure, [this](int32_t) { AudioFailureStop(); });
    dispatch_.Add(kNotifyHintsCancel, [this](int32_t) { EndHinweise(false); });
    dispatch_.Add(kNotifyHintsSave, [this](int32_t) { EndHinweise(true); });
    dispatch_.Add(kNotifyShowHints, [this](int32_t position) { ShowHintsEditor(position); });
    // Done was pressed while the run waited; a late post finds another phase.
    dispatch_.Add(kNotifyEndDialogDone, [this](int32_t) {
        if (Allows(RunAction::Finish)) FinishFromEndDialog(1);
    });
    dispatch_.Add(kNotifyNewPeakMax, [this](int32_t) { TakeMaxPeak(); });
    dispatch_.Add(kNotifyNewLeqMax, [this](int32_t) { TakeMaxLeq(); });
    dispatch_.Add(kNotifyPeakState, [this](int32_t state) { PeakState(state); });
    dispatch_.Add(kNotifyLeqKState, [this](int32_t state) { LeqKState(state); });
    dispatch_.Add(kNotifyLeqState, [this](int32_t state) { LeqState(state); });
}

bool TVTProMaster::RunOwnsSettings() const {
    switch (Phase()) {
    case RunPhase::StartDialog:
    case RunPhase::Measuring:
    case RunPhase::StopQuestion:
    case RunPhase::EndDialog:
    case RunPhase::Finishing: return true;
    default: return false;
    }
}

void TVTProMaster::ReleaseHeldEventDataReset() {
    if (std::exchange(eventDataResetHeld_, false)) PostMainNotify(kNotifyNewEventData, 0);
}

void TVTProMaster::WMMainNotify(uintptr_t code, intptr_t argument) {
    if (observeNotifications_) observeNotifications_(code, argument);
    dispatch_.Dispatch(code, argument, leaving_);
}

void TVTProMaster::InfoAnswer(int32_t code) {
    // These two keep the window that asked open while the start sequence runs.
    if (code == kInfoAnswerStartSequence || code == kInfoAnswerStartSequenceToo) {
        RunStartSequenceAgain();
        return;
    }
    CloseAnsweredInfoWindow();
    if (code == kInfoAnswerChangeDisplay) SelectDisplayElement(pickArea.load());
    // The window offered these while idle; a run begun or waiting since must
    // keep its input, its preset and its calibration.
    if (!Allows(RunAction::Calibrate)) return;
    // As the calibration menu item: an open location-text editor comes first.
    if (code == kInfoAnswerCalibrate) CalibrateUnlessEditingLocations(false);
    if (code == kInfoAnswerCorrection) aGetKorrExecute();
    if (code == kInfoAnswerAudioSetup && Allows(RunAction::ChangeSettings)) aSelectSCExecute();
}

void TVTProMaster::CloseInfoWindow() {
    if (TinfoWindow* window = infoWindow.exchange(nullptr)) {
        window->hide();
        window->deleteLater();
    }
}

// An answer closes the window that gave it. One that comes after a newer
// notice took its place (its button clicked as the newer one came) acts, but
// leaves the newer notice to be read.
void TVTProMaster::CloseAnsweredInfoWindow() {
    TinfoWindow* window = infoWindow.load();
    if (window != nullptr && window->Answered()) CloseInfoWindow();
}

void TVTProMaster::UpdateVuLayout() {
    PostMainNotify(kNotifyVuLayout, 0);
    PostMainNotify(kNotifyVuRefresh, 5);
}

void TVTProMaster::DrawVuLabels() {
    if (vuView_) vuView_->RebuildVuScale();
}
