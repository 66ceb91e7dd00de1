#pragma once
// Opens windows the way a user does and photographs each one that appears:
// modal or not, nested or not. Every new top-level window is checked to lie
// inside its screen's work area, saved as a PNG (one per tab where it has
// tabs) and closed again, so that the step that opened it returns.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include "support/process_until.h"
#include "support/screenshot_path.h"

namespace test_support {

class WindowWalk {
public:
    // suffix ends every picture's name, e.g. "_dark_de".
    explicit WindowWalk(QString suffix) : suffix_(std::move(suffix)) {
        QDir().mkpath(ScreenshotPath(QStringLiteral("screenshots/walk")));
    }

    // Runs open() and photographs the windows it opens: the first as
    // <name><suffix>.png, each further one with its class name added. Fails
    // the test when none opened. Answers how many did.
    int Open(const QString& name, const std::function<void()>& open) {
        name_ = name;
        opened_ = 0;
        before_.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) before_ << w;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [this] { TakeNewWindows(); });
        poll.start(10);
        open();
        ProcessUntil([this] { return opened_ > 0; }, 10000);
        // A window that opens the next one from its close gets its turn too.
        QCoreApplication::processEvents();
        TakeNewWindows();
        EXPECT_GT(opened_, 0) << name.toStdString() << suffix_.toStdString() << ": no window opened";
        return opened_;
    }

    // Photographs a window that is already shown, without closing it.
    void Photograph(QWidget& window, const QString& name) {
        CheckPlacement(window, name);
        Save(window, name);
    }

private:
    static bool IsWindowOfItsOwn(const QWidget* w) {
        if (qobject_cast<const QMenu*>(w) != nullptr) return false;
        const Qt::WindowType type = w->windowType();
        return type != Qt::ToolTip && type != Qt::Popup && type != Qt::Desktop;
    }

    void TakeNewWindows() {
        // Guarded: closing one window may delete others of the list.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) windows << w;
        for (const QPointer<QWidget>& window : windows) {
            QWidget* w = window.data();
            if (w == nullptr || !w->isVisible() || before_.contains(w) || !IsWindowOfItsOwn(w)) continue;
            before_ << window;
            const QString name =
                opened_ == 0 ? name_ : name_ + QLatin1Char('_') + QString::fromLatin1(w->metaObject()->className());
            ++opened_;
            QCoreApplication::processEvents();
            if (window.isNull()) continue;
            Photograph(*window, name);
            if (window.isNull()) continue;
            if (auto* dialog = qobject_cast<QDialog*>(window.data())) dialog->reject();
            else window->close();
        }
    }

    void CheckPlacement(const QWidget& window, const QString& name) const {
        const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        const QRect frame = window.frameGeometry();
        EXPECT_FALSE(frame.isEmpty()) << name.toStdString() << suffix_.toStdString();
        EXPECT_TRUE(area.contains(frame)) << name.toStdString() << suffix_.toStdString() << ": " << frame.width()
                                          << "x" << frame.height() << "+" << frame.x() << "+" << frame.y()
                                          << " outside " << area.width() << "x" << area.height();
    }

    // One picture per tab where the window has tabs, the current one last.
    void Save(QWidget& window, const QString& name) const {
        auto* tabs = window.findChild<QTabWidget*>();
        if (tabs == nullptr || !tabs->isVisible()) {
            EXPECT_TRUE(window.grab().save(PathOf(name)));
            return;
        }
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) continue;
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().save(PathOf(name + QStringLiteral("-tab%1").arg(i, 2, 10, QLatin1Char('0')))));
        }
        tabs->setCurrentIndex(current);
    }

    QString PathOf(const QString& name) const {
        return ScreenshotPath(QStringLiteral("screenshots/walk/") + name + suffix_ + QStringLiteral(".png"));
    }

    QString suffix_;
    QString name_;
    int opened_ = 0;
    // Guarded, so that a new window at a deleted one's address counts as new.
    QList<QPointer<QWidget>> before_;
};

}  // namespace test_support
