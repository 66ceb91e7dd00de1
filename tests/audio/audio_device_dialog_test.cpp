// The audio device dialog offscreen: its lists and the completeness of a
// choice, its buttons under the mouse, what it says when a driver fails, and
// the main window's action around it with a scripted answer.
#include "audio_device_dialog_fixture.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_start_stop.h"
#include "platform/registry.h"
#include "platform/test_pulse_server.h"
#include "platform/user_dialogs.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/startup_settings.h"
#include "support/key_input.h"
#include "support/screenshot_path.h"
#include "support/simulated_wasapi.h"

using namespace audio_device_dialog_test;

TEST_F(AudioDeviceDialogTest, WithoutAnAsioDriverItStartsInWaveModeAndAWaveInputCompletesIt) {
    TIOSelect dialog(nullptr);
    EXPECT_EQ(dialog.GetAudioMode(), 0);
    dialog.SetInputAssign(1);
    dialog.SetWaveIDs(0, -1);
    EXPECT_FALSE(dialog.pbOk->isHidden()) << "the simulated wave inputs answer the query";
    EXPECT_EQ(dialog.cbWaveOut->itemText(0), GetLangText(1139));
    dialog.SetAsioDetails(false, false, 1000, false);
    EXPECT_EQ(dialog.cbAsioSize->currentIndex(), 3);
    EXPECT_EQ(dialog.MaxAsioSize(), 1024);
}

TEST_F(AudioDeviceDialogTest, AsioChannelListsAreCappedAndAChoiceMustBeComplete) {
    InstallSimulatedAsio();
    platform::SimulatedAsioSetup setup;
    setup.inputs = Channels(300, "In ");
    setup.outputs = Channels(600, "Out ");
    platform::SetSimulatedAsio(setup);
    {
        TIOSelect dialog(nullptr);
        dialog.SetInputAssign(3);
        ASSERT_TRUE(dialog.SetAsioGuid(main.fields.AsioGuid));
        dialog.SetAudioMode(1);
        dialog.cbASIODeviceChange();
        EXPECT_EQ(dialog.cbASIOInput->count(), 256);
        EXPECT_EQ(dialog.cbASIOOut->count(), 513);
        EXPECT_EQ(dialog.GetAsioOutId(), 0) << "the first channel after \"No internal pink noise\"";
        EXPECT_TRUE(dialog.pbOk->isHidden()) << "both microphones on one channel";
        dialog.SelectAsioInputV(1);
        EXPECT_FALSE(dialog.pbOk->isHidden());
    }
    setup.outputs.clear();
    platform::SetSimulatedAsio(setup);
    TIOSelect dialog(nullptr);
    dialog.SetInputAssign(1);
    ASSERT_TRUE(dialog.SetAsioGuid(main.fields.AsioGuid));
    dialog.SetAudioMode(1);
    dialog.cbASIODeviceChange();
    EXPECT_EQ(Items(dialog.cbASIOOut), QStringList{GetLangText(1139)});
    EXPECT_EQ(dialog.cbASIOOut->currentIndex(), -1);
    EXPECT_TRUE(dialog.pbOk->isHidden());
}

TEST_F(AudioDeviceDialogTest, TwoMicrophonesAreNotOfferedMonoEndpoints) {
    platform::SimulatedEndpointSetup stereo;
    stereo.id = "sim:capture:stereo";
    stereo.friendlyName = "Stereo Mic";
    stereo.mono = false;
    platform::SimulatedEndpointSetup mono = stereo;
    mono.id = "sim:capture:mono";
    mono.friendlyName = "Mono Mic";
    mono.stereo = false;
    mono.mono = true;
    platform::SimulatedEndpointSetup out = stereo;
    out.id = "sim:render:out";
    out.friendlyName = "Out";
    out.flow = platform::DataFlow::Render;
    platform::SetSimulatedEndpoints({mono, stereo, out});
    TWasAudio layer;
    ASSERT_TRUE(test_support::StartWasapiLayer(layer, window));
    wasapiAvailable = true;
    wasIn = "sim:capture:unknown";
    TIOSelect dialog(nullptr);
    dialog.SetInputAssign(3);
    EXPECT_EQ(Items(dialog.cbInWas), QStringList{"Stereo Mic"});
    dialog.SetInputAssign(1);
    EXPECT_EQ(Items(dialog.cbInWas), (QStringList{"Stereo Mic", "Mono Mic"}));
    EXPECT_EQ(dialog.cbInWas->currentText(), "Mono Mic") << "the system default when the stored one is gone";
    EXPECT_TRUE(dialog.wasDevString.startsWith("32 ")) << qPrintable(dialog.wasDevString);
    EXPECT_TRUE(dialog.wasDevString.endsWith(", mono, exclusive")) << qPrintable(dialog.wasDevString);
    wasIn.clear();
    platform::ResetSimulatedEndpoints();
}

