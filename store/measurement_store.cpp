/*
 * Holds one measurement in memory: a header (DatenLatch) plus lists of stored values, closed
 * blocks and timed messages, all guarded by the one reader/writer lock DataSync. Public methods
 * take that lock and call the *Locked helpers, which expect the caller to hold it already. The
 * appends keep each header count equal to its list size. CopyTo reads the source under its shared
 * lock, releases it, and then rebuilds the target through the same append helpers under the
 * target's exclusive lock.
 */
#include "store/measurement_store.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "store/own_copies.h"
#include "ui_kit/services/clock.h"

namespace {

// A new leq, LeqK or Peak strictly below this level is replaced by the previous value's when value
// continuation is on; exactly 2.0 is kept.
constexpr double kValueContinuationBelow = 2.0;  // dB; a lower level counts as missing
// The gap within which AddSms drops a message that repeats the last one.
constexpr int64_t kRepeatWindowMs = 2000;

// Letters A-Z compared without case, everything else exactly.
bool SameTextAsciiNoCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Only the ASCII range A-Z is folded, so accented or other non-ASCII letters of different case
    // still compare as unequal.
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (fold(a.at(i).unicode()) != fold(b.at(i).unicode())) {
            return false;
        }
    }
    return true;
}

bool WithinRepeatWindow(double a, double b) {
    // Time stamps are in days, so the gap is scaled by the milliseconds per day: 1.5 s apart gives
    // 1500 ms and is inside the window, while exactly 2 s gives 2000 ms and is outside because the
    // test is strict.
    const double ms = std::fabs(a - b) * static_cast<double>(platform::kMsPerDay);
    return ms < static_cast<double>(kRepeatWindowMs);
}

template <typename T>
void GuardListGrowth(const std::vector<T>& list) {
    // Throwing before the push keeps the new size at or below INT32_MAX, so the callers' int32
    // index (size - 1) and count (index + 1) cannot overflow.
    if (list.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::overflow_error("measurement store: list count would pass the 32-bit range");
    }
}

// Fields other than id and TimeStamp keep TSaveIT6's defaults.
TSaveIT6 MissingWert() {
    TSaveIT6 marker;
    marker.id = -1;
    marker.TimeStamp = -1.0;
    return marker;
}

}  // namespace

TDaten::TDaten() {
    InitValues();
}

TDaten::TDaten(const TsaveItHeader13& Header) : TDaten() {
    // The delegated constructor has already run InitValues; this then replaces the whole header,
    // and ClearContentLocked zeroes the counts the incoming header carried, because the lists are
    // empty.
    TsaveItHeader13 own = OwnCopy(Header);
    platform::WriteGuard guard(DataSync);
    DatenLatch = std::move(own);
    ClearContentLocked();
    BUP.clear();
    status = kStoreHeaderOnly;
}

TDaten::~TDaten() = default;

void TDaten::ClearContentLocked() {
    aW6.clear();
    aB8.clear();
    aSms.clear();
    DatenLatch.theData.NumWerte = 0;
    DatenLatch.theData.NumBlock = 0;
    DatenLatch.theData.NumSMS = 0;
}

// ---------------------------------------------------------------------------
// Whole store
// ---------------------------------------------------------------------------

bool TDaten::Loaded() const {
    platform::ReadGuard guard(DataSync);
    return status == kStoreComplete;
}

bool TDaten::IsCurrentVersion() const {
    // WithShared runs the lambda on DatenLatch.theData under the shared lock, so the comparison
    // sees a consistent header.
    return WithShared([](const TSaveData13& d) { return d.Version == kCurrentHeaderVersion; });
}

TsaveItHeader13 TDaten::GetHeader() const {
    TsaveItHeader13 header;
    {
        platform::ReadGuard guard(DataSync);
        header = OwnCopy(DatenLatch);
    }
    // Runs after the lock is released; it works only on the local copy.
    TakeDefaultTextsInForce(header);
    return header;
}

void TDaten::SetDaten(const TDaten& Daten) {
    // The source header is copied, and its shared lock released, before this store's exclusive
    // lock is taken; this matters when Daten is this same store.
    TsaveItHeader13 copy = Daten.GetHeader();
    platform::WriteGuard guard(DataSync);
    DatenLatch = std::move(copy);
    ValidateHeaderLocked();
}

