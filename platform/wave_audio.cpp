/*
 * Implements the wave-in and wave-out device calls over ALSA PCM devices and over simulated signal
 * sources and a simulated output. Device ids index per-direction lists cached by DeviceLists: the
 * ALSA devices come first, then the simulated ones the configuration allows. An input listing may
 * be read ahead on a thread of its own. Each open device is a WaveStream with its own thread.
 * Callers prepare and queue headers under the stream's lock; the thread reads or writes the front
 * header and hands each finished one back through the callback. Start, Stop, Reset and Close are
 * passed to that thread by Request, which interrupts any read or write and waits for the thread to
 * acknowledge.
 */
#include "platform/wave_audio.h"

#include <QDebug>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/alsa_wave.h"
#include "platform/pcm_streams.h"
#include "platform/simulated_audio.h"
#include "platform/thread_of_its_own.h"

namespace platform {

// Clearing the flags too means a cleared header counts as neither prepared, queued nor done.
void WaveHeader::Clear() {
    data = nullptr;
    bufferLength = 0;
    bytesRecorded = 0;
    user = 0;
    flags.store(0);
    loops = 0;
    next = nullptr;
    reserved = 0;
}

namespace {

// Takes at most 32 UTF-16 units and stops at the first zero, so a field with no zero yields all 32
// units.
QString NameFromField(const char16_t* field) {
    int n = 0;
    while (n < 32 && field[n] != 0) ++n;
    return QString::fromUtf16(field, n);
}

// Copies at most 31 units and zero-fills up to 32, so the field always ends with a zero; a
// 40-character name keeps its first 31.
void NameIntoField(const QString& name, char16_t* field) {
    const int n = std::min<int>(name.size(), 31);
    for (int i = 0; i < n; ++i) field[i] = name.at(i).unicode();
    for (int i = n; i < 32; ++i) field[i] = 0;
}

// --- device lists ----------------------------------------------------------------

enum class DeviceKind { Alsa, SimSine, SimNoise, SimWav, SimOutput };

// One listed device. alsaName is the PCM name given to the ALSA open calls and is set only for the
// Alsa kind.
struct DeviceEntry {
    QString productName;
    DeviceKind kind = DeviceKind::Alsa;
    QString alsaName;
};

// A listing read ahead is taken only this soon after it was begun: a device
// plugged in meanwhile would otherwise be missing from the list.
constexpr std::chrono::seconds kReadAheadLife{5};

// The ALSA input listing begun by ListInputDevicesAhead, until the first
// reading of the inputs takes it.
class InputsReadAhead {
public:
    void Begin() {
        std::lock_guard guard(lock_);
        // A listing that is pending or not yet taken is not started again; once Take has moved the
        // future out, the next Begin starts a new one.
        if (listing_.valid()) return;
        // Without a thread to be had, the inputs are listed when first asked for.
        listing_ = StartOnThreadOfItsOwn([] { return AlsaDevices(true); });
        // Take measures the freshness of the listing from this start time, not from when the
        // listing finished.
        begun_ = std::chrono::steady_clock::now();
    }

