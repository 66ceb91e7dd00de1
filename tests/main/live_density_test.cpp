// The desktop's scale changed while the program runs, as a desktop changes it:
// xsettingsd tells a new Xft/DPI (96 -> 144 -> 96) on an X screen of the
// test's own with openbox managing the windows. Every window the program has
// open follows at once, in both directions: the main window with its display
// areas, its menus, and each window the window sweep finds, in turn. What is
// checked is what the X server shows: the window's native size is its layout
// at the new density, every control lies inside it, the picture on the
// screen is the program's own picture at that density (sampled pixels, not a
// stored image), and a click where the options dialog's Cancel is seen
// closes the dialog. The program lives in a side started on that screen.
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

#include "main/window_sweep_fixture.h"
#include "support/desktop_settings.h"
#include "support/window_manager_screen.h"
#include "ui_kit/live_density.h"

namespace {

using test_support::WindowManagerScreen;

constexpr const char* kSide = "VELTARO_LIVE_DENSITY_SIDE";
constexpr int kWaitMs = WindowManagerScreen::kWaitMs;
// How long a window may take to follow a change: only a window that does
// not follow reaches it, and each of the sweep's windows waits on it twice.
constexpr int kSettleMs = 10000;

class LiveDensity : public test_support::WindowSweepTest {
protected:
    void SetUp() override {
        test_support::WindowSweepTest::SetUp();
        if (!OnTheSide()) return;
        InstallLiveDensityFollowing();  // as the program's entry does
        x_.emplace(WindowManagerScreen::OfTheSide{});
        ASSERT_TRUE(x_->Reason().isEmpty()) << x_->Reason().toStdString();
    }

    static bool OnTheSide() { return qEnvironmentVariableIsSet(kSide); }

    // The test program runs the case once more on a desktop of its own: an X
    // screen with openbox and xsettingsd at 96 pixels per inch.
    void RunOnADesktop(const char* test) {
        WindowManagerScreen screen;
        NEED_PEER(screen);
        test_support::DesktopSettings desktop(screen, 96);
        NEED_PEER(desktop);
        QProcessEnvironment also;
        desktop.HandDown(also);
        QProcess side;
        const auto end = qScopeGuard([&] { test_support::EndWindowsSide(side); });
        ASSERT_TRUE(test_support::StartWindowsSide(side, screen, kSide, QString::fromLatin1(test), also));
        ASSERT_TRUE(side.waitForFinished(30 * kWaitMs)) << "the side did not finish";
        const QString said = QString::fromLocal8Bit(side.readAllStandardOutput());
        std::cout << said.toStdString();
        EXPECT_EQ(side.exitCode(), 0);
        EXPECT_TRUE(said.contains(QLatin1String("[  PASSED  ] 1 test"))) << "the side did not pass";
    }

    // The program as used, on the side's screen, its message boxes its own.
    void StartOnTheDesktop() {
        StartAsUsed();
        if (HasFatalFailure()) return;
        platform::SetUserDialogs(&boxes_);
        SetModalRunner<TGrundeinstellung>({});
        SetIOSelectShow(nullptr);
        ASSERT_TRUE(test_support::ProcessUntil([this] { return Exposed(*window); }, kWaitMs));
        ASSERT_EQ(Ratio(), 1.0);
    }

    static qreal Ratio() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }

    static bool Exposed(QWidget& w) { return w.windowHandle() != nullptr && w.windowHandle()->isExposed(); }

    // As the desktop's settings dialog does it; back once Qt has it.
    void ChangeDensity(int dpi) {
        ASSERT_TRUE(test_support::SetDesktopDpi(dpi));
        ASSERT_TRUE(test_support::ProcessUntil([dpi] { return Ratio() == dpi / 96.0; }, kWaitMs))
            << "the desktop's " << dpi << " did not arrive";
    }

    // A control's place in the window's client area in the X server's pixels.
    static QRect NativeRect(QWidget& window, const QRect& logical, qreal ratio) {
        return QRect(QPoint(std::lround(logical.x() * ratio), std::lround(logical.y() * ratio)),
                     QSize(std::lround(logical.width() * ratio), std::lround(logical.height() * ratio)));
    }

