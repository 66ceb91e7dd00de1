// The start dialog's disk line: each result of the target check reads as
// itself, in both languages, with the file named where one was tried.
// Pictures of each go to the build folder.
#include <gtest/gtest.h>

#include <QLocale>

#include "calibration/pre_start_dialogs.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/target_file.h"

namespace {

class StartDialogDiskLine : public ::testing::Test {
protected:
    // The language the test found is kept for TearDown, and the C locale is made the default so
    // that the texts checked below do not follow the machine's locale.
    void SetUp() override {
        gui_test::App();
        saved_ = language.load();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override { language.store(saved_); }
    int32_t saved_ = 0;
};

TEST_F(StartDialogDiskLine, EachCheckResultHasItsOwnLine) {
    // Indexed by the language value of a case (1 German, 2 English); index 0 is not used. Only the
    // not-creatable result is given a reason.
    const QString why[] = {QString(), QStringLiteral("schreibgeschützt"), QStringLiteral("write-protected")};
    const struct {
        int32_t lang;
        int32_t result;
        QString line;
        bool startShown;
    } cases[] = {
        {2, kTargetFileOk, QStringLiteral("Filename: "), true},
        {2, kTargetFileLowSpace, QStringLiteral("Not enough disk space available: "), false},
        {2, kTargetFileNotCreatable, QStringLiteral("File cannot be created (write-protected): "), false},
        {2, kTargetFileNameTooShort, QStringLiteral("The file name is too short"), false},
        {1, kTargetFileOk, QStringLiteral("Dateiname: "), true},
        {1, kTargetFileLowSpace, QStringLiteral("Nicht genügend Speicherplatz verfügbar: "), false},
        {1, kTargetFileNotCreatable, QStringLiteral("Datei nicht anlegbar (schreibgeschützt): "), false},
        {1, kTargetFileNameTooShort, QStringLiteral("Der Dateiname ist zu kurz"), false},
    };
    for (const auto& c : cases) {
        language.store(c.lang);
        TiKal info(nullptr);
        info.AddLocText(QStringLiteral("Open Air 2026"));
        info.AddModeText(QStringLiteral("DIN 15905-5"));
        // For example, language 1 with kTargetFileNotCreatable passes "schreibgeschützt", which
        // the expected German line shows in parentheses before the colon.
        info.SetFileStatus(c.result, c.result == kTargetFileNotCreatable ? why[c.lang] : QString());
        // The too-short case gets a name that is only an extension; every other case gets a full
        // path.
        info.SetFileName(c.result == kTargetFileNameTooShort
                             ? QStringLiteral(".VTM")
                             : QStringLiteral("/home/user/Veltaro_2026/2026-12-10_Town Hall_2.VTM"));
        info.SetDoItText(QStringLiteral("Measure"));
        info.SetWarnMode(0);
        info.UpdateDisplay();
        EXPECT_EQ(info.DiskLine(), c.line) << c.result;
        // The cases expect the start button only for kTargetFileOk; every other result hides it.
        EXPECT_EQ(info.pbDoIt()->isVisibleTo(&info), c.startShown) << c.result;
        info.show();
        QCoreApplication::processEvents();
        // For example, German with result value 3 gives "start_disk_line_de_3.png", so each
        // language and result keeps its own picture.
        const QString name =
            QStringLiteral("start_disk_line_%1_%2.png").arg(c.lang == 1 ? "de" : "en").arg(c.result);
        EXPECT_TRUE(info.grab().save(test_support::ScreenshotPath(name))) << name.toStdString();
    }
}

}  // namespace