    // The listing read ahead, when there is a fresh one not yet taken.
    std::optional<std::vector<AlsaDevice>> Take() {
        // The future is moved out under the lock, so only one caller gets the listing. The wait in
        // get() then happens without the lock, so Begin is not blocked by a slow listing.
        std::future<std::vector<AlsaDevice>> listing;
        std::chrono::steady_clock::time_point begun;
        {
            std::lock_guard guard(lock_);
            listing = std::move(listing_);
            begun = begun_;
        }
        if (!listing.valid()) return std::nullopt;
        // The listing is consumed even when it turns out too old; in that case the caller lists
        // again.
        std::vector<AlsaDevice> devices = listing.get();
        // Begun at t and taken at t+7 s, the listing is older than kReadAheadLife, so nullopt is
        // returned and ListAlsaDevices calls AlsaDevices(true) anew.
        if (std::chrono::steady_clock::now() - begun > kReadAheadLife) return std::nullopt;
        return devices;
    }

private:
    std::mutex lock_;
    std::future<std::vector<AlsaDevice>> listing_;
    std::chrono::steady_clock::time_point begun_;
};

InputsReadAhead& ReadAhead() {
    static InputsReadAhead readAhead;
    return readAhead;
}

// Only the input direction can use the read-ahead; outputs are listed at the time of the call.
std::vector<AlsaDevice> ListAlsaDevices(bool input) {
    if (input) {
        if (std::optional<std::vector<AlsaDevice>> ahead = ReadAhead().Take()) return std::move(*ahead);
    }
    return AlsaDevices(input);
}

// ALSA devices take ids 0 to n-1 in listing order and the simulated ones follow. With sine, noise
// and a WAV file set, three ALSA inputs give the sine id 3, the noise id 4 and the WAV player id
// 5. A disabled configuration lists ALSA only.
std::vector<DeviceEntry> ReadDevices(bool input) {
    std::vector<DeviceEntry> devices;
    for (const AlsaDevice& d : ListAlsaDevices(input)) devices.push_back({d.description, DeviceKind::Alsa, d.pcmName});
    // The configuration is read again on every listing, so a WAV file set or cleared later shows
    // up at the next refresh.
    const SimulatedAudioConfig config = ReadSimulatedAudioConfig();
    if (!config.enabled) return devices;
    if (input) {
        devices.push_back({kSimulatedSineName, DeviceKind::SimSine, {}});
        devices.push_back({kSimulatedNoiseName, DeviceKind::SimNoise, {}});
        if (!config.wavFile.isEmpty()) devices.push_back({kSimulatedWavName, DeviceKind::SimWav, {}});
    } else {
        devices.push_back({kSimulatedOutputName, DeviceKind::SimOutput, {}});
    }
    return devices;
}

// Caches one list per direction. An id keeps meaning the same entry until the next Refresh of that
// direction.
class DeviceLists {
public:
    uint32_t Refresh(bool input) {
        // The listing is read outside the lock because it may wait for ALSA or for the read-ahead;
        // only the swap is locked. When two refreshes overlap, the later swap wins.
        std::vector<DeviceEntry> fresh = ReadDevices(input);
        std::lock_guard guard(lock_);
        List(input) = std::move(fresh);
        Read(input) = true;
        return static_cast<uint32_t>(List(input).size());
    }

    uint32_t Count(bool input) {
        std::lock_guard guard(lock_);
        return static_cast<uint32_t>(List(input).size());
    }

    // Looks up an id in the cached list. The list is read only if no count or lookup has read it
    // yet; after that, devices plugged in or removed are not seen until a count refreshes the
    // list.
    bool At(bool input, uint32_t id, DeviceEntry* entry) {
        bool known;
        {
            std::lock_guard guard(lock_);
            known = Read(input);
        }
        // Refresh takes the lock itself, so it is called after the flag is read and the guard has
        // been released.
        if (!known) Refresh(input);
        std::lock_guard guard(lock_);
        // An id at or past the end, such as id 3 of a three-entry list, is refused; callers report
        // it as a bad device id.
        if (id >= List(input).size()) return false;
        *entry = List(input)[id];
        return true;
    }

private:
    std::vector<DeviceEntry>& List(bool input) { return input ? inputs_ : outputs_; }
    bool& Read(bool input) { return input ? inputsRead_ : outputsRead_; }

