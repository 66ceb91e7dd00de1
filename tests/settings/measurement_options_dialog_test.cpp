// The measurement options edit the user preset live in the preset handler:
// the lists, the warning/limit pairs, the checks and the monitored limits.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

#include "platform/user_dialogs.h"
#include "settings/measurement_options_dialog.h"
#include "settings/tick_rows.h"
#include "store/preset_handler.h"
#include "support/as_desktop_user.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using M = TOptionenMessung;

// Each test gets its own temporary folder and a preset handler over its defaults and user
// subfolders. The user preset in slot -2 starts as the DIN preset, marked as the user's, with the
// link off and every name field set to Mine. It is published through presetHandler, so the
// dialog's edits land in it.
class MeasurementOptions : public ::testing::Test {
protected:
    void SetUp() override {
        // The test application has to exist before the handler and any dialog create Qt objects.
        gui_test::App();
        // Every test starts in the same language, the one the expected texts assume; the
        // save-failure tests switch to another one themselves.
        language.store(2);
        // File choosers and message boxes go to the scripted double. A test queues each answer
        // before the call that asks, then reads back the requests and messages it recorded.
        platform::SetUserDialogs(&dialogs);
        handler = std::make_unique<TVTPresetHandler>(dir.filePath("defaults"), dir.filePath("user"));
        // The user subfolder has to exist for saves into it to succeed; one test later takes away
        // its write right.
        QDir().mkpath(dir.filePath("user"));
        TVTPreset user = InitDinPreset();
        user.isUser = true;
        // Starting unlinked lets the link test see its click take effect.
        user.linkLeqK = false;
        // A marker that later checks compare against, to see that the stored names were not
        // replaced.
        user.vor = user.InfoD = user.InfoE = QStringLiteral("Mine");
        handler->SetPreset(-2, user);
        // The shared pointer holds the handler without owning it. TearDown clears it before the
        // fixture's members, the handler among them, are destroyed.
        presetHandler.store(handler.get());
    }
    void TearDown() override {
        // Cleared first, so nothing reaches a handler that is about to go away.
        presetHandler.store(nullptr);
        platform::SetUserDialogs(nullptr);
    }
    // Returns a copy of the user preset as it stands now, so each call sees every edit made since
    // the last one.
    TVTPreset Stored() const { return handler->GetPreset(-2); }
    // Read, change, write back. Tests use it before building the dialog, so InitUserPreset starts
    // from the changed preset.
    void WithStored(const std::function<void(TVTPreset&)>& change) {
        TVTPreset p = Stored();
        change(p);
        handler->SetPreset(-2, p);
    }

    // Declared first so it is destroyed last, after the handler that writes into it.
    QTemporaryDir dir;
    platform::ScriptedDialogs dialogs;
    std::unique_ptr<TVTPresetHandler> handler;
};

TEST_F(MeasurementOptions, WarningAndLimitStayApartWithinTheRange) {
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    // Raising the warning to the top of the range pushes the limit up: the limit ends on 170 and
    // the warning gives way to 169. These tests take 30 and 170 as the ends of the range.
    d.SetSpin(M::seAGelb, 170);
    EXPECT_EQ(Stored().messungen[kPresetEntryLeq].Gelb, 169);
    EXPECT_EQ(Stored().messungen[kPresetEntryLeq].Rot, 170);
    // The mirror case at the bottom: a limit of 30 leaves the warning on 30 and lifts the limit to
    // 31.
    d.SetSpin(M::seCrot, 30);
    EXPECT_EQ(Stored().messungen[kPresetEntryPeak].Gelb, 30);
    EXPECT_EQ(Stored().messungen[kPresetEntryPeak].Rot, 31);
    // The limit popup acts only on a field that had the focus: 135 dB,
    // which no field holds, changes nothing before one had it.
    const TVTPreset beforeFocus = Stored();
    // No field has been entered yet, so the choice is dropped and the stored preset stays equal to
    // the copy.
    d.ChooseLimit(135);
    EXPECT_EQ(Stored(), beforeFocus);
    // No field shows the value either; the loop covers every spin index the dialog declares.
    for (int spin = 0; spin < M::kSpinCount; ++spin)
        EXPECT_NE(d.SpinBox(static_cast<M::Spin>(spin))->value(), 135) << "field " << spin;
    // Entering the K limit field makes it the target, so the next choice goes to that field and
    // into the LeqK entry.
    d.EnterSpin(M::seKRot);
    d.ChooseLimit(120);
    EXPECT_EQ(Stored().messungen[kPresetEntryLeqK].Rot, 120);
}

