#pragma once
// Clicks through the next calibration wizard run once it shows and accepts
// its result. The wizard hears whatever its host gives it (a FakeWizardHost
// makes a run take no real time).
#include <QPoint>

#include <gtest/gtest.h>

#include "calibration/calibration_wizard.h"
#include "support/process_until.h"
#include "support/when_shown.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"

namespace test_support {

inline void ClickWizardButton(TPaintBox32* button) {
    gui_test::Click(button, QPoint(button->width() / 2, button->height() / 2));
}

// The watch it returns is for a test that expects no wizard to come.
inline QPointer<QTimer> AcceptNextCalibrationRun() {
    using Core = TKalibrierungCore;
    return WhenShown<TKalibrierung>([](TKalibrierung* w) {
        w->SetTickIntervals(1, 1);
        while (w->Core().Step() != 9 && w->Core().RightMode() == Core::kButtonNext) ClickWizardButton(w->pbRechts());
        ClickWizardButton(w->pbRechts());  // start the level check
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().RightVisible(); }));
        ClickWizardButton(w->pbRechts());  // start the run
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().Step() == 15 && w->Core().RightVisible(); }));
        ClickWizardButton(w->pbRechts());  // apply
    });
}

}  // namespace test_support
