// The calibration-log table: scrolling, filters, selection, deletion, the
// remark editor it opens and the printed list.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include "calibration/calibration_log.h"
#include "calibration/calibration_log_edit.h"
#include "calibration/calibration_table.h"
#include "platform/known_folders.h"
#include "platform/printer_port.h"
#include "platform/user_dialogs.h"
#include "platform/window_messages.h"
#include "support/process_until.h"
#include "support/contrast.h"
#include "support/screenshot_path.h"
#include "ui_kit/display_texts.h"
#include "ui_kit/palette.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::ProcessUntil;

// Shared setup for the table tests. SetUp starts the GUI test app, fixes language 2 and the C
// locale, installs the scripted dialogs and registers an owner window whose callback stores every
// (code, arg) pair it receives in received. TearDown unregisters that window and clears the
// dialogs, the print-dialog answer and the known-folder overrides that single tests set, so no
// test inherits them.
class CalTable : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(2);
        // With the C locale, numbers in the printed list use a dot, as in "0.00dB", whatever the
        // machine's locale is.
        QLocale::setDefault(QLocale::c());
        platform::SetUserDialogs(&dialogs);
        // The table tells its owner when it is done. EmptyLogShowsNothingAndCloseOnlyTellsTheOwner
        // waits for the first entry in received and checks its code.
        owner = platform::RegisterWindow([this](uint32_t, uintptr_t code, intptr_t arg) { received.emplace_back(code, arg); });
    }
    void TearDown() override {
        platform::UnregisterWindow(owner);
        platform::SetUserDialogs(nullptr);
        platform::SetPrintDialogAnswer({});
        platform::ClearKnownFolderOverrides();
    }
    // count entries, every third a verification; devices alternate in letter case.
    void Fill(int count) {
        // Entries are added oldest first, with times 45000 + i. With Fill(12), positions 2, 5, 8
        // and 11 are verifications and the other 8 are calibrations. Even positions use "Card A"
        // and odd ones "card a", except 4 and 5, which use "Card B". So the calibrations on Card A
        // in any letter case are 0, 1, 3, 6, 7, 9 and 10.
        for (int i = 0; i < count; ++i) {
            const bool verification = i % 3 == 2;
            const QString device = i % 2 == 0 ? QStringLiteral("Card A") : QStringLiteral("card a");
            if (verification)
                log.AddOff(0.1 * i, QStringLiteral("Cal %1").arg(i), QString(), i == 5 ? "Card B" : device, 8, 65551,
                           45000.0 + i);
            else
                log.AddKal(110.0 + 0.01 * i, QStringLiteral("Cal %1").arg(i), QStringLiteral("Remark %1").arg(i),
                           i == 4 ? QStringLiteral("Card B") : device, 1, 65551, 45000.0 + i);
        }
    }
    std::unique_ptr<TShowCalTable> Open() {
        // The save callback only counts calls, so tests can check that a deletion or a remark edit
        // stored the log exactly once.
        return std::make_unique<TShowCalTable>(&log, [this] { ++saves; }, owner, nullptr);
    }
    // The list as printed to a PDF in folder, kept there as name, read back
    // as text; empty when it was not printed.
    QString PrintedText(TShowCalTable& table, const QString& folder, const QString& name) {
        // Pointing Documents at the test folder makes the print dialog's offered path land there,
        // and the answer picks the PDF printer without a prompt.
        platform::SetKnownFolderOverride(platform::KnownFolder::Documents, folder);
        platform::SetPrintDialogAnswer([](const QString&) { return platform::kPdfPrinterName; });
        // The print dialog offers the list's name in the documents folder.
        const QString offered = QDir(folder).filePath(QStringLiteral("Calibration & Verification.pdf"));
        const QString kept = QDir(folder).filePath(name);
        // If printing fails, or no PDF appears under the offered name, rename fails and the caller
        // gets an empty string, which every caller asserts against.
        if (!table.PrintList() || !QFile::rename(offered, kept)) return QString();
        QProcess text;
        // With -layout, pdftotext keeps the columns on their lines and ends each page with a form
        // feed. The "-" argument sends the text to standard output.
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), kept, QStringLiteral("-")});
        // A pdftotext run that takes more than 60 s also yields an empty string.
        if (!text.waitForFinished(60000)) return QString();
        // The printer's font joins "fi" into one glyph.
        return QString::fromUtf8(text.readAllStandardOutput()).replace(QChar(0xFB01), QStringLiteral("fi"));
    }

    TCalLog log;
    int saves = 0;
    platform::ScriptedDialogs dialogs;
    platform::WindowHandle owner = 0;
    std::vector<std::pair<uintptr_t, intptr_t>> received;
};

