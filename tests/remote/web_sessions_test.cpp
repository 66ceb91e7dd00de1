#include <gtest/gtest.h>

#include <QStringList>

#include "remote/web_sessions.h"
#include "ui_kit/services/web_services.h"

namespace {

// Admits sessions up to a limit and records what happened, in order.
class RecordingRegistrar : public WebServices {
public:
    explicit RecordingRegistrar(int limit) : limit_(limit) {}

    void StartWebServer() override {}
    void StopWebServer() override {}
    bool WebServerActive() override { return true; }
    bool webiSessionStart(const QString&, const QString& id) override {
        events << QStringLiteral("start ") + id;
        if (registered.size() >= limit_) return false;
        registered << id;
        return true;
    }
    void webiSessionEnd(const QString& id) override {
        events << QStringLiteral("end ") + id;
        registered.removeAll(id);
    }

    QStringList events;
    QStringList registered;

private:
    const int limit_;
};

TEST(WebSessions, AClientBackAfterItsSessionExpiredTakesTheFreedPlaceAtOnce) {
    RecordingRegistrar registrar(1);
    int64_t now = 0;
    TWebSessionTable table(registrar, [&now] { return now; });

    const TWebSessionTable::Visit first = table.Touch(std::nullopt, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(first.opened);
    ASSERT_EQ(registrar.registered.join(QStringLiteral(", ")).toStdString(), first.id.toStdString());

    // Still alive at the end of its life: the same session.
    now += kWebSessionLifeMs;
    const TWebSessionTable::Visit kept = table.Touch(first.id, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(kept.id, first.id);
    EXPECT_TRUE(kept.presented);

    // Back after the session expired, before any sweep ran: the old session
    // ends first, so the new one is registered in the place it left.
    now += kWebSessionLifeMs + 1;
    const TWebSessionTable::Visit back = table.Touch(first.id, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(back.opened);
    EXPECT_FALSE(back.presented);
    EXPECT_NE(back.id, first.id);
    EXPECT_EQ(registrar.events.join(QStringLiteral(", ")).toStdString(),
              QStringList({QStringLiteral("start ") + first.id, QStringLiteral("end ") + first.id,
                           QStringLiteral("start ") + back.id})
                  .join(QStringLiteral(", "))
                  .toStdString());
    EXPECT_EQ(registrar.registered.join(QStringLiteral(", ")).toStdString(), back.id.toStdString());
    EXPECT_EQ(table.Count(), 1);

    // The ended session is not ended a second time by the sweep.
    table.Sweep();
    EXPECT_EQ(registrar.events.size(), 3);
}

}  // namespace
