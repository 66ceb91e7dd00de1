// The start of a measurement: the ways in, the checks that may stop or
// divert it, the preparation of the three stores, the choice of the file
// name and the switch into the running state. All on the GUI thread. The
// running flag is the very last thing a start sets: until then the
// calculation's records and blocks are not stored.
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "audio/audio_start_stop.h"
#include "audio/calculation_thread.h"
#include "audio/value_reader.h"
#include "audio/vu_meter_thread.h"
#include "main/crash_markers.h"
#include "main/main_window.h"
#include "main/measurement_parameter_texts.h"
#include "main/save_dialogs.h"
#include "store/measurement_store.h"
#include "store/measuring_preset.h"
#include "store/preset_handler.h"
#include "ui_kit/services/midi_services.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/system_services.h"
#include "ui_kit/services/calibration_services.h"
#include "ui_kit/services/report_naming_services.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/target_file.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int32_t kTargetFreeSpaceMB = 300;
constexpr double kLowestStartLevelDb = -100.0;
// The calculation resets within a cycle or two; a thread that does not answer
// in this time is not waited for further.
constexpr int kCalcResetWaitMs = 2500;
// A meter restarted just before a start (a wizard cancelled, settings
// applied, another device opened) fills its window within a few of its
// rounds once samples come. The check waits for that only while samples
// come in: a chain that delivers nothing for a few rounds is judged at once,
// and none is waited for longer than the bound.
constexpr auto kMeterSettleWait = std::chrono::milliseconds(1000);
constexpr auto kMeterQuietWait = std::chrono::milliseconds(250);
constexpr auto kMeterSettlePoll = std::chrono::milliseconds(10);

// Answers of the pre-start dialogs.
constexpr int32_t kStartGo = 0;
constexpr int32_t kStartCancel = 1;
constexpr int32_t kStartInfoStart = 2;
constexpr int32_t kStartCalibrate = 3;
constexpr int32_t kStartOptions = 4;
constexpr int32_t kStartDataEntry = 5;

// Display elements the start makes sure are shown.
constexpr int32_t kElementLeqK = 1;
constexpr int32_t kElementLeq = 2;

// Leaves tryToStart clear and repaints what the start may have changed on
// every way out, early ends included; what has to see the start over runs
// once the flag is clear.
class StartGuard {
public:
    StartGuard(bool& flag, std::function<void()> repaint, std::function<void()> over)
        : flag_(flag), repaint_(std::move(repaint)), over_(std::move(over)) {
        flag_ = true;
    }
    ~StartGuard() {
        repaint_();
        flag_ = false;
        over_();
    }
    StartGuard(const StartGuard&) = delete;
    StartGuard& operator=(const StartGuard&) = delete;

private:
    bool& flag_;
    std::function<void()> repaint_;
    std::function<void()> over_;
};

// The highest area (1..4) that shows element, 0 for none.
int32_t HighestAreaShowing(int32_t element) {
    for (int32_t area = 4; area >= 1; --area) {
        if (areaChannel[area - 1].load() == element) return area;
    }
    return 0;
}

// The level is judged once the meter's window holds the input of now: a
// level still rising from a restart would call a playing tone too low.
void AwaitSettledMeter(TVuThread& vu) {
    using Clock = std::chrono::steady_clock;
    const auto bound = Clock::now() + kMeterSettleWait;
    int64_t taken = vu.SamplesSinceReset();
    auto lastTaken = Clock::now();
    while (!vu.HasSettled()) {
        const auto now = Clock::now();
        if (now >= bound) return;
        if (const int64_t seen = vu.SamplesSinceReset(); seen != taken) {
            taken = seen;
            lastTaken = now;
        } else if (now - lastTaken >= kMeterQuietWait) {
            return;
        }
        std::this_thread::sleep_for(kMeterSettlePoll);
    }
}

}  // namespace

// --- The ways in ---

// Each way in asks nothing and changes nothing while the last run still
// waits for its finish: the DIN start would otherwise put its preset in
// place of the one that run's end dialog goes by.
void TVTProMaster::aMessungStartenExecute() {
    if (Allows(RunAction::Start) && IsLevelHighEnough()) StartMessung();
}