TEST_F(CalTable, TwelveRowsFitAndAThirteenthScrolls) {
    Fill(12);
    auto table = Open();
    // Twelve entries fill the visible rows exactly, so there is nothing to scroll.
    EXPECT_FALSE(table->CanMove());
    EXPECT_EQ(table->VisibleIds().size(), 12u);
    EXPECT_EQ(table->VisibleIds().front(), 11) << "newest first";
    EXPECT_EQ(table->SelId(), 0) << "the oldest entry is selected";

    log.AddKal(111.0, "Cal 12", "", "Card A", 1, 65551, 46000.0);
    // One more entry is one row too many, so the list can scroll by exactly one row.
    auto longer = Open();
    ASSERT_TRUE(longer->CanMove());
    EXPECT_EQ(longer->VisibleIds().size(), 12u);
    EXPECT_EQ(longer->VisibleIds().back(), 1) << "the oldest row is below the last visible one";
    // Three page-downs are more than the single extra row needs; they show that StartId stops at
    // 1.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(longer.get(), &down);
    }
    EXPECT_EQ(longer->StartId(), 1) << "scrolls only until the oldest entry is in the last row";
    EXPECT_EQ(longer->VisibleIds().back(), 0);
    EXPECT_EQ(longer->SelId(), -1);
    // Arrow keys move the selection and scroll it into view.
    longer->SelectRow(12, false);
    EXPECT_EQ(longer->StartId(), 1) << "a selection alone does not scroll";
    // The selection is already on the newest entry, so it stays at 12, but the list scrolls back
    // to start 0 to show it.
    longer->SelectNewer();
    EXPECT_EQ(longer->SelId(), 12);
    EXPECT_EQ(longer->StartId(), 0);
    // Twelve steps walk the selection from 12 down to 0. Showing position 0 needs the last row,
    // which moves the start back to 1.
    for (int i = 0; i < 12; ++i) longer->SelectOlder();
    EXPECT_EQ(longer->SelId(), 0);
    EXPECT_EQ(longer->StartId(), 1);
}

TEST_F(CalTable, FiltersByKindAndDeviceAndClearTheSelectionPastAShorterList) {
    Fill(12);
    auto table = Open();
    ASSERT_EQ(table->Devices(), QStringList({"Card A", "Card B"}));
    table->SelectRow(10, false);
    // The verifications are 2, 5, 8 and 11, so only four positions remain and the selected
    // position 10 is dropped.
    table->DoFilter(TShowCalTable::kFilterVerifications);
    EXPECT_EQ(table->Filtered(), std::vector<int32_t>({2, 5, 8, 11}));
    EXPECT_EQ(table->SelId(), -1) << "position 10 no longer exists";
    table->DoFilter(TShowCalTable::kFilterCalibrations);
    EXPECT_EQ(table->Filtered().size(), 8u);

    table->PrepareFilterMenu();
    // The device menu lists "Card A" once even though the log holds it in two letter cases.
    ASSERT_EQ(table->DeviceMenu()->actions().size(), 4);  // List all, separator, two devices
    table->DeviceMenu()->actions().at(2)->trigger();      // "Card A", in any letter case
    EXPECT_EQ(table->Filtered(), std::vector<int32_t>({0, 1, 3, 6, 7, 9, 10}));
    EXPECT_TRUE(table->DeviceLineBold());
    EXPECT_EQ(table->DeviceLineText(), QStringLiteral("List contains only entries created using Card A"));
    // "List all" clears only the device filter. The kind filter is still on calibrations, so all 8
    // come back.
    table->DeviceMenu()->actions().at(0)->trigger();
    EXPECT_FALSE(table->DeviceLineBold());
    EXPECT_EQ(table->Filtered().size(), 8u);

    // A click on the header row clears the selection.
    table->SelectRow(0, false);
    // At 1.5 row heights the press lands in the header, which takes the first two row heights. At
    // 2.5 it lands in the first listed row, which holds the newest of the 8 calibrations, position
    // 7.
    table->PressList(static_cast<int>(table->RowHeight() * 1.5));
    EXPECT_EQ(table->SelId(), -1);
    table->PressList(static_cast<int>(table->RowHeight() * 2.5));
    EXPECT_EQ(table->SelId(), 7) << "the first row is the newest listed";
}

