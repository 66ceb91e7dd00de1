// The MIDI setup dialog offscreen on the loopback device: which tabs show,
// the marking of clashing input ids, Cancel and OK, the input monitor, the
// field popup, and the four pages in both colour schemes as screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <tuple>

#include "remote/midi_loopback_fixture.h"
#include "remote/midi_setup_dialog.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using midi_test::Bytes;
using midi_test::kDesk;

// Each test builds its own TMidiSetup over the fixture's midi object. TearDown destroys the dialog
// before the base fixture tears down, so the dialog's own closing of devices and test mode runs
// first; the end of the OK test checks that closing.
class MidiSetupDialog : public midi_test::MidiLoopbackFixture {
protected:
    void SetUp() override {
        MidiLoopbackFixture::SetUp();
        // English texts and a scale of 1.0 make the expected strings and pixel sizes hold, such as
        // the 550 by 491 window in the screenshot test.
        language.store(kLangEnglish);
        SetUIScale(1.0);
    }
    void TearDown() override {
        dialog.reset();
        MidiLoopbackFixture::TearDown();
    }
    // The dialog is shown and pending events are processed before any check, because isVisible on
    // a control is only true once its window is shown.
    void Open() {
        dialog = std::make_unique<TMidiSetup>(nullptr, midi.get());
        dialog->show();
        QCoreApplication::processEvents();
    }
    // Calls the paint box's click handler directly, with the box as sender, instead of sending a
    // mouse event.
    void Click(TPaintBox32* box) { box->OnClick(box); }
    // setCurrentIndex does not emit activated, which Qt raises only for a user's choice, so the
    // signal is emitted by hand to run the dialog's handlers as a user pick would.
    void Choose(QComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Splits the input monitor's text at newlines; in the traces below each fed message gives a
    // listed line and then an answer line starting with "->".
    QStringList MonitorLines() const { return dialog->mTest->toPlainText().split('\n'); }

    std::unique_ptr<TMidiSetup> dialog;
};

TEST_F(MidiSetupDialog, TabsFollowTheChosenDevicesAndUseMidi) {
    Open();
    TMidiSetup& d = *dialog;
    // With the loopback's devices found and MIDI on, the dialog opens on the input page with all
    // four pages shown.
    EXPECT_EQ(d.pcPages->currentWidget(), d.tsInput);
    for (QWidget* page : {d.tsDevices, d.tsOutput, d.tsCC, d.tsInput}) EXPECT_TRUE(d.pcPages->IsPageVisible(page));
    EXPECT_TRUE(d.lNoMidiIn->isHidden() && d.lNoMidiOut->isHidden()) << "devices were found";
    // Creation closed the input and opened the chosen output.
    EXPECT_FALSE(midi->GetMidiStatus());
    EXPECT_TRUE(midi->OutIsOpen());

    // No output device: its pages go, the open output stays until the end.
    d.pcPages->setCurrentWidget(d.tsOutput);
    // The no-device entry is the last in the list. Its text is compared with language entry 1263
    // rather than a literal, so the check holds in either language.
    Choose(d.cbMidiOutDev, d.cbMidiOutDev->count() - 1);
    EXPECT_EQ(d.cbMidiOutDev->currentText(), GetLangText(1263));
    EXPECT_FALSE(d.pcPages->IsPageVisible(d.tsOutput));
    EXPECT_FALSE(d.pcPages->IsPageVisible(d.tsCC));
    EXPECT_TRUE(midi->OutIsOpen());
    // Choosing no device clears the stored output name, unlike a stored name that merely matches
    // no device, which the next test shows is kept.
    EXPECT_TRUE(midi->GetMidiOutName().isEmpty());

    Choose(d.cbMidiInDev, d.cbMidiInDev->count() - 1);
    EXPECT_FALSE(d.pcPages->IsPageVisible(d.tsInput));
    // Index 0 picks the first real device of each list again; the CC page coming back shows the
    // output pages return once an output is chosen.
    Choose(d.cbMidiInDev, 0);
    Choose(d.cbMidiOutDev, 0);
    EXPECT_TRUE(d.pcPages->IsPageVisible(d.tsCC));

    // "Use MIDI" off: only the device page, which becomes the active one.
    d.pcPages->setCurrentWidget(d.tsCC);
    // Starting from the CC page makes the forced move to the device page visible. With MIDI off
    // the device page itself changes: the input list hides and pbOnlyRun shows.
    Click(d.pbUseMidi);
    EXPECT_FALSE(midi->GetUseMidi());
    EXPECT_EQ(d.pcPages->currentWidget(), d.tsDevices);
    for (QWidget* page : {d.tsOutput, d.tsCC, d.tsInput}) EXPECT_FALSE(d.pcPages->IsPageVisible(page));
    EXPECT_FALSE(d.cbMidiInDev->isVisible());
    EXPECT_TRUE(d.pbOnlyRun->isVisible());
}

// The stored input name is the German no-device text, read while the language is English, so it
// matches no device and no list entry. The dialog then selects the English no-device entries and
// hides the input page, while OK keeps both stored names as they were.
TEST_F(MidiSetupDialog, AStoredNameWithoutItsDeviceChoosesNoDeviceAndIsKept) {
    // Two loopbacks offer the same two names for input and output; UseMidiSystem swaps them in for
    // the fixture's loopback until the last line of the test.
    platform::MidiLoopback two({QStringLiteral("Pad"), kDesk}, {QStringLiteral("Pad"), kDesk});
    platform::UseMidiSystem(&two);
    midi->SetMidiInName(GetLangTextFor(1271, kLangGerman));  // the other language's no-device text
    midi->SetMidiOutName(QStringLiteral("Unplugged"));
    Open();
    EXPECT_EQ(dialog->cbMidiInDev->currentText(), GetLangText(1271));
    EXPECT_EQ(dialog->cbMidiOutDev->currentText(), GetLangText(1263));
    EXPECT_FALSE(dialog->pcPages->IsPageVisible(dialog->tsInput));
    // The stored output name matched no device, so creation opened no output.
    EXPECT_FALSE(midi->OutIsOpen());
    Click(dialog->pBOk);
    EXPECT_EQ(dialog->result(), 1);
    // OK writes back the stored names, not the no-device entries shown in the lists.
    EXPECT_EQ(midi->GetMidiInName(), GetLangTextFor(1271, kLangGerman));
    EXPECT_EQ(midi->GetMidiOutName(), QStringLiteral("Unplugged"));
    dialog.reset();

    // A case-different stored name finds its device.
    midi->SetMidiInName(QStringLiteral("desk"));
    Open();
    EXPECT_EQ(dialog->cbMidiInDev->currentText(), kDesk);
    dialog.reset();

    // No devices at all: empty lists count as no device.
    platform::MidiLoopback none({}, {});
    platform::UseMidiSystem(&none);
    Open();
    // With empty lists not even a no-device entry is added, so the count is 0 and both device
    // pages are hidden.
    EXPECT_EQ(dialog->cbMidiInDev->count(), 0);
    EXPECT_FALSE(dialog->pcPages->IsPageVisible(dialog->tsInput));
    EXPECT_FALSE(dialog->pcPages->IsPageVisible(dialog->tsOutput));
    Click(dialog->pBOk);
    // OK with nothing to choose from leaves the stored input name untouched.
    EXPECT_EQ(midi->GetMidiInName(), QStringLiteral("desk"));
    dialog.reset();
    // Puts the fixture's loopback back before two and none, locals of this test, go out of scope.
    platform::UseMidiSystem(&loopback);
}

// The start, stop and sync input ids are compared pairwise, and each field sharing its value with
// another gets a red base. Setting stop to start marks start and stop only. Setting sync to start
// too marks all three. Stop 100 and sync 101 then clear every mark, which needs start to hold
// neither value.
TEST_F(MidiSetupDialog, ClashingInputIdsAreMarkedRed) {
    Open();
    TMidiSetup& d = *dialog;
    const QColor red = QColorOf(clRed);
    // Reads the Base role of the spin box's palette and compares it with clRed resolved through
    // QColorOf.
    const auto isRed = [&red](QSpinBox* field) { return field->palette().color(QPalette::Base) == red; };
    EXPECT_FALSE(isRed(d.seInStart) || isRed(d.seInStop) || isRed(d.seInSync));
    d.seInStop->setValue(d.seInStart->value());
    EXPECT_TRUE(isRed(d.seInStart));
    EXPECT_TRUE(isRed(d.seInStop));
    EXPECT_FALSE(isRed(d.seInSync));
    d.seInSync->setValue(d.seInStart->value());
    EXPECT_TRUE(isRed(d.seInSync));
    d.seInStop->setValue(100);
    d.seInSync->setValue(101);
    EXPECT_FALSE(isRed(d.seInStart) || isRed(d.seInStop) || isRed(d.seInSync));

    // The system-exclusive modes take a device id and no stop note.
    Choose(d.cbStart, d.cbStart->findData(kMidiInMachineControl));
    EXPECT_EQ(d.lInStart->text(), GetLangText(1276));
    EXPECT_EQ(d.seInStart->maximum(), 0x6F);
    EXPECT_FALSE(d.seInStop->isVisible());
}

// Output-side edits reach the midi object at once, which is why the settings differ before Cancel;
// Cancel puts back the copy taken before opening. Input channel, ids and mode stay in the dialog
// until OK writes them.
TEST_F(MidiSetupDialog, CancelRestoresEverySettingAndOkTakesTheInputSettings) {
    // A by-value copy of all settings, compared with operator== after Cancel.
    const TMidiSettings before = midi->Settings();
    Open();
    TMidiSetup& d = *dialog;
    Click(d.pbOnlyRun);
    Click(d.pbFeedback);
    Click(d.pbSend[1]);
    Click(d.pbUseCC[4]);
    Click(d.pbInSync);
    d.seNotes[4]->setValue(77);
    d.seCC[0]->setValue(5);
    d.seInfoKanal->setValue(3);
    d.seOutKanal->setValue(9);
    d.seInSync->setValue(90);
    Choose(d.cbOutMode, 1);
    Click(d.pbUseMidi);
    // Shows the edits were applied live, so equality after Cancel proves a restore and not an
    // untouched state.
    EXPECT_FALSE(midi->Settings() == before);
    Click(d.pbCancel);
    EXPECT_EQ(d.result(), 2);
    EXPECT_TRUE(midi->Settings() == before);
    dialog.reset();

    Open();
    dialog->seInKanal->setValue(5);
    dialog->seInStart->setValue(60);
    dialog->seInStop->setValue(61);
    Choose(dialog->cbStart, dialog->cbStart->findData(kMidiInVelocity));
    EXPECT_EQ(midi->GetInMidiKanal(), 1);  // input settings wait for OK
    Click(dialog->pBOk);
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(midi->GetInMidiKanal(), 5);
    EXPECT_EQ(midi->GetInIdOn(), 60);
    EXPECT_EQ(midi->GetInIdOff(), 61);
    EXPECT_EQ(midi->GetInModeId(), kMidiInVelocity);
    dialog.reset();
    // Closing the dialog closed both devices and ended the test mode.
    EXPECT_FALSE(midi->OutIsOpen());
    EXPECT_FALSE(midi->GetMidiStatus());
    EXPECT_FALSE(midi->GetTestMode());
}

// Test mode opens the input, sends its messages to the dialog's window handle and lists each one
// with the answer it triggers; answers go out on the output.
TEST_F(MidiSetupDialog, MonitorListsInputAndAnswersStartAndStop) {
    Open();
    TMidiSetup& d = *dialog;
    // Drops what the loopback recorded as sent so far, so only answers to the fed messages are
    // compared.
    loopback.ClearSent();
    Click(d.pbInTest);
    ASSERT_TRUE(midi->GetMidiStatus());
    EXPECT_EQ(midi->GetMessageHandle(), d.Handle());
    EXPECT_TRUE(midi->GetTestMode());

    loopback.Feed(kDesk, Bytes({0x90, 40, 100}));
    loopback.Feed(kDesk, Bytes({0x90, 40, 0}));
    loopback.Feed(kDesk, Bytes({0x80, 41, 0}));
    loopback.Feed(kDesk, Bytes({0x92, 41, 100}));  // another channel: no feedback
    loopback.Feed(kDesk, Bytes({0x90, 42, 100}));
    // The fed messages are only listed after pending events are processed.
    QCoreApplication::processEvents();
    // Worked trace: status 0x90 is listed as channel 1 and 0x92 as channel 3. Note 40 starts even
    // with velocity 0, note 41 off ends, and note 42 asks for sync. The wrong-channel message gets
    // an empty answer.
    EXPECT_EQ(MonitorLines(), QStringList({"Channel: 1, Note 40 ON, Velocity: 100", "-> Start Measurement",
                                           "Channel: 1, Note 40 ON, Velocity: 0", "-> Start Measurement",
                                           "Channel: 1, Note 41 OFF", "-> End Measurement",
                                           "Wrong MIDI Channel 3", "-> ", "Channel: 1, Note 42 ON, Velocity: 100",
                                           "-> Sync request"}));
    // Three messages went out, one for each of the two starts and one for the end; the sync
    // request and the wrong-channel message sent nothing.
    EXPECT_EQ(loopback.SentHex(), QStringList({"90 28 7F", "90 28 7F", "80 28 00"}));

    // A mode change ends the test; in the machine-control mode a
    // system-exclusive start is listed with its blank and answered.
    Choose(d.cbStart, d.cbStart->findData(kMidiInMachineControl));
    EXPECT_FALSE(midi->GetMidiStatus());
    EXPECT_FALSE(midi->GetTestMode());
    loopback.ClearSent();
    Click(d.pbInTest);
    ASSERT_TRUE(midi->GetMidiStatus());
    // The first message carries 7F in its device byte and is answered as a start. The second
    // carries 05 and is listed with "Device Id differs" without an answer, which leaves one sent
    // message.
    loopback.Feed(kDesk, Bytes({0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}));
    loopback.Feed(kDesk, Bytes({0xF0, 0x7F, 0x05, 0x06, 0x01, 0xF7}));
    QCoreApplication::processEvents();
    const QStringList lines = MonitorLines();
    ASSERT_EQ(lines.size(), 4);
    // The hex dump puts a space after every byte, the last one included.
    EXPECT_EQ(lines[0], QStringLiteral("F0 7F 7F 06 02 F7 "));
    EXPECT_EQ(lines[1], QStringLiteral("-> Start Measurement"));
    EXPECT_EQ(lines[3], QStringLiteral("-> Device Id differs"));
    EXPECT_EQ(loopback.SentHex(), QStringList({"90 28 7F"}));

    Click(d.pbInTest);  // ends the test
    EXPECT_FALSE(midi->GetMidiStatus());
    EXPECT_FALSE(midi->GetTestMode());

    // A failed start leaves the test off.
    loopback.Unplug(kDesk);
    Click(d.pbInTest);
    EXPECT_FALSE(midi->GetMidiStatus());
    EXPECT_FALSE(midi->GetTestMode());
}

TEST_F(MidiSetupDialog, FieldPopupSuggestsAndTests) {
    // Sending is on for every quantity except index 1.
    for (int q = 0; q < kMidiQuantities; ++q) midi->SetSendEnable(q, q != 1);
    Open();
    TMidiSetup& d = *dialog;
    // The next note: below the second one for the first field, above the
    // previous one for the others, held within 0..127.
    struct Next {
        int32_t tag;
        int neighbour;
        int expected;
    } const cases[] = {{0, 0, 0}, {0, 50, 49}, {1, 127, 127}, {1, 10, 11}, {8, 126, 127}};
    for (const Next& c : cases) {
        // Sets the neighbour the rule reads: field 1 for tag 0, field tag-1 otherwise.
        d.seNotes[c.tag == 0 ? 1 : c.tag - 1]->setValue(c.neighbour);
        d.PrepareFieldMenu(c.tag);
        // The next-note entry is shown for these tags and carries the computed note as its action
        // data.
        EXPECT_TRUE(d.pmOmNext->isVisible());
        EXPECT_EQ(d.pmOmNext->data().toInt(), c.expected) << c.tag << " " << c.neighbour;
    }
    d.PrepareFieldMenu(5);
    // Emitting the menu's triggered signal with an action stands in for the user choosing it; tag
    // 5's next-note entry stores one above field 4.
    d.pmOutMapping->triggered(d.pmOmNext);
    EXPECT_EQ(midi->GetOutMapping(5), d.seNotes[4]->value() + 1);
    // The value entry at index 5 stores its own value, 120 here.
    d.pmOutMapping->triggered(d.pmOmValues[5]);
    EXPECT_EQ(midi->GetOutMapping(5), 120);

    // For tag 17 the menu hides the next-note and value entries and relabels the test entry with
    // language entry 1291.
    d.PrepareFieldMenu(17);
    EXPECT_FALSE(d.pmOmNext->isVisible());
    EXPECT_FALSE(d.pmOmValues[5]->isVisible());
    EXPECT_EQ(d.pmOmTestOn->text(), GetLangText(1291));

    // Worked trace of six triggers giving four messages: tag 0 on sends one, tag 4 on and off send
    // nothing, tag 9 off sends one, and tag 16 on and off send one each.
    loopback.ClearSent();
    d.PrepareFieldMenu(0);
    d.pmOutMapping->triggered(d.pmOmTestOn);
    d.PrepareFieldMenu(4);  // the short-term Leq row does not send
    d.pmOutMapping->triggered(d.pmOmTestOn);
    d.pmOutMapping->triggered(d.pmOmTestOff);
    d.PrepareFieldMenu(9);
    d.pmOutMapping->triggered(d.pmOmTestOff);
    d.PrepareFieldMenu(16);
    d.pmOutMapping->triggered(d.pmOmTestOn);
    d.pmOutMapping->triggered(d.pmOmTestOff);
    EXPECT_EQ(loopback.SentHex(), QStringList({"90 0A 7F", "80 28 00", "B0 10 14", "B0 10 46"}));
}

// --- Layout and screenshots ------------------------------------------------------

QString ShotPath(const QString& file) {
    // Screenshots go to the folder named by VELTARO_SCREENSHOT_DIR when it is set, otherwise to
    // the build folder compiled in.
    const QString dir = qEnvironmentVariableIsSet("VELTARO_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("VELTARO_SCREENSHOT_DIR")
                            : QStringLiteral(VELTARO_BINARY_DIR);
    return QDir(dir).filePath(file);
}

// Every shown control of the page lies inside it and overlaps no other.
void ExpectTidy(QWidget* page, const char* name) {
    // Only direct children are judged, so controls inside a container count through the
    // container's rectangle.
    std::vector<QWidget*> shown;
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) shown.push_back(child);
    // An ASSERT inside a void helper returns only from this helper; the calling test carries on.
    ASSERT_FALSE(shown.empty()) << name;
    for (size_t i = 0; i < shown.size(); ++i) {
        const QRect r = shown[i]->geometry();
        EXPECT_TRUE(page->rect().contains(r)) << name << " " << shown[i]->metaObject()->className();
        // Each pair is compared once: every control against those after it.
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(r.intersects(shown[j]->geometry()))
                << name << ": " << shown[i]->metaObject()->className() << " at " << r.x() << "," << r.y()
                << " and " << shown[j]->metaObject()->className() << " at " << shown[j]->x() << ","
                << shown[j]->y();
    }
}

// The test parameter is the colour scheme.
class MidiSetupScreens : public MidiSetupDialog, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        MidiSetupDialog::SetUp();
        // The scheme is set before Open, so the dialog is built in it.
        SetColorScheme(GetParam());
    }
    void TearDown() override {
        MidiSetupDialog::TearDown();
        // Whichever scheme the parameter chose, dark is restored for the tests that run
        // afterwards.
        SetColorScheme(kSchemeDark);
    }
};