    std::mutex lock_;
    std::vector<DeviceEntry> inputs_;
    std::vector<DeviceEntry> outputs_;
    bool inputsRead_ = false;
    bool outputsRead_ = false;
};

DeviceLists& Devices() {
    static DeviceLists lists;
    return lists;
}

// The list holds open on this thread, and which lists were read under them.
thread_local int listHolds = 0;
thread_local bool inputsHeld = false;
thread_local bool outputsHeld = false;

// Outside a hold, every count re-reads the list. Inside a hold, the first count of a direction
// refreshes and marks it held, and later counts return the cached size. The ids counted then stay
// in step with the lookups made during the hold: with a hold open, a first count that reads 3
// devices answers 3 again without listing.
uint32_t CountDevices(bool input) {
    bool& held = input ? inputsHeld : outputsHeld;
    if (listHolds > 0 && held) return Devices().Count(input);
    // Outside a hold this stores false, so a later hold starts with a refresh.
    held = listHolds > 0;
    return Devices().Refresh(input);
}

// --- formats ----------------------------------------------------------------------

bool PcmFormatFrom(const WaveFormat& wave, PcmFormat* pcm) {
    // Accepts a plain PCM tag, or the extensible tag with at least the 22 extra bytes of the
    // extensible record. The subformat is not examined here.
    if (wave.formatTag != kWaveFormatPcm && !(wave.formatTag == kWaveFormatExtensible && wave.extraSize >= 22))
        return false;
    pcm->channels = wave.channels;
    pcm->bits = wave.bitsPerSample;
    pcm->rate = static_cast<int32_t>(wave.samplesPerSec);
    // blockAlign must equal the block size derived from channels and bits, and avgBytesPerSec must
    // equal that size times the rate. If BlockAlign() is 4 at 48000 Hz, avgBytesPerSec must be
    // 192000.
    return pcm->IsValid() && wave.blockAlign == pcm->BlockAlign() &&
           wave.avgBytesPerSec == static_cast<uint32_t>(pcm->BlockAlign()) * wave.samplesPerSec;
}

// --- open devices -----------------------------------------------------------------

enum class Command { None, Start, Stop, Reset, Close };

// The queued buffers in their order. Room for every prepared buffer is made
// when it is prepared, so queueing one, which a callback does on the device
// thread for every buffer that comes back, never allocates.
class HeaderQueue {
public:
    // The queue only grows. Queued headers are copied in order from head_ into slots starting at
    // 0: two slots with head 1 and count 2 become grown[0] = old slot 1 and grown[1] = old slot 0.
    void Reserve(size_t buffers) {
        if (buffers <= slots_.size()) return;
        std::vector<WaveHeader*> grown(buffers, nullptr);
        for (size_t i = 0; i < count_; ++i) grown[i] = slots_[(head_ + i) % slots_.size()];
        slots_ = std::move(grown);
        head_ = 0;
    }
    bool Empty() const { return count_ == 0; }
    // With nothing prepared there are no slots, so Full is true and Queue refuses the buffer.
    bool Full() const { return count_ == slots_.size(); }
    // Callers check Empty first; on an empty queue this returns a stale or null slot.
    WaveHeader* Front() const { return slots_[head_]; }
    // Callers check Full first; with no slots, the modulo would divide by zero.
    void PushBack(WaveHeader* header) {
        slots_[(head_ + count_) % slots_.size()] = header;
        ++count_;
    }
    void PopFront() {
        head_ = (head_ + 1) % slots_.size();
        --count_;
    }
    // Drains the queue in queue order and leaves it empty.
    std::vector<WaveHeader*> TakeAll() {
        std::vector<WaveHeader*> all;
        while (!Empty()) {
            all.push_back(Front());
            PopFront();
        }
        return all;
    }

private:
    std::vector<WaveHeader*> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

class WaveStream;
// The stream whose device thread this is: a callback that queues a buffer on
// its own device finds it without the handle table and its lock.
thread_local WaveStream* ownStream = nullptr;

// One open device. Callers on any thread share the queue, the command slot and the flags under
// lock_. The device thread alone runs commands, reads and writes, and calls the callback.
class WaveStream {
public:
    WaveStream(bool input, const PcmFormat& format, WaveCallback callback, uintptr_t instance,
               std::unique_ptr<PcmCapture> capture, std::unique_ptr<PcmPlayback> playback)
        : input_(input), format_(format), callback_(callback), instance_(instance), capture_(std::move(capture)),
          playback_(std::move(playback)) {}

    // Close joins the thread before the last owner releases the stream; the join here covers a
    // stream whose thread is still running.
    ~WaveStream() {
        if (thread_.joinable()) thread_.join();
    }

    bool IsInput() const { return input_; }

    // handle_ is set before the thread starts, so the open notification already carries it. That
    // notification can arrive before Open has returned.
    void Launch(WaveHandle handle) {
        handle_ = handle;
        thread_ = std::thread([this] {
            ownStream = this;
            Run();
        });
    }

    WaveHandle Handle() const { return handle_; }

    // fetch_or returns the old flags, so only the first preparation counts and grows the queue
    // room to the number of prepared headers; preparing again succeeds without effect.
    WaveResult Prepare(WaveHeader* header) {
        if (header->data == nullptr || header->bufferLength == 0) return kWaveErrInvalidParameter;
        std::lock_guard guard(lock_);
        if (!(header->flags.fetch_or(kWaveHeaderPrepared) & kWaveHeaderPrepared)) queue_.Reserve(++prepared_);
        return kWaveNoError;
    }

    // A queued header is refused. Unpreparing one that is not prepared succeeds without effect,
    // and the queue room is not shrunk.
    WaveResult Unprepare(WaveHeader* header) {
        std::lock_guard guard(lock_);
        if (header->flags.load() & kWaveHeaderInQueue) return kWaveErrStillPlaying;
        if (header->flags.fetch_and(~kWaveHeaderPrepared) & kWaveHeaderPrepared) --prepared_;
        return kWaveNoError;
    }

