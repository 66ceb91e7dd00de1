// The hover colours of the main window's smaller panels, sampled from their
// drawn pixels in both schemes: a hovered button, square or header takes the
// highlight colour, a hovered text area (the event-message list) the quieter
// hover colour, so the list under the pointer stays readable.
#include "main/info_panels.h"

#include <gtest/gtest.h>

#include "main/program_settings.h"
#include "main/top_bar.h"
#include "store/measurement_store.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"

namespace {

struct SchemeColours {
    int32_t scheme;
    TColor32 highlight;
    TColor32 hover;
};

constexpr SchemeColours kSchemes[] = {
    {kSchemeLight, Opaque32(0, 177, 235), Opaque32(224, 224, 224)},
    {kSchemeDark, Opaque32(48, 48, 48), Opaque32(16, 16, 16)},
};

class HoverColours : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        store.AddSms(QStringLiteral("Short-term Leq above the limit"));
        messDaten.store(&store);
    }
    void TearDown() override {
        messDaten.store(nullptr);
        SetColorScheme(kSchemeDark);
    }
    TDaten store;
};

TEST_F(HoverColours, ButtonsAndHeadersTakeTheHighlightAndTheMessageListTheHoverColour) {
    for (const SchemeColours& c : kSchemes) {
        SCOPED_TRACE(c.scheme);
        SetColorScheme(c.scheme);

        TBitmap32 bar(400, 30);
        PaintTopBar(bar, TopBarState{false, false, false, kTopBarMenu}, 16, 1.0, nullptr);
        const QRect menu = TopBarSquare(kTopBarMenu, 400, 30, 16, 1.0);
        EXPECT_EQ(bar.Pixel(menu.left() + 1, menu.top() + 1), c.highlight) << "top bar square";

        TProgramSettings settings;
        TPaintBox32 messages, runten;
        messages.resize(300, 120);
        runten.resize(300, 160);
        TInfoPanels panels(TInfoPanels::Boxes{&messages, &runten, nullptr, nullptr, nullptr}, settings,
                           TInfoPanels::Hooks{});
        panels.MessagesMouseMove(150, 100);
        ASSERT_EQ(messages.Tag, 3);
        messages.RenderBuffer();
        // Below the single line, inside the text area.
        EXPECT_EQ(messages.Buffer().Pixel(150, 100), c.hover) << "message list";
        EXPECT_EQ(messages.Buffer().Pixel(5, 115), c.hover) << "message list";
        const QString scheme = c.scheme == kSchemeLight ? QStringLiteral("light") : QStringLiteral("dark");
        EXPECT_TRUE(messages.Buffer().Image().save(
            test_support::ScreenshotPath(QStringLiteral("hover_message_list_%1.png").arg(scheme))));
        EXPECT_TRUE(bar.Image().save(test_support::ScreenshotPath(QStringLiteral("hover_top_bar_%1.png").arg(scheme))));

        runten.Tag = 1;
        runten.RenderBuffer();
        EXPECT_EQ(runten.Buffer().Pixel(150, 3), c.highlight) << "lower info area, upper quarter";
        runten.Tag = 2;
        runten.Invalidate();
        runten.RenderBuffer();
        EXPECT_EQ(runten.Buffer().Pixel(150, 150), c.highlight) << "lower info area, below it";
    }
}

}  // namespace