void TVTProMaster::StartDinMessung() {
    if (!Allows(RunAction::Start) || !IsLevelHighEnough()) return;
    if (TVTPresetHandler* handler = presetHandler.load()) {
        startBringsPreset_ = !(handler->GetPreset(kCurrentPresetId) == handler->GetPreset(kDinPresetId));
        handler->SetCurrent(kDinPresetId);
        curPreset = handler->GetPreset(-1);
    }
    StartMessung();
}

void TVTProMaster::aFreeStartExecute() {
    if (Allows(RunAction::Start)) StartMessung();
}

void TVTProMaster::AutoStartMessung() {
    if (windowsEnde_) return;
    // Refused (a dialog of the phase is open): nothing is left unattended.
    if (!Allows(RunAction::Start)) {
        EndUnattendedStart();
        return;
    }
    CloseInfoWindow();
    StartMessung();
    EndUnattendedStart();
}

bool TVTProMaster::IsLevelHighEnough() {
    TVuThread* vu = workers_->VuThread();
    if (vu == nullptr) return false;
    AwaitSettledMeter(*vu);
    double peak1 = 0.0, peak2 = 0.0, rms1 = 0.0, rms2 = 0.0;
    vu->getLevels(peak1, peak2, rms1, rms2);
    // Every back-end routes the measuring input to channel 1; the level-meter
    // assignment only chooses the side its bar is drawn on.
    if (rms1 > 0.0 && 20.0 * std::log10(rms1) > kLowestStartLevelDb) return true;
    return AskMessageTexts(QStringLiteral("Input level too low. Please check audio chain"), GetLangText(225),
                           GetLangText(225), GetLangText(403), this) == platform::kMessageLeft;
}

// --- The start ---