TEST_P(MidiSetupScreens, FourPagesFitAndAreSaved) {
    // Sending is enabled for every quantity, so both schemes are checked and saved with the same
    // settings.
    for (int q = 0; q < kMidiQuantities; ++q) midi->SetSendEnable(q, true);
    Open();
    TMidiSetup& d = *dialog;
    EXPECT_EQ(d.width(), 550);
    EXPECT_EQ(d.height(), 491);
    const char* names[] = {"devices", "output", "cc", "input"};
    const QWidget* pages[] = {d.tsDevices, d.tsOutput, d.tsCC, d.tsInput};
    for (int i = 0; i < 4; ++i) {
        // The page array is const, so the cast is needed for setCurrentWidget and ExpectTidy.
        d.pcPages->setCurrentWidget(const_cast<QWidget*>(pages[i]));
        // Lets the newly current page lay out before its geometry is checked and grabbed.
        QCoreApplication::processEvents();
        ExpectTidy(const_cast<QWidget*>(pages[i]), names[i]);
        const QImage shot = d.grab().toImage();
        // The page shows the scheme's background.
        EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() / 2), QColorOf(clBack)) << names[i];
        // Produces names such as midi_setup_cc_light.png; a failed save stops the test.
        ASSERT_TRUE(shot.save(ShotPath(QStringLiteral("midi_setup_%1_%2.png")
                                           .arg(QLatin1String(names[i]))
                                           .arg(GetParam() == kSchemeLight ? "light" : "dark"))));
    }
    // The input page: the test button in the bottom-right corner, the memo
    // beside it down to the bottom.
    const QRect button = d.pbInTest->geometry();
    // QRect::right is left plus width minus one, so a right edge at width minus 9 leaves the last
    // 8 pixel columns of the page free.
    EXPECT_EQ(button.right(), d.tsInput->width() - 9);
    EXPECT_LT(d.mTest->geometry().right(), button.left());
}

