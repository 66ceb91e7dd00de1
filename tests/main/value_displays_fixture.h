#pragma once
// The real main window on the simulated sine, with the value displays
// settled on known values, and the grabs of its displays.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>

#include <array>

#include <gtest/gtest.h>

#include "main/display_areas.h"
#include "main/main_window_fixture.h"
#include "main/peak_display.h"
#include "main/vu_meter_view.h"
#include "ui_kit/level_bars.h"
#include "ui_kit/paint_box.h"

namespace test_support {

// The input reads a 1 kHz sine at -20 dBFS, which a calibration offset of
// 120 dB turns into 96.99 dB: "97.0" at one decimal.
class ValueDisplaysConcurrent : public MainWindowConcurrent {
protected:
    void SetUp() override {
        MainWindowConcurrent::SetUp();
        for (auto& offset : appliedCalOffset) offset.store(120.0);
        rmsCalOffset.store(120.0);
        BlinkMode.store(0);
    }
    void TearDown() override {
        MainWindowConcurrent::TearDown();
        for (auto& offset : appliedCalOffset) offset.store(0.0);
        rmsCalOffset.store(0.0);
        BlinkMode.store(0);
        blinkPhase.store(0);
        SetOutputRunning(false);
    }
    void StartOnTheSine() {
        UseSimulatedSine();
        // One decimal, and a short-term Leq of one second, so the level settles at once.
        WriteSettings([](platform::Registry& reg) {
            reg.WriteInteger("BlinkMode", blinkMode);
            reg.WriteInteger("CurrentNaKoS", 1);
            reg.WriteInteger("Current2Dauer", 1);
        });
        Start();
        window->show();
        ASSERT_TRUE(Settled());
    }
    // The short-term Leq of the sine has reached area 2.
    bool Settled() {
        return ProcessUntil([&] { return Areas().Caches().aFeldWert[1] == "97.0; dB"; });
    }
    TDisplayAreas& Areas() { return *window->DisplayAreas(); }
    // A pixel of the field's fill beside its value text.
    TColor32 FillPixel(int32_t field) {
        const QRect& r = FieldRect[field];
        return window->pbTop()->Buffer().Pixel(r.x() + 12, r.y() + r.height() / 2);
    }
    // Grabs the displays in both schemes with an ok, a blinking warning
    // (on and off), an over value and the clock, and once in the search
    // mode with its test-signal control, into the build folder.
    void SaveDisplayShots(TVTProMaster& w, int uiScale, const QString& tag) {
        const QString folder = QStringLiteral(VELTARO_BINARY_DIR) + "/screenshots";
        QDir().mkpath(folder);
        areaChannel[0].store(13);  // ok: the RMS level is always fine
        areaChannel[1].store(1);   // 97.0: a warning within 3 dB of the limit blinks
        areaChannel[2].store(16);  // 137.0: over the peak limit
        areaChannel[3].store(201);
        appliedCalOffset[2].store(157.0);
        for (int scheme : {0, 1}) {
            w.SetDisplayColors(scheme, true);
            w.resize(1437 * uiScale, 1070 * uiScale);
            w.SetUiScale(96.0 * uiScale);
            for (bool search : {false, true}) {
                w.Fields().isFindPeak.store(search);
                SetOutputRunning(search);
                ASSERT_TRUE(Settled());
                ASSERT_TRUE(ProcessUntil([&] {
                    TPaintBox32* vu = w.pbVU();
                    return !vuRect1.empty() && vu->width() > 0 &&
                           IsLit(vu->Buffer().Pixel(vuRect1.back().center().x(), vuRect1.back().center().y()));
                }));
                for (int phase : {5, 2}) {
                    blinkPhase.store(phase);
                    w.RefreshValueDisplays();
                    w.PeakDisplay()->ShowPeakC();
                    const QImage shot = w.grab().toImage();
                    const QString file = QStringLiteral("%1/value_displays_%2_scheme%3%4_blink%5.png")
                                             .arg(folder, tag)
                                             .arg(scheme)
                                             .arg(search ? "_search" : "")
                                             .arg(phase == 5 ? "on" : "off");
                    ASSERT_TRUE(shot.save(file));
                    if (search) break;
                }
            }
        }
        w.Fields().isFindPeak.store(false);
        SetOutputRunning(false);
        areaChannel[0].store(2);
        areaChannel[1].store(1);
        areaChannel[2].store(3);
        areaChannel[3].store(4);
    }

