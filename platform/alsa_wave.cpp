#include "platform/alsa_wave.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/wave_audio.h"

namespace platform {

namespace {

// The configuration of ALSA is one process-wide tree, which libasound reads
// anew and hands out under a lock of its own. One listing of the hints at a
// time, all the same: they are read on more than one thread. The lock is
// never held across a PCM's open, which may wait for a sound server: a hung
// server would hold every later listing behind it.
std::mutex& AlsaConfigLock() {
    static std::mutex lock;
    return lock;
}

// A PCM on a sound server ("pulse", and "default" on most desktops, which
// goes to it) waits for that server without a limit inside libasound when
// it is opened, started, stopped, recovered or closed. Those calls come from
// the window's thread or hold it up (the device thread's commands), so each
// runs on a thread of its own, waited for within a limit.
//
// A server that is merely busy answers within some tens of milliseconds,
// yet the plugin's side of each answer runs on threads of our own, which a
// machine whose every core is taken starves: a live server's start took 6 s
// there, and its open (connecting, then asking for a stream) 10 s. The
// limits leave room beyond that; a hung server costs the caller them once.
constexpr std::chrono::milliseconds kCallLimit{10000};
constexpr std::chrono::milliseconds kOpenLimit{20000};

// Runs work on a thread of its own; true when it ended within limit.
// Otherwise the thread is left behind, still waiting in libasound: waiting
// for it would hang the caller, and it cannot be stopped from outside. What
// the work holds must be owned by the work (shared), so that it is freed by
// that thread should it ever end, not by the caller that has gone on. Where
// no thread can be had, the work runs on the caller's.
bool EndsWithinLimit(std::chrono::milliseconds limit, std::function<void()> work) {
    struct Handoff {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    auto handoff = std::make_shared<Handoff>();
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    try {
        std::thread([handoff, shared] {
            (*shared)();
            // What the work holds (a PCM's last share, say) goes here, before
            // the caller hears of the end: a device closed after its close
            // returned could not be opened again at once.
            *shared = nullptr;
            std::lock_guard guard(handoff->lock);
            handoff->done = true;
            handoff->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        (*shared)();
        return true;
    }
    std::unique_lock lock(handoff->lock);
    return handoff->ended.wait_for(lock, limit, [&] { return handoff->done; });
}

// ALSA reports every failing look-up on stderr; the program reports failures
// itself, through the wave result codes.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void InstallQuietErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&QuietAlsaErrors); });
}

QString HintText(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (value == nullptr) return {};
    QString text = QString::fromUtf8(value);
    std::free(value);
    return text;
}

bool ListedName(const QString& name) {
    if (name.startsWith(QStringLiteral("plughw:"))) return true;
    return !name.contains(QLatin1Char(':')) && name != QStringLiteral("null");
}

snd_pcm_format_t AlsaFormatOf(const PcmFormat& format) {
    switch (format.bits) {
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
    }
}

uint32_t OpenResult(int err) {
    switch (-err) {
    case EBUSY: return kWaveErrAllocated;
    case ENOENT:
    case ENODEV:
    case ENXIO: return kWaveErrNoDriver;
    case ENOMEM: return kWaveErrNoMemory;
    default: return kWaveErrUnspecified;
    }
}

constexpr snd_pcm_uframes_t kPeriodFrames = 480;    // 10 ms
constexpr snd_pcm_uframes_t kBufferFrames = 9600;   // 200 ms, room for a late reader
constexpr int kPollMs = 20;

// Sets the stream up in the format: interleaved, the exact rate, a buffer of
// about 200 ms. kWaveErrBadFormat when the device refuses any of it.
uint32_t ConfigureHardware(snd_pcm_t* pcm, const PcmFormat& format) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm, hw) < 0) return kWaveErrUnspecified;
    const snd_pcm_format_t alsaFormat = AlsaFormatOf(format);
    if (alsaFormat == SND_PCM_FORMAT_UNKNOWN) return kWaveErrBadFormat;
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, alsaFormat) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(format.channels)) < 0 ||
        snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(format.rate), 0) < 0)
        return kWaveErrBadFormat;
    snd_pcm_uframes_t period = kPeriodFrames;
    snd_pcm_uframes_t buffer = kBufferFrames;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (snd_pcm_hw_params(pcm, hw) < 0) return kWaveErrBadFormat;
    return kWaveNoError;
}

