// The end-of-measurement dialog and the remarks editor on a screen of 144
// pixels per inch, open while the user switches the language: each shows
// every text in the new language and in its room, as one opened in that
// language does, in both directions; so does what the dialog adds after the
// switch (Done once the skip box is ticked) and the editor that "Edit Hints"
// then opens. Screenshots after each switch go to the build folder.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include <functional>

#include "platform/date_time.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/hints_editor.h"
#include "support/caption_fit.h"
#include "support/language_guard.h"
#include "support/process_until.h"
#include "support/screen_144_dpi.h"
#include "support/screenshot_path.h"
#include "support/shown_texts.h"
#include "ui_kit/display_texts.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// Scale passed to ButtonWidthFor and applied to the select-box margin when measuring texts for the
// 144 dpi screen.
constexpr double kScale = 1.5;
// Longest time ProcessUntil waits for a switched window to match the reference.
constexpr int kSwitchBoundMs = 5000;

struct Direction {
    int32_t from;
    int32_t to;
    const char* name;
};
// Each direction runs from one language to the other; the name goes into the trace and the
// screenshot file name.
constexpr Direction kDirections[] = {{kLangEnglish, kLangGerman, "de"}, {kLangGerman, kLangEnglish, "en"}};

// One starting state of the dialog: whether forcePW is set, and what is done to the dialog before
// and after the language switch.
struct EndState {
    const char* name;
    bool forcePassword;
    // Done to the dialog before the switch, and after it.
    std::function<void(TEndOfMeasurementForm&)> before;
    std::function<void(TEndOfMeasurementForm&)> after;
};

void Nothing(TEndOfMeasurementForm&) {}

// The skip box is ticked only after the switch, so the Done that appears then must already be in
// the new language.
const EndState kEndStates[] = {
    {"open_check_short_password", false,
     [](TEndOfMeasurementForm& f) {
         f.SetForceKal(true);
         f.PasswordEdit()->setText(QStringLiteral("x"));
     },
     Nothing},
    {"skip_ticked_after_switch", false, [](TEndOfMeasurementForm& f) { f.SetForceKal(true); },
     [](TEndOfMeasurementForm& f) { f.ClickSkip(); }},
    {"checked_forced_password", true,
     [](TEndOfMeasurementForm& f) {
         f.SetForceKal(true);
         f.SetKalDone(platform::EncodeDateTime(2026, 12, 11, 14, 32, 10, 0), -0.34);
         f.PasswordEdit()->setText(QStringLiteral("secret"));
         f.RepeatEdit()->setText(QStringLiteral("secret"));
     },
     Nothing},
};

class EndOfMeasurementLanguage : public ::testing::Test {
protected:
    test_support::LanguageGuard language_{kLangEnglish};
    void SetUp() override {
        // Every size check below assumes a 144 dpi screen.
        ASSERT_TRUE(kDenseScreen);
        gui_test::App();
        allowPW = true;
    }
    // Both password flags are cleared so that later tests do not inherit them.
    void TearDown() override { allowPW = forcePW = false; }

    static void Show(QWidget& window) {
        window.show();
        QCoreApplication::processEvents();
    }
    // Waits until the window shows what one opened in the language now in
    // force shows.
    static void ExpectLike(QWidget& window, const QStringList& fresh) {
        // Events are processed until the window's texts equal the reference or kSwitchBoundMs runs
        // out; on a mismatch both lists are printed.
        EXPECT_TRUE(test_support::ProcessUntil([&] { return test_support::ShownTexts(window) == fresh; }, kSwitchBoundMs))
            << test_support::ShownTexts(window).join(QLatin1Char('\n')).toStdString() << "\n  instead of\n"
            << fresh.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(test_support::CaptionsThatDoNotFit(&window).isEmpty())
            << test_support::CaptionsThatDoNotFit(&window).join(QLatin1Char('\n')).toStdString();
    }
    static void Photograph(QWidget& window, const QString& name, const Direction& d) {
        const QString file = QStringLiteral("%1_switched_to_%2_144dpi.png").arg(name, QString::fromLatin1(d.name));
        EXPECT_TRUE(window.grab().save(test_support::ScreenshotPath(file)));
    }
    // The painted texts of the dialog that need more room than they got.
    static QStringList PaintedTextsCut(TEndOfMeasurementForm& form) {
        form.grab();
        QStringList cut;
        const auto box = [&](const char* name) {
            // A box is returned only when it exists and is visible within the form, so hidden
            // parts of the state are never measured.
            auto* b = dynamic_cast<TPaintBox32*>(form.findChild<QWidget*>(QString::fromLatin1(name)));
            return b != nullptr && b->isVisibleTo(&form) ? b : nullptr;
        };
        for (const auto& [name, id] : {std::pair{"pbHints", 945}, std::pair{"pbKal", 1087}, std::pair{"pbDone", 944}}) {
            TPaintBox32* button = box(name);
            // A button's text counts as cut when the width it needs at kScale is more than the
            // button's width.
            if (button != nullptr && ButtonWidthFor(button, GetLangText(id), kScale) > button->width()) cut << GetLangText(id);
        }
        for (const auto& [name, id] : {std::pair{"pbShowPW", 996}, std::pair{"pbNoCal", 947}}) {
            TPaintBox32* selectBox = box(name);
            if (selectBox != nullptr &&
                selectBox->Buffer().TextWidth(GetLangText(id)) + RoundI(30 * kScale) > selectBox->width())
                cut << GetLangText(id);
        }
        for (const auto& [name, text] : {std::pair{"pbTopInfo", GetLangText(1216)}, std::pair{"pbInfo", form.VerificationText()}}) {
            TPaintBox32* wrapped = box(name);
            if (wrapped == nullptr) continue;
            // The wrapped texts are measured with word breaks inside the client rectangle and
            // count as cut when taller than the box.
            const QRect needs = wrapped->Buffer().MeasureText(wrapped->ClientRect(), text, kTextLeft | kTextWordBreak);
            if (needs.height() > wrapped->height()) cut << text;
        }
        return cut;
    }
};

