// The audio device dialog's open lists on a full-HD screen, the size most
// users run the program on.
#include "audio_device_dialog_fixture.h"

#include <QAbstractItemView>
#include <QScreen>

#include "support/full_hd_screen.h"
#include "support/simulated_wasapi.h"

const bool kFullHdScreen = test_support::UseFullHdScreen();

using namespace audio_device_dialog_test;

// A source name of some four hundred characters in the open list: the list
// is at most as wide as its dialog, cuts the name in its middle, where both
// ends that tell names of one model apart stay readable, and shows it whole
// as the item's tip. Spread over the whole screen, the list still cut such a
// name at the screen's edge.
TEST_F(AudioDeviceDialogTest, TheOpenListKeepsToItsDialogAndCutsALongNameInItsMiddle) {
    ASSERT_TRUE(kFullHdScreen);
    QString longName = QStringLiteral("Monitor of Focusrite Scarlett 18i20 USB Audio Interface");
    while (longName.size() < 400) longName += QStringLiteral(", Microphone Inputs 1-2 (Stage Box)");
    longName += QStringLiteral(" - right end of it");
    const auto mic = test_support::SimulatedEndpoint("sim:capture:a", "Interface Mic");
    const auto longMic = test_support::SimulatedEndpoint("sim:capture:b", longName);
    const auto out = test_support::SimulatedEndpoint("sim:render:a", "Interface Out", platform::DataFlow::Render);
    platform::SetSimulatedEndpoints({mic, longMic, out});
    TWasAudio layer;
    ASSERT_TRUE(test_support::StartWasapiLayer(layer, window));
    wasapiAvailable = true;
    wasIn = "sim:capture:a";
    {
        TIOSelect dialog(nullptr);
        PresetWasapiAssignment(dialog);
        dialog.SetInputAssign(1);
        dialog.SetAudioMode(2);
        dialog.adjustSize();
        dialog.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(dialog.screen()->availableGeometry().width(), 1920);

        gui_test::Click(dialog.cbInWas, dialog.cbInWas->rect().center());
        QAbstractItemView* view = dialog.cbInWas->view();
        ASSERT_TRUE(view->isVisible()) << "the list opened";
        const QRect open = view->window()->frameGeometry();
        EXPECT_LE(open.width(), dialog.frameGeometry().width()) << "the open list, " << open.width() << " wide";
        EXPECT_GE(open.width(), dialog.cbInWas->width());
        EXPECT_TRUE(dialog.screen()->availableGeometry().contains(open));

        const QModelIndex row = view->model()->index(dialog.cbInWas->findText(longName), 0);
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), longName);
        const QString shown = view->fontMetrics().elidedText(longName, view->textElideMode(), view->visualRect(row).width());
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Monitor of Focusrite"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("right end of it"))) << shown.toStdString();
        dialog.cbInWas->hidePopup();
    }
    wasapiLayer.store(nullptr);
    wasapiAvailable = false;
    wasIn.clear();
    platform::ResetSimulatedEndpoints();
}
