// The audio client, its capture and render clients, volume and session
// control, on top of whichever place an endpoint comes from; and the
// enumerator that lists the endpoints of all of them.
#include "platform/wasapi_pulse.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/wasapi_backends.h"

namespace platform {

// Counts every slot, including the null slots that stand for listed endpoints which cannot be
// fetched.
HResult MMDeviceCollection::GetCount(uint32_t* count) const {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<uint32_t>(devices_.size());
    return S_OK;
}

// An index past the end gives E_INVALIDARG. A null slot gives E_NOTFOUND, so a caller may see a
// count that includes devices it cannot fetch.
HResult MMDeviceCollection::Item(uint32_t index, std::shared_ptr<MMDevice>* device) const {
    if (device == nullptr) return E_POINTER;
    if (index >= devices_.size()) return E_INVALIDARG;
    if (!devices_[index]) return E_NOTFOUND;
    *device = devices_[index];
    return S_OK;
}

namespace {

// The result of an exclusive, event-driven Initialize whose buffer duration differs from its
// period.
constexpr HResult AUDCLNT_E_BUFFDURATION_PERIOD_NOT_EQUAL = static_cast<HResult>(0x88890013u);
constexpr int64_t kSharedRenderBuffer = 1000000;  // 100 ms in 100-ns units

// Duration in 100-ns units times the rate, divided by 1e7 and rounded to nearest. For example,
// 1,000,000 at 48000 Hz gives 4800 frames; 30,000 at 44100 Hz gives 132.3, which rounds to 132.
uint32_t FramesOf(int64_t duration100ns, int32_t rate) {
    return static_cast<uint32_t>(std::llround(static_cast<double>(duration100ns) * rate / 1e7));
}

// Reads a plain or extensible record; the extensible one must describe
// integer PCM whose valid bits fill the container.
HResult ParseFormat(const WaveFormat* format, PcmFormat* pcm, bool* extensible) {
    // A null record fails before any output is written.
    if (format == nullptr) return E_POINTER;
    *extensible = format->formatTag == kWaveFormatExtensible;
    if (*extensible) {
        // A record this short cannot hold the extensible fields that are read next.
        if (format->extraSize < 22) return E_INVALIDARG;
        const auto* ext = reinterpret_cast<const WaveFormatExtensible*>(format);
        // For example, 24 valid bits in a 32-bit container is refused.
        if (!(ext->subFormat == kSubtypePcm) || ext->validBitsPerSample != format->bitsPerSample)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
    } else if (format->formatTag != kWaveFormatPcm) {
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    pcm->channels = format->channels;
    pcm->bits = format->bitsPerSample;
    pcm->rate = static_cast<int32_t>(format->samplesPerSec);
    // The rate times blockAlign must equal avgBytesPerSec exactly: for example, 48000 × 4 must be
    // 192000.
    if (!pcm->IsValid() || format->blockAlign != pcm->BlockAlign() ||
        format->avgBytesPerSec != format->samplesPerSec * format->blockAlign)
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    return S_OK;
}

class StreamClient;

// One per StreamClient, shared by every caller of GetAudioSessionControl. It holds the sinks that
// hear state, volume and disconnect events.
class SessionControl : public AudioSessionControl {
public:
    // Duplicates are not checked: a sink registered twice is told twice, and each unregister
    // removes one copy.
    HResult RegisterAudioSessionNotification(std::shared_ptr<AudioSessionEvents> events) override {
        if (!events) return E_POINTER;
        std::lock_guard guard(lock_);
        sinks_.push_back(std::move(events));
        return S_OK;
    }

    // Matches by pointer identity; a sink that is not registered gives E_INVALIDARG.
    HResult UnregisterAudioSessionNotification(const std::shared_ptr<AudioSessionEvents>& events) override {
        std::lock_guard guard(lock_);
        const auto it = std::find(sinks_.begin(), sinks_.end(), events);
        if (it == sinks_.end()) return E_INVALIDARG;
        sinks_.erase(it);
        return S_OK;
    }

    // Copies the list under the lock and calls each sink outside it, so a sink may register or
    // unregister from its own callback. A sink removed meanwhile may still receive the call in
    // progress.
    template <typename Call>
    void Tell(Call call) {
        std::vector<std::shared_ptr<AudioSessionEvents>> sinks;
        {
            std::lock_guard guard(lock_);
            sinks = sinks_;
        }
        for (const auto& sink : sinks) call(*sink);
    }

private:
    std::mutex lock_;
    std::vector<std::shared_ptr<AudioSessionEvents>> sinks_;
};

// Made by ListedDevice::Activate with make_shared, which shared_from_this needs. To the caller it
// is the audio client; to the backend it is the sink. The capture, render and volume objects each
// hold a shared_ptr to it, keeping it alive.
class StreamClient : public AudioClient, public StreamSink, public std::enable_shared_from_this<StreamClient> {
public:
    explicit StreamClient(std::shared_ptr<EndpointBackend> backend)
        : backend_(std::move(backend)), session_(std::make_shared<SessionControl>()) {}

    // The render hand-over pointer is cleared first, so a QueueRoom that loads it from then on
    // finds null.
    ~StreamClient() override {
        // The device side's thread calls back into this object: end it first.
        std::lock_guard guard(control_);
        renderTransport_.store(nullptr, std::memory_order_release);
        if (transport_) transport_->Stop();
        transport_.reset();
    }

    // closestMatch is always cleared; no alternative format is ever proposed. A parse failure is
    // returned as it is; otherwise the backend decides.
    HResult IsFormatSupported(ShareMode mode, const WaveFormat* format,
                              std::unique_ptr<WaveFormatExtensible>* closestMatch) override {
        if (closestMatch) closestMatch->reset();
        PcmFormat pcm;
        bool extensible = false;
        const HResult hr = ParseFormat(format, &pcm, &extensible);
        if (Failed(hr)) return hr;
        return backend_->Supports(mode, pcm, extensible);
    }

    // Either output may be null and is then skipped; the call always answers S_OK.
    HResult GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) override {
        int64_t d = 0, m = 0;
        backend_->Periods(&d, &m);
        if (defaultPeriod) *defaultPeriod = d;
        if (minimumPeriod) *minimumPeriod = m;
        return S_OK;
    }

    // Steps run in this order: refuse a second call, parse, ask the backend, size the buffers,
    // reset them, open the transport. Holding the lifecycle lock keeps Start, Stop and the getters
    // out until the call finishes.
    HResult Initialize(ShareMode mode, uint32_t streamFlags, int64_t bufferDuration, int64_t periodicity,
                       const WaveFormat* format) override {
        std::lock_guard guard(control_);
        if (transport_) return AUDCLNT_E_ALREADY_INITIALIZED;
        PcmFormat pcm;
        bool extensible = false;
        HResult hr = ParseFormat(format, &pcm, &extensible);
        if (Failed(hr)) return hr;
        hr = backend_->Supports(mode, pcm, extensible);
        // S_FALSE from the backend counts as unsupported, as does any failure; a failure is passed
        // on with its own code.
        if (Failed(hr) || hr == S_FALSE) return Failed(hr) ? hr : AUDCLNT_E_UNSUPPORTED_FORMAT;
        const bool eventDriven = (streamFlags & kStreamFlagEventCallback) != 0;
        StreamSetup setup;
        setup.format = pcm;
        setup.mode = mode;
        hr = mode == ShareMode::Exclusive ? SizeExclusive(eventDriven, bufferDuration, periodicity, setup)
                                          : SizeShared(bufferDuration, setup);
        if (Failed(hr)) return hr;
        {
            // The ring buffer and staging area are both a full buffer long, since no packet or
            // lent room can be larger.
            std::lock_guard fifoGuard(fifo_);
            setup_ = setup;
            const size_t bytes = size_t{setup.bufferFrames} * pcm.BlockAlign();
            buffer_.assign(bytes, 0);
            staging_.assign(bytes, 0);
            head_ = 0;
            filled_ = 0;
        }
        // The backend gets this object as its sink. On failure the transport is reset, so the
        // client stays uninitialised and a later Initialize is not refused as already initialised.
        hr = backend_->OpenTransport(setup, this, &transport_);
        if (Failed(hr)) {
            transport_.reset();
            return hr;
        }
        // Published only after a successful open, with release order, for the render thread's
        // acquire load in QueueRoom.
        renderTransport_.store(transport_.get(), std::memory_order_release);
        eventDriven_ = eventDriven;
        return S_OK;
    }

    // Before a successful Initialize, it reports the rounded-up count left behind by an exclusive
    // Initialize that failed on alignment. For example, 1000 frames at an alignment of 64 gives
    // 1024. Without that count it answers not initialised.
    HResult GetBufferSize(uint32_t* frames) override {
        if (frames == nullptr) return E_POINTER;
        std::lock_guard guard(control_);
        if (!transport_) {
            if (alignedFrames_ == 0) return AUDCLNT_E_NOT_INITIALIZED;
            *frames = alignedFrames_;
            return S_OK;
        }
        *frames = setup_.bufferFrames;
        return S_OK;
    }

    HResult GetStreamLatency(int64_t* latency) override {
        if (latency == nullptr) return E_POINTER;
        std::lock_guard guard(control_);
        if (!transport_) return AUDCLNT_E_NOT_INITIALIZED;
        *latency = transport_->Latency();
        return S_OK;
    }

    // Frames held in the ring: for render, those still waiting to play; for capture, those not yet
    // read. After a disconnect it answers that the device is invalidated.
    HResult GetCurrentPadding(uint32_t* frames) override {
        if (frames == nullptr) return E_POINTER;
        if (!Initialised()) return AUDCLNT_E_NOT_INITIALIZED;
        if (lost_.load()) return AUDCLNT_E_DEVICE_INVALIDATED;
        std::lock_guard guard(fifo_);
        *frames = FramesFilled();
        return S_OK;
    }

    // Stored atomically because Signal reads it on the device side's thread. It may be set before
    // or after Start, but an event-driven Start refuses to run without it.
    HResult SetEventHandle(AutoResetEvent* event) override {
        if (event == nullptr) return E_INVALIDARG;
        if (!Initialised()) return AUDCLNT_E_NOT_INITIALIZED;
        event_.store(event);
        return S_OK;
    }

    // Sinks hear that the session is active only after the transport has started.
    HResult Start() override {
        std::lock_guard guard(control_);
        if (!transport_) return AUDCLNT_E_NOT_INITIALIZED;
        if (started_) return AUDCLNT_E_NOT_STOPPED;
        if (eventDriven_ && event_.load() == nullptr) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        const HResult hr = transport_->Start();
        if (Failed(hr)) return hr;
        started_ = true;
        session_->Tell([](AudioSessionEvents& e) { e.OnStateChanged(kSessionActive); });
        return S_OK;
    }

    // Stopping while already stopped gives S_FALSE without touching the transport. Otherwise
    // started_ is cleared and sinks hear "inactive" even when the transport's Stop fails; that
    // failure is what is returned.
    HResult Stop() override {
        std::lock_guard guard(control_);
        if (!transport_) return AUDCLNT_E_NOT_INITIALIZED;
        if (!started_) return S_FALSE;
        const HResult hr = transport_->Stop();
        started_ = false;
        session_->Tell([](AudioSessionEvents& e) { e.OnStateChanged(kSessionInactive); });
        return hr;
    }

    // Refused while running. The device side is flushed first, then the ring is emptied under its
    // own lock.
    HResult Reset() override {
        std::lock_guard guard(control_);
        if (!transport_) return AUDCLNT_E_NOT_INITIALIZED;
        if (started_) return AUDCLNT_E_NOT_STOPPED;
        transport_->Flush();
        std::lock_guard fifoGuard(fifo_);
        head_ = 0;
        filled_ = 0;
        return S_OK;
    }

    HResult GetCaptureClient(std::shared_ptr<AudioCaptureClient>* client) override;
    HResult GetRenderClient(std::shared_ptr<AudioRenderClient>* client) override;
    HResult GetSimpleAudioVolume(std::shared_ptr<SimpleAudioVolume>* volume) override;
    // The same SessionControl object is handed out on every call.
    HResult GetAudioSessionControl(std::shared_ptr<AudioSessionControl>* control) override {
        if (control == nullptr) return E_POINTER;
        if (!Initialised()) return AUDCLNT_E_NOT_INITIALIZED;
        *control = session_;
        return S_OK;
    }

    // --- the capture client -----------------------------------------------------------

    HResult NextPacketSize(uint32_t* frames) {
        // A packet is at most one period: for example, with 1000 frames filled and a period of
        // 480, the answer is 480.
        if (frames == nullptr) return E_POINTER;
        if (lost_.load()) return AUDCLNT_E_DEVICE_INVALIDATED;
        std::lock_guard guard(fifo_);
        *frames = std::min(FramesFilled(), setup_.periodFrames);
        return S_OK;
    }

    // The oldest frames are copied into the staging area, so the pointer handed out stays valid
    // while the device side keeps writing into the ring. The frames stay in the ring until
    // ReleasePacket drops them. Only one packet may be lent at a time.
    HResult TakePacket(uint8_t** data, uint32_t* frames, uint32_t* flags) {
        if (data == nullptr || frames == nullptr) return E_POINTER;
        if (lost_.load()) return AUDCLNT_E_DEVICE_INVALIDATED;
        std::lock_guard guard(fifo_);
        if (lent_) return AUDCLNT_E_OUT_OF_ORDER;
        const uint32_t n = std::min(FramesFilled(), setup_.periodFrames);
        if (flags) *flags = 0;
        // An empty ring is a success code with a null pointer and zero frames.
        if (n == 0) {
            *data = nullptr;
            *frames = 0;
            return AUDCLNT_S_BUFFER_EMPTY;
        }
        CopyOut(staging_.data(), n);
        // The overflow flag rides on the next packet only, then is cleared.
        if (flags && discontinuity_) *flags = kBufferFlagDataDiscontinuity;
        discontinuity_ = false;
        lent_ = true;
        lentFrames_ = n;
        *data = staging_.data();
        *frames = n;
        return S_OK;
    }

    // Releasing 0 drops nothing, so the same frames come again in the next packet. Any other count
    // must equal the count that was lent.
    HResult ReleasePacket(uint32_t frames) {
        std::lock_guard guard(fifo_);
        if (!lent_) return AUDCLNT_E_OUT_OF_ORDER;
        if (frames != 0 && frames != lentFrames_) return AUDCLNT_E_INVALID_SIZE;
        Drop(frames);
        lent_ = false;
        return S_OK;
    }

    // --- the render client ------------------------------------------------------------

    HResult LendRoom(uint32_t frames, uint8_t** data) {
        // The room offered is the buffer minus what is filled: for example, a buffer of 4800 with
        // 4000 filled lends up to 800 frames, and asking for 801 gives BUFFER_TOO_LARGE. Nothing
        // enters the ring until QueueRoom.
        if (data == nullptr) return E_POINTER;
        if (lost_.load()) return AUDCLNT_E_DEVICE_INVALIDATED;
        std::lock_guard guard(fifo_);
        if (lent_) return AUDCLNT_E_OUT_OF_ORDER;
        if (frames > setup_.bufferFrames - FramesFilled()) return AUDCLNT_E_BUFFER_TOO_LARGE;
        lent_ = true;
        lentFrames_ = frames;
        *data = staging_.data();
        return S_OK;
    }

    // May queue fewer frames than were lent. With the silent flag, the staged bytes are zeroed
    // before they are copied in.
    HResult QueueRoom(uint32_t frames, uint32_t flags) {
        {
            std::lock_guard guard(fifo_);
            if (!lent_) return AUDCLNT_E_OUT_OF_ORDER;
            if (frames > lentFrames_) return AUDCLNT_E_INVALID_SIZE;
            if (flags & kBufferFlagSilent) std::fill_n(staging_.begin(), size_t{frames} * BlockAlign(), uint8_t{0});
            CopyIn(staging_.data(), frames);
            lent_ = false;
        }
        // Called after the FIFO lock is released, so the device side may call Take or Pending from
        // within Kick.
        if (StreamTransport* transport = renderTransport_.load(std::memory_order_acquire)) transport->Kick();
        return S_OK;
    }

    // --- the volume -----------------------------------------------------------------

    HResult Volume(float* level, bool* muted) {
        // Either output may be null. Both are written with what the transport left, which is 0 and
        // false if it wrote nothing, and its result is returned even on failure.
        std::lock_guard guard(control_);
        if (!transport_) return AUDCLNT_E_NOT_INITIALIZED;
        float l = 0;
        bool m = false;
        const HResult hr = transport_->GetVolume(&l, &m);
        if (level) *level = l;
        if (muted) *muted = m;
        return hr;
    }

    HResult SetLevel(float level) {
        // Written as a negated range test so that NaN is refused too.
        if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
        std::lock_guard guard(control_);
        return transport_ ? transport_->SetVolume(level) : AUDCLNT_E_NOT_INITIALIZED;
    }

    HResult SetMuted(bool muted) {
        std::lock_guard guard(control_);
        return transport_ ? transport_->SetMute(muted) : AUDCLNT_E_NOT_INITIALIZED;
    }

    // --- StreamSink -------------------------------------------------------------------

    void Deliver(const uint8_t* data, uint32_t frames) override {
        // On overflow the oldest frames are kept and the excess is dropped. For example, with room
        // for 100 frames and 480 arriving, 100 are copied and the discontinuity flag is set.
        std::lock_guard guard(fifo_);
        const uint32_t room = setup_.bufferFrames - FramesFilled();
        if (frames > room) discontinuity_ = true;  // the reader fell behind: the newest frames are lost
        CopyIn(data, std::min(frames, room));
    }

    // Copies and consumes at most what is filled; answers 0 when the ring is empty.
    uint32_t Take(uint8_t* data, uint32_t maxFrames) override {
        std::lock_guard guard(fifo_);
        const uint32_t n = std::min(maxFrames, FramesFilled());
        CopyOut(data, n);
        Drop(n);
        return n;
    }

    uint32_t Pending() override {
        std::lock_guard guard(fifo_);
        return FramesFilled();
    }

    // Does nothing when no event was set.
    void Signal() override {
        if (AutoResetEvent* event = event_.load()) event->Set();
    }

    void VolumeChanged(float volume, bool muted) override {
        session_->Tell([&](AudioSessionEvents& e) { e.OnSimpleVolumeChanged(volume, muted); });
    }

    // From now on the stream's calls answer that its device is gone.
    void Disconnected(int32_t reason) override {
        // Atomic, because the device side's thread sets it while client calls read it. The ring is
        // left as it is.
        lost_.store(true);
        session_->Tell([&](AudioSessionEvents& e) { e.OnSessionDisconnected(reason); });
    }

    DataFlow Flow() const { return backend_->Flow(); }

private:
    // control_ is recursive, so this check also works from code that already holds the lock.
    bool Initialised() {
        std::lock_guard guard(control_);
        return transport_ != nullptr;
    }

    // In exclusive mode, the buffer and the period are the same size. For example, 100,000 (10 ms)
    // at 48000 Hz gives 480 frames. With an alignment of 128 that leaves 96 over, so 512 is stored
    // for GetBufferSize and the call fails.
    HResult SizeExclusive(bool eventDriven, int64_t bufferDuration, int64_t periodicity, StreamSetup& setup) {
        if (eventDriven && bufferDuration != periodicity) return AUDCLNT_E_BUFFDURATION_PERIOD_NOT_EQUAL;
        int64_t d = 0, m = 0;
        backend_->Periods(&d, &m);
        if (bufferDuration < m) return E_INVALIDARG;
        const uint32_t frames = FramesOf(bufferDuration, setup.format.rate);
        const uint32_t align = backend_->ExclusiveAlignmentFrames();
        if (align > 0 && frames % align != 0) {
            alignedFrames_ = (frames / align + 1) * align;
            return AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
        }
        setup.bufferFrames = frames;
        setup.periodFrames = frames;
        return S_OK;
    }

    // periodicity is not used in shared mode. For example, a default period of 100,000 at 48000 Hz
    // gives a 480-frame period, and a requested duration of 0 gives 960 frames; a render stream is
    // then raised to 4800.
    HResult SizeShared(int64_t bufferDuration, StreamSetup& setup) {
        int64_t d = 0, m = 0;
        backend_->Periods(&d, &m);
        setup.periodFrames = std::max<uint32_t>(1, FramesOf(d, setup.format.rate));
        setup.bufferFrames = std::max(FramesOf(bufferDuration, setup.format.rate), 2 * setup.periodFrames);
        // A shared engine may give more than asked. A render buffer of a
        // period or two lets the server run dry whenever the filling thread
        // wakes late (a loaded machine): every write after such an underrun
        // makes the server rewind, and most of the sound never plays (seen).
        // The render buffer holds what the server keeps queued.
        if (Flow() == DataFlow::Render)
            setup.bufferFrames = std::max(setup.bufferFrames, FramesOf(kSharedRenderBuffer, setup.format.rate));
        return S_OK;
    }

    uint32_t BlockAlign() const { return static_cast<uint32_t>(setup_.format.BlockAlign()); }
    // A zero block alignment (no format set yet) reads as 0 frames instead of dividing by zero.
    uint32_t FramesFilled() const { return BlockAlign() ? static_cast<uint32_t>(filled_ / BlockAlign()) : 0; }

    // Writes from tail = (head + filled) mod size, wrapping around. The caller must have checked
    // the room. For example, size 1000, head 900, filled 50 and 100 bytes to write: 50 go to
    // 950–999 and 50 to 0–49.
    void CopyIn(const uint8_t* data, uint32_t frames) {
        size_t bytes = size_t{frames} * BlockAlign();
        size_t tail = (head_ + filled_) % buffer_.size();
        while (bytes > 0) {
            const size_t run = std::min(bytes, buffer_.size() - tail);
            std::memcpy(buffer_.data() + tail, data, run);
            data += run;
            bytes -= run;
            filled_ += run;
            tail = (tail + run) % buffer_.size();
        }
    }

    // Reads from the head without consuming; Drop does the consuming.
    void CopyOut(uint8_t* data, uint32_t frames) const {
        size_t bytes = size_t{frames} * BlockAlign();
        size_t from = head_;
        while (bytes > 0) {
            const size_t run = std::min(bytes, buffer_.size() - from);
            std::memcpy(data, buffer_.data() + from, run);
            data += run;
            bytes -= run;
            from = (from + run) % buffer_.size();
        }
    }

    // Advances the head with wraparound and shrinks the fill. Dropping 0 changes nothing.
    void Drop(uint32_t frames) {
        const size_t bytes = size_t{frames} * BlockAlign();
        head_ = (head_ + bytes) % buffer_.size();
        filled_ -= bytes;
    }

    const std::shared_ptr<EndpointBackend> backend_;
    const std::shared_ptr<SessionControl> session_;

    // Lifecycle; the device side's thread never takes it.
    std::recursive_mutex control_;
    // Whether this is set is what "initialised" means for every call.
    std::unique_ptr<StreamTransport> transport_;
    // The transport for the render thread's hand-over, which must not wait
    // on the lifecycle lock that volume calls hold while the server answers.
    // Set once the transport exists, cleared before it goes.
    std::atomic<StreamTransport*> renderTransport_{nullptr};
    bool started_ = false;
    bool eventDriven_ = false;
    // Set only by a failed exclusive alignment; read by GetBufferSize before initialisation.
    uint32_t alignedFrames_ = 0;
    // Null means no event: Signal then does nothing.
    std::atomic<AutoResetEvent*> event_{nullptr};
    std::atomic<bool> lost_{false};

    // The stream's buffer, shared with the device side.
    std::mutex fifo_;
    // Written under fifo_ in Initialize and read by the sink calls, which take only fifo_.
    StreamSetup setup_;
    std::vector<uint8_t> buffer_;
    // Holds the one lent packet or room; lent_ and lentFrames_ say whether one is out and how
    // large it is.
    std::vector<uint8_t> staging_;
    // Both head_ and filled_ are byte counts, not frame counts; filled_ never exceeds the buffer's
    // size.
    size_t head_ = 0;
    size_t filled_ = 0;
    bool lent_ = false;
    uint32_t lentFrames_ = 0;
    bool discontinuity_ = false;
};

// Forwards every call; its shared_ptr keeps the stream alive as long as the capture client lives.
class CaptureClientImpl : public AudioCaptureClient {
public:
    explicit CaptureClientImpl(std::shared_ptr<StreamClient> client) : client_(std::move(client)) {}
    HResult GetNextPacketSize(uint32_t* frames) override { return client_->NextPacketSize(frames); }
    HResult GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags) override {
        return client_->TakePacket(data, frames, flags);
    }
    HResult ReleaseBuffer(uint32_t frames) override { return client_->ReleasePacket(frames); }

private:
    std::shared_ptr<StreamClient> client_;
};

class RenderClientImpl : public AudioRenderClient {
public:
    explicit RenderClientImpl(std::shared_ptr<StreamClient> client) : client_(std::move(client)) {}
    HResult GetBuffer(uint32_t frames, uint8_t** data) override { return client_->LendRoom(frames, data); }
    HResult ReleaseBuffer(uint32_t frames, uint32_t flags) override { return client_->QueueRoom(frames, flags); }

private:
    std::shared_ptr<StreamClient> client_;
};

// Null outputs are refused here, because Volume itself accepts null for either one.
class VolumeImpl : public SimpleAudioVolume {
public:
    explicit VolumeImpl(std::shared_ptr<StreamClient> client) : client_(std::move(client)) {}
    HResult GetMasterVolume(float* level) override {
        if (level == nullptr) return E_POINTER;
        return client_->Volume(level, nullptr);
    }
    HResult SetMasterVolume(float level) override { return client_->SetLevel(level); }
    HResult GetMute(bool* muted) override {
        if (muted == nullptr) return E_POINTER;
        return client_->Volume(nullptr, muted);
    }
    HResult SetMute(bool muted) override { return client_->SetMuted(muted); }

private:
    std::shared_ptr<StreamClient> client_;
};

// An initialised stream of the wrong direction gives WRONG_ENDPOINT_TYPE.
HResult StreamClient::GetCaptureClient(std::shared_ptr<AudioCaptureClient>* client) {
    if (client == nullptr) return E_POINTER;
    if (!Initialised()) return AUDCLNT_E_NOT_INITIALIZED;
    if (Flow() != DataFlow::Capture) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    *client = std::make_shared<CaptureClientImpl>(shared_from_this());
    return S_OK;
}

HResult StreamClient::GetRenderClient(std::shared_ptr<AudioRenderClient>* client) {
    if (client == nullptr) return E_POINTER;
    if (!Initialised()) return AUDCLNT_E_NOT_INITIALIZED;
    if (Flow() != DataFlow::Render) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    *client = std::make_shared<RenderClientImpl>(shared_from_this());
    return S_OK;
}

HResult StreamClient::GetSimpleAudioVolume(std::shared_ptr<SimpleAudioVolume>* volume) {
    if (volume == nullptr) return E_POINTER;
    if (!Initialised()) return AUDCLNT_E_NOT_INITIALIZED;
    *volume = std::make_shared<VolumeImpl>(shared_from_this());
    return S_OK;
}

// --- endpoints ---------------------------------------------------------------------------

class EndpointProperties : public PropertyStore {
public:
    explicit EndpointProperties(EndpointEntry entry) : entry_(std::move(entry)) {}

