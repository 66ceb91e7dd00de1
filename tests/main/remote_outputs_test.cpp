// The window's remote outputs: the DMX data and the time-server client live
// as long as the window, follow the stored settings and are reached through
// the window's operations and notifications.
#include <gtest/gtest.h>

#include "main/main_window_fixture.h"
#include "main/time_change_watch.h"
#include "remote/dmx_data.h"
#include "support/sntp_responder.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/services/time_server_services.h"

namespace {

using test_support::MainWindowConcurrent;
using test_support::ProcessUntil;

TEST_F(MainWindowConcurrent, RemoteOutputsLiveWithTheWindow) {
    WriteSettings([](platform::Registry& reg) {
        reg.WriteString("DMX_IP", "10.1.1.1");
        reg.WriteInteger("DMX_UNI", 3);
        reg.WriteBool("DMX_USE", false);
        reg.WriteString("tsHost", "time.example.invalid");
        reg.WriteBool("SyncWebTime", true);
    });
    Start();
    ASSERT_NE(dmxData.load(), nullptr);
    EXPECT_EQ(dmxData.load()->GetIp(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(dmxData.load()->GetSubUni(), 3);
    ASSERT_EQ(timeServerServices(), window->TimeServer());
    EXPECT_EQ(timeServerServices()->TimeServerHost(), QStringLiteral("time.example.invalid"));
    // The settings apply synchronised with a server that cannot be found,
    // which the start does not wait for.
    ASSERT_TRUE(ProcessUntil([this] { return !window->TimeServer()->ExchangeUnderWay(); }));
    EXPECT_FALSE(window->Settings().syncWebTime);
    EXPECT_EQ(ClockOffset(), 0);
    // The start's one dark packet reaches the Art-Net output, which is off.
    ASSERT_TRUE(ProcessUntil([this] { return Saw(kNotifyArtNetSetup); }));
    EXPECT_FALSE(window->ArtNet()->Running());

    dmxData.load()->SetUniverse(9);
    dmxData.load()->UpdateVal(17, 4, 44);
    ASSERT_TRUE(window->SaveSettings());
    {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
        EXPECT_EQ(reg.ReadInteger("DMX_UNI"), 9);
        EXPECT_EQ(static_cast<uint8_t>(reg.ReadBinaryData("DMX Warn")->at(4)), 44);
    }
    EXPECT_EQ(window->GetLimitState(kLimitQuantityPeak), -1);
    EXPECT_EQ(window->GetLimitState(7), -1);
    window.reset();
    EXPECT_EQ(dmxData.load(), nullptr);
    EXPECT_EQ(timeServerServices(), nullptr);
}

TEST_F(MainWindowConcurrent, SyncWebTimeTakesTheServersOffset) {
    // A virtual machine's host may set the system clock under the test, and
    // the program answers each setting with a sync of its own, as it should.
    // The test's watch is armed before the program's, so it sees every one.
    int clockSets = 0;
    const TTimeChangeWatch clockSetWatch([&clockSets] { ++clockSets; });
    WriteSettings([](platform::Registry& reg) {
        reg.WriteString("tsHost", "127.0.0.1");
        reg.WriteBool("SyncWebTime", false);  // no wait for a server at the start
    });
    Start();
    test_support::Responder responder;
    responder.script = [](const QByteArray& request) {
        return std::vector<test_support::Reply>{{test_support::ServerReply(request, 2000, UncorrectedUtcNow())}};
    };
    window->TimeServer()->SetPort(responder.Port());
    window->Settings().syncWebTime = true;
    window->SyncWebTime();
    ASSERT_TRUE(ProcessUntil([this] { return !window->TimeServer()->ExchangeUnderWay(); }));
    EXPECT_GE(responder.requests, 1);
    EXPECT_LE(responder.requests, 1 + clockSets);
    // The test's own clock moves on during the exchange: a few milliseconds.
    EXPECT_NEAR(static_cast<double>(ClockOffset()), 2000.0, 100.0);
    const int requestsWhileOn = responder.requests;
    window->Settings().syncWebTime = false;
    window->SyncWebTime();
    EXPECT_EQ(ClockOffset(), 0);
    EXPECT_FALSE(window->TimeServer()->ExchangeUnderWay());
    EXPECT_EQ(window->CheckTsHost(QStringLiteral("no-server.invalid")), 0);
    // The check above waited with the events running: a request sent after
    // syncing was switched off has been answered and counted by now.
    EXPECT_EQ(responder.requests, requestsWhileOn);
}

// The check at program start tells how far the PC's clock is off, and only
// when it is off unless the time information is always wanted.
TEST_F(MainWindowConcurrent, TheTimeCheckAtStartTellsTheDifferenceToThePcClock) {
    WriteSettings([](platform::Registry& reg) {
        reg.WriteString("tsHost", "no-server.invalid");
        reg.WriteBool("SyncWebTime", false);
        reg.WriteBool("tsStartUp", true);
        reg.WriteBool("tsShowInfo", true);
    });
    Start();
    const std::vector<QString> atStart = MessageTexts();
    EXPECT_NE(std::find(atStart.begin(), atStart.end(), QStringLiteral("Time server no-server.invalid not available")),
              atStart.end());

    test_support::Responder responder;
    int64_t serverAheadMs = 0;
    responder.script = [&serverAheadMs](const QByteArray& request) {
        return std::vector<test_support::Reply>{
            {test_support::ServerReply(request, serverAheadMs, UncorrectedUtcNow())}};
    };
    window->TimeServer()->SetPort(responder.Port());
    window->Settings().tsHost = QStringLiteral("127.0.0.1");
    struct Case {
        int64_t serverAheadMs;
        bool showInfo;
        QString told;  // empty: no message
    };
    const Case cases[] = {
        {2500, false, QStringLiteral("Web time (127.0.0.1) differs from PC Time by 2 seconds")},
        {-3500, false, QStringLiteral("Web time (127.0.0.1) differs from PC Time by 3 seconds")},
        {200, true, QStringLiteral("The web time stamp (127.0.0.1) matches the Pc time value")},
        {200, false, QString()},
    };
    for (const Case& c : cases) {
        serverAheadMs = c.serverAheadMs;
        window->Settings().tsShowInfo = c.showInfo;
        const size_t before = dialogs.messages().size();
        window->StartUpTimeCheck();
        if (c.told.isEmpty()) {
            EXPECT_EQ(dialogs.messages().size(), before) << c.serverAheadMs;
        } else {
            ASSERT_EQ(dialogs.messages().size(), before + 1) << c.serverAheadMs;
            EXPECT_EQ(dialogs.messages().back().text, c.told);
        }
    }
    SetClockOffset(0);
}

TEST_F(MainWindowConcurrent, WithoutTheCheckAtStartNoTimeServerIsAsked) {
    WriteSettings([](platform::Registry& reg) {
        reg.WriteString("tsHost", "no-server.invalid");
        reg.WriteBool("SyncWebTime", false);
        reg.WriteBool("tsStartUp", false);
        reg.WriteBool("tsShowInfo", true);
    });
    Start();
    for (const QString& text : MessageTexts())
        EXPECT_FALSE(text.contains(QStringLiteral("no-server.invalid"))) << text.toStdString();
}

}  // namespace
