// The installed fonts read on another thread while the window measures its
// first texts: the process's first font use, so this test has an executable
// of its own.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QRawFont>

#include <future>

#include "ui_kit/fonts.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"

namespace {

TEST(FontsReadAhead, TextMeasuredWhileTheFontsAreReadGetsThePackagedFamilyAndKeepsItsSize) {
    gui_test::App();
    std::future<void> reading = ReadInstalledFontsAhead();
    ASSERT_TRUE(reading.valid());
    TBitmap32 bitmap(64, 16);
    bitmap.Font.name = QStringLiteral("VERDANA");
    bitmap.Font.height = -12;
    const QSize during = bitmap.TextExtent(QStringLiteral("140 dB"));
    reading.get();

    EXPECT_GT(during.width(), 0);
    EXPECT_EQ(bitmap.TextExtent(QStringLiteral("140 dB")), during);
    EXPECT_EQ(QRawFont::fromFont(bitmap.Font.ToQFont()).familyName(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")));
}

}  // namespace
