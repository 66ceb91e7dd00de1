#pragma once
// The audio device set-up opened from the settings menu, as a user opens
// it, with the dialog's modal run scripted by the test.
#include <QAction>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "audio/audio_device_dialog.h"
#include "audio/audio_device_setup.h"
#include "ui_kit/gui_test_app.h"

namespace test_support {

// Opens the set-up from window's menu item; act runs in the shown dialog
// and leaves it (a click on one of its buttons).
inline void InTheAudioDeviceSetup(QObject& window, const std::function<void(TIOSelect&)>& act) {
    SetIOSelectShow([act](TIOSelect& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog, act] { act(dialog); });
        return dialog.exec();
    });
    QAction* item = window.findChild<QAction*>(QStringLiteral("aSelectSC"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    SetIOSelectShow(nullptr);
}

// The set-up applied as it stands: the input starts afresh.
inline void ApplyTheAudioDeviceSetup(QObject& window) {
    InTheAudioDeviceSetup(window, [](TIOSelect& dialog) { gui_test::Click(dialog.pbOk, QPoint(5, 5)); });
}

}  // namespace test_support
