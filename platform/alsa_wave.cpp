#include "platform/alsa_wave.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/wave_audio.h"

namespace platform {

namespace {

// The configuration of ALSA is one process-wide tree that opening a PCM and
// listing the hints both update; one lock keeps two threads from doing so
// at the same moment. It is never held across a PCM's own open, which may
// wait for a sound server (see EndsWithinLimit): a hung server would hold
// every later listing and open behind it.
std::mutex& AlsaConfigLock() {
    static std::mutex lock;
    return lock;
}

// A PCM on a sound server ("pulse", and "default" on most desktops, which
// goes to it) waits for that server without a limit inside libasound when
// it is opened, started, stopped or closed. Those calls come from the
// window's thread or hold it up (the device thread's commands), so each runs
// on a thread of its own, waited for this long at most.
constexpr std::chrono::milliseconds kAnswerLimit{1000};

// Runs work on a thread of its own; true when it ended within kAnswerLimit.
// Otherwise the thread is left behind, still waiting in libasound: waiting
// for it would hang the caller, and it cannot be stopped from outside. What
// the work holds must be owned by the work (shared), so that it is freed by
// that thread should it ever end, not by the caller that has gone on. Where
// no thread can be had, the work runs on the caller's.
bool EndsWithinLimit(std::function<void()> work) {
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
            std::lock_guard guard(handoff->lock);
            handoff->done = true;
            handoff->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        (*shared)();
        return true;
    }
    std::unique_lock lock(handoff->lock);
    return handoff->ended.wait_for(lock, kAnswerLimit, [&] { return handoff->done; });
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

// Shared: a call left behind (EndsWithinLimit) keeps the PCM until it ends,
// so that it is never closed under that call.
using PcmPtr = std::shared_ptr<snd_pcm_t>;

void CloseWithinLimit(snd_pcm_t* pcm) {
    // A close that outlives the limit stays behind with its thread.
    EndsWithinLimit([pcm] { snd_pcm_close(pcm); });
}

PcmPtr OpenPcm(const QString& name, snd_pcm_stream_t direction, int* err) {
    {
        // Reads the configuration files anew where they changed; the open
        // below then finds the tree up to date and only refers to it.
        std::lock_guard guard(AlsaConfigLock());
        snd_config_update();
    }
    snd_pcm_t* raw = nullptr;
    *err = snd_pcm_open(&raw, name.toUtf8().constData(), direction, SND_PCM_NONBLOCK);
    if (*err < 0) return nullptr;
    return PcmPtr(raw, &CloseWithinLimit);
}

uint32_t OpenConfigured(const QString& name, snd_pcm_stream_t direction, const PcmFormat& format, PcmPtr* out) {
    InstallQuietErrorHandler();
    if (!format.IsValid()) return kWaveErrBadFormat;
    struct Attempt {
        PcmPtr pcm;
        uint32_t result = kWaveErrUnspecified;
    };
    auto attempt = std::make_shared<Attempt>();
    const bool answered = EndsWithinLimit([attempt, name, direction, format] {
        int err = 0;
        PcmPtr pcm = OpenPcm(name, direction, &err);
        if (!pcm) {
            attempt->result = OpenResult(err);
            return;
        }
        attempt->result = ConfigureHardware(pcm.get(), format);
        if (attempt->result == kWaveNoError) attempt->pcm = std::move(pcm);
    });
    // A device that does not answer cannot be opened; the PCM it may still
    // give is closed by the thread left behind.
    if (!answered) return kWaveErrNoDriver;
    if (attempt->result == kWaveNoError) *out = std::move(attempt->pcm);
    return attempt->result;
}

// Runs a call on the PCM within the limit; false when it did not answer.
bool CallWithinLimit(const PcmPtr& pcm, std::function<void(snd_pcm_t*)> call) {
    return EndsWithinLimit([pcm, call = std::move(call)] { call(pcm.get()); });
}

// How long a started capture may deliver nothing before it counts as a device
// that stopped answering: a server that hangs keeps the PCM open and silent.
// Both must have passed, the polls (so that a program held up itself does
// not take its own delay for the device's) and the time.
constexpr int kSilentPollsLimit = 75;
constexpr std::chrono::milliseconds kSilenceLimit{1500};

class AlsaCapture : public PcmCapture {
public:
    AlsaCapture(PcmPtr pcm, const PcmFormat& format) : pcm_(std::move(pcm)), format_(format) {}

    uint32_t Start() override {
        if (!answering_) return kWaveErrUnspecified;
        auto started = std::make_shared<bool>(false);
        answering_ = CallWithinLimit(pcm_, [started](snd_pcm_t* pcm) {
            snd_pcm_drop(pcm);
            *started = snd_pcm_prepare(pcm) >= 0 && snd_pcm_start(pcm) >= 0;
        });
        if (!answering_ || !*started) return kWaveErrUnspecified;
        silentPolls_ = 0;
        lastFrames_ = std::chrono::steady_clock::now();
        return kWaveNoError;
    }

    void Stop() override {
        if (answering_) answering_ = CallWithinLimit(pcm_, [](snd_pcm_t* pcm) { snd_pcm_drop(pcm); });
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
                silentPolls_ = 0;
                lastFrames_ = std::chrono::steady_clock::now();
            } else if (r == -EAGAIN || r == 0) {
                if (StoppedAnswering()) return -1;
                snd_pcm_wait(pcm_.get(), kPollMs);
            } else if (!RecoverFrom(static_cast<int>(r))) {
                return -1;
            }
        }
        return done;
    }

private:
    bool StoppedAnswering() {
        return ++silentPolls_ > kSilentPollsLimit && std::chrono::steady_clock::now() - lastFrames_ > kSilenceLimit;
    }

    // An overrun (the reader came late) or a resume after suspend restarts
    // the stream; anything else is a failed device.
    bool RecoverFrom(int err) {
        if (err != -EPIPE && err != -ESTRPIPE) return false;
        if (snd_pcm_recover(pcm_.get(), err, 1) < 0) return false;
        return snd_pcm_start(pcm_.get()) >= 0 || snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING;
    }

    PcmPtr pcm_;
    PcmFormat format_;
    bool answering_ = true;
    int silentPolls_ = 0;
    std::chrono::steady_clock::time_point lastFrames_;
};

class AlsaPlayback : public PcmPlayback {
public:
    AlsaPlayback(PcmPtr pcm, const PcmFormat& format) : pcm_(std::move(pcm)), format_(format) {}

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
            } else if (r == -EAGAIN || r == 0) {
                snd_pcm_wait(pcm_.get(), kPollMs);
            } else if (r == -EPIPE || r == -ESTRPIPE) {
                // An underrun: the device ran dry; it starts again with the next frames.
                if (snd_pcm_recover(pcm_.get(), static_cast<int>(r), 1) < 0) return -1;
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
