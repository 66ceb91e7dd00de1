// The arithmetic and texts of the main window's smaller panels: where the
// top bar's squares and the address line's parts are hit, the address and
// clock texts, the order of the quantities in the lower info area and the
// places of the status line's texts.
#include "main/info_panels.h"

#include <gtest/gtest.h>

#include <tuple>

#include "main/program_settings.h"
#include "main/status_line.h"
#include "main/main_form_layout.h"
#include "main/top_bar.h"
#include "store/measuring_preset.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// The four boundary pairs 293/294, 324/325, 354/355 and 384/385 pin the squares' edges. 324 lies
// on both the first and second square and must resolve to 1. Left of 294, right of 384 or at a
// negative x the result is 0.
TEST(TopBar, HitTestCountsASharedEdgeToTheLowerSquareAndNothingUnderTheMenuBar) {
    // Width 400, height 30, spacing 16: the squares end at c = 384.
    struct Case {
        int x;
        int32_t hit;
    };
    for (const Case& c : {Case{293, 0}, Case{294, 1}, Case{323, 1}, Case{324, 1}, Case{325, 2}, Case{354, 2},
                          Case{355, 3}, Case{384, 3}, Case{385, 0}, Case{0, 0}, Case{-5, 0}}) {
        EXPECT_EQ(TopBarHitTest(c.x, 400, 30, 16, false), c.hit) << "x " << c.x;
        // Shown with the last argument true, the menu bar covers the whole strip, so every x, even
        // the square centres, must hit nothing.
        EXPECT_EQ(TopBarHitTest(c.x, 400, 30, 16, true), 0) << "x " << c.x << " with the menu bar shown";
    }
}

TEST(TopBar, OffersNoCloseWhileMeasuringAndStartOnlyWhenStartable) {
    struct Case {
        bool running, canStart;
        bool square1, square3;
        int32_t hint1;
    };
    // Running shows the start/stop square and hides close. Stopped with a start possible shows
    // both. Stopped without one drops the start/stop square and has hint 0. The menu square shows
    // in all four.
    for (const Case& c : {Case{true, false, true, false, 227}, Case{true, true, true, false, 227},
                          Case{false, true, true, true, 225}, Case{false, false, false, true, 0}}) {
        const TopBarState state{false, c.running, c.canStart, 0};
        EXPECT_EQ(TopBarShowsSquare(kTopBarStartStop, state), c.square1);
        EXPECT_TRUE(TopBarShowsSquare(kTopBarMenu, state));
        EXPECT_EQ(TopBarShowsSquare(kTopBarClose, state), c.square3);
        EXPECT_EQ(TopBarHintId(kTopBarStartStop, c.running, c.canStart), c.hint1);
    }
    EXPECT_EQ(TopBarHintId(kTopBarMenu, false, false), 1179);
    EXPECT_EQ(TopBarHintId(kTopBarClose, false, false), 1178);
    // A true first field hides even the menu square, the one square the loop above shows in every
    // case.
    EXPECT_FALSE(TopBarShowsSquare(kTopBarMenu, TopBarState{true, false, true, 0}));
    // Neighbours overlap by rnd(scale) pixels; the bar is 10 or 30 times the scale high.
    EXPECT_EQ(TopBarSquare(kTopBarMenu, 400, 60, 32, 2.0).right(), 400 - 32 - 60 + 2);
    // The start/stop square's left edge sits three widths in, 400 - 32 - 180 = 188, plus two
    // overlaps of 2, giving 192.
    EXPECT_EQ(TopBarSquare(kTopBarStartStop, 400, 60, 32, 2.0).left(), 400 - 32 - 180 + 4);
    // With true the bar is 10 times the scale, 1.5 * 10 = 15; with false it is 30 times, 45.
    EXPECT_EQ(TopBarHeight(true, 1.5), 15);
    EXPECT_EQ(TopBarHeight(false, 1.5), 45);
}

