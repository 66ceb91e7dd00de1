// The keys the main form sees before anything else of the window: the
// loudest-location search's reset, the menu bar, the language and the graph
// cursor moved by save intervals.
#include <QKeyEvent>

#include "main/graph_view.h"
#include "main/main_window.h"
#include "ui_kit/notifications.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int32_t kIntervalsWithShift = 10;

}  // namespace

void TVTProMaster::keyPressEvent(QKeyEvent* event) {
    if (FormKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TVTProMaster::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // A key of the number block carries its own flag; it is no modifier key.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (held == Qt::NoModifier && key == Qt::Key_Space) ResetFindPeak();
    if (held == Qt::NoModifier && key == Qt::Key_M) ToggleMenuBar();
    if ((held == Qt::NoModifier || held == Qt::ShiftModifier) && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        const int32_t step = held == Qt::ShiftModifier ? kIntervalsWithShift : 1;
        return graphView_ && graphView_->MoveCursor(key == Qt::Key_Right ? step : -step);
    }
    if (held == Qt::ControlModifier && (key == Qt::Key_D || key == Qt::Key_E)) {
        PostMainNotify(kNotifyLanguage, key == Qt::Key_D ? kLangGerman : kLangEnglish);
        return true;
    }
    return false;
}