// A playback PCM starts only when told (AlsaPlayback): by itself it would
// start inside a write, which then waits for its server without a limit.
uint32_t ConfigureSoftware(snd_pcm_t* pcm) {
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t never = 0;
    if (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_get_boundary(sw, &never) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm, sw, never) < 0 || snd_pcm_sw_params(pcm, sw) < 0)
        return kWaveErrUnspecified;
    return kWaveNoError;
}

// Shared: a call left behind (EndsWithinLimit) keeps the PCM until it ends,
// so that it is never closed under that call.
using PcmPtr = std::shared_ptr<snd_pcm_t>;

void CloseWithinLimit(snd_pcm_t* pcm) {
    // A close that outlives the limit stays behind with its thread.
    EndsWithinLimit(kCallLimit, [pcm] { snd_pcm_close(pcm); });
}

PcmPtr OpenPcm(const QString& name, snd_pcm_stream_t direction, int* err) {
    snd_pcm_t* raw = nullptr;
    *err = snd_pcm_open(&raw, name.toUtf8().constData(), direction, SND_PCM_NONBLOCK);
    if (*err < 0) return nullptr;
    return PcmPtr(raw, &CloseWithinLimit);
}

// One open, shared by the thread that makes it and its caller.
struct OpenAttempt {
    QString name;
    PcmPtr pcm;
    uint32_t result = kWaveErrUnspecified;
    // Under the lock of OpensLeftBehind.
    bool ended = false;
    bool leftBehind = false;
};

// The devices whose open was given up while it still waits for a server.
// Asked for again meanwhile, such a device answers at once as one that
// cannot be opened: the audio dialog and the driver fallback ask every
// device, and a hung server would hold the window up at every asking, not
// once. The mark goes when the open ends (the server went on or gave up).
class OpensLeftBehind {
public:
    bool Waiting(const QString& name) {
        std::lock_guard guard(lock_);
        return waiting_.count(name) > 0;
    }

    // Marks the caller's giving up; false when the open ended meanwhile and
    // its answer stands.
    bool LeaveBehind(OpenAttempt& attempt) {
        std::lock_guard guard(lock_);
        if (attempt.ended) return false;
        attempt.leftBehind = true;
        ++waiting_[attempt.name];
        return true;
    }

    void End(OpenAttempt& attempt) {
        std::lock_guard guard(lock_);
        attempt.ended = true;
        if (attempt.leftBehind && --waiting_[attempt.name] == 0) waiting_.erase(attempt.name);
    }

private:
    std::mutex lock_;
    std::map<QString, int> waiting_;
};

OpensLeftBehind& LeftBehind() {
    static auto* opens = new OpensLeftBehind;  // threads left behind may end after exit began
    return *opens;
}

void OpenAndConfigure(OpenAttempt& attempt, snd_pcm_stream_t direction, const PcmFormat& format) {
    int err = 0;
    PcmPtr pcm = OpenPcm(attempt.name, direction, &err);
    if (!pcm) {
        attempt.result = OpenResult(err);
        return;
    }
    attempt.result = ConfigureHardware(pcm.get(), format);
    if (attempt.result == kWaveNoError && direction == SND_PCM_STREAM_PLAYBACK)
        attempt.result = ConfigureSoftware(pcm.get());
    if (attempt.result == kWaveNoError) attempt.pcm = std::move(pcm);
}

uint32_t OpenConfigured(const QString& name, snd_pcm_stream_t direction, const PcmFormat& format, PcmPtr* out) {
    InstallQuietErrorHandler();
    if (!format.IsValid()) return kWaveErrBadFormat;
    if (LeftBehind().Waiting(name)) return kWaveErrNoDriver;
    auto attempt = std::make_shared<OpenAttempt>();
    attempt->name = name;
    const bool answered = EndsWithinLimit(kOpenLimit, [attempt, direction, format] {
        OpenAndConfigure(*attempt, direction, format);
        LeftBehind().End(*attempt);
    });
    // A device that does not answer cannot be opened; the PCM it may still
    // give is closed by the thread left behind, which owns the attempt last.
    if (!answered && LeftBehind().LeaveBehind(*attempt)) return kWaveErrNoDriver;
    if (attempt->result == kWaveNoError) *out = std::move(attempt->pcm);
    return attempt->result;
}

// Runs a call on the PCM within kCallLimit; false when it did not end.
bool CallWithinLimit(const PcmPtr& pcm, std::function<void(snd_pcm_t*)> call) {
    return EndsWithinLimit(kCallLimit, [pcm, call = std::move(call)] { call(pcm.get()); });
}

