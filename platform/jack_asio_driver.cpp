// The JACK driver behind the ASIO shape: one client of a running server.
// Its input channels are the server's physical capture ports, its outputs
// the physical playback ports; the client's own ports ("in_1", "out_1", ...)
// keep their names across runs so that other clients can be wired to them.
//
// The process callback copies the input ports into half idx, lets the host
// convert it directly (buffer switch with direct processing), plays the
// host's output half idx and flips idx. It allocates and locks nothing.
//
// A server can hang with its socket open (stopped, swapped out): libjack then
// waits in every request for ever. The host calls the driver on the window's
// thread, so each request goes to a thread of the driver's own and is waited
// for a bounded time; one that outlives it counts as the server gone.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/asio_drivers_internal.h"
#include "platform/jack_client.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long the window's thread waits for one request to the server.
constexpr auto kServerAnswer = std::chrono::milliseconds(1000);

// A running client whose cycle count stood still for kStillLooks looks in a
// row, and at least kStillFor, has a server that stopped answering. Counting
// looks as well as time keeps a machine too busy to run the watch at all
// from passing for a server that hung.
constexpr auto kLook = std::chrono::milliseconds(100);
constexpr int kStillLooks = 15;
constexpr auto kStillFor = std::chrono::milliseconds(1500);

struct Channel {
    std::string physical;          // the server's port this channel stands for
    jack_port_t* port = nullptr;   // our own port, while the buffers exist
    float* halves[2] = {nullptr, nullptr};
    bool input = true;
};

// What libjack's threads and the driver's request thread reach. A client
// left behind with a server that hung keeps it: the server may go on and
// call it long after the driver went.
struct Link {
    const JackCalls* libjack = nullptr;
    std::atomic<bool> dead{false};
    // Only the server's end notice: a server that merely stood still may go
    // on, with the client active, so its client is still deactivated (within
    // the bound) before its buffers go.
    std::atomic<bool> gone{false};
    std::atomic<jack_nframes_t> rate{0};
    std::atomic<int32_t> period{0};
    std::vector<Channel> channels;  // changed only while the client is not active
    int32_t size = 0;
    int half = 0;                   // the process thread's own
    std::atomic<const AsioCallbacks*> callbacks{nullptr};
    std::atomic<uint64_t> cycles{0};
    std::atomic<bool> watching{false};  // the client runs and its cycles must move

    // The request thread's own: the client it opened and has not closed.
    jack_client_t* client = nullptr;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> requests;
    bool quit = false;      // once the requests left are done
    bool orphaned = false;  // the driver went: the thread ends the link itself

    // The buffers a driver left behind with a hung server: ended with the
    // link, once its client is closed and no cycle can reach them.
    ~Link() {
        for (Channel& c : channels)
            for (float* half : c.halves) delete[] half;
    }
};

std::atomic<int> requestThreadsLeftBehind{0};

// On the request thread.
void CloseClient(Link& link) {
    if (link.client == nullptr) return;
    link.libjack->jack_client_close(link.client);
    link.client = nullptr;
}

// The server's end, a request it never answered and cycles that stopped are
// told alike: the host's reset finds the driver unusable and reports the
// device that stopped answering. Told once.
void MarkDead(Link& link) {
    if (link.dead.exchange(true)) return;
    if (const AsioCallbacks* callbacks = link.callbacks.load()) callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
}

// Counts the looks at a running client's cycle count that found it still.
class CycleWatch {
public:
    void Look(Link& link) {
        const uint64_t cycles = link.cycles.load(std::memory_order_relaxed);
        if (!link.watching.load() || link.dead.load() || cycles != last_) {
            Restart(cycles);
            return;
        }
        if (++stillLooks_ >= kStillLooks && Clock::now() - stillSince_ >= kStillFor) MarkDead(link);
    }

private:
    void Restart(uint64_t cycles) {
        last_ = cycles;
        stillLooks_ = 0;
        stillSince_ = Clock::now();
    }