namespace {

// The dialog on a private PulseAudio server, whose sine source has one
// channel and whose null source has two; no simulated endpoints.
class AudioDeviceDialogPulseTest : public AudioDeviceDialogTest {
protected:
    void SetUp() override {
        AudioDeviceDialogTest::SetUp();
        server = StartOwnPulseServerOnly();
        NEED_PEER(*server);
        ASSERT_TRUE(test_support::StartWasapiLayer(layer, window));
        wasapiAvailable = true;
    }
    void TearDown() override {
        wasapiLayer.store(nullptr);
        server.reset();
        unsetenv("VELTARO_SIMULATED_AUDIO");
        setenv("VELTARO_PULSEAUDIO", "0", 1);
        AudioDeviceDialogTest::TearDown();
    }

    // The endpoint ids the capture list offers, in its order.
    std::vector<std::string> OfferedIds(const TIOSelect& dialog) const {
        std::vector<std::string> ids;
        for (int i = 0; i < dialog.cbInWas->count(); ++i)
            ids.push_back(layer.Guid_in(dialog.cbInWas->itemData(i).toInt()).toStdString());
        return ids;
    }

    static void Press(QWidget* target, Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }

    std::unique_ptr<TestPulseServer> server;
    TWasAudio layer;
};

}  // namespace

// The server lists its one-channel source first. It is a mono endpoint: not
// offered for two microphones, offered after the stereo ones for one, marked
// ", mono", and with no channel to assign.
TEST_F(AudioDeviceDialogPulseTest, AOneChannelSourceIsOfferedLastAsMonoWithoutAChannelToAssign) {
    const std::string sine = "pulse:source:veltaro_sine", stereo = "pulse:source:veltaro_silence";
    TIOSelect dialog(nullptr);
    PresetWasapiAssignment(dialog);
    dialog.SetInputAssign(3);
    dialog.SetAudioMode(2);
    EXPECT_EQ(OfferedIds(dialog), std::vector{stereo});
    EXPECT_FALSE(dialog.cbWasZuordnung->isHidden());

    dialog.SetInputAssign(1);
    ASSERT_EQ(OfferedIds(dialog), (std::vector{stereo, sine}));
    ASSERT_EQ(dialog.cbInWas->currentIndex(), 1) << "the server's default source";
    EXPECT_EQ(dialog.wasDevString, "32 " + GetLangText(895) + ", mono");
    EXPECT_TRUE(dialog.cbWasZuordnung->isHidden());
    EXPECT_TRUE(dialog.Label9->isHidden());

    Press(dialog.cbInWas, Qt::Key_Up);
    ASSERT_EQ(dialog.cbInWas->currentIndex(), 0);
    EXPECT_EQ(dialog.wasDevString, "32 " + GetLangText(895));
    EXPECT_FALSE(dialog.cbWasZuordnung->isHidden());
    EXPECT_FALSE(dialog.Label9->isHidden());
}

// The sound server's sources are real devices and come before the simulated
// ones, its one-channel sine source too: among them it was taken for one
// more simulated device. Within each, stereo comes before mono.
TEST_F(AudioDeviceDialogPulseTest, TheServersSourcesComeBeforeTheSimulatedOnes) {
    const auto simSine = test_support::SimulatedEndpoint("sim:capture:sine", platform::kSimulatedSineName);
    auto simMono = test_support::SimulatedEndpoint("sim:capture:mono", "Simulated Mono");
    simMono.stereo = false;
    const auto simOut =
        test_support::SimulatedEndpoint("sim:render:output", platform::kSimulatedOutputName, platform::DataFlow::Render);
    platform::SetSimulatedEndpoints({simSine, simMono, simOut});
    ASSERT_TRUE(layer.Rescan(3, true));
    TIOSelect dialog(nullptr);
    PresetWasapiAssignment(dialog);
    dialog.SetInputAssign(1);
    dialog.SetAudioMode(2);
    EXPECT_EQ(OfferedIds(dialog), (std::vector<std::string>{"pulse:source:veltaro_silence", "pulse:source:veltaro_sine",
                                                            "sim:capture:sine", "sim:capture:mono"}));
    dialog.SetInputAssign(3);
    EXPECT_EQ(OfferedIds(dialog), (std::vector<std::string>{"pulse:source:veltaro_silence", "sim:capture:sine"}));
    platform::ResetSimulatedEndpoints();
}