// A hovered square is a button: it takes the highlight colour.
TEST(TopBar, AHoveredSquareIsHighlighted) {
    gui_test::App();
    for (int32_t scheme : {kSchemeDark, kSchemeLight}) {
        SetColorScheme(scheme);
        TBitmap32 bitmap(400, 30);
        PaintTopBar(bitmap, TopBarState{false, false, false, kTopBarMenu}, 16, 1.0, nullptr);
        const QRect menu = TopBarSquare(kTopBarMenu, 400, 30, 16, 1.0);
        // The pixel just inside the hovered menu square's top-left corner is sampled, clear of any
        // outline. The unhovered close square beside it must keep the background.
        EXPECT_EQ(bitmap.Pixel(menu.left() + 1, menu.top() + 1), clHover32) << "scheme " << scheme;
        const QRect close = TopBarSquare(kTopBarClose, 400, 30, 16, 1.0);
        EXPECT_EQ(bitmap.Pixel(close.right() - 1, close.top() + 1), clBack32) << "scheme " << scheme;
    }
    // The scheme is global state, so the dark scheme is restored for the tests that follow.
    SetColorScheme(kSchemeDark);
}

// The logo's bars follow the scheme: the darker ones on the light background.
TEST(Logo, TheLightSchemeShowsTheDayLogo) {
    gui_test::App();
    TProgramSettings settings;
    TPaintBox32 box;
    box.resize(466, 85);
    TInfoPanels panels(TInfoPanels::Boxes{nullptr, nullptr, nullptr, &box, nullptr}, settings, TInfoPanels::Hooks{});
    struct Case {
        int32_t scheme;
        TColor32 firstBar;
    };
    // Light comes again after dark, so going back from dark must bring the day logo back, not keep
    // the night one.
    for (const Case& c : {Case{kSchemeLight, Opaque32(0x2e, 0x7d, 0x45)}, Case{kSchemeDark, Opaque32(0x3f, 0x9b, 0x5a)},
                          Case{kSchemeLight, Opaque32(0x2e, 0x7d, 0x45)}}) {
        SetColorScheme(c.scheme);
        displayLayout.store(c.scheme);
        // Both the scheme and displayLayout change before each render, and Invalidate makes
        // RenderBuffer repaint rather than reuse the last buffer.
        box.Invalidate();
        box.RenderBuffer();
        EXPECT_EQ(box.Buffer().Pixel(16, 65), c.firstBar) << "scheme " << c.scheme;
    }
    SetColorScheme(kSchemeDark);
    displayLayout.store(kSchemeDark);
}

// The address box is 132 wide, the 100 passed in plus 16 on each side. Everything from 132 up to
// the clock's left edge, 284, hits nothing.
TEST(IpInfoLine, HitTestAndTheAddressLimitAtTheClock) {
    // Width 400, height 36, S 16: the clock spans 284 .. 383.
    const IpInfoRects shortText = ComputeIpInfoRects(400, 36, 16, 100);
    EXPECT_EQ(shortText.clock, QRect(QPoint(284, 0), QPoint(383, 35)));
    EXPECT_EQ(shortText.address, QRect(0, 0, 132, 36));
    struct Case {
        int x, y;
        bool running;
        int32_t hit;
    };
    // The address (1) is hit only while not running; the clock (2) answers either way. Its right
    // column 383 and bottom row 35 count, 384 and y = 36 do not.
    for (const Case& c : {Case{50, 10, false, 1}, Case{50, 10, true, 0}, Case{131, 10, false, 1},
                          Case{132, 10, false, 0}, Case{200, 10, false, 0}, Case{284, 10, false, 2},
                          Case{300, 10, true, 2}, Case{383, 35, false, 2}, Case{384, 10, false, 0},
                          Case{300, 36, false, 0}}) {
        EXPECT_EQ(IpInfoHitTest(shortText, c.x, c.y, c.running), c.hit) << c.x << "," << c.y;
    }
    // A long address list ends where the clock begins.
    const IpInfoRects longText = ComputeIpInfoRects(400, 36, 16, 5000);
    EXPECT_EQ(longText.address.right(), 283);
    EXPECT_EQ(longText.addressLimit, 284);
    EXPECT_EQ(IpInfoHitTest(longText, 283, 5, false), 1);
    EXPECT_EQ(IpInfoHitTest(longText, 284, 5, false), 2);
    // The smallest line: nothing negative.
    const IpInfoRects tiny = ComputeIpInfoRects(10, 0, 16, 100);
    EXPECT_GE(tiny.address.width(), 0);
    EXPECT_EQ(tiny.addressLimit, 0);
}