// A window moved partly below the work area comes up, with a margin, when a
// row is selected, so the details of the entry can be read; a window inside
// the work area, or a cleared selection, leaves it where it is.
TEST_F(CalTable, SelectingARowLiftsAWindowHangingBelowTheWorkArea) {
    Fill(3);
    auto table = Open();
    table->show();
    QApplication::processEvents();
    const QRect area = table->screen()->availableGeometry();
    const int areaBottom = area.y() + area.height();
    const int height = table->frameGeometry().height();
    const QPoint hanging(area.x() + 10, areaBottom - height / 2);
    table->move(hanging);
    ASSERT_EQ(table->frameGeometry().topLeft(), hanging);

    table->SelectRow(-1, false);
    EXPECT_EQ(table->frameGeometry().topLeft(), hanging) << "no row, nothing to read";
    table->SelectRow(1, false);
    // The margin is 2% of the bottom panel's width, rounded. For example, a width of 500 px gives
    // 10 px between the window's bottom and the work area's bottom.
    const int margin = qRound(0.02 * table->pbBottom()->width());
    EXPECT_EQ(table->frameGeometry().x(), hanging.x());
    // Only the vertical position changes; x stays where the window was moved.
    EXPECT_EQ(table->frameGeometry().y() + height, areaBottom - margin);

    const QPoint inside(area.x() + 20, area.y() + 5);
    table->move(inside);
    table->SelectRow(2, false);
    EXPECT_EQ(table->frameGeometry().topLeft(), inside);
}

TEST_F(CalTable, EmptyLogShowsNothingAndCloseOnlyTellsTheOwner) {
    auto table = Open();
    EXPECT_TRUE(table->Filtered().empty());
    // An empty list keeps a main box 2.5 row heights high. For example, rows of 20 px give a 50 px
    // box.
    EXPECT_EQ(table->pbMain()->height(), static_cast<int>(std::nearbyint(2.5 * table->RowHeight())));
    EXPECT_EQ(table->DeviceLineText(), GetLangText(1162));
    // With no entry selected, neither Edit nor Delete opens an editor or a dialog that needs an
    // answer.
    table->EditClick();
    table->DeleteClick();
    EXPECT_EQ(table->Editor(), nullptr);
    table->show();
    // Closing does not hide the window; it only posts kNotifyCalTableDone to the owner. That post
    // arrives through the event loop, so the test waits for it with ProcessUntil.
    table->close();
    EXPECT_TRUE(table->isVisible());
    ASSERT_TRUE(ProcessUntil([this] { return !received.empty(); }));
    EXPECT_EQ(received.front().first, uintptr_t{kNotifyCalTableDone});
}

TEST_F(CalTable, DeletingTheSelectedEntryKeepsTheOthersInOrderAndSaves) {
    Fill(6);
    auto table = Open();
    table->SelectRow(2, false);
    // The right button declines the removal: the log keeps all 6 entries and nothing is saved.
    dialogs.ScriptMessage(platform::kMessageRight);
    table->DeleteClick();
    EXPECT_EQ(log.NumEntries(), 6);
    // The left button confirms. "Cal 3" moves up into position 2, the selection is cleared, and
    // the log is saved once.
    dialogs.ScriptMessage(platform::kMessageLeft);
    table->DeleteClick();
    ASSERT_EQ(log.NumEntries(), 5);
    EXPECT_EQ(log.GetEntryCalStr(2), QStringLiteral("Cal 3"));
    EXPECT_EQ(table->SelId(), -1);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(dialogs.messages().back().text.startsWith(QStringLiteral("Remove calibration created")));
}