// Each screenshot test runs once in the light scheme and once in the dark one.
INSTANTIATE_TEST_SUITE_P(Schemes, MidiSetupScreens, ::testing::Values(kSchemeLight, kSchemeDark));

// With no device of either kind the empty lists are explained beside them,
// in the page's room and in whole words, in both languages.
class MidiSetupWithoutDevices : public MidiSetupDialog,
                                public ::testing::WithParamInterface<std::tuple<int32_t, int32_t>> {
protected:
    // The base SetUp stores English first; this one then sets the language and scheme from the
    // parameter and swaps in the empty system before any dialog opens.
    void SetUp() override {
        MidiSetupDialog::SetUp();
        SetColorScheme(std::get<0>(GetParam()));
        language.store(std::get<1>(GetParam()));
        platform::UseMidiSystem(&none_);
    }
    void TearDown() override {
        MidiSetupDialog::TearDown();
        // Puts the fixture's loopback back after the base TearDown has destroyed the dialog, while
        // none_ still exists.
        platform::UseMidiSystem(&loopback);
        SetColorScheme(kSchemeDark);
        language.store(kLangEnglish);
    }
    // An empty loopback, with no input and no output devices.
    platform::MidiLoopback none_{QStringList(), QStringList()};
};

TEST_P(MidiSetupWithoutDevices, TheEmptyListsAreExplained) {
    const bool german = std::get<1>(GetParam()) == kLangGerman;
    // MIDI is on, so the device lists and their hints are shown.
    midi->SetUseMidi(true);
    Open();
    TMidiSetup& d = *dialog;
    d.pcPages->setCurrentWidget(d.tsDevices);
    QCoreApplication::processEvents();
    ASSERT_EQ(d.cbMidiInDev->count(), 0);
    ASSERT_EQ(d.cbMidiOutDev->count(), 0);
    const struct {
        QLabel* hint;
        QComboBox* list;
        QString text;
    } rows[] = {
        {d.lNoMidiIn, d.cbMidiInDev, german ? "Kein MIDI-Eingabegerät gefunden" : "No MIDI input device found"},
        {d.lNoMidiOut, d.cbMidiOutDev, german ? "Kein MIDI-Ausgabegerät gefunden" : "No MIDI output device found"},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(row.hint->isVisible()) << row.text.toStdString();
        EXPECT_EQ(row.hint->text(), row.text);
        // Beside its list: level with it, to its right.
        EXPECT_GT(row.hint->x(), row.list->geometry().right());
        EXPECT_EQ(row.hint->geometry().center().y(), row.list->geometry().center().y()) << row.text.toStdString();
        const QFontMetrics metrics(row.hint->font());
        // Every word fits the hint's width, so wrapping breaks only between words.
        for (const QString& word : row.text.split(' '))
            EXPECT_LE(metrics.horizontalAdvance(word), row.hint->width()) << word.toStdString();
        // The height covers the wrapped text, so no line is cut off.
        EXPECT_GE(row.hint->height(), row.hint->heightForWidth(row.hint->width()));
    }
    ExpectTidy(d.tsDevices, "devices without devices");
    // Produces names such as midi_setup_no_devices_light_de.png.
    ASSERT_TRUE(d.grab().toImage().save(ShotPath(QStringLiteral("midi_setup_no_devices_%1_%2.png")
                                                     .arg(std::get<0>(GetParam()) == kSchemeLight ? "light" : "dark")
                                                     .arg(german ? "de" : "en"))));

    // Without MIDI the lists go, and their hints with them.
    Click(d.pbUseMidi);
    EXPECT_TRUE(d.lNoMidiIn->isHidden());
    EXPECT_TRUE(d.lNoMidiOut->isHidden());
}

// Four runs: each scheme with each language.
INSTANTIATE_TEST_SUITE_P(SchemesAndLanguages, MidiSetupWithoutDevices,
                         ::testing::Combine(::testing::Values(kSchemeLight, kSchemeDark),
                                            ::testing::Values(kLangEnglish, kLangGerman)));

}  // namespace