    // The share of points of a grid over the window at which the X server
    // shows what the program paints now; moving values (meter, clock) and a
    // blinking cursor take a few. Points under another of the program's
    // windows (a dialog over the main window) show that one and are not
    // counted.
    double SameShare(QWidget& w) const {
        const xcb_window_t id = static_cast<xcb_window_t>(w.winId());
        const QImage shown = x_->Picture(id);
        const QImage painted = w.grab().toImage();
        const QPoint origin = x_->ClientRect(id).topLeft();
        std::vector<QRect> above;
        for (QWidget* other : QApplication::topLevelWidgets())
            if (other != &w && other->isVisible() && other->windowHandle() != nullptr) {
                const xcb_window_t otherId = static_cast<xcb_window_t>(other->winId());
                const QRect frame = x_->FrameRect(otherId);
                above.push_back(frame.isEmpty() ? x_->ClientRect(otherId) : frame);
            }
        const int columns = 24, rows = 24;
        int same = 0, seen = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const QPoint p((c * 2 + 1) * painted.width() / (2 * columns), (r * 2 + 1) * painted.height() / (2 * rows));
                if (std::any_of(above.begin(), above.end(), [&](const QRect& a) { return a.contains(origin + p); }))
                    continue;
                ++seen;
                if (shown.rect().contains(p) && (shown.pixel(p) & 0xffffff) == (painted.pixel(p) & 0xffffff)) ++same;
            }
        return seen == 0 ? 1.0 : same / double(seen);
    }

    // Controls that reach out of their parent or overlap a sibling. Qt puts
    // a window of a fractional ratio on whole device pixels and may take a
    // pixel off its layout, as it does for a window opened at that density:
    // a pixel there is Qt's rounding.
    static QStringList CutOrOverlapping(QWidget& w, qreal ratio) {
        const int slack = ratio == std::floor(ratio) ? 0 : 1;
        QStringList found;
        const auto name = [](const QWidget* c) {
            return QStringLiteral("%1 %2 (%3,%4 %5x%6)")
                .arg(test_support::ClassOf(*c), c->objectName())
                .arg(c->x())
                .arg(c->y())
                .arg(c->width())
                .arg(c->height());
        };
        const std::vector<QWidget*> shown = test_support::Shown(w);
        for (QWidget* c : shown) {
            if (c->window() != &w) continue;
            if (!c->parentWidget()->rect().adjusted(0, 0, slack, slack).contains(c->geometry()))
                found << name(c) + QStringLiteral(" reaches out");
            for (QWidget* other : shown) {
                if (other <= c || other->parentWidget() != c->parentWidget()) continue;
                const QRect both = c->geometry() & other->geometry();
                if (both.width() > slack && both.height() > slack)
                    found << name(c) + QStringLiteral(" overlaps ") + name(other);
            }
        }
        return found;
    }

    // The rectangles that must be seen whole: a menu's items, a window's
    // controls.
    static std::vector<std::pair<QString, QRect>> Parts(QWidget& w) {
        std::vector<std::pair<QString, QRect>> parts;
        if (auto* menu = qobject_cast<QMenu*>(&w)) {
            for (QAction* a : menu->actions())
                if (a->isVisible() && !a->isSeparator()) parts.emplace_back(a->text(), menu->actionGeometry(a));
            return parts;
        }
        for (QWidget* c : test_support::Shown(w))
            if (c->isVisible() && c->window() == &w)
                parts.emplace_back(test_support::ClassOf(*c) + QLatin1Char(' ') + c->objectName(),
                                   QRect(c->mapTo(&w, QPoint()), c->size()));
        return parts;
    }

    // What the X server shows of the window, at the density now in force.
    void CheckShown(QWidget& w, const QString& key, const QString& when, QStringList& faults) {
        const qreal ratio = Ratio();
        const QString at = QStringLiteral("at %1 dpi: ").arg(std::lround(96 * ratio));
        const xcb_window_t id = static_cast<xcb_window_t>(w.winId());
        const auto expected = [&] { return QSize(std::lround(w.width() * ratio), std::lround(w.height() * ratio)); };
        const auto fits = [&] {
            const QSize is = x_->ClientRect(id).size();
            return std::abs(is.width() - expected().width()) <= 1 && std::abs(is.height() - expected().height()) <= 1;
        };
        // What the program did about the change has reached the server once
        // the server shows the size, and the program has taken the server's
        // answer in once it answers a ping sent after it.
        test_support::ProcessUntil([&] { return fits() && x_->Answers(id) && fits(); }, kSettleMs);
        const QRect client = x_->ClientRect(id);
        if (!fits())
            faults << at + QStringLiteral("the X server shows it %1x%2, its layout is %3x%4 (%5x%6 at this density)")
                               .arg(client.width())
                               .arg(client.height())
                               .arg(w.width())
                               .arg(w.height())
                               .arg(expected().width())
                               .arg(expected().height());
        const QRect inside(QPoint(), client.size() + QSize(1, 1));
        for (const auto& [name, logical] : Parts(w))
            if (!inside.contains(NativeRect(w, logical, ratio)))
                faults << at + name + QStringLiteral(" is cut by the window's edge (%1,%2 %3x%4 in %5x%6)")
                                          .arg(NativeRect(w, logical, ratio).x())
                                          .arg(NativeRect(w, logical, ratio).y())
                                          .arg(NativeRect(w, logical, ratio).width())
                                          .arg(NativeRect(w, logical, ratio).height())
                                          .arg(client.width())
                                          .arg(client.height());
        // Qt's own dialogs (file dialogs) lay themselves out by Qt's rules.
        if (qobject_cast<QMenu*>(&w) == nullptr && !test_support::ClassOf(w).startsWith(QLatin1Char('Q')))
            for (const QString& f : CutOrOverlapping(w, ratio)) faults << at + f;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect seen(std::lround(client.x() / ratio), std::lround(client.y() / ratio),
                         std::lround(client.width() / ratio), std::lround(client.height() / ratio));
        if (!screen.adjusted(-1, -1, 1, 1).contains(seen))
            faults << at + QStringLiteral("reaches off the screen: %1,%2 %3x%4 in %5x%6")
                               .arg(seen.x())
                               .arg(seen.y())
                               .arg(seen.width())
                               .arg(seen.height())
                               .arg(screen.width())
                               .arg(screen.height());
        if (qEnvironmentVariableIsSet("VELTARO_LIVE_DENSITY_TRACE"))
            std::cerr << key.toStdString() << " " << when.toStdString() << ": widget " << w.x() << "," << w.y() << " "
                      << w.width() << "x" << w.height() << ", X " << client.x() << "," << client.y() << " "
                      << client.width() << "x" << client.height() << "\n";
        double share = 0;
        test_support::ProcessUntil([&] {
            if (!w.isVisible()) return true;
            share = SameShare(w);
            return share >= 0.9;
        }, kSettleMs);
        if (share < 0.9 && qEnvironmentVariableIsSet("VELTARO_LIVE_DENSITY_TRACE"))
            w.grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("screenshots/live_density/painted_%1.png").arg(when)));
        if (share < 0.9)
            faults << at + QStringLiteral("the X server shows another picture than the program paints (%1 % alike)")
                               .arg(std::lround(100 * share));
        Photograph(w, key, when);
    }

    void Photograph(QWidget& w, const QString& key, const QString& when) {
        QString name = key;
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]+")), QStringLiteral("_"));
        QDir().mkpath(test_support::ScreenshotPath(QStringLiteral("screenshots/live_density")));
        const QImage shown = x_->Picture(static_cast<xcb_window_t>(w.winId()));
        EXPECT_TRUE(shown.save(test_support::ScreenshotPath(
            QStringLiteral("screenshots/live_density/%1_%2.png").arg(name, when))));
    }

    // A resize clears the level graph until its redraw comes; a picture of
    // the screen for a person waits for it.
    void PhotographTheScreen(const QString& when) {
        auto* graph = window->findChild<QWidget*>(QStringLiteral("pbGrafik"));
        test_support::ProcessUntil([graph] {
            const QImage drawn = graph->grab().toImage();
            QSet<QRgb> colours;
            for (int x = 0; x < drawn.width() && colours.size() < 3; x += 7) colours.insert(drawn.pixel(x, drawn.height() / 2));
            return colours.size() >= 3;
        }, 3000);
        QDir().mkpath(test_support::ScreenshotPath(QStringLiteral("screenshots/live_density")));
        EXPECT_TRUE(x_->Screen().save(
            test_support::ScreenshotPath(QStringLiteral("screenshots/live_density/screen_%1.png").arg(when))));
    }

    // The window at 96, after the desktop went to 144, and after it came
    // back; faults named with the window.
    void CheckBothWays(QWidget& window, const QString& key) {
        QPointer<QWidget> w(&window);
        QStringList faults;
        ++windows_;
        for (const auto& [dpi, when] : {std::pair{96, "96"}, std::pair{144, "144"}, std::pair{96, "back_at_96"}}) {
            if (w.isNull() || !w->isVisible()) break;
            if (Ratio() != dpi / 96.0) ChangeDensity(dpi);
            if (HasFatalFailure() || w.isNull()) break;
            CheckShown(*w, key, QString::fromLatin1(when), faults);
        }
        if (faults.isEmpty()) return;
        faulty_ << key;
        ADD_FAILURE() << key.toStdString() << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    }

    // Each menu of the menu bar opened where the menu bar opens it.
    void CheckMenus() {
        QMenuBar* bar = window->menuBar();
        for (QAction* title : bar->actions()) {
            QMenu* menu = title->menu();
            if (menu == nullptr || !title->isVisible()) continue;
            bar->setActiveAction(title);
            if (!test_support::ProcessUntil([menu] { return menu->isVisible() && Exposed(*menu); }, kWaitMs)) {
                ADD_FAILURE() << "the menu " << title->text().toStdString() << " did not open";
                continue;
            }
            CheckBothWays(*menu, QStringLiteral("menu ") + menu->objectName());
            menu->hide();
            QCoreApplication::processEvents();
        }
    }

    // Calls then with the window that step opens, while it is open.
    static void WhileOpen(const std::function<void()>& step, const std::function<void(QWidget&)>& then) {
        const QWidgetList before = QApplication::topLevelWidgets();
        bool done = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (done) return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (before.contains(w) || !w->isVisible() || !Exposed(*w)) continue;
                done = true;
                then(*w);
                if (w->isVisible()) w->close();
                return;
            }
        });
        look.start(5);
        step();
        test_support::ProcessUntil([&] { return done; }, kWaitMs);
    }

    std::optional<WindowManagerScreen> x_;
    GuiDialogs boxes_;
    QStringList faulty_;
    int windows_ = 0;
};

