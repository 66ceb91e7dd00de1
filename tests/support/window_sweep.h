#pragma once
// Finds the windows a program opens by walking it as a user does, without a
// list of them: from the main window every item of its menus and a click
// with either button on a grid of points of each of its clickable areas;
// from each window that opens, every item of its menus, every button and
// flat button on each of its pages, and every item of a popup menu. Each
// window found is handed to the caller while it is open (modal or not,
// nested or not) and then closed, so that the step that opened it returns.
// A window is known by its class and object name and visited once, by the
// first way found to it; a step that ends the program or starts something
// that cannot be taken back is left out by name, with its reason.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>
#include <typeinfo>
#include <functional>
#include <map>
#include <vector>

#include "ui_kit/paint_box.h"

namespace test_support {

// One step from a window to the next.
struct SweepStep {
    enum Kind { kMenuItem, kClick, kPopupItem, kControl };
    Kind kind = kMenuItem;
    QString name;   // the item's or the control's object name, else its caption
    int index = -1; // the popup's item, or which of the window's controls of its name
    QPointF at;     // a click: where in the area, as fractions of its size
    Qt::MouseButton button = Qt::LeftButton;
    int tabs = -1;  // a control on a page: which tab widget of the window, and its page
    int page = -1;

    static SweepStep Item(const QString& name) { return {kMenuItem, name, -1, {}, Qt::LeftButton, -1, -1}; }

    QString Describe() const {
        switch (kind) {
        case kClick:
            return QStringLiteral("%1 %2 click at %3,%4")
                .arg(name, button == Qt::LeftButton ? QStringLiteral("left") : QStringLiteral("right"))
                .arg(at.x(), 0, 'f', 2)
                .arg(at.y(), 0, 'f', 2);
        case kPopupItem: return QStringLiteral("item '%1'").arg(name);
        case kControl: return page >= 0 ? QStringLiteral("page %1 '%2'").arg(page).arg(name) : QStringLiteral("'%1'").arg(name);
        case kMenuItem: break;
        }
        return name;
    }
};
using SweepPath = std::vector<SweepStep>;

inline QString Describe(const SweepPath& path) {
    QStringList steps;
    for (const SweepStep& s : path) steps << s.Describe();
    return steps.join(QStringLiteral(" > "));
}

// The window's own class: the program's windows declare no meta-object of
// their own, so Qt names most of them QDialog.
inline QString ClassOf(const QWidget& w) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(w).name(), nullptr, nullptr, &status);
    const QString own = status == 0 ? QString::fromLatin1(name) : QString::fromLatin1(typeid(w).name());
    std::free(name);
    return own;
}

// A window of a class that shows several things (a message box, an
// information popup) is told apart by its title.
inline QString WindowKey(const QWidget& w) {
    QString key = ClassOf(w);
    if (!w.objectName().isEmpty()) key += QLatin1Char(' ') + w.objectName();
    if (!w.windowTitle().isEmpty()) key += QStringLiteral(" '") + w.windowTitle() + QLatin1Char('\'');
    else if (const auto* menu = qobject_cast<const QMenu*>(&w); menu != nullptr && !menu->actions().isEmpty())
        key += QStringLiteral(" of '") + menu->actions().first()->text() + QLatin1Char('\'');
    return key;
}

// A window the program shows of its own: no tooltip, and of the popups
// only menus.
inline bool IsWindowOfItsOwn(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return w->isVisible() && type != Qt::ToolTip && type != Qt::Desktop &&
           (type != Qt::Popup || qobject_cast<const QMenu*>(w) != nullptr);
}
inline QList<QPointer<QWidget>> ShownWindows() {
    QList<QPointer<QWidget>> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsWindowOfItsOwn(w)) shown << w;
    return shown;
}

class WindowSweep {
public:
    struct Found {
        QString key;
        QString path;
    };
    // Runs on each window found while it is open.
    using Visitor = std::function<void(QWidget& window, const QString& key, const QString& path)>;
    // Steps left out, each by a part of its description (the whole way to
    // it, "a > b > c"), with the reason.
    using Denied = std::map<QString, QString>;

    WindowSweep(QWidget& root, Denied denied, Visitor visit)
        : root_(&root), denied_(std::move(denied)), visit_(std::move(visit)) {}

    // Runs before each way is walked from the root, to bring back the state
    // an earlier way used up.
    void BeforeEachWay(std::function<void()> prepare) { prepare_ = std::move(prepare); }

