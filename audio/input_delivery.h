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

// Whether the input ran from `from` to `now` without a fresh start between
// and wrote at least `share` of the samples `seconds` of input bring.
bool DeliveredSince(const InputDelivery& from, const InputDelivery& now, double seconds, double share = 0.9);

// Samples written from `from` to `now`; 0 when the rings started afresh between.
int64_t SamplesDeliveredSince(const InputDelivery& from, const InputDelivery& now);