    WaveResult Queue(WaveHeader* header) {
        {
            std::lock_guard guard(lock_);
            const uint32_t flags = header->flags.load();
            if (!(flags & kWaveHeaderPrepared)) return kWaveErrUnprepared;
            if (flags & kWaveHeaderInQueue) return kWaveErrStillPlaying;
            // A buffer shorter than one block could never be filled or played; with BlockAlign 4,
            // a length of 3 is refused.
            if (header->bufferLength < static_cast<uint32_t>(format_.BlockAlign())) return kWaveErrInvalidParameter;
            if (queue_.Full()) return kWaveErrNoMemory;  // a header prepared on another device
            // Recording appends after bytesRecorded, so a requeued input buffer starts empty.
            if (input_) header->bytesRecorded = 0;
            // Done is cleared and InQueue set; Prepared stays.
            header->flags.store((flags & ~kWaveHeaderDone) | kWaveHeaderInQueue);
            queue_.PushBack(header);
        }
        wake_.notify_all();
        return kWaveNoError;
    }

    // Close refuses the device while this is true.
    bool HasQueued() {
        std::lock_guard guard(lock_);
        return !queue_.Empty();
    }

    // Hands the command to the device thread and waits until it has acted.
    // The wait has the bound of the device thread's longest step: a read or
    // write ends at the interrupt within a poll, and a PCM call that may
    // wait for a sound server is bounded in its back-end (alsa_wave.cpp).
    WaveResult Request(Command command) {
        // From a callback on the device thread, the wait below would wait on the thread itself, so
        // the request is answered at once with an error.
        if (std::this_thread::get_id() == thread_.get_id()) return kWaveErrUnspecified;
        std::unique_lock lock(lock_);
        // Only one command is outstanding at a time; a second requester waits here until the first
        // has been taken.
        acked_.wait(lock, [this] { return command_ == Command::None; });
        command_ = command;
        // The serial lets this requester know that its own command was acknowledged, even if
        // another request fills the slot right after.
        const uint64_t serial = ++requestSerial_;
        // Raising the interrupt ends a blocked Read or Write, so the thread reaches TakeCommands.
        interrupt_.Raise();
        wake_.notify_all();
        acked_.wait(lock, [&] { return ackSerial_ >= serial; });
        return commandResult_;
    }

    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    // The open notification comes first and the close notification last, after the loop ends on
    // Close. If an exception escapes, it is logged and the close notification is not sent.
    void Run() {
        try {
            Notify(input_ ? kWimOpen : kWomOpen, 0);
            if (input_) RunInput();
            else RunOutput();
            Notify(input_ ? kWimClose : kWomClose, 0);
        } catch (const std::exception& e) {
            qWarning("wave device thread failed: %s", e.what());
        } catch (...) {
            qWarning("wave device thread failed");
        }
    }

    // Work is due for a pending command, or for a queued buffer while the device has not failed
    // and, for input, is recording. An input therefore reads nothing before Start, and a failed
    // device waits for a command.
    bool HasWork() const {
        return command_ != Command::None || (!queue_.Empty() && !failed_ && (!input_ || recording_));
    }

    // The interrupt is cleared so the next Read or Write is not cut short. acked_ wakes both the
    // requesters waiting for a free slot and the one waiting for its serial.
    void Acknowledge(WaveResult result) {
        command_ = Command::None;
        commandResult_ = result;
        ++ackSerial_;
        interrupt_.Clear();
        acked_.notify_all();
    }

    // Acts on a command under the lock; answers the buffers to return.
    std::vector<WaveHeader*> Execute(Command command, WaveResult* result) {
        std::vector<WaveHeader*> back;
        *result = kWaveNoError;
        // A failed recording keeps recording_ true, so Start alone has no effect on it; a Stop
        // followed by Start clears failed_.
        if (command == Command::Start) {
            if (input_ && !recording_) {
                *result = capture_->Start();
                recording_ = *result == kWaveNoError;
                failed_ = false;
            }
            return back;
        }
        if (input_) {
            if (recording_) capture_->Stop();
            recording_ = false;
        } else {
            playback_->Stop();
            frontOffset_ = 0;
            failed_ = false;
        }
        if (command == Command::Reset) {
            back = queue_.TakeAll();
        } else if (command == Command::Stop && input_ && !queue_.Empty() && queue_.Front()->bytesRecorded > 0) {
            back.push_back(queue_.Front());
            queue_.PopFront();
        }
        return back;
    }

