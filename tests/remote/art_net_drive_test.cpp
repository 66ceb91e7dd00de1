// The Art-Net output against a node played by the test on 127.0.0.2: the
// ArtDmx rhythm of the limit state, the poll and its replies, our answer to
// another controller's poll, and the ways the output ends by itself.
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "remote/art_net_drive.h"
#include "remote/dmx_data.h"
#include "remote/udp_peer.h"
#include "support/fake_main_window.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/shared_state.h"
#include "support/network_namespace.h"
#include "support/process_until.h"

namespace {

using test_support::Ip;
using test_support::Peer;

class RunningWindow : public test_support::FakeMainWindow {
public:
    bool running = false;
    bool GetMessungLaeuft() override { return running; }
};

uint16_t FreePort() { return Peer("127.0.0.1", 0, false).Port(); }

class ArtNetDrive : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(2);
        setenv("VELTARO_LOOPBACK_ONLY", "1", 1);
        RegisterMainWindowServices(&window);
        dmx.SetIp(QStringLiteral("127.0.0.2"));
        dmx.SetUseIt(true);
        dmx.UpdateVal(16, 0, 10);
        dmx.UpdateVal(17, 0, 11);
        dmx.UpdateVal(18, 0, 12);
        dmx.UpdateVal(20, 0, 14);
        dmx.UpdateVal(20, 511, 15);
        dmxData.store(&dmx);
        port = FreePort();
        node = std::make_unique<Peer>("127.0.0.2", port, true);
        ASSERT_TRUE(node->Bound());
        TArtNetConfig config;
        config.port = port;
        config.localAddresses = std::vector<in_addr>{Ip("127.0.0.1")};
        config.pollDestination = Ip("127.0.0.2");
        config.timers = false;
        drive = std::make_unique<TArtNetDrive>(config);
    }
    void TearDown() override {
        drive.reset();
        dmxData.store(nullptr);
        RegisterMainWindowServices(nullptr);
    }
    // Starts the output; the node takes the first poll.
    void Start() {
        drive->StartArtNet();
        ASSERT_TRUE(drive->Running());
        ASSERT_EQ(node->Receive(), TArtNetControl::GetPoll());
    }
    // One send tick; the packet the node got from it, or empty.
    QByteArray Tick() {
        drive->SendArtNetDmx(false);
        const QByteArray packet = node->ReadNow();
        if (!packet.isEmpty()) {
            EXPECT_NE(packet[12], 0) << "sequence";
            EXPECT_EQ(packet.left(10), QByteArray("Art-Net\0\x00\x50", 10));
        }
        return packet;
    }
    static int Scene(const QByteArray& packet) { return packet.isEmpty() ? -1 : static_cast<uint8_t>(packet[18]); }

    RunningWindow window;
    TDMXData dmx;
    uint16_t port = 0;
    std::unique_ptr<Peer> node;
    std::unique_ptr<TArtNetDrive> drive;
};

TEST_F(ArtNetDrive, SendRhythm) {
    Start();
    EXPECT_EQ(window.statusSlots[2], QStringLiteral("ArtNet: 127.0.0.2"));
    const QByteArray first = Tick();
    ASSERT_EQ(first.size(), kArtDmxSize);
    EXPECT_EQ(first.mid(12, 6), QByteArray("\x01\x01\x00\x00\x02\x00", 6));
    EXPECT_EQ(Scene(first), 14);
    EXPECT_EQ(static_cast<uint8_t>(first[18 + 511]), 15);
    for (int tick = 1; tick <= 10; ++tick) EXPECT_TRUE(Tick().isEmpty()) << tick;
    EXPECT_EQ(Scene(Tick()), 14);  // the 11th tick repeats

    // A state change goes out within one tick.
    window.running = true;
    window.limitStates = {1, 0, 2};
    EXPECT_EQ(Scene(Tick()), 12);
    window.limitStates[2] = 1;
    EXPECT_EQ(Scene(Tick()), 11);
    dmx.SetDMXShow(false, false, true);  // the short-term Leq alone
    EXPECT_EQ(Scene(Tick()), 10);
    dmx.SetDMXShow(false, false, false);
    EXPECT_EQ(Scene(Tick()), 0);

    // A universe change keeps the scene going in the next packet.
    window.running = false;
    EXPECT_EQ(Scene(Tick()), 14);
    dmx.SetUniverse(5);
    for (int tick = 1; tick <= 10; ++tick) EXPECT_TRUE(Tick().isEmpty()) << tick;
    const QByteArray repeated = Tick();
    EXPECT_EQ(Scene(repeated), 14);
    EXPECT_EQ(repeated[14], 5);
}

