/*
 * Runs the meter's rounds: each tick carries out a pending reset, reads every sample the rings
 * received since the last pass, updates 125 ms running sums of squares and the peak holds,
 * publishes their roots under csLevel and posts a refresh notification. The reset and peak-reset
 * requests are atomic flags that other threads set and only the meter's round carries out, so the
 * sums, holds and read position belong to that round alone. Only the out* values and outTaken are
 * shared; getLevels, HasSettled and SamplesSinceReset read them under the same lock that
 * ResetLevels and Publish write them under.
 */
#include "audio/vu_meter_thread.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "audio/level_math.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"

namespace {

// A driver's garbage (a NaN, an infinity) would stay in the running sum of
// squares until the next reset; it enters as the calculation takes it.
double SquareAt(const SampleRing& ring, int32_t pos) {
    const double sample = SanitizedSample(ring[pos]);
    return sample * sample;
}

}  // namespace

TVuThread::TVuThread(std::function<double()> getRLZ, std::function<void(uintptr_t, intptr_t)> notify)
    : platform::TThread("VU meter"), getRLZ_(std::move(getRLZ)), notify_(std::move(notify)),
      clipLevel(std::pow(10.0, -0.02)) {}

TVuThread::~TVuThread() { Stop(); }

void TVuThread::getLevels(double& peak1, double& peak2, double& rms1, double& rms2) {
    std::lock_guard guard(csLevel);
    peak1 = outPeak1;
    peak2 = outPeak2;
    rms1 = outRms1;
    rms2 = outRms2;
}

bool TVuThread::HasSettled() {
    // While a reset is pending, outTaken still counts the run before it, so the answer is false
    // without looking.
    if (resetRequest.load()) return false;
    std::lock_guard guard(csLevel);
    return outTaken >= kRmsSlots;
}

int64_t TVuThread::SamplesSinceReset() {
    std::lock_guard guard(csLevel);
    return outTaken;
}

void TVuThread::resetLevelCalc() { resetRequest.store(true); }
void TVuThread::resetPeakLatch() { peakResetRequest.store(true); }

void TVuThread::Execute() {
    // The first round starts with a reset, so the return time and the input choice are read on the
    // meter thread before any samples.
    resetRequest.store(true);
    platform::WaitableTimer timer;
    timer.SetRelative(std::chrono::milliseconds(kPeriodMs), std::chrono::milliseconds(kPeriodMs));
    while (!Terminated()) {
        if (resetRequest.load()) ResetLevels();
        const int woke = platform::WaitForAny({&timer, &TerminateEvent()}, kWaitMs);
        // Only a wake by the timer, the first handle, leads to a pass; the terminate event or the
        // timeout loops back to the Terminated check.
        if (woke != 0 || Terminated()) continue;
        ProcessNewSamples();
    }
    timer.Cancel();
}

bool TVuThread::Tick() {
    if (resetRequest.load()) ResetLevels();
    return ProcessNewSamples();
}

void TVuThread::ResetLevels() {
    // Held under csLevel so that a reader never sees the published values half cleared.
    std::lock_guard guard(csLevel);
    clipCounter.exchange(0);
    RuecklaufZeit = getRLZ_ ? getRLZ_() : 0.0;
    // The two-channel pass is taken only when inputAssign reads 3; the choice holds until the next
    // reset.
    doTwo = inputAssign.load() == 3;
    // Samples written before the reset never enter the new windows.
    ringReader_.SkipToNewest();
    rmsa1.assign(kRmsSlots, 0.0);
    rmsa2.assign(kRmsSlots, 0.0);
    maxIndexRms = kRmsSlots - 1;
    rmsIndex = 0;
    rmsVal1 = rmsVal2 = 0.0;
    peakLatch1 = peakLatch2 = 0.0;
    outRms1 = outRms2 = outPeak1 = outPeak2 = 0.0;
    outTaken = 0;
    takenSinceReset_ = 0;
    resetRequest.store(false);
}

bool TVuThread::ProcessNewSamples() {
    if (sampleRing1.empty()) return false;
    if (!ReadPass()) return false;
    Publish();
    if (notify_) notify_(kNotifyVuRefresh, 2);
    else PostMainNotify(kNotifyVuRefresh, 2);
    return true;
}