namespace {

// Walks the closed list with the arrow keys to the source of id, as a user
// picks an item without opening the list.
void ChooseSource(QComboBox* list, const TWasAudio& layer, const QString& id) {
    const int row = list->findData(layer.GetInId(id));
    ASSERT_GE(row, 0) << id.toStdString();
    for (int step = 0; step < list->count() && list->currentIndex() != row; ++step) {
        QKeyEvent press(QEvent::KeyPress, list->currentIndex() < row ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
    }
    ASSERT_EQ(list->currentIndex(), row);
}

}  // namespace

// Scan Again offers what it found and keeps what the user chose, by the
// source's id wherever the scan lists it, never the input in force or the
// server's default in its place. A chosen source the scan no longer finds
// stays chosen as not connected, with nothing to apply, until it is back.
TEST_F(AudioDeviceDialogPulseTest, ScanAgainKeepsTheChosenSourceWhereverItIsListedOrNotConnected) {
    const QString late = QStringLiteral("pulse:source:veltaro_late");
    wasIn = QStringLiteral("pulse:source:veltaro_silence");
    const int first = server->LoadModule("module-null-source source_name=veltaro_first");
    const auto loadLate = [&] {
        return server->LoadModule("module-null-source source_name=veltaro_late "
                                  "description=Late-Interface");
    };
    int lateModule = loadLate();
    ASSERT_GE(first, 0);
    ASSERT_GE(lateModule, 0);
    TIOSelect dialog(nullptr);
    PresetWasapiAssignment(dialog);
    dialog.SetInputAssign(1);
    dialog.SetAudioMode(2);
    dialog.show();
    ASSERT_EQ(dialog.cbInWas->currentData().toInt(), layer.GetInId(wasIn));
    ChooseSource(dialog.cbInWas, layer, late);
    const int lateRow = dialog.cbInWas->currentIndex();

    ASSERT_TRUE(server->Pactl("unload-module " + std::to_string(first)));
    gui_test::Click(dialog.pbRescan, QPoint(5, 5));
    ASSERT_EQ(layer.Guid_in(dialog.cbInWas->currentData().toInt()), late) << "kept by its id";
    EXPECT_LT(dialog.cbInWas->currentIndex(), lateRow) << "a source listed before it went";
    EXPECT_FALSE(dialog.pbOk->isHidden());

    ASSERT_TRUE(server->Pactl("unload-module " + std::to_string(lateModule)));
    gui_test::Click(dialog.pbRescan, QPoint(5, 5));
    EXPECT_EQ(dialog.cbInWas->currentText(), GetLangText(1685).arg("Late-Interface"));
    EXPECT_TRUE(dialog.pbOk->isHidden()) << "nothing else is applied in its place";

    lateModule = loadLate();
    ASSERT_GE(lateModule, 0);
    gui_test::Click(dialog.pbRescan, QPoint(5, 5));
    ASSERT_EQ(layer.Guid_in(dialog.cbInWas->currentData().toInt()), late);
    EXPECT_EQ(dialog.cbInWas->findText(GetLangText(1685).arg("Late-Interface")), -1);
    ASSERT_FALSE(dialog.pbOk->isHidden());
    TakeWasapiDevices(dialog);
    EXPECT_EQ(wasIn, late);
    wasIn.clear();
}

// "Scan Again" while the sound server lists no usable set of endpoints (the
// interface that was the only output was just unplugged): the endpoints the
// list showed are gone from the layer, and Apply would store an empty
// capture and output choice. Nothing is offered until a scan finds them.
TEST_F(AudioDeviceDialogTest, AScanThatFindsNoEndpointsLeavesNothingToApply) {
    const auto mic = test_support::SimulatedEndpoint("sim:capture:a", "Interface Mic");
    const auto out = test_support::SimulatedEndpoint("sim:render:a", "Interface Out", platform::DataFlow::Render);
    platform::SetSimulatedEndpoints({mic, out});
    TWasAudio layer;
    ASSERT_TRUE(test_support::StartWasapiLayer(layer, window));
    wasapiAvailable = true;
    wasIn = "sim:capture:a";
    wasOut = "sim:render:a";
    main.fields.IOMode.store(2);
    TIOSelect dialog(nullptr);
    PresetWasapiAssignment(dialog);
    dialog.SetInputAssign(1);
    dialog.SetAudioMode(2);
    ASSERT_FALSE(dialog.pbOk->isHidden());

    platform::SetSimulatedEndpoints({mic});  // no output: the scan fails
    gui_test::Click(dialog.pbRescan, QPoint(5, 5));
    EXPECT_TRUE(dialog.pbOk->isHidden());
    EXPECT_EQ(Items(dialog.cbInWas), QStringList{GetLangText(491)});
    if (!dialog.pbOk->isHidden()) TakeWasapiDevices(dialog);  // what Apply would take
    EXPECT_EQ(wasIn, "sim:capture:a");
    EXPECT_EQ(wasOut, "sim:render:a");

    platform::SetSimulatedEndpoints({mic, out});
    gui_test::Click(dialog.pbRescan, QPoint(5, 5));
    ASSERT_FALSE(dialog.pbOk->isHidden());
    EXPECT_EQ(dialog.cbInWas->currentText(), "Interface Mic");
    TakeWasapiDevices(dialog);
    EXPECT_EQ(wasIn, "sim:capture:a");
    EXPECT_EQ(main.fields.IOMode.load(), 2);
    wasIn.clear();
    wasOut.clear();
    platform::ResetSimulatedEndpoints();
}

namespace {
// What a user reads who rests the pointer on the closed list.
QString HoverText(QComboBox* list) {
    QToolTip::hideText();
    const QPoint at = list->rect().center();
    QHelpEvent rest(QEvent::ToolTip, at, list->mapToGlobal(at));
    QApplication::sendEvent(list, &rest);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The closed list, its arrow included, lies within its group's frame.
void ExpectInsideItsGroup(const QComboBox* list) {
    const QGroupBox* group = qobject_cast<const QGroupBox*>(list->parentWidget());
    ASSERT_NE(group, nullptr);
    const QRect at(list->pos(), list->size());
    EXPECT_TRUE(group->contentsRect().contains(at))
        << list->objectName().toStdString() << " at " << at.x() << "+" << at.width() << " in a group of "
        << group->contentsRect().width();
}

// Opens the closed list with a click, walks to the item showing text with
// the arrow keys and takes it with Return. (A click on the item would be
// taken by the list for the end of the click that opened it.)
void ChooseInOpenList(QComboBox* list, const QString& text) {
    gui_test::Click(list, list->rect().center());
    ASSERT_TRUE(list->view()->isVisible()) << "the list opened";
    const QRect open = list->view()->window()->frameGeometry();
    EXPECT_TRUE(list->screen()->availableGeometry().contains(open))
        << "the open list, " << open.width() << " wide, stays on the screen";
    const int row = list->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    for (int step = 0; step < list->count() && list->view()->currentIndex().row() != row; ++step)
        test_support::Key(list->view(), list->view()->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
    test_support::Key(list->view(), Qt::Key_Return);
    EXPECT_FALSE(list->view()->isVisible()) << "Return closed the list";
}

// A refused driver's reason stands whole under the input list, which says
// there is no input: wrapped within the group, no line of it cut.
void ExpectReasonWhole(const TIOSelect& dialog, const QString& reason) {
    const QLabel* line = dialog.lAsioReason;
    ASSERT_FALSE(line->isHidden());
    EXPECT_EQ(line->text(), reason);
    EXPECT_EQ(line->parentWidget(), dialog.gbAsio);
    EXPECT_TRUE(dialog.gbAsio->contentsRect().contains(QRect(line->pos(), line->size())))
        << line->x() << "+" << line->width() << " in a group of " << dialog.gbAsio->contentsRect().width();
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
}

// The whole dialog, frame included, on its screen's work area.
void ExpectInsideWorkArea(const QWidget& dialog) {
    const QRect area = dialog.screen()->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " on " << area.width() << "x" << area.height();
}

// The dialog shown for one microphone on the WASAPI page, as the settings
// menu opens it over the layer in force.
void ShowOneMicrophoneOnTheWasapiPage(TIOSelect& dialog) {
    PresetWasapiAssignment(dialog);
    dialog.SetInputAssign(1);
    dialog.SetAudioMode(2);
    dialog.adjustSize();
    dialog.show();
    QCoreApplication::processEvents();
}

// A name of the length a sound server may give a source (421 characters).
QString VeryLongSourceName() {
    QString name = QStringLiteral("Monitor of Focusrite Scarlett 18i20 USB Audio Interface");
    while (name.size() < 400) name += QStringLiteral(", Microphone Inputs 1-2 (Stage Box)");
    return name.left(403) + QStringLiteral(" - right end of it");
}

}  // namespace

// A long name or a refused ASIO driver's reason reaches a closed list in
// every way the user meets it, in both languages. The dialog keeps its
// width, on its screen's work area; the list keeps its arrow inside its
// group's frame and cuts the text, which the pointer resting on the list
// shows whole. A 421-character source name ran the list past its frame,
// and the dialog's width jumped with every list that changed.
TEST_F(AudioDeviceDialogTest, ALongNameIsCutInItsListAndWholeOnHoverAndTheDialogKeepsItsWidth) {
    const QString longName = VeryLongSourceName();
    const auto mic = test_support::SimulatedEndpoint("sim:capture:a", "Interface Mic");
    const auto longMic = test_support::SimulatedEndpoint("sim:capture:b", longName);
    const auto out = test_support::SimulatedEndpoint("sim:render:a", "Interface Out", platform::DataFlow::Render);
    InstallSimulatedAsio();
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        SCOPED_TRACE(lang == kLangGerman ? "German" : "English");
        language.store(lang);
        {
            SCOPED_TRACE("picked from the open list");
            platform::SetSimulatedEndpoints({mic, longMic, out});
            TWasAudio layer;
            ASSERT_TRUE(test_support::StartWasapiLayer(layer, window));
            wasapiAvailable = true;
            wasIn = "sim:capture:a";
            TIOSelect dialog(nullptr);
            ShowOneMicrophoneOnTheWasapiPage(dialog);
            ASSERT_EQ(dialog.cbInWas->currentText(), "Interface Mic");
            EXPECT_EQ(HoverText(dialog.cbInWas), QString()) << "a name shown whole needs no tip";
            const int width = dialog.width();
            ChooseInOpenList(dialog.cbInWas, longName);
            QCoreApplication::processEvents();
            ASSERT_EQ(dialog.cbInWas->currentText(), longName);
            EXPECT_EQ(dialog.width(), width);
            ExpectInsideItsGroup(dialog.cbInWas);
            EXPECT_EQ(HoverText(dialog.cbInWas), longName);
            ExpectInsideWorkArea(dialog);
            dialog.grab().save(test_support::ScreenshotPath(QStringLiteral("audio_dialog_picked_lang%1.png").arg(lang)));
        }
        {
            SCOPED_TRACE("found by Scan Again, the dialog near the right edge");
            platform::SetSimulatedEndpoints({mic, out});
            TWasAudio layer;
            ASSERT_TRUE(test_support::StartWasapiLayer(layer, window));
            wasapiAvailable = true;
            wasIn = "sim:capture:a";
            TIOSelect dialog(nullptr);
            ShowOneMicrophoneOnTheWasapiPage(dialog);
            const QRect area = dialog.screen()->availableGeometry();
            dialog.move(area.right() - dialog.frameGeometry().width() - 10, area.top() + 10);
            QCoreApplication::processEvents();
            ExpectInsideWorkArea(dialog);
            const int width = dialog.width();
            platform::SimulatedEndpointSetup renamed = mic;
            renamed.friendlyName = longName;
            platform::SetSimulatedEndpoints({renamed, out});
            gui_test::Click(dialog.pbRescan, QPoint(5, 5));
            QCoreApplication::processEvents();
            ASSERT_EQ(dialog.cbInWas->currentText(), longName);
            EXPECT_EQ(dialog.width(), width);
            ExpectInsideItsGroup(dialog.cbInWas);
            EXPECT_EQ(HoverText(dialog.cbInWas), longName);
            ExpectInsideWorkArea(dialog);
            dialog.grab().save(test_support::ScreenshotPath(QStringLiteral("audio_dialog_rescanned_lang%1.png").arg(lang)));
        }
        wasapiLayer.store(nullptr);
        wasapiAvailable = false;

        platform::SimulatedAsioSetup refusing;
        refusing.inputs = Channels(2, "Sim In ");
        refusing.outputs = Channels(2, "Sim Out ");
        refusing.initSucceeds = false;
        platform::SetSimulatedAsio(refusing);
        const QString reason = GetLangText(1340).replace("%s", AsioErrorText(platform::ASE_NotPresent));
        {
            SCOPED_TRACE("the driver chosen in the open dialog");
            TIOSelect dialog(nullptr);
            dialog.SetInputAssign(1);
            ASSERT_TRUE(dialog.SetAsioGuid(main.fields.AsioGuid));
            dialog.SetAudioMode(1);
            dialog.adjustSize();
            dialog.show();
            QCoreApplication::processEvents();
            const int width = dialog.width();
            ChooseInOpenList(dialog.cbASIODevice, dialog.cbASIODevice->currentText());
            QCoreApplication::processEvents();
            ASSERT_EQ(dialog.cbASIOInput->currentText(), GetLangText(491));
            EXPECT_EQ(dialog.width(), width);
            ExpectInsideItsGroup(dialog.cbASIOInput);
            ExpectReasonWhole(dialog, reason);
            ExpectInsideWorkArea(dialog);
            dialog.grab().save(test_support::ScreenshotPath(QStringLiteral("audio_dialog_refused_lang%1.png").arg(lang)));
        }
        // The driver preset as the dialog opens, in ASIO mode or in another
        // one the user then leaves for ASIO.
        for (const int32_t opened : {1, 0}) {
            SCOPED_TRACE(opened == 1 ? "preset, opened in ASIO mode" : "preset, opened in wave mode, ASIO chosen");
            TIOSelect dialog(nullptr);
            dialog.SetInputAssign(1);
            dialog.SetWaveIDs(0, -1);
            ASSERT_TRUE(dialog.SetAsioGuid(main.fields.AsioGuid));
            dialog.SetAudioMode(opened);
            dialog.cbASIODeviceChange();
            dialog.adjustSize();
            dialog.show();
            QCoreApplication::processEvents();
            gui_test::Click(dialog.pbAmAsio, QPoint(5, 5));
            QCoreApplication::processEvents();
            ASSERT_EQ(dialog.GetAudioMode(), 1);
            ASSERT_EQ(dialog.cbASIOInput->currentText(), GetLangText(491));
            ExpectInsideItsGroup(dialog.cbASIOInput);
            ExpectReasonWhole(dialog, reason);
            ExpectInsideWorkArea(dialog);
        }
    }
    wasIn.clear();
    platform::ResetSimulatedEndpoints();
    language.store(-1);
}

// Cancel changes and stores nothing: a start without a chosen input decides
// afresh what it measures. OK stores the device settings. Either way the
// input starts again.
TEST_F(AudioDeviceDialogTest, OnlyOkStoresTheDeviceSettingsAndEitherWayTheInputRestarts) {
    const QStringList deviceValues = {"WaveInName", "WaveOutName", "SoundEXT",     "HighRes",      "IoMode",
                                      "ASIODeviceName", "ASIOGuid", "AsioInputID", "ASIOOutputID", "ASIOInputIDV",
                                      "ASIO96",     "Kanal",       "WaveKanal",    "WasKanal",     "wasIn",
                                      "wasOut"};
    struct Case {
        const char* way;
        int result;
        QStringList saved;
    };
    for (const Case& c : {Case{"Cancel", 2, {}}, Case{"OK", 1, deviceValues}}) {
        SCOPED_TRACE(c.way);
        QFile::remove(dir.filePath("user.hive"));
        platform::Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
        main.fields.waveInID.store(1);
        main.fields.waveOutID.store(0);
        main.fields.IOMode.store(0);
        int shown = 0;
        SetIOSelectShow([&](TIOSelect&) {
            ++shown;
            return c.result;
        });
        Delivered();
        messages.clear();
        aSelectSCExecute();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(main.fields.waveInID.load(), 1);
        EXPECT_EQ(main.fields.waveOutID.load(), 0);
        StopAudioIn();  // the input started again on the chosen device
        platform::Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brask Soft\\Veltaro2026"));
        const QStringList names = reg.GetValueNames();
        EXPECT_EQ(names.mid(0, c.saved.size()), c.saved);
        for (const QString& name : deviceValues)
            EXPECT_EQ(names.contains(name), c.saved.contains(name)) << name.toStdString();
        EXPECT_TRUE(names.contains("IOStart", Qt::CaseInsensitive)) << "the input started again";
        bool vuLayout = false;
        for (const Message& m : NotificationsOnly())
            vuLayout = vuLayout || (m.wParam == kNotifyVuLayout && m.lParam == 1);
        EXPECT_TRUE(vuLayout);
    }
}

// The start looks a stored wave device name up and takes the first device
// for a name it does not know, so "no device" must never be stored as one:
// an input that names no installed device keeps the stored name, and "No
// internal pink noise" removes the stored output.
TEST_F(AudioDeviceDialogTest, OnlyAnInstalledWaveDeviceIsStoredByName) {
    struct Case {
        const char* what;
        int64_t in;
        int32_t out;
        std::optional<QString> storedIn;
        std::optional<QString> storedOut;
    };
    const Case cases[] = {
        {"both installed", 1, 0, platform::kSimulatedNoiseName, platform::kSimulatedOutputName},
        {"input none chosen, no pink noise", -1, -1, platform::kSimulatedSineName, std::nullopt},
        {"input gone, output gone", 255, 7, platform::kSimulatedSineName, "Old Speakers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            platform::Registry reg;
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
            ASSERT_TRUE(reg.WriteString("WaveInName", platform::kSimulatedSineName));
            ASSERT_TRUE(reg.WriteString("WaveOutName", "Old Speakers"));
            ASSERT_TRUE(reg.WriteInteger("WaveOutID", 0));
            ASSERT_TRUE(reg.CloseKey());
        }
        main.fields.waveInID.store(c.in);
        main.fields.waveOutID.store(c.out);
        SaveDeviceSettings();
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
        const auto text = [](const std::optional<QString>& v) { return v.value_or("(none)").toStdString(); };
        EXPECT_EQ(text(reg.ReadString("WaveInName")), text(c.storedIn));
        EXPECT_EQ(text(reg.ReadString("WaveOutName")), text(c.storedOut));
        EXPECT_EQ(reg.ValueExists("WaveOutID"), c.storedOut.has_value()) << "the number would name a device too";
    }
}

TEST_F(AudioDeviceDialogTest, TheWaveChoiceIsTakenAsItsLowByte) {
    TIOSelect dialog(nullptr);
    dialog.SetWaveIDs(0, -1);
    dialog.cbWaveIn->addItem("far device", 300);
    dialog.cbWaveIn->setCurrentIndex(dialog.cbWaveIn->count() - 1);
    TakeWaveDevices(dialog);
    EXPECT_EQ(main.fields.waveInID.load(), 44);
    EXPECT_TRUE(main.fields.HighRes.load());
    EXPECT_TRUE(main.fields.isExt.load());
    dialog.cbWaveIn->setCurrentIndex(-1);
    TakeWaveDevices(dialog);
    EXPECT_EQ(main.fields.waveInID.load(), 255);
}

TEST_F(AudioDeviceDialogTest, OkInAsioModeTakesTheDriverAndItsChannels) {
    InstallSimulatedAsio();
    platform::ResetSimulatedAsio();
    main.fields.IOMode.store(1);
    main.fields.ASIOOutputID.store(1);
    SetIOSelectShow([](TIOSelect& dialog) {
        dialog.SetAudioMode(1);
        return 1;
    });
    aSelectSCExecute();
    EXPECT_EQ(main.fields.IOMode.load(), 1);
    EXPECT_EQ(main.fields.ASIODeviceName, "Simulated ASIO");
    EXPECT_EQ(main.fields.ASIOInputID.load(), 0);
    EXPECT_EQ(main.fields.ASIOOutputID.load(), 1);
    EXPECT_EQ(main.fields.CurrentInputName, "Sim In 1");
    EXPECT_EQ(main.fields.AsioGuid, QUuid(platform::GuidToText(platform::kSimulatedAsioClsid)));
}

// The form is laid out for its largest group, whichever mode it opens in
// or is switched to: choosing another mode neither grows nor shrinks it.
TEST_F(AudioDeviceDialogTest, TheFormKeepsOneSizeInEveryMode) {
    InstallSimulatedAsio();
    std::optional<QSize> first;
    for (int opened : {0, 1, 2}) {
        TIOSelect dialog(nullptr);
        dialog.SetAudioMode(opened);
        dialog.adjustSize();
        dialog.show();
        QCoreApplication::processEvents();
        if (!first) first = dialog.size();
        EXPECT_EQ(dialog.size(), *first) << "opened in mode " << opened;
        for (int chosen : {0, 1, 2}) {
            dialog.SetAudioMode(chosen);
            QCoreApplication::processEvents();
            EXPECT_EQ(dialog.size(), *first) << "opened in mode " << opened << ", switched to " << chosen;
        }
    }
}

TEST_F(AudioDeviceDialogTest, GrabsOfTheModesInBothSchemes) { GrabModes({0, 1, 2}, QString()); }

namespace {

void Send(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    if (type == QEvent::Enter) {
        QEnterEvent enter(at, at, target->mapToGlobal(QPointF(at)));
        QApplication::sendEvent(target, &enter);
        return;
    }
    if (type == QEvent::Leave) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(target, &leave);
        return;
    }
    QMouseEvent mouse(type, at, target->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &mouse);
}

// A pixel of the face above the caption.
TColor32 FacePixel(TPaintBox32* button) {
    button->RenderBuffer();
    return button->Buffer().Pixel(button->width() / 2, 5);
}

int Distance(TColor32 a, TColor32 b) {
    int d = 0;
    for (int shift : {0, 8, 16})
        d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return d;
}

}  // namespace

TEST_F(AudioDeviceDialogTest, EveryButtonLightsUpUnderThePointerAndLooksPressedWhileHeld) {
    InstallSimulatedAsio();
    TIOSelect dialog(nullptr);
    dialog.SetWaveIDs(0, -1);
    for (TPaintBox32* button : {dialog.pbOk, dialog.pbCancel, dialog.pbRescan, dialog.pbAsioControl}) {
        SCOPED_TRACE(button == dialog.pbOk ? "Apply" : button == dialog.pbCancel ? "Cancel"
                     : button == dialog.pbRescan ? "Scan Again" : "Open Driver Control Panel");
        const QPoint inside(button->width() / 2, button->height() / 2);
        const QPoint outside(button->width() + 5, inside.y());
        const TColor32 idle = FacePixel(button);
        Send(button, QEvent::Enter, inside, Qt::NoButton);
        EXPECT_EQ(button->Tag, kButtonHot);
        const TColor32 hot = FacePixel(button);
        EXPECT_LT(Distance(hot, clAccent32), Distance(idle, clAccent32)) << "the face fills in under the pointer";
        Send(button, QEvent::MouseButtonPress, inside, Qt::LeftButton);
        EXPECT_EQ(button->Tag, kButtonHot | kButtonPressedBit);
        EXPECT_EQ(Distance(FacePixel(button), clAccent32), 0) << "pressed: the face is opaque";
        // Released away from the button: no click, and the look goes back
        // to idle once the pointer has left.
        Send(button, QEvent::MouseButtonRelease, outside, Qt::NoButton);
        EXPECT_EQ(button->Tag, kButtonHot);
        Send(button, QEvent::Leave, outside, Qt::NoButton);
        EXPECT_EQ(button->Tag, kButtonIdle);
        EXPECT_EQ(FacePixel(button), idle);
    }
    EXPECT_EQ(dialog.result(), 0) << "no button was clicked";
    gui_test::Click(dialog.pbCancel, QPoint(5, 5));
    EXPECT_EQ(dialog.result(), 2);
}

TEST_F(AudioDeviceDialogTest, TheWaitCursorShowsWhileTheDeviceListsFill) {
    InstallSimulatedAsio();
    TIOSelect dialog(nullptr);
    dialog.SetAsioGuid(main.fields.AsioGuid);
    std::vector<std::pair<QString, Qt::CursorShape>> seen;
    for (QComboBox* list : {dialog.cbWaveIn, dialog.cbWaveOut, dialog.cbASIOInput, dialog.cbASIOOut}) {
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [&seen, list] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            seen.emplace_back(list->objectName(), cursor != nullptr ? cursor->shape() : Qt::ArrowCursor);
        });
    }
    dialog.SetWaveIDs(0, -1);
    dialog.cbASIODeviceChange();
    ASSERT_FALSE(seen.empty());
    for (const auto& [list, shape] : seen) EXPECT_EQ(shape, Qt::WaitCursor) << qPrintable(list);
    for (const char* list : {"cbWaveIn", "cbWaveOut", "cbASIOInput", "cbASIOOut"})
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return s.first == list; })) << list;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is given back";
}