    uint64_t last_ = 0;
    int stillLooks_ = 0;
    Clock::time_point stillSince_ = Clock::now();
};

// The request thread: one request at a time, and a look at the cycles
// whenever none came for a while. Left behind by its driver, it ends the
// link once its last request, the client's close, came back.
void ServeRequests(Link* link) {
    CycleWatch watch;
    {
        std::unique_lock lock(link->mutex);
        for (;;) {
            if (!link->wake.wait_for(lock, kLook, [&] { return link->quit || !link->requests.empty(); })) {
                lock.unlock();
                watch.Look(*link);
                lock.lock();
                continue;
            }
            if (link->requests.empty()) break;
            std::function<void()> request = std::move(link->requests.front());
            link->requests.pop_front();
            lock.unlock();
            request();
            lock.lock();
        }
        if (!link->orphaned) return;
    }
    delete link;
    requestThreadsLeftBehind.fetch_sub(1);
}

std::vector<std::string> PortNames(const JackCalls& libjack, jack_client_t* client, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = libjack.jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    if (ports == nullptr) return names;
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    libjack.jack_free(ports);
    return names;
}

struct OpenedClient {
    jack_client_t* client = nullptr;
    std::vector<std::string> physicalIn;
    std::vector<std::string> physicalOut;
};

class JackAsioDriver : public AsioDriver {
public:
    JackAsioDriver() : link_(new Link), requests_(&ServeRequests, link_) {}

    ~JackAsioDriver() override {
        if (client_ != nullptr) {
            link_->watching.store(false);
            if (active_ && !link_->gone.load()) Ask([libjack = libjack_, client = client_] { return libjack->jack_deactivate(client); });
            AwaitLastCycle();
            ReleaseBuffers();
            Ask([link = link_] {
                CloseClient(*link);
                return true;
            });
        }
        if (stuck_) {
            // The request thread waits inside libjack for a server that may
            // never answer; nothing can end it there, and joining it would
            // wait as long. It stays behind with the client and the link
            // its callbacks reach, and closes the client (one it opened
            // after the driver gave up too) should the server go on or end.
            link_->callbacks.store(nullptr);
            requestThreadsLeftBehind.fetch_add(1);
            {
                std::lock_guard lock(link_->mutex);
                link_->requests.emplace_back([link = link_] { CloseClient(*link); });
                link_->orphaned = true;
                link_->quit = true;
                // Told with the lock held: once it is released the thread
                // may end the link at any moment.
                link_->wake.notify_one();
            }
            requests_.detach();
            return;
        }
        {
            std::lock_guard lock(link_->mutex);
            link_->quit = true;
        }
        link_->wake.notify_one();
        requests_.join();  // idle: every request it took was answered
        delete link_;
    }

    int32_t init(WindowHandle) override {
        if (client_ != nullptr) return kAsioTrue;
        libjack_ = JackLibrary();
        if (libjack_ == nullptr) return kAsioFalse;
        link_->libjack = libjack_;
        const std::optional<OpenedClient> opened = Ask([libjack = libjack_, link = link_] {
            OpenedClient o;
            o.client = OpenJackClient("Veltaro");
            link->client = o.client;
            if (o.client == nullptr) return o;
            libjack->jack_on_info_shutdown(o.client, &ServerGone, link);
            libjack->jack_set_process_callback(o.client, &Process, link);
            libjack->jack_set_sample_rate_callback(o.client, &RateChanged, link);
            libjack->jack_set_buffer_size_callback(o.client, &SizeChanged, link);
            link->rate.store(libjack->jack_get_sample_rate(o.client));
            link->period.store(static_cast<int32_t>(libjack->jack_get_buffer_size(o.client)));
            o.physicalIn = PortNames(*libjack, o.client, JackPortIsPhysical | JackPortIsOutput);
            o.physicalOut = PortNames(*libjack, o.client, JackPortIsPhysical | JackPortIsInput);
            return o;
        });
        if (!opened || opened->client == nullptr) return kAsioFalse;
        client_ = opened->client;
        physicalIn_ = opened->physicalIn;
        physicalOut_ = opened->physicalOut;
        return kAsioTrue;
    }