// The options change the node while the output runs and start it again on
// closing: the status line names the new node; an unchanged node leaves the
// line to whoever wrote it since.
TEST_F(ArtNetDrive, StatusFollowsTheNodeAddressOfARunningOutput) {
    Start();
    dmx.SetIp(QStringLiteral("127.0.0.3"));
    drive->StartArtNet();
    EXPECT_EQ(window.statusSlots[2], QStringLiteral("ArtNet: 127.0.0.3"));
    window.statusSlots[2] = QStringLiteral("run.VTM");
    drive->SwitchArtNet(1);
    EXPECT_EQ(window.statusSlots[2], QStringLiteral("run.VTM"));
}

TEST_F(ArtNetDrive, SetupModes) {
    Start();
    EXPECT_EQ(Scene(Tick()), 14);
    drive->SetArtNetSetupMode(254);  // one dark packet at once, then the scene again
    EXPECT_EQ(Scene(node->ReadNow()), 0);
    EXPECT_EQ(Scene(Tick()), 14);
    EXPECT_TRUE(Tick().isEmpty());
    drive->SetArtNetSetupMode(17);  // the edited scene, afresh at every change
    EXPECT_EQ(Scene(node->ReadNow()), 11);
    dmx.UpdateVal(17, 0, 99);
    EXPECT_TRUE(Tick().isEmpty());
    drive->SetArtNetSetupMode(255);
    EXPECT_EQ(Scene(node->ReadNow()), 0);
    drive->SetArtNetSetupMode(17);
    EXPECT_EQ(Scene(node->ReadNow()), 99);
    // Stopping sends one dark packet and leaves the status line empty.
    drive->StopArtNet();
    EXPECT_EQ(Scene(node->ReadNow()), 0);
    EXPECT_FALSE(drive->Running());
    EXPECT_EQ(artNetControl.load(), nullptr);
    EXPECT_EQ(window.statusSlots[2], QStringLiteral("---"));
    EXPECT_TRUE(dmx.GetUseIt());
}

TEST_F(ArtNetDrive, PollReplyFillsDeviceList) {
    Start();
    QByteArray reply(kArtPollReplySize, '\0');
    TArtNetControl::InitHeader(reply, kOpPollReply);
    reply.replace(10, 4, QByteArray("\x7f\x00\x00\x02", 4));
    reply[18] = 1;
    reply[19] = 2;
    reply[174] = char(0x80);
    reply[176] = char(0x80);
    reply.replace(190, 4, QByteArray("\x03\x04\x05\x06", 4));
    node->SendTo("127.0.0.1", port, reply);
    test_support::ProcessUntil([] { return artNetControl.load()->GetNumDevices() >= 2; }, 5000);
    TArtNetControl* control = artNetControl.load();
    ASSERT_EQ(control->GetNumDevices(), 2);
    EXPECT_EQ(control->GetAddress(0), 0x0123);
    EXPECT_EQ(control->GetAddress(1), 0x0125);
    EXPECT_EQ(control->GetIpById(0), QStringLiteral("127.0.0.2"));
}

TEST_F(ArtNetDrive, BurstOfPollsGetsOneAnswer) {
    Start();
    QElapsedTimer sinceLast;
    for (int i = 0; i < 5; ++i) {
        node->SendTo("127.0.0.3", port, TArtNetControl::GetPoll());
        sinceLast.start();
    }
    const QByteArray answer = node->Receive();
    const qint64 elapsed = sinceLast.elapsed();
    ASSERT_EQ(answer.size(), kArtPollReplySize);
    EXPECT_EQ(TArtNetControl::GetCommand(answer), kOpPollReply);
    EXPECT_EQ(answer.mid(10, 4), QByteArray("\x7f\x00\x00\x03", 4));
    EXPECT_EQ(node->from.sin_addr.s_addr, Ip("127.0.0.3").s_addr);
    EXPECT_GE(elapsed, 50);
    EXPECT_GE(drive->PollAnswerDelayMs(), 50);
    EXPECT_LE(drive->PollAnswerDelayMs(), 849);
    QCoreApplication::processEvents();
    EXPECT_TRUE(node->ReadNow().isEmpty());
}