TEST_P(LiveDensity, EveryOpenWindowFollowsTheDesktopsScaleBothWays) {
    if (!OnTheSide()) {
        RunOnADesktop("*/LiveDensity.EveryOpenWindowFollowsTheDesktopsScaleBothWays/*");
        return;
    }
    StartOnTheDesktop();
    ASSERT_FALSE(HasFatalFailure());
    CheckBothWays(*window, QStringLiteral("TVTProMaster"));
    CheckMenus();
    test_support::WindowSweep sweep(*window, Denied(), [this](QWidget& w, const QString& key, const QString&) {
        if (Exposed(w) || test_support::ProcessUntil([&w] { return !w.isVisible() || Exposed(w); }, kWaitMs))
            if (w.isVisible()) CheckBothWays(w, key);
    });
    sweep.Run(2);
    Calibrate(test_support::kOffsetFor94);
    defaultDaten.load()->SetKorrArt(0);
    window->Fields().noCalReason.store(0);
    window->CheckCalStatus();
    sweep.Run(2);
    // And with a run going, for the windows only a run offers.
    sweep.BeforeEachWay([this] {
        if (window->EndDialogOpen()) window->FinishFromEndDialog(1);
        if (!window->GetMessungLaeuft()) StartARun();
    });
    sweep.Run(2);
    EndAnyRun();
    std::cout << "Windows that followed the desktop's scale: " << windows_ << ", with faults: " << faulty_.size() << "\n";
    for (const QString& key : faulty_) std::cout << "  " << key.toStdString() << "\n";
    platform::SetUserDialogs(&dialogs);
    Exit();
}

