// The test signal: the noise table and its low-pass, the level and its ramp
// and menu, the switch of notification 18, and the start and stop of the
// output by interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "audio/test_signal.h"
#include "audio/wave_backend.h"
#include "audio_in_fakes.h"

using namespace audio_in_test;

namespace {

double Rms(const std::vector<double>& v) {
    const double sum = std::accumulate(v.begin(), v.end(), 0.0, [](double s, double x) { return s + x * x; });
    return std::sqrt(sum / static_cast<double>(v.size()));
}

double LargestAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Sizes the shared noiseTable with zeros to the requested length before MakePinkNoise runs on it,
// then returns a copy, so a later build in the same test cannot change a table already taken.
std::vector<double> BuildTable(int32_t length, bool doubling) {
    noiseTable.assign(static_cast<size_t>(length), 0.0);
    MakePinkNoise(doubling);
    return noiseTable;
}

// The section as written down, without the loop warm-up, over a copy.
std::vector<double> PlainSection(const std::vector<double>& x, const uBiQuad::TParam& p, int32_t warmFrom) {
    // A direct-form section with all four history values starting at zero: out = a0·in + a1·x1 +
    // a2·x2 − b1·y1 − b2·y2.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    auto step = [&](double in) {
        const double out = p.a0 * in + p.a1 * x1 + p.a2 * x2 - p.b1 * y1 - p.b2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        return out;
    };
    // The warm-up pass runs the section over x from warmFrom to the end and throws the outputs
    // away, so the history holds the array's last samples when the real pass starts at index 0;
    // for 1000 samples warmFrom is 599, which gives 401 warm-up samples.
    for (size_t i = static_cast<size_t>(warmFrom); i < x.size(); ++i) step(x[i]);
    std::vector<double> out;
    // The real pass goes over the whole of x from the warmed history. Its outputs are what
    // DoBiQuad must leave in place.
    for (double v : x) out.push_back(step(v));
    return out;
}

class TestSignalTest : public AudioInFixture {
protected:
    // Closes an open wave output and clears the signal flag, gain and measurement status before
    // the base teardown, so a test that leaves sound playing does not carry it into the next test.
    void TearDown() override {
        if (IsWaveOutOpen()) CloseWaveOut();
        testSignalOn.store(false);
        outputGain.store(0.0);
        main.fields.statusMessung.store(0);
        AudioInFixture::TearDown();
    }
};

}  // namespace

