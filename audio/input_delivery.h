#pragma once
// Whether the measuring input delivered. A step that measures (a calibration,
// a verification, a location's correction values) or shows a current level
// takes a reading when it begins and compares later readings with it: an
// input that stopped, started afresh or fell silent in between gave that step
// nothing it may judge, store or show. Channel 1 of the sample rings is
// always the measuring input, whichever side its bar is drawn on.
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
// for silentTicks beyond its own steady pattern. A sound server's source may
// hand its input over in bursts (a sine source renders two seconds at a
// time, and a loaded machine passes a burst on in uneven parts): such an
// input is ahead by each burst and owes nothing until that is used up, and
// a pause it came back from with a burst is one of its own, which it may
// take again. A pause after which it brought back little was an outage and
// teaches nothing; no pause of its own is allowed beyond
// InputWatch::kBehindLimit. What it is ahead by seeps away slowly, so that
// neither a clock that drifts against ours over hours nor a tick the loaded
// machine let pass stretches what a silence is allowed.
class SilenceCount {
public:
    // The share of the lead that seeps away each tick: a second's lead is
    // gone in about a minute, a burst of two seconds loses a tenth of it.
    static constexpr double kSeepPerTick = 1e-3;
    // A pause is the input's own when what came after it beyond the real-time
    // pace (a tick's worth of samples), within as many ticks as the pause
    // lasted, covers this share of it.
    static constexpr int32_t kBurstShareOfPause = 4;
    // The ticks over which the input's pace after a pause is judged, and by
    // how many ticks' worth of samples a window may miss its real-time share
    // and still be at pace: a device period of up to four ticks fits.
    static constexpr int32_t kPaceWindowTicks = 8;
    static constexpr int32_t kPaceSlackTicks = 4;

    SilenceCount(int32_t samplesPerTick, int32_t silentTicks);
    // The silence counts afresh (a reader that starts anew); what the input
    // showed of its pattern stays, as it belongs to the input, not the reader.
    void Restart() { quietTicks_ = sinceDelivery_ = 0; }
    // The input's life (how often the sample rings started afresh) the next
    // ticks belong to. An input started afresh may be another device: what
    // the one before showed of its pattern is forgotten.
    void FollowInput(uint32_t starts);
    // One tick that brought `delivered` samples; true while the input counts as silent.
    bool Tick(int32_t delivered);

private:
    void LearnFromBurst(int32_t delivered);

    int32_t samplesPerTick_;
    int32_t silentTicks_;
    int32_t longestOwnPauseLimit_;
    double aheadSamples_ = 0.0;
    int32_t quietTicks_ = 0;       // ticks without input once the lead was used up
    int32_t sinceDelivery_ = 0;    // ticks since the input last delivered
    int32_t ownPause_ = 0;         // the longest pause the input came back from with a burst
    int32_t burstPause_ = 0;       // the pause whose burst is being summed; 0 while none is
    int32_t burstTicks_ = 0;       // ticks summed of that burst
    int64_t windowSamples_ = 0;    // what the input brought in the window that runs
    int64_t burstBeyondPace_ = 0;  // samples it brought beyond the real-time pace
    uint32_t inputStarts_ = 0;     // the input's life the pattern was learnt from
};