// The options dialog opened at one density and left open while the desktop
// goes to the other: there it is seen whole with the main window behind it,
// and a click where the X server shows its Cancel closes it. Both ways.
TEST_P(LiveDensity, TheOptionsDialogsVisibleCancelClosesItAfterAChange) {
    if (!OnTheSide()) {
        RunOnADesktop("*/LiveDensity.TheOptionsDialogsVisibleCancelClosesItAfterAChange/*");
        return;
    }
    StartOnTheDesktop();
    ASSERT_FALSE(HasFatalFailure());
    const QString main = QStringLiteral("main_window"), shown = QStringLiteral("options");
    for (const auto& [from, to] : {std::pair{96, 144}, std::pair{144, 96}}) {
        SCOPED_TRACE(QStringLiteral("opened at %1, the desktop goes to %2").arg(from).arg(to).toStdString());
        if (Ratio() != from / 96.0) ChangeDensity(from);
        ASSERT_FALSE(HasFatalFailure());
        const QString opened = QStringLiteral("opened_at_%1").arg(from);
        const QString changed = QStringLiteral("opened_at_%1_now_%2").arg(from).arg(to);
        bool closed = false;
        WhileOpen([this] { NamedItem(window.get(), "mmEOptionen")->trigger(); }, [&](QWidget& dialog) {
            auto* options = dynamic_cast<TvtpOptionen*>(&dialog);
            ASSERT_NE(options, nullptr) << test_support::ClassOf(dialog).toStdString();
            QStringList faults;
            CheckShown(*window, main, opened, faults);
            CheckShown(dialog, shown, opened, faults);
            PhotographTheScreen(opened);
            ChangeDensity(to);
            CheckShown(*window, main, changed, faults);
            CheckShown(dialog, shown, changed, faults);
            PhotographTheScreen(changed);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n  ")).toStdString();
            // Cancel where the program paints it now, and seen there.
            TPaintBox32* cancel = options->CancelButton();
            const QRect where = NativeRect(dialog, QRect(cancel->mapTo(&dialog, QPoint()), cancel->size()), Ratio());
            const QImage painted = cancel->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QImage seen;
            const auto alike = [&] {
                seen = x_->Picture(static_cast<xcb_window_t>(dialog.winId())).copy(where);
                int same = 0;
                for (int y = 0; y < std::min(seen.height(), painted.height()); ++y)
                    for (int x = 0; x < std::min(seen.width(), painted.width()); ++x)
                        same += (seen.pixel(x, y) & 0xffffff) == (painted.pixel(x, y) & 0xffffff) ? 1 : 0;
                return same >= 0.95 * painted.width() * painted.height();
            };
            EXPECT_TRUE(test_support::ProcessUntil(alike, kSettleMs)) << "the screen shows no Cancel where it is";
            EXPECT_EQ(seen.size(), painted.size());
            if (qEnvironmentVariableIsSet("VELTARO_LIVE_DENSITY_TRACE")) {
                seen.save(test_support::ScreenshotPath(QStringLiteral("screenshots/live_density/cancel_seen_%1.png").arg(to)));
                painted.save(test_support::ScreenshotPath(QStringLiteral("screenshots/live_density/cancel_painted_%1.png").arg(to)));
            }
            x_->Click(static_cast<xcb_window_t>(dialog.winId()), where.center());
            closed = test_support::ProcessUntil([&dialog] { return !dialog.isVisible(); }, kSettleMs);
        });
        EXPECT_TRUE(closed) << "a click on the visible Cancel did not close the options dialog";
    }
    platform::SetUserDialogs(&dialogs);
    Exit();
}