TEST_F(CalTable, TheRemarkEditorFollowsItsEntryAndWritesNothingForAVanishedOne) {
    Fill(4);
    auto table = Open();
    table->SelectRow(1, false);
    table->EditClick();
    TCalLogEdit* editor = table->Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Mode(), TCalLogEdit::kFromTable);
    EXPECT_EQ(editor->mEdit()->toPlainText(), QStringLiteral("Remark 1"));
    EXPECT_TRUE(editor->HeaderText().endsWith(QStringLiteral("Cal 1")));
    // An earlier entry goes: the editor still edits "Cal 1", now at position 0.
    log.RemoveEntry(0);
    // Blank lines and spaces at both ends are cut, leaving "checked twice".
    editor->mEdit()->setPlainText(QStringLiteral("\n\n  checked twice \n\n"));
    editor->pbOkClick();
    EXPECT_EQ(log.GetEntryRemark(0), QStringLiteral("checked twice"));
    EXPECT_EQ(saves, 1);
    // The editor goes away only after OK has been handled through the event loop, so the test
    // polls for it before opening a new one.
    ASSERT_TRUE(ProcessUntil([&] { return table->Editor() == nullptr; }));

    table->SelectRow(0, true);
    table->EditClick();
    editor = table->Editor();
    ASSERT_NE(editor, nullptr);
    // This removes the very entry the editor holds. OK must then write to no position, and save
    // nothing, so the count stays at 1.
    log.RemoveEntry(0);
    const QString before = log.GetEntryRemark(0);
    editor->mEdit()->setPlainText(QStringLiteral("lost"));
    editor->pbOkClick();
    EXPECT_EQ(log.GetEntryRemark(0), before);
    EXPECT_EQ(saves, 1);
}

TEST_F(CalTable, PrintedListHasKindTitlesAndPages) {
    // Sixty entries include 20 verifications (i % 3 == 2), enough to run past two pages.
    Fill(60);
    QTemporaryDir dir;
    auto table = Open();
    const std::vector<std::pair<int32_t, const char*>> cases = {
        {TShowCalTable::kFilterAll, "all.pdf"}, {TShowCalTable::kFilterVerifications, "verifications.pdf"}};
    const QString offered = dir.filePath(QStringLiteral("Calibration & Verification.pdf"));
    for (const auto& [filter, name] : cases) {
        table->DoFilter(filter);
        // The print writes where the dialog offered; no second prompt follows.
        const QString out = PrintedText(*table, dir.path(), QString::fromLatin1(name));
        ASSERT_FALSE(out.isEmpty());
        // The list goes to the file the print dialog offered; no save-file dialog is asked for.
        EXPECT_TRUE(dialogs.saveFileRequests().empty());
        // pdftotext ends every page with a form feed, so counting form feeds counts pages.
        const int pages = static_cast<int>(out.count(QLatin1Char('\f')));
        if (filter == TShowCalTable::kFilterAll) {
            EXPECT_TRUE(out.contains(QStringLiteral("Calibration & Verification")));
            // Each of the 20 verifications is preceded by a kind title containing "Verification",
            // so there are at least 20 matches.
            EXPECT_GE(out.count(QStringLiteral("Verification")), 20) << "a kind title before each verification";
            EXPECT_GE(pages, 3);
            EXPECT_TRUE(out.contains(QStringLiteral("Page: 3")));
        } else {
            EXPECT_TRUE(out.contains(QStringLiteral("Verification List")));
            EXPECT_FALSE(out.contains(QStringLiteral("Calibration"))) << "no kind titles";
            EXPECT_GE(pages, 1);
        }
    }
    // An empty answer cancels the dialog. Documents still points at dir, so a file left at the
    // offered path would mean the cancelled print had written it.
    platform::SetPrintDialogAnswer([](const QString&) { return QString(); });
    EXPECT_FALSE(table->PrintList()) << "a cancelled print dialog prints nothing";
    EXPECT_FALSE(QFile::exists(offered));
}