    // The output is cleared first, so a failure leaves an empty value. Only the friendly name is
    // known. An unreadable name fails; a name that is not text answers a numeric type with no
    // value.
    HResult GetValue(PropertyId id, PropVariant* value) override {
        if (value == nullptr) return E_POINTER;
        *value = PropVariant{};
        if (id != PropertyId::FriendlyName) return E_INVALIDARG;
        switch (entry_.nameState) {
        case SimulatedEndpointSetup::NameState::Unreadable:
            return E_FAIL;
        case SimulatedEndpointSetup::NameState::NotText:
            value->type = PropVariant::Type::UnsignedInt;
            return S_OK;
        case SimulatedEndpointSetup::NameState::Text:
            value->type = PropVariant::Type::WideString;
            value->text = entry_.friendlyName;
            return S_OK;
        }
        return E_FAIL;
    }

private:
    EndpointEntry entry_;
};

class ListedDevice : public MMDevice {
public:
    explicit ListedDevice(EndpointEntry entry) : entry_(std::move(entry)) {}

    HResult GetId(QString* id) override {
        if (id == nullptr) return E_POINTER;
        *id = entry_.id;
        return S_OK;
    }

    // Every listed endpoint reports itself as active.
    HResult GetState(uint32_t* state) override {
        if (state == nullptr) return E_POINTER;
        *state = kDeviceStateActive;
        return S_OK;
    }