    AsioError start() override {
        if (!Usable() || link_->channels.empty()) return ASE_NotPresent;
        std::vector<std::pair<std::string, std::string>> wires;
        for (const Channel& c : link_->channels) {
            const std::string own = libjack_->jack_port_name(c.port);
            if (c.input) wires.emplace_back(c.physical, own);
            else wires.emplace_back(own, c.physical);
        }
        const std::optional<bool> activated =
            Ask([libjack = libjack_, client = client_, activate = !active_, wires = std::move(wires)] {
                if (activate && libjack->jack_activate(client) != 0) return false;
                for (const auto& [from, to] : wires) libjack->jack_connect(client, from.c_str(), to.c_str());
                return true;
            });
        if (!activated || !*activated) return ASE_HWMalfunction;
        active_ = true;
        link_->watching.store(true);
        return ASE_OK;
    }

    AsioError stop() override {
        if (client_ == nullptr) return ASE_NotPresent;
        return Deactivate() ? ASE_OK : ASE_HWMalfunction;
    }

    AsioError getChannels(int32_t* inputs, int32_t* outputs) override {
        if (!Usable()) return ASE_NotPresent;
        if (inputs) *inputs = static_cast<int32_t>(physicalIn_.size());
        if (outputs) *outputs = static_cast<int32_t>(physicalOut_.size());
        return ASE_OK;
    }