// A change or a verification that rounds to zero is printed without a minus
// sign: the second calibration lies 0.004 dB below the first, the
// verification found -0.004 dB.
TEST_F(CalTable, ValuesThatRoundToZeroArePrintedWithoutAMinusSign) {
    // The second calibration is 0.004 dB lower than the first, so its change rounds to -0.00. The
    // verification of -0.004 rounds the same way. Both must come out as 0.00dB.
    log.AddKal(110.004, QStringLiteral("Cal"), QString(), QStringLiteral("Card A"), 1, 65551, 45000.0);
    log.AddKal(110.0, QStringLiteral("Cal"), QString(), QStringLiteral("Card A"), 1, 65551, 45001.0);
    log.AddOff(-0.004, QStringLiteral("Cal"), QString(), QStringLiteral("Card A"), 8, 65551, 45002.0);
    QTemporaryDir dir;
    auto table = Open();
    const QString out = PrintedText(*table, dir.path(), QStringLiteral("zero.pdf"));
    ASSERT_FALSE(out.isEmpty());
    EXPECT_FALSE(out.contains(QStringLiteral("-0.00"))) << out.toStdString();
    // 110.00dB holds "0.00dB" too: only a value of its own counts.
    EXPECT_EQ(out.count(QRegularExpression(QStringLiteral("(?<![0-9.])0\\.00dB"))), 2) << out.toStdString();
}

// A list that cannot be printed says why in the user's language, naming the
// file the PDF target could not write.
TEST_F(CalTable, AFailedPrintIsToldInTheUsersLanguage) {
    Fill(3);
    QTemporaryDir dir;
    auto table = Open();
    // The folder is never created, so the PDF target cannot write its file.
    const QString folder = dir.filePath(QStringLiteral("missing"));
    platform::SetKnownFolderOverride(platform::KnownFolder::Documents, folder);
    platform::SetPrintDialogAnswer([](const QString&) { return platform::kPdfPrinterName; });
    // Language 1 is in force only for the print call. It is set back before the asserts so that a
    // failing assert cannot leave it set for later tests.
    language.store(1);
    const bool printed = table->PrintList();
    language.store(2);
    EXPECT_FALSE(printed);
    ASSERT_FALSE(dialogs.messages().empty());
    const QString file = QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("Kalibrierung & Funktionsprüfung.pdf")));
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(file));
    // A failed print does not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(folder));
}


TEST_F(CalTable, TableAndRemarkEditorInBothSchemesAndLanguages) {
    // This long calibrator name has to wrap the editor's header onto at least two lines.
    log.AddKal(114.0, QStringLiteral("Brüel & Kjær 4231 serial 2567890, class 1, checked 2026"), QStringLiteral("Remark"),
               QStringLiteral("Card A"), 1, 65551, 46000.0);
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        language.store(lang);
        for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
            SetColorScheme(scheme);
            auto table = Open();
            table->show();
            table->SelectRow(0, false);
            table->EditClick();
            TCalLogEdit* editor = table->Editor();
            ASSERT_NE(editor, nullptr);
            editor->show();
            QApplication::processEvents();
            // The whole header is shown: the calibrator's name ends it.
            auto* header = editor->findChild<TPaintBox32*>(QStringLiteral("pbEntryHeader"));
            ASSERT_NE(header, nullptr);
            // The wrapped header must take at least two text lines, and it must still fit within
            // the header box's height.
            EXPECT_GE(header->Buffer().MeasureText(QRect(0, 0, header->width(), 1000), editor->HeaderText(),
                                                    kTextLeft | kTextWordBreak).height(),
                      2 * header->Buffer().TextHeight(editor->HeaderText()));
            EXPECT_LE(header->Buffer().MeasureText(QRect(0, 0, header->width(), 1000), editor->HeaderText(),
                                                    kTextLeft | kTextWordBreak).height(),
                      header->height());
            // The menu bar's items stand out from the window in both schemes.
            auto* bar = table->findChild<QMenuBar*>();
            ASSERT_NE(bar, nullptr);
            // Both text colours of the menu bar must reach a contrast of at least 4.5:1 against
            // the window colour.
            EXPECT_GE(test_support::ContrastRatio(bar->palette().color(QPalette::ButtonText), bar->palette().color(QPalette::Window)), 4.5);
            EXPECT_GE(test_support::ContrastRatio(bar->palette().color(QPalette::WindowText), bar->palette().color(QPalette::Window)), 4.5);
            const QString tag = QStringLiteral("lang%1_scheme%2.png").arg(lang).arg(scheme);
            EXPECT_TRUE(table->grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("cal_table_") + tag)));
            EXPECT_TRUE(editor->grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("cal_remark_") + tag)));
            editor->close();
            // The editor closes asynchronously. Waiting for it keeps two editors from being open
            // in the next pass.
            ASSERT_TRUE(ProcessUntil([&] { return table->Editor() == nullptr; }));
        }
    }
    // Scheme and language are shared across tests, so they are set back to dark and English here.
    SetColorScheme(kSchemeDark);
    language.store(kLangEnglish);
}