    // Runs commands until the next buffer can be worked on; false on close.
    bool TakeCommands(std::unique_lock<std::mutex>& lock) {
        for (;;) {
            wake_.wait(lock, [this] { return HasWork(); });
            if (command_ == Command::None) return true;
            const Command command = command_;
            if (command == Command::Close) {
                Acknowledge(kWaveNoError);
                return false;
            }
            WaveResult result;
            std::vector<WaveHeader*> back = Execute(command, &result);
            Acknowledge(result);
            // The command is acknowledged before the buffers are handed back, so the requester may
            // resume before those callbacks run. The lock is released because a callback that
            // prepares or queues a buffer on this device takes lock_ through ownStream.
            lock.unlock();
            for (WaveHeader* header : back) Return(header);
            lock.lock();
        }
    }

    // The front header can change only through a command, and commands run only on this thread, so
    // the header stays the front during the unlocked read while other threads queue more buffers.
    void RunInput() {
        const int32_t blockAlign = format_.BlockAlign();
        std::unique_lock lock(lock_);
        while (TakeCommands(lock)) {
            WaveHeader* header = queue_.Front();
            lock.unlock();
            // Frames still free in the buffer: a length of 4096 with 1000 bytes recorded and
            // BlockAlign 4 gives 774 frames.
            const int32_t frames = static_cast<int32_t>((header->bufferLength - header->bytesRecorded) / blockAlign);
            const int32_t got = capture_->Read(reinterpret_cast<uint8_t*>(header->data) + header->bytesRecorded,
                                               frames, interrupt_);
            lock.lock();
            // On a read failure, the device-lost notification is sent once per failure. HasWork
            // then stays false until a command clears failed_.
            if (got < 0) {
                const bool justFailed = !failed_;
                failed_ = true;
                if (justFailed) {
                    lock.unlock();
                    Notify(kWimDeviceLost, 0);
                    lock.lock();
                }
                continue;
            }
            header->bytesRecorded += static_cast<uint32_t>(got * blockAlign);
            // A buffer is handed back once less than one block of room is left: with length 4096,
            // 4094 bytes recorded and BlockAlign 4, 4094 + 4 > 4096.
            if (header->bytesRecorded + blockAlign > header->bufferLength) {
                queue_.PopFront();
                lock.unlock();
                Return(header);
                lock.lock();
            }
        }
    }

    // frontOffset_ carries a partial write across loop turns. Writing 500 frames of 4 bytes from a
    // 4096-byte buffer leaves the offset at 2000, and the next turn writes the remaining 524
    // frames.
    void RunOutput() {
        const int32_t blockAlign = format_.BlockAlign();
        std::unique_lock lock(lock_);
        while (TakeCommands(lock)) {
            WaveHeader* header = queue_.Front();
            const uint32_t offset = frontOffset_;
            lock.unlock();
            const int32_t frames = static_cast<int32_t>((header->bufferLength - offset) / blockAlign);
            const int32_t put = playback_->Write(reinterpret_cast<const uint8_t*>(header->data) + offset, frames,
                                                 interrupt_);
            lock.lock();
            // Output gives no notification of failure; its buffers stay queued until a Reset hands
            // them back.
            if (put < 0) {
                failed_ = true;
                continue;
            }
            if (queue_.Empty() || queue_.Front() != header) continue;  // reset meanwhile
            frontOffset_ += static_cast<uint32_t>(put * blockAlign);
            if (frontOffset_ + blockAlign > header->bufferLength) {
                frontOffset_ = 0;
                queue_.PopFront();
                lock.unlock();
                Return(header);
                lock.lock();
            }
        }
    }

    // InQueue is cleared and Done set before the callback, so the callback may unprepare the
    // header or queue it again. The header's address is the first parameter.
    void Return(WaveHeader* header) {
        const uint32_t flags = header->flags.load();
        header->flags.store((flags & ~kWaveHeaderInQueue) | kWaveHeaderDone);
        Notify(input_ ? kWimData : kWomDone, reinterpret_cast<uintptr_t>(header));
    }

    // Without a callback, no notification is made. The second parameter is always 0.
    void Notify(uint32_t message, uintptr_t param1) {
        if (callback_) callback_(handle_, message, instance_, param1, 0);
    }

