// Real MIDI through RtMidi: the MIDI object against the test's own virtual
// ports on a private JACK server (dummy back-end), or on the ALSA sequencer
// where its device exists. The peer's input records what the object sends,
// the peer's output feeds the object, and the peer's input goes away in the
// middle of a run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <RtMidi.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <array>
#include <atomic>
#include <iostream>
#include <vector>

#include "platform/midi_ports.h"
#include "platform/window_messages.h"
#include "remote/midi_device_watch.h"
#include "remote/midi_loopback_fixture.h"
#include "remote/vt_midi.h"
#include "support/fake_main_window.h"
#include "support/test_jack_server.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using midi_test::ProcessUntil;

bool SequencerOpens() {
    const int fd = ::open("/dev/snd/seq", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

QString Hex(const std::vector<unsigned char>& bytes) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toHex(' ').toUpper());
}

// The peer's ports; its input keeps every message it receives (on RtMidi's thread).
class Peer {
public:
    explicit Peer(RtMidi::Api api) : api_(api) {}

    bool Open() {
        try {
            in_ = std::make_unique<RtMidiIn>(api_, "PeerDesk");
            in_->ignoreTypes(false, true, true);
            in_->setCallback(&Peer::Receive, this);
            in_->openVirtualPort("desk in");
            out_ = std::make_unique<RtMidiOut>(api_, "PeerLight");
            out_->openVirtualPort("light out");
            return true;
        } catch (const RtMidiError&) {
            in_.reset();
            out_.reset();
            return false;
        }
    }
    void CloseInput() { in_.reset(); }
    void Send(std::vector<unsigned char> bytes) { out_->sendMessage(&bytes); }

    QStringList Received() const {
        QStringList copy;
        const size_t count = count_.load(std::memory_order_acquire);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t packed = received_[i].load(std::memory_order_relaxed);
            copy << Hex({static_cast<unsigned char>(packed), static_cast<unsigned char>(packed >> 8),
                         static_cast<unsigned char>(packed >> 16)});
        }
        return copy;
    }

private:
    // The program sends three-byte messages only; one writer (RtMidi's
    // thread) publishes each through the count.
    static void Receive(double, std::vector<unsigned char>* message, void* self) {
        auto* peer = static_cast<Peer*>(self);
        const size_t slot = peer->count_.load(std::memory_order_relaxed);
        if (message->size() != 3 || slot >= peer->received_.size()) return;
        const auto& m = *message;
        peer->received_[slot].store(m[0] | m[1] << 8 | m[2] << 16, std::memory_order_relaxed);
        peer->count_.store(slot + 1, std::memory_order_release);
    }

    RtMidi::Api api_;
    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
    std::array<std::atomic<uint32_t>, 128> received_{};
    std::atomic<size_t> count_{0};
};

class RunningWindow : public test_support::FakeMainWindow {
public:
    bool GetMessungLaeuft() override { return true; }
};

