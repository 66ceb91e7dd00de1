// The end of a measurement: the stop takes the calculation's last record and
// block, saves the file (with an emergency copy whenever a save fails or the
// session ends), and the finish saves it once more with the report password,
// marks it read-only, lets the computer sleep again and gives the input
// assignment back. GUI thread only.
#include <algorithm>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScopeGuard>

#include "audio/audio_device_setup.h"
#include "audio/audio_start_stop.h"
#include "audio/calculation_thread.h"
#include "audio/value_reader.h"
#include "main/crash_markers.h"
#include "main/main_window.h"
#include "main/save_dialogs.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "store/measuring_preset.h"
#include "ui_kit/services/midi_services.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/services/sftp_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/system_services.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int kCalcStopWaitMs = 2500;
constexpr int kSaveNameAttempts = 9;
constexpr int32_t kHintsBelowEndDialog = 5;
constexpr int64_t kMsPerMinute = 60 * 1000;
constexpr int32_t kDeviceNotRespondingHead = 199;
constexpr int32_t kDeviceNotRespondingTail = 200;
constexpr int32_t kAudioNotRunningHeader = 6;
constexpr int32_t kAudioSetupNotNowText = 1694;
constexpr int32_t kRepeatInWizardText = 1695;
constexpr int32_t kOkayText = 1054;
// The block notification's argument: the block's index in the low bits, the
// run it was posted in above them.
constexpr int kBlockIndexBits = 20;
constexpr int32_t kBlockIndexMask = (1 << kBlockIndexBits) - 1;
constexpr uint32_t kRunNumberMask = 0x7FF;

QString NotstopName(const QString& folder, int32_t n) {
    return QDir(folder).filePath(QStringLiteral("Notstop%1.vtm").arg(n));
}

QString UploadLeftText(const QString& file) { return GetLangText(1677).arg(QDir::toNativeSeparators(file)); }

}  // namespace

void TVTProMaster::StopMessung(int32_t mode) {
    // A stop finds something to stop only while the run is on; a stop while
    // idle would save the last measurement's store over its finished file.
    if (!GetMessungLaeuft()) return;
    if (mode != 2 && mode != 3) {
        // The question is the stop's own: no second door stops the run under it.
        if (stopQuestionOpen_) return;
        stopQuestionOpen_ = true;
        const int answer =
            AskMessageTexts(QStringLiteral("Sure to stop the Measurement?"), QStringLiteral("Security Check"),
                            QStringLiteral("Continue Measurement"), GetLangText(208), this);
        stopQuestionOpen_ = false;
        if (answer != platform::kMessageRight) return;  // declined: the run goes on exactly as it was
    }
    // While the question stood, the run may have been stopped another way
    // (its planned end, the session's end); it is stopped only once.
    if (!GetMessungLaeuft()) return;
    if (TDaten* run = messDaten.load()) run->SetOffTimeNach(0.0);
    canSetForeGround_ = false;
    StopRecording();
    // From here until its end dialog shows or its finish begins, the
    // stopped run is still being saved, with boxes and save dialogs of its
    // own: it is finishing, not idle.
    stopping_ = true;
    {
        std::lock_guard lock(workers_->StartStopLock());
        aufzeichnungStoppenExecute();
    }
    crash_markers::MarkRunStopped();
    AddStopTimeLine();
    const bool saved = SaveAtStop();
    stopping_ = false;
    // The run measured at the offsets it began with; what its input shows
    // from now on stands under the input's own calibration, or none.
    TakeOffsetsOfTheInput();
    fields_.statusMessung.store(0);
    if (MidiServices* midi = MidiObject()) midi->SendStatusInfo(2);
    ++statusInfo_;
    const bool askAtEnd = !curPreset.endDirect || curPreset.offCheck || pwLength != 0;
    // The session may have ended while the stop saved (its boxes and the
    // time server's stamp let the events run). Its end found the run stopped
    // and no end dialog to finish: nobody is left to answer one, so the stop
    // finishes the run as the session's end would.
    const int32_t finishMode = windowsEnde_ ? 2 : mode;
    if ((finishMode == 1 || finishMode == 3) && askAtEnd) {
        ShowEndDialog(finishMode, saved);
    } else {
        FinishMessung(finishMode, QString(), saved);
    }
    if (pbTopBar_) pbTopBar_->Invalidate();
    PostMainNotify(kNotifyGraphRedraw, 0);
    if (hBlocker_) hBlocker_->UnBlock();
    ResetStatusMessung();
}

