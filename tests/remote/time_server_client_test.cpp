// The time-server client against a responder the test scripts on loopback:
// which replies count, the offset taken from them, and the synchronisation
// switched off, silent or unresolvable.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "remote/sntp_client.h"
#include "remote/time_server_client.h"
#include "ui_kit/gui_test_app.h"
#include "support/process_until.h"
#include "support/network_namespace.h"
#include "support/sntp_responder.h"
#include "support/stalled_resolver.h"
#include "ui_kit/services/clock.h"

namespace {

using test_support::Reply;
using test_support::Responder;

// The local clock of the test stands still, so the offset is exact.
const platform::TDateTime kLocalUtc = platform::EncodeDateTime(2026, 12, 11, 9, 30, 0, 0);

QByteArray ServerReply(const QByteArray& request, int64_t offsetMs, platform::TDateTime localUtc = kLocalUtc) {
    return test_support::ServerReply(request, offsetMs, localUtc);
}

class TimeServerClient : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        setenv("VELTARO_LOOPBACK_ONLY", "1", 1);
        SetClockSourceForTests([] { return kLocalUtc; });
        SetClockOffset(0);
        TTimeServerClient::Hooks hooks;
        hooks.syncClockThread = [this] { ++clockSyncs; };
        hooks.repaintInfo = [this] { ++repaints; };
        client = std::make_unique<TTimeServerClient>(std::move(hooks));
        client->SetHost(QStringLiteral("127.0.0.1"));
        client->SetPort(responder.Port());
    }
    void TearDown() override {
        client.reset();
        SetClockSourceForTests(nullptr);
        SetClockOffset(0);
    }
    void AnswerWithOffset(int64_t ms) {
        responder.script = [ms](const QByteArray& request) { return std::vector<Reply>{{ServerReply(request, ms)}}; };
    }

    Responder responder;
    std::unique_ptr<TTimeServerClient> client;
    int clockSyncs = 0;
    int repaints = 0;
    bool sync = true;
};

TEST_F(TimeServerClient, RequestIsVersion4ClientWithSendTime) {
    QByteArray seen;
    responder.script = [&seen](const QByteArray& request) {
        seen = request;
        return std::vector<Reply>{{ServerReply(request, 0)}};
    };
    client->SyncWebTimeAndWait(sync);
    ASSERT_EQ(seen.size(), kSntpPacketSize);
    EXPECT_EQ(static_cast<uint8_t>(seen[0]), 0x23);
    EXPECT_EQ(seen.mid(1, 39), QByteArray(39, '\0'));
    EXPECT_EQ(qFromBigEndian<uint64_t>(seen.constData() + 40), NtpStampFromMs(MsSince1900(kLocalUtc)));
    EXPECT_TRUE(sync);
    EXPECT_EQ(ClockOffset(), 0);
    EXPECT_EQ(repaints, 1);
}

TEST_F(TimeServerClient, SmallDifferencesAreIgnored) {
    struct Case {
        int64_t serverAheadMs;
        int64_t offset;
    };
    for (const Case& c : {Case{100, 0}, Case{124, 0}, Case{-124, 0}, Case{125, 125}, Case{-2000, -2000}}) {
        SetClockOffset(77);
        AnswerWithOffset(c.serverAheadMs);
        client->SyncWebTimeAndWait(sync);
        EXPECT_EQ(ClockOffset(), c.offset) << c.serverAheadMs;
        EXPECT_TRUE(sync);
    }
    EXPECT_EQ(clockSyncs, 5);
}