// A partner already at the end of the range cannot make room: the changed
// field gives way, so warning and limit never end equal.
TEST_F(MeasurementOptions, APairAtTheEndOfTheRangeStaysApart) {
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    // Each row sets the first field of a pair, then the second to the same value, so the second is
    // changed while its partner sits at the end. Row one: limit 170, then warning 170, stores 169
    // and 170. The rows share one dialog, so a later row on an entry starts from what the earlier
    // row stored.
    const struct {
        M::Spin first, second;
        int firstValue, secondValue;
        int entry;
        double warning, limit;
    } cases[] = {
        {M::seARot, M::seAGelb, 170, 170, kPresetEntryLeq, 169, 170},
        {M::seKRot, M::seKGelb, 170, 170, kPresetEntryLeqK, 169, 170},
        {M::seCrot, M::seCGelb, 170, 170, kPresetEntryPeak, 169, 170},
        {M::seAGelb, M::seARot, 30, 30, kPresetEntryLeq, 30, 31},
        {M::seKGelb, M::seKRot, 30, 30, kPresetEntryLeqK, 30, 31},
        {M::seCGelb, M::seCrot, 30, 30, kPresetEntryPeak, 30, 31},
    };
    for (const auto& c : cases) {
        d.SetSpin(c.first, c.firstValue);
        d.SetSpin(c.second, c.secondValue);
        const auto stored = Stored().messungen[c.entry];  // a copy: Stored() gives a temporary
        EXPECT_EQ(stored.Gelb, c.warning) << "entry " << c.entry;
        EXPECT_EQ(stored.Rot, c.limit) << "entry " << c.entry;
    }
}

TEST_F(MeasurementOptions, TheLinkCarriesTheLeqOverToTheShortTermLeq) {
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    // The preset starts unlinked from SetUp, so this click switches the link on, and the linked K
    // warning field is then disabled.
    d.ClickTick(M::CheckLinkLeq);
    EXPECT_TRUE(Stored().linkLeqK);
    EXPECT_FALSE(d.SpinBox(M::seKGelb)->isEnabled());
    // Asserted, since the checks that follow rely on filter item 2 being chosen.
    ASSERT_TRUE(d.ChooseItem(M::cbLEQFilter, 2));
    d.SetSpin(M::seARot, 105);
    d.ChooseItem(M::cbLeq10, 60);
    // All three Leq edits, filter 2, limit 105 and duration 60, are expected in the LeqK entry as
    // well.
    const TVTPreset p = Stored();
    EXPECT_EQ(p.messungen[kPresetEntryLeqK].Filter, 2);
    EXPECT_EQ(p.messungen[kPresetEntryLeqK].Rot, 105);
    EXPECT_EQ(p.messungen[kPresetEntryLeqK].Dauer, 60);
}

TEST_F(MeasurementOptions, TheClosingCalibrationExcludesEndingDirectly) {
    // The closing check starts off and direct ending starts on, so the AutoEnd tick is shown
    // selected.
    WithStored([](TVTPreset& p) {
        p.offCheck = false;
        p.endDirect = true;
    });
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    EXPECT_TRUE(d.Box(M::CheckAutoEnd).GetIsSelected());
    // Ticking the closing calibration disables AutoEnd and clears the stored direct ending at
    // once.
    d.ClickTick(M::CheckKalEnde);
    EXPECT_FALSE(d.Box(M::CheckAutoEnd).GetIsEnabled());
    EXPECT_FALSE(Stored().endDirect);
    // A click on the disabled tick changes nothing.
    d.ClickTick(M::CheckAutoEnd);
    EXPECT_FALSE(Stored().endDirect);
    // Unticking enables AutoEnd again but leaves it unselected: the cleared value is not restored.
    d.ClickTick(M::CheckKalEnde);
    EXPECT_TRUE(d.Box(M::CheckAutoEnd).GetIsEnabled());
    EXPECT_FALSE(d.Box(M::CheckAutoEnd).GetIsSelected());
}