void TDaten::CopyTo(TDaten& Target) const {
    TsaveItHeader13 header;
    std::vector<TSaveIT6> values;
    std::vector<TBlockDaten8> blocks;
    std::vector<TSMS> messages;
    {
        // Phase one copies the source under its shared lock. The source lock is released before
        // the target's exclusive lock is taken, so the two stores' locks are never held together.
        platform::ReadGuard guard(DataSync);
        header = OwnCopy(DatenLatch);
        values = aW6;
        blocks.reserve(aB8.size());
        for (const TBlockDaten8& block : aB8) {
            blocks.push_back(OwnCopy(block));
        }
        messages.reserve(aSms.size());
        for (const TSMS& message : aSms) {
            messages.push_back(OwnCopy(message));
        }
    }

    platform::WriteGuard guard(Target.DataSync);
    Target.DatenLatch = std::move(header);
    Target.aW6.clear();
    Target.aB8.clear();
    // Zeroed so the appends below recount from nothing; values and blocks with id below 0 are
    // skipped, so the target's counts can come out lower than the source's.
    Target.DatenLatch.theData.NumWerte = 0;
    Target.DatenLatch.theData.NumBlock = 0;
    // The appends rebuild the counts and refuse what an append would refuse.
    for (const TSaveIT6& value : values) {
        Target.AppendWertLocked(value);
    }
    for (const TBlockDaten8& block : blocks) {
        Target.AppendBlockLocked(block);
    }
    // Messages are moved in as they are, with no repeat filtering, unlike AddSms.
    Target.aSms = std::move(messages);
    Target.DatenLatch.theData.NumSMS = static_cast<int32_t>(Target.aSms.size());
    Target.status = kStoreComplete;
}

// ---------------------------------------------------------------------------
// Stored values
// ---------------------------------------------------------------------------

// The count follows the list, so a stale count (after a header-only load)
// never makes an append invent empty records.
int32_t TDaten::AppendWertLocked(const TSaveIT6& Wert) {
    // Checked again here because CopyTo calls this helper directly, without going through AddWert.
    if (Wert.id < 0) {
        return -1;
    }
    GuardListGrowth(aW6);
    aW6.push_back(Wert);
    const int32_t index = static_cast<int32_t>(aW6.size() - 1);
    DatenLatch.theData.NumWerte = index + 1;

    // With the statusInfo bit of value 2 set, continuation applies, for example previous leq 85.3
    // and new leq 0.0 stores 85.3; the first value has no predecessor and is stored as given.
    const bool continues = (DatenLatch.theData.statusInfo & 2) != 0;
    if (continues && index > 0) {
        const TSaveIT6 previous = aW6[index - 1];
        TSaveIT6& added = aW6[index];
        if (added.leq < kValueContinuationBelow) {
            added.leq = previous.leq;
        }
        if (added.LeqK < kValueContinuationBelow) {
            added.LeqK = previous.LeqK;
        }
        if (added.Peak < kValueContinuationBelow) {
            added.Peak = previous.Peak;
        }
    }
    // Tells the crash-backup pass that the header changed.
    saveDaten = true;
    return index;
}

int32_t TDaten::AddWert(const TSaveIT6& Wert) {
    // Rejected before locking, so a refused value never takes the write lock.
    if (Wert.id < 0) {
        return -1;
    }
    platform::WriteGuard guard(DataSync);
    return AppendWertLocked(Wert);
}

TSaveIT6 TDaten::WertLocked(int32_t id) const {
    if (id < 0 || static_cast<size_t>(id) >= aW6.size()) {
        return MissingWert();
    }
    return aW6[static_cast<size_t>(id)];
}

TSaveIT6 TDaten::GetWert(int32_t id) const {
    platform::ReadGuard guard(DataSync);
    return WertLocked(id);
}

int32_t TDaten::GetWerteAnzahl() const {
    return WithShared([](const TSaveData13& d) { return d.NumWerte; });
}

std::vector<TSaveIT6> TDaten::GetWerte() const {
    platform::ReadGuard guard(DataSync);
    return aW6;
}

void TDaten::ClearWerte() {
    platform::WriteGuard guard(DataSync);
    aW6.clear();
    DatenLatch.theData.NumWerte = 0;
}