    // Walks everything reachable from the root within maxSteps steps.
    void Run(int maxSteps = 4) {
        maxSteps_ = maxSteps;
        for (SweepStep& step : RootSteps())
            if (!IsDenied(step.Describe())) queue_.push_back({step});
        while (!queue_.empty()) {
            const SweepPath path = queue_.front();
            queue_.pop_front();
            if (trace_) std::fprintf(stderr, "sweep: %s\n", qPrintable(Describe(path)));
            if (prepare_) prepare_();
            Play(path, 0, *root_);
        }
    }

    const std::vector<Found>& FoundWindows() const { return found_; }
    // The steps that could not be made again on the way to a window.
    const QStringList& Lost() const { return lost_; }

private:
    // --- What can be chosen ---

    static bool IsClickable(QWidget* w) {
        if (auto* box = dynamic_cast<TPaintBox32*>(w)) return static_cast<bool>(box->OnClick);
        auto* button = qobject_cast<QAbstractButton*>(w);
        return button != nullptr && !button->isCheckable() && qobject_cast<QCheckBox*>(w) == nullptr &&
               qobject_cast<QRadioButton*>(w) == nullptr;
    }

    static QString ControlName(QWidget* w) {
        if (!w->objectName().isEmpty()) return w->objectName();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
        return QString::fromLatin1(w->metaObject()->className());
    }