void TVTProMaster::StartMessung() {
    const bool bringsPreset = std::exchange(startBringsPreset_, false);
    // The ways in ask the run's phase; here only a second start inside a
    // start, or one under a running measurement, is kept out.
    if (tryToStart_ || GetMessungLaeuft()) return;
    bool inputSwitched = false;
    // A start that ends without its run leaves no run's offsets behind: an
    // input whose calibration is another's stands uncalibrated again.
    StartGuard guard(
        tryToStart_,
        [this, &inputSwitched] {
            if (!GetMessungLaeuft() && inputSwitched) GiveBackInputAssign();
            if (!GetMessungLaeuft()) ReleaseHeldEventDataReset();
            if (pbInfoMessung_) pbInfoMessung_->Invalidate();
            if (pbMInfo_) pbMInfo_->Invalidate();
            if (pbTopBar_) pbTopBar_->Invalidate();
        },
        [this] { TakeOffsetsOfTheInput(); });
    const bool automatic = settings_.autoStart;
    if (!automatic) CheckPowerStatus();
    if (infoPanels_) infoPanels_->ShowNewestEntries();
    StopFindPeak();
    lastLeqBarVal_ = -1;
    inputAssignLatch_ = inputAssign.load();
    settings_.assignBeforeRun = inputAssignLatch_;
    inputSwitched = true;
    const bool inputRan = IsInputRunning();
    // From the switch on, the input is the run's: the dialogs below let
    // events run, and a driver restarted meanwhile that fails must not hand
    // the run another device measuring under the driver's calibration.
    std::optional<RunStartInputSwitch> forTheRun(std::in_place);
    WMMainNotify(kNotifyInputAssign, 1);
    // An input lost since the switch to the measuring input alone has been
    // reported as lost: a run begun now would measure nothing.
    const auto inputLost = [inputRan] { return inputRan && !IsInputRunning(); };
    if (inputLost()) return;
    canSetForeGround_ = true;
    paintCount_ = oldEWFull_ = oldEW10_ = startLineIndex_ = 0;
    // A start that ends early leaves the finished run on show: the display
    // copy and the run values are replaced only once the run begins. A start
    // that brought another preset into force shows the next run's header, as
    // any preset that comes into force while idle does.
    ApplyRunSettings(!bringsPreset);
    // A run the calculation would leave idle would store nothing at all. The
    // event line is written here; the engine's own report of the refusal
    // then adds no second box. A moving Leq shorter than a minute the
    // calculation measures, but the run's file cannot hold it: the file
    // would say 30-minute intervals of a run that measured another Leq.
    const bool calculationRefuses = !TCalcer::AcceptsCurrentSetup();
    if (calculationRefuses || !IsStorableLeqDuration(curPreset.messungen[kPresetEntryLeq].Dauer)) {
        if (calculationRefuses) refusedSetupReported_ = true;
        const QString refusal = calculationRefuses ? RefusedSetupText(curPreset, GetKorr(0), GetKorr(1))
                                                   : UnstorableLeqText(curPreset, GetKorr(0), GetKorr(1));
        AddEventMessage(refusal, false, false);
        AskMessage(refusal + QStringLiteral("\r\n") + GetLangText(kStartNotBegunTextId), 0,
                   225, 0, 0, 1054, this);
        return;
    }
    // The run's time stamps carry the fresh offset; a cancelled wait starts
    // with the one there is.
    SyncWebTimeAndWait();
    if (windowsEnde_) return;  // the session ended while we waited
    fields_.recId.store(0);
    TDaten* store = defaultDaten.load();
    if (store == nullptr) return;
    RecordTitle = store->GetVeranstaltung().toLocal8Bit();

    // An input the calibration was not made on has no headroom to judge and
    // no calibration to show before the start: its own is none.
    const bool calibrationOfAnotherInput = CalibrationOfAnotherInput();
    const int32_t headroomQuantity = calibrationOfAnotherInput ? -1 : FindLimitAboveHeadroom();
    if (headroomQuantity >= 0) {
        ShowHeadroomError(headroomQuantity);
        return;
    }
    ApplyPresetToDefaultStore();
    const platform::TDateTime calTime = calibrationOfAnotherInput ? 0.0 : store->GetCalTime();

    if (store->GetKorrArt() < 0) {
        if (CalibrationServices* calibration = calibrationServices()) calibration->DoKorrektur();
        if (store->GetKorrArt() < 0) return;
    }

    int32_t answer = ChooseSaveName();
    targetFileWhy_.clear();
    const int32_t fileCheck = CheckTargetFile(store->GetSaveName(), kTargetFreeSpaceMB, &targetFileWhy_);
    QString autoStartNote;
    if (automatic) {
        if (!ChooseAutoStartTarget(fileCheck, autoStartNote)) return;
        answer = kStartGo;
    } else if (answer == kStartGo) {
        CalibrationServices* calibration = calibrationServices();
        answer = calibration != nullptr ? calibration->ShowStartInfo(calTime, fileCheck) : kStartInfoStart;
        if (answer == kStartInfoStart) answer = kStartGo;
        // Without the calibration subsystem the chain's headroom cannot be
        // judged, so no measurement starts from the menu.
        if (answer == kStartGo) answer = calibration != nullptr ? calibration->CheckHeadroom() : kStartCancel;
    }
    // The dialogs let events run: a session that ended meanwhile starts nothing.
    if (windowsEnde_) return;
    if (answer != kStartGo) {
        forTheRun.reset();
        // What the answer opens (a calibration above all) is no part of the
        // run: it finds the microphones the user set up.
        GiveBackInputAssign();
    }
    switch (answer) {
    case kStartGo:
        if (inputLost()) return;
        StartPrepared();
        // After the start, which clears the event list, so that the run keeps it.
        if (!autoStartNote.isEmpty() && GetMessungLaeuft()) AddEventMessage(autoStartNote, false, false);
        return;
    case kStartCalibrate:
        if (CalibrationServices* calibration = calibrationServices()) calibration->RunCalibration();
        return;
    case kStartOptions:
        EditUserPreset();
        return;
    case kStartDataEntry:
        EditMessungData();
        return;
    default:
        return;
    }
}