// Two builds compared with EXPECT_EQ show the table is the same on every build. The peak must
// equal 1.0 exactly, not just come near it.
TEST(NoiseTable, EveryBuildIsTheSameAndPeaksAtExactlyFullScale) {
    const std::vector<double> first = BuildTable(kNoiseTableLength, false);
    const std::vector<double> second = BuildTable(kNoiseTableLength, false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(LargestAbs(first), 1.0);
    // The level the correction measurements are calibrated against.
    EXPECT_NEAR(Rms(first), 0.2103, 0.00005);
}

TEST(NoiseTable, TheDoubledTableIsTheSameNoiseInEqualPairsLowPassed) {
    const std::vector<double> single = BuildTable(kNoiseTableLength, false);
    const std::vector<double> doubled = BuildTable(kNoiseTableLength96, true);
    // Before its low-pass the doubled table holds the first half of the
    // draws twice each, scaled by the peak of that half.
    const std::vector<double> half(single.begin(), single.begin() + kNoiseTableLength96 / 2);
    // The paired draws are divided by the peak of their own half, not by the peak of the whole
    // single table.
    const double halfPeak = LargestAbs(half);
    std::vector<double> pairs;
    // Each value goes in twice, so the expected table is twice as long as the half it comes from.
    for (double v : half) pairs.insert(pairs.end(), 2, v / halfPeak);
    uBiQuad::TBiQuad lowPass;
    // The second argument is the last index, not the count: pairs.size() − 1 here, as n − 1 is in
    // the warm-up test.
    uBiQuad::TBiQuad::DoBiQuad(pairs.data(), static_cast<int32_t>(pairs.size()) - 1,
                               lowPass.SetBiquad(uBiQuad::kLowPass, 0.25, 1.0, 0.0));
    ASSERT_EQ(pairs.size(), doubled.size());
    // Only every 997th sample is compared, to a 1e-12 tolerance, after the sizes were checked to
    // match.
    for (size_t i = 0; i < pairs.size(); i += 997) ASSERT_NEAR(doubled[i], pairs[i], 1e-12) << i;
}

TEST(BiQuad, TheHalfBandLowPassHasItsTextbookCoefficients) {
    uBiQuad::TBiQuad q;
    // The numerator sums to 1/3 + 2/3 + 1/3 = 4/3 and the denominator to 1 + 0 + 1/3 = 4/3, so the
    // gain at zero frequency is exactly 1.
    const uBiQuad::TParam p = q.SetBiquad(uBiQuad::kLowPass, 0.25, 1.0, 0.0);
    // tan(pi/4) is 0.9999999999999999, so these are not exact.
    EXPECT_NEAR(p.a0, 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(p.a1, 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(p.a2, 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(p.b1, 0.0, 1e-15);
    EXPECT_NEAR(p.b2, 1.0 / 3.0, 1e-15);
    EXPECT_EQ(q.art, uBiQuad::kLowPass);
    // SetArt with a kind the section does not know returns the parameters it already had.
    const uBiQuad::TParam kept = q.SetArt(42);
    EXPECT_EQ(kept.a0, p.a0) << "an unknown kind keeps the coefficients";
}

TEST(BiQuad, ShortArraysWarmUpOnWhatTheyHold) {
    uBiQuad::TBiQuad q;
    const uBiQuad::TParam p = q.SetBiquad(uBiQuad::kHighPass, 0.1, 0.7, 0.0);
    // Tables of 10 or fewer samples are expected back unchanged. From 200 samples up to 401 the
    // warm-up covers the whole array (max(0, 200 − 401) = 0), and above that it covers only the
    // last 401 samples.
    for (int32_t n : {10, 11, 200, 401, 1000}) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) x[i] = std::sin(i * 0.37) + 0.1 * i;
        // The expected output is worked out before DoBiQuad, because DoBiQuad filters x in place.
        const std::vector<double> expected = n <= 10 ? x : PlainSection(x, p, std::max(0, n - 401));
        uBiQuad::TBiQuad::DoBiQuad(x.data(), n - 1, p);
        EXPECT_EQ(x, expected) << n << " samples";
    }
}

TEST(TestSignalRamp, StepsStayWithinTheRange) {
    struct Case {
        int32_t current, tag, expected;
    };
    // Tag 1 steps down 1 dB, tag 2 steps up and tag 3 keeps the level. Both ends hold: −80 stays
    // −80 and 0 stays 0. A level outside the range, such as −85, is brought to −80 rather than
    // stepped to −84.
    for (const Case& c : {Case{-80, 1, -80}, Case{0, 2, 0}, Case{-20, 1, -21}, Case{-20, 2, -19}, Case{-20, 3, -20},
                          Case{-85, 2, -80}}) {
        EXPECT_EQ(RampStep(c.current, c.tag), c.expected) << c.current << " tag " << c.tag;
    }
}

TEST_F(TestSignalTest, SetLevelSetsGainAndLevelAndRepaintsTheBar) {
    SetLevel(-60.0);
    // −60 dB gives 10^(−60/20) = 0.001.
    EXPECT_DOUBLE_EQ(outputGain.load(), 0.001);
    EXPECT_EQ(main.fields.OutLevelDB.load(), -60);
    SetLevel(-90.0);  // the correction wizard goes below the ramp
    EXPECT_EQ(main.fields.OutLevelDB.load(), -90);
    // Each SetLevel posts one VU refresh, including the one below the ramp.
    EXPECT_EQ(NotificationsOnly(), (std::vector<Message>{{WM_MAIN_NOTIFY, kNotifyVuRefresh, 0},
                                                          {WM_MAIN_NOTIFY, kNotifyVuRefresh, 0}}));
}

TEST_F(TestSignalTest, TheLevelMenuPostsOnlyANewLevel) {
    std::vector<int32_t> levels;
    for (const LevelMenuItem& item : LevelMenuItems()) {
        levels.push_back(item.level);
        // Each caption is the number of its level followed by " dB".
        EXPECT_EQ(item.caption, QString::number(item.level) + " dB");
    }
    EXPECT_EQ(levels, (std::vector<int32_t>{-60, -50, -40, -30, -20, -10}));
    main.fields.OutLevelDB.store(-30);
    // Choosing the current level, or −81, returns false and posts nothing. Only −20 posts, and it
    // carries the level as its parameter.
    EXPECT_FALSE(N60dB2Click(-30));
    EXPECT_FALSE(N60dB2Click(-81));
    EXPECT_TRUE(N60dB2Click(-20));
    EXPECT_EQ(NotificationsOnly(), (std::vector<Message>{{WM_MAIN_NOTIFY, kNotifyTestSignalLevel, -20}}));
}

TEST_F(TestSignalTest, TheSwitchActsOnlyWhileTheSearchRunsAndAnOutputPlays) {
    EXPECT_FALSE(TestSignalSwitch(1)) << "no search, no wizard";
    EXPECT_FALSE(testSignalOn.load());
    main.fields.statusMessung.store(1);
    // With a search running the switch reports it acted, but the flag stays off while no output
    // runs.
    EXPECT_TRUE(TestSignalSwitch(1));
    EXPECT_FALSE(testSignalOn.load()) << "no output runs";
    SetOutputRunning(true);
    EXPECT_TRUE(TestSignalSwitch(1));
    EXPECT_TRUE(testSignalOn.load());
    // Switching on with sound playing sets status 4, and switching off returns it to 1.
    EXPECT_EQ(main.fields.statusMessung.load(), 4);
    EXPECT_TRUE(TestSignalSwitch(0));
    EXPECT_FALSE(testSignalOn.load());
    EXPECT_EQ(main.fields.statusMessung.load(), 1);
}

TEST_F(TestSignalTest, StartWithoutAnOutputOfTheInterfaceStartsNothing) {
    BuildTable(kNoiseTableLength, false);
    // A non-empty wasOut is set for the loop and cleared again at the end.
    wasOut = QStringLiteral("ab");
    for (int32_t mode : {0, 1, 2}) {
        main.fields.IOMode.store(mode);
        main.fields.waveOutID.store(mode == 0 ? -1 : 0);  // a wave output counts only for the wave interface
        main.fields.ASIOOutputID.store(-1);
        // The flag is set beforehand, so each mode shows that StartPinkNoise turns it off when no
        // output can start.
        testSignalOn.store(true);
        StartPinkNoise();
        EXPECT_FALSE(testSignalOn.load()) << mode;
        EXPECT_FALSE(IsOutputRunning()) << mode;
    }
    EXPECT_TRUE(peers.calls.empty());
    wasOut.clear();
}

TEST(NoiseTable, HoldsTheSameSamplesAsEver) {
    // Sums of the table as every build has made it, in both shapes: the level
    // correction measurements stored on disk were made with these samples.
    struct Case {
        int32_t length;
        bool doubling;
        double sum, weighted;
    };
    for (const Case& c : {Case{kNoiseTableLength, false, -1542.4419325158372, -893484.60375561728},
                          Case{kNoiseTableLength96, true, -3084.8838650316629, -1694211.1034596316}}) {
        const std::vector<double> table = BuildTable(c.length, c.doubling);
        double sum = 0.0, weighted = 0.0;
        for (size_t i = 0; i < table.size(); ++i) {
            sum += table[i];
            weighted += table[i] * static_cast<double>(i % 1009);
        }
        EXPECT_NEAR(sum, c.sum, 1e-9) << c.length;
        EXPECT_NEAR(weighted, c.weighted, 1e-6) << c.length;
    }
}

TEST_F(TestSignalTest, APlannedTableIsFilledAtTheFirstStartInTheShapeOfItsPlanning) {
    noiseTable.clear();
    main.fields.asio96.store(true);
    main.fields.IOMode.store(1);
    PlanPinkNoiseBuffer();
    EXPECT_TRUE(noiseTable.empty());
    main.fields.asio96.store(false);
    main.fields.IOMode.store(0);
    // A wave output of −1 starts no sound here, yet the first start still fills the table, and
    // fills it in the shape chosen when the buffer was planned.
    main.fields.waveOutID.store(-1);
    noisePos.store(7);
    StartPinkNoise();
    const std::vector<double> filled = noiseTable;
    EXPECT_EQ(noisePos.load(), 0);
    EXPECT_EQ(filled, BuildTable(kNoiseTableLength96, true));
    // Filled once: a later start leaves the table as it is.
    noiseTable = {0.5, 0.25};
    StartPinkNoise();
    EXPECT_EQ(noiseTable, (std::vector<double>{0.5, 0.25}));
}

TEST_F(TestSignalTest, StopWhileNothingPlaysChangesNothing) {
    main.fields.statusMessung.store(4);
    for (int32_t mode : {0, 1, 2}) {
        main.fields.IOMode.store(mode);
        StopAudioOut();
    }
    EXPECT_EQ(main.fields.statusMessung.load(), 4);
    // Neither the status nor any peer changes when nothing was playing.
    EXPECT_TRUE(peers.calls.empty());
}

// A wave output whose device is gone plays nothing: one box says why, the
// output is not marked running, so the switch turns no sound on and the
// next start tries again, and a stop clears a running mark whatever is open.
TEST_F(TestSignalTest, AWaveOutputThatCannotOpenIsNotMarkedRunning) {
    BuildTable(kNoiseTableLength, false);
    main.fields.IOMode.store(0);
    main.fields.statusMessung.store(1);
    // Three past the device count names a device that cannot exist.
    main.fields.waveOutID.store(static_cast<int32_t>(platform::WaveOutDeviceCount()) + 3);
    // The scripted answer is for the single box the failed open shows.
    dialogs.ScriptMessage(platform::kMessageRight);
    StartPinkNoise();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].header, "Open Wave Out");
    EXPECT_FALSE(IsWaveOutOpen());
    EXPECT_FALSE(IsOutputRunning());
    // The switch still reports that it acted, but the flag stays off and the status stays 1
    // instead of becoming 4.
    EXPECT_TRUE(TestSignalSwitch(1));
    EXPECT_FALSE(testSignalOn.load()) << "nothing plays";
    EXPECT_EQ(main.fields.statusMessung.load(), 1);

    SetOutputRunning(true);  // a mark without a device
    StopAudioOut();
    EXPECT_FALSE(IsOutputRunning());

    main.fields.waveOutID.store(FindOutput(platform::kSimulatedOutputName));
    StartPinkNoise();
    EXPECT_TRUE(IsWaveOutOpen());
    EXPECT_TRUE(IsOutputRunning());
    StopAudioOut();
    EXPECT_FALSE(IsWaveOutOpen());
    EXPECT_FALSE(IsOutputRunning());
    // The start on the simulated device opened without a box, so only the first failure's box is
    // counted.
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(TestSignalTest, FramesCarryGainTimesTableInEveryWidthAndClipAtFullScale) {
    noiseTable = {0.5, -1.0, 1.0, 0.25};
    noisePos.store(0);
    // Four frames of two channels at three bytes each, which is what FillNoiseFrames is given: 4
    // frames, width 3, gain 1.0.
    std::vector<uint8_t> out(4 * 2 * 3);
    FillNoiseFrames(out.data(), 4, 3, 1.0);
    auto sample24 = [&](size_t frame, int channel) {
        const uint8_t* p = out.data() + frame * 6 + channel * 3;
        // Three little-endian bytes are placed in the top of a 32-bit word, and the arithmetic
        // shift right by 8 sign-extends them.
        return static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24)) >> 8;
    };
    EXPECT_EQ(sample24(0, 0), 4194304);  // round(0.5 x 8388607), halves to even
    // −1.0 maps to −8388607, not −8388608, so full scale is the same size in both directions.
    EXPECT_EQ(sample24(1, 1), -8388607);
    EXPECT_EQ(sample24(2, 0), 8388607);
    // Four frames read from a four-slot table bring the position back to 0.
    EXPECT_EQ(noisePos.load(), 0) << "the position wraps after the last slot";
    // A gain beyond full scale saturates instead of wrapping round.
    std::vector<uint8_t> wide(4 * 2 * 2);
    FillNoiseFrames(wide.data(), 4, 2, 4.0);
    int16_t s[8];
    // Copying the bytes out avoids reading the byte buffer through an int16_t pointer.
    std::memcpy(s, wide.data(), sizeof s);
    // The left channel of each frame at gain 4: 0.5·4 = 2, −1·4 = −4, 1·4 = 4 and 0.25·4 = 1 all
    // lie at or beyond full scale, so they clip to 32767 or −32768.
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[2], -32768);
    EXPECT_EQ(s[4], 32767);
    EXPECT_EQ(s[6], 32767);
    // A value of −1.0 at the 32-bit scale lands exactly on −2147483647, and 2.0 saturates at the
    // top rather than overflowing.
    EXPECT_EQ(OutputSample(-1.0, 2147483647.0), -2147483647);
    EXPECT_EQ(OutputSample(2.0, 2147483647.0), 2147483647);
}
