// Storing a running measurement: the calculation thread never touches the
// stores; it posts the id of each closed save record (47) and each closed
// Leq block (49), and the handlers here copy them from the value reader into
// the measurement store and the display copy, account the clips the VU meter
// counted, and keep the crash backups up to date (258). GUI thread only;
// nothing is stored unless the running flag is set.
#include <QStringList>

#include <algorithm>

#include "audio/value_reader.h"
#include "main/main_window.h"
#include "store/measurement_store.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Why the records a run lost were lost.
constexpr int32_t kTextLostWhileBlocked = 1591;
constexpr int32_t kTextLostToReset = 1649;

bool IsEmptyRecord(const TSaveIT6& record) { return record.leq <= -1.0; }

}  // namespace

void TVTProMaster::StoreNewValues(int32_t id) {
    if (!GetMessungLaeuft() || messDaten.load() == nullptr || wertCreate.load() == nullptr) return;
    FollowRecordNumbering();
    if (lastStoredValue_ >= id) return;
    // The reader posts a record only after it holds it: an id beyond its
    // newest one was announced before the start's reset and names a record
    // of the time before the run. The run's own record of that id comes with
    // its own notification.
    if (id > NewestRecordId()) return;
    StoreRecordsUpTo(id);
    PostMainNotify(kNotifyPeriodicBackup, 0);
    StoreDisplayRecord(id);
}

// Every record after the last stored one up to id, in order, each with the
// clips counted since the one before.
void TVTProMaster::StoreRecordsUpTo(int32_t id) {
    if (messDaten.load() == nullptr || wertCreate.load() == nullptr) return;
    FollowRecordNumbering();
    if (id <= lastStoredValue_) return;
    int32_t lost = 0;
    for (int32_t i = lastStoredValue_ + 1; i <= id; ++i) {
        // The calculation counts its records from 1; id 0 never exists.
        if (!StoreSaveRecord(i) && i > 0) ++lost;
    }
    lastStoredValue_ = id;
    // Records that left the ring of 20 before the GUI thread came to them
    // leave a gap in the ids; the protocol must say so.
    TellLostRecords(lost, kTextLostWhileBlocked);
}

void TVTProMaster::TellLostRecords(int64_t lost, int32_t cause) {
    if (lost > 0) AddEventMessage(GetLangText(cause).arg(lost), false, false);
}

// The run's records count from 1 with the start's reset of the calculation.
void TVTProMaster::StartRecordNumbering() {
    lastStoredValue_ = -1;
    storedIdBase_ = 0;
    const TWertCreate* reader = wertCreate.load();
    recordNumbering_ = reader != nullptr ? reader->RecordNumbering() : TWertCreate::Numbering{};
}

// A reset during the run or a calculation restarted after a failure numbers
// its records from 1 again. The run goes on with every one of them, and its
// ids go on from the last one stored. What the earlier numbering still held
// in the reader was emptied with it: a record closed just before the reset,
// whose notification was still queued, is lost, and told as lost. (A
// restarted calculation's reader is a new one; its predecessor's records
// were stored before it went.)
void TVTProMaster::FollowRecordNumbering() {
    const TWertCreate* reader = wertCreate.load();
    if (reader == nullptr) return;
    const TWertCreate::Numbering numbering = reader->RecordNumbering();
    if (numbering.stamp == recordNumbering_.stamp) return;
    const int32_t handled = std::max(lastStoredValue_, 0);
    const int64_t lost = numbering.reader == recordNumbering_.reader
                             ? numbering.earlierRecords - recordNumbering_.earlierRecords - handled
                             : 0;
    recordNumbering_ = numbering;
    storedIdBase_ += handled;
    lastStoredValue_ = 0;
    TellLostRecords(lost, kTextLostToReset);
}

int32_t TVTProMaster::NewestRecordId() const {
    const TWertCreate* reader = wertCreate.load();
    return reader != nullptr ? reader->GetSaveData(-1).id : -1;
}

bool TVTProMaster::StoreSaveRecord(int32_t id) {
    TSaveIT6 record = wertCreate.load()->GetSaveData(id);
    if (IsEmptyRecord(record)) return false;
    record.id += storedIdBase_;
    record.clipCount = TakeNewClips(werteClipLatch_);
    messDaten.load()->AddWert(record);
    return true;
}