// The table and its remark editor are open while the user switches the
// language: both follow it, and the main window's relabelling of its own
// children by name leaves the editor's header alone.
TEST_F(CalTable, TableAndRemarkEditorFollowALanguageSwitch) {
    log.AddKal(114.0, QStringLiteral("Class 1 calibrator"), QStringLiteral("Remark"), QStringLiteral("Card A"), 1, 65551,
               46000.0);
    SetGuiLabels(kLangEnglish, true);
    QWidget mainWindow;
    // The table is a child of mainWindow, so RelabelGuiItems(mainWindow) reaches it and its
    // editor.
    TShowCalTable table(&log, {}, owner, &mainWindow);
    table.show();
    table.SelectRow(0, false);
    table.EditClick();
    TCalLogEdit* editor = table.Editor();
    ASSERT_NE(editor, nullptr);
    editor->show();
    const auto cancelImage = [](TCalLogEdit& e) {
        // Rendering the buffer first makes the image show the current label. The copy keeps that
        // image when the buffer is later redrawn.
        e.pbCancel()->RenderBuffer();
        return e.pbCancel()->Buffer().Image().copy();
    };
    const QImage englishCancel = cancelImage(*editor);
    const auto texts = [&] {
        return QStringList{table.windowTitle(),
                           table.findChild<QMenu*>(QStringLiteral("mmMain"))->title(),
                           table.findChild<QMenu*>(QStringLiteral("miFilter"))->title(),
                           table.findChild<QMenu*>(QStringLiteral("mmFDSel"))->title(),
                           table.findChild<QAction*>(QStringLiteral("mmPrint"))->text(),
                           table.findChild<QAction*>(QStringLiteral("mmExit"))->text(),
                           editor->windowTitle()};
    };
    // The expected texts are looked up on every call, so they always match the language in force
    // at that moment.
    const auto expected = [] {
        return QStringList{GetLangText(1009), GetLangText(1016), GetLangText(1096), GetLangText(1161),
                           GetLangText(698),  GetLangText(19),   GetLangText(1107)};
    };
    ASSERT_EQ(texts(), expected());

    SetGuiLabels(kLangGerman, true);
    RelabelGuiItems(mainWindow);
    EXPECT_TRUE(ProcessUntil([&] { return texts() == expected(); })) << texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(table.windowTitle(), QStringLiteral("Kalibrierung & Funktionsprüfung"));
    // This editor is built after the switch to German, so its Cancel button is German from the
    // start and serves as the reference image.
    TCalLogEdit germanEditor(&log, {}, nullptr);
    ASSERT_TRUE(germanEditor.InitLog(0, 0, TCalLogEdit::kFromTable));
    EXPECT_EQ(cancelImage(*editor), cancelImage(germanEditor));
    EXPECT_NE(cancelImage(*editor), englishCancel);
    // After the relabelling, none of the editor's paint boxes carries a tooltip.
    for (TPaintBox32* box : editor->findChildren<TPaintBox32*>()) {
        EXPECT_TRUE(box->toolTip().isEmpty()) << box->objectName().toStdString();
    }
    EXPECT_TRUE(table.grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("cal_table_switched_to_german.png"))));
    EXPECT_TRUE(editor->grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("cal_remark_switched_to_german.png"))));

    // No RelabelGuiItems call follows this switch back to English, yet the table and the editor
    // must still follow it.
    SetGuiLabels(kLangEnglish, true);
    EXPECT_TRUE(ProcessUntil([&] { return texts() == expected(); })) << texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(cancelImage(*editor), englishCancel);
    editor->close();
    ASSERT_TRUE(ProcessUntil([&] { return table.Editor() == nullptr; }));
}

}  // namespace