// A start that ends before its run hands the input back as the user set it
// up: with the reference microphone, whose calibration a Cancel must not
// cost. An input lost meanwhile is not opened again here (its box offers the
// set-up), and the end of the session opens nothing: both only take the
// assignment, which the settings keep.
void TVTProMaster::GiveBackInputAssign() {
    if (windowsEnde_ || leaving_) return;
    if (IsInputRunning()) {
        WMMainNotify(kNotifyInputAssign, inputAssignLatch_);
    } else {
        inputAssign.store(inputAssignLatch_ > 1 && !CanUseSecondIn() ? 1 : inputAssignLatch_);
        UpdateVuLayout();
    }
    settings_.assignBeforeRun = 0;
}

void TVTProMaster::ApplyPresetToDefaultStore() {
    TDaten* store = defaultDaten.load();
    const auto& entries = curPreset.messungen;
    QString regulation = curPreset.vor;
    if (settings_.autoStart) regulation += QStringLiteral(" (") + QStringLiteral("Auto-Start") + QStringLiteral(")");
    store->SetVorschrift(regulation);
    fields_.messInputLevel.store(static_cast<double>(fields_.KalWasVol.load()));
    if (store->GetLastOffTime() < store->GetCalTime()) {
        store->SetOffTimeVor(store->GetCalTime());
        store->SetOffValVor(0.0);
    } else {
        store->SetOffValVor(store->GetLastOffValue());
        store->SetOffTimeVor(store->GetLastOffTime());
    }
    store->SetOffTimeNach(0.0);
    store->SetShowLeq(settings_.dLeq);
    store->SetShowLeqK(settings_.dLeqK);
    store->SetShowPeak(settings_.dPeak);
    store->SetProtStatus(entries[kPresetEntryLeq].Status, entries[kPresetEntryLeqK].Status,
                         entries[kPresetEntryPeak].Status);
    store->SetLEQDauer(entries[kPresetEntryLeq].Dauer);
    store->SetLEQKurzDauer(entries[kPresetEntryLeqK].Dauer);
    store->SetPeakWerte(entries[kPresetEntryPeak].Dauer);
    store->SetFilter(0, entries[kPresetEntryLeq].Filter);
    store->SetFilter(1, curPreset.linkLeqK ? entries[kPresetEntryLeq].Filter : entries[kPresetEntryLeqK].Filter);
    store->SetFilter(2, entries[kPresetEntryPeak].Filter);
    store->SetVTVersion(getVersionID());
    store->SetOffValNach(0.0);
    store->SetPrecision(settings_.precision);
}

// The start proper, once every check and dialog agreed.
void TVTProMaster::StartPrepared() {
    TDaten* store = defaultDaten.load();
    RefreshEventZoom(false);
    HideTrayIcon();
    events_.Clear();
    if (pbInfoMessung_) pbInfoMessung_->Invalidate();
    CloseProtocolWindow();
    if (wertCreate.load() == nullptr) return;

    fields_.lastBackup.store(CorrectedNow());
    fields_.statusMessung.store(2);
    ++statusInfo_;
    keepAwake_.Take(GetLangText(101), GetLangText(76));
    if (hBlocker_) hBlocker_->BlockIt(handle_, GetLangText(76));
    SetInfoLine(GetLangText(297));
    memoLines_.clear();
    ResetRunValues();
    EditKorrDone(false);
    SetIdleMenus(false);

    // The report menu reaches this measurement from now on, also after Done.
    lastProt = store->GetSaveName();
    const QString name = lastProt.left(lastProt.size() - 4);
    {
        std::lock_guard lock(workers_->StartStopLock());
        if (CalibrationServices* calibration = calibrationServices()) calibration->ApplyCalibration();
    }
    EnsureLevelDisplays(curPreset);
    ResetLimitStates();
    const platform::TDateTime start = CorrectedNow();
    runStartUtc_.store(CorrectedUtcNow());
    store->SetStartTime(start);
    InitMessungDaten(name);
    ResetCalculationForRun();
    StartRecordNumbering();
    if (TDaten* display = fields_.AnzeigeDaten.load()) display->SetStartTime(start);
    if (ReportNaming* naming = reportNaming()) naming->IncRunningNumber();
    // A crash during the run restarts with the run's own settings: its
    // file, its displays, the next running number.
    SaveEverySetting();
    // A backup that could not even begin is told once the run is on, so
    // that its messages keep it.
    const bool backupsNotStarted = std::exchange(crashProtectionOff_, false);
    SetMessungLaeuft(name + QStringLiteral(".VTM"), start);
    if (backupsNotStarted) ShowCrashProtection(false);
    if (MidiServices* midi = MidiObject()) midi->SendStatusInfo(1);
}

