// The shut-down block of a run against a logind of the test's own on a
// private bus: the reason is registered for every run, and the shut-down is
// refused only while the window would refuse the end of the session, as the
// option says at the start and after each change in the options.
#include <gtest/gtest.h>

#include <map>

#include "measurement_run_fixture.h"
#include "platform/system_bus.h"
#include "settings/modal_runner.h"
#include "settings/options_dialog.h"
#include "support/peers.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::MeasurementRunConcurrent;

const QString kDelay = QStringLiteral("shutdown|delay");
const QString kBlock = QStringLiteral("shutdown|block");

class ShutdownBlockConcurrent : public MeasurementRunConcurrent {
protected:
    void SetUp() override {
        MeasurementRunConcurrent::SetUp();
        if (!peers::HaveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon: the test peers are not installed";
        ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
        // Before the program starts: it asks whether logind is there once.
        ASSERT_TRUE(peers::StartReadyPeer(logind, QStringLiteral("fake_logind"), {QStringLiteral("--address"), bus.Address()}));
        platform::SetSystemBusAddress(bus.Address());
    }
    void TearDown() override {
        MeasurementRunConcurrent::TearDown();
        SetModalRunner<TvtpOptionen>({});
        platform::SetSystemBusAddress(QString());
    }

    void StartWithBlockWinExit(bool on) {
        WriteSettings([on](platform::Registry& reg) { reg.WriteBool("BlockWinExit", on); });
        StartProgram();
    }
    // The options, closed with OK and the tick for blocking the shut-down set to on.
    void TickBlockWinExit(bool on) {
        SetModalRunner<TvtpOptionen>([on](TvtpOptionen& dialog) {
            dialog.SetBlockWin(on);
            return 1;
        });
        window->ShowOptionen(0, 0, 0);
    }

    void StopRun() {
        dialogs.ScriptMessage(platform::kMessageRight);  // "Sure to stop the Measurement?"
        window->StopMessung(1);
        ASSERT_FALSE(window->GetMessungLaeuft());
    }

    // Follows what logind printed until the shut-down inhibitors it holds are
    // expected ("what|mode", in any order).
    ::testing::AssertionResult ShutdownHeld(QStringList expected) {
        expected.sort();
        while (HeldShutdown() != expected) {
            const QString line = logind.ReadLine();
            if (line.isEmpty())
                return ::testing::AssertionFailure() << "logind holds {" << HeldShutdown().join(", ").toStdString()
                                                     << "}, expected {" << expected.join(", ").toStdString() << "}";
            Follow(line);
        }
        return ::testing::AssertionSuccess();
    }
    QStringList HeldShutdown() const {
        QStringList modes;
        for (const auto& [number, held] : held_) {
            if (held.startsWith(QStringLiteral("shutdown|"))) modes << held;
        }
        modes.sort();
        return modes;
    }

    peers::PrivateBus bus;
    peers::PeerProcess logind;
    QStringList reasons;  // of every shut-down inhibitor taken

private:
    // "inhibit <what>|<who>|<why>|<mode>" and "released <n>".
    void Follow(const QString& line) {
        if (line.startsWith(QStringLiteral("inhibit "))) {
            const QStringList parts = line.mid(8).split(QLatin1Char('|'));
            ++taken_;
            if (parts.size() != 4) return;
            held_[taken_] = parts[0] + QLatin1Char('|') + parts[3];
            if (parts[0] == QStringLiteral("shutdown")) reasons << parts[2];
        } else if (line.startsWith(QStringLiteral("released "))) {
            held_.erase(line.mid(9).toInt());
        }
    }

    int taken_ = 0;
    std::map<int, QString> held_;
};

TEST_F(ShutdownBlockConcurrent, WithoutTheOptionTheRunRegistersItsReasonAndRefusesOnlyOnceTicked) {
    StartWithBlockWinExit(false);
    StartRun();
    ASSERT_TRUE(ShutdownHeld({kDelay}));
    EXPECT_EQ(reasons, QStringList{GetLangText(76)});  // "You're still measuring."

    TickBlockWinExit(true);
    ASSERT_TRUE(ShutdownHeld({kDelay, kBlock}));
    EXPECT_FALSE(window->QueryEndSession());  // the window refuses as well
    EXPECT_EQ(reasons, (QStringList{GetLangText(76), GetLangText(76)}));

    StopRun();
    EXPECT_TRUE(ShutdownHeld({}));
}

TEST_F(ShutdownBlockConcurrent, WithTheOptionTheRunRefusesTheShutDownUntilUnticked) {
    StartWithBlockWinExit(true);
    StartRun();
    ASSERT_TRUE(ShutdownHeld({kDelay, kBlock}));
    EXPECT_FALSE(window->QueryEndSession());

    TickBlockWinExit(false);
    ASSERT_TRUE(ShutdownHeld({kDelay}));
    TickBlockWinExit(true);
    ASSERT_TRUE(ShutdownHeld({kDelay, kBlock}));

    StopRun();
    EXPECT_TRUE(ShutdownHeld({}));
}

}  // namespace
