/*
 * Builds the pink-noise test signal, plays it through the output of the current interface, and
 * sets its level and on/off state from main-thread notifications. MakePinkNoise fills noiseTable
 * from a fixed-seed generator summed through six one-pole filters, optionally doubling each value
 * and low-passing the result with a TBiQuad, then scales it to a peak of 1. InitPinkNoiseBuffer
 * fills the table at once, while PlanPinkNoiseBuffer only records its shape and StartPinkNoise
 * fills it before opening the output. Fillers take samples through FillNoiseFrames and the gain
 * through CurrentOutputGain, which stays 0 until TestSignalSwitch turns the sound on.
 * TestSignalSwitch and StopAudioOut move statusMessung between 1 (silent) and 4 (sounding).
 */
#include "audio/test_signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "audio/audio_start_stop.h"
#include "audio/wasapi_streams.h"
#include "audio/wave_backend.h"
#include "platform/date_time.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/calibration_services.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"

// SetLevel holds this lock while it stores the level and the gain, and CurrentOutputGain holds it
// while it reads the gain.
platform::CriticalSection outputGainLock;

namespace uBiQuad {

// Restores the defaults without recomputing, so param_ keeps its old coefficients until a setter
// runs. A Q of 1/sqrt(2) gives the maximally flat (Butterworth) response.
void TBiQuad::InitValues() {
    art = kLowPass;
    Fc = 0.5;
    Q = 1.0 / std::sqrt(2.0);
    peakGain = 0.0;
    z1 = 0.0;
    z2 = 0.0;
}

TParam TBiQuad::SetArt(int32_t kind) {
    art = kind;
    return Coefficients();
}

TParam TBiQuad::SetQ(double q) {
    Q = q;
    return Coefficients();
}

TParam TBiQuad::SetFc(double fc) {
    Fc = fc;
    return Coefficients();
}

TParam TBiQuad::SetPeakGain(double gainDb) {
    peakGain = gainDb;
    return Coefficients();
}

TParam TBiQuad::SetBiquad(int32_t kind, double fc, double q, double gainDb) {
    art = kind;
    Fc = fc;
    Q = q;
    peakGain = gainDb;
    return Coefficients();
}

// Bilinear-transform coefficients with K = tan(pi*Fc), each divided by the denominator's leading
// term n so that term becomes 1; DoBiQuad subtracts the b terms. Example: kLowPass, Fc 0.25, Q 1
// gives K = 1 and n = 1/3, so a0 = 1/3, a1 = 2/3, a2 = 1/3, b1 = 0 and b2 = 1/3.
TParam TBiQuad::Coefficients() {
    const double K = std::tan(M_PI * Fc);
    const double KK = K * K;
    // The sign of peakGain chooses the boost or cut branch and its magnitude sets V; for example,
    // 6 dB gives V of about 2.
    const double V = std::pow(10.0, std::fabs(peakGain) / 20.0);
    const double s2 = std::sqrt(2.0);
    const double s2V = std::sqrt(2.0 * V);
    TParam& p = param_;
    double n = 1.0 / (1.0 + K / Q + KK);
    switch (art) {
    case kLowPass:
        p.a0 = KK * n;
        p.a1 = 2.0 * p.a0;
        p.a2 = p.a0;
        p.b1 = 2.0 * (KK - 1.0) * n;
        p.b2 = (1.0 - K / Q + KK) * n;
        break;
    case kHighPass:
        p.a0 = n;
        p.a1 = -2.0 * p.a0;
        p.a2 = p.a0;
        p.b1 = 2.0 * (KK - 1.0) * n;
        p.b2 = (1.0 - K / Q + KK) * n;
        break;
    case kBandPass:
        p.a0 = K / Q * n;
        p.a1 = 0.0;
        p.a2 = -p.a0;
        p.b1 = 2.0 * (KK - 1.0) * n;
        p.b2 = (1.0 - K / Q + KK) * n;
        break;
    case kNotch:
        p.a0 = (1.0 + KK) * n;
        p.a1 = 2.0 * (KK - 1.0) * n;
        p.a2 = p.a0;
        p.b1 = p.a1;
        p.b2 = (1.0 - K / Q + KK) * n;
        break;
    case kPeak:
        // A cut swaps the roles of numerator and denominator, so -6 dB mirrors the +6 dB boost.
        if (peakGain >= 0.0) {
            p.a0 = (1.0 + V * K / Q + KK) * n;
            p.a2 = (1.0 - V * K / Q + KK) * n;
            p.b2 = (1.0 - K / Q + KK) * n;
        } else {
            n = 1.0 / (1.0 + V * K / Q + KK);
            p.a0 = (1.0 + K / Q + KK) * n;
            p.a2 = (1.0 - K / Q + KK) * n;
            p.b2 = (1.0 - V * K / Q + KK) * n;
        }
        p.a1 = 2.0 * (KK - 1.0) * n;
        p.b1 = p.a1;
        break;
    // The shelves use sqrt(2) in place of 1/Q, so Q has no effect on them.
    case kLowShelf:
        if (peakGain >= 0.0) {
            n = 1.0 / (1.0 + s2 * K + KK);
            p.a0 = (1.0 + s2V * K + V * KK) * n;
            p.a1 = 2.0 * (V * KK - 1.0) * n;
            p.a2 = (1.0 - s2V * K + V * KK) * n;
            p.b1 = 2.0 * (KK - 1.0) * n;
            p.b2 = (1.0 - s2 * K + KK) * n;
        } else {
            n = 1.0 / (1.0 + s2V * K + V * KK);
            p.a0 = (1.0 + s2 * K + KK) * n;
            p.a1 = 2.0 * (KK - 1.0) * n;
            p.a2 = (1.0 - s2 * K + KK) * n;
            p.b1 = 2.0 * (V * KK - 1.0) * n;
            p.b2 = (1.0 - s2V * K + V * KK) * n;
        }
        break;
    case kHighShelf:
        if (peakGain >= 0.0) {
            n = 1.0 / (1.0 + s2 * K + KK);
            p.a0 = (V + s2V * K + KK) * n;
            p.a1 = 2.0 * (KK - V) * n;
            p.a2 = (V - s2V * K + KK) * n;
            p.b1 = 2.0 * (KK - 1.0) * n;
            p.b2 = (1.0 - s2 * K + KK) * n;
        } else {
            n = 1.0 / (V + s2V * K + KK);
            p.a0 = (1.0 + s2 * K + KK) * n;
            p.a1 = 2.0 * (KK - 1.0) * n;
            p.a2 = (1.0 - s2 * K + KK) * n;
            p.b1 = 2.0 * (KK - V) * n;
            p.b2 = (V - s2V * K + KK) * n;
        }
        break;
    // The all-pass uses pi*Fc directly, without a tangent. Its numerator is the denominator in
    // reverse order (a0 = b2, a1 = b1, a2 = 1), which keeps the magnitude at 1 for every
    // frequency.
    case kAllPass: {
        const double w = M_PI * Fc;
        const double d = Q * (w * w + 1.0) + w;
        p.a0 = (Q * (w * w + 1.0) - w) / d;
        p.a1 = 2.0 * Q * (w * w - 1.0) / d;
        p.a2 = 1.0;
        p.b1 = p.a1;
        p.b2 = p.a0;
        break;
    }
    default:
        break;
    }
    return p;
}

void TBiQuad::DoBiQuad(double* x, int32_t lastIndex, const TParam& p) {
    const int32_t n = lastIndex + 1;
    if (n <= 10) return;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    auto section = [&](double in) {
        const double out = p.a0 * in + p.a1 * x1 + p.a2 * x2 - p.b1 * y1 - p.b2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        return out;
    };
    // The warm-up runs over the loop's end; a short array warms up on all it has.
    for (int32_t i = std::max(0, n - 401); i < n; ++i) section(x[i]);
    // Example: n = 192000 warms up on x[191599] .. x[191999], the last 401 samples, while n = 300
    // warms up on all 300.
    std::vector<double> filtered(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) filtered[i] = section(x[i]);
    std::copy(filtered.begin(), filtered.end(), x);
}

}  // namespace uBiQuad