TEST_F(EndOfMeasurementLanguage, AnOpenDialogFollowsASwitchAndWhatItAddsAfterIsInTheNewLanguage) {
    for (const Direction& d : kDirections) {
        for (const EndState& state : kEndStates) {
            SCOPED_TRACE(testing::Message() << state.name << ", switched to " << d.name);
            forcePW = state.forcePassword;
            SetGuiLabels(d.from, true);
            TEndOfMeasurementForm dialog(nullptr);
            ASSERT_EQ(LogicalDpiOf(&dialog), 144.0);
            state.before(dialog);
            Show(dialog);
            const QStringList before = test_support::ShownTexts(dialog);
            SetGuiLabels(d.to, true);
            QCoreApplication::processEvents();
            state.after(dialog);
            // The reference is a dialog built in the new language that goes through the same
            // before and after steps.
            TEndOfMeasurementForm fresh(nullptr);
            state.before(fresh);
            state.after(fresh);
            Show(fresh);
            const QStringList expected = test_support::ShownTexts(fresh);
            // If both languages showed the same texts, the comparison would prove nothing, so the
            // test stops here.
            ASSERT_NE(before, expected) << "the languages show alike";
            ExpectLike(dialog, expected);
            EXPECT_TRUE(PaintedTextsCut(dialog).isEmpty()) << PaintedTextsCut(dialog).join(QLatin1Char('\n')).toStdString();
            Photograph(dialog, QStringLiteral("end_of_measurement_") + QString::fromLatin1(state.name), d);
        }
    }
}

TEST_F(EndOfMeasurementLanguage, TheRemarksEditorFollowsASwitchAndOpensInTheNewLanguage) {
    for (const Direction& d : kDirections) {
        SCOPED_TRACE(testing::Message() << "switched to " << d.name);
        SetGuiLabels(d.from, true);
        THinweiseForm editor(nullptr);
        editor.SetTheHints(QStringLiteral("Doors 19:00\nMain act 21:00"));
        Show(editor);
        const QStringList before = test_support::ShownTexts(editor);
        SetGuiLabels(d.to, true);
        // What "Edit Hints" opens after the switch.
        THinweiseForm opened(nullptr);
        opened.SetTheHints(QStringLiteral("Doors 19:00\nMain act 21:00"));
        Show(opened);
        const QStringList expected = test_support::ShownTexts(opened);
        EXPECT_EQ(opened.windowTitle(), GetLangText(670));
        ASSERT_NE(before, expected) << "the languages show alike";
        ExpectLike(editor, expected);
        // TPaintBox32 declares no meta-object of its own: findChildren<TPaintBox32*> would take any widget.
        for (QWidget* w : editor.findChildren<QWidget*>()) {
            auto* button = dynamic_cast<TPaintBox32*>(w);
            if (button == nullptr) continue;
            // Both texts must fit every paint-box button at the scaled width.
            for (const int32_t id : {403, 427}) EXPECT_LE(ButtonWidthFor(button, GetLangText(id), kScale), button->width());
        }
        Photograph(editor, QStringLiteral("remarks_editor"), d);
    }
}

}  // namespace
