// The basic settings dialog offscreen: the microphone rule, the password
// switches, the precision class and the clamped intervals.
#include <gtest/gtest.h>

#include <QDir>

#include "settings/basic_settings_dialog.h"
#include "settings/tick_rows.h"
#include "support/caption_fit.h"
#include "support/screenshot_path.h"
#include "support/tick_rows_fit.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using G = TGrundeinstellung;

// Fixture holding one dialog built with no parent at 96 dpi.
class BasicSettings : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(2);
    }
    // Clicks the tick box 10 pixels from its left edge and halfway down, so the dialog's own click
    // handling runs rather than a setter.
    void Click(G::Tick tick) {
        TTickRows* box = dialog.TickBox(tick);
        gui_test::Click(box, QPoint(10, box->height() / 2));
    }
    G dialog{nullptr, 96};
};

TEST_F(BasicSettings, TheAssignmentTicksFollowTheMicrophoneCount) {
    // A count of 3 is not kept, and the count reads 1; with one microphone the first assignment
    // tick is disabled, and a click on the second leaves the assignment at 1.
    dialog.SetVuAssign(1);
    dialog.SetMikroanzahl(3);
    EXPECT_EQ(dialog.GetMikroanzahl(), 1);
    EXPECT_FALSE(dialog.Box(G::CheckVu1).GetIsEnabled());
    Click(G::CheckVu2);
    EXPECT_EQ(dialog.GetVuAssign(), 1);
    // Ticking two microphones enables and selects the first tick, after which clicking the second
    // takes the assignment from 1 to 3.
    Click(G::CheckTwo);
    EXPECT_EQ(dialog.GetMikroanzahl(), 2);
    EXPECT_TRUE(dialog.Box(G::CheckVu1).GetIsEnabled());
    EXPECT_TRUE(dialog.Box(G::CheckVu1).GetIsSelected());
    Click(G::CheckVu2);
    EXPECT_EQ(dialog.GetVuAssign(), 3);
    // Going back to one microphone takes the tick off the two-microphone box.
    Click(G::CheckOne);
    EXPECT_EQ(dialog.GetMikroanzahl(), 1);
    EXPECT_FALSE(dialog.Box(G::CheckTwo).GetIsSelected());
}

TEST_F(BasicSettings, ForcingAPasswordNeedsThePasswordAllowed) {
    // With both switches on, unticking the password disables the force tick and leaves it shown as
    // ticked while GetForcePw reads false; a click on the disabled tick changes nothing, and
    // ticking the password again brings the force back.
    dialog.SetUsePw(true);
    dialog.SetForcePw(true);
    Click(G::CheckPW);
    EXPECT_FALSE(dialog.Box(G::CheckPwForce).GetIsEnabled());
    EXPECT_TRUE(dialog.Box(G::CheckPwForce).GetIsSelected());
    EXPECT_FALSE(dialog.GetForcePw());
    Click(G::CheckPwForce);
    EXPECT_TRUE(dialog.Box(G::CheckPwForce).GetIsSelected());
    Click(G::CheckPW);
    EXPECT_TRUE(dialog.GetForcePw());
}

TEST_F(BasicSettings, PrecisionAndIntervals) {
    // Each tuple gives a precision and the ticks expected for class 1, class 2 and off: 5 ticks
    // none, -1 ticks off; the getter returns each value as it was set, 5 included.
    for (const auto& [set, one, two, off] : {std::tuple{5, false, false, false}, std::tuple{-1, false, false, true},
                                             std::tuple{1, true, false, false}, std::tuple{2, false, true, false}}) {
        dialog.SetPrecision(set);
        EXPECT_EQ(dialog.GetPrecision(), set);
        EXPECT_EQ(dialog.Box(G::CheckClass1).GetIsSelected(), one) << set;
        EXPECT_EQ(dialog.Box(G::CheckClass2).GetIsSelected(), two) << set;
        EXPECT_EQ(dialog.Box(G::CheckClassOff).GetIsSelected(), off) << set;
    }
    Click(G::CheckClass2);
    EXPECT_EQ(dialog.GetPrecision(), 2);
    // 0 becomes 1 for both intervals; 400 is clamped to 360 and 133, and 200 keeps 200 for K while
    // O is still clamped to 133.
    for (const auto& [set, k, o] : {std::tuple{0, 1, 1}, std::tuple{400, 360, 133}, std::tuple{200, 200, 133}}) {
        dialog.SetIntervallK(set);
        dialog.SetIntervallO(set);
        EXPECT_EQ(dialog.GetIntervallK(), k);
        EXPECT_EQ(dialog.GetIntervallO(), o);
    }
    // A click on the tick turns EKal on from off.
    dialog.SetEKal(false);
    Click(G::CheckEKal);
    EXPECT_TRUE(dialog.GetEKal());
}

// One screenshot for each colour scheme; the dark scheme is set again after the loop.
TEST_F(BasicSettings, Screenshots) {
    dialog.SetMikroanzahl(2);
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        G shown(nullptr, 96);
        shown.SetMikroanzahl(2);
        shown.SetUsePw(true);
        shown.show();
        EXPECT_TRUE(shown.grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("basic_settings_scheme%1.png").arg(scheme))));
        shown.close();
        EXPECT_EQ(shown.result(), 2) << "the close box cancels";
    }
    SetColorScheme(kSchemeDark);
}

// Every caption and every tick row must fit its box in German and English at 96 and 192 dpi; the
// texts cut off by both checks are listed together, and a screenshot is saved only at 96 dpi.
TEST_F(BasicSettings, EveryCaptionFitsItsBoxInBothLanguagesAndBothScales) {
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        language.store(lang);
        for (const double dpi : {96.0, 192.0}) {
            G shown(nullptr, dpi);
            shown.SetMikroanzahl(2);
            shown.SetUsePw(true);
            const QStringList cut = test_support::CaptionsThatDoNotFit(&shown) + test_support::TickRowsThatDoNotFit(&shown);
            EXPECT_TRUE(cut.isEmpty()) << "language " << lang << " at " << dpi << ":\n"
                                       << cut.join(QLatin1Char('\n')).toStdString();
            if (dpi == 96.0) {
                shown.show();
                EXPECT_TRUE(shown.grab().toImage().save(
                    test_support::ScreenshotPath(QStringLiteral("basic_settings_lang%1.png").arg(lang))));
            }
        }
    }
    // English is stored again at the end.
    language.store(kLangEnglish);
}

}  // namespace
