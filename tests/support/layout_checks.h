#pragma once
// What of a window's layout can be checked without knowing the window: its
// shown controls, those that reach out of their parent or overlap a sibling,
// and the pixel heights of its fonts and flat buttons, which a change of
// screen density must scale.
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <cmath>
#include <vector>

#include "ui_kit/paint_box.h"

namespace test_support {

inline bool IsTextWidget(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) != nullptr || qobject_cast<const QLineEdit*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QGroupBox*>(w) != nullptr;
}

// Qt lays out the parts of its own controls (a spin box's field, a tab
// widget's bar and pages) itself.
inline bool PartOfAQtControl(const QWidget* w) {
    const QWidget* p = w->parentWidget();
    return qobject_cast<const QAbstractSpinBox*>(p) != nullptr || qobject_cast<const QComboBox*>(p) != nullptr ||
           qobject_cast<const QTabWidget*>(p) != nullptr || qobject_cast<const QAbstractScrollArea*>(p) != nullptr;
}

// The visible descendants in a fixed order, leaving out the parts of Qt's
// own controls.
inline std::vector<QWidget*> Shown(QWidget& window) {
    std::vector<QWidget*> shown;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->isWindow() || PartOfAQtControl(w)) continue;
        shown.push_back(w);
    }
    return shown;
}

// A flat button: a paint box that answers a click, at the standard height
// of 33 pixels times the scale.
inline bool IsFlatButton(const QWidget* w, double scale) {
    const auto* box = dynamic_cast<const TPaintBox32*>(w);
    return box != nullptr && box->OnClick && box->height() == static_cast<int>(std::lround(33 * scale));
}

// One line per control that reaches out of its parent or overlaps a sibling.
inline QStringList CutOrOverlapping(QWidget& window) {
    QStringList found;
    const auto name = [](const QWidget* w) {
        return QStringLiteral("%1 %2 (%3,%4 %5x%6)")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
            .arg(w->x())
            .arg(w->y())
            .arg(w->width())
            .arg(w->height());
    };
    const std::vector<QWidget*> shown = Shown(window);
    for (QWidget* w : shown) {
        if (!w->parentWidget()->rect().contains(w->geometry())) found << name(w) + QStringLiteral(" reaches out");
        for (QWidget* other : shown) {
            if (other <= w || other->parentWidget() != w->parentWidget()) continue;
            if (w->geometry().intersects(other->geometry()))
                found << name(w) + QStringLiteral(" overlaps ") + name(other);
        }
    }
    return found;
}

// What of a layout must follow the density.
struct DensityLayout {
    QSize size;
    std::vector<int> buttonHeights;  // the flat buttons, 33 pixels high at 96
    std::vector<int> buttonFonts;    // their captions' heights
    std::vector<int> textFonts;      // pixel heights of the texts of labels, fields, lists and groups
};

// Painted, for the boxes that take their fonts when they paint.
inline DensityLayout DensityLayoutOf(QWidget& window, const std::vector<QWidget*>& buttons) {
    window.grab();
    DensityLayout l;
    l.size = window.size();
    for (QWidget* w : buttons) {
        l.buttonHeights.push_back(w->height());
        l.buttonFonts.push_back(dynamic_cast<TPaintBox32*>(w)->Buffer().Font.height);
    }
    for (QWidget* w : Shown(window))
        if (IsTextWidget(w)) l.textFonts.push_back(w->font().pixelSize());
    // Qt places a tab widget's bar itself, but its captions are the window's texts.
    for (QTabBar* bar : window.findChildren<QTabBar*>())
        if (bar->isVisibleTo(&window)) l.textFonts.push_back(bar->font().pixelSize());
    return l;
}

}  // namespace test_support