// The run's own end lies its planned duration after its start, counted on
// the UTC line as the calculation counts it: a change of summer time within
// the run neither adds nor takes an hour. 0 for a run without one.
platform::TDateTime TVTProMaster::RunPlannedEndUtc() const {
    const TDaten* run = messDaten.load();
    const int64_t minutes = run != nullptr ? run->GetMessDauer() : 0;
    if (minutes <= 0) return 0.0;
    return platform::MsToDateTime(platform::DateTimeToMs(runStartUtc_.load()) + minutes * kMsPerMinute);
}

// The calculation asks for the planned end at every record from that end on
// until its next reset: a request made before this run's start reset it (the
// run before ended at its planned end) can be handled only once this run is
// on.
bool TVTProMaster::PlannedEndReached() const {
    const platform::TDateTime end = RunPlannedEndUtc();
    return end > 0.0 && platform::DateTimeToMs(CorrectedUtcNow()) >= platform::DateTimeToMs(end);
}

void TVTProMaster::aufzeichnungStoppenExecute() {
    messungLaeuft_.store(false);
    TDaten* run = messDaten.load();
    if (run == nullptr) return;
    if (settings_.tsEnd && settings_.tsUse) AddTimeServerStamp();
    if (TCalcer* calculation = calcer.load()) {
        calculation->StopIt();
        platform::WaitForAny({&calcStoppedEvent}, kCalcStopWaitMs);
    }
    // The record the stop closed was posted after the running flag went
    // off; it belongs to the measurement all the same.
    StoreRecordsUpTo(NewestRecordId());
    StoreIntervalClosedBeforeStop();

    TWertCreate* reader = wertCreate.load();
    TBlockDaten8 block = RunsOwnLastBlock();
    run->SetStopTime(block.ende > 0.0 ? block.ende : CorrectedNow());
    SetStatusInfo(0, GetLangText(101));
    block.clipCount = TakeNewClips(blockClipLatch_);
    const int32_t index = reader != nullptr ? run->AddBlock(block) : -1;
    run->SetPeakMax(maxPeak_, maxPeakTime_);
    run->SetLEQmax(dispMaxLeq.load(), dispMaxLeqTime.load());
    run->SetLEQKmax(dispMaxLeqK.load(), dispMaxLeqKTime.load());
    run->SetLEQ120(dispLeq120.load());
    run->SetLeqFull(dispLeqFull.load());
    SaveMeasurement(run->GetSaveName(), QString());  // the stop saves again and handles a failure
    if (TDaten* display = fields_.AnzeigeDaten.load(); display != nullptr && reader != nullptr) {
        display->AddBlock(block);
    }
    if (infoPanels_) infoPanels_->ShowNewestBlocks();
    if (pbInfoMessung_) pbInfoMessung_->Invalidate();
    // Blocks stored while their notification still waits get their lines
    // here, ahead of the stop's own; the late notification then finds none.
    WritePendingBlockProtocols();
    // A block the store refused has no lines of its own: the end of the
    // measurement is still worth its line.
    if (index < 0) WriteBlockProtocol(index);
}

// The interval the stop closed, or the newest one of this run. Without
// fixed intervals the calculation publishes none, and what it still holds
// closed before this run began (under an earlier preset, during a run or
// while idle): the run then ends with an empty block and the stop's own time.
TBlockDaten8 TVTProMaster::RunsOwnLastBlock() const {
    const TWertCreate* reader = wertCreate.load();
    const TDaten* run = messDaten.load();
    if (reader == nullptr || run == nullptr) return TBlockDaten8{};
    TBlockDaten8 block = reader->GetBlockData();
    const platform::TDateTime end = block.ende;  // a packed field: read by value
    return end > run->GetStartTime() ? block : TBlockDaten8{};
}