    HResult OpenPropertyStore(std::shared_ptr<PropertyStore>* store) override {
        if (store == nullptr) return E_POINTER;
        *store = std::make_shared<EndpointProperties>(entry_);
        return S_OK;
    }

    // Each call makes a new, uninitialised client that shares the entry's backend.
    HResult Activate(std::shared_ptr<AudioClient>* client) override {
        if (client == nullptr) return E_POINTER;
        *client = std::make_shared<StreamClient>(entry_.backend);
        return S_OK;
    }

    const QString& Id() const { return entry_.id; }
    bool Fetchable() const { return !entry_.fetchFails; }

private:
    EndpointEntry entry_;
};

void AppendDevices(std::vector<std::shared_ptr<MMDevice>>& list, const std::vector<EndpointEntry>& entries) {
    for (const EndpointEntry& e : entries) list.push_back(std::make_shared<ListedDevice>(e));
}

QString FirstId(const std::vector<EndpointEntry>& entries) { return entries.empty() ? QString() : entries[0].id; }

}  // namespace

// Lists the endpoints once, when the enumerator is made; in each direction the PulseAudio ones
// come first, then the simulated ones. The default is the server's default, or else the first
// simulated endpoint.
HResult MMDeviceEnumerator::Create(std::shared_ptr<MMDeviceEnumerator>* enumerator) {
    if (enumerator == nullptr) return E_POINTER;
    auto made = std::shared_ptr<MMDeviceEnumerator>(new MMDeviceEnumerator);
    const PulseListing pulse = ListPulseEndpoints();
    const std::vector<EndpointEntry> simCapture = ListSimulatedEndpoints(DataFlow::Capture);
    const std::vector<EndpointEntry> simRender = ListSimulatedEndpoints(DataFlow::Render);
    AppendDevices(made->capture_, pulse.capture);
    AppendDevices(made->capture_, simCapture);
    AppendDevices(made->render_, pulse.render);
    AppendDevices(made->render_, simRender);
    made->defaultCaptureId_ = pulse.defaultCaptureId.isEmpty() ? FirstId(simCapture) : pulse.defaultCaptureId;
    made->defaultRenderId_ = pulse.defaultRenderId.isEmpty() ? FirstId(simRender) : pulse.defaultRenderId;
    *enumerator = std::move(made);
    return S_OK;
}