namespace {

constexpr uint32_t kNoiseSeed = 38745;
// These draws only advance the six filter states, so the first stored sample does not start from
// all-zero states.
constexpr int32_t kWarmUpDraws = 200;
// Argument of kNotifyVuRefresh in SetLevel.
constexpr intptr_t kRepaintLevelBar = 0;
// Tags of RampStep.
constexpr int32_t kRampDown = 1;
constexpr int32_t kRampUp = 2;

// The random source: the same sequence at every build.
class NoiseDraws {
public:
    // A linear congruential step modulo 2^32, through unsigned wrap-round; dividing by 2^32 maps
    // the state into [0, 1).
    double Next() {
        state_ = state_ * 134775813u + 1u;
        return static_cast<double>(state_) / 4294967296.0;
    }

private:
    uint32_t state_ = kNoiseSeed;
};

// True only when the calibration services exist and report a nonzero wizard window.
bool CorrectionWizardOpen() {
    CalibrationServices* calibration = calibrationServices();
    return calibration != nullptr && calibration->CorrectionWizardWindow() != 0;
}

// Wave and ASIO need a device id of at least 0, and WASAPI needs wasOut longer than 2. Any other
// mode has no output.
bool OutputChosen(const MainWindowFields& fields) {
    switch (fields.IOMode.load()) {
    case 0: return fields.waveOutID.load() >= 0;
    case 1: return fields.ASIOOutputID.load() >= 0;
    case 2: return wasOut.size() > 2;
    default: return false;
    }
}

}  // namespace

