/*
 * Holds the results the level calculation publishes and hands them to readers, converted to dB at
 * read time. A ring of records (aPegel), written by AddValue and searched by GetSaveData, is
 * guarded by ringLock_; the running Leq, RMS, peak and block values are guarded by valueLock.
 * Energies become dB through LevelOfEnergy with the current qFactor, and peak sums through
 * LevelOfPeakSum. ResetWerteCreate clears the ring, gives it a fresh numbering stamp and carries
 * forward the count of records closed before. It takes valueLock before ringLock_; every other
 * method here takes only one of them.
 */
#include "audio/value_reader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "audio/level_math.h"
#include "audio/level_results.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"

namespace {

using ValueGuard = std::lock_guard<platform::CriticalSection>;

// The factor is read at every conversion, so a change also applies to values already stored.
double Q() { return qFactor.load(std::memory_order_relaxed); }

// Process-wide counters: each reset gets the next stamp and each TWertCreate the next reader
// number, both starting at 1.
std::atomic<uint64_t> lastRecordNumbering{0};
std::atomic<uint64_t> lastReader{0};

double DbOfEnergy(double energy) { return LevelOfEnergy(energy, Q()); }

double DbOfPeakSum(double sum) {
    return LevelOfPeakSum(sum, peakWindowSamples.load(std::memory_order_relaxed),
                          calOffset[2].load(std::memory_order_relaxed));
}

// Only the peak and the two energies are converted; the other fields pass through as stored.
TBlockDaten8 BlockInDb(TBlockDaten8 block) {
    block.dBCMax = DbOfPeakSum(block.dBCMax);
    block.leq = DbOfEnergy(block.leq);
    block.leqK = DbOfEnergy(block.leqK);
    return block;
}

// Window lengths below 1 and sums that are not positive (NaN included) or are infinite give 0.
// Example: sum 400 over 100 samples gives 2.
double AmplitudeOfPeakSum(double sum, int32_t windowSamples) {
    if (windowSamples < 1 || !(sum > 0.0) || !std::isfinite(sum)) {
        return 0.0;
    }
    return std::sqrt(sum / windowSamples);
}

}  // namespace

// Slots with id -1 are empty. The reader number is taken before the first reset.
TWertCreate::TWertCreate() : aPegel(kRingSlots) {
    for (TSaveIT6& slot : aPegel) slot.id = -1;
    numbering_.reader = lastReader.fetch_add(1, std::memory_order_relaxed) + 1;
    ResetWerteCreate();
}

// Example: a newest id of 57 adds 57. Right after a reset the newest slot has id -1 and adds
// nothing.
void TWertCreate::ResetWerteCreate() {
    ValueGuard valueGuard(valueLock);
    std::lock_guard ringGuard(ringLock_);
    // The calculation numbers a numbering's records 1, 2, ...: the newest id
    // is how many it closed.
    numbering_.earlierRecords += std::max(aPegel[static_cast<size_t>(readId.load(std::memory_order_relaxed))].id, 0);
    for (TSaveIT6& slot : aPegel) {
        slot = TSaveIT6{};
        slot.id = -1;
    }
    readId.store(0, std::memory_order_release);
    numbering_.stamp = lastRecordNumbering.fetch_add(1, std::memory_order_relaxed) + 1;
}

TWertCreate::Numbering TWertCreate::RecordNumbering() const {
    std::lock_guard ringGuard(ringLock_);
    return numbering_;
}

// aMax is the last slot's index, so writing past it overwrites slot 0, the oldest. readId moves
// only after the slot is written.
void TWertCreate::AddValue(const TSaveIT6& record) {
    std::lock_guard ringGuard(ringLock_);
    int32_t i = readId.load(std::memory_order_relaxed) + 1;
    if (i > aMax) {
        i = 0;
    }
    aPegel[i] = record;
    readId.store(i, std::memory_order_release);
}

