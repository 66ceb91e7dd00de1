// The calculation's rule for an input that delivers nothing: a backlog
// handed over at once never buys more than the longest pause an input may
// take, however large it is.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/input_delivery.h"

namespace {

constexpr int32_t kSamplesPerTick = 1200;  // 25 ms at 48 kHz
constexpr int32_t kTicksPerSecond = 40;

// Ticks of nothing after the backlog until the input counts as silent.
int TicksUntilSilent(double backlogSeconds) {
    SilenceCount silence(kSamplesPerTick, kTicksPerSecond);
    for (int tick = 0; tick < 10 * kTicksPerSecond; ++tick) silence.Tick(kSamplesPerTick);
    silence.Tick(static_cast<int32_t>(backlogSeconds * kInputSamplesPerSecond));
    int ticks = 0;
    while (!silence.Tick(0) && ticks < 100 * kTicksPerSecond) ++ticks;
    return ticks;
}

TEST(SilenceCount, ABacklogHandedOverAtOnceBuysNoMoreThanTheLongestPause) {
    const int limit = static_cast<int>((InputWatch::kBehindLimit + 1.0) * kTicksPerSecond);
    for (const double backlog : {0.0, 1.0, 4.0, 6.0, 20.0, 60.0}) {
        SCOPED_TRACE(backlog);
        const int ticks = TicksUntilSilent(backlog);
        EXPECT_LE(ticks, limit) << "a backlog of " << backlog << " s";
        EXPECT_GE(ticks, std::min(backlog, InputWatch::kBehindLimit) * kTicksPerSecond)
            << "what was handed over is bridged, up to the longest pause";
    }
}

}  // namespace