// Choosing an ASIO driver is the dialog's test of it: a driver that refuses
// or describes no channel leaves nothing to confirm and says why.
TEST_F(AudioDeviceDialogTest, AnAsioDriverThatRefusesOrDescribesNothingSaysSoAndCannotBeConfirmed) {
    InstallSimulatedAsio();
    language.store(2);
    struct Case {
        const char* name;
        bool initSucceeds;
        const char* failCall;
        int32_t failChannel;
        QStringList inputs;
        QString reason;
    };
    const QString refused = GetLangText(1340).replace("%s", AsioErrorText(platform::ASE_NotPresent));
    const QString silent = GetLangText(1340).replace("%s", AsioErrorText(platform::ASE_HWMalfunction));
    const QStringList none{GetLangText(491)};
    for (const Case& c : {Case{"init refused", false, "", -1, none, refused},
                          Case{"no channel described", true, "getChannelInfo", -1, none, silent},
                          Case{"second input not described", true, "getChannelInfo", 1, {"Sim In 1"}, QString()}}) {
        SCOPED_TRACE(c.name);
        platform::SimulatedAsioSetup setup;
        setup.inputs = Channels(2, "Sim In ");
        setup.outputs = Channels(2, "Sim Out ");
        setup.initSucceeds = c.initSucceeds;
        setup.failCall = c.failCall;
        setup.failAt = platform::ASE_HWMalfunction;
        setup.failChannel = c.failChannel;
        platform::SetSimulatedAsio(setup);
        TIOSelect dialog(nullptr);
        dialog.SetInputAssign(1);
        ASSERT_TRUE(dialog.SetAsioGuid(main.fields.AsioGuid));
        dialog.SetAudioMode(1);
        dialog.cbASIODeviceChange();
        EXPECT_EQ(Items(dialog.cbASIOInput), c.inputs);
        const bool usable = c.inputs.first() == "Sim In 1";
        EXPECT_EQ(dialog.GetAsioInId() >= 0, usable);
        EXPECT_EQ(!dialog.pbOk->isHidden(), usable);
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(HoverText(dialog.cbASIOInput), QString()) << "the list's text is whole";
        if (usable)
            EXPECT_TRUE(dialog.lAsioReason->isHidden());
        else
            ExpectReasonWhole(dialog, c.reason);
    }
    language.store(-1);
}