class MidiOverRealPortsConcurrent : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(kLangEnglish);  // the unplugged-device report is read in English
        window_ = platform::RegisterWindow([this](uint32_t msg, uintptr_t kind, intptr_t data) {
            if (msg == WM_MIDI_INPUT) posted_.emplace_back(kind, data);
        });
    }
    void TearDown() override {
        midi_.reset();
        peer_.reset();
        platform::UnregisterWindow(window_);
        if (jackd_ && HasFailure()) std::cerr << "The JACK server said:\n" << jackd_->Log() << "\n";
        jackd_.reset();
    }

    // A private JACK server: its own name, so that nothing else on the
    // machine sees it or is seen.
    void StartJack() {
        jackd_ = std::make_unique<TestJackServer>();
        ASSERT_TRUE(jackd_->Ready()) << qPrintable(jackd_->Reason());
    }

    void OpenPeer(RtMidi::Api api) {
        peer_ = std::make_unique<Peer>(api);
        // A JACK server on a loaded machine may refuse a new client once.
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) opened = peer_->Open();
        ASSERT_TRUE(opened);
        deskName_ = QStringLiteral("PeerDesk:desk in");
        lightName_ = QStringLiteral("PeerLight:light out");
        ASSERT_TRUE(ProcessUntil([this] {
            return platform::LastMidiNameMatch(platform::Midi().OutputNames(), deskName_) >= 0 &&
                   platform::LastMidiNameMatch(platform::Midi().InputNames(), lightName_) >= 0;
        })) << platform::Midi().OutputNames().join(", ").toStdString();
    }

    using Posted = std::pair<uintptr_t, intptr_t>;

    // Sends one message and then a note off as a marker, and gives what the
    // program posted before the marker. An overloaded JACK server can lose a
    // cycle's MIDI in an overrun, so a pair whose marker or expected message
    // does not come is sent again: a message the program wrongly drops never
    // comes, one it wrongly posts shows up beside the marker.
    std::vector<Posted> PostedFor(const std::vector<unsigned char>& bytes, size_t expected) {
        const Posted marker{kMidiNoteOff, intptr_t{0x80 | 41 << 8}};
        std::vector<Posted> got;
        for (int attempt = 0; attempt < 5; ++attempt) {
            posted_.clear();
            PeerSends(bytes);
            PeerSends({0x80, 41, 0});
            if (!ProcessUntil([&] { return !posted_.empty() && posted_.back() == marker; }, 5000)) continue;
            got.assign(posted_.begin(), posted_.end() - 1);
            if (got.size() >= expected) return got;
        }
        ADD_FAILURE() << "the program did not post " << expected << " message(s) for " << Hex(bytes).toStdString();
        return got;
    }

    // RtMidi's JACK output may garble several messages written within one
    // process cycle (seen on a loaded machine), so the peer sends one a
    // cycle: two round trips of the program's output to the peer's input
    // show that the cycles have passed.
    // On a loaded machine, with the clients overrunning, a round trip has
    // been seen never to come back: one that does not come back soon is sent
    // again.
    void PeerSends(std::vector<unsigned char> bytes) {
        peer_->Send(std::move(bytes));
        for (int trip = 0; trip < 2; ++trip) {
            const qsizetype before = peer_->Received().size();
            bool back = false;
            for (int attempt = 0; attempt < 10 && !back; ++attempt) {
                midi_->SendLevel(0, 60 + trip);
                back = ProcessUntil([&] { return peer_->Received().size() > before; }, 3000);
            }
            ASSERT_TRUE(back) << "no round trip within 30 s";
        }
    }

    void RunTheLoop() {
        midi_ = std::make_unique<TVtMidi>();
        for (int q = 0; q < kMidiQuantities; ++q) midi_->SetSendEnable(q, true);
        midi_->SetMidiOutName(deskName_);
        midi_->SetMidiInName(lightName_);
        midi_->SetInModeId(kMidiInMachineControl);
        midi_->SetMessageHandle(window_);
        ASSERT_TRUE(midi_->StartMidiIn());
        midi_->StartMidiOut();
        ASSERT_TRUE(midi_->OutIsOpen());
        // The program's own ports are not offered as devices.
        for (const QString& name : platform::Midi().OutputNames() + platform::Midi().InputNames())
            EXPECT_FALSE(name.startsWith(QLatin1String(platform::kMidiClientName))) << name.toStdString();

        // Output: the reset, then a Leq warning.
        midi_->ResetMidiOutputs();
        midi_->SendLeqStatus(1);
        const QStringList expected = {"90 10 7F", "90 13 7F", "90 16 7F", "80 11 00", "80 12 00", "80 14 00",
                                      "80 15 00", "80 17 00", "80 18 00", "B0 13 00", "B0 14 00", "B0 10 00",
                                      "B0 11 00", "B0 12 00", "90 11 7F", "80 10 00"};
        EXPECT_TRUE(ProcessUntil([&] { return peer_->Received().size() >= expected.size(); }));
        EXPECT_EQ(peer_->Received(), expected);

        // Input: what is posted, what is dropped.
        EXPECT_EQ(PostedFor({0x90, 40, 0}, 1), (std::vector<Posted>{{kMidiNoteOn, intptr_t{0x90 | 40 << 8}}}));
        for (const std::vector<unsigned char>& dropped : {std::vector<unsigned char>{0x91, 40, 100},
                                                           std::vector<unsigned char>{0xB0, 7, 100},
                                                           std::vector<unsigned char>{0xE0, 0, 64}})
            EXPECT_TRUE(PostedFor(dropped, 0).empty()) << Hex(dropped).toStdString();
        const auto start = PostedFor({0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, 1);
        ASSERT_EQ(start.size(), 1u);
        EXPECT_EQ(start[0].first, kMidiSysEx);
        EXPECT_EQ(midi_->GetStatusLong(midi_->GetLongIn(start[0].second)), kMidiStart);
        midi_->SetTestMode(true);
        EXPECT_EQ(PostedFor({0x91, 40, 100}, 1),
                  (std::vector<Posted>{{kMidiOtherChannel, intptr_t{0x91 | 40 << 8 | 100 << 16}}}));

        // The desk goes away mid-run: one message, the output closed, later
        // sends harmless, the run untouched.
        RunningWindow running;
        RegisterMainWindowServices(&running);
        QStringList reports;
        TMidiDeviceWatch watch(*midi_, [&reports](const QString& text) { reports << text; });
        peer_->CloseInput();
        EXPECT_TRUE(ProcessUntil([&] { return !reports.isEmpty(); }, 10000));
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].contains(deskName_)) << reports[0].toStdString();
        EXPECT_FALSE(midi_->OutIsOpen());
        EXPECT_TRUE(midi_->GetMidiStatus());  // the input device is still there
        midi_->SendLeqStatus(2);
        midi_->SendCC(0, 100);
        midi_->UpdateMidiCCEnable();
        midi_->SendMidiLevels();
        EXPECT_FALSE(midi_->SendStatusInfo(2));
        watch.CheckDevices();
        EXPECT_EQ(reports.size(), 1);
        EXPECT_TRUE(running.GetMessungLaeuft());
        RegisterMainWindowServices(nullptr);
    }

    platform::WindowHandle window_ = 0;
    std::vector<std::pair<uintptr_t, intptr_t>> posted_;
    std::unique_ptr<TestJackServer> jackd_;
    std::unique_ptr<Peer> peer_;
    std::unique_ptr<TVtMidi> midi_;
    QString deskName_;
    QString lightName_;
};

