#pragma once
// Whether the measuring input delivered. A step that measures (a calibration,
// a verification, a location's correction values) or shows a current level
// takes a reading when it begins and compares later readings with it: an
// input that stopped, started afresh or fell silent in between gave that step
// nothing it may judge, store or show. Channel 1 of the sample rings is
// always the measuring input, whichever side its bar is drawn on.
#include <array>
#include <cstdint>

struct InputDelivery {
    bool running = false;  // the input device runs (false once it stopped answering)
    uint32_t starts = 0;   // how often the sample rings started afresh
    int64_t written = 0;   // samples written since their last fresh start
};

inline constexpr int32_t kInputSamplesPerSecond = 48000;

// The input's state now, from the run state and the rings' write position.
InputDelivery CurrentInputDelivery();

// Samples written from `from` to `now`; 0 when the rings started afresh between.
int64_t SamplesDeliveredSince(const InputDelivery& from, const InputDelivery& now);

// What a step may make of the levels it reads now. Live: the input has
// delivered the step's time, so the levels are current. Behind: it owes the
// step some time, and the levels still hold older values; a busy machine
// hands such input over late, in a burst. Silent: it stayed behind for
// longer than InputWatch::kBehindLimit. Stopped: it does not run, or it started
// afresh during the step.
enum class InputVerdict { Live, Behind, Silent, Stopped };

// The steady clock a step's watch runs on, in seconds.
double StepClockSeconds();

// The one judgement of a measuring step's input, asked on every tick: it
// compares what the input delivered since Begin with the time gone by.
class InputWatch {
public:
    // An input owing less than this is caught up: it lies within one of the
    // wizards' ticks.
    static constexpr double kCaughtUpLag = 0.5;
    // Seconds an input may stay behind before it counts as silent.
    static constexpr double kBehindLimit = 5.0;

    void Begin(const InputDelivery& at, double seconds);
    InputVerdict Judge(const InputDelivery& now, double seconds);
    // Seconds of input the step is owed at `now`, `seconds` on the step's clock.
    double LagSeconds(const InputDelivery& now, double seconds) const;

private:
    InputDelivery from_{};
    double start_ = 0.0;
    double behindSince_ = -1.0;  // negative while caught up
    double streamLag_ = -1.0;    // the least lag once samples came; negative before
};

// The judgement of a reader that runs on for hours (the level calculation),
// counted in its own ticks: the input falls silent once it delivered nothing
// for silentTicks beyond its own steady pattern. A source that hands its
// input over in bursts (a sound server's sine source renders two seconds at a
// time) is ahead by each burst and owes nothing until that is used up. Only
// the latest burst counts: a clock that drifts against ours over hours, or an
// outage that has ended, never stretches what the next silence is allowed.
class SilenceCount {
public:
    // A burst's parts arrive within this many ticks.
    static constexpr int32_t kBurstTicks = 4;

    SilenceCount(int32_t samplesPerTick, int32_t silentTicks)
        : samplesPerTick_(samplesPerTick), silentTicks_(silentTicks) {}
    // The silence counts afresh (a reader that starts anew); the input's
    // pattern stays, as it belongs to the input and not to the reader.
    void Restart() { quietTicks_ = 0; }
    // One tick that brought `delivered` samples; true while the input counts as silent.
    bool Tick(int32_t delivered);

private:
    int32_t samplesPerTick_;
    int32_t silentTicks_;
    std::array<int32_t, kBurstTicks> recent_{};
    int32_t next_ = 0;
    int32_t aheadTicks_ = 0;
    int32_t quietTicks_ = 0;
};
