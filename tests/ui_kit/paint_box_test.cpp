// Text on the drawing surface: large text, which the bitmap draws from images
// of its pieces, gives the pixels that Qt's own drawing of it gives; a paint box
// shows its buffer as it is.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"

namespace {

constexpr TColor32 kBack = Opaque32(30, 30, 30);

TBitmap32 Surface(qreal dpr) {
    gui_test::App();
    TBitmap32 bitmap;
    bitmap.SetSize(900, 400, dpr);
    bitmap.Clear(kBack);
    return bitmap;
}

QPainter& Prepared(QPainter& p, const TFont32& font) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font.ToQFont());
    p.setPen(QColorOf(font.color));
    return p;
}

// Qt's drawing of a line with its top-left corner at (x, y).
void QtTextout(TBitmap32& bitmap, int x, int y, const QString& text) {
    QPainter p(&bitmap.Image());
    const QFontMetricsF metrics(bitmap.Font.ToQFont(), &bitmap.Image());
    Prepared(p, bitmap.Font).drawText(QPointF(x, y + metrics.ascent()), text);
}

// Qt's drawing of a centred, word-wrapped block in r.
void QtCentredBlock(TBitmap32& bitmap, const QRect& r, const QString& text) {
    QPainter p(&bitmap.Image());
    Prepared(p, bitmap.Font).setClipRect(r);
    p.drawText(QRectF(r), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

struct Difference {
    int largest = 0;    // of any channel of any pixel
    double mean = 0.0;  // per channel over the image
};

Difference Compare(const QImage& a, const QImage& b) {
    Difference d;
    long long sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int shift : {0, 8, 16, 24}) {
                const int delta = std::abs(static_cast<int>((pa[x] >> shift) & 0xFF) - static_cast<int>((pb[x] >> shift) & 0xFF));
                d.largest = std::max(d.largest, delta);
                sum += delta;
            }
        }
    }
    d.mean = static_cast<double>(sum) / (4.0 * a.width() * a.height());
    return d;
}

struct LineCase {
    qreal dpr;
    int32_t height;
};

class LargeText : public ::testing::TestWithParam<LineCase> {};

// The glyphs of a line sit within a quarter device pixel of where Qt puts
// them: their edges may differ a little, nothing else.
TEST_P(LargeText, ALineLooksAsQtDrawsIt) {
    const LineCase c = GetParam();
    TBitmap32 drawn = Surface(c.dpr);
    TBitmap32 expected = Surface(c.dpr);
    for (TBitmap32* b : {&drawn, &expected}) {
        b->Font.height = c.height;
        b->Font.color = RGBColor(0, 255, 100);
    }
    // Twice with different values, so that the second takes digits from the first.
    for (const QString& value : {QStringLiteral("97.0"), QStringLiteral("79.4")}) {
        drawn.Clear(kBack);
        expected.Clear(kBack);
        drawn.Textout(13, 7, value);
        QtTextout(expected, 13, 7, value);
        const Difference d = Compare(drawn.Image(), expected.Image());
        EXPECT_LT(d.largest, 100) << value.toStdString();
        EXPECT_LT(d.mean, 0.2) << value.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(RatiosAndSizes, LargeText,
                         ::testing::Values(LineCase{1.0, -40}, LineCase{1.0, -219}, LineCase{2.0, -41},
                                           LineCase{2.0, -219}, LineCase{1.5, -120}));

// A wrapped block is the same block moved by whole device pixels: only the
// rounding of blending it in afterwards may differ.
TEST(LargeText, AWrappedBlockIsExactlyWhatQtDraws) {
    for (qreal dpr : {1.0, 2.0}) {
        TBitmap32 drawn = Surface(dpr);
        TBitmap32 expected = Surface(dpr);
        const QRect r(40, 30, 500, 300);
        for (const QString& caption : {QStringLiteral("LAeq10s (2 Seconds)"), QStringLiteral("RMS A Fast")}) {
            for (TBitmap32* b : {&drawn, &expected}) {
                b->Clear(kBack);
                b->Font.height = -82;
                b->Font.color = RGBColor(230, 230, 230);
            }
            drawn.DrawText(r, caption, kTextCenter | kTextWordBreak);
            QtCentredBlock(expected, r, caption);
            EXPECT_LE(Compare(drawn.Image(), expected.Image()).largest, 4) << dpr << " " << caption.toStdString();
        }
    }
}

// What was drawn once in one colour, size or boldness is not shown for another.
TEST(LargeText, EachColourSizeAndWeightIsDrawnInItsOwn) {
    TBitmap32 drawn = Surface(2.0);
    TBitmap32 expected = Surface(2.0);
    struct Look {
        TColor color;
        int32_t height;
        bool bold;
    };
    for (const Look look : {Look{RGBColor(255, 0, 0), -150, false}, Look{RGBColor(0, 0, 255), -150, false},
                            Look{RGBColor(0, 0, 255), -160, false}, Look{RGBColor(0, 0, 255), -160, true}}) {
        for (TBitmap32* b : {&drawn, &expected}) {
            b->Clear(kBack);
            b->Font.color = look.color;
            b->Font.height = look.height;
            b->Font.bold = look.bold;
        }
        drawn.Textout(0, 0, QStringLiteral("88"));
        drawn.DrawText(QRect(0, 200, 900, 200), QStringLiteral("88"), kTextLeft);
        QtTextout(expected, 0, 0, QStringLiteral("88"));
        {
            QPainter p(&expected.Image());
            Prepared(p, expected.Font).setClipRect(QRect(0, 200, 900, 200));
            p.drawText(QRectF(0, 200, 900, 200), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("88"));
        }
        EXPECT_LT(Compare(drawn.Image(), expected.Image()).mean, 0.2) << look.height << " " << look.bold;
    }
}

// The screen shows the box's buffer unchanged, whether the window asks for
// all of it or for a part: anti-aliased text edges included.
TEST(PaintBox, ShowsItsBufferPixelForPixel) {
    gui_test::App();
    TPaintBox32 box;
    box.resize(300, 120);
    box.OnPaintBuffer = [](TPaintBox32* b) {
        TBitmap32& buffer = b->Buffer();
        buffer.Clear(kBack);
        buffer.FillRect(QRect(10, 10, 80, 40), Opaque32(0, 177, 235));
        buffer.Font.height = -60;
        buffer.Font.color = RGBColor(230, 230, 230);
        buffer.Textout(100, 20, QStringLiteral("88.5"));
    };
    box.RenderBuffer();
    const QImage buffer = box.Buffer().Image().convertToFormat(QImage::Format_RGB32);
    for (const QRect& asked : {box.rect(), QRect(95, 15, 120, 70)}) {
        const QImage shown = box.grab(asked).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, buffer.copy(asked)) << asked.x() << "," << asked.y();
    }
}

}  // namespace
