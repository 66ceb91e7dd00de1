// The start dialog's corner symbol tells the calibration state at a glance:
// an outlined "i" when all is well, a filled "i" for an outdated calibration
// and the "!" triangle only when there is no valid calibration at all.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "calibration/pre_start_dialogs.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/info_symbols.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"

namespace {

// The symbol of kind, drawn alone on a box the size of the dialog's
// drawing area; answers the square it occupies.
QRect ReferenceSymbol(TPaintBox32& reference, const QSize& size, int32_t kind, double scale) {
    reference.resize(size);
    TBitmap32& b = reference.Buffer();
    b.Clear(clBack32);
    return DrawInfoSymbol(&reference, kind, scale);
}

int DifferingPixels(const TBitmap32& a, const TBitmap32& b, const QRect& square) {
    int differing = 0;
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x) differing += a.Pixel(x, y) != b.Pixel(x, y) ? 1 : 0;
    return differing;
}

TEST(StartDialogSymbol, EachWarnModeShowsItsOwnSymbol) {
    gui_test::App();
    const int32_t savedLanguage = language.load();
    language.store(2);
    const int32_t modes[] = {0, 1, 2};
    for (int32_t mode : modes) {
        SCOPED_TRACE(mode);
        TiKal info(nullptr);
        info.AddLocText(QStringLiteral("Open Air"));
        info.AddModeText(QStringLiteral("Preset"));
        info.SetFileStatus(0);
        info.SetWarnMode(mode);
        info.UpdateDisplay();
        info.pbMain()->RenderBuffer();
        const TBitmap32& shown = info.pbMain()->Buffer();
        const double scale = LogicalDpiOf(&info) / 96.0;
        for (int32_t kind : modes) {
            TPaintBox32 reference;
            const QRect square = ReferenceSymbol(reference, info.pbMain()->size(), kind, scale);
            const int differing = DifferingPixels(shown, reference.Buffer(), square);
            if (kind == mode) EXPECT_EQ(differing, 0) << "kind " << kind;
            else EXPECT_GT(differing, 0) << "kind " << kind;
        }
        info.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(info.grab().save(test_support::ScreenshotPath(QStringLiteral("start_warn_mode_%1.png").arg(mode))));
    }
    language.store(savedLanguage);
}

}  // namespace