// Starts the PCM afresh; false when it refused. Each step waits for the
// server, so a PCM still prepared (as an open leaves it) is only started.
bool Restart(snd_pcm_t* pcm) {
    if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED) {
        snd_pcm_drop(pcm);
        if (snd_pcm_prepare(pcm) < 0) return false;
    }
    return snd_pcm_start(pcm) >= 0 || snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING;
}

// A started capture that delivers nothing counts as a device that stopped
// answering: a server that hangs keeps the PCM open and silent. Both must
// have passed, the polls (a program held up itself does not take its own
// delay for the device's) and the time since the last frames (or the start),
// and both are generous: a loaded machine delays a live server's data by
// far less, yet may hold our side up for a second or more. A stream's first
// data, which the server sends only once it has set the stream up, is
// waited for as long as an open: a loaded machine was seen to take over
// 10 s for it.
constexpr int kSilentPollsLimit = 100;
constexpr std::chrono::milliseconds kSilenceLimit{4000};
constexpr std::chrono::milliseconds kFirstDataLimit = kOpenLimit;

// Lets the last share of a PCM go on a thread of its own, not waited for:
// its close would wait for a server that no longer answers.
void LetGoElsewhere(PcmPtr pcm) {
    try {
        std::thread([pcm = std::move(pcm)]() mutable { pcm.reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the close waits here, within its limit.
    }
}

class AlsaCapture : public PcmCapture {
public:
    AlsaCapture(PcmPtr pcm, const PcmFormat& format) : pcm_(std::move(pcm)), format_(format) {}
    ~AlsaCapture() override {
        if (silent_ || !answering_) LetGoElsewhere(std::move(pcm_));
    }

    uint32_t Start() override {
        if (!answering_) return kWaveErrUnspecified;
        auto started = std::make_shared<bool>(false);
        answering_ = CallWithinLimit(pcm_, [started](snd_pcm_t* pcm) { *started = Restart(pcm); });
        if (!answering_ || !*started) return kWaveErrUnspecified;
        silent_ = false;
        heardFrom_ = false;
        silentPolls_ = 0;
        lastFrames_ = std::chrono::steady_clock::now();
        return kWaveNoError;
    }

    void Stop() override {
        // A capture that fell silent most likely waits for a hung server,
        // which a drop would wait for too; the next start drops it anyway.
        if (answering_ && !silent_) answering_ = CallWithinLimit(pcm_, [](snd_pcm_t* pcm) { snd_pcm_drop(pcm); });
    }

    int32_t Read(uint8_t* dst, int32_t frames, StreamInterrupt& interrupt) override {
        // A call left behind may still be inside libasound with this PCM.
        if (!answering_) return -1;
        int32_t done = 0;
        while (done < frames) {
            if (interrupt.Raised()) return done;
            const snd_pcm_sframes_t r =
                snd_pcm_readi(pcm_.get(), dst + int64_t{done} * format_.BlockAlign(), frames - done);
            if (r > 0) {
                done += static_cast<int32_t>(r);
                Delivered();
            } else if (r == -EAGAIN || r == 0) {
                silent_ = StoppedAnswering();
                if (silent_) return -1;
                snd_pcm_wait(pcm_.get(), kPollMs);
            } else if (!RecoverFrom(static_cast<int>(r))) {
                return -1;
            }
        }
        return done;
    }

private:
    void Delivered() {
        heardFrom_ = true;
        silentPolls_ = 0;
        lastFrames_ = std::chrono::steady_clock::now();
    }

    bool StoppedAnswering() {
        const auto limit = heardFrom_ ? kSilenceLimit : kFirstDataLimit;
        return ++silentPolls_ > kSilentPollsLimit && std::chrono::steady_clock::now() - lastFrames_ > limit;
    }

    // An overrun (the reader came late) or a resume after suspend restarts
    // the stream; anything else is a failed device.
    bool RecoverFrom(int err) {
        if (err != -EPIPE && err != -ESTRPIPE) return false;
        auto recovered = std::make_shared<bool>(false);
        answering_ = CallWithinLimit(pcm_, [recovered](snd_pcm_t* pcm) { *recovered = Restart(pcm); });
        return answering_ && *recovered;
    }

    PcmPtr pcm_;
    PcmFormat format_;
    bool answering_ = true;
    bool silent_ = false;
    bool heardFrom_ = false;  // data came since the start
    int silentPolls_ = 0;
    std::chrono::steady_clock::time_point lastFrames_;
};

class AlsaPlayback : public PcmPlayback {
public:
    AlsaPlayback(PcmPtr pcm, const PcmFormat& format) : pcm_(std::move(pcm)), format_(format) {}
    ~AlsaPlayback() override {
        if (!answering_) LetGoElsewhere(std::move(pcm_));
    }

    int32_t Write(const uint8_t* src, int32_t frames, StreamInterrupt& interrupt) override {
        // A call left behind may still be inside libasound with this PCM.
        if (!answering_) return -1;
        int32_t done = 0;
        while (done < frames) {
            if (interrupt.Raised()) return done;
            const snd_pcm_sframes_t r =
                snd_pcm_writei(pcm_.get(), src + int64_t{done} * format_.BlockAlign(), frames - done);
            if (r > 0) {
                done += static_cast<int32_t>(r);
                if (!StartedWithinLimit()) return -1;
            } else if (r == -EAGAIN || r == 0) {
                snd_pcm_wait(pcm_.get(), kPollMs);
            } else if (r == -EPIPE || r == -ESTRPIPE) {
                // An underrun: the device ran dry; it starts again with the next frames.
                auto prepared = std::make_shared<bool>(false);
                answering_ = CallWithinLimit(pcm_, [prepared, r](snd_pcm_t* pcm) {
                    *prepared = snd_pcm_recover(pcm, static_cast<int>(r), 1) >= 0;
                });
                if (!answering_ || !*prepared) return -1;
            } else {
                return -1;
            }
        }
        return done;
    }

    void Stop() override {
        if (!answering_) return;
        answering_ = CallWithinLimit(pcm_, [](snd_pcm_t* pcm) {
            snd_pcm_drop(pcm);
            snd_pcm_prepare(pcm);
        });
    }

private:
    // The PCM does not start by itself on a write (ConfigureSoftware): a
    // start waits for the server's answer, so it is made here, within the limit.
    bool StartedWithinLimit() {
        if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_PREPARED) return true;
        auto started = std::make_shared<bool>(false);
        answering_ = CallWithinLimit(pcm_, [started](snd_pcm_t* pcm) { *started = snd_pcm_start(pcm) >= 0; });
        return answering_ && *started;
    }

    PcmPtr pcm_;
    PcmFormat format_;
    bool answering_ = true;
};

}  // namespace

