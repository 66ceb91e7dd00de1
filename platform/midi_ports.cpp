#include "platform/midi_ports.h"

#include <RtMidi.h>
#include <fcntl.h>
#include <rtmidi_c.h>
#include <unistd.h>

#include <QRegularExpression>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/late_library.h"

// RtMidi is opened when a port is first listed or opened, through its C
// interface: a C++ class cannot be bound by name.
#define VELTARO_RTMIDI_CALLS(X) X(rtmidi_in_create) X(rtmidi_in_free) X(rtmidi_in_set_callback) \
    X(rtmidi_in_ignore_types) X(rtmidi_out_create) X(rtmidi_out_free) X(rtmidi_out_send_message) X(rtmidi_open_port) \
    X(rtmidi_close_port) X(rtmidi_get_port_count) X(rtmidi_get_port_name)

namespace platform {

namespace {

struct RtMidiCalls {
    VELTARO_RTMIDI_CALLS(VELTARO_LATE_CALL)
};
VELTARO_LATE_LIBRARY(RtMidiLibrary, RtMidiCalls, VELTARO_RTMIDI_SONAME, VELTARO_RTMIDI_CALLS)
#undef VELTARO_RTMIDI_CALLS

constexpr char kInputPortName[] = "Veltaro In";
constexpr char kOutputPortName[] = "Veltaro Out";
constexpr unsigned int kInputQueueLimit = 100;  // RtMidiIn's own default

// Containers and many servers have no sequencer device; RtMidi's ALSA API
// then fails in its constructor, so the choice is made before it is asked.
bool SequencerOpens() {
    const int fd = ::open("/dev/snd/seq", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

RtMidiApi ChosenApi() {
    static const RtMidiApi api = SequencerOpens() ? RTMIDI_API_LINUX_ALSA : RTMIDI_API_UNIX_JACK;
    return api;
}

bool UsesAlsa() { return ChosenApi() == RTMIDI_API_LINUX_ALSA; }

// RtMidi reports warnings (no JACK server, a port that vanished) through this
// instead of printing them; a failure shows in the port counts and in
// isPortOpen, which the callers test.
void IgnoreRtMidiReport(RtMidiError::Type, const std::string&, void*) {}

// The C interface has neither the error callback nor isPortOpen. Both are
// virtual on the RtMidi object it wraps, so they are called through the
// object's own table, not by name. The library's type information is not
// linked either, so the undefined-behaviour checker's type check of these two
// calls, which would need it, is left out.
#define VELTARO_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
VELTARO_NO_VPTR_CHECK void QuietRtMidi(RtMidi& object) { object.setErrorCallback(&IgnoreRtMidiReport, nullptr); }
VELTARO_NO_VPTR_CHECK bool RtMidiPortOpen(const RtMidi& object) { return object.isPortOpen(); }
#undef VELTARO_NO_VPTR_CHECK

// One RtMidi input or output client.
class RtMidiClient {
public:
    enum class Kind { In, Out };

    // Null where RtMidi cannot be loaded or refuses the client.
    static std::unique_ptr<RtMidiClient> Make(Kind kind) {
        const RtMidiCalls* rtmidi = RtMidiLibrary();
        if (rtmidi == nullptr) return nullptr;
        RtMidiPtr device = kind == Kind::In ? rtmidi->rtmidi_in_create(ChosenApi(), kMidiClientName, kInputQueueLimit)
                                            : rtmidi->rtmidi_out_create(ChosenApi(), kMidiClientName);
        auto client = std::unique_ptr<RtMidiClient>(new RtMidiClient(*rtmidi, kind, device));
        if (device == nullptr || !device->ok || device->ptr == nullptr) return nullptr;
        QuietRtMidi(client->Object());
        return client;
    }

    ~RtMidiClient() {
        if (device_ == nullptr) return;
        if (kind_ == Kind::In) rtmidi_.rtmidi_in_free(device_);
        else rtmidi_.rtmidi_out_free(device_);
    }

    // The stable names in RtMidi's port order; the program's own ports stay in
    // the list as empty entries so that an index still names RtMidi's port.
    QStringList PortNames() {
        QStringList names;
        const unsigned int count = rtmidi_.rtmidi_get_port_count(device_);
        if (!device_->ok) return names;
        for (unsigned int i = 0; i < count; ++i) {
            int length = 0;
            if (rtmidi_.rtmidi_get_port_name(device_, i, nullptr, &length) < 0 || length <= 0) return {};
            std::string name(static_cast<size_t>(length), '\0');
            if (rtmidi_.rtmidi_get_port_name(device_, i, name.data(), &length) < 0) return {};
            name.resize(std::strlen(name.c_str()));
            names << StableMidiName(name, UsesAlsa());
        }
        return names;
    }

    bool Open(unsigned int index, const char* portName) {
        rtmidi_.rtmidi_open_port(device_, index, portName);
        return device_->ok && RtMidiPortOpen(Object());
    }

    void Close() { rtmidi_.rtmidi_close_port(device_); }

    // An input's messages, SysEx included, go to callback from RtMidi's
    // thread; timing and active sensing are left out.
    bool Listen(RtMidiCCallback callback, void* data) {
        rtmidi_.rtmidi_in_ignore_types(device_, false, true, true);
        rtmidi_.rtmidi_in_set_callback(device_, callback, data);
        return device_->ok;
    }

    bool Send(const uint8_t* bytes, int size) { return rtmidi_.rtmidi_out_send_message(device_, bytes, size) == 0; }

private:
    RtMidiClient(const RtMidiCalls& rtmidi, Kind kind, RtMidiPtr device) : rtmidi_(rtmidi), kind_(kind), device_(device) {}

    RtMidi& Object() const {
        if (kind_ == Kind::In) return *static_cast<RtMidiIn*>(device_->ptr);
        return *static_cast<RtMidiOut*>(device_->ptr);
    }

    const RtMidiCalls& rtmidi_;
    const Kind kind_;
    const RtMidiPtr device_;
};

QStringList WithoutOwnPorts(QStringList names) {
    names.removeAll(QString());
    return names;
}

class RtMidiInPort : public MidiInPort {
public:
    RtMidiInPort(std::unique_ptr<RtMidiClient> in, MidiInputCallback callback)
        : callback_(std::move(callback)), in_(std::move(in)) {}

    bool Open(unsigned int index) {
        return in_->Listen(&RtMidiInPort::Receive, this) && in_->Open(index, kInputPortName);
    }

    ~RtMidiInPort() override {
        // RtMidi ends its input thread (ALSA) or its JACK client here; only
        // then may the callback go.
        in_->Close();
        in_.reset();
    }

private:
    static void Receive(double, const unsigned char* message, size_t size, void* self) {
        if (message == nullptr || size == 0) return;
        try {
            static_cast<RtMidiInPort*>(self)->callback_(message, size);
        } catch (...) {
            // Nothing may escape into RtMidi's thread.
        }
    }

    MidiInputCallback callback_;
    std::unique_ptr<RtMidiClient> in_;
};

class RtMidiOutPort : public MidiOutPort {
public:
    explicit RtMidiOutPort(std::unique_ptr<RtMidiClient> out) : out_(std::move(out)) {}

    bool Open(unsigned int index) { return out_->Open(index, kOutputPortName); }

    ~RtMidiOutPort() override { out_->Close(); }

    bool Send(const uint8_t* bytes, size_t size) override {
        if (bytes == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
        return out_->Send(bytes, static_cast<int>(size));
    }

private:
    std::unique_ptr<RtMidiClient> out_;
};

class RtMidiSystem : public MidiSystem {
public:
    QStringList InputNames() override { return WithoutOwnPorts(ListerNames(RtMidiClient::Kind::In)); }
    QStringList OutputNames() override { return WithoutOwnPorts(ListerNames(RtMidiClient::Kind::Out)); }

    std::unique_ptr<MidiInPort> OpenInput(const QString& name, MidiInputCallback callback) override {
        // No name, no client: JACK would otherwise be asked for nothing.
        if (name.isEmpty()) return nullptr;
        auto in = RtMidiClient::Make(RtMidiClient::Kind::In);
        if (!in) return nullptr;
        const int index = LastMidiNameMatch(in->PortNames(), name);
        if (index < 0) return nullptr;
        auto port = std::make_unique<RtMidiInPort>(std::move(in), std::move(callback));
        if (!port->Open(static_cast<unsigned int>(index))) return nullptr;
        return port;
    }

    std::unique_ptr<MidiOutPort> OpenOutput(const QString& name) override {
        if (name.isEmpty()) return nullptr;
        auto out = RtMidiClient::Make(RtMidiClient::Kind::Out);
        if (!out) return nullptr;
        const int index = LastMidiNameMatch(out->PortNames(), name);
        if (index < 0) return nullptr;
        auto port = std::make_unique<RtMidiOutPort>(std::move(out));
        if (!port->Open(static_cast<unsigned int>(index))) return nullptr;
        return port;
    }

private:
    // A fresh client for each look: a client kept from before a restart of
    // the JACK server would list nothing for ever after.
    static QStringList ListerNames(RtMidiClient::Kind kind) {
        const auto lister = RtMidiClient::Make(kind);
        return lister ? lister->PortNames() : QStringList();
    }
};

std::atomic<MidiSystem*> chosenSystem{nullptr};

}  // namespace

MidiSystem& Midi() {
    if (MidiSystem* system = chosenSystem.load(std::memory_order_acquire)) return *system;
    static RtMidiSystem rtMidi;
    return rtMidi;
}

void UseMidiSystem(MidiSystem* system) { chosenSystem.store(system, std::memory_order_release); }

QString StableMidiName(const std::string& rtMidiName, bool alsa) {
    QString name = QString::fromStdString(rtMidiName);
    if (alsa) {
        static const QRegularExpression clientPort(QStringLiteral(" \\d+:\\d+$"));
        name.remove(clientPort);
    }
    static const QRegularExpression ownClient(QStringLiteral("^%1(-\\d+)?:").arg(QLatin1String(kMidiClientName)));
    if (ownClient.match(name).hasMatch()) return QString();
    return name;
}

int LastMidiNameMatch(const QStringList& names, const QString& name) {
    if (name.isEmpty()) return -1;
    for (int i = static_cast<int>(names.size()) - 1; i >= 0; --i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

}  // namespace platform