// White noise in [-1, 1) is fed through six leaky integrators with decays from 0.997 down to 0.25;
// their sum falls with frequency, giving pink noise.
void MakePinkNoise(bool doubling) {
    NoiseDraws draws;
    const auto n = static_cast<int32_t>(noiseTable.size());
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0;
    double peak = 0.0;
    // With doubling, i advances twice per draw, so a table of n samples takes about n/2 draws.
    for (int32_t i = -kWarmUpDraws; i <= n - 1; ++i) {
        const double w = 2.0 * draws.Next() - 1.0;
        b0 = 0.997 * b0 + 0.029591 * w;
        b1 = 0.987 * b1 + 0.032534 * w;
        b2 = 0.95 * b2 + 0.048056 * w;
        b3 = 0.85 * b3 + 0.090579 * w;
        b4 = 0.62 * b4 + 0.10899 * w;
        b5 = 0.25 * b5 + 0.255784 * w;
        if (i < 0) continue;
        const double v = b0 + b1 + b2 + b3 + b4 + b5;
        noiseTable[i] = v;
        // An odd length has no room for the last value's twin.
        if (doubling && i + 1 < n) noiseTable[++i] = v;
        peak = std::max(peak, std::fabs(v));
    }
    // Fc 0.25 is half the doubled table's Nyquist frequency (24 kHz when the table plays at 96
    // kHz, the Nyquist of 48 kHz), which smooths the steps between repeated values.
    if (doubling) {
        uBiQuad::TBiQuad lowPass;
        const uBiQuad::TParam p = lowPass.SetBiquad(uBiQuad::kLowPass, 0.25, 1.0, 0.0);
        uBiQuad::TBiQuad::DoBiQuad(noiseTable.data(), n - 1, p);
    }
    // An empty table leaves peak at 0, so it is not divided by zero.
    if (peak > 0.0) {
        const double scale = 1.0 / peak;
        for (double& v : noiseTable) v *= scale;
    }
}