// The record ids start again at 1 with the reset. A record closed before
// it may still have its notification queued; once the reset is done, the
// value reader holds none of those records, so the notification finds
// nothing of this run to store (see StoreNewValues). Without the wait, the
// run could take the old records for its own or skip its first ones.
void TVTProMaster::ResetCalculationForRun() {
    TCalcer* calculation = calcer.load();
    if (calculation == nullptr) return;
    const uint64_t request = calculation->ResetCalculation();
    if (!calculation->Finished()) calculation->WaitForReset(request, kCalcResetWaitMs);
}

int32_t TVTProMaster::ChooseSaveName() {
    TDaten* store = defaultDaten.load();
    store->SetSaveName(QString());
    int32_t result = 1;
    if (settings_.doFileName) {
        const QString& fixed = settings_.sRecFileName;
        if (settings_.overWritePrompt && QFileInfo::exists(fixed)) {
            const QString question = QStringLiteral("The file: ") + QLatin1Char('\n') + fixed + QLatin1Char('\n') +
                                     QStringLiteral(" still exists.") + QStringLiteral("\n\n") +
                                     QStringLiteral("Do you want to replace it?");
            if (AskMessageTexts(question, QStringLiteral("Existing File Name"), GetLangText(403), GetLangText(1123),
                                this) != platform::kMessageRight) {
                return 1;
            }
        }
        store->SetSaveName(fixed);
        return 0;
    }
    if (settings_.doAutoFileName && QFileInfo(settings_.sRecDir).isDir()) {
        ReportNaming* naming = reportNaming();
        const QString automatic = naming != nullptr ? naming->CreateSaveName(CorrectedNow()) : QString();
        if (!automatic.isEmpty()) {
            // A second run of the same day must not take the first one's file.
            store->SetSaveName(FreeTargetName(settings_.sRecDir + QLatin1Char('/') + automatic));
            return 0;
        }
    }
    const platform::SaveFileAnswer chosen =
        platform::userDialogs()->AskSaveFile(ReportSaveRequest(fields_.userPfad, settings_.overWritePrompt, this));
    if (chosen.ok()) {
        store->SetSaveName(chosen.path);
        result = 0;
    }
    return result;
}

// An automatic start whose fixed or automatic name gave nothing: a name made
// of the corrected start time in the user folder, never the previous run's.
QString TVTProMaster::FallbackSaveName() const {
    if (fields_.userPfad.isEmpty()) return QString();
    const QDateTime now = platform::ToQDateTime(CorrectedNow());
    return FreeTargetName(fields_.userPfad + QLatin1Char('/') + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                          QStringLiteral(".vtm"));
}

// Nobody answers an automatic start, so it never measures toward a file it
// cannot write: it takes a name of its own instead, and without a usable one
// it does not start. A disk with little room is no reason for an unattended
// machine not to measure: the run takes its file and its events say so.
bool TVTProMaster::ChooseAutoStartTarget(int32_t fileCheck, QString& note) {
    TDaten* store = defaultDaten.load();
    const QString chosen = store->GetSaveName();
    const QString autoStart = QStringLiteral("Auto-Start: ");
    if (fileCheck == kTargetFileOk) return true;
    if (fileCheck == kTargetFileLowSpace) {
        note = autoStart + TargetFileProblemText(fileCheck, QString()) + QStringLiteral(": ") + chosen;
        return true;
    }
    const QString fallback = FallbackSaveName();
    if (fallback.isEmpty()) {
        AddEventMessage(GetLangText(1590), true, false);
        return false;
    }
    QString why;
    const int32_t fallbackCheck = CheckTargetFile(fallback, kTargetFreeSpaceMB, &why);
    if (fallbackCheck != kTargetFileOk && fallbackCheck != kTargetFileLowSpace) {
        AddEventMessage(autoStart + TargetFileProblemText(fallbackCheck, why) + QStringLiteral(": ") + fallback, true,
                        false);
        return false;
    }
    if (!chosen.isEmpty()) {
        note = autoStart + TargetFileProblemText(fileCheck, targetFileWhy_) + QStringLiteral(": ") + chosen +
               QStringLiteral(" -> ") + fallback;
    }
    if (fallbackCheck == kTargetFileLowSpace) {
        if (!note.isEmpty()) note += QStringLiteral("; ");
        note += autoStart + TargetFileProblemText(fallbackCheck, QString()) + QStringLiteral(": ") + fallback;
    }
    store->SetSaveName(fallback);
    return true;
}

