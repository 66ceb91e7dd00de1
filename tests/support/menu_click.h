#pragma once
// Chooses an item of the main window's menu bar as a user does: the menu
// opened from the bar, the item clicked where the open menu shows it.
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include "support/process_until.h"
#include "ui_kit/gui_test_app.h"

namespace test_support {

// The item of the menu named menuName whose object name or text is item:
// the menu dropped down by a click on its title in the bar, the item
// clicked where the open menu shows it.
inline void ChooseMenuItem(QMainWindow& window, const QString& menuName, const QString& item) {
    QMenuBar* bar = window.menuBar();
    QMenu* menu = window.findChild<QMenu*>(menuName);
    ASSERT_NE(menu, nullptr) << menuName.toStdString();
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == item || a->text() == item) chosen = a;
    ASSERT_NE(chosen, nullptr) << item.toStdString() << " is not in its menu";
    gui_test::Click(bar, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(ProcessUntil([menu] { return menu->isVisible(); })) << menuName.toStdString() << " did not drop down";
    const QRect at = menu->actionGeometry(chosen);
    ASSERT_FALSE(at.isEmpty()) << item.toStdString() << " is not shown in its menu";
    gui_test::Click(menu, at.center());
}

}  // namespace test_support
