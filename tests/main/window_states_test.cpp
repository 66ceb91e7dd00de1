// The main window's state and normal rectangle as a user leaves them: kept
// through a restart (also when it was left minimised), untouched by a second
// start of the program, and the rectangle a window returns to when it leaves
// full-size mode.
#include <QAction>
#include <QScreen>

#include "main/main_window_fixture.h"
#include "support/screenshot_path.h"
#include "ui_kit/system_services.h"

namespace {

enum class State { Normal, Maximised, FullSize };

struct StateCase {
    const char* name;
    State state;
};

// Inside the test screen's 800x800, away from every edge.
const QRect kNormal(31, 47, 720, 640);

class WindowStates : public test_support::MainWindowConcurrent {
protected:
    static void Settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    void StartShown() {
        Start();
        window->show();
        Settle();

    }
    void ToggleFullSizeFromTheMenu() {
        QAction* item = window->findChild<QAction*>(QStringLiteral("mmFullSize"));
        ASSERT_NE(item, nullptr);
        item->trigger();
        Settle();
    }
    void Enter(State state) {
        window->setGeometry(kNormal);
        Settle();
        if (state == State::Maximised) window->setWindowState(Qt::WindowMaximized);
        if (state == State::FullSize) ToggleFullSizeFromTheMenu();
        Settle();
    }
    static std::string Describe(const QRect& r) {
        return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    }
    void ExpectState(State state, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(IsFullSize(window.get()), state == State::FullSize);
        EXPECT_EQ(window->isMaximized(), state != State::Normal);
        EXPECT_EQ(NormalRectOf(window.get()), kNormal) << Describe(NormalRectOf(window.get()));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << Describe(window->frameGeometry()) << " in " << Describe(area);
        if (state == State::Normal) EXPECT_EQ(window->geometry(), kNormal) << Describe(window->geometry());
        else EXPECT_EQ(window->geometry().size(), area.size() - (window->frameGeometry().size() - window->size()));
    }
    void ExpectStored(State state) {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
        EXPECT_EQ(reg.ReadInteger("ShowCmd"), std::optional<int32_t>(state == State::Normal ? 1 : 3));
        EXPECT_EQ(reg.ReadBool("IsMaxi").value_or(false), state == State::FullSize);
        const auto value = [&reg](const char* name) { return reg.ReadInteger(QLatin1String(name)).value_or(-1); };
        EXPECT_EQ(QRect(QPoint(value("Left"), value("Top")), QPoint(value("Right") - 1, value("Bottom") - 1)), kNormal);
    }
};

TEST_F(WindowStates, EachStateLastsThroughARestartASecondStartAndTheToggle) {
    for (const StateCase& c : {StateCase{"normal", State::Normal}, StateCase{"maximised", State::Maximised},
                               StateCase{"full size", State::FullSize}}) {
        SCOPED_TRACE(c.name);
        StartShown();
        Enter(c.state);
        ExpectState(c.state, "as the user left it");
        Exit();
        ExpectStored(c.state);

        StartShown();
        ExpectState(c.state, "after a restart");

        window->RaiseForSecondStart();
        Settle();
        ExpectState(c.state, "after a second start");
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        Settle();
        ASSERT_TRUE(window->isMinimized());
        window->RaiseForSecondStart();
        Settle();
        ExpectState(c.state, "after a second start while minimised");

        // Full size and back: a full-size window returns to its normal
        // rectangle, the others come back to it through full size.
        ToggleFullSizeFromTheMenu();
        ExpectState(c.state == State::FullSize ? State::Normal : State::FullSize, "after the toggle");
        ToggleFullSizeFromTheMenu();
        ExpectState(c.state == State::FullSize ? State::FullSize : State::Normal, "after toggling back");
        if (c.state == State::FullSize)
            EXPECT_TRUE(window->grab().save(test_support::ScreenshotPath(QStringLiteral("main_window_full_size.png"))));
        const State last = c.state == State::FullSize ? State::FullSize : State::Normal;
        // Left minimised, the window comes back in the state it had.
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        Settle();
        Exit();
        ExpectStored(last);
    }
}

}  // namespace