    // The server's figures are read from memory it shares: no request.
    AsioError getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) override {
        if (!Usable()) return ASE_NotPresent;
        const int32_t period = static_cast<int32_t>(libjack_->jack_get_buffer_size(client_));
        if (minimum) *minimum = period;
        if (maximum) *maximum = period;
        if (preferred) *preferred = period;
        if (granularity) *granularity = 0;
        return ASE_OK;
    }

    // Only the server's own rate: a client cannot change it.
    AsioError canSampleRate(double rate) override {
        if (!Usable()) return ASE_NotPresent;
        return rate == static_cast<double>(libjack_->jack_get_sample_rate(client_)) ? ASE_OK : ASE_NoClock;
    }

    // libjack answers the old rate after the server died: the shutdown tells.
    AsioError getSampleRate(double* rate) override {
        if (!Usable()) return ASE_NotPresent;
        if (rate) *rate = static_cast<double>(libjack_->jack_get_sample_rate(client_));
        return ASE_OK;
    }

    AsioError setSampleRate(double rate) override { return canSampleRate(rate); }

    AsioError getChannelInfo(AsioChannelInfo* info) override {
        if (!Usable() || info == nullptr) return ASE_NotPresent;
        const std::vector<std::string>& list = info->isInput ? physicalIn_ : physicalOut_;
        if (info->channel < 0 || info->channel >= static_cast<int32_t>(list.size())) return ASE_InvalidParameter;
        info->isActive = kAsioFalse;
        info->channelGroup = 0;
        info->type = kAsioFloat32LSB;
        std::memset(info->name, 0, sizeof info->name);
        const std::string& full = list[info->channel];
        const std::string shortName = full.substr(full.find(':') + 1);
        std::strncpy(info->name, shortName.c_str(), sizeof info->name - 1);
        return ASE_OK;
    }

    AsioError createBuffers(AsioBufferInfo* infos, int32_t count, int32_t size, const AsioCallbacks* callbacks) override {
        if (!Usable() || infos == nullptr || callbacks == nullptr || count <= 0) return ASE_InvalidParameter;
        if (size != static_cast<int32_t>(libjack_->jack_get_buffer_size(client_))) return ASE_InvalidMode;
        ReleaseBuffers();
        if (stuck_) return ASE_HWMalfunction;
        std::vector<Channel> wanted;
        std::vector<std::pair<std::string, bool>> ports;  // our port's name, and whether it is an input
        int32_t ins = 0, outs = 0;
        for (int32_t i = 0; i < count; ++i) {
            const bool input = infos[i].isInput != 0;
            const std::vector<std::string>& list = input ? physicalIn_ : physicalOut_;
            if (infos[i].channelNum < 0 || infos[i].channelNum >= static_cast<int32_t>(list.size()))
                return ASE_InvalidParameter;
            Channel c;
            c.input = input;
            c.physical = list[infos[i].channelNum];
            wanted.push_back(c);
            ports.emplace_back((input ? "in_" : "out_") + std::to_string(input ? ++ins : ++outs), input);
        }
        const std::optional<std::vector<jack_port_t*>> registered =
            Ask([libjack = libjack_, client = client_, ports = std::move(ports)] {
                std::vector<jack_port_t*> made;
                for (const auto& [name, input] : ports) {
                    jack_port_t* port = libjack->jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                                    input ? JackPortIsInput : JackPortIsOutput, 0);
                    if (port == nullptr) break;
                    made.push_back(port);
                }
                return made;
            });
        if (!registered) return ASE_HWMalfunction;
        std::vector<Channel>& channels = link_->channels;
        for (size_t i = 0; i < registered->size(); ++i) {
            Channel c = wanted[i];
            c.port = (*registered)[i];
            for (float*& half : c.halves) half = new float[static_cast<size_t>(size)]();
            infos[i].buffers[0] = c.halves[0];
            infos[i].buffers[1] = c.halves[1];
            channels.push_back(c);
        }
        if (channels.size() != wanted.size()) {
            ReleaseBuffers();
            return ASE_NoMemory;
        }
        link_->size = size;
        link_->half = 0;
        link_->callbacks.store(callbacks);
        return ASE_OK;
    }

    AsioError disposeBuffers() override {
        if (client_ == nullptr) return ASE_NotPresent;
        const bool answered = Deactivate();
        ReleaseBuffers();
        return answered && !stuck_ ? ASE_OK : ASE_HWMalfunction;
    }

    AsioError controlPanel() override { return ASE_NotPresent; }