TEST_F(MeasurementOptions, TheLastMonitoredLimitComesBackAtOnce) {
    // Statuses 1, 0 and 2 are written by position before the dialog opens.
    WithStored([](TVTPreset& p) {
        p.messungen[0].Status = 1;
        p.messungen[1].Status = 0;
        p.messungen[2].Status = 2;
    });
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    // Unticking the peak monitoring leaves the peak entry at 0 and gives 2 to the Leq entry. Its
    // tick comes on and CheckPLeq goes off, so a monitored limit remains.
    d.ClickTick(M::CheckUePeak);
    EXPECT_EQ(Stored().messungen[kPresetEntryPeak].Status, 0);
    EXPECT_EQ(Stored().messungen[kPresetEntryLeq].Status, 2);
    EXPECT_TRUE(d.Box(M::CheckUeLeq).GetIsSelected());
    EXPECT_FALSE(d.Box(M::CheckPLeq).GetIsSelected());
}

TEST_F(MeasurementOptions, UnknownStoredValuesAreShownCorrectedAndWrittenOnOk) {
    WithStored([](TVTPreset& p) {
        // Neither duration 100 nor filter 3 is an item of its list.
        p.messungen[kPresetEntryPeak].Dauer = 100;
        p.messungen[kPresetEntryPeak].Filter = 3;
    });
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    // The lists show the items they fall back to, 1680 and 2, while the stored preset keeps 100
    // until OK.
    EXPECT_EQ(d.ListBox(M::cbMittelung)->currentData().toInt(), 1680);
    EXPECT_EQ(d.ListBox(M::cbPeakMode)->currentData().toInt(), 2);
    EXPECT_EQ(Stored().messungen[kPresetEntryPeak].Dauer, 100);
    // Confirm writes the shown values back, replacing both unknown ones.
    d.Confirm();
    EXPECT_EQ(Stored().messungen[kPresetEntryPeak].Dauer, 1680);
    EXPECT_EQ(Stored().messungen[kPresetEntryPeak].Filter, 2);
}

// Enter presses OK from the list the user last looked at.
void PressOk(M& d) {
    // The dialog is shown and active so that the focus and the key reach it. processEvents lets
    // the focus change settle before Return is sent to the list.
    d.show();
    d.activateWindow();
    QWidget* list = d.ListBox(M::cbLEQTime);
    list->setFocus();
    QApplication::processEvents();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
}

// A Leq duration from an older preset (a code of the old list, or a value
// no item carries) is what the list shows, and OK stores that, whether the
// preset came with the opened dialog or through its Load button; the
// whole measurement and the offered durations stay as they are.
TEST_F(MeasurementOptions, AnOlderLeqDurationIsStoredOnOkAsTheItemShown) {
    // Each row holds the duration stored, the value OK must store, and the text id of the item the
    // list must show. Codes 0 to 6 each have an item; 30, -1 and -30 show the same item as code 6,
    // and 45 the same as code 5. -2 and 7200 are kept as they are.
    const struct {
        int32_t stored;
        int32_t shown;
        int32_t textId;
    } cases[] = {
        {0, 1800, 276},   {1, 3600, 277},   {2, -60, 279},    {3, -300, 280},   {4, -600, 281},
        {5, -1800, 283},  {6, -3600, 284},  {30, -3600, 284}, {-1, -3600, 284}, {-30, -3600, 284},
        {45, -1800, 283}, {-2, -2, 716},    {7200, 7200, 278},
    };
    // Every case runs twice: once with the duration already in the preset when the dialog opens,
    // once loaded through Load from a file after it opened.
    for (const bool loaded : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "stored " << c.stored << (loaded ? ", loaded from a file" : ""));
            // Kept and put back at the end of the iteration, so each case starts from the SetUp
            // preset.
            const TVTPreset keep = Stored();
            if (!loaded) WithStored([&c](TVTPreset& p) { p.messungen[kPresetEntryLeq].Dauer = c.stored; });
            M d(nullptr, 96);
            d.InitUserPreset(Stored());
            if (loaded) {
                const QString older = dir.filePath("older.vup");
                QFile file(older);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // A file holding only the section and the duration key, in CRLF lines and Latin-1;
                // the test expects it to reach the Leq entry.
                file.write(QStringLiteral("[Messung 1]\r\nDauer=%1\r\n").arg(c.stored).toLatin1());
                file.close();
                // Queued before Load, which asks for the file to open.
                dialogs.ScriptOpenFile(older);
                d.Load();
            }
            EXPECT_EQ(d.ListBox(M::cbLEQTime)->currentText(), GetLangText(c.textId));
            // OK through Enter; result 1 is the accepted dialog.
            PressOk(d);
            EXPECT_EQ(d.result(), 1);
            EXPECT_EQ(Stored().messungen[kPresetEntryLeq].Dauer, c.shown);
            handler->SetPreset(-2, keep);
        }
    }
}