    // The items of the menus of a window's menu bar, submenus included.
    static void MenuItems(QMenu* menu, std::vector<SweepStep>& steps) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            if (a->menu() != nullptr) MenuItems(a->menu(), steps);
            else if (!a->objectName().isEmpty()) steps.push_back(SweepStep::Item(a->objectName()));
        }
    }
    static std::vector<SweepStep> MenuBarItems(QWidget& w) {
        std::vector<SweepStep> steps;
        for (QMenuBar* bar : w.findChildren<QMenuBar*>()) {
            if (bar->window() != &w) continue;
            for (QAction* a : bar->actions()) {
                if (a->menu() != nullptr) MenuItems(a->menu(), steps);
                else if (!a->objectName().isEmpty()) steps.push_back(SweepStep::Item(a->objectName()));
            }
        }
        return steps;
    }

    static bool AnswersTheMouse(QWidget* w) {
        if (w->contextMenuPolicy() == Qt::CustomContextMenu) return true;
        auto* box = dynamic_cast<TPaintBox32*>(w);
        return box != nullptr && (box->OnMouseDown || box->OnClick);
    }

    // The main window: its menus, and clicks on a grid over each area that
    // answers the mouse.
    std::vector<SweepStep> RootSteps() const {
        std::vector<SweepStep> steps = MenuBarItems(*root_);
        for (QWidget* area : root_->findChildren<QWidget*>()) {
            if (!area->isVisibleTo(root_) || area->objectName().isEmpty() || !AnswersTheMouse(area)) continue;
            const int columns = 8, rows = 3;
            for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton})
                for (int row = 0; row < rows; ++row)
                    for (int column = 0; column < columns; ++column)
                        steps.push_back({SweepStep::kClick, area->objectName(), -1,
                                         QPointF((column + 0.5) / columns, (row + 0.5) / rows), button, -1, -1});
        }
        return steps;
    }

    // The next steps from a window found.
    static std::vector<SweepStep> StepsFrom(QWidget& w) {
        std::vector<SweepStep> steps;
        if (auto* menu = qobject_cast<QMenu*>(&w)) {
            const QList<QAction*> items = menu->actions();
            for (int i = 0; i < items.size(); ++i)
                if (!items[i]->isSeparator() && items[i]->isVisible() && items[i]->isEnabled())
                    steps.push_back({SweepStep::kPopupItem,
                                     items[i]->objectName().isEmpty() ? items[i]->text() : items[i]->objectName(), i,
                                     {}, Qt::LeftButton, -1, -1});
            return steps;
        }
        // Qt's own dialogs (file, print, colour) are listed but not walked
        // into: they open none of the program's windows, and their buttons
        // print or write files.
        if (ClassOf(w).startsWith(QLatin1Char('Q'))) return steps;
        steps = MenuBarItems(w);
        const QList<QWidget*> all = w.findChildren<QWidget*>();
        QSet<int> taken;
        const auto collect = [&](int tabs, int page) {
            for (int i = 0; i < all.size(); ++i) {
                QWidget* c = all[i];
                if (taken.contains(i) || !IsClickable(c) || !c->isVisibleTo(&w) || !c->isEnabled()) continue;
                taken.insert(i);
                steps.push_back({SweepStep::kControl, ControlName(c), Occurrence(all, i), {}, Qt::LeftButton, tabs, page});
            }
        };
        collect(-1, -1);
        const QList<QTabWidget*> tabWidgets = w.findChildren<QTabWidget*>();
        for (int t = 0; t < tabWidgets.size(); ++t) {
            QTabWidget* tabs = tabWidgets[t];
            const int current = tabs->currentIndex();
            for (int p = 0; p < tabs->count(); ++p) {
                if (!tabs->isTabVisible(p) || !tabs->isTabEnabled(p)) continue;
                tabs->setCurrentIndex(p);
                collect(t, p);
            }
            tabs->setCurrentIndex(current);
        }
        return steps;
    }

    // A control is known by its name and which of the window's controls of
    // that name it is: a window made again may hold other controls before it.
    static int Occurrence(const QList<QWidget*>& all, int i) {
        int earlier = 0;
        for (int j = 0; j < i; ++j)
            if (ControlName(all[j]) == ControlName(all[i])) ++earlier;
        return earlier;
    }
    static QWidget* NamedControl(QWidget& window, const QString& name, int occurrence) {
        for (QWidget* c : window.findChildren<QWidget*>())
            if (ControlName(c) == name && occurrence-- == 0) return c;
        return nullptr;
    }

    // --- Making a step ---

    static void Click(QWidget* w, QPoint at, Qt::MouseButton button) {
        const QPointF local(at);
        const QPointF global(w->mapToGlobal(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
        const QPointer<QWidget> alive(w);
        QApplication::sendEvent(w, &press);
        if (alive.isNull()) return;
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        if (alive.isNull() || button != Qt::RightButton) return;
        // The window system follows a right click with a request for the context menu.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &menu);
    }

    static void PrepareMenusOf(QAction* item) {
        for (QObject* o : item->associatedObjects()) {
            auto* menu = qobject_cast<QMenu*>(o);
            if (menu == nullptr) continue;
            if (menu->menuAction() != nullptr) PrepareMenusOf(menu->menuAction());
            emit menu->aboutToShow();
        }
    }

    // Answers whether the step could be made.
    static bool Perform(const SweepStep& step, QWidget& from) {
        switch (step.kind) {
        case SweepStep::kMenuItem: {
            auto* item = from.findChild<QAction*>(step.name);
            if (item == nullptr) return false;
            // Its menus prepare their items as they open, outer ones first.
            PrepareMenusOf(item);
            if (!item->isVisible() || !item->isEnabled()) return false;
            item->trigger();
            return true;
        }
        case SweepStep::kClick: {
            auto* area = from.findChild<QWidget*>(step.name);
            if (area == nullptr || !area->isVisible()) return false;
            Click(area, QPoint(int(step.at.x() * area->width()), int(step.at.y() * area->height())), step.button);
            return true;
        }
        case SweepStep::kPopupItem: {
            auto* menu = qobject_cast<QMenu*>(&from);
            if (menu == nullptr || step.index >= menu->actions().size()) return false;
            QAction* item = menu->actions()[step.index];
            if (!item->isVisible() || !item->isEnabled()) return false;
            // As the keyboard chooses it, so that a menu run by exec answers it.
            menu->setActiveAction(item);
            QKeyEvent enter(QEvent::KeyPress, item->menu() != nullptr ? Qt::Key_Right : Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
            return true;
        }
        case SweepStep::kControl: {
            if (step.tabs >= 0) {
                const QList<QTabWidget*> tabs = from.findChildren<QTabWidget*>();
                if (step.tabs >= tabs.size()) return false;
                tabs[step.tabs]->setCurrentIndex(step.page);
            }
            QWidget* c = NamedControl(from, step.name, step.index);
            if (c == nullptr || !c->isVisibleTo(&from) || !c->isEnabled()) return false;
            if (auto* button = qobject_cast<QAbstractButton*>(c)) button->click();
            else Click(c, c->rect().center(), Qt::LeftButton);
            return true;
        }
        }
        return false;
    }

    // --- Windows appearing and going ---

    static QWidget* NewWindow(const QList<QPointer<QWidget>>& before) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (IsWindowOfItsOwn(w) && !before.contains(w)) return w;
        return nullptr;
    }
    static void Close(QWidget* window) {
        QPointer<QWidget> w(window);
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
        else if (qobject_cast<QMenu*>(window) != nullptr) window->hide();
        else window->close();
        QCoreApplication::processEvents();
        if (w && w->isVisible()) w->hide();
    }
    static void CloseNewWindows(const QList<QPointer<QWidget>>& before) {
        for (int round = 0; round < 10; ++round) {
            QWidget* w = NewWindow(before);
            if (w == nullptr) return;
            Close(w);
        }
    }

    // Makes the step and hands the first window it opens to then, while that
    // window is open; closes what it opened. Answers whether one opened.
    bool OpenThen(const std::function<void()>& step, const std::function<void(QWidget&)>& then,
                  const std::function<void(QWidget&)>& follow) {
        const QList<QPointer<QWidget>> before = ShownWindows();
        bool handled = false;
        bool visiting = false;
        const auto look = [&] {
            if (visiting) return;
            // A window that follows the one visited (a print dialog after
            // its options were confirmed, the end of a measurement after its
            // question) is visited too, and closed, so that the step returns.
            if (handled) {
                visiting = true;
                if (QWidget* next = NewWindow(before)) follow(*next);
                CloseNewWindows(before);
                visiting = false;
                return;
            }
            QWidget* w = NewWindow(before);
            if (w == nullptr) return;
            handled = true;
            visiting = true;
            if (trace_) std::fprintf(stderr, "sweep:   opened %s\n", qPrintable(WindowKey(*w)));
            QCoreApplication::processEvents();
            if (w->isVisible()) then(*w);
            visiting = false;
            CloseNewWindows(before);
        };
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, look);
        poll.start(5);
        step();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            look();
        }
        poll.stop();
        CloseNewWindows(before);
        // What a window posts as it goes (its owner forgetting it) arrives
        // before the next step.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        return handled;
    }

    // A denied part names a step (at the end of the way) or, ending in
    // " > ", every step after it.
    bool IsDenied(const QString& way) const {
        for (const auto& [part, reason] : denied_)
            if (part.endsWith(QStringLiteral(" > ")) ? way.contains(part) : way.endsWith(part)) return true;
        return false;
    }

    // Makes path's steps from `from` on; visits the window the last one opens.
    void Play(const SweepPath& path, size_t next, QWidget& from) {
        if (next == path.size()) {
            Visit(path, from);
            return;
        }
        bool made = false;
        const SweepPath made_so_far(path.begin(), path.begin() + next + 1);
        const bool opened = OpenThen([&] { made = Perform(path[next], from); },
                                     [&](QWidget& w) { Play(path, next + 1, w); },
                                     [&](QWidget& w) { VisitFollower(made_so_far, w); });
        if (next + 1 < path.size() && !opened) lost_ << Describe(SweepPath(path.begin(), path.begin() + next + 1));
        if (trace_ && !made) std::fprintf(stderr, "sweep:   %s is not offered\n", qPrintable(path[next].Describe()));
    }

    // One without a title is told apart by where the way to it starts.
    static QString KeyOf(const SweepPath& path, const QWidget& w) {
        return WindowKey(w) + (w.windowTitle().isEmpty() ? QStringLiteral(" from ") + path.front().name : QString());
    }

    // Answers whether the window is new to the sweep; a new one is handed
    // to the visitor.
    bool FirstVisit(const QString& key, const QString& way, QWidget& w) {
        if (seen_.contains(key)) return false;
        seen_.insert(key);
        if (qobject_cast<QMenu*>(&w) == nullptr) {
            found_.push_back({key, way});
            visit_(w, key, way);
        }
        return true;
    }

    // A window that opens after the one the way led to has closed is
    // checked, but not walked into: no way of steps leads to it again.
    void VisitFollower(const SweepPath& path, QWidget& w) {
        if (trace_) std::fprintf(stderr, "sweep:   then %s\n", qPrintable(WindowKey(w)));
        FirstVisit(KeyOf(path, w), Describe(path) + QStringLiteral(" > (then)"), w);
    }

    void Visit(const SweepPath& path, QWidget& window) {
        QPointer<QWidget> w(&window);
        if (!FirstVisit(KeyOf(path, window), Describe(path), window)) return;
        // A window may close while it is looked at (a popup's time-out).
        if (w.isNull() || static_cast<int>(path.size()) >= maxSteps_) return;
        for (const SweepStep& step : StepsFrom(*w)) {
            SweepPath longer = path;
            longer.push_back(step);
            if (!IsDenied(Describe(longer))) queue_.push_back(longer);
        }
    }

    // VELTARO_SWEEP_TRACE=1 names each way as it is walked, to find one that hangs.
    const bool trace_ = qEnvironmentVariableIsSet("VELTARO_SWEEP_TRACE");
    QWidget* root_;
    Denied denied_;
    Visitor visit_;
    std::function<void()> prepare_;
    int maxSteps_ = 4;
    std::deque<SweepPath> queue_;
    QSet<QString> seen_;
    std::vector<Found> found_;
    QStringList lost_;
};

}  // namespace test_support