    const bool input_;
    const PcmFormat format_;
    const WaveCallback callback_;
    const uintptr_t instance_;
    std::unique_ptr<PcmCapture> capture_;
    std::unique_ptr<PcmPlayback> playback_;
    WaveHandle handle_ = 0;

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable acked_;
    HeaderQueue queue_;
    // The number of headers prepared on this stream; the queue room follows its highest value.
    size_t prepared_ = 0;
    Command command_ = Command::None;
    uint64_t requestSerial_ = 0;
    uint64_t ackSerial_ = 0;
    WaveResult commandResult_ = kWaveNoError;
    // Input only; cleared by Stop and Reset.
    bool recording_ = false;
    bool failed_ = false;
    uint32_t frontOffset_ = 0;  // bytes of the first output buffer already played
    // Raised by Request and cleared by Acknowledge; Read and Write are passed it so they can end
    // early.
    StreamInterrupt interrupt_;
    std::thread thread_;
};

class HandleTable {
public:
    // Each Add takes the next number. The table's shared pointer keeps the stream alive until
    // Remove.
    WaveHandle Add(std::shared_ptr<WaveStream> stream) {
        std::lock_guard guard(lock_);
        const WaveHandle handle = nextHandle_++;
        streams_[handle] = std::move(stream);
        return handle;
    }

    std::shared_ptr<WaveStream> Find(WaveHandle handle, bool input) {
        std::lock_guard guard(lock_);
        const auto it = streams_.find(handle);
        // A handle used for the other direction is treated as unknown: an output handle passed to
        // a wave-in call gives an invalid-handle result.
        if (it == streams_.end() || it->second->IsInput() != input) return nullptr;
        return it->second;
    }