// A menu of the menu bar held open while the desktop goes to 144 and back
// stands under its title each time, as the X server shows both: the menu
// opened where the menu bar opens it, not where it stood before. The last
// title is taken, whose place in the window moves with the density.
TEST_P(LiveDensity, AMenuHeldOpenStaysUnderItsTitle) {
    if (!OnTheSide()) {
        RunOnADesktop("*/LiveDensity.AMenuHeldOpenStaysUnderItsTitle/*");
        return;
    }
    StartOnTheDesktop();
    ASSERT_FALSE(HasFatalFailure());
    QMenuBar* bar = window->menuBar();
    QAction* title = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() != nullptr && a->isVisible()) title = a;
    ASSERT_NE(title, nullptr);
    QMenu* menu = title->menu();
    bar->setActiveAction(title);
    ASSERT_TRUE(test_support::ProcessUntil([menu] { return menu->isVisible() && Exposed(*menu); }, kWaitMs));
    const xcb_window_t menuId = static_cast<xcb_window_t>(menu->winId());
    const xcb_window_t mainId = static_cast<xcb_window_t>(window->winId());
    // Where the X server shows the title's lower left corner, and the menu's
    // upper left one.
    const auto titleCorner = [&] {
        const QPoint inBar = bar->actionGeometry(title).bottomLeft() + QPoint(0, 1);
        const QPoint inWindow = bar->mapTo(window.get(), inBar);
        return x_->ClientRect(mainId).topLeft() + QPoint(std::lround(inWindow.x() * Ratio()), std::lround(inWindow.y() * Ratio()));
    };
    const auto underTheTitle = [&] {
        const QPoint off = x_->ClientRect(menuId).topLeft() - titleCorner();
        return std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2;
    };
    ASSERT_TRUE(test_support::ProcessUntil(underTheTitle, kWaitMs)) << "not under its title when opened";
    for (const int dpi : {144, 96}) {
        SCOPED_TRACE(dpi);
        ChangeDensity(dpi);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(menu->isVisible()) << "the menu closed";
        EXPECT_TRUE(test_support::ProcessUntil(
            [&] { return x_->Answers(menuId) && x_->Answers(mainId) && underTheTitle(); }, kSettleMs))
            << "menu at " << x_->ClientRect(menuId).x() << "," << x_->ClientRect(menuId).y() << ", its title's corner at "
            << titleCorner().x() << "," << titleCorner().y();
        PhotographTheScreen(QStringLiteral("menu_held_open_%1").arg(dpi));
    }
    menu->hide();
    platform::SetUserDialogs(&dialogs);
    Exit();
}

INSTANTIATE_TEST_SUITE_P(InEnglish, LiveDensity, ::testing::Values(kLangEnglish));

}  // namespace
