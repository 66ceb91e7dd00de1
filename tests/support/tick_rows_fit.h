#pragma once
// The painted tick rows of the settings dialogs: each label with its ring and
// gap against the row's width.
#include <QStringList>
#include <QWidget>

#include "settings/tick_rows.h"
#include "ui_kit/select_box.h"

namespace test_support {

// The painted tick rows name their labels too: the ring, its gap and the label against the row.
inline QStringList TickRowsThatDoNotFit(const QWidget* root) {
    QStringList cut;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        auto* rows = dynamic_cast<TTickRows*>(widget);  // no meta-object of its own: findChildren cannot tell it
        if (rows == nullptr || !rows->isVisibleTo(root)) continue;
        for (TSelBox* row : rows->Rows()) {
            if (row == nullptr || !row->myVisible || row->myLabel.isEmpty()) continue;
            const int needs = row->GetWidth(rows, row->myLabel, row->myScale);
            if (needs > rows->width()) cut << QStringLiteral("tick row '%1' needs %2, has %3").arg(row->myLabel).arg(needs).arg(rows->width());
        }
    }
    return cut;
}

}  // namespace test_support