TEST_F(AudioDeviceDialogTest, DriverAndSetupProblemsShowThePlatformBox) {
    InstallSimulatedAsio();
    platform::SimulatedAsioSetup setup;
    setup.initSucceeds = false;
    platform::SetSimulatedAsio(setup);
    TIOSelect dialog(nullptr);
    ASSERT_TRUE(dialog.SetAsioGuid(main.fields.AsioGuid));
    dialog.SetAudioMode(1);
    gui_test::Click(dialog.pbAsioControl, QPoint(5, 5));
    dialog.SetWaveChannel(true, 2);
    const std::vector<platform::MessageRequest> shown = dialogs.messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, platform::MessageKind::Platform);
    EXPECT_EQ(shown[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(shown[0].header, GetLangText(338));
    EXPECT_EQ(shown[0].text, AsioErrorText(platform::ASE_NotPresent));
    EXPECT_EQ(shown[0].owner, nullptr);
    EXPECT_EQ(shown[1].kind, platform::MessageKind::Platform);
    EXPECT_EQ(shown[1].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(shown[1].header, "Wave Setup");
    EXPECT_EQ(shown[1].text, "Invalid Audio Assign, Id: 2");
}

TEST_F(AudioDeviceDialogTest, AnIncompleteAsioChoiceFallsBackToWaveWithAHeaderlessNotice) {
    InstallSimulatedAsio();
    main.fields.IOMode.store(1);
    SetIOSelectShow([](TIOSelect& dialog) {
        dialog.SetAudioMode(1);
        dialog.cbASIOInput->setCurrentIndex(-1);
        return 1;
    });
    aSelectSCExecute();
    EXPECT_EQ(main.fields.IOMode.load(), 0);
    EXPECT_TRUE(main.fields.ASIODeviceName.isEmpty());
    const std::vector<platform::MessageRequest> shown = dialogs.messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, platform::MessageKind::Own);
    EXPECT_EQ(shown[0].header, QString());
    EXPECT_EQ(shown[0].text, GetLangText(46) + "\r\n\r\n" + GetLangText(47));
    EXPECT_EQ(shown[0].leftCaption, QString());
    EXPECT_EQ(shown[0].rightCaption, GetLangText(1054));
    StopAudioIn();  // the wave input the dialog's end started must not outlive the test
}

TEST_F(AudioDeviceDialogTest, GrabsOfHoveredButtonsAndARefusedDriver) {
    InstallSimulatedAsio();
    const QString folder = QStringLiteral(VELTARO_BINARY_DIR) + "/grabs/audio_device_dialog";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int lang : {1, 2}) {
        language.store(lang);
        for (int scheme : {0, 1}) {
            SetColorScheme(scheme);
            TIOSelect dialog(nullptr);
            dialog.SetInputAssign(1);
            dialog.SetWaveIDs(0, -1);
            dialog.SetWaveChannel(true, 1);
            dialog.SetAsioGuid(main.fields.AsioGuid);
            dialog.cbASIODeviceChange();
            dialog.SetAudioMode(1);
            dialog.adjustSize();
            Send(dialog.pbOk, QEvent::Enter, QPoint(5, 5), Qt::NoButton);
            Send(dialog.pbAsioControl, QEvent::Enter, QPoint(5, 5), Qt::NoButton);
            Send(dialog.pbAsioControl, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
            ASSERT_TRUE(dialog.grab().save(folder + QString("/hover_lang%1_scheme%2.png").arg(lang).arg(scheme)));
        }
        platform::SimulatedAsioSetup refusing;
        refusing.initSucceeds = false;
        platform::SetSimulatedAsio(refusing);
        TIOSelect dialog(nullptr);
        dialog.SetAsioGuid(main.fields.AsioGuid);
        dialog.cbASIODeviceChange();
        dialog.SetAudioMode(1);
        dialog.adjustSize();
        ASSERT_TRUE(dialog.grab().save(folder + QString("/refused_driver_lang%1.png").arg(lang)));
        platform::ResetSimulatedAsio();
    }
    SetColorScheme(1);
    language.store(-1);
}