TEST_F(MeasurementOptions, SaveProposesAListedFileNameAndWritesIt) {
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    // The info text carries a slash and a tab. It is stored unchanged, but the proposed file name
    // leaves both out: ClubHallNight.vup.
    d.SetInfoText(QStringLiteral("Club/Hall\tNight"));
    EXPECT_EQ(Stored().InfoE, QStringLiteral("Club/Hall\tNight"));
    const QString target = dir.filePath("user/club.vup");
    // The scripted answer picks a name other than the proposed one; the stored fn then holds just
    // that file's name, without its folder.
    dialogs.ScriptSaveFile(target);
    d.Save();
    ASSERT_EQ(dialogs.saveFileRequests().size(), 1u);
    EXPECT_EQ(dialogs.saveFileRequests()[0].fileName, QStringLiteral("ClubHallNight.vup"));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(Stored().fn, QStringLiteral("club.vup"));
}

TEST_F(MeasurementOptions, AFailedSaveIsToldInTheUserLanguage) {
    // Switches to the language the expected message text below is written in.
    language.store(1);
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    // The folder does not exist, so the write fails.
    const QString target = dir.filePath("nowhere/club.vup");
    dialogs.ScriptSaveFile(target);
    // Queued answer for the message box the failure raises.
    dialogs.ScriptMessage(platform::kMessageRight);
    d.Save();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QString told = dialogs.messages()[0].text;
    // Only the start is compared; the rest carries the reason.
    EXPECT_TRUE(told.startsWith(QStringLiteral("Die Vorgabe konnte nicht als \"%1\"").arg(target))) << told.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

// The reason follows in the user's language too, not in the system's.
TEST_F(MeasurementOptions, ASaveIntoAFolderTheUserMayNotWriteGivesTheReasonInTheUserLanguage) {
    language.store(1);
    // The temporary folder is opened to others so the desktop user reaches the user folder, which
    // is then made read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath("user");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    const QString target = folder + "/DIN 15905-5.vup";
    dialogs.ScriptSaveFile(target);
    dialogs.ScriptMessage(platform::kMessageRight);
    {
        // Save runs with the desktop user's file rights only inside this block. There the 0555
        // folder refuses the temporary file the message names.
        test_support::DesktopUserFileRights asUser;
        d.Save();
    }
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The whole message is compared, reason included, with both the target and the folder in it.
    EXPECT_EQ(dialogs.messages()[0].text,
              QString::fromUtf8("Die Vorgabe konnte nicht als \"%1\" gespeichert werden. Grund: in %2 kann keine "
                                "temporäre Datei angelegt werden: keine Berechtigung")
                  .arg(target, folder));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(MeasurementOptions, LoadPutsTheFileIntoTheUserPresetAndTheFields) {
    // The file's preset is put into slot -2, saved to a file, and the original is put back, so the
    // dialog opens on the original.
    TVTPreset file = Stored();
    file.vor = file.InfoD = file.InfoE = QStringLiteral("Open air");
    file.messungen[kPresetEntryLeq].Rot = 97;
    file.messungen[kPresetEntryLeq].Status = 1;
    file.messungen[kPresetEntryPeak].Status = 2;
    // Expected to show as one decimal in the dialog.
    file.naKoS = 1;
    file.leqColorMode = 2;
    const TVTPreset keep = Stored();
    handler->SetPreset(-2, file);
    const QString path = dir.filePath("elsewhere.vup");
    ASSERT_TRUE(handler->SavePresetToFile(path, -2));
    handler->SetPreset(-2, keep);

    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    dialogs.ScriptOpenFile(path);
    d.Load();
    ASSERT_EQ(dialogs.openFileRequests().size(), 1u);
    // The chooser starts in the handler's preset folder.
    EXPECT_EQ(dialogs.openFileRequests()[0].startFolder, handler->GetPresetDir());
    EXPECT_EQ(Stored().vor, QStringLiteral("Open air"));
    EXPECT_EQ(d.SpinBox(M::seARot)->value(), 97);
    EXPECT_EQ(d.GetDecimals(), 1);
    EXPECT_TRUE(d.Box(M::CheckPLeq).GetIsSelected());
    EXPECT_TRUE(d.Box(M::CheckUePeak).GetIsSelected());
    EXPECT_TRUE(d.Box(M::CheckUsePreV).GetIsSelected());
    // Unticking the option turns leqColorMode 2 into 1, and the loaded limit 97 stays stored.
    d.ClickTick(M::CheckUsePreV);
    EXPECT_EQ(Stored().leqColorMode, 1);
    EXPECT_EQ(Stored().messungen[kPresetEntryLeq].Rot, 97);
}

// The limit popup acts on the field the user entered.
TEST_F(MeasurementOptions, TheLimitPopupSetsTheEnteredField) {
    M d(nullptr, 96);
    d.InitUserPreset(Stored());
    // The dialog is shown and active so that setFocus takes and the limit field counts as entered.
    d.show();
    d.activateWindow();
    QApplication::processEvents();
    QSpinBox* limit = d.SpinBox(M::seKRot);
    limit->setFocus();
    QApplication::processEvents();
    // The right click lands on the field's text inside the spin edit.
    QLineEdit* text = limit->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    // A mouse context-menu request at 5,5 of the text, with its matching global position.
    QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, QPoint(5, 5), text->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(text, &menuAsked);
    // The popup is looked up as a child of the dialog.
    QMenu* menu = d.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    // Nine actions, the first carrying text 820.
    ASSERT_EQ(menu->actions().size(), 9);
    EXPECT_EQ(menu->actions()[0]->text(), GetLangText(820));
    menu->actions()[5]->trigger();  // "110 dB"
    // Closed so no popup stays open after the test.
    menu->close();
    EXPECT_EQ(limit->value(), 110);
    EXPECT_EQ(Stored().messungen[kPresetEntryLeqK].Rot, 110);
}

// The dialog sees Enter and Escape before the field that has the focus.
TEST_F(MeasurementOptions, EnterAndEscapeEndTheDialogFromAnyField) {
    // Two ways to reach a field: the A limit spin box, or the dialog's first direct line-edit
    // child.
    const auto spin = [](M& d) -> QWidget* { return d.SpinBox(M::seARot); };
    const auto info = [](M& d) -> QWidget* {
        return d.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly).value(0);
    };
    const struct {
        std::function<QWidget*(M&)> field;
        Qt::Key key;
        int result;
    } cases[] = {{spin, Qt::Key_Return, 1}, {info, Qt::Key_Return, 1}, {info, Qt::Key_Escape, 2}};
    for (const auto& c : cases) {
        // A fresh dialog per case, since each key ends the one before.
        M d(nullptr, 96);
        d.InitUserPreset(Stored());
        d.show();
        d.activateWindow();
        QWidget* field = c.field(d);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QApplication::processEvents();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
        EXPECT_EQ(d.result(), c.result) << field->metaObject()->className() << " " << c.key;
        // Either way the dialog ends up hidden.
        EXPECT_FALSE(d.isVisible());
    }
    // None of the three endings rewrote the name fields.
    EXPECT_EQ(Stored().vor, QStringLiteral("Mine"));
}

TEST_F(MeasurementOptions, Screenshots) {
    // Light and dark each get a screenshot, and closing through close() ends with result 2.
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        M d(nullptr, 96);
        d.InitUserPreset(Stored());
        d.show();
        EXPECT_TRUE(d.grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("measurement_options_scheme%1.png").arg(scheme))));
        d.close();
        EXPECT_EQ(d.result(), 2) << "the close box cancels";
    }
    // Leaves the dark scheme set, so the next test does not inherit the light one.
    SetColorScheme(kSchemeDark);
}

}  // namespace
