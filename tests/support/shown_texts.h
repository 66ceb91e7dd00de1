#pragma once
// What a window shows, one line for the window and one for each control it
// shows: place and size, text, tool tip and, for a painted box, a
// fingerprint of the picture it shows now. A window that followed a
// language switch and one opened in that language describe alike, so the
// lines name whatever kept the old language or the old layout.
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "ui_kit/paint_box.h"

namespace test_support {

inline QStringList ShownTexts(QWidget& window) {
    // Painted as on the screen: a box keeps its picture until it is invalidated.
    window.grab();
    QStringList lines{QStringLiteral("window '%1' %2x%3").arg(window.windowTitle()).arg(window.width()).arg(window.height())};
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(&window)) continue;
        const QRect g = w->geometry();
        QString line = QStringLiteral("%1 %2 at %3,%4 %5x%6")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                           .arg(g.x())
                           .arg(g.y())
                           .arg(g.width())
                           .arg(g.height());
        if (const auto* label = qobject_cast<const QLabel*>(w)) line += QStringLiteral(" '%1'").arg(label->text());
        if (!w->toolTip().isEmpty()) line += QStringLiteral(" tip '%1'").arg(w->toolTip());
        if (auto* box = dynamic_cast<TPaintBox32*>(w)) {
            const QImage& picture = box->Buffer().Image();
            line += QStringLiteral(" picture %1").arg(qHashBits(picture.constBits(), picture.sizeInBytes()));
        }
        lines << line;
    }
    return lines;
}

}  // namespace test_support