// A whole interval the calculation closed just before the stop has its
// notification handled only after the running flag went off, which ignores
// it; the stop stores it ahead of its own unfinished interval.
void TVTProMaster::StoreIntervalClosedBeforeStop() {
    TDaten* run = messDaten.load();
    const TWertCreate* reader = wertCreate.load();
    if (run == nullptr || reader == nullptr) return;
    TBlockDaten8 interval = reader->GetIntervalBlockData();
    platform::TDateTime storedUpTo = run->GetStartTime();
    if (const int32_t count = run->GetNumBlocks(); count > 0) {
        TBlockDaten8 newest{};
        run->GetBlock(count - 1, newest);
        const platform::TDateTime newestEnd = newest.ende;  // a packed field: read by value
        storedUpTo = std::max(storedUpTo, newestEnd);
    }
    if (interval.id <= 0 || interval.ende <= storedUpTo) return;
    interval.clipCount = TakeNewClips(blockClipLatch_);
    run->AddBlock(interval);
    if (TDaten* display = fields_.AnzeigeDaten.load()) display->AddBlock(interval);
}

int32_t TVTProMaster::BlockProtocolArgument(int32_t index) const {
    return static_cast<int32_t>((runNumber_ & kRunNumberMask) << kBlockIndexBits) | (index & kBlockIndexMask);
}

// A notification posted in an earlier run, or handled after the stop wrote
// every block's lines, finds nothing left to write.
void TVTProMaster::BlockProtocolPosted(int32_t argument) {
    const uint32_t postedIn = (static_cast<uint32_t>(argument) >> kBlockIndexBits) & kRunNumberMask;
    if (postedIn != (runNumber_ & kRunNumberMask) || !GetMessungLaeuft()) return;
    WritePendingBlockProtocols();
}

void TVTProMaster::WritePendingBlockProtocols() {
    const TDaten* run = messDaten.load();
    if (run == nullptr) return;
    while (blocksWithLines_ < run->GetNumBlocks()) WriteBlockProtocol(blocksWithLines_++);
}

void TVTProMaster::WriteBlockProtocol(int32_t index) {
    const TDaten* store = defaultDaten.load();
    const TDaten* run = messDaten.load();
    if (store == nullptr || run == nullptr || !store->GetIsInterval()) return;
    const int32_t decimals = store->GetNKS();
    const int32_t lang = language.load();
    const auto levelText = [decimals](double level) { return FixedText(level, decimals); };
    TBlockDaten8 block{};
    const bool known = index >= 0 && index < run->GetNumBlocks();
    if (known) {
        run->GetBlock(index, block);
        if (startLineIndex_ > 0 && startLineIndex_ < memoLines_.size()) {
            memoLines_.erase(memoLines_.begin() + startLineIndex_, memoLines_.end());
        }
        memoLines_ << GetLangText(425) + QStringLiteral(": ") + DateTimeText(block.start);
        const auto averagedLines = [&](int32_t quantity, const QString& label, double level, double highTime,
                                       int32_t limit, const QString& unitGap) {
            if (!run->InsProtokoll(quantity)) return;
            memoLines_ << (level > 0.0 ? label + QStringLiteral(": ") + levelText(level) + QStringLiteral(" dB")
                                       : QStringLiteral("---"));
            if (highTime > 0.0 && run->ForceProt(quantity)) {
                memoLines_ << label + QStringLiteral(" > ") + QString::number(limit) + unitGap + GetLangText(575) +
                                  QLatin1Char(' ') + DateTimeText(highTime);
            }
        };
        averagedLines(0, run->GetLEQLabel(lang), block.leq, block.LeqHighTime, run->GetMaxLEQ(),
                      QStringLiteral(" dB "));
        averagedLines(1, run->GetLEQKLabel(lang), block.leqK, block.LeqKHighTime, run->GetMaxLeqK(),
                      QStringLiteral("dB "));
        if (run->InsProtokoll(2)) {
            if (block.dBCMax > 0.0) {
                QString line = run->GetPeakLabel() + QStringLiteral(": ") + levelText(block.dBCMax) +
                               QStringLiteral(" dB") + QStringLiteral(", ") + DateTimeText(block.PeakHighTime);
                if (block.dBCMax > run->GetMaxPeak() && run->ForceProt(2)) {
                    line += QStringLiteral(" > ") + QString::number(run->GetMaxPeak()) + QStringLiteral(" dB");
                }
                memoLines_ << line;
            } else {
                memoLines_ << QStringLiteral("---");
            }
        }
    }
    // A block the store refused has no lines of its own: the end of the
    // measurement is still worth its line.
    const platform::TDateTime end = known ? block.ende : run->GetStopTime();
    memoLines_ << QStringLiteral("End") + QStringLiteral(": ") + DateTimeText(end);
    memoLines_ << QStringLiteral("***");
    // The next block's lines follow these instead of replacing them.
    startLineIndex_ = static_cast<int32_t>(memoLines_.size());
    if (GetMessungLaeuft() && known) {
        memoLines_ << DateText(block.ende) + QStringLiteral(", ") + TimeText(block.ende) + QLatin1Char(' ') +
                          GetLangText(425);
        startLineIndex_ = static_cast<int32_t>(memoLines_.size()) - 1;
    }
    if (pbInfoMessung_) pbInfoMessung_->Invalidate();
}