    void Remove(WaveHandle handle) {
        std::lock_guard guard(lock_);
        streams_.erase(handle);
    }

private:
    std::mutex lock_;
    std::map<WaveHandle, std::shared_ptr<WaveStream>> streams_;
    WaveHandle nextHandle_ = 0x5700;
};

// Never destroyed: a device still open when the program ends keeps its
// thread, which must not outlive the table it is listed in.
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

// The Alsa kind and SimOutput never reach this, since OpenCapture returns before for Alsa; the
// default covers SimSine.
SimulatedSignal SignalOf(DeviceKind kind, const SimulatedAudioConfig& config) {
    switch (kind) {
    case DeviceKind::SimNoise: return config.NoiseSignal();
    case DeviceKind::SimWav: return config.WavSignal();
    default: return config.SineSignal();
    }
}

WaveResult OpenCapture(const DeviceEntry& device, const PcmFormat& format, std::unique_ptr<PcmCapture>* capture) {
    if (device.kind == DeviceKind::Alsa) return OpenAlsaCapture(device.alsaName, format, capture);
    QString error;
    // The configuration is read again at open, so the WAV file played is the one set now. A source
    // that cannot be made logs its message and fails as a missing driver.
    auto source = MakeSignalSource(SignalOf(device.kind, ReadSimulatedAudioConfig()), format.rate, &error);
    if (!source) {
        qWarning("%s", qPrintable(error));
        return kWaveErrNoDriver;
    }
    *capture = MakeSimulatedCapture(std::move(source), format);
    return kWaveNoError;
}

WaveResult OpenPlayback(const DeviceEntry& device, const PcmFormat& format, std::unique_ptr<PcmPlayback>* playback) {
    if (device.kind == DeviceKind::Alsa) return OpenAlsaPlayback(device.alsaName, format, playback);
    *playback = MakeSimulatedPlayback(format);
    return kWaveNoError;
}

// Checks run in order: format pointer, flags, format, device id, then the query. A query does not
// open the device and needs no handle. For simulated devices, a query accepts any format that
// passed the earlier checks.
WaveResult Open(bool input, WaveHandle* handle, uint32_t deviceId, const WaveFormat* format, WaveCallback callback,
                uintptr_t instance, uint32_t flags) {
    if (format == nullptr) return kWaveErrInvalidParameter;
    if (flags & ~(kWaveCallbackFunction | kWaveFormatQuery)) return kWaveErrInvalidFlag;
    PcmFormat pcm;
    if (!PcmFormatFrom(*format, &pcm)) return kWaveErrBadFormat;
    DeviceEntry device;
    if (!Devices().At(input, deviceId, &device)) return kWaveErrBadDeviceId;
    if (flags & kWaveFormatQuery)
        return device.kind == DeviceKind::Alsa ? QueryAlsaFormat(device.alsaName, input, pcm) : kWaveNoError;
    if (handle == nullptr) return kWaveErrInvalidParameter;
    std::unique_ptr<PcmCapture> capture;
    std::unique_ptr<PcmPlayback> playback;
    const WaveResult result = input ? OpenCapture(device, pcm, &capture) : OpenPlayback(device, pcm, &playback);
    if (result != kWaveNoError) return result;
    auto stream = std::make_shared<WaveStream>(input, pcm, callback, instance, std::move(capture), std::move(playback));
    // The stream is in the table before its thread starts, so a callback on that thread can
    // already find it by handle.
    const WaveHandle h = Handles().Add(stream);
    *handle = h;
    stream->Launch(h);
    return kWaveNoError;
}

// The size must equal kWaveHeaderSize exactly.
bool ValidHeader(const WaveHeader* header, uint32_t headerSize) {
    return header != nullptr && headerSize == kWaveHeaderSize;
}

// On the device thread, for its own handle and direction, the stream is used directly. Otherwise
// it is looked up, and found keeps it alive during the action. The handle is checked before the
// header.
template <typename Action>
WaveResult WithHeader(bool input, WaveHandle handle, WaveHeader* header, uint32_t headerSize, Action action) {
    WaveStream* own = ownStream;
    std::shared_ptr<WaveStream> found;
    WaveStream* stream = own != nullptr && own->Handle() == handle && own->IsInput() == input
                             ? own
                             : (found = Handles().Find(handle, input)).get();
    if (stream == nullptr) return kWaveErrInvalidHandle;
    if (!ValidHeader(header, headerSize)) return kWaveErrInvalidParameter;
    return action(*stream, header);
}

// Blocks until the device thread has acted on the command.
WaveResult Send(bool input, WaveHandle handle, Command command) {
    const auto stream = Handles().Find(handle, input);
    if (!stream) return kWaveErrInvalidHandle;
    return stream->Request(command);
}

// A device with queued buffers is refused, so callers reset it first. The thread is joined after
// the close is acknowledged, so the close notification has been sent before the handle leaves the
// table.
WaveResult Close(bool input, WaveHandle handle) {
    const auto stream = Handles().Find(handle, input);
    if (!stream) return kWaveErrInvalidHandle;
    if (stream->HasQueued()) return kWaveErrStillPlaying;
    const WaveResult result = stream->Request(Command::Close);
    if (result != kWaveNoError) return result;
    stream->Join();
    Handles().Remove(handle);
    return kWaveNoError;
}

}  // namespace

QString ProductNameOf(const WaveInCaps& caps) { return NameFromField(caps.productName); }
QString ProductNameOf(const WaveOutCaps& caps) { return NameFromField(caps.productName); }

// Holds nest per thread; only the outermost one ending clears the held marks.
WaveDeviceListHold::WaveDeviceListHold() { ++listHolds; }

WaveDeviceListHold::~WaveDeviceListHold() {
    // After the last hold ends, the next count of each direction reads the list again.
    if (--listHolds > 0) return;
    inputsHeld = false;
    outputsHeld = false;
}

// Starts the input listing now; a count or lookup within kReadAheadLife uses its result.
void ListInputDevicesAhead() { ReadAhead().Begin(); }

uint32_t WaveInDeviceCount() { return CountDevices(true); }
uint32_t WaveOutDeviceCount() { return CountDevices(false); }

// The caps are zeroed, then given the name. The formats and channel count are fixed, whatever the
// device takes.
WaveResult WaveInGetCaps(uint32_t deviceId, WaveInCaps* caps) {
    if (caps == nullptr) return kWaveErrInvalidParameter;
    DeviceEntry device;
    if (!Devices().At(true, deviceId, &device)) return kWaveErrBadDeviceId;
    *caps = WaveInCaps{};
    NameIntoField(device.productName, caps->productName);
    caps->formats = kWaveCaps48Stereo16;
    caps->channels = 2;
    return kWaveNoError;
}

// The name is returned in full; the caps field keeps at most 31 units.
WaveResult WaveInGetName(uint32_t deviceId, QString* name) {
    if (name == nullptr) return kWaveErrInvalidParameter;
    DeviceEntry device;
    if (!Devices().At(true, deviceId, &device)) return kWaveErrBadDeviceId;
    *name = device.productName;
    return kWaveNoError;
}

WaveResult WaveOutGetName(uint32_t deviceId, QString* name) {
    if (name == nullptr) return kWaveErrInvalidParameter;
    DeviceEntry device;
    if (!Devices().At(false, deviceId, &device)) return kWaveErrBadDeviceId;
    *name = device.productName;
    return kWaveNoError;
}

WaveResult WaveOutGetCaps(uint32_t deviceId, WaveOutCaps* caps) {
    if (caps == nullptr) return kWaveErrInvalidParameter;
    DeviceEntry device;
    if (!Devices().At(false, deviceId, &device)) return kWaveErrBadDeviceId;
    *caps = WaveOutCaps{};
    NameIntoField(device.productName, caps->productName);
    caps->formats = kWaveCaps48Stereo16;
    caps->channels = 2;
    return kWaveNoError;
}

WaveResult WaveInOpen(WaveHandle* handle, uint32_t deviceId, const WaveFormat* format, WaveCallback callback,
                      uintptr_t instance, uint32_t flags) {
    return Open(true, handle, deviceId, format, callback, instance, flags);
}

WaveResult WaveOutOpen(WaveHandle* handle, uint32_t deviceId, const WaveFormat* format, WaveCallback callback,
                       uintptr_t instance, uint32_t flags) {
    return Open(false, handle, deviceId, format, callback, instance, flags);
}

WaveResult WaveInPrepareHeader(WaveHandle handle, WaveHeader* header, uint32_t headerSize) {
    return WithHeader(true, handle, header, headerSize, [](WaveStream& s, WaveHeader* h) { return s.Prepare(h); });
}

WaveResult WaveOutPrepareHeader(WaveHandle handle, WaveHeader* header, uint32_t headerSize) {
    return WithHeader(false, handle, header, headerSize, [](WaveStream& s, WaveHeader* h) { return s.Prepare(h); });
}

WaveResult WaveInUnprepareHeader(WaveHandle handle, WaveHeader* header, uint32_t headerSize) {
    return WithHeader(true, handle, header, headerSize, [](WaveStream& s, WaveHeader* h) { return s.Unprepare(h); });
}

WaveResult WaveOutUnprepareHeader(WaveHandle handle, WaveHeader* header, uint32_t headerSize) {
    return WithHeader(false, handle, header, headerSize, [](WaveStream& s, WaveHeader* h) { return s.Unprepare(h); });
}

WaveResult WaveInAddBuffer(WaveHandle handle, WaveHeader* header, uint32_t headerSize) {
    return WithHeader(true, handle, header, headerSize, [](WaveStream& s, WaveHeader* h) { return s.Queue(h); });
}

WaveResult WaveOutWrite(WaveHandle handle, WaveHeader* header, uint32_t headerSize) {
    return WithHeader(false, handle, header, headerSize, [](WaveStream& s, WaveHeader* h) { return s.Queue(h); });
}

// Output has no start or stop here: the output thread plays a buffer as soon as it is queued.
WaveResult WaveInStart(WaveHandle handle) { return Send(true, handle, Command::Start); }
WaveResult WaveInStop(WaveHandle handle) { return Send(true, handle, Command::Stop); }
WaveResult WaveInReset(WaveHandle handle) { return Send(true, handle, Command::Reset); }
WaveResult WaveOutReset(WaveHandle handle) { return Send(false, handle, Command::Reset); }
WaveResult WaveInClose(WaveHandle handle) { return Close(true, handle); }
WaveResult WaveOutClose(WaveHandle handle) { return Close(false, handle); }

// Serves every wave result code. An unknown code gives a bad-error-number result and leaves text
// untouched. A null text only tests whether the code is known.
WaveResult WaveInGetErrorText(WaveResult code, QString* text) {
    static const std::map<WaveResult, const char*> texts = {
        {kWaveNoError, "The operation completed successfully."},
        {kWaveErrUnspecified, "The sound device reported an unspecified error."},
        {kWaveErrBadDeviceId, "The device id is out of range: there is no such sound device."},
        {kWaveErrAllocated, "The sound device is already in use by another program."},
        {kWaveErrInvalidHandle, "The handle of the sound device is not valid."},
        {kWaveErrNoDriver, "The sound device cannot be opened: its driver or its signal source is missing."},
        {kWaveErrNoMemory, "There is not enough memory for the sound device."},
        {kWaveErrBadErrorNumber, "The error number is not known."},
        {kWaveErrInvalidFlag, "A flag passed to the sound device is not valid."},
        {kWaveErrInvalidParameter, "A parameter passed to the sound device is not valid."},
        {kWaveErrBadFormat, "The sound device does not support the requested wave format."},
        {kWaveErrStillPlaying, "Buffers are still queued on the sound device."},
        {kWaveErrUnprepared, "The buffer has not been prepared."},
    };
    const auto it = texts.find(code);
    if (it == texts.end()) return kWaveErrBadErrorNumber;
    if (text) *text = QString::fromLatin1(it->second);
    return kWaveNoError;
}

// qt_error_string gives the system's message for an operating-system error code.
QString SystemErrorText(int code) { return qt_error_string(code); }

}  // namespace platform