// Each reply breaks one rule and claims a 3 s difference; the good reply
// after it claims 500 ms. Only the good one may count.
TEST_F(TimeServerClient, BadRepliesAreIgnored) {
    struct Case {
        const char* rule;
        std::function<void(QByteArray&)> spoil;
        bool fromOtherPort;
    };
    const std::vector<Case> cases = {
        {"47 bytes", [](QByteArray& r) { r.chop(1); }, false},
        {"client mode", [](QByteArray& r) { r[0] = 0x23; }, false},
        {"broadcast mode", [](QByteArray& r) { r[0] = 0x25; }, false},
        {"unsynchronised", [](QByteArray& r) { r[0] = char(0xE4); }, false},
        {"stratum 0", [](QByteArray& r) { r[1] = 0; }, false},
        {"stratum 16", [](QByteArray& r) { r[1] = 16; }, false},
        {"no transmit time", [](QByteArray& r) { r.replace(40, 8, QByteArray(8, '\0')); }, false},
        {"other originate time", [](QByteArray& r) { r[31] = char(r[31] ^ 1); }, false},
        {"another port", [](QByteArray&) {}, true},
    };
    for (const Case& c : cases) {
        SetClockOffset(0);
        responder.script = [&c](const QByteArray& request) {
            QByteArray bad = ServerReply(request, 3000);
            c.spoil(bad);
            return std::vector<Reply>{{bad, c.fromOtherPort}, {ServerReply(request, 500)}};
        };
        client->SyncWebTimeAndWait(sync);
        EXPECT_EQ(ClockOffset(), 500) << c.rule;
        EXPECT_TRUE(sync) << c.rule;
    }
    // A reply longer than 48 bytes is fine.
    responder.script = [](const QByteArray& request) {
        return std::vector<Reply>{{ServerReply(request, 700) + QByteArray(20, 'x')}};
    };
    client->SyncWebTimeAndWait(sync);
    EXPECT_EQ(ClockOffset(), 700);
}

TEST_F(TimeServerClient, SilenceGivesZeroAndKeepsSync) {
    SetClockOffset(900);
    client->SyncWebTimeAndWait(sync);
    EXPECT_EQ(responder.requests, 1);
    EXPECT_EQ(ClockOffset(), 0);
    EXPECT_TRUE(sync);
}

// After a good answer, only a server that stays silent for the whole wait
// takes the offset away: a refusal or an error in the exchange keep it, and
// the synchronisation stays switched on. A server the client cannot connect
// to (no route, an address the system does not let it send to) switches the
// synchronisation off with the offset 0; the server test of such a server
// never reached it and leaves both as they were.
TEST_F(TimeServerClient, OnlySilenceTakesAwayTheOffsetOfAGoodAnswer) {
    const std::thread::id mainThread = std::this_thread::get_id();
    uint16_t closedPort = 0;
    {
        test_support::UdpSocket gone;
        closedPort = gone.port;
    }
    std::optional<test_support::NoNetworkHere> noNetwork;
    struct After {
        int64_t offset;
        bool sync;
    };
    struct Case {
        const char* what;
        QString host;
        std::function<bool()> arrange;  // false: this machine cannot arrange it
        After synchronisation;
        After serverTest;
    } cases[] = {
        {"a port where nothing listens (ICMP refusal)", QStringLiteral("127.0.0.1"),
         [&] {
             client->SetPort(closedPort);
             return true;
         },
         {2000, true}, {2000, true}},
        {"a connect the system refuses (broadcast)", QStringLiteral("127.255.255.255"), [] { return true; }, {0, false},
         {2000, true}},
        {"no route to the server", QStringLiteral("127.0.0.1"),
         [&] {
             noNetwork.emplace();
             return noNetwork->Entered();
         },
         {0, false}, {2000, true}},
        {"an error inside the exchange", QStringLiteral("127.0.0.1"),
         [&] {
             SetClockSourceForTests([mainThread]() -> platform::TDateTime {
                 if (std::this_thread::get_id() != mainThread) throw std::runtime_error("clock unreadable");
                 return kLocalUtc;
             });
             return true;
         },
         {2000, true}, {2000, true}},
        {"a silent server", QStringLiteral("127.0.0.1"), [&] {
             responder.script = nullptr;
             return true;
         },
         {0, true}, {0, true}},
    };
    for (const Case& c : cases) {
        for (const bool serverTest : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (serverTest ? " (server test)" : " (synchronisation)"));
            SetClockSourceForTests([] { return kLocalUtc; });
            client->SetHost(QStringLiteral("127.0.0.1"));
            client->SetPort(responder.Port());
            AnswerWithOffset(2000);
            SetClockOffset(0);
            sync = true;
            ASSERT_TRUE(client->SyncWebTimeAndWait(sync));
            ASSERT_EQ(ClockOffset(), 2000);

            if (!c.arrange()) {
                std::printf("skipped: %s needs a network namespace of the test's own\n", c.what);
                noNetwork.reset();
                continue;
            }
            const After expected = serverTest ? c.serverTest : c.synchronisation;
            if (serverTest) {
                EXPECT_EQ(client->CheckTsHost(c.host), 0);
            } else {
                client->SetHost(c.host);
                ASSERT_TRUE(client->SyncWebTimeAndWait(sync));
            }
            noNetwork.reset();
            EXPECT_EQ(ClockOffset(), expected.offset);
            EXPECT_EQ(sync, expected.sync);
        }
    }
}