TEST(IpInfoLine, AddressTexts) {
    gui_test::App();
    language.store(kLangEnglish);
    const std::vector<LocalAddress> two{{"192.168.1.20", true}, {"10.0.0.5", false}, {"172.16.0.9", true}};
    const std::vector<LocalAddress> none{{"192.168.1.20", false}};
    const QString bullet = BulletSeparator();
    struct Case {
        std::optional<std::vector<LocalAddress>> list;
        bool https;
        int32_t port;
        bool running;
        QString text;
        QStringList missing;  // chosen adapters that are not here
    };
    const std::vector<Case> cases{
        {two, false, 80, false, "http://192.168.1.20" + bullet + "172.16.0.9", {}},
        {two, false, 80, false, "http://192.168.1.20" + bullet + "172.16.0.9" + bullet +
                                    "Adapter missing: eth1", {"eth1"}},
        {none, false, 80, false, "Adapter missing: eth0, eth1", {"eth0", "eth1"}},
        {std::vector<LocalAddress>{}, false, 80, false, "Adapter missing: eth0", {"eth0"}},
        {two, false, 8080, true, "http://192.168.1.20:8080" + bullet + "172.16.0.9:8080", {}},
        {two, true, 443, false, "https://192.168.1.20:443" + bullet + "172.16.0.9:443", {}},
        {none, false, 80, false, "TCP/IP Server", {}},
        {none, true, 80, true, "", {}},
        {std::vector<LocalAddress>{}, false, 80, false, "", {}},
        {std::nullopt, false, 80, false, "", {}},
    };
    // The first listed address carries the scheme, the rest only the host. Port 80 over http is
    // left out while stopped; 8080 running and 443 over https are appended. Missing adapters
    // follow after a bullet, or stand alone when none is listed. A list with no usable entry gives
    // the server label while stopped and nothing while running. An empty or absent list gives an
    // empty text.
    for (const Case& c : cases) EXPECT_EQ(AddressText(c.list, c.https, c.port, c.running, c.missing), c.text);
    EXPECT_EQ(bullet, QStringLiteral(" \u2022 "));
}