int32_t TDaten::GetClipCount() const {
    platform::ReadGuard guard(DataSync);
    // Summed in 64 bits and then clamped: two values with clip counts of 2,000,000,000 each total
    // 4e9, which answers INT32_MAX instead of wrapping.
    int64_t sum = 0;
    for (const TSaveIT6& value : aW6) {
        sum += value.clipCount;
    }
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum > kMax ? kMax : (sum < kMin ? kMin : sum));
}

// ---------------------------------------------------------------------------
// Closed blocks
// ---------------------------------------------------------------------------

int32_t TDaten::AppendBlockLocked(const TBlockDaten8& Daten) {
    if (Daten.id < 0) {
        return -1;
    }
    GuardListGrowth(aB8);
    aB8.push_back(OwnCopy(Daten));
    const int32_t index = static_cast<int32_t>(aB8.size() - 1);
    DatenLatch.theData.NumBlock = index + 1;
    saveDaten = true;
    return index;
}

int32_t TDaten::AddBlock(const TBlockDaten8& Daten) {
    if (Daten.id < 0) {
        return -1;
    }
    platform::WriteGuard guard(DataSync);
    return AppendBlockLocked(Daten);
}

void TDaten::GetBlock(int32_t id, TBlockDaten8& Daten) const {
    platform::ReadGuard guard(DataSync);
    // For a bad id the method returns with Daten untouched, so the caller's prior contents remain.
    if (id < 0 || static_cast<size_t>(id) >= aB8.size()) {
        return;
    }
    Daten = OwnCopy(aB8[static_cast<size_t>(id)]);
}

int32_t TDaten::GetNumBlocks() const {
    return WithShared([](const TSaveData13& d) { return d.NumBlock; });
}

void TDaten::ClearBlock() {
    platform::WriteGuard guard(DataSync);
    aB8.clear();
    DatenLatch.theData.NumBlock = 0;
}

// ---------------------------------------------------------------------------
// Timed messages
// ---------------------------------------------------------------------------

// The repeat test and the append run under one hold, so two threads adding
// the same event at once store it once.
void TDaten::AddSms(const QString& newText) {
    // The time stamp and the text copy are taken before the write lock, so the lock is held only
    // for the test and the append.
    const platform::TDateTime now = CorrectedNow();
    QString text = OwnCopy(newText);
    platform::WriteGuard guard(DataSync);
    if (!aSms.empty()) {
        const TSMS& last = aSms.back();
        // For example, "Overload" at t followed by "OVERLOAD" at t + 1.5 s is dropped, while
        // "Overload!" or a repeat 2 s later is stored.
        if (WithinRepeatWindow(last.zeitpunkt, now) && SameTextAsciiNoCase(last.meldung, newText)) {
            return;
        }
    }
    GuardListGrowth(aSms);
    aSms.push_back(TSMS{now, std::move(text)});
    DatenLatch.theData.NumSMS = static_cast<int32_t>(aSms.size());
}

TSMS TDaten::GetSms(int32_t id) const {
    {
        platform::ReadGuard guard(DataSync);
        if (id >= 0 && static_cast<size_t>(id) < aSms.size()) {
            return OwnCopy(aSms[static_cast<size_t>(id)]);
        }
    }
    // Built after the read lock is released, so the "now" stamp reflects the failed lookup, not a
    // stored event.
    return TSMS{CorrectedNow(), QStringLiteral("Invalid Id: ") + QString::number(id)};
}

int32_t TDaten::GetSmsCount() const {
    return WithShared([](const TSaveData13& d) { return d.NumSMS; });
}

void TDaten::ClearSms() {
    platform::WriteGuard guard(DataSync);
    aSms.clear();
    DatenLatch.theData.NumSMS = 0;
}

TMaxInfo TDaten::GetMaxData() const {
    // All six maxima and their times are read under one shared hold, so a value and its time
    // always belong together.
    return WithShared([](const TSaveData13& d) {
        TMaxInfo info;
        info.maxLeqVal = d.LEQMaxVal;
        info.maxLeqKVal = d.LEQKMaxVal;
        info.maxPeakVal = d.PEAKMaxVal;
        info.maxLeqTime = d.LEQMaxTime;
        info.maxLeqKTime = d.LEQKMaxTime;
        info.maxPeakTime = d.PEAKMaxTime;
        return info;
    });
}
