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

// The item of the menu named menuName whose object name or text is item.
inline void ChooseMenuItem(QMainWindow& window, const QString& menuName, const QString& item) {
    QMenu* menu = window.findChild<QMenu*>(menuName);
    ASSERT_NE(menu, nullptr) << menuName.toStdString();
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == item || a->text() == item) chosen = a;
    ASSERT_NE(chosen, nullptr) << item.toStdString();
    window.menuBar()->setActiveAction(menu->menuAction());
    ASSERT_TRUE(ProcessUntil([menu] { return menu->isVisible(); }));
    gui_test::Click(menu, menu->actionGeometry(chosen).center());
}

}  // namespace test_support
