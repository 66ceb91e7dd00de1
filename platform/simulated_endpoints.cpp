// The simulated core-audio endpoints: their list (from the configuration or
// set by a test), what formats they take, and the device side of their
// streams, which runs one period at a time in real time.
#include <QDebug>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/wasapi_backends.h"

namespace platform {

namespace {

class PacedTransport;

// Shared by every backend and transport and guarded by lock. replaced, when set, overrides the
// configured endpoint list; volumes holds only volumes changed since the last list change; live
// lists each existing transport so volume changes reach its sink; exclusive holds the ids with an
// exclusive stream open.
struct SimulatedState {
    std::mutex lock;
    std::optional<std::vector<SimulatedEndpointSetup>> replaced;
    std::map<QString, std::pair<float, bool>> volumes;  // changed session volumes by endpoint id
    std::vector<PacedTransport*> live;
    std::set<QString> exclusive;
};

SimulatedState& State() {
    static SimulatedState* state = new SimulatedState;  // streams may still run at exit
    return *state;
}

// Empty when the simulation is disabled. Otherwise there are sine and noise capture endpoints, a
// WAV capture endpoint only when a file is configured, and one render endpoint: 3 or 4 entries.
std::vector<SimulatedEndpointSetup> ConfiguredSpecs() {
    const SimulatedAudioConfig config = ReadSimulatedAudioConfig();
    std::vector<SimulatedEndpointSetup> specs;
    if (!config.enabled) return specs;
    auto capture = [&](const QString& id, const QString& name, const SimulatedSignal& signal) {
        SimulatedEndpointSetup endpoint;
        endpoint.id = id;
        endpoint.friendlyName = name;
        endpoint.flow = DataFlow::Capture;
        endpoint.signal = signal;
        specs.push_back(endpoint);
    };
    capture(QStringLiteral("sim:capture:sine"), kSimulatedSineName, config.SineSignal());
    capture(QStringLiteral("sim:capture:noise"), kSimulatedNoiseName, config.NoiseSignal());
    if (!config.wavFile.isEmpty()) capture(QStringLiteral("sim:capture:wav"), kSimulatedWavName, config.WavSignal());
    SimulatedEndpointSetup output;
    output.id = QStringLiteral("sim:render:output");
    output.friendlyName = kSimulatedOutputName;
    output.flow = DataFlow::Render;
    specs.push_back(output);
    return specs;
}

// A list set by a test wins over the configuration. It is copied under the lock, while the
// configuration is read after the lock is released.
std::vector<SimulatedEndpointSetup> CurrentSpecs() {
    {
        std::lock_guard guard(State().lock);
        if (State().replaced) return *State().replaced;
    }
    return ConfiguredSpecs();
}

bool Contains(const std::vector<int32_t>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

class PacedTransport : public StreamTransport {
public:
    // Registers itself in the live list, and reserves its id as exclusive in exclusive mode.
    // bytes_ holds one period in the device format and scratch_ one period of doubles: 480 stereo
    // 16-bit frames give 1920 bytes and 960 doubles.
    PacedTransport(const StreamSetup& setup, StreamSink* sink, std::unique_ptr<SignalSource> source, QString id)
        : setup_(setup), sink_(sink), source_(std::move(source)), id_(std::move(id)),
          bytes_(size_t{setup.periodFrames} * setup.format.BlockAlign()),
          scratch_(size_t{setup.periodFrames} * setup.format.channels) {
        std::lock_guard guard(State().lock);
        State().live.push_back(this);
        if (setup_.mode == ShareMode::Exclusive) State().exclusive.insert(id_);
    }

    // Stopping first ends the thread before the transport leaves the live list and its buffers go
    // away.
    ~PacedTransport() override {
        Stop();
        std::lock_guard guard(State().lock);
        auto& live = State().live;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        if (setup_.mode == ShareMode::Exclusive) State().exclusive.erase(id_);
    }

    // With startFails every start fails as if the device were gone. A start while running returns
    // S_FALSE and keeps the running thread.
    HResult Start() override {
        if (startFails) return AUDCLNT_E_DEVICE_INVALIDATED;
        if (thread_.joinable()) return S_FALSE;
        interrupt_.Clear();
        thread_ = std::thread([this] { Run(); });
        return S_OK;
    }

    // Raising the interrupt makes the thread's sleep return false, ending Run, and the join waits
    // for that.
    HResult Stop() override {
        if (!thread_.joinable()) return S_FALSE;
        interrupt_.Raise();
        thread_.join();
        return S_OK;
    }

    void Flush() override {}

    HResult GetVolume(float* volume, bool* muted) override {
        std::lock_guard guard(State().lock);
        const auto [v, m] = VolumeLocked();
        *volume = v;
        *muted = m;
        return S_OK;
    }

    // Keeps the current mute state and passes the change to SetSimulatedEndpointVolume, which
    // stores it and notifies every live stream on this id, this one included. The lock is released
    // first because that call takes it again.
    HResult SetVolume(float volume) override {
        bool muted;
        {
            std::lock_guard guard(State().lock);
            muted = VolumeLocked().second;
        }
        SetSimulatedEndpointVolume(id_, volume, muted);
        return S_OK;
    }

    HResult SetMute(bool muted) override {
        float volume;
        {
            std::lock_guard guard(State().lock);
            volume = VolumeLocked().first;
        }
        SetSimulatedEndpointVolume(id_, volume, muted);
        return S_OK;
    }

    // Counts in 100-ns units: 480 frames at 48000 Hz give 4800000000 / 48000 = 100000, that is 10
    // ms.
    int64_t Latency() const override { return int64_t{setup_.periodFrames} * 10'000'000 / setup_.format.rate; }

    const QString& Id() const { return id_; }
    void TellVolume(float volume, bool muted) { sink_->VolumeChanged(volume, muted); }

    std::pair<float, bool> initialVolume{1.0f, false};
    bool startFails = false;

private:
    // Caller holds State().lock. A volume not changed since the last list change reads as the
    // endpoint's initial one.
    std::pair<float, bool> VolumeLocked() const {
        const auto it = State().volumes.find(id_);
        return it != State().volumes.end() ? it->second : initialVolume;
    }

    // Exceptions end only this thread, with a warning; an exception escaping a std::thread would
    // terminate the program.
    void Run() {
        try {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point start = Clock::now();
            const int64_t rate = setup_.format.rate;
            for (int64_t period = 1;; ++period) {
                const int64_t frames = period * setup_.periodFrames;
                // Due times are measured from the start, not from the last wake, so late wakes do
                // not pile up. Splitting into whole seconds and remainder keeps the nanosecond
                // product small. With 480-frame periods at 48000 Hz, period 3 is due at 1440
                // frames: 0 s plus 1440e9 / 48000 = 30 ms.
                const auto due = start + std::chrono::nanoseconds(frames / rate * 1'000'000'000 +
                                                                  frames % rate * 1'000'000'000 / rate);
                // False once Stop raised the interrupt: the loop ends without exchanging another
                // period.
                if (!interrupt_.SleepUntil(due)) return;
                if (source_) Capture();
                else Render();
                sink_->Signal();
            }
        } catch (const std::exception& e) {
            qWarning("simulated endpoint %s failed: %s", qPrintable(id_), e.what());
        } catch (...) {
            qWarning("simulated endpoint %s failed", qPrintable(id_));
        }
    }

    // The source fills one period of doubles, StoreSamples converts them to the stream's format,
    // and the whole period goes to the sink.
    void Capture() {
        source_->Render(scratch_.data(), static_cast<int32_t>(setup_.periodFrames), setup_.format.channels);
        StoreSamples(scratch_.data(), static_cast<int32_t>(setup_.periodFrames), setup_.format, bytes_.data());
        sink_->Deliver(bytes_.data(), setup_.periodFrames);
    }

    void Render() {
        const uint32_t got = sink_->Take(bytes_.data(), setup_.periodFrames);
        // What the client did not provide in time plays as silence.
        std::fill(bytes_.begin() + size_t{got} * setup_.format.BlockAlign(), bytes_.end(), uint8_t{0});
        TapSimulatedOutput(bytes_.data(), static_cast<int32_t>(setup_.periodFrames), setup_.format);
    }

    const StreamSetup setup_;
    StreamSink* const sink_;
    std::unique_ptr<SignalSource> source_;
    const QString id_;
    std::vector<uint8_t> bytes_;
    std::vector<double> scratch_;
    StreamInterrupt interrupt_;
    std::thread thread_;
};

class SimulatedBackend : public EndpointBackend {
public:
    explicit SimulatedBackend(SimulatedEndpointSetup endpoint) : spec_(std::move(endpoint)) {}

    DataFlow Flow() const override { return spec_.flow; }

    // Only 48000 Hz passes. The channel count and the coding (plain or extensible) must be ones
    // the endpoint allows, and the bit depth must be in the list for the share mode, so a depth
    // may pass shared yet fail exclusive.
    HResult Supports(ShareMode mode, const PcmFormat& format, bool extensible) const override {
        const bool channelsOk = (format.channels == 2 && spec_.stereo) || (format.channels == 1 && spec_.mono);
        const bool codingOk = extensible ? spec_.acceptsExtensible : spec_.acceptsPlain;
        const auto& depths = mode == ShareMode::Exclusive ? spec_.exclusiveBits : spec_.sharedBits;
        if (format.rate == 48000 && channelsOk && codingOk && Contains(depths, format.bits)) return S_OK;
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }

    void Periods(int64_t* defaultPeriod, int64_t* minimumPeriod) const override {
        *defaultPeriod = spec_.defaultPeriod;
        *minimumPeriod = spec_.minimumPeriod;
    }

    uint32_t ExclusiveAlignmentFrames() const override { return spec_.exclusiveAlignmentFrames; }

    // An endpoint with an exclusive stream takes no other stream, and an exclusive request fails
    // while any stream of the endpoint lives. Capture endpoints get a fresh signal source at the
    // stream's rate; render endpoints get none.
    HResult OpenTransport(const StreamSetup& setup, StreamSink* sink,
                          std::unique_ptr<StreamTransport>* transport) override {
        {
            std::lock_guard guard(State().lock);
            if (State().exclusive.count(spec_.id)) return AUDCLNT_E_DEVICE_IN_USE;
            if (setup.mode == ShareMode::Exclusive) {
                for (const PacedTransport* t : State().live)
                    if (t->Id() == spec_.id) return AUDCLNT_E_DEVICE_IN_USE;
            }
        }
        std::unique_ptr<SignalSource> source;
        if (spec_.flow == DataFlow::Capture) {
            QString error;
            source = MakeSignalSource(spec_.signal, setup.format.rate, &error);
            if (!source) {
                qWarning("%s", qPrintable(error));
                return E_FAIL;
            }
        }
        // Initial volume and start failure come from the endpoint setup, so a test can make a
        // device start muted or refuse to start.
        auto paced = std::make_unique<PacedTransport>(setup, sink, std::move(source), spec_.id);
        paced->initialVolume = {spec_.volume, spec_.muted};
        paced->startFails = spec_.startFails;
        *transport = std::move(paced);
        return S_OK;
    }

private:
    SimulatedEndpointSetup spec_;
};

}  // namespace

// Each call builds new backends from the current list, so a list set later shows only in later
// listings.
std::vector<EndpointEntry> ListSimulatedEndpoints(DataFlow flow) {
    std::vector<EndpointEntry> entries;
    for (const SimulatedEndpointSetup& endpoint : CurrentSpecs()) {
        if (endpoint.flow != flow) continue;
        entries.push_back({endpoint.id, endpoint.friendlyName, endpoint.nameState, std::make_shared<SimulatedBackend>(endpoint),
                           endpoint.fetchFails});
    }
    return entries;
}

// Builds a transport without an endpoint backend. A null source makes it a render stream, and it
// joins live and exclusive like any other.
std::unique_ptr<StreamTransport> MakePacedTransport(const StreamSetup& setup, StreamSink* sink,
                                                    std::unique_ptr<SignalSource> source, const QString& endpointId) {
    return std::make_unique<PacedTransport>(setup, sink, std::move(source), endpointId);
}

// Clearing changed volumes keeps the new list from inheriting the volumes of endpoints that reuse
// an id.
void SetSimulatedEndpoints(std::vector<SimulatedEndpointSetup> endpoints) {
    std::lock_guard guard(State().lock);
    State().replaced = std::move(endpoints);
    State().volumes.clear();
}

void ResetSimulatedEndpoints() {
    std::lock_guard guard(State().lock);
    State().replaced.reset();
    State().volumes.clear();
}

// Unknown ids are refused. For a known id the volume is stored and each live stream on that id is
// told through its sink while the lock is held.
bool SetSimulatedEndpointVolume(const QString& id, float volume, bool muted) {
    const std::vector<SimulatedEndpointSetup> specs = CurrentSpecs();
    const bool known = std::any_of(specs.begin(), specs.end(), [&](const auto& s) { return s.id == id; });
    if (!known) return false;
    std::lock_guard guard(State().lock);
    State().volumes[id] = {volume, muted};
    for (PacedTransport* t : State().live)
        if (t->Id() == id) t->TellVolume(volume, muted);
    return true;
}

}  // namespace platform