bool TVuThread::ReadPass() {
    const auto pass = ringWritePos.ReadingPass();
    const int32_t n = ringReader_.Pending();
    ringReader_.TakeLost();  // a meter only shows the present: what it missed does not matter
    if (n <= 0) return false;
    lastReadPos = ringReader_.Position();
    ReturnPeaks(n);
    if (doTwo) ProcessTwo(n);
    else ProcessOne(n);
    ringReader_.Consume(n);  // only after the reads: the producer may write these slots again
    takenSinceReset_ += n;
    return true;
}

void TVuThread::ReturnPeaks(int32_t n) {
    if (RuecklaufZeit > 0.0) {
        // peakLatch holds squares, so this factor, exp(-n/(RLZ·48000)), works on energy: 2400
        // samples (50 ms) with a 1 s return time give about 0.951 per round.
        const double fall = std::exp(n / (RuecklaufZeit * -48000.0));
        peakLatch1 *= fall;
        peakLatch2 *= fall;
    } else if (peakResetRequest.load()) {
        peakLatch1 = peakLatch2 = 0.0;
        peakResetRequest.store(false);
    }
}

void TVuThread::ProcessOne(int32_t n) {
    const auto ringLast = static_cast<int32_t>(sampleRing1.size()) - 1;
    for (int32_t i = 0; i < n; ++i) {
        const double s1 = SquareAt(sampleRing1, lastReadPos);
        // Running sum over the 6000-slot window: the square leaving the slot is subtracted and the
        // new one added, so no round sums the window again.
        rmsVal1 = rmsVal1 - rmsa1[rmsIndex] + s1;
        rmsa1[rmsIndex] = s1;
        if (s1 > peakLatch1) peakLatch1 = s1;
        if (s1 > clipLevel) {
            // The first sample of a run over the level only arms lastWasClip; each further one
            // counts, so a run of 3 samples adds 2.
            if (lastWasClip) clipCounter.fetch_add(1);
            else lastWasClip = true;
        } else {
            lastWasClip = false;
        }
        rmsIndex = rmsIndex + 1 > maxIndexRms ? 0 : rmsIndex + 1;
        lastReadPos = lastReadPos + 1 > ringLast ? 0 : lastReadPos + 1;
    }
}

void TVuThread::ProcessTwo(int32_t n) {
    const auto ringLast = static_cast<int32_t>(sampleRing1.size()) - 1;
    for (int32_t i = 0; i < n; ++i) {
        const double s1 = SquareAt(sampleRing1, lastReadPos);
        const double s2 = SquareAt(sampleRing2, lastReadPos);
        rmsVal1 = rmsVal1 - rmsa1[rmsIndex] + s1;
        rmsVal2 = rmsVal2 - rmsa2[rmsIndex] + s2;
        rmsa1[rmsIndex] = s1;
        rmsa2[rmsIndex] = s2;
        if (s1 > peakLatch1) peakLatch1 = s1;
        if (s2 > peakLatch2) peakLatch2 = s2;
        rmsIndex = rmsIndex + 1 > maxIndexRms ? 0 : rmsIndex + 1;
        lastReadPos = lastReadPos + 1 > ringLast ? 0 : lastReadPos + 1;
    }
}

void TVuThread::Publish() {
    std::lock_guard guard(csLevel);
    outTaken = takenSinceReset_;
    outPeak1 = std::sqrt(peakLatch1);
    // Rounding in the running subtraction can leave the sum a little below zero; the test
    // publishes 0 then instead of the root of a negative.
    outRms1 = rmsVal1 > 0.0 ? std::sqrt(rmsVal1 / kRmsSlots) : 0.0;
    if (doTwo) {
        outPeak2 = std::sqrt(peakLatch2);
        outRms2 = rmsVal2 > 0.0 ? std::sqrt(rmsVal2 / kRmsSlots) : 0.0;
    } else {
        // With one input the second channel always reads 0, whatever the sums held.
        outPeak2 = 0.0;
        outRms2 = 0.0;
    }
}