void TVTProMaster::StoreDisplayRecord(int32_t id) {
    TDaten* display = fields_.AnzeigeDaten.load();
    if (display == nullptr) return;
    TSaveIT6 record = wertCreate.load()->GetSaveData(id);
    if (IsEmptyRecord(record)) return;
    record.id += storedIdBase_;
    display->AddWert(record);
    PostMainNotify(kNotifyGraphRedraw, 0);
}

// The clips counted since latch was taken; the latch moves on to now.
int32_t TVTProMaster::TakeNewClips(int32_t& latch) {
    const int32_t now = clipCounter.load();
    const int32_t fresh = now - latch;
    latch = now;
    return fresh;
}

void TVTProMaster::BlockClosed(int32_t blockNumber) {
    if (blockNumber != 0 && GetMessungLaeuft()) StoreBlock();
    ShowNextPeriod();
}

void TVTProMaster::StoreBlock() {
    int32_t index = -1;
    {
        std::lock_guard lock(workers_->StartStopLock());
        // An interval that closed before this run began (its notification
        // was still queued at the start) is no block of the run.
        TBlockDaten8 block = RunsOwnLastBlock();
        if (block.ende <= 0.0) return;
        block.clipCount = TakeNewClips(blockClipLatch_);
        if (TDaten* run = messDaten.load()) index = run->AddBlock(block);
        if (TDaten* display = fields_.AnzeigeDaten.load()) display->AddBlock(block);
        if (infoPanels_) infoPanels_->ShowNewestBlocks();
        if (pbInfoMessung_) pbInfoMessung_->Invalidate();
    }
    ShowBlockStatus(index);
}

void TVTProMaster::ShowBlockStatus(int32_t index) {
    const TDaten* store = defaultDaten.load();
    const TDaten* run = messDaten.load();
    if (store != nullptr && run != nullptr) {
        QString status = GetLangText(store->GetIsInterval() ? 73 : 75) + DateTimeText(run->GetStartTime());
        if (store->GetIsInterval() && index >= 0 && index < run->GetNumBlocks()) {
            TBlockDaten8 block{};
            run->GetBlock(index, block);
            // A block that names no next period has none; a zero time would read as 30 Dec 1899.
            if (block.next > 1.0) status += GetLangText(74) + DateTimeText(block.next);
        }
        SetStatusInfo(0, status);
    }
    if (index >= 0) PostMainNotify(kNotifyBlockProtocol, BlockProtocolArgument(index));
}

// Empty until the run's first interval is laid out: the zero time before
// that would read as 30 Dec 1899.
QString TVTProMaster::NextPeriodTime(const QString& between) const {
    TWertCreate* reader = wertCreate.load();
    if (reader == nullptr || reader->GetNextBlockTimeUTC() <= 0.0) return QString();
    const platform::TDateTime next = reader->GetNextBlockTimeLocal();
    return DateText(next) + between + TimeText(next);
}

void TVTProMaster::ShowNextPeriod() {
    TWertCreate* reader = wertCreate.load();
    if (GetMessungLaeuft() && reader != nullptr) {
        // A block end names its time after one blank; a relabelled line after ", ".
        const QString next = NextPeriodTime(QStringLiteral(" "));
        SetStatusInfo(0, next.isEmpty() ? QString() : GetLangText(61) + next);
    } else {
        SetStatusInfo(0, GetLangText(101));
    }
}

void TVTProMaster::PeriodicBackup() {
    TDaten* run = messDaten.load();
    if (!GetMessungLaeuft() || run == nullptr) return;
    // Every save record goes to disk with its own backup, so a crash costs
    // at most the record being formed; the files only grow by what they
    // lack, so a backup costs the same at any length of the run.
    fields_.lastBackup.store(CorrectedNow());
    run->SetLEQ120(dispLeq120.load());
    run->SetLeqFull(dispLeqFull.load());
    run->SecSave(true);
    // A failed backup is tried again with the next record.
    ShowCrashProtection(!run->LastBackupFailed());
}