TEST(IpInfoLine, RunTimeAndCountDown) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // Hours are not wrapped, so 360000 s shows 100 hours. A negative count clamps to zero.
    for (const Case& c : {Case{0, "00:00:00"}, Case{59, "00:00:59"}, Case{3661, "01:01:01"},
                          Case{359999, "99:59:59"}, Case{360000, "100:00:00"}, Case{-4, "00:00:00"}}) {
        EXPECT_EQ(FormatRunTime(c.seconds), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(CountDownText(0, 10), QStringLiteral("---"));
    EXPECT_EQ(CountDownText(-5, 10), QStringLiteral("---"));
    // The result fits the first argument in minutes less the second in seconds, floored at zero: 1
    // * 60 - 30 = 30 s, 60 - 60 = 0, 60 - 4000 clamps to 0, and 120 * 60 - 0 = 7200 s = 02:00:00.
    // A first argument of zero or below gives dashes.
    EXPECT_EQ(CountDownText(1, 30), QStringLiteral("00:00:30"));
    EXPECT_EQ(CountDownText(1, 60), QStringLiteral("00:00:00"));
    EXPECT_EQ(CountDownText(1, 4000), QStringLiteral("00:00:00"));
    EXPECT_EQ(CountDownText(120, 0), QStringLiteral("02:00:00"));
}

TEST(LowerInfoArea, BlockOrderFollowsTheMonitoredQuantities) {
    struct Case {
        int32_t leq, leqK, peak;
        std::array<int32_t, 3> order;
    };
    // A quantity with status 2 moves ahead, the others follow, and both groups keep index order.
    // So (1,2,1) puts Leq K first as {1,0,2}. All equal, or 2 only on the first ones, leaves
    // {0,1,2}.
    for (const Case& c : {Case{1, 2, 1, {1, 0, 2}}, Case{1, 1, 2, {2, 0, 1}}, Case{1, 2, 2, {1, 2, 0}},
                          Case{2, 2, 2, {0, 1, 2}}, Case{2, 1, 1, {0, 1, 2}}, Case{0, 0, 0, {0, 1, 2}},
                          Case{2, 2, 0, {0, 1, 2}}}) {
        TVTPreset preset;
        preset.messungen[0].Status = c.leq;
        preset.messungen[1].Status = c.leqK;
        preset.messungen[2].Status = c.peak;
        EXPECT_EQ(BlockOrder(preset), c.order) << c.leq << c.leqK << c.peak;
    }
    // An offset beyond the list leaves no row to show.
    EXPECT_EQ(FirstShownIndex(3, 0), 2);
    EXPECT_LT(FirstShownIndex(3, 3), 0);
    EXPECT_LT(FirstShownIndex(3, 1000), 0);
}

// At every size the window takes, the two squares of the event list and of
// the block table stay apart and inside their box, each as high as an icon
// or, on a list too low for that, half of it.
TEST(InfoLists, TheSquaresStayApartAtEverySizeTheWindowTakes) {
    // Widths step by 45 from 100 and heights by 17 from 60, for each scale, so the layout is
    // checked across many odd box sizes rather than a few round ones.
    for (const double scale : {1.0, 1.5, 2.0}) {
        const int icon = RoundI(22 * scale);
        const int gap = RoundI(7 * scale);
        const int spacing = RoundI(16 * scale);
        for (int width = 100; width <= 2000; width += 45) {
            for (int height = 60; height <= 1500; height += 17) {
                const MainFormGeometry g = ComputeMainFormLayout(QSize(width, height), scale, spacing);
                for (const QRect& box : {g.infoMessung, g.mInfo}) {
                    const ListArrows a = ListArrowSquares(box.width(), box.height(), icon, gap);
                    const QRect inside(0, 0, box.width(), box.height());
                    const std::string at = std::to_string(width) + "x" + std::to_string(height) + " scale " +
                                           std::to_string(scale) + " box height " + std::to_string(box.height());
                    EXPECT_FALSE(a.up.intersects(a.down)) << at;
                    EXPECT_TRUE(a.up.isEmpty() || inside.contains(a.up)) << at;
                    EXPECT_TRUE(a.down.isEmpty() || inside.contains(a.down)) << at;
                    EXPECT_EQ(a.up.width(), std::min(icon, box.width())) << at;
                    const int least = std::min(icon, box.height() / 2);
                    EXPECT_GE(a.up.height(), least) << at;
                    EXPECT_GE(a.down.height(), least) << at;
                    // At scale 1 the threshold is 7 + 2 * 22 = 51. A lower box gives its whole
                    // height to the two squares, each at least half of it.
                    if (box.height() < gap + 2 * icon) {
                        EXPECT_EQ(a.up.height() + a.down.height(), box.height()) << at << ": the column is theirs";
                    }
                }
            }
        }
    }
}

// The rows of the highest values name no time before there is one (a zero
// time read as 30 Dec 1899 while a run had no Leq yet).
TEST(LowerInfoArea, AHighestValueIsShownOnlyOnceItHasCome) {
    // A default Maxima must yield no row for any entry, not one stamped with a zero time.
    TInfoPanels::Maxima none;
    for (const int32_t entry : {kPresetEntryLeq, kPresetEntryLeqK, kPresetEntryPeak})
        EXPECT_FALSE(EntryMaximum(entry, none)) << entry;
    TInfoPanels::Maxima came;
    came.leq = 99.5;
    came.leqTime = 46000.5;
    came.leqK = 101.0;
    came.leqKTime = 46000.25;
    came.peak = 135.0;
    came.peakTime = 46000.75;
    // Each entry has its own value and a distinct time, so taking the time or value of a
    // neighbouring entry would fail.
    for (const auto& [entry, value, when] : {std::tuple{kPresetEntryLeq, 99.5, 46000.5},
                                              std::tuple{kPresetEntryLeqK, 101.0, 46000.25},
                                              std::tuple{kPresetEntryPeak, 135.0, 46000.75}}) {
        const std::optional<ShownMaximum> shown = EntryMaximum(entry, came);
        ASSERT_TRUE(shown) << entry;
        EXPECT_EQ(shown->value, value);
        EXPECT_EQ(shown->when, when);
    }
}

TEST(IpInfoLine, ALongAddressListEndsBeforeTheClock) {
    gui_test::App();
    language.store(kLangEnglish);
    TProgramSettings settings;
    // Port 8080 is not the one dropped for http, so each listed address carries it and the text
    // grows long enough to reach the clock.
    settings.ipPort = 8080;
    TPaintBox32 box;
    box.resize(400, 36);
    TInfoPanels::Hooks hooks;
    hooks.running = [] { return false; };
    hooks.localAddresses = [] {
        std::vector<LocalAddress> list;
        for (int i = 0; i < 6; ++i) list.push_back({QStringLiteral("192.168.100.%1").arg(100 + i), true});
        return list;
    };
    TInfoPanels panels(TInfoPanels::Boxes{nullptr, nullptr, nullptr, nullptr, &box}, settings, hooks);
    EXPECT_TRUE(panels.CurrentAddressText().startsWith(QStringLiteral("http://192.168.100.100:8080 \u2022 ")));
    const IpInfoRects r = panels.IpRects();
    // The address rect ends right where the clock begins, the same limit the pure
    // ComputeIpInfoRects test checks.
    EXPECT_EQ(r.address.right() + 1, r.clock.left());
    box.Tag = 0;
    box.Invalidate();
    box.RenderBuffer();
    const TBitmap32& b = box.Buffer();
    // Between the end of the addresses and the clock's text only the background shows.
    const int clockText = 16 + RoundI(0.75 * (400 - 32));
    bool addressDrawn = false;
    for (int y = 0; y < 36; ++y) {
        // No glyph of the clipped address list may spill past its limit, yet some pixel before the
        // limit must be drawn, so clipping does not blank the addresses.
        for (int x = r.addressLimit; x < clockText; ++x) EXPECT_EQ(b.Pixel(x, y), clBack32) << x << "," << y;
        for (int x = 16; x < r.addressLimit; ++x) addressDrawn |= b.Pixel(x, y) != clBack32;
    }
    EXPECT_TRUE(addressDrawn);
}

// With TLS in effect the server listens on the TLS port whatever port is
// stored; the line names the address that answers.
TEST(IpInfoLine, HttpsNamesThePortTheServerListensOn) {
    gui_test::App();
    language.store(kLangEnglish);
    TProgramSettings settings;
    settings.ipPort = 8443;
    settings.doSSL = true;
    TInfoPanels::Hooks hooks;
    hooks.running = [] { return true; };
    hooks.localAddresses = [] { return std::vector<LocalAddress>{{QStringLiteral("192.168.1.20"), true}}; };
    TPaintBox32 box;
    TInfoPanels panels(TInfoPanels::Boxes{nullptr, nullptr, nullptr, nullptr, &box}, settings, hooks);
    // With TLS on, 443 is named although 8443 is stored.
    EXPECT_EQ(panels.CurrentAddressText(), QStringLiteral("https://192.168.1.20:443"));
    settings.doSSL = false;  // a start that could not use TLS clears the option
    // The panel reads settings at each call, so clearing doSSL alone switches the text to http
    // with the stored port.
    EXPECT_EQ(panels.CurrentAddressText(), QStringLiteral("http://192.168.1.20:8443"));
}

TEST(StatusLine, ALongPathIsShortenedInItsMiddleAfterSlotOne) {
    gui_test::App();
    TBitmap32 bitmap(600, 20);
    bitmap.Font.height = -12;
    const QString path = QStringLiteral("/home/operator/Documents/Veltaro/Messungen/2026/Dezember/"
                                        "Open Air Festival Hauptbuehne Samstag Abend/Messung_0001.vtm");
    const std::array<QString, 3> texts{QStringLiteral("Measurement running"), QStringLiteral("Next period"), path};
    // With a 16 margin the three slots come left to right, at least 16 apart, and the last ends
    // inside the right margin. The long path is flagged to lose its middle instead of its file
    // name.
    const StatusLineLayout l = ComputeStatusLine(bitmap, texts, false, 16);
    EXPECT_EQ(l.slot0.left(), 16);
    EXPECT_GE(l.slot1.left(), l.slot0.right() + 16);
    EXPECT_GE(l.slot2.left(), l.slot1.right() + 16);
    EXPECT_LE(l.slot2.right(), 600 - 16);
    EXPECT_TRUE(l.slot2Flags & kTextPathEllipsis);
    // A short one is right-aligned at the margin; on battery the icon comes first.
    const StatusLineLayout shortOne =
        ComputeStatusLine(bitmap, {QStringLiteral("Ready"), QString(), QStringLiteral("a.vtm")}, true, 16);
    // QRect's right is inclusive, so flush against the 16 margin of a 600 line it is 600 - 16 - 1
    // = 583.
    EXPECT_EQ(shortOne.slot2.right(), 600 - 16 - 1);
    EXPECT_TRUE(shortOne.slot2Flags & kTextRight);
    EXPECT_EQ(shortOne.battery.left(), 16);
    // The battery icon takes the left margin and slot 0 starts one margin after the icon's
    // inclusive right edge.
    EXPECT_EQ(shortOne.slot0.left(), shortOne.battery.right() + 1 + 16);
    // The smallest line raises nothing.
    TBitmap32 none(0, 0);
    // A 0 by 0 bitmap leaves no room for any slot, and the layout must still return without
    // throwing.
    EXPECT_NO_THROW(ComputeStatusLine(none, texts, true, 16));
}

}  // namespace