void TVTProMaster::AddStopTimeLine() {
    if (const TDaten* run = messDaten.load()) memoLines_ << DateTimeText(run->GetStopTime()) + GetLangText(64);
}

// --- Saving ---

bool TVTProMaster::SaveMeasurement(const QString& fileName, const QString& password) {
    TDaten* run = messDaten.load();
    if (run == nullptr || fileName.isEmpty()) return false;
    try {
        return run->SaveToFile(fileName, password);
    } catch (const std::exception&) {
        return false;
    }
}

bool TVTProMaster::SaveAtStop() {
    const TDaten* run = messDaten.load();
    if (run != nullptr && SaveMeasurement(run->GetSaveName(), QString())) return true;
    return SaveWithNewName();
}

bool TVTProMaster::SaveWithNewName() {
    TDaten* run = messDaten.load();
    if (run == nullptr) return false;
    const bool rescued = SaveNotstopFile();
    const QString whereCopy = rescued ? QStringLiteral("\r\n\r\n") + GetLangText(1671).arg(emergencyCopy_) : QString();
    if (Unattended()) {
        // Nobody is there to name another file: the emergency copy is what is saved.
        TellUnanswered(GetLangText(1621).arg(run->GetSaveName()) + whereCopy);
        return rescued;
    }
    AskMessageTexts(QStringLiteral("Unable to save the file %s. Please use an other filename")
                            .replace(QStringLiteral("%s"), run->GetSaveName()) +
                        whereCopy,
                    QStringLiteral("Could not Save!"), QString(), GetLangText(1126), this);
    QString chosen;
    bool saved = false;
    for (int attempt = 0; attempt < kSaveNameAttempts && !saved; ++attempt) {
        const platform::SaveFileAnswer answer =
            platform::userDialogs()->AskSaveFile(ReportSaveRequest(fields_.userPfad, settings_.overWritePrompt, this));
        if (answer.ok()) chosen = answer.path;
        saved = chosen.size() >= 4 && SaveMeasurement(chosen, QString());
    }
    if (saved) {
        run->SetSaveName(chosen);
        SetStatusInfo(2, chosen);  // the status line names the file the run is in
        lastProt = chosen;
        if (TDaten* store = defaultDaten.load()) store->SetSaveName(chosen);
    }
    return saved || rescued;
}

bool TVTProMaster::SaveNotstopFile() {
    if (messDaten.load() == nullptr) return false;
    const bool copied = SaveRunsEmergencyCopy();
    FinishFromEndDialog(2);
    return copied;
}