std::vector<AlsaDevice> AlsaDevices(bool input) {
    InstallQuietErrorHandler();
    std::vector<AlsaDevice> devices;
    void** hints = nullptr;
    std::lock_guard guard(AlsaConfigLock());
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return devices;
    const QString unwanted = input ? QStringLiteral("Output") : QStringLiteral("Input");
    for (void** hint = hints; *hint != nullptr; ++hint) {
        const QString name = HintText(*hint, "NAME");
        if (name.isEmpty() || !ListedName(name) || HintText(*hint, "IOID") == unwanted) continue;
        QString description = HintText(*hint, "DESC").section(QLatin1Char('\n'), 0, 0).trimmed();
        devices.push_back({name, description.isEmpty() ? name : description});
    }
    snd_device_name_free_hint(hints);
    return devices;
}

uint32_t OpenAlsaCapture(const QString& pcmName, const PcmFormat& format, std::unique_ptr<PcmCapture>* stream) {
    PcmPtr pcm;
    const uint32_t result = OpenConfigured(pcmName, SND_PCM_STREAM_CAPTURE, format, &pcm);
    if (result == kWaveNoError) *stream = std::make_unique<AlsaCapture>(std::move(pcm), format);
    return result;
}

uint32_t OpenAlsaPlayback(const QString& pcmName, const PcmFormat& format, std::unique_ptr<PcmPlayback>* stream) {
    PcmPtr pcm;
    const uint32_t result = OpenConfigured(pcmName, SND_PCM_STREAM_PLAYBACK, format, &pcm);
    if (result == kWaveNoError) *stream = std::make_unique<AlsaPlayback>(std::move(pcm), format);
    return result;
}

uint32_t QueryAlsaFormat(const QString& pcmName, bool input, const PcmFormat& format) {
    PcmPtr pcm;
    return OpenConfigured(pcmName, input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, format, &pcm);
}

}  // namespace platform
