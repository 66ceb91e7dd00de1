// The DMX scene editor: every value it shows reaches the DMX data at once,
// from the slider, the keys and the value menu, and from there the lights
// (a node on loopback); a cancelled edit from the options page takes the
// scene back.
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QSlider>
#include <QWheelEvent>

#include <functional>

#include "platform/window_messages.h"
#include "remote/art_net_control.h"
#include "remote/art_net_drive.h"
#include "remote/dmx_data.h"
#include "remote/udp_peer.h"
#include "settings/dmx_setup_dialog.h"
#include "settings/modal_runner.h"
#include "settings/options_dialog.h"
#include "support/fake_main_window.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int32_t kWarnScene = 17;

class DmxSetup : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object is made once per process; language 2 is set before any editor
        // reads its texts, and the shared dmxData points at this fixture's own scene store so
        // every test starts from fresh scenes.
        gui_test::App();
        language.store(2);
        dmxData.store(&dmx);
    }
    // Clearing dmxData and the modal runner keeps a later test from reaching this fixture's store
    // or a scripted editor.
    void TearDown() override {
        dmxData.store(nullptr);
        SetModalRunner<TDMXSetup>({});
    }
    // Sent straight to the editor, not to the focused child, and handled synchronously before the
    // call returns.
    void Key(TDMXSetup& editor, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&editor, &press);
    }
    TDMXData dmx;
};

// The slider runs the other way from the value: slider position p stands for 255 - p, so the
// initial 255 means channel 7 is at 0. Every step is checked, e.g. position 200 must leave 55 in
// the data.
TEST_F(DmxSetup, ASliderDragSendsEveryValueOnTheWay) {
    TDMXSetup editor(nullptr, 96);
    editor.Init(kWarnScene);
    editor.SelectChannel(7);
    QSlider* slider = editor.ValueSlider();
    EXPECT_EQ(slider->value(), 255);
    for (int position = 254; position >= 0; --position) {
        slider->setValue(position);
        ASSERT_EQ(dmx.GetData(kWarnScene)[7], 255 - position) << position;
        ASSERT_EQ(editor.Value(7), 255 - position);
    }
    EXPECT_EQ(editor.windowTitle(), GetLangText(905) + ": " + GetLangText(900));
}