TEST_F(TimeServerClient, UnresolvableHostClearsSync) {
    SetClockOffset(900);
    client->SetHost(QStringLiteral("time.example.invalid"));
    client->SyncWebTimeAndWait(sync);
    EXPECT_FALSE(sync);
    EXPECT_EQ(ClockOffset(), 0);
    EXPECT_EQ(repaints, 1);
}

TEST_F(TimeServerClient, SyncOffSendsNothing) {
    AnswerWithOffset(5000);
    SetClockOffset(900);
    sync = false;
    client->SyncWebTimeAndWait(sync);
    EXPECT_EQ(responder.requests, 0);
    EXPECT_EQ(ClockOffset(), 0);
    EXPECT_EQ(repaints, 1);
}

// The server test takes that server's offset and keeps the configured host.
TEST_F(TimeServerClient, CheckTsHostKeepsConfiguredHost) {
    client->SetHost(QStringLiteral("time.example.invalid"));
    AnswerWithOffset(3000);
    const platform::TDateTime serverTime = client->CheckTsHost(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(platform::DateTimeToMs(serverTime), platform::DateTimeToMs(UtcToLocal(kLocalUtc)) + 3000);
    EXPECT_EQ(ClockOffset(), 3000);
    EXPECT_EQ(client->TimeServerHost(), QStringLiteral("time.example.invalid"));
    responder.script = nullptr;
    EXPECT_EQ(client->CheckTsHost(QStringLiteral("127.0.0.1")), 0);
    EXPECT_EQ(ClockOffset(), 0);
    EXPECT_EQ(client->CheckTsHost(QStringLiteral("")), 0);
}

// The stamp asks the server without touching the offset.
TEST_F(TimeServerClient, TimeServerTimeLeavesOffset) {
    AnswerWithOffset(-4000);
    SetClockOffset(250);
    const platform::TDateTime serverTime = client->TimeServerTime();
    EXPECT_EQ(platform::DateTimeToMs(serverTime), platform::DateTimeToMs(UtcToLocal(kLocalUtc)) - 4000);
    EXPECT_EQ(ClockOffset(), 250);
}

// A synchronisation asked for while an exchange runs (a new host, a changed
// system time) is not lost: it asks the server once that exchange is over.
TEST_F(TimeServerClient, ASyncAskedForDuringAnExchangeRunsAfterIt) {
    struct Case {
        const char* outer;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"synchronisation", [this] { client->SyncWebTime(sync); }},
        {"stamp", [this] {
             EXPECT_EQ(platform::DateTimeToMs(client->TimeServerTime()),
                       platform::DateTimeToMs(UtcToLocal(kLocalUtc)) + 600);
         }},
    };
    for (const Case& c : cases) {
        Responder counting;
        client->SetPort(counting.Port());
        SetClockOffset(0);
        counting.script = [&](const QByteArray& request) {
            if (counting.requests == 1) client->SyncWebTime(sync);
            return std::vector<Reply>{{ServerReply(request, counting.requests == 1 ? 600 : 900)}};
        };
        c.run();
        ASSERT_TRUE(test_support::ProcessUntil([&] { return counting.requests == 2 && !client->ExchangeUnderWay(); }))
            << c.outer;
        EXPECT_EQ(ClockOffset(), 900) << c.outer;
        EXPECT_TRUE(sync) << c.outer;
    }
}

// An answer that lands after the synchronisation was switched off takes no
// offset, whether or not the switch was announced to the client.
TEST_F(TimeServerClient, AnAnswerAfterSyncWasSwitchedOffLeavesTheOffsetZero) {
    for (const bool announced : {true, false}) {
        AnswerWithOffset(1500);
        sync = true;
        client->SyncWebTime(sync);
        ASSERT_TRUE(client->ExchangeUnderWay());
        sync = false;
        if (announced) client->SyncWebTime(sync);
        ASSERT_TRUE(test_support::ProcessUntil([this] { return !client->ExchangeUnderWay(); }));
        EXPECT_EQ(ClockOffset(), 0) << announced;
        EXPECT_FALSE(sync);
    }
}

