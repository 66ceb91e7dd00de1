// Windows centred on their owner under a real window manager, which draws a
// title bar above a window and, around a window that can be resized, a
// thicker border than around a dialog of fixed size: the frames the manager
// draws (as it reports them) stand centre on centre, whether the owner is on
// the screen already or opens after the window, as the main window does at
// the start after the offer to restore an aborted run.
//
// The windows must live on the window manager's X screen, while the tests of
// this program run offscreen: the test starts its own program once more on
// that screen, as the windows' side, which centres and shows them and names
// them; the test measures their frames.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process_until.h"
#include "support/window_manager_screen.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/window_fitting.h"

namespace {

constexpr char kWindowsSide[] = "VELTARO_CENTRING_SIDE";
constexpr char kPairLine[] = "centred:";
constexpr char kDoneLine[] = "all centred";
constexpr int kWaitMs = test_support::WindowManagerScreen::kWaitMs;

struct Kind {
    const char* name;
    std::function<std::unique_ptr<QWidget>(QWidget* owner)> make;
};

std::vector<Kind> Kinds() {
    return {
        {"dialog of fixed size",
         [](QWidget* owner) {
             auto d = std::make_unique<QDialog>(owner);
             d->setFixedSize(420, 260);
             return d;
         }},
        {"dialog that can be resized",
         [](QWidget* owner) {
             auto d = std::make_unique<QDialog>(owner);
             d->resize(520, 300);
             return d;
         }},
        {"window of its owner",
         [](QWidget* owner) {
             auto w = std::make_unique<QWidget>(owner, Qt::Window);
             w->resize(600, 380);
             return w;
         }},
    };
}

bool Framed(const QWidget& w) {
    return w.windowHandle() != nullptr && w.windowHandle()->isExposed() && !w.windowHandle()->frameMargins().isNull();
}

void NamePair(const char* kind, const QWidget& owner, const QWidget& window) {
    std::printf("%s %llu %llu %s\n", kPairLine, static_cast<unsigned long long>(owner.winId()),
                static_cast<unsigned long long>(window.winId()), kind);
    std::fflush(stdout);
}

// The windows' side: each kind centred on an owner on the screen, then on an
// owner that is only placed and opens after it.
void RunWindowsSide() {
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Owner"));
    owner.setGeometry(140, 110, 900, 640);
    owner.show();
    ASSERT_TRUE(test_support::ProcessUntil([&] { return Framed(owner); }, kWaitMs));
    std::vector<std::unique_ptr<QWidget>> keep;
    for (const Kind& kind : Kinds()) {
        std::unique_ptr<QWidget> window = kind.make(&owner);
        CentreOnOwner(*window);
        window->show();
        ASSERT_TRUE(test_support::ProcessUntil([&] { return Framed(*window); }, kWaitMs)) << kind.name;
        NamePair(kind.name, owner, *window);
        keep.push_back(std::move(window));
    }
    for (const Kind& kind : Kinds()) {
        auto later = std::make_unique<QWidget>();
        later->setWindowTitle(QStringLiteral("Owner opened later"));
        later->setGeometry(300, 200, 760, 560);
        std::unique_ptr<QWidget> window = kind.make(later.get());
        CentreOnOwner(*window);
        window->show();
        ASSERT_TRUE(test_support::ProcessUntil([&] { return Framed(*window); }, kWaitMs)) << kind.name;
        later->show();
        ASSERT_TRUE(test_support::ProcessUntil([&] { return Framed(*later); }, kWaitMs)) << kind.name;
        NamePair((std::string(kind.name) + ", owner opened later").c_str(), *later, *window);
        keep.push_back(std::move(window));
        keep.push_back(std::move(later));
    }
    std::printf("%s\n", kDoneLine);
    std::fflush(stdout);
    test_support::ProcessUntil([] { return false; }, 3 * kWaitMs);
}

class WindowCentring : public ::testing::Test {
protected:
    void SetUp() override { gui_test::App(); }
    void TearDown() override { test_support::EndWindowsSide(side); }

    // The screen outlives the windows' side: the side ends first, in TearDown.
    std::optional<test_support::WindowManagerScreen> screen;
    QProcess side;
};

TEST_F(WindowCentring, FramesStandCentredOnTheOwnersFrameUnderAWindowManager) {
    if (qEnvironmentVariableIsSet(kWindowsSide)) {
        RunWindowsSide();
        return;
    }
    screen.emplace();
    NEED_PEER(*screen);
    ASSERT_TRUE(test_support::StartWindowsSide(
        side, *screen, kWindowsSide,
        QStringLiteral("WindowCentring.FramesStandCentredOnTheOwnersFrameUnderAWindowManager")));

    QStringList pairs;
    bool done = false;
    ASSERT_TRUE(test_support::ProcessUntil(
        [&] {
            while (side.canReadLine()) {
                const QString line = QString::fromLocal8Bit(side.readLine()).trimmed();
                done = done || line == QLatin1String(kDoneLine);
                if (line.startsWith(QLatin1String(kPairLine))) pairs << line.mid(int(std::strlen(kPairLine))).trimmed();
            }
            return done || side.state() == QProcess::NotRunning;
        },
        6 * kWaitMs))
        << "the windows' side did not finish";
    ASSERT_TRUE(done) << "the windows' side ended early";
    ASSERT_EQ(pairs.size(), 2 * static_cast<int>(Kinds().size()));
    const auto text = [](const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
               std::to_string(r.y());
    };
    for (const QString& pair : pairs) {
        const QStringList parts = pair.split(QLatin1Char(' '));
        const QRect owner = screen->FrameRect(static_cast<xcb_window_t>(parts.value(0).toULongLong()));
        const QRect window = screen->FrameRect(static_cast<xcb_window_t>(parts.value(1).toULongLong()));
        const std::string kind = parts.mid(2).join(QLatin1Char(' ')).toStdString();
        ASSERT_FALSE(owner.isEmpty() || window.isEmpty()) << kind << ": no frame reported";
        // Twice the centres, so that a half pixel counts as one.
        const QPoint off = (window.topLeft() * 2 + QPoint(window.width(), window.height())) -
                           (owner.topLeft() * 2 + QPoint(owner.width(), owner.height()));
        EXPECT_LE(std::abs(off.x()), 1) << kind << ": " << text(window) << " on " << text(owner);
        EXPECT_LE(std::abs(off.y()), 1) << kind << ": " << text(window) << " on " << text(owner);
    }
}

}  // namespace