namespace {

// The default shape is the 48 kHz table without doubling.
struct NoiseShape {
    int32_t length = kNoiseTableLength;
    bool doubling = false;
};

// The shape PlanPinkNoiseBuffer noted, until the table is filled with it.
// Both happen on the GUI thread.
std::optional<NoiseShape> plannedNoise;

// asio96 picks the long table for any interface, but doubling also needs IOMode 1. Example: asio96
// with WASAPI gives 384000 samples without doubling; with no services the shape is 192000 samples
// without doubling.
NoiseShape NoiseShapeNow(MainWindowServices* services) {
    const bool a96 = services != nullptr && services->Fields().asio96.load();
    const bool asio = services != nullptr && services->Fields().IOMode.load() == 1;
    return {a96 ? kNoiseTableLength96 : kNoiseTableLength, asio && a96};
}

// When the main window exists, csPink is held across the resize, the fill and the rewind of
// noisePos.
void FillNoiseTable(MainWindowServices* services, NoiseShape shape) {
    auto build = [&] {
        noiseTable.assign(shape.length, 0.0);
        MakePinkNoise(shape.doubling);
        noisePos.store(0);
    };
    if (services == nullptr) {
        build();
        return;
    }
    std::lock_guard guard(services->Fields().csPink);
    build();
}

// Taking and clearing the plan in one step means a second start does not rebuild the table.
void FillPlannedNoiseTable(MainWindowServices* services) {
    if (!plannedNoise) return;
    const NoiseShape shape = *std::exchange(plannedNoise, std::nullopt);
    FillNoiseTable(services, shape);
}

// Only wave (an open device) and WASAPI (a render thread handle) are checked, so mode 1 never
// counts here.
bool BackEndHoldsOutput(int32_t mode, const MainWindowFields& fields) {
    switch (mode) {
    case 0: return IsWaveOutOpen();
    case 2: return fields.hWasOutT.load() != nullptr;
    default: return false;
    }
}

// The output the stop ends: the one that plays, whatever the bit says (a
// render start that failed after its thread began, an input stop that
// cleared every bit) and whatever the interface mode says now (a reset of
// the settings). The driver's own output ends with its input.
int32_t PlayingMode(const MainWindowFields& fields) {
    // Example: if IOMode is now 2 but a wave device is still open, the answer is 0. If nothing
    // holds an output, the answer is IOMode.
    const int32_t mode = fields.IOMode.load();
    if (BackEndHoldsOutput(mode, fields)) return mode;
    for (int32_t other : {0, 2})
        if (BackEndHoldsOutput(other, fields)) return other;
    return mode;
}

}  // namespace

// The plan is dropped so a later start does not rebuild over this table.
void InitPinkNoiseBuffer() {
    MainWindowServices* services = mainWindowServices();
    plannedNoise.reset();
    FillNoiseTable(services, NoiseShapeNow(services));
}

void PlanPinkNoiseBuffer() { plannedNoise = NoiseShapeNow(mainWindowServices()); }

double CurrentOutputGain() {
    std::lock_guard guard(outputGainLock);
    return testSignalOn.load() ? outputGain.load() : 0.0;
}

// Example: value 1.2 at fullScale 32767 gives 39320.4, which rounds to 39320 and is held at 32767.
// The lower bound allows one step more, down to -32768.
int32_t OutputSample(double value, double fullScale) {
    return static_cast<int32_t>(std::clamp(std::nearbyint(value * fullScale), -fullScale - 1.0, fullScale));
}

// Full scale is 2^(8*width-1) - 1. Both channels of a frame carry the same table value. An empty
// table still fills every byte with zeros. Example: in a 192000-sample table, pos 191999 writes
// the last value and moves to 0.
void FillNoiseFrames(uint8_t* out, uint32_t frames, int32_t bytesPerSample, double gain) {
    double full = 0.0;
    switch (bytesPerSample) {
    case 2: full = 32767.0; break;
    case 3: full = 8388607.0; break;
    case 4: full = 2147483647.0; break;
    default: return;
    }
    const auto last = static_cast<int32_t>(noiseTable.size()) - 1;
    int32_t pos = noisePos.load();
    for (uint32_t f = 0; f < frames; ++f) {
        int32_t v = 0;
        if (last >= 0) {
            // A position left over from a longer table starts again from 0.
            if (pos > last) pos = 0;
            v = OutputSample(gain * noiseTable[pos], full);
            pos = pos + 1 > last ? 0 : pos + 1;
        }
        for (int channel = 0; channel < 2; ++channel) {
            // Little-endian: the low bytes of the 32-bit value are the sample.
            for (int32_t b = 0; b < bytesPerSample; ++b) *out++ = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
        }
    }
    noisePos.store(pos);
}