// A run has one emergency copy: a later emergency save brings it up to date
// instead of leaving a second one beside it that the user was never told of.
// A measurement folder that refuses the copy must not take the run with it:
// the data folder, where the crash backups live, takes it instead.
bool TVTProMaster::SaveRunsEmergencyCopy() {
    if (!emergencyCopy_.isEmpty() && SaveMeasurement(emergencyCopy_, QString())) return true;
    emergencyCopy_.clear();
    for (const QString& folder : {fields_.userPfad, fields_.basisPfad}) {
        if (folder.isEmpty()) continue;
        int32_t n = 0;
        while (QFileInfo::exists(NotstopName(folder, n))) ++n;
        if (SaveMeasurement(NotstopName(folder, n), QString())) {
            emergencyCopy_ = NotstopName(folder, n);
            return true;
        }
    }
    return false;
}

// --- The finish ---

void TVTProMaster::ShowEndDialog(int32_t mode, bool saved) {
    ReportServices* reports = reportServices();
    if (reports == nullptr) {
        FinishMessung(mode, QString(), saved);
        return;
    }
    savedAtStop_ = saved;
    // The run stays in its running state until the dialog is answered, but
    // there is nothing left to stop: the dialog is the way on.
    if (stopAction_) stopAction_->setEnabled(false);
    hEOM_ = reports->NewEndOfMeasurement(this);
    hEOM_->SetForceKal(curPreset.offCheck);
    hEOM_->Show();
}

void TVTProMaster::FinishFromEndDialog(int32_t mode) {
    // The doors (Done, leaving) ask the run's phase; the session's end and
    // the emergency copy finish the waiting run whatever else is open.
    if (!hEOM_) return;
    const QString password = hEOM_->GetPW();
    // Cleared before the finish, so that a nested call through the
    // emergency copy finds no dialog and returns.
    std::unique_ptr<TEndOfMeasurement> dialog = std::move(hEOM_);
    finishingFromEndDialog_ = true;
    const auto finished = qScopeGuard([this] { finishingFromEndDialog_ = false; });
    FinishMessung(mode, password, savedAtStop_);
    dialog->Hide();
}

RunPhase TVTProMaster::Phase() const {
    if (restoreOfferOpen_) return RunPhase::RestoreOffer;
    if (messungLaeuft_.load()) return stopQuestionOpen_ ? RunPhase::StopQuestion : RunPhase::Measuring;
    // The end dialog is taken away as its answer begins the finish.
    if (stopping_ || finishing_ || finishingFromEndDialog_) return RunPhase::Finishing;
    if (EndDialogOpen()) return RunPhase::EndDialog;
    // A start's own checks may open the calibration wizard: that is the start's.
    if (tryToStart_) return RunPhase::StartDialog;
    if (hCal_ != nullptr || hKF_ != nullptr || correctionWizardBeingMade_) return RunPhase::Wizard;
    return RunPhase::Idle;
}