// The role is ignored. An empty default id, as when nothing is listed, gives E_NOTFOUND.
HResult MMDeviceEnumerator::GetDefaultAudioEndpoint(DataFlow flow, DeviceRole, std::shared_ptr<MMDevice>* device) {
    if (device == nullptr) return E_POINTER;
    const QString& id = flow == DataFlow::Capture ? defaultCaptureId_ : defaultRenderId_;
    if (id.isEmpty()) return E_NOTFOUND;
    return GetDevice(id, device);
}

// Only the active state yields entries. Endpoints that cannot be fetched are kept as null slots,
// so the collection counts them and Item reports E_NOTFOUND for them.
HResult MMDeviceEnumerator::EnumAudioEndpoints(DataFlow flow, uint32_t stateMask,
                                               std::shared_ptr<MMDeviceCollection>* devices) {
    if (devices == nullptr) return E_POINTER;
    std::vector<std::shared_ptr<MMDevice>> listed;
    if (stateMask & kDeviceStateActive) {
        for (const auto& d : flow == DataFlow::Capture ? capture_ : render_)
            listed.push_back(static_cast<ListedDevice*>(d.get())->Fetchable() ? d : nullptr);
    }
    *devices = std::make_shared<MMDeviceCollection>(std::move(listed));
    return S_OK;
}

// Searches capture before render and takes the first id that matches. An endpoint that cannot be
// fetched is skipped, so a default naming one also gives E_NOTFOUND.
HResult MMDeviceEnumerator::GetDevice(const QString& id, std::shared_ptr<MMDevice>* device) {
    if (device == nullptr) return E_POINTER;
    for (const auto* list : {&capture_, &render_}) {
        for (const auto& d : *list) {
            const auto* listed = static_cast<ListedDevice*>(d.get());
            if (listed->Id() == id && listed->Fetchable()) {
                *device = d;
                return S_OK;
            }
        }
    }
    return E_NOTFOUND;
}

}  // namespace platform