// A negative id returns the newest record; any other id is searched from the top slot down. If no
// slot matches, the answer has id -1 and LeqK and leq of -1. clipCount is always reported as 0.
TSaveIT6 TWertCreate::GetSaveData(int32_t id) const {
    TSaveIT6 stored;
    bool found = false;
    {
        std::lock_guard ringGuard(ringLock_);
        if (id < 0) {
            stored = aPegel[readId.load(std::memory_order_relaxed)];
            found = true;
        } else {
            for (int32_t slot = aMax; slot >= 0; --slot) {
                if (aPegel[slot].id == id) {
                    stored = aPegel[slot];
                    found = true;
                    break;
                }
            }
        }
    }
    TSaveIT6 result;
    if (!found) {
        result.id = -1;
        result.LeqK = -1.0;
        result.leq = -1.0;
        return result;
    }
    result.id = stored.id;
    result.valDif = stored.valDif;
    result.TimeStamp = stored.TimeStamp;
    result.clipCount = 0;
    result.Peak = DbOfPeakSum(stored.Peak);
    result.LeqK = DbOfEnergy(stored.LeqK);
    result.leq = DbOfEnergy(stored.leq);
    return result;
}

void TWertCreate::GetRMS(double& rmsS, double& rmsF) const {
    ValueGuard guard(valueLock);
    rmsS = rmsSlowAmp;
    rmsF = rmsFastAmp;
}

void TWertCreate::GetRMSP(double& rmsS, double& rmsF) const {
    ValueGuard guard(valueLock);
    rmsS = rmsPSlowAmp;
    rmsF = rmsPFastAmp;
}

double TWertCreate::GetRmsSlow(bool isSecondChannel) const {
    ValueGuard guard(valueLock);
    return isSecondChannel ? rmsSlowAmp2 : rmsSlowAmp;
}

SlowRms TWertCreate::GetSlowRms() const {
    ValueGuard guard(valueLock);
    return SlowRms{rmsSlowAmp, rmsSlowAmp2, rmsSlowWhole};
}

double TWertCreate::GetRMSPeak() const {
    ValueGuard guard(valueLock);
    return rmsSlowMax;
}

double TWertCreate::GetRMSPeakP() const {
    ValueGuard guard(valueLock);
    return rmsPSlowMax;
}

void TWertCreate::ResetRMSPeak() {
    ValueGuard guard(valueLock);
    rmsSlowMax = 0.0;
}

void TWertCreate::ResetRMSPeakP() {
    ValueGuard guard(valueLock);
    rmsPSlowMax = 0.0;
}

// Two takes within one calculation cycle (the window's event loop fell
// behind) would find the second hold emptied by the first: that says no
// new peak was published, not that the input fell silent.
void TWertCreate::TakePublishedPeakHolds() {
    // Once peakHoldsTaken is set, this returns at once. Otherwise the sums are converted to
    // amplitudes with the current window length and the holds are emptied.
    if (peakHoldsTaken) return;
    const int32_t n = peakWindowSamples.load(std::memory_order_relaxed);
    lastTakenPeak1_ = AmplitudeOfPeakSum(peakHold1, n);
    lastTakenPeak2_ = AmplitudeOfPeakSum(peakHold2, n);
    lastTakenLife_ = peakHoldsLife;
    peakHold1 = 0.0;
    peakHold2 = 0.0;
    peakHoldsTaken = true;
}

// The rings start afresh for every input started outside a run: a peak
// heard before that is the input before's, whether the take comes before
// the calculation's reset, after it, or before the new input's first peak.
void TWertCreate::GetPeak(double& peak1, double& peak2) {
    ValueGuard guard(valueLock);
    TakePublishedPeakHolds();
    // A take from another life of the sample ring, compared with the life ringWritePos shows now,
    // reports no peak.
    if (lastTakenLife_ != SampleRingPosition::StartsIn(ringWritePos.Snapshot())) {
        lastTakenPeak1_ = 0.0;
        lastTakenPeak2_ = 0.0;
    }
    peak1 = lastTakenPeak1_;
    peak2 = lastTakenPeak2_;
}

// A burst published just before the reset, with no take since, is the
// newest peak the input gave; emptied by the reset, the take after it gave
// the one before, or none at all for an input's first burst.
void TWertCreate::KeepUntakenPeak() {
    ValueGuard guard(valueLock);
    TakePublishedPeakHolds();
}

// A factor that is not finite is reported as 0.
void TWertCreate::GetLeq(double& leqValue, double& leqFactor) const {
    ValueGuard guard(valueLock);
    leqValue = DbOfEnergy(curLeq);
    leqFactor = std::isfinite(curLeqFactor) ? curLeqFactor : 0.0;
}