    static int PixelsDiffering(const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return -1;
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        return differing;
    }
    // Draws the displays once, then again and again with other values
    // between, and back: both boxes show what the single draw showed, pixel
    // for pixel, in both schemes. A field drawn over its own earlier pixels
    // would have its anti-aliased edges darkened and its old text showing.
    void ExpectRedrawsLeaveWhatOneDrawLeaves() {
        auto showChannels = [](std::array<int32_t, 4> channels) {
            for (size_t i = 0; i < channels.size(); ++i) areaChannel[i].store(channels[i]);
        };
        const std::array<int32_t, 4> shown = {13, 1, 16, 3};
        for (int scheme : {kSchemeDark, kSchemeLight}) {
            window->SetDisplayColors(scheme, true);
            showChannels(shown);
            window->pbTop()->RenderBuffer();
            window->pbMitte()->RenderBuffer();
            ASSERT_TRUE(Settled());
            window->RefreshValueDisplays();
            const QImage top = window->pbTop()->Buffer().Image().copy();
            const QImage mitte = window->pbMitte()->Buffer().Image().copy();
            for (int round = 0; round < 12; ++round) {
                showChannels(round % 2 == 0 ? std::array<int32_t, 4>{0, 16, 13, 0} : std::array<int32_t, 4>{1, 13, 0, 16});
                window->RefreshValueDisplays();
            }
            showChannels(shown);
            window->RefreshValueDisplays();
            EXPECT_EQ(PixelsDiffering(window->pbTop()->Buffer().Image(), top), 0) << "top areas, scheme " << scheme;
            EXPECT_EQ(PixelsDiffering(window->pbMitte()->Buffer().Image(), mitte), 0) << "lower areas, scheme " << scheme;
        }
        showChannels({2, 1, 3, 4});
    }

    // Serves the screen refreshes the boxes asked for, as the window's next
    // event would.
    static void ServeScreenUpdates() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

    // The screen, as the window's backing store holds it, shows in each box
    // exactly that box's buffer: no refresh of a part left out a changed pixel.
    // At pixel ratio 1 only: the offscreen platform grabs a window of another
    // ratio at its logical size.
    void ExpectTheScreenShowsTheBuffers() {
        ServeScreenUpdates();
        const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
        ASSERT_FALSE(screen.isNull());
        const QString folder = QStringLiteral(VELTARO_BINARY_DIR) + "/screenshots";
        QDir().mkpath(folder);
        screen.save(folder + QStringLiteral("/screen_after_partial_refreshes.png"));
        for (TPaintBox32* box : {window->pbTop(), window->pbMitte(), static_cast<TPaintBox32*>(window->VuMeter())}) {
            const QRect onScreen(box->mapTo(window.get(), QPoint(0, 0)), box->size());
            const QImage shown = screen.copy(onScreen).convertToFormat(QImage::Format_RGB32);
            const QImage buffer = box->Buffer().Image().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), buffer.size()) << box->objectName().toStdString();
            EXPECT_EQ(PixelsDiffering(shown, buffer), 0) << box->objectName().toStdString();
        }
    }

    inline static int32_t blinkMode = 0;
};

// Collects the parts of a widget that paint events asked for.
class PaintedParts : public QObject {
public:
    explicit PaintedParts(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~PaintedParts() override { widget_->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
    QRegion region;
    int paints = 0;

private:
    QWidget* widget_;
};

}  // namespace test_support