// The synchronisation does not hold its caller: the offset comes with the
// answer, on the event loop.
TEST_F(TimeServerClient, SyncDoesNotWaitAndTakesTheAnswerWhenItComes) {
    AnswerWithOffset(1500);
    client->SyncWebTime(sync);
    EXPECT_TRUE(client->ExchangeUnderWay());
    EXPECT_EQ(ClockOffset(), 0);
    EXPECT_EQ(repaints, 0);
    ASSERT_TRUE(test_support::ProcessUntil([this] { return !client->ExchangeUnderWay(); }));
    EXPECT_EQ(ClockOffset(), 1500);
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(sync);
}

// A stamp waiting on a name server that does not answer keeps the event
// loop running, and its Cancel ends the wait at once; the next exchange
// goes ahead without the abandoned one.
TEST_F(TimeServerClient, AWaitKeepsTheLoopRunningAndItsCancelEndsItAtOnce) {
    auto stalled = std::make_unique<test_support::StalledResolver>();
    SetClockOffset(250);
    test_support::StandStillWatch watch;
    // The Cancel comes once the loop has been seen running inside the wait:
    // on a loaded machine both timers fall due in one turn of the loop, and
    // a Cancel handled first would end the wait before the watch could tick.
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (stalled->Entered() > 0 && watch.Ticks() > 0) client->CancelWait();
    });
    canceller.start(20);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(client->TimeServerTime(), 0);
    EXPECT_LT(clock.elapsed(), TTimeServerClient::kResolveLimitMs);  // the give-up without a Cancel
    EXPECT_LT(watch.LongestGapMs(), test_support::kLongestStandStillMs);
    EXPECT_GT(watch.Ticks(), 0);
    EXPECT_FALSE(client->ExchangeUnderWay());
    EXPECT_EQ(ClockOffset(), 250);  // a cancelled wait takes no offset

    canceller.stop();
    stalled.reset();
    AnswerWithOffset(-4000);
    EXPECT_EQ(platform::DateTimeToMs(client->TimeServerTime()), platform::DateTimeToMs(UtcToLocal(kLocalUtc)) - 4000);
}

// While the program leaves, a wait gives up after a short bound.
TEST_F(TimeServerClient, AWaitWhileLeavingGivesUpSoon) {
    test_support::StalledResolver stalled;
    bool leaving = true;
    TTimeServerClient::Hooks hooks;
    hooks.leaving = [&leaving] { return leaving; };
    TTimeServerClient leavingClient(hooks);
    leavingClient.SetHost(QStringLiteral("time.example.invalid"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(leavingClient.TimeServerTime(), 0);
    EXPECT_GE(clock.elapsed(), TTimeServerClient::kLeavingWaitMs);
    EXPECT_LT(clock.elapsed(), TTimeServerClient::kResolveLimitMs);
}

// 2036-02-07 06:28:16 UTC starts the second NTP era.
TEST_F(TimeServerClient, EraWrap) {
    const platform::TDateTime local = platform::EncodeDateTime(2036, 2, 7, 6, 28, 10, 0);
    SetClockSourceForTests([local] { return local; });
    responder.script = [local](const QByteArray& request) {
        const QByteArray reply = ServerReply(request, 8000, local);
        EXPECT_LT(qFromBigEndian<uint32_t>(reply.constData() + 40), 10u);  // the seconds have wrapped
        return std::vector<Reply>{{reply}};
    };
    client->SyncWebTimeAndWait(sync);
    EXPECT_EQ(ClockOffset(), 8000);
}

TEST(NtpStamps, EpochIs1900) {
    EXPECT_EQ(MsSince1900(platform::EncodeDateTime(1900, 1, 1, 0, 0, 0, 0)), 0.0);
    // 2036-02-07 06:28:16 UTC is 2^32 seconds after the epoch.
    EXPECT_EQ(std::llround(MsSince1900(platform::EncodeDateTime(2036, 2, 7, 6, 28, 16, 0))), (int64_t{1} << 32) * 1000);
    EXPECT_EQ(UtcFromMsSince1900(0), platform::EncodeDateTime(1900, 1, 1, 0, 0, 0, 0));
}

TEST(NtpStamps, EraNearestReference) {
    const double era = 4294967296.0 * 1000.0;
    for (double ms : {0.0, 3'912'000'123.25, era - 6000.5, era + 2000.0, 2 * era + 999.0}) {
        for (double shift : {0.0, 8000.0, -8000.0}) {
            EXPECT_NEAR(MsFromNtpStamp(NtpStampFromMs(ms + shift), ms), ms + shift, 0.001) << ms << " " << shift;
        }
    }
}

}  // namespace