void TVTProMaster::FinishMessung(int32_t mode, const QString& password, bool savedAtStop) {
    finishing_ = true;
    const auto finished = qScopeGuard([this] {
        finishing_ = false;
        ReleaseHeldEventDataReset();
    });
    TDaten* run = messDaten.load();
    bool copyWritten = savedAtStop;
    // Past the end dialog the run may hold hints, the verification and a
    // password that the stop's save did not; straight after the stop only
    // hints taken here are new.
    bool addedSinceStop = finishingFromEndDialog_;
    if (hintsEditor_) {
        if (mode == 2 || !hintsEditor_->IsChanged()) {
            EndHinweise(true);
        } else {
            hintsEditor_->BringToFront();
            const QString question = GetLangText(69) + QStringLiteral("\r\n\r\n") + GetLangText(70);
            const bool take = AskMessageTexts(question, GetLangText(71), GetLangText(403), GetLangText(843), this) ==
                              platform::kMessageRight;
            EndHinweise(take);
            addedSinceStop = addedSinceStop || take;
        }
    }
    SftpServices* sftp = sftpServices();
    const bool autoUpload = sftp != nullptr && sftp->AutoTransferOn();
    // Told in the run once, before a save that takes it into the file.
    bool uploadLeftTold = false;
    const auto tellUploadLeft = [&] {
        if (!autoUpload || !windowsEnde_ || run == nullptr || uploadLeftTold) return;
        TellUploadLeftInRun(*run);
        uploadLeftTold = true;
    };
    tellUploadLeft();
    QStringList failures;
    // The file that holds the whole run, once the saves are done.
    QString runFile;
    if (run != nullptr) {
        const QString own = run->GetSaveName();
        if (mode == 2) {
            copyWritten = SaveNotstopFile() || copyWritten;
            const bool ownSaved = SaveMeasurement(own, QString());
            copyWritten = ownSaved || copyWritten;
            // A failed save leaves the own file as the stop saved it, without
            // what came since: the emergency copy holds the run.
            if (!ownSaved && !emergencyCopy_.isEmpty()) runFile = emergencyCopy_;
            // Nobody read where the run went: the next start says it.
            if (windowsEnde_ && !ownSaved && !emergencyCopy_.isEmpty())
                crash_markers::NoteUntold(crash_markers::UntoldAtSessionEnd::EmergencyCopy, emergencyCopy_);
        } else if (SaveMeasurement(own, password)) {
            copyWritten = true;
        } else if (addedSinceStop) {
            // What came after the stop's save is in no file yet: it gets the
            // emergency copy and a name of its own, as a failed save at the
            // stop does. Without it, the stop's save (or its emergency copy
            // and report) already holds all there is.
            copyWritten = SaveWithNewName() || copyWritten;
            if (password.size() >= 2 && copyWritten && run->GetSaveName() == own) {
                failures << GetLangText(1588).arg(own);
            }
        }
        // The session may have ended under the saves' own boxes; the last
        // save below still takes the line into the run.
        tellUploadLeft();
        if (runFile.isEmpty()) runFile = run->GetSaveName();
        try {
            run->EndMessung(password, settings_.makeReadOnly);
        } catch (const std::exception&) {
            // The saves above already told what was written.
        }
    }
    SetIdleMenus(true);
    if (copyWritten) {
        crash_markers::MarkRunFinished();
    } else {
        // Nothing reached a file: the crash backups stay on offer at the next start.
        failures << GetLangText(1589).arg(fields_.userPfad);
    }
    keepAwake_.Release();
    PostMainNotify(kNotifyInputAssign, inputAssignLatch_);
    settings_.assignBeforeRun = 0;
    canSetForeGround_ = true;
    if (!failures.isEmpty() && Unattended()) {
        for (const QString& failure : failures) TellUnanswered(failure);
    } else if (!failures.isEmpty()) {
        AskMessageTexts(failures.join(QStringLiteral("\r\n\r\n")), QStringLiteral("Could not Save!"), QString(),
                        GetLangText(1126), this);
    }
    if (copyWritten && autoUpload && QFileInfo::exists(runFile)) UploadFinishedRun(*sftp, runFile, uploadLeftTold);
}

// The transfer window waits for a password, a Repeat or a Cancel; at the
// session's end nobody gives one, and the end must not wait for it. The
// run's own messages say so, taken into the file by the finish's saves.
void TVTProMaster::TellUploadLeftInRun(TDaten& run) {
    const QString text = UploadLeftText(run.GetSaveName());
    run.AddSms(text);
    AddEventMessage(text, false, false);
}

// Nobody was there to read that the upload was left: the next start names
// the file. The transfer window lets the events run, so the session may end
// under it too; the run was saved by then, and only the event list and the
// log can still say it.
void TVTProMaster::UploadFinishedRun(SftpServices& sftp, const QString& file, bool leftToldInRun) {
    if (!windowsEnde_ && sftp.UploadBySFTP(file)) return;
    if (!windowsEnde_) return;  // the transfer window told the user why
    if (!leftToldInRun) AddEventMessage(UploadLeftText(file), false, false);
    crash_markers::NoteUntold(crash_markers::UntoldAtSessionEnd::UploadLeft, file);
}

void TVTProMaster::ResetStatusMessung() {
    fields_.statusMessung.store(logoOnStop ? 6 : 0);
    ++statusInfo_;
}

// --- The hints editor ---