// Under ThreadSanitizer RtMidi's JACK input stops delivering after its first
// message (tried: one or repeated copies of the first arrive), and the hand-over
// through libjack's shared memory is invisible to it; the callback's own
// logic runs under ThreadSanitizer on the loopback device's thread
// (vt_midi_test.cpp, MidiInputConcurrent).
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

TEST_F(MidiOverRealPortsConcurrent, JackVirtualPorts) {
    if (kUnderThreadSanitizer) GTEST_SKIP() << "RtMidi over JACK does not run under ThreadSanitizer";
    if (SequencerOpens()) GTEST_SKIP() << "the sequencer device exists, so the program uses ALSA here";
    StartJack();
    OpenPeer(RtMidi::UNIX_JACK);
    RunTheLoop();
}

TEST_F(MidiOverRealPortsConcurrent, AlsaVirtualPorts) {
    if (kUnderThreadSanitizer) GTEST_SKIP() << "RtMidi's input thread does not run under ThreadSanitizer";
    if (!SequencerOpens()) GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq) on this machine";
    OpenPeer(RtMidi::LINUX_ALSA);
    RunTheLoop();
}

TEST(MidiNames, AlsaNumbersAndOwnPortsAreDropped) {
    EXPECT_EQ(platform::StableMidiName("Midi Through:Midi Through Port-0 14:0", true),
              QStringLiteral("Midi Through:Midi Through Port-0"));
    EXPECT_EQ(platform::StableMidiName("system:midi_capture_1", false), QStringLiteral("system:midi_capture_1"));
    EXPECT_EQ(platform::StableMidiName("Pult 128:0", false), QStringLiteral("Pult 128:0"));
    EXPECT_TRUE(platform::StableMidiName("Veltaro:Veltaro Out 129:0", true).isEmpty());
    EXPECT_TRUE(platform::StableMidiName("Veltaro-01:Veltaro In", false).isEmpty());
    EXPECT_EQ(platform::StableMidiName("VeltaroX:port", false), QStringLiteral("VeltaroX:port"));
    EXPECT_EQ(platform::LastMidiNameMatch({"a", "B", "b"}, "b"), 2);
    EXPECT_EQ(platform::LastMidiNameMatch({"a"}, ""), -1);
}

}  // namespace