TEST_F(ArtNetDrive, PortHeldElsewhere) {
    Peer holder("127.0.0.1", port, false);
    ASSERT_TRUE(holder.Bound());
    drive->StartArtNet();
    EXPECT_FALSE(drive->Running());
    EXPECT_FALSE(dmx.GetUseIt());
    EXPECT_EQ(artNetControl.load(), nullptr);
    EXPECT_EQ(window.statusSlots[2], QStringLiteral("ArtNet off: port %1 is in use").arg(port));
    EXPECT_NE(window.statusTextIds[2], 0) << "the line would stay in this language after a switch";
    // The reason stays with the data for the options page, in the language
    // it is read in, until the user switches the output again.
    EXPECT_EQ(dmx.OffReason(), window.statusSlots[2]);
    language.store(1);
    EXPECT_EQ(dmx.OffReason(), QStringLiteral("ArtNet aus: Port %1 ist belegt").arg(port));
    language.store(2);
    dmx.SetUseIt(true);
    EXPECT_TRUE(dmx.OffReason().isEmpty());
    dmx.SetUseIt(false);
    EXPECT_TRUE(dmx.OffReason().isEmpty()) << "switched off by the user, not by itself";
}

TEST_F(ArtNetDrive, RefusedSendEndsOutput) {
    dmx.SetIp(QStringLiteral("192.0.2.1"));
    Start();
    drive->SendArtNetDmx(false);
    EXPECT_FALSE(drive->Running());
    EXPECT_FALSE(dmx.GetUseIt());
    EXPECT_EQ(artNetControl.load(), nullptr);
    EXPECT_EQ(window.statusSlots[2], QStringLiteral("ArtNet off: 192.0.2.1 cannot be reached"));
    EXPECT_EQ(dmx.OffReason(), window.statusSlots[2]);
    drive->StartArtNet();  // stays off until the user switches DMX on again
    EXPECT_FALSE(drive->Running());
    EXPECT_EQ(dmx.OffReason(), window.statusSlots[2]);
}

// A local address whose interface refuses the packets (here addresses of the
// documentation ranges, which no machine has) leaves the others searching and sending; only a poll that
// went out through no address ends the output, and the status line says so
// once nothing goes out any more.
TEST_F(ArtNetDrive, OnlyAPollThatReachesNoNetworkEndsTheOutput) {
    auto driveFrom = [this](std::vector<in_addr> locals) {
        TArtNetConfig config;
        config.port = port;
        config.localAddresses = std::move(locals);
        config.pollDestination = Ip("127.0.0.2");
        config.timers = false;
        return std::make_unique<TArtNetDrive>(config);
    };
    drive = driveFrom({Ip("198.51.100.1"), Ip("127.0.0.1")});
    drive->StartArtNet();
    EXPECT_TRUE(drive->Running());
    EXPECT_TRUE(dmx.GetUseIt());
    EXPECT_TRUE(dmx.OffReason().isEmpty());
    EXPECT_EQ(window.statusSlots[2], QStringLiteral("ArtNet: 127.0.0.2"));
    EXPECT_EQ(node->Receive(), TArtNetControl::GetPoll());
    EXPECT_EQ(Scene(Tick()), 14);
    drive->PollArtNetNodes();
    EXPECT_EQ(node->Receive(), TArtNetControl::GetPoll());
    EXPECT_TRUE(drive->Running());
    drive.reset();
    EXPECT_EQ(Scene(node->ReadNow()), 0);  // the lights go dark at the end

    drive = driveFrom({Ip("198.51.100.1"), Ip("203.0.113.1")});
    drive->StartArtNet();
    EXPECT_FALSE(drive->Running());
    EXPECT_FALSE(dmx.GetUseIt());
    EXPECT_EQ(artNetControl.load(), nullptr);
    EXPECT_EQ(window.statusSlots[2], QStringLiteral("ArtNet off: the node search cannot be sent"));
    EXPECT_EQ(dmx.OffReason(), window.statusSlots[2]);
    drive->SendArtNetDmx(false);
    EXPECT_TRUE(node->ReadNow().isEmpty());
}

