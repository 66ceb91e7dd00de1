// The calibration log's printed list as the user meets it where no printer is
// installed: the PDF written is named above the table, and a file that could
// not be written is told.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QTemporaryDir>

#include <memory>

#include "calibration/calibration_log.h"
#include "calibration/calibration_table.h"
#include "platform/known_folders.h"
#include "platform/printer_port.h"
#include "platform/user_dialogs.h"
#include "platform/window_messages.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/info_window.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Each test gets its own temporary folder standing in as the Documents folder and a print dialog
// that always answers with the PDF printer, so PrintList writes a PDF into that folder. The
// scripted dialogs record notices and messages instead of showing them.
class CalLogPrint : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        // The C locale keeps number and date formatting the same on every machine running the
        // test.
        QLocale::setDefault(QLocale::c());
        platform::SetUserDialogs(&dialogs);
        platform::SetKnownFolderOverride(platform::KnownFolder::Documents, dir.path());
        platform::SetPrintDialogAnswer([](const QString&) { return platform::kPdfPrinterName; });
        // The owner window for the table; its handler ignores every message.
        owner = platform::RegisterWindow([](uint32_t, uintptr_t, intptr_t) {});
        // Three entries so the printed list has rows; their values and dates differ by one per
        // entry.
        for (int i = 0; i < 3; ++i)
            log.AddKal(110.0 + i, QStringLiteral("Cal %1").arg(i), QString(), QStringLiteral("Card"), 1, 65551,
                       45000.0 + i);
    }
    // The table goes first, while the owner window it was opened with is still registered. Then
    // each global override set in SetUp is undone and the language set back to English for the
    // next test.
    void TearDown() override {
        table.reset();
        platform::UnregisterWindow(owner);
        platform::SetPrintDialogAnswer({});
        platform::ClearPrinterChoice();
        platform::ClearKnownFolderOverrides();
        platform::SetUserDialogs(nullptr);
        language.store(kLangEnglish);
    }
    TShowCalTable& Open() {
        // Each call replaces the previous table, so each pass of the language loop prints from a
        // fresh one.
        table = std::make_unique<TShowCalTable>(&log, [] {}, owner, nullptr);
        return *table;
    }

    QTemporaryDir dir;
    TCalLog log;
    platform::ScriptedDialogs dialogs;
    platform::WindowHandle owner = 0;
    std::unique_ptr<TShowCalTable> table;
};

TEST_F(CalLogPrint, TheWrittenPdfIsNamedInEitherLanguage) {
    struct Case {
        int32_t lang;
        const char* said;
    };
    for (const Case c : {Case{kLangEnglish, "Calibration list written to "},
                         Case{kLangGerman, "Kalibrierliste gespeichert unter "}}) {
        language.store(c.lang);
        // The PDF's name comes from text 1009 in the current language, so each language writes its
        // own file.
        const QString pdf = dir.filePath(GetLangText(1009) + QStringLiteral(".pdf"));
        // Counting the notices first lets the second pass check for exactly one new one.
        const size_t before = dialogs.infos().size();
        ASSERT_TRUE(Open().PrintList()) << c.lang;
        ASSERT_TRUE(QFile::exists(pdf)) << c.lang;
        ASSERT_EQ(dialogs.infos().size(), before + 1) << c.lang;
        const platform::InfoRequest notice = dialogs.infos().back();
        EXPECT_EQ(notice.info, QString::fromUtf8(c.said) + QDir::toNativeSeparators(pdf));
        EXPECT_EQ(notice.header, GetLangText(1009));
        EXPECT_EQ(notice.rightCaption, GetLangText(19));
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

// The pages are drawn, but the file cannot take their place (a folder holds
// its name): the user is told, and no file is named as written.
TEST_F(CalLogPrint, AFileThatCannotBeWrittenIsTold) {
    language.store(kLangEnglish);
    const QString pdf = dir.filePath(GetLangText(1009) + QStringLiteral(".pdf"));
    // A folder at the PDF's path leaves the drawn pages no file to go into.
    ASSERT_TRUE(QDir().mkpath(pdf));
    // Answers the one message box that the failure raises.
    dialogs.ScriptMessage(platform::kMessageRight);
    EXPECT_FALSE(Open().PrintList());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.contains(QDir::toNativeSeparators(pdf)))
        << dialogs.messages()[0].text.toStdString();
    EXPECT_EQ(dialogs.messages()[0].header, GetLangText(1009));
    EXPECT_TRUE(dialogs.infos().empty());
    EXPECT_TRUE(QFileInfo(pdf).isDir());
    // Nothing of the pages is left beside it.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// The notice as the information popup shows it, with a deep documents path
// in German: the whole name fits on the screen.
TEST(CalLogPrintNotice, TheWholePathShowsOnTheScreen) {
    gui_test::App();
    language.store(kLangGerman);
    // The popup is shown with a registered main window marked ready; both are undone at the end of
    // the test.
    mainWnd = platform::RegisterWindow([](uint32_t, uintptr_t, intptr_t) {});
    mainReady = true;
    const QString path = QStringLiteral("/home/tontechnik/Dokumente/Veltaro/Messungen 2026/Stadthalle Springfield/"
                                        "Kalibrierung & Funktionsprüfung.pdf");
    ShowInfoPopup(-1, -1, FillTextArguments(GetLangText(1373), {path}), GetLangText(1009), 0, QString(), -1,
                  GetLangText(19), 0, 0, 0, 0);
    TinfoWindow* notice = infoWindow.load();
    ASSERT_NE(notice, nullptr);
    QCoreApplication::processEvents();
    // The popup's picture is saved under the screenshot path before the checks below run.
    notice->grab().save(test_support::ScreenshotPath(QStringLiteral("calibration_list_written_de.png")));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(notice->frameGeometry())) << notice->frameGeometry().width();
    EXPECT_FALSE(notice->bScroll);
    // exchange clears the shared pointer while handing back the window to delete; the main
    // window's handle is cleared the same way before it is unregistered.
    delete infoWindow.exchange(nullptr);
    mainReady = false;
    platform::UnregisterWindow(mainWnd.exchange(0));
    language.store(kLangEnglish);
}

}  // namespace