void TVTProMaster::InitMessungDaten(const QString& name) {
    if (name.isEmpty()) return;
    TDaten* run = messDaten.load();
    TDaten* store = defaultDaten.load();
    if (run == nullptr || store == nullptr) return;
    ResetVuPeakLatch();
    run->SetLEQmax(0.0, 0.0);
    run->SetLEQKmax(0.0, 0.0);
    run->SetPeakMax(0.0, 0.0);
    run->SetDaten(*store);
    if (!(store->GetCalTime() > 0.0) || CalibrationOfAnotherInput()) MarkRunWithoutCalibration(*run);
    ResetMidiOutputs();
    crash_markers::MarkMeasurementOpen();
    run->SetNKS(curPreset.naKoS);
    store->SetNKS(curPreset.naKoS);
    crashProtectionOff_ = !run->InitMessung(fields_.basisPfad);
    store->SetSaveName(defaultDatenDatei_);
    if (settings_.tsStart && settings_.tsUse) AddTimeServerStamp();
    if (TDaten* display = fields_.AnzeigeDaten.load()) run->CopyTo(*display);
}

// The default store keeps the calibration for the input it was made on;
// only the run's copy loses it. The kind no calibration method has is what
// the report reads as "no valid data", in older readers too. Its headroom
// is that of the value it measures with.
void TVTProMaster::MarkRunWithoutCalibration(TDaten& run) {
    constexpr int32_t kNoCalibrationKind = -1;
    constexpr int32_t kReferenceOfCalibration = 1;
    constexpr int32_t kTextNotDone = 739;
    run.SetCalArt(kNoCalibrationKind);
    run.SetCalTime(0.0);
    run.SetCalVal(0.0);
    run.SetCalText(GetLangText(kTextNotDone));
    run.SetRechMax(CalValueInForce());
    run.SetSplRef(kReferenceOfCalibration, 0.0);
    run.SetOffTimeVor(0.0);
    run.SetOffValVor(0.0);
}

void TVTProMaster::SetMessungLaeuft(const QString& fileName, platform::TDateTime startTime) {
    TDaten* run = messDaten.load();
    memoLines_ << DateTimeText(startTime) + QStringLiteral(": ") + GetLangText(425) + QLatin1Char(' ');
    memoLines_ << QString();
    ReportNaming* naming = reportNaming();
    memoLines_ << (naming != nullptr ? naming->SymbolicPath(fileName) : fileName);
    memoLines_ << QStringLiteral("***");
    QString status = GetLangText(41) + DateTimeText(run->GetStartTime());
    startLineIndex_ = 0;
    blocksWithLines_ = 0;
    ++runNumber_;
    emergencyCopy_.clear();  // the new run has no emergency copy yet
    if (TDaten* store = defaultDaten.load(); store != nullptr && store->GetIsInterval()) {
        memoLines_ << DateText(startTime) + QStringLiteral(", ") + TimeText(startTime) + QLatin1Char(' ') +
                          GetLangText(425);
        startLineIndex_ = static_cast<int32_t>(memoLines_.size()) - 1;
        if (const QString next = NextPeriodTime(); !next.isEmpty()) status += GetLangText(74) + next;
    }
    SetStatusInfo(0, status);
    SetStatusInfo(2, fileName);
    crash_markers::MarkRunStarted(startTime);
    const double limit = run->GetRealLimit(0);
    leqPercentRef.store(std::pow(10.0, limit / 10.0) * 0.01);
    werteClipLatch_ = 0;
    blockClipLatch_ = 0;
    clipCounter.store(0);
    messungLaeuft_.store(true);
}