void TVTProMaster::ShowHintsEditor(int32_t position) {
    const TDaten* store = defaultDaten.load();
    ReportServices* reports = reportServices();
    if (store == nullptr || reports == nullptr) return;
    if (!hintsEditor_) {
        hintsEditor_ = reports->NewHintsEditor(this);
        hintsEditor_->SetTheHints(store->GetHinweisText());
        hintsEditor_->SetMessageInfo(handle_, kNotifyHintsCancel, kNotifyHintsSave);
        if (position != kHintsBelowEndDialog)
            hintsEditor_->ShowCentred();
        else if (hEOM_)
            hintsEditor_->ShowAt(QPoint(hEOM_->FrameGeometry().left(), hEOM_->FrameGeometry().bottom() + 1));
        else
            hintsEditor_->ShowAt(frameGeometry().topLeft());
    }
    hintsEditor_->BringToFront();
}

void TVTProMaster::EndHinweise(bool save) {
    if (!hintsEditor_) return;
    std::unique_ptr<THinweise> editor = std::move(hintsEditor_);
    try {
        if (save) {
            const QString hints = editor->GetTheHints();
            if (TDaten* store = defaultDaten.load()) store->SetHinweisText(hints);
            if (TDaten* run = messDaten.load()) run->SetHinweisText(hints);
        }
        editor->Hide();
    } catch (...) {
        // Closing the editor must never stop the finish.
    }
}

// --- The audio device stopped answering ---

// A run whose input is gone would go on storing nothing: it ends, and the
// event goes in before the stop's saves, so that the file says why.
bool TVTProMaster::EndRunOfLostInput(const QString& why) {
    if (!GetMessungLaeuft()) return false;
    AddEventMessage(why, false, false);
    StopMessung(2);
    QCoreApplication::processEvents();
    return true;
}

void TVTProMaster::AudioFailureStop() {
    QString text = QStringLiteral("The audio device selected") + QStringLiteral("\r\n") + fields_.CurrentDeviceName +
                   QStringLiteral("\r\n") + QStringLiteral("does not respond.") + QStringLiteral("\r\n\r\n");
    if (EndRunOfLostInput(GetLangText(kDeviceNotRespondingHead) + fields_.CurrentDeviceName +
                          GetLangText(kDeviceNotRespondingTail)))
        text += QStringLiteral("The measurment has been stopped.") + QStringLiteral("\r\n\r\n");
    if (fields_.IOMode.load() == 1) StopAudioIn();
    if (!Allows(RunAction::ChangeSettings)) {
        TellAudioSetupClosed(text);
        return;
    }
    text += QStringLiteral("To change the audio device settings\r\nselect YES, \r\nto exit the software select NO.");
    const int answer = AskMessageTexts(text, GetLangText(6), GetLangText(208), GetLangText(20), this);
    if (answer == platform::kMessageLeft) {
        close();
    } else if (answer == platform::kMessageRight) {
        OpenAudioSetupFromFailureBox();
    }
}

// Over a wizard or a dialog of a run the set-up does not open: the box says
// what works instead and offers no button that would be refused. A wizard's
// Repeat opens the input again once its device is back.
void TVTProMaster::TellAudioSetupClosed(QString text) {
    text += GetLangText(Phase() == RunPhase::Wizard ? kRepeatInWizardText : kAudioSetupNotNowText);
    const bool mayLeave = Allows(RunAction::Leave);
    const int answer = AskMessageTexts(text, GetLangText(kAudioNotRunningHeader), mayLeave ? GetLangText(208) : QString(),
                                       GetLangText(kOkayText), this);
    if (answer == platform::kMessageLeft && mayLeave) close();
}

// The box may stand over a wizard or an end dialog, whose run keeps its
// input: the button is a door like the settings menu's item, asked in the
// phase the box closes in.
void TVTProMaster::OpenAudioSetupFromFailureBox() {
    if (Allows(RunAction::ChangeSettings)) {
        aSelectSCExecute();  // "Audio Device Setup"
        return;
    }
    AskMessageTexts(GetLangText(kAudioSetupNotNowText), GetLangText(kAudioNotRunningHeader), QString(),
                    GetLangText(kOkayText), this);
}