// The sound is cleared first, so every output starts silent until TestSignalSwitch turns it on.
// Mode 1 restarts the driver with its output.
void StartPinkNoise() {
    testSignalOn.store(false);
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return;
    FillPlannedNoiseTable(services);
    if (noiseTable.size() < 2) return;
    MainWindowFields& fields = services->Fields();
    // Each interface plays on its own output: a wave output device counts
    // only for the wave interface.
    if (!OutputChosen(fields)) return;
    switch (fields.IOMode.load()) {
    case 0: OpenWaveOut(); break;
    case 1: RestartAudioWithOutput(); break;
    case 2: OpenWasapiOut(); break;
    default: break;
    }
}

// Only a sounding search (status 4) drops back to 1; every other status stays as it is.
void StopAudioOut() {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return;
    MainWindowFields& fields = services->Fields();
    const int32_t mode = PlayingMode(fields);
    if (!IsOutputRunning() && !BackEndHoldsOutput(mode, fields)) return;
    int32_t searching = 4;
    fields.statusMessung.compare_exchange_strong(searching, 1);
    switch (mode) {
    case 1:
        // The driver runs input and output together: the input comes back
        // on its own, so a running measurement keeps its samples.
        StopAudioIn();
        StartAudioIn(false);
        break;
    case 2:
        CloseWasapiOut();
        break;
    case 0:
        if (IsWaveOutOpen()) CloseWaveOut();
        // Whatever set the bit, nothing plays once the stop is done: a
        // running mark left behind would keep every later start from trying.
        SetOutputRunning(false);
        break;
    default:
        SetOutputRunning(false);
        break;
    }
}

// The level is stored rounded and the gain exact; for example, -20 dB gives 0.1 and -60 dB gives
// 0.001. The repaint is posted after the lock is released.
void SetLevel(double db) {
    MainWindowServices* services = mainWindowServices();
    {
        std::lock_guard guard(outputGainLock);
        if (services != nullptr) services->Fields().OutLevelDB.store(static_cast<int32_t>(platform::Round(db)));
        outputGain.store(std::pow(10.0, db / 20.0));
    }
    PostMainNotify(kNotifyVuRefresh, kRepaintLevelBar);
}

// Argument 1 turns the sound on only while an output runs; otherwise the sound goes off. The
// status changes only between 1 and 4, so with the wizard open and any other status, only the
// sound changes.
bool TestSignalSwitch(intptr_t argument) {
    MainWindowServices* services = mainWindowServices();
    if (services == nullptr) return false;
    MainWindowFields& fields = services->Fields();
    const int32_t status = fields.statusMessung.load();
    if (!CorrectionWizardOpen() && status != 1 && status != 4) return false;
    if (argument == 1 && IsOutputRunning()) {
        testSignalOn.store(true);
        int32_t silent = 1;
        fields.statusMessung.compare_exchange_strong(silent, 4);
    } else {
        testSignalOn.store(false);
        int32_t sounding = 4;
        fields.statusMessung.compare_exchange_strong(sounding, 1);
    }
    return true;
}

void TestSignalLevel(intptr_t argument) { SetLevel(static_cast<double>(argument)); }

// Example: current -80 with tag 1 gives -81, which is held at -80 and equals current, so the ramp
// stops.
int32_t RampStep(int32_t current, int32_t tag) {
    int32_t level = current;
    if (tag == kRampDown) level = current - 1;
    else if (tag == kRampUp) level = current + 1;
    return std::clamp(level, kLowestOutputLevel, kHighestOutputLevel);
}

// Six items, from -60 dB to -10 dB in steps of 10.
std::vector<LevelMenuItem> LevelMenuItems() {
    std::vector<LevelMenuItem> items;
    for (int32_t level = -60; level <= -10; level += 10) items.push_back({QString::number(level) + QStringLiteral(" dB"), level});
    return items;
}

bool N60dB2Click(int32_t level) {
    MainWindowServices* services = mainWindowServices();
    // Without services the current level counts as 0, so a request for 0 is refused.
    const int32_t current = services ? services->Fields().OutLevelDB.load() : 0;
    if (level < kLowestOutputLevel || level > kHighestOutputLevel || level == current) return false;
    return PostMainNotify(kNotifyTestSignalLevel, level);
}