// --- Small steps of the start ---

void TVTProMaster::ShowHeadroomError(int32_t quantity) {
    const TDaten* store = defaultDaten.load();
    QString label;
    if (store != nullptr) {
        const int32_t lang = language.load();
        label = quantity == 0 ? store->GetLEQLabel(lang) : quantity == 1 ? store->GetLEQKLabel(lang)
                                                                         : store->GetPeakLabel();
    }
    const QString text = QStringLiteral(
                             "The headroom is not sufficent to monitor the limit of\r\n%s. No measurement "
                             "possible\r\n\r\nPlease modify the limit or repeat calibration")
                             .replace(QStringLiteral("%s"), label);
    AskMessageTexts(text, GetLangText(226), QString(), GetLangText(1126), this);
}

void TVTProMaster::EnsureLevelDisplays(const TVTPreset& preset) {
    const auto& entries = preset.messungen;
    int32_t leqArea = HighestAreaShowing(kElementLeq);
    const int32_t leqKArea = HighestAreaShowing(kElementLeqK);
    if (entries[kPresetEntryLeq].Status > 0 && leqArea == 0) {
        leqArea = leqKArea == 1 ? 2 : 1;
        areaChannel[leqArea - 1].store(kElementLeq);
    }
    if (entries[kPresetEntryLeqK].Status > 0 && leqKArea == 0) {
        areaChannel[leqArea == 1 ? 1 : 0].store(kElementLeqK);
    }
}

void TVTProMaster::ResetLimitStates() {
    statusPeak_ = statusLeq_ = statusLeqK_ = -1;
    // A level over its limit at the start must get its "Exceed" again.
    isOverLeq_ = isOverLeqK_ = isOverPeak_ = false;
    limitOverLatch_ = 0;
    recId_ = 0;
}

void TVTProMaster::SetIdleMenus(bool idle) {
    for (QAction* action : {startAction_, dinStartAction_, freeStartAction_, resetSettingsAction_}) {
        if (action) action->setVisible(idle);
    }
    if (stopAction_) {
        stopAction_->setVisible(!idle);
        stopAction_->setEnabled(true);  // a run's end dialog disabled it
    }
    // A run keeps the regulation and settings it started with: its limits,
    // the graph's limit line, the maxima and the report all belong to them,
    // and re-applying settings mid-run would restart the maxima.
    for (const char* name : {"AuswahlMessung", "aSelMV", "Durcken1", "miDaten", "mmEOptionen"})
        if (QAction* item = findChild<QAction*>(QLatin1String(name))) item->setVisible(idle);
    if (QMenu* settings = findChild<QMenu*>(QStringLiteral("mmEinstellung"))) settings->menuAction()->setVisible(idle);
    SetImmiMenus(idle);
    // The top bar offers what the menus offer.
    if (pbTopBar_) pbTopBar_->Invalidate();
}

void TVTProMaster::BuildMeasureMenu() {
    measureMenu_ = menuBar()->addMenu(GetLangText(224));
    startAction_ = measureMenu_->addAction(GetLangText(225));
    connect(startAction_, &QAction::triggered, this, [this] { aMessungStartenExecute(); });
    dinStartAction_ = measureMenu_->addAction(QStringLiteral("Messung DIN15905-5 starten"));
    connect(dinStartAction_, &QAction::triggered, this, [this] { StartDinMessung(); });
    // The start without the level check has no menu item of its own.
    freeStartAction_ = new QAction(this);
    connect(freeStartAction_, &QAction::triggered, this, [this] { aFreeStartExecute(); });
    stopAction_ = measureMenu_->addAction(GetLangText(227));
    stopAction_->setVisible(false);
    connect(stopAction_, &QAction::triggered, this, [this] {
        if (Allows(RunAction::Stop)) aStopMessungExecute();
    });
}