// The same on the machine's own interfaces, in a namespace of the test's
// own: a network on a veth pair, and a VPN's interface whose policy refuses
// everything sent from its address outside the tunnel. The search goes out
// on the network and the lights follow; only when no interface takes the
// search does the output end, the lights going dark.
TEST_F(ArtNetDrive, AnInterfaceThatRefusesTheSearchLeavesTheOthersSearching) {
    const char* setUp =
        "ip link set lo up && ip link add v1 type veth peer name v2 && ip addr add 10.1.0.1/24 dev v1 && "
        "ip addr add 10.1.0.2/24 dev v2 && ip link set v1 up && ip link set v2 up && "
        "ip tuntap add tun0 mode tun && ip addr add 10.2.0.1/24 dev tun0 && ip link set tun0 up && "
        "ip xfrm policy add src 10.2.0.1/32 dst 0.0.0.0/0 dir out action block";
    const int result = test_support::InOwnNetworkNamespace(setUp, [this] {
        setenv("VELTARO_LOOPBACK_ONLY", "0", 1);  // nothing leaves this namespace
        Peer onTheNetwork("10.1.0.2", kArtNetPort, true);
        Peer searched("255.255.255.255", kArtNetPort, true);
        auto searchSources = [&] {
            std::set<std::string> sources;
            while (!searched.ReadNow().isEmpty()) sources.insert(inet_ntoa(searched.from.sin_addr));
            return sources;
        };
        dmx.SetIp(QStringLiteral("10.1.0.2"));
        TArtNetConfig config;
        config.timers = false;
        auto output = std::make_unique<TArtNetDrive>(config);
        output->StartArtNet();
        EXPECT_TRUE(output->Running());
        EXPECT_TRUE(dmx.GetUseIt());
        EXPECT_EQ(window.statusSlots[2], QStringLiteral("ArtNet: 10.1.0.2"));
        output->SendArtNetDmx(false);
        EXPECT_EQ(Scene(onTheNetwork.Receive()), 14);
        const std::set<std::string> sources = searchSources();
        EXPECT_TRUE(sources.count("10.1.0.1")) << sources.size();
        EXPECT_FALSE(sources.count("10.2.0.1"));
        output.reset();
        while (!onTheNetwork.ReadNow().isEmpty()) {
        }

        EXPECT_EQ(std::system("ip xfrm policy add src 0.0.0.0/0 dst 255.255.255.255/32 dir out action block"), 0);
        output = std::make_unique<TArtNetDrive>(config);
        output->StartArtNet();
        EXPECT_FALSE(output->Running());
        EXPECT_FALSE(dmx.GetUseIt());
        EXPECT_EQ(window.statusSlots[2], QStringLiteral("ArtNet off: the node search cannot be sent"));
        EXPECT_EQ(Scene(onTheNetwork.ReadNow()), 0);
        EXPECT_TRUE(searchSources().empty());
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (result == test_support::kNoNetworkNamespace) GTEST_SKIP() << "no network namespace of our own here";
    EXPECT_EQ(result, 0);
}

TEST_F(ArtNetDrive, NothingWithoutDmxOrAddresses) {
    dmx.SetUseIt(false);
    drive->SwitchArtNet(2);
    EXPECT_FALSE(drive->Running());
    dmx.SetUseIt(true);
    TArtNetConfig config;
    config.port = port;
    config.localAddresses = std::vector<in_addr>{};
    TArtNetDrive noAddresses(config);
    noAddresses.StartArtNet();
    EXPECT_FALSE(noAddresses.Running());
    EXPECT_TRUE(dmx.GetUseIt());
    drive->SwitchArtNet(1);
    EXPECT_TRUE(drive->Running());
    drive->SwitchArtNet(0);
    EXPECT_FALSE(drive->Running());
}

}  // namespace
