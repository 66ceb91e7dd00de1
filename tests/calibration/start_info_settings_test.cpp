// The start dialog's settings text: preset, regulation and one block per
// monitored limit, each on its own line and wrapped inside the dialog, so the
// limits stay in view in both languages and schemes. Pictures go to the
// build folder.
#include <gtest/gtest.h>

#include <QLocale>
#include <QScreen>

#include "calibration/pre_start_dialogs.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/info_symbols.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/target_file.h"
#include "ui_kit/text_table.h"

namespace {

class StartInfoSettings : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        saved_ = language.load();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override {
        language.store(saved_);
        SetColorScheme(kSchemeDark);
    }
    int32_t saved_ = 0;
};

QStringList SettingsLines() {
    const QString limit = GetLangText(163) + QStringLiteral("  ");
    const QString warning = GetLangText(164);
    return {GetLangText(161) + QStringLiteral(": DIN 15905-5 Tontechnik in Theatern und Mehrzweckhallen, "
                                              "Beschallung mit elektroakustischen Anlagen"),
            QStringLiteral("DIN 15905-5:2007-11"),
            QString(),
            QStringLiteral("LAeq 30 min"),
            limit + QStringLiteral("99 dB(A)"),
            warning + QStringLiteral("97 dB(A)"),
            QString(),
            QStringLiteral("LAeq 10 s"),
            limit + QStringLiteral("105 dB"),
            warning + QStringLiteral("103 dB"),
            QString(),
            QStringLiteral("LCpeak"),
            limit + QStringLiteral("135 dB"),
            warning + QStringLiteral("133 dB")};
}

TEST_F(StartInfoSettings, EveryLineKeepsItsRowInsideTheDialog) {
    for (int32_t lang : {2, 1}) {
        for (int32_t scheme : {kSchemeLight, kSchemeDark}) {
            SCOPED_TRACE(lang * 10 + scheme);
            language.store(lang);
            SetColorScheme(scheme);
            TiKal info(nullptr);
            info.AddLocText(QStringLiteral("Open Air 2026"));
            info.AddLocText(QStringLiteral("10115 Berlin, Am Kupfergraben 1"));
            const QStringList lines = SettingsLines();
            for (const QString& line : lines) info.AddModeText(line);
            info.SetFileStatus(kTargetFileOk);
            info.SetFileName(QStringLiteral("/home/user/Veltaro_2026/2026-12-10_Open Air_1.VTM"));
            info.SetDoItText(GetLangText(316));
            info.SetWarnMode(0);
            info.UpdateDisplay();

            const QRect mode = info.ModeRect();
            const int areaRight = info.pbMain()->width();
            EXPECT_LE(mode.right(), areaRight) << "settings text runs off the right edge";
            // Each line at least one row: the blocks and limits are not run together.
            const int rowHeight = info.pbMain()->Buffer().TextExtent(QStringLiteral("X")).height();
            EXPECT_GE(mode.height(), lines.size() * rowHeight);
            // The widest line (the preset's description) wraps: it alone needs more room than the box.
            EXPECT_GT(info.pbMain()->Buffer().TextWidth(lines.first()), mode.width());
            EXPECT_GE(mode.height(), (lines.size() + 1) * rowHeight);
            EXPECT_LE(mode.bottom(), info.pbMain()->height());
            // The limit rows still answer a click with the measurement options.
            EXPECT_EQ(info.AnswerAt(mode.bottom() - 2), kKalOptions);

            info.show();
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("start_info_settings_%1_%2.png")
                                     .arg(lang == 1 ? "de" : "en", scheme == kSchemeLight ? "light" : "dark");
            EXPECT_TRUE(info.grab().save(test_support::ScreenshotPath(name))) << name.toStdString();
        }
    }
}

// Long texts (an event name or a preset description of a whole text field,
// a word longer than a line) keep the dialog on its screen, and the symbol,
// which grows with the dialog's height, never covers a text.
TEST_F(StartInfoSettings, LongTextsKeepTheDialogOnItsScreenAndClearOfTheSymbol) {
    struct Case {
        const char* name;
        QString event;
        QString preset;
        QString error;
    };
    language.store(2);
    const QString full = QStringLiteral("Open Air Festival am Kupfergraben ").repeated(36).left(1250);
    const Case cases[] = {
        {"long_event", full, QString(), QString()},
        {"one_long_word", QStringLiteral("Festival_").repeated(40), QString(), QString()},
        {"long_event_and_preset", full, full, GetLangText(28)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        TiKal info(&owner);
        info.AddLocText(c.event);
        info.AddLocText(QStringLiteral("10115 Berlin, Am Kupfergraben 1"));
        for (const QString& line : SettingsLines()) info.AddModeText(line);
        if (!c.preset.isEmpty()) info.AddModeText(c.preset);
        if (!c.error.isEmpty()) info.AddErrorText(c.error);
        info.SetFileStatus(kTargetFileOk);
        info.SetFileName(QStringLiteral("/home/user/Veltaro_2026/2026-12-10_Open Air_1.VTM"));
        info.SetDoItText(GetLangText(316));
        info.SetWarnMode(0);
        info.UpdateDisplay();
        info.show();
        QCoreApplication::processEvents();

        const QRect workArea = info.screen()->availableGeometry();
        EXPECT_LE(info.frameGeometry().height(), workArea.height());
        EXPECT_LE(info.frameGeometry().width(), workArea.width());
        const QRect symbol = DrawInfoSymbol(info.pbMain(), kSymbolInfoOutlined, info.logicalDpiX() / 96.0);
        const QRect area(QPoint(0, 0), info.pbMain()->size());
        const std::pair<const char*, QRect> texts[] = {{"location", info.LocRect()}, {"settings", info.ModeRect()},
                                                        {"disk line", info.DiskRect()}, {"file", info.FileRect()},
                                                        {"error", info.ErrorRect()}};
        for (const auto& [what, rect] : texts) {
            if (rect.isEmpty()) continue;
            EXPECT_FALSE(rect.intersects(symbol)) << what;
            EXPECT_TRUE(area.contains(rect)) << what;
        }
        info.pbMain()->Invalidate();
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("start_info_%1.png").arg(QLatin1String(c.name));
        EXPECT_TRUE(info.grab().save(test_support::ScreenshotPath(name))) << name.toStdString();
    }
}

}  // namespace