private:
    bool Usable() const { return client_ != nullptr && !link_->dead.load(); }

    // The request on the request thread, waited for at most kServerAnswer.
    // None when the server did not answer in time: it counts as gone, and
    // the client is left to the request thread, which no later request
    // reaches but the driver's final close. A request owns what it needs:
    // it may finish after the driver.
    template <typename Request>
    auto Ask(Request&& request) -> std::optional<decltype(request())> {
        using Answer = decltype(request());
        if (stuck_) return std::nullopt;
        auto task = std::make_shared<std::packaged_task<Answer()>>(std::forward<Request>(request));
        std::future<Answer> answer = task->get_future();
        {
            std::lock_guard lock(link_->mutex);
            link_->requests.emplace_back([task] { (*task)(); });
        }
        link_->wake.notify_one();
        if (answer.wait_for(kServerAnswer) != std::future_status::ready) {
            stuck_ = true;
            MarkDead(*link_);
            return std::nullopt;
        }
        return answer.get();
    }

    // False when the server did not answer.
    bool Deactivate() {
        link_->watching.store(false);
        bool answered = true;
        if (active_ && !link_->gone.load())
            answered = Ask([libjack = libjack_, client = client_] { return libjack->jack_deactivate(client); }).has_value();
        active_ = false;
        if (answered) AwaitLastCycle();
        return answered;
    }

    // A client left behind keeps its buffers: its process thread may still
    // run a cycle when its server goes on.
    void ReleaseBuffers() {
        link_->callbacks.store(nullptr);
        if (stuck_) return;
        std::vector<Channel>& channels = link_->channels;
        std::vector<jack_port_t*> ports;
        for (const Channel& c : channels)
            if (c.port) ports.push_back(c.port);
        if (!ports.empty() && !link_->gone.load())
            Ask([libjack = libjack_, client = client_, ports] {
                for (jack_port_t* port : ports) libjack->jack_port_unregister(client, port);
                return true;
            });
        if (stuck_) return;
        for (Channel& c : channels)
            for (float* half : c.halves) delete[] half;
        channels.clear();
    }

    // jack_deactivate waits for the process thread through the server, a
    // wait no thread checker sees; the cycle count states the hand-over: a
    // cycle ends with a release, the client's owner acquires after deactivating.
    void AwaitLastCycle() { (void)link_->cycles.load(std::memory_order_acquire); }

    static int Process(jack_nframes_t frames, void* link) {
        auto* me = static_cast<Link*>(link);
        return RunUncancelled([&] {
            const int result = Cycle(*me, frames);
            me->cycles.fetch_add(1, std::memory_order_release);
            return result;
        });
    }

    static int Cycle(Link& me, jack_nframes_t frames) {
        const AsioCallbacks* callbacks = me.callbacks.load(std::memory_order_acquire);
        if (callbacks == nullptr || me.channels.empty()) return 0;
        // A cycle of another size than the buffers converts nothing; the
        // size callback has asked the host for a restart.
        if (static_cast<int32_t>(frames) != me.size) return 0;
        const int idx = me.half;
        for (Channel& c : me.channels) {
            if (!c.input) continue;
            const auto* in = static_cast<const float*>(me.libjack->jack_port_get_buffer(c.port, frames));
            std::memcpy(c.halves[idx], in, sizeof(float) * frames);
        }
        callbacks->bufferSwitch(idx, kAsioTrue);
        for (Channel& c : me.channels) {
            if (c.input) continue;
            auto* out = static_cast<float*>(me.libjack->jack_port_get_buffer(c.port, frames));
            std::memcpy(out, c.halves[idx], sizeof(float) * frames);
        }
        me.half = 1 - idx;
        return 0;
    }

    // jackd2 calls both of these once when the client registers or
    // activates: only a real change goes on to the host.
    static int RateChanged(jack_nframes_t rate, void* link) {
        auto* me = static_cast<Link*>(link);
        return RunUncancelled([&] {
            if (me->rate.exchange(rate) == rate) return 0;
            if (const AsioCallbacks* callbacks = me->callbacks.load()) callbacks->sampleRateDidChange(rate);
            return 0;
        });
    }

    static int SizeChanged(jack_nframes_t frames, void* link) {
        auto* me = static_cast<Link*>(link);
        return RunUncancelled([&] {
            if (me->period.exchange(static_cast<int32_t>(frames)) == static_cast<int32_t>(frames)) return 0;
            if (const AsioCallbacks* callbacks = me->callbacks.load())
                callbacks->asioMessage(kAsioBufferSizeChange, static_cast<int32_t>(frames), nullptr, nullptr);
            return 0;
        });
    }

    static void ServerGone(jack_status_t, const char*, void* link) {
        RunUncancelled([&] {
            static_cast<Link*>(link)->gone.store(true);
            MarkDead(*static_cast<Link*>(link));
        });
    }

    Link* link_;                          // deleted with the driver, or by its request thread left behind
    const JackCalls* libjack_ = nullptr;  // set before the client
    jack_client_t* client_ = nullptr;
    bool active_ = false;
    bool stuck_ = false;                  // a request went unanswered: the request thread is the server's
    std::vector<std::string> physicalIn_;
    std::vector<std::string> physicalOut_;
    std::thread requests_;
};

}  // namespace

std::unique_ptr<AsioDriver> MakeJackAsioDriver() { return std::make_unique<JackAsioDriver>(); }

int JackRequestThreadsLeftBehind() { return requestThreadsLeftBehind.load(); }

}  // namespace platform
