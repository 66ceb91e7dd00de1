#include "audio/input_delivery.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "ui_kit/shared_state.h"

InputDelivery CurrentInputDelivery() {
    const uint64_t snapshot = ringWritePos.Snapshot();
    return InputDelivery{IsInputRunning(), SampleRingPosition::StartsIn(snapshot),
                         SampleRingPosition::WrittenIn(snapshot)};
}

int64_t SamplesDeliveredSince(const InputDelivery& from, const InputDelivery& now) {
    if (now.starts != from.starts || now.written < from.written) return 0;
    return now.written - from.written;
}

void InputWatch::Begin(const InputDelivery& at, double seconds) {
    from_ = at;
    start_ = seconds;
    behindSince_ = -1.0;
    streamLag_ = -1.0;
}

double InputWatch::LagSeconds(const InputDelivery& now, double seconds) const {
    const double delivered =
        static_cast<double>(SamplesDeliveredSince(from_, now)) / static_cast<double>(kInputSamplesPerSecond);
    return seconds - start_ - delivered;
}

InputVerdict InputWatch::Judge(const InputDelivery& now, double seconds) {
    if (!from_.running || !now.running || now.starts != from_.starts) return InputVerdict::Stopped;
    // A stream hands its first samples over after a latency of its own and
    // keeps it: only what the input falls behind beyond that is a stall.
    const double lag = LagSeconds(now, seconds);
    if (SamplesDeliveredSince(from_, now) > 0) streamLag_ = streamLag_ < 0.0 ? lag : std::min(streamLag_, lag);
    if (lag - std::max(streamLag_, 0.0) < kCaughtUpLag) {
        behindSince_ = -1.0;
        return InputVerdict::Live;
    }
    if (behindSince_ < 0.0) behindSince_ = seconds;
    return seconds - behindSince_ > kBehindLimit ? InputVerdict::Silent : InputVerdict::Behind;
}

double StepClockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SilenceCount::SilenceCount(int32_t samplesPerTick, int32_t silentTicks)
    : samplesPerTick_(samplesPerTick),
      silentTicks_(silentTicks),
      longestOwnPauseLimit_(static_cast<int32_t>(InputWatch::kBehindLimit * kInputSamplesPerSecond / samplesPerTick)) {}

void SilenceCount::FollowInput(uint32_t starts) {
    if (starts == inputStarts_) return;
    inputStarts_ = starts;
    aheadSamples_ = 0.0;
    ownPause_ = burstPause_ = 0;
    Restart();
}

// The burst that ends a pause may come in parts over the next ticks (the
// first of them small, an empty tick between them), so what came beyond the
// real-time pace (a tick's worth of samples) is summed for as many ticks as
// the pause lasted. Input at that pace adds nothing: an outage it came back
// from teaches nothing. And once a window of ticks brought about the window's
// real-time share (a device whose period is longer than a tick delivers in
// some of them only), the input runs at its pace again and the burst is
// over, so a backlog handed over later (ticks a loaded machine let pass)
// does not make the outage one of its own pauses. A backlog that comes
// within the first window cannot be told from the rest of a burst: the
// longest pause allowed still bounds what it teaches.
void SilenceCount::LearnFromBurst(int32_t delivered) {
    if (delivered > 0 && sinceDelivery_ > burstPause_) {
        burstPause_ = sinceDelivery_;
        burstBeyondPace_ = 0;
        burstTicks_ = 0;
        windowSamples_ = 0;
    }
    if (burstPause_ == 0) return;
    burstBeyondPace_ += delivered - samplesPerTick_;
    windowSamples_ += delivered;
    ++burstTicks_;
    if (burstBeyondPace_ >= int64_t{burstPause_} * samplesPerTick_ / kBurstShareOfPause) {
        ownPause_ = std::min(longestOwnPauseLimit_, std::max(ownPause_, burstPause_));
        burstPause_ = 0;
        return;
    }
    const bool windowEnds = burstTicks_ % kPaceWindowTicks == 0;
    const int64_t windowShare = int64_t{kPaceWindowTicks} * samplesPerTick_;
    const bool atPace =
        windowEnds && std::abs(windowSamples_ - windowShare) <= int64_t{kPaceSlackTicks} * samplesPerTick_;
    if (burstTicks_ >= burstPause_ || atPace) burstPause_ = 0;
    if (windowEnds) windowSamples_ = 0;
}

bool SilenceCount::Tick(int32_t delivered) {
    // A backlog handed over at once (ticks the loaded machine let pass, an
    // outage's catch-up) is no lead beyond the longest pause an input may take.
    const double lead = std::min(aheadSamples_ * (1.0 - kSeepPerTick) + delivered - samplesPerTick_,
                                 static_cast<double>(longestOwnPauseLimit_) * samplesPerTick_);
    aheadSamples_ = std::max(0.0, lead);
    LearnFromBurst(delivered);
    if (delivered > 0) {
        quietTicks_ = sinceDelivery_ = 0;
        return false;
    }
    sinceDelivery_ = std::min(sinceDelivery_ + 1, longestOwnPauseLimit_ + silentTicks_);
    if (lead > 0.0) return false;
    quietTicks_ = std::min(quietTicks_ + 1, silentTicks_);
    return quietTicks_ >= silentTicks_ && sinceDelivery_ >= ownPause_ + silentTicks_;
}