// From channel 0 at 0, Shift+Up steps 10 and Up steps 1, giving 11 and a slider of 255 - 11 = 244.
TEST_F(DmxSetup, KeysStepValuesAndMoveThroughTheChannels) {
    TDMXSetup editor(nullptr, 96);
    editor.Init(kWarnScene);
    Key(editor, Qt::Key_Up, Qt::ShiftModifier);
    Key(editor, Qt::Key_Up);
    EXPECT_EQ(dmx.GetData(kWarnScene)[0], 11);
    EXPECT_EQ(editor.ValueSlider()->value(), 244);
    Key(editor, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(dmx.GetData(kWarnScene)[0], 0);
    Key(editor, Qt::Key_F);
    EXPECT_EQ(dmx.GetData(kWarnScene)[0], 255);
    // Ctrl+Right jumps 100 channels and scrolls the view so that channel 100 shows from view start
    // 30.
    Key(editor, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(editor.SelectedChannel(), 100);
    EXPECT_EQ(editor.ViewStart(), 30);
    // Shift+Left steps 10 channels back, plain Left one.
    Key(editor, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(editor.SelectedChannel(), 90);
    Key(editor, Qt::Key_Left);
    EXPECT_EQ(editor.SelectedChannel(), 89);
    // Channel 511 is the last of the 512, so Right stays there.
    editor.SelectChannel(511);
    Key(editor, Qt::Key_Right);
    EXPECT_EQ(editor.SelectedChannel(), 511);
    EXPECT_EQ(editor.ViewStart(), 440);
    editor.SetSelectedValue(128);
    EXPECT_EQ(dmx.GetData(kWarnScene)[511], 128);
    // Every one of the scene's channels goes to 0, the 128 just set included.
    editor.ResetAllChannels();
    const auto scene = dmx.GetData(kWarnScene);
    EXPECT_TRUE(std::all_of(scene.begin(), scene.end(), [](uint8_t v) { return v == 0; }));
}

// The keys act on the scene whichever control holds the focus; the slider
// has it once the editor is shown, and would otherwise take the arrows as
// moves of its own.
TEST_F(DmxSetup, KeysReachTheSceneWhileTheSliderHasTheFocus) {
    // Shown and activated, the editor gives the slider the focus; the keys then go to that widget,
    // so the 10 + 1 steps must still land in the scene and not move the knob.
    TDMXSetup editor(nullptr, 96);
    editor.Init(kWarnScene);
    editor.show();
    editor.activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(editor.focusWidget(), editor.ValueSlider());
    const auto typed = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(editor.focusWidget(), &press);
    };
    typed(Qt::Key_Up, Qt::ShiftModifier);
    typed(Qt::Key_Up);
    EXPECT_EQ(dmx.GetData(kWarnScene)[0], 11);
    typed(Qt::Key_Down);
    EXPECT_EQ(dmx.GetData(kWarnScene)[0], 10);
    // Right then Left returns to channel 0 without touching channel 1, and the slider shows
    // channel 0's 10 again as 245.
    typed(Qt::Key_Right);
    EXPECT_EQ(editor.SelectedChannel(), 1);
    typed(Qt::Key_Left);
    EXPECT_EQ(editor.SelectedChannel(), 0);
    EXPECT_EQ(dmx.GetData(kWarnScene)[1], 0);
    EXPECT_EQ(editor.ValueSlider()->value(), 245);
}

// The slider's top stands for 255: whatever moves its knob up (the wheel,
// PageUp, Home) makes the light brighter, and down makes it darker.
TEST_F(DmxSetup, TheWheelAndThePageKeysMoveTheValueTheWayTheKnobGoes) {
    // Each case starts from 100 and must keep the editor, the data and the slider (255 - value) in
    // step, whichever way the knob moves.
    TDMXSetup editor(nullptr, 96);
    editor.Init(kWarnScene);
    editor.show();
    editor.activateWindow();
    QApplication::processEvents();
    QSlider* slider = editor.ValueSlider();
    ASSERT_EQ(editor.focusWidget(), slider);
    // One notch of 120 in the middle of the slider.
    const auto wheel = [slider](int delta) {
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    const auto key = [slider](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        bool brighter;
    };
    const Case cases[] = {
        {"wheel up", [&] { wheel(120); }, true},
        {"wheel down", [&] { wheel(-120); }, false},
        {"PageUp", [&] { key(Qt::Key_PageUp); }, true},
        {"PageDown", [&] { key(Qt::Key_PageDown); }, false},
    };
    for (const Case& c : cases) {
        editor.SetSelectedValue(100);
        c.act();
        const int value = dmx.GetData(kWarnScene)[0];
        EXPECT_EQ(editor.Value(0), value) << c.what;
        EXPECT_EQ(slider->value(), 255 - value) << c.what;
        if (c.brighter)
            EXPECT_GT(value, 100) << c.what;
        else
            EXPECT_LT(value, 100) << c.what;
    }
    // PageUp moves 25 values, 100 to 125; Home puts the knob at its top, which is 255.
    editor.SetSelectedValue(100);
    key(Qt::Key_PageUp);
    EXPECT_EQ(dmx.GetData(kWarnScene)[0], 125);
    key(Qt::Key_Home);
    EXPECT_EQ(dmx.GetData(kWarnScene)[0], 255);
}

// With ten cells a row, column 3 of row 2 is 2 * 10 + 3 = 23.
TEST_F(DmxSetup, ARightClickSelectsTheCellAndOpensTheValueMenuForIt) {
    TDMXSetup editor(nullptr, 96);
    editor.Init(kWarnScene);
    editor.show();
    TPaintBox32* grid = editor.Grid();
    // Column 3 of row 2 in the first view: channel index 23.
    const QPoint cell(grid->width() * 7 / 20, grid->height() * 5 / 16);
    QMouseEvent press(QEvent::MouseButtonPress, cell, grid->mapToGlobal(cell), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(grid, &press);
    EXPECT_EQ(editor.SelectedChannel(), 23);
    QMenu* menu = editor.ValueMenu();
    EXPECT_TRUE(menu->isVisible());
    ASSERT_FALSE(menu->actions().isEmpty());
    // The menu's heading counts channels from 1, so channel index 23 shows as 24.
    EXPECT_EQ(menu->actions().front()->text(), GetLangText(921).replace("%d", "24"));
    menu->actions()[4]->trigger();  // "75%"
    // Choosing the entry writes 192 to the data and puts the slider at 255 - 192 = 63.
    EXPECT_EQ(dmx.GetData(kWarnScene)[23], 192);
    EXPECT_EQ(editor.ValueSlider()->value(), 255 - 192);
    menu->close();
}

TEST_F(DmxSetup, WithoutDmxDataThereIsNoChannelToEdit) {
    // Cleared before the editor is made, so it sees no store at all.
    dmxData.store(nullptr);
    TDMXSetup editor(nullptr, 96);
    editor.Init(kWarnScene);
    // With no store no channel is selected, and selecting or changing values does nothing: -1
    // stays and Value reads 0.
    EXPECT_EQ(editor.SelectedChannel(), -1);
    editor.ChangeValue(10);
    editor.SelectChannel(5);
    EXPECT_EQ(editor.SelectedChannel(), -1);
    EXPECT_EQ(editor.Value(0), 0);
}

// The modal runner stands in for the editor's modal run and its return value is the result: 2
// cancels, 1 accepts.
TEST_F(DmxSetup, CancelFromTheOptionsPageTakesTheSceneBack) {
    dmx.UpdateVal(kWarnScene, 3, 50);
    TvtpOptionen options(nullptr, {}, 96);
    SetModalRunner<TDMXSetup>([](TDMXSetup& editor) {
        editor.SelectChannel(3);
        editor.ChangeValue(100);
        // ChangeValue adds to the selected channel: 50 + 100 = 150, visible in the store while the
        // editor is open.
        EXPECT_EQ(dmxData.load()->GetData(kWarnScene)[3], 150);
        return 2;
    });
    options.EditDmxScene(kWarnScene);
    // The cancel brings the 50 back.
    EXPECT_EQ(dmx.GetData(kWarnScene)[3], 50);
    SetModalRunner<TDMXSetup>([](TDMXSetup& editor) {
        editor.SelectChannel(3);
        editor.ChangeValue(1);
        return 1;
    });
    // Accepted this time, 50 + 1 = 51 stays.
    options.EditDmxScene(kWarnScene);
    EXPECT_EQ(dmx.GetData(kWarnScene)[3], 51);
}

// The output sends to a node played on 127.0.0.2; the main window's part,
// passing the setup notifications on to the output, is played here too.
TEST_F(DmxSetup, AnEditedValueIsInTheNextArtDmxAndCancelDarkensAndTakesItBack) {
    using test_support::Ip;
    using test_support::Peer;
    test_support::FakeMainWindow window;
    RegisterMainWindowServices(&window);
    dmx.SetIp("127.0.0.2");
    dmx.SetUseIt(true);
    dmx.UpdateVal(kWarnScene, 3, 50);
    const uint16_t port = Peer("127.0.0.1", 0, false).Port();
    Peer node("127.0.0.2", port, true);
    ASSERT_TRUE(node.Bound());
    TArtNetConfig config;
    config.port = port;
    config.localAddresses = std::vector<in_addr>{Ip("127.0.0.1")};
    config.pollDestination = Ip("127.0.0.2");
    config.timers = false;  // the test gives the send ticks
    TArtNetDrive drive(config);
    // The registered window passes only the setup notifications on to the drive, as the main
    // window does.
    mainWnd.store(platform::RegisterWindow([&drive](uint32_t msg, uintptr_t code, intptr_t argument) {
        if (msg == WM_MAIN_NOTIFY && code == kNotifyArtNetSetup) drive.SetArtNetSetupMode(static_cast<int32_t>(argument));
    }));
    mainReady.store(true);
    drive.StartArtNet();
    ASSERT_TRUE(drive.Running());
    // Starting sends a poll to the node before any DMX.
    ASSERT_EQ(node.Receive(), TArtNetControl::GetPoll());
    // An unchanged scene goes out again within the repeat ticks.
    const auto nextArtDmx = [&] {
        for (int tick = 0; tick <= TArtNetDrive::kRepeatTicks + 1; ++tick) {
            drive.SendArtNetDmx(false);
            if (const QByteArray packet = node.ReadNow(); !packet.isEmpty()) return packet;
        }
        return QByteArray();
    };
    // Any packet that is not an ArtDmx gives -1, so a wrong packet fails the comparison; the
    // channels are its last 512 bytes.
    const auto channel = [](const QByteArray& packet, int index) {
        return packet.size() == kArtDmxSize ? static_cast<uint8_t>(packet[kArtDmxSize - 512 + index]) : -1;
    };

    TvtpOptionen options(nullptr, {}, 96);
    SetModalRunner<TDMXSetup>([&](TDMXSetup& editor) {
        // Opening the editor sends the scene at once, before any edit.
        EXPECT_EQ(channel(node.Receive(), 3), 50) << "the edited scene is shown at once";
        editor.SelectChannel(3);
        editor.ChangeValue(100);
        EXPECT_EQ(channel(nextArtDmx(), 3), 150);
        editor.ValueSlider()->setValue(255 - 7);
        EXPECT_EQ(channel(nextArtDmx(), 3), 7);
        return 2;
    });
    options.EditDmxScene(kWarnScene);
    // After the cancel the node gets every channel at 0, and the store has 50 back.
    const QByteArray dark = node.Receive();
    ASSERT_EQ(dark.size(), kArtDmxSize);
    EXPECT_EQ(dark.mid(kArtDmxSize - 512), QByteArray(512, '\0')) << "back to every channel at 0";
    EXPECT_EQ(dmx.GetData(kWarnScene)[3], 50);

    // Stopped and unregistered in the reverse order of setting up, with mainReady false first.
    drive.StopArtNet();
    mainReady.store(false);
    platform::UnregisterWindow(mainWnd.exchange(0));
    RegisterMainWindowServices(nullptr);
}

TEST_F(DmxSetup, Screenshots) {
    // Channels 0 and 5 are set so the grid shows a full and a partial value in each scheme.
    dmx.UpdateVal(kWarnScene, 0, 255);
    dmx.UpdateVal(kWarnScene, 5, 64);
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        TDMXSetup editor(nullptr, 96);
        editor.Init(kWarnScene);
        editor.SelectChannel(12);
        editor.show();
        EXPECT_TRUE(editor.grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("dmx_setup_scheme%1.png").arg(scheme))));
        editor.close();
        // Closing the window counts as a cancel, result 2, as in the options page tests.
        EXPECT_EQ(editor.result(), 2) << "the close box cancels";
    }
    // The test ends on the dark scheme.
    SetColorScheme(kSchemeDark);
}

}  // namespace
