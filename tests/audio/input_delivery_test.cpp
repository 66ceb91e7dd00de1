// The calculation's rule for an input that delivers nothing: a backlog
// handed over at once never buys more than the longest pause an input may
// take, however large it is; a source that delivers in bursts is live
// between them, however unevenly the burst is passed on; an outage the input
// comes back from at its steady pace teaches no pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// A sine source of a sound server renders two seconds at a time, of which a
// buffer of about a second reaches the reader; a loaded machine passes it on
// in parts over neighbouring ticks, the first of them often small.
struct BurstCase {
    const char* how;
    std::vector<int32_t> pieces;  // samples per tick, from the burst's first tick
};

TEST(SilenceCount, ASourceInBurstsIsLiveBetweenThemHoweverTheBurstArrivesAndSilentOnceItStops) {
    constexpr int kBurstPeriodTicks = 2 * kTicksPerSecond;
    const BurstCase cases[] = {
        {"in one tick", {46080}},
        {"a small part first", {1440, 44640}},
        {"a small part, an empty tick, the rest", {3360, 0, 42720}},
        {"three uneven parts", {2400, 9120, 0, 34560}},
        {"three small parts, the rest", {1440, 1440, 1440, 41760}},
        {"four parts of 600, the rest", {600, 600, 600, 600, 43680}},
        {"a small part, six empty ticks, the rest", {1440, 0, 0, 0, 0, 0, 0, 44640}},
    };
    for (const BurstCase& c : cases) {
        SCOPED_TRACE(c.how);
        SilenceCount silence(kSamplesPerTick, kTicksPerSecond);
        int silentTicks = 0;
        for (int burst = 0; burst < 20; ++burst) {
            for (int tick = 0; tick < kBurstPeriodTicks; ++tick) {
                const int32_t delivered = tick < static_cast<int>(c.pieces.size()) ? c.pieces[tick] : 0;
                // The source's first pause has taught nothing yet.
                if (silence.Tick(delivered) && burst >= 1) ++silentTicks;
            }
        }
        EXPECT_EQ(silentTicks, 0) << "ticks told silent between bursts";
        int ticks = 0;
        while (!silence.Tick(0) && ticks < 100 * kTicksPerSecond) ++ticks;
        EXPECT_LE(ticks, kBurstPeriodTicks + kTicksPerSecond) << "a stopped source told silent a second beyond its pause";
    }
}

// After an outage of four seconds the input comes back at its pace, a tick's
// worth each tick or a device period of two or four ticks' worth now and
// then; a loaded machine may then let ticks pass and hand their backlog over
// at once. Neither makes the outage a pause of the input's own: once it stops
// for good, it is told silent once the backlog is bridged and a second has
// passed.
TEST(SilenceCount, AnOutageTheInputComesBackFromAtItsPaceTeachesNoPause) {
    struct Case {
        const char* how;
        int32_t devicePeriod;         // samples the device hands over at once
        int pacedTicksBeforeBacklog;  // negative: no backlog
        int backlogTicks;
    };
    const Case cases[] = {
        {"back at pace", kSamplesPerTick, -1, 0},
        {"back at pace, then a backlog of a second and a half", kSamplesPerTick, 20, 3 * kTicksPerSecond / 2},
        {"back at pace, then a backlog of two seconds", kSamplesPerTick, 10, 2 * kTicksPerSecond},
        {"periods of 2048, then a backlog of two seconds", 2048, 10, 2 * kTicksPerSecond},
        {"periods of 4096, then a backlog of two seconds", 4096, 10, 2 * kTicksPerSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        SilenceCount silence(kSamplesPerTick, kTicksPerSecond);
        int32_t heldByDevice = 0;
        const auto steady = [&](int ticks) {
            for (int tick = 0; tick < ticks; ++tick) {
                heldByDevice += kSamplesPerTick;
                const int32_t handed = heldByDevice / c.devicePeriod * c.devicePeriod;
                heldByDevice -= handed;
                silence.Tick(handed);
            }
        };
        steady(10 * kTicksPerSecond);
        for (int tick = 0; tick < 4 * kTicksPerSecond; ++tick) silence.Tick(0);
        if (c.pacedTicksBeforeBacklog >= 0) {
            steady(c.pacedTicksBeforeBacklog);
            silence.Tick(c.backlogTicks * kSamplesPerTick);
        }
        steady(10 * kTicksPerSecond);
        int ticks = 0;
        while (!silence.Tick(0) && ticks < 100 * kTicksPerSecond) ++ticks;
        EXPECT_LE(ticks, c.backlogTicks + kTicksPerSecond + 1) << "a silence after an outage told late";
    }
}

}  // namespace