void TWertCreate::GetLeqk(double& leqk, int32_t& leqkCount) const {
    ValueGuard guard(valueLock);
    // The value stays 0 until at least one block is done.
    leqk = leqKBlocksDone >= 1 ? DbOfEnergy(curLeqK1) : 0.0;
    leqkCount = leqKBlocksDone;
}

double TWertCreate::GetCalLeqK1() const {
    ValueGuard guard(valueLock);
    return curLeqK1;
}

double TWertCreate::GetCalLeqK2() const {
    ValueGuard guard(valueLock);
    return leqKBlocksDone > 0 ? curLeqK2 : 0.0;
}

double TWertCreate::GetLeq120() const {
    ValueGuard guard(valueLock);
    return DbOfEnergy(curLeq120);
}

double TWertCreate::GetLeqFull() const {
    ValueGuard guard(valueLock);
    return DbOfEnergy(curLeqFull);
}

double TWertCreate::GetMaxLeq() const {
    ValueGuard guard(valueLock);
    return DbOfEnergy(topLeq);
}

double TWertCreate::GetMaxLeqK() const {
    ValueGuard guard(valueLock);
    return DbOfEnergy(topLeqK);
}

platform::TDateTime TWertCreate::GetMaxLeqTime() const {
    ValueGuard guard(valueLock);
    return topLeqTime;
}

platform::TDateTime TWertCreate::GetMaxLeqKTime() const {
    ValueGuard guard(valueLock);
    return topLeqKTime;
}

double TWertCreate::GetMaxPeak() const {
    ValueGuard guard(valueLock);
    return DbOfPeakSum(topPeak);
}

platform::TDateTime TWertCreate::GetMaxPeakTime() const {
    ValueGuard guard(valueLock);
    return topPeakTime;
}

double TWertCreate::GetCurrentBlockPeak() const {
    ValueGuard guard(valueLock);
    return DbOfPeakSum(blockPeak);
}

platform::TDateTime TWertCreate::GetCurrentBlockPeakTime() const {
    ValueGuard guard(valueLock);
    return blockPeakTime;
}

platform::TDateTime TWertCreate::GetNextBlockTimeUTC() const {
    ValueGuard guard(valueLock);
    // Reads 0 while no next block time is shown.
    return nextBlockTimeShown ? nextBlockTimeUtc : 0.0;
}

platform::TDateTime TWertCreate::GetNextBlockTimeLocal() const {
    // The conversion runs after valueLock is released, because GetNextBlockTimeUTC takes that lock
    // itself.
    const platform::TDateTime utc = GetNextBlockTimeUTC();
    try {
        return UtcToLocal(utc);
    } catch (const std::exception&) {
        // Only a time that is no date at all gets here; show nothing rather than fail.
        return 0.0;
    }
}

TBlockDaten8 TWertCreate::GetBlockData() const {
    ValueGuard guard(valueLock);
    return BlockInDb(lastBlock);
}

TBlockDaten8 TWertCreate::GetIntervalBlockData() const {
    ValueGuard guard(valueLock);
    return BlockInDb(lastIntervalBlock);
}

// The energy divided by its factor, converted to dB; for example, 0.5 / 0.25 gives 2. The
// thresholds avoid dividing by a factor near zero.
double TWertCreate::GetErwartungLeq() const {
    ValueGuard guard(valueLock);
    const double a = curLeq;
    const double f = curLeqFactor;
    if (a > 1e-6 && f > 1e-10) {
        return DbOfEnergy(a / f);
    }
    return 0.0;
}

// Adds the block energy curLeqK1 weighted by the share of blocks still to come. Example: w = 10, d
// = 4 gives curLeq + 0.6 * curLeqK1.
double TWertCreate::GetErwartungLeqK() const {
    ValueGuard guard(valueLock);
    const double a = curLeq;
    const double k = curLeqK1;
    const int32_t w = leqWindowBlocks;
    const int32_t d = leqBlocksDone;
    if (a > 0.0 && d > 0 && k > 0.0 && w > 0) {
        return DbOfEnergy(a + k * static_cast<double>(w - d) / w);
    }
    return 0.0;
}
