// The correction wizard's window: a picture of each of its pages and of the
// location text editor in both colour schemes (written to the build folder),
// its layout at the usual monitor densities, and the ways out of a run.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "calibration/correction_wizard_window.h"
#include "calibration/location_store.h"
#include "calibration/location_text_editor.h"
#include "platform/user_dialogs.h"
#include "store/measurement_store.h"
#include "support/process_until.h"
#include "support/screenshot_path.h"
#include "tests/calibration/correction_wizard_fakes.h"
#include "tests/calibration/correction_wizard_steps.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using correction_steps::Describe;
using correction_steps::MainWindowEnvironment;
using correction_steps::Measure;
using correction_steps::MeasureAWhile;
using correction_steps::ShowWizard;
using correction_steps::ToFirstLocationMeasurement;
using correction_steps::kNow;

const char* const kPageNames[] = {"method",  "duration", "dual_mic", "edit",   "immission", "measuring",
                                  "direct",  "import",   "error",    "result", "location_list"};

class CorrectionWizardScreens : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        language.store(2);
        ASSERT_TRUE(dir_.isValid());
        platform::SetUserDialogs(&dialogs_);
        host_.kalDiv = 2.0;
        host_.activeAddresses = 1;
    }
    void TearDown() override {
        platform::SetUserDialogs(nullptr);
        SetColorScheme(kSchemeLight);
    }

    // A shown wizard after the main window's set-up, with a fresh location store.
    std::unique_ptr<TKorrWizard> Open(bool canDual, CorrectionSums* sums) {
        store_ = std::make_unique<TKorrLocation>(dir_.path());
        return ShowWizard(MainWindowEnvironment(&host_, store_.get(), sums), dir_.path(), canDual, false);
    }

    // A shown wizard whose main window plays its own signal, on the method page.
    std::unique_ptr<TKorrWizard> OpenWithOwnSignal() {
        store_ = std::make_unique<TKorrLocation>(dir_.path());
        KorrEnvironment env;
        env.host = &host_;
        env.store = store_.get();
        env.sums = &sums_;
        env.outputRunning = true;
        env.waveOutId = 0;
        env.now = [] { return kNow; };
        auto w = std::make_unique<TKorrWizard>(env, dir_.path(), nullptr);
        w->Core().SetMode(false, -60, false);
        w->show();
        QCoreApplication::processEvents();
        return w;
    }
    // One microphone up to the immission page's signal-source box.
    static void ToSignalSource(TaKorr& core) {
        core.ChooseMethod(kKorrOneMic);
        core.RightButton();
        core.RightButton();
        Describe(core, QStringLiteral("Stage left"));
        ASSERT_EQ(core.Step(), 4);
    }

    // The first location of one microphone being measured.
    static void Measuring(TaKorr& core) {
        ToFirstLocationMeasurement(core);
        MeasureAWhile(core);
        ASSERT_TRUE(core.MessTimerOn());
    }
    // Two microphones: one location measured, the list showing.
    void OnLocationList(TaKorr& core) {
        for (int i = 0; i < 3; ++i) core.RightButton();  // two microphones, information, duration
        Describe(core, QStringLiteral("Stage left"));
        Describe(core, QStringLiteral("FOH desk"));
        core.RightButton();  // the level at the location stands: measure
        sums_.vglA = sums_.vglC = sums_.vglZ = 0.05;
        Measure(core);
        ASSERT_EQ(core.Page(), KorrPage::tsLocList);
        ASSERT_EQ(store_->GetLocCount(), 1);
    }
    // Direct entry: the value page.
    static void OnDirectEntry(TaKorr& core) {
        core.ChooseMethod(kKorrDirect);
        core.RightButton();
        Describe(core, QStringLiteral("Front row"));
        Describe(core, QStringLiteral("Desk centre"));
        ASSERT_EQ(core.Page(), KorrPage::tsRECH);
    }

    // Shows the core's state and saves the page it is on; answers that page.
    static KorrPage Shoot(TKorrWizard& w, const QString& suffix) {
        w.Sync();
        QCoreApplication::processEvents();
        const KorrPage page = w.Core().Page();
        const QString name = QStringLiteral("correction_wizard_%1%2.png")
                                 .arg(QString::fromLatin1(kPageNames[static_cast<size_t>(page)]), suffix);
        EXPECT_TRUE(w.grab().save(test_support::ScreenshotPath(name))) << name.toStdString();
        return page;
    }

    QTemporaryDir dir_;
    platform::ScriptedDialogs dialogs_;
    FakeWizardHost host_;
    FakeSums sums_;
    std::unique_ptr<TKorrLocation> store_;
};

TEST_F(CorrectionWizardScreens, PicturesOfEveryPageAndTheLocationEditorInBothSchemes) {
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        const QString suffix = scheme == kSchemeLight ? QStringLiteral("_light") : QStringLiteral("_dark");
        std::set<KorrPage> shot;
        auto keep = [&](TKorrWizard& w) { shot.insert(Shoot(w, suffix)); };
        {
            // Two microphones through to the result: every page of the measuring path.
            auto w = Open(true, &sums_);
            TaKorr& core = w->Core();
            keep(*w);                                    // methods
            core.RightButton();
            keep(*w);                                    // two-microphone information
            core.RightButton();
            keep(*w);                                    // duration
            core.RightButton();
            core.SetMemoText(QStringLiteral("Stage left, in front of the barrier"));
            keep(*w);                                    // description
            core.RightButton();
            Describe(core, QStringLiteral("FOH desk"));
            keep(*w);                                    // level at the location
            core.RightButton();
            sums_.vglA = sums_.vglC = sums_.vglZ = 0.05;
            MeasureAWhile(core);
            keep(*w);                                    // measuring, monitors running
            Measure(core);
            keep(*w);                                    // location list
            core.RightButton();
            keep(*w);                                    // result
        }
        {
            // Two microphones, "Back" before the first location: an empty list without Next.
            auto w = Open(true, &sums_);
            TaKorr& core = w->Core();
            for (int i = 0; i < 3; ++i) core.RightButton();
            Describe(core, QStringLiteral("Stage left"));
            core.LeftButton();
            Shoot(*w, QStringLiteral("_empty") + suffix);
        }
        {
            auto w = Open(false, &sums_);
            w->Core().ChooseMethod(kKorrImport);
            w->Core().RightButton();
            keep(*w);                                    // import tree
            EXPECT_EQ(QColorOf(clList), w->ImportTree()->palette().color(QPalette::Base)) << "tree off the scheme";
        }
        {
            auto w = Open(false, &sums_);
            TaKorr& core = w->Core();
            core.ChooseMethod(kKorrDirect);
            core.RightButton();
            Describe(core, QStringLiteral("Front row"));
            Describe(core, QStringLiteral("Desk centre"));
            core.SetDirectField(0, QStringLiteral("-3.5"));
            core.SetDirectField(1, QStringLiteral("x"));
            keep(*w);                                    // direct entry, one field rejected
        }
        {
            // One microphone: the measuring position after one location.
            auto w = Open(false, &sums_);
            TaKorr& core = w->Core();
            ToFirstLocationMeasurement(core);
            Measure(core);
            core.RightButton();
            core.RightButton();
            Describe(core, QStringLiteral("FOH desk"));
            core.RightButton();
            MeasureAWhile(core);
            keep(*w);                                    // measuring position, running
        }
        {
            // Without the calculation thread the first measuring tick fails.
            auto w = Open(false, nullptr);
            TaKorr& core = w->Core();
            ToFirstLocationMeasurement(core);
            core.MessTick();
            keep(*w);                                    // error
        }
        std::set<std::string> missing;
        for (size_t i = 0; i < std::size(kPageNames); ++i)
            if (!shot.count(static_cast<KorrPage>(i))) missing.insert(kPageNames[i]);
        EXPECT_TRUE(missing.empty()) << "pages never reached: " << ::testing::PrintToString(missing);

        for (const int32_t mode : {7, 8}) {
            TEditKorr editor(nullptr);
            editor.SetMode(mode);
            editor.SetIt(QStringLiteral("Balcony right, row 3"));
            editor.show();
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("location_text_editor_mode%1%2.png").arg(mode).arg(suffix);
            EXPECT_TRUE(editor.grab().save(test_support::ScreenshotPath(name)));
        }
    }
}

// The import page opens on the file imported last time: selected in the
// tree, its folder unfolded, and in view.
TEST_F(CorrectionWizardScreens, TheImportPageSelectsTheEarlierImportFile) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("2026/June")));
    const QString earlier = dir_.filePath(QStringLiteral("2026/June/Open air.vtm"));
    TDaten measurement;
    measurement.SetVeranstaltung(QStringLiteral("Open air"));
    measurement.SetKorrText(1, QStringLiteral("Front of stage, left"));
    measurement.SetKorrTime(1, kNow - 30);
    ASSERT_TRUE(measurement.SaveToFile(earlier, QString()));
    auto w = Open(false, &sums_);
    TaKorr& core = w->Core();
    core.SetCorrFileName(earlier);
    core.ChooseMethod(kKorrImport);
    core.RightButton();
    ASSERT_EQ(core.Page(), KorrPage::tsLoad);
    w->Sync();
    QCoreApplication::processEvents();
    auto* model = qobject_cast<QFileSystemModel*>(w->ImportTree()->model());
    ASSERT_NE(model, nullptr);
    const QModelIndex current = w->ImportTree()->currentIndex();
    EXPECT_EQ(model->filePath(current), earlier);
    EXPECT_TRUE(w->ImportTree()->isExpanded(current.parent()));
    EXPECT_FALSE(w->ImportTree()->visualRect(current).isEmpty()) << "the file is in view";
    EXPECT_TRUE(w->grab().save(test_support::ScreenshotPath(QStringLiteral("correction_wizard_import_earlier_file.png"))));
}

TEST_F(CorrectionWizardScreens, LayoutFollowsThePixelDensity) {
    struct Case {
        double dpi;
        int32_t fontHeightUnit;
        QSize page;
    };
    // Sizes round half to even: 295 x 1.5 = 442.5 gives 442.
    const Case cases[] = {
        {96.0, -1, QSize(550, 295)},
        {120.0, -2, QSize(688, 369)},
        {144.0, -2, QSize(825, 442)},
    };
    auto w = Open(false, &sums_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        w->ApplyDpi(c.dpi);
        EXPECT_EQ(c.fontHeightUnit, w->FontHeightUnit());
        EXPECT_EQ(c.page, w->PagePaintBox(KorrPage::tsART)->size());
        EXPECT_EQ(c.page, w->PagePaintBox(KorrPage::tsLocList)->size());
        // The step list stands right of the pages, as high as they are, and the form is both wide.
        EXPECT_EQ(c.page.width(), w->StepList()->x());
        EXPECT_EQ(c.page.height(), w->StepList()->height());
        EXPECT_EQ(c.page.width() + w->StepList()->width(), w->width());
    }
}

// The close box leaves the wizard the way its Cancel does: a running
// measurement stops, the output mutes, and a run ended on the location list
// keeps its method for the measured locations.
TEST_F(CorrectionWizardScreens, TheCloseBoxAndCancelTakeTheCancelPath) {
    const auto cancel = [](TKorrWizard& w) {
        gui_test::Click(w.LeftButton(), QPoint(w.LeftButton()->width() / 2, w.LeftButton()->height() / 2));
    };
    struct Way {
        const char* name;
        std::function<void(TaKorr&)> reach;
        std::function<void(TKorrWizard&)> leave;
        int32_t cancelMode;  // two microphones on the location list, else none
    };
    const Way ways[] = {
        {"Cancel while measuring", Measuring, cancel, kKorrNone},
        {"close box while measuring", Measuring, [](TKorrWizard& w) { w.close(); }, kKorrNone},
        {"Cancel on the location list", [this](TaKorr& core) { OnLocationList(core); }, cancel, kKorrTwoMics},
        {"close box on the location list", [this](TaKorr& core) { OnLocationList(core); },
         [](TKorrWizard& w) { w.close(); }, kKorrTwoMics},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto w = Open(true, &sums_);
        TaKorr& core = w->Core();
        way.reach(core);
        w->Sync();
        host_.sent.clear();
        host_.posted.clear();
        way.leave(*w);
        QCoreApplication::processEvents();
        EXPECT_EQ(core.Result(), KorrResult::Cancel);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(core.GetCancelMode(), way.cancelMode);
        EXPECT_FALSE(core.MessTimerOn());
        EXPECT_TRUE(host_.Got(19, kMutedLevel)) << "the output is muted";
    }
}

// The signal-source box on the immission page: a click ticks it (the own
// pink noise is chosen and the page says how to go on), and its label is in
// the user's language.
TEST_F(CorrectionWizardScreens, TheSignalSourceBoxShowsTheChoiceInTheUsersLanguage) {
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        SCOPED_TRACE(lang);
        language.store(lang);
        const auto wizard = OpenWithOwnSignal();
        TKorrWizard& w = *wizard;
        TaKorr& core = w.Core();
        ToSignalSource(core);
        w.Sync();
        auto* box = w.findChild<TPaintBox32*>(QStringLiteral("pbUsePink"));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        const QPoint disc(RoundI(11 * LogicalDpiOf(&w) / 96.0), box->height() / 2);
        const auto discColour = [&] {
            box->RenderBuffer();
            return box->Buffer().Pixel(disc.x(), disc.y()) | 0xFF000000u;
        };
        EXPECT_EQ(discColour(), clUnselected32 | 0xFF000000u);
        gui_test::Click(box, QPoint(box->width() / 2, box->height() / 2));
        QCoreApplication::processEvents();
        EXPECT_TRUE(store_->GetUseTg());
        EXPECT_EQ(discColour(), clSelected32 | 0xFF000000u) << "the click ticks the box";
        bool labelled = false;
        for (const auto& [where, slot] : w.FixedTexts().Painted())
            labelled = labelled || (slot.box == box && slot.text == GetLangText(1680));
        EXPECT_TRUE(labelled) << "the box's label is the text of the user's language";
        EXPECT_TRUE(w.grab().save(test_support::ScreenshotPath(
            QStringLiteral("correction_wizard_signal_source_%1.png").arg(lang == kLangGerman ? "de" : "en"))));
    }
    language.store(kLangEnglish);
}

// The instructions of the measuring position stand one below the other with
// the same room between each two, also where a German line wraps.
TEST_F(CorrectionWizardScreens, TheMeasuringPositionsInstructionsKeepTheirLineRoom) {
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        SCOPED_TRACE(lang);
        language.store(lang);
        auto w = Open(false, &sums_);
        TaKorr& core = w->Core();
        ToFirstLocationMeasurement(core);
        Measure(core);
        core.RightButton();  // the location joins the list
        core.RightButton();
        Describe(core, QStringLiteral("FOH desk"));
        ASSERT_EQ(7, core.Step());
        w->Sync();
        TPaintBox32* page = w->PagePaintBox(KorrPage::tsMessMess);
        page->RenderBuffer();
        std::vector<FixedSlotTexts::Slot> lines;
        for (const int32_t id : {631, 632, 633, 634})
            for (const auto& [where, slot] : w->FixedTexts().Painted())
                if (slot.box == page && slot.text == GetLangText(id)) lines.push_back(slot);
        ASSERT_EQ(4u, lines.size());
        const auto gapBelow = [&lines](size_t i) {
            return lines[i + 1].room.top() - (lines[i].room.top() + lines[i].needs.height());
        };
        for (size_t i = 1; i + 1 < lines.size(); ++i)
            EXPECT_EQ(gapBelow(0), gapBelow(i)) << "below " << lines[i].text.toStdString();
        EXPECT_TRUE(w->grab().save(test_support::ScreenshotPath(
            QStringLiteral("correction_wizard_measuring_position_%1.png").arg(lang == kLangGerman ? "de" : "en"))));
    }
    language.store(kLangEnglish);
}

// A double click anywhere on the level spin, its number as its arrows,
// stops a running ramp and mutes the output to -60 dB; the number's digits
// are not selected. The ramp is started with the "-20 dB" button.
TEST_F(CorrectionWizardScreens, ADoubleClickOnTheLevelSpinStopsTheRampAtMinus60) {
    // What a mouse sends for a double click: press, release, double click, release.
    const auto doubleClick = [](QWidget* target, QPoint at) {
        const QPoint global = target->mapToGlobal(at);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                        QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        }
    };
    struct Place {
        const char* name;
        std::function<QWidget*(QSpinBox*)> widget;
        std::function<QPoint(QWidget*)> point;
    };
    const Place places[] = {
        {"the number", [](QSpinBox* spin) -> QWidget* { return spin->findChild<QLineEdit*>(); },
         [](QWidget* number) { return number->rect().center(); }},
        {"the down arrow", [](QSpinBox* spin) -> QWidget* { return spin; },
         [](QWidget* spin) { return QPoint(spin->width() - 4, spin->height() * 3 / 4); }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const auto w = OpenWithOwnSignal();
        TaKorr& core = w->Core();
        ToSignalSource(core);
        w->Sync();
        auto* pink = w->findChild<TPaintBox32*>(QStringLiteral("pbUsePink"));
        gui_test::Click(pink, QPoint(pink->width() / 2, pink->height() / 2));
        core.RightButton();  // the level setting page
        w->Sync();
        QSpinBox* spin = w->LevelSpin();
        ASSERT_TRUE(spin->isVisible() && spin->isEnabled());
        auto* minus20 = w->findChild<TPaintBox32*>(QStringLiteral("pbLevel20"));
        ASSERT_NE(minus20, nullptr);
        gui_test::Click(minus20, QPoint(minus20->width() / 2, minus20->height() / 2));
        ASSERT_TRUE(test_support::ProcessUntil([&] { return spin->value() >= -55; }));
        ASSERT_TRUE(core.LevelChangeOn());

        QWidget* target = place.widget(spin);
        ASSERT_NE(target, nullptr);
        host_.posted.clear();
        doubleClick(target, place.point(target));
        EXPECT_FALSE(core.LevelChangeOn()) << "the ramp stops";
        EXPECT_EQ(spin->value(), -60);
        EXPECT_EQ(core.SpinValue(), -60);
        EXPECT_TRUE(host_.Got(19, -60)) << "the output goes to -60 dB";
        // (A press on an arrow steps the value, which selects it, as a spin box does.)
        if (target != spin) {
            EXPECT_FALSE(spin->findChild<QLineEdit*>()->hasSelectedText()) << "no digits selected";
            EXPECT_TRUE(w->grab().save(test_support::ScreenshotPath(QStringLiteral("correction_wizard_level_spin.png"))));
        }
        EXPECT_FALSE(test_support::ProcessUntil([&] { return spin->value() != -60; }, 150)) << "the ramp stays stopped";
    }
}

// Enter in a value field moves on, A, C, Z, then the calculation text, also
// once all three values hold: it never finishes the entry, so C and Z are
// never taken unseen. Next finishes it.
TEST_F(CorrectionWizardScreens, EnterInTheValueFieldsMovesOnAndNeverFinishesTheEntry) {
    auto w = Open(false, &sums_);
    TaKorr& core = w->Core();
    OnDirectEntry(core);
    w->Sync();
    const auto enter = [&w](QWidget* target) {
        target->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
        return w->focusWidget();
    };
    // The lone release of an Enter pressed before the field had the focus
    // moves nothing.
    w->DirectField(0)->setFocus();
    QKeyEvent loneRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w->DirectField(0), &loneRelease);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->focusWidget(), w->DirectField(0));

    struct Case {
        const char* name;
        const char* a;
        const char* c;
        const char* z;
    };
    for (const Case& c : {Case{"one value not valid", "-3.5", "x", "-1"}, Case{"all three valid", "-3.5", "-2", "-1"}}) {
        SCOPED_TRACE(c.name);
        w->DirectField(0)->setText(QString::fromLatin1(c.a));
        w->DirectField(1)->setText(QString::fromLatin1(c.c));
        w->DirectField(2)->setText(QString::fromLatin1(c.z));
        const bool valid = core.NextVisible();
        EXPECT_EQ(enter(w->DirectField(0)), w->DirectField(1));
        EXPECT_EQ(enter(w->DirectField(1)), w->DirectField(2));
        EXPECT_EQ(enter(w->DirectField(2)), w->CalcMemo());
        EXPECT_EQ(core.Step(), 3);
        EXPECT_EQ(core.Page(), KorrPage::tsRECH);
        EXPECT_EQ(core.NextVisible(), valid);
        EXPECT_EQ(w->DirectField(1)->text(), QString::fromLatin1(c.c)) << "no character typed";
    }
    ASSERT_TRUE(core.NextVisible());
    core.RightButton();
    EXPECT_EQ(core.Step(), 10);
    EXPECT_EQ(core.ResultValue(1), -2.0);
}

// Escape is no way out: wherever the focus is, the run, its measured
// locations, a running measurement and what the user typed stay as they were.
TEST_F(CorrectionWizardScreens, EscapeKeepsTheRunAndWhatItHolds) {
    struct Place {
        const char* name;
        std::function<void(TaKorr&)> reach;
        std::function<QWidget*(TKorrWizard&)> focus;
    };
    const auto window = [](TKorrWizard& w) -> QWidget* { return &w; };
    const Place places[] = {
        {"while measuring", Measuring, window},
        {"on the location list", [this](TaKorr& core) { OnLocationList(core); }, window},
        {"in a description being typed",
         [](TaKorr& core) {
             core.ChooseMethod(kKorrOneMic);
             core.RightButton();
             core.RightButton();
             ASSERT_EQ(core.Page(), KorrPage::tsEdit);
         },
         [](TKorrWizard& w) -> QWidget* {
             w.EditMemo()->setPlainText(QStringLiteral("Stage left, in front of the barrier"));
             return w.EditMemo();
         }},
        {"in a value field being typed", OnDirectEntry,
         [](TKorrWizard& w) -> QWidget* {
             w.DirectField(0)->setText(QStringLiteral("-3.5"));
             return w.DirectField(0);
         }},
        {"in the calculation text", OnDirectEntry,
         [](TKorrWizard& w) -> QWidget* {
             w.CalcMemo()->setPlainText(QStringLiteral("Measured at the barrier"));
             return w.CalcMemo();
         }},
        {"in the import tree",
         [](TaKorr& core) {
             core.ChooseMethod(kKorrImport);
             core.RightButton();
         },
         [](TKorrWizard& w) -> QWidget* { return w.ImportTree(); }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        auto w = Open(true, &sums_);
        TaKorr& core = w->Core();
        place.reach(core);
        w->Sync();
        QWidget* target = place.focus(*w);
        QCoreApplication::processEvents();
        const int32_t step = core.Step();
        const bool measuring = core.MessTimerOn();
        const int32_t locations = store_->GetLocCount();
        const QString memo = core.MemoText();
        const QString field = w->DirectField(0)->text();
        const QString calc = core.GetKorrCalcText();
        host_.sent.clear();
        host_.posted.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
        EXPECT_EQ(core.Result(), KorrResult::Open);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(core.Step(), step);
        EXPECT_EQ(core.MessTimerOn(), measuring) << "a running measurement goes on";
        EXPECT_EQ(store_->GetLocCount(), locations);
        EXPECT_EQ(core.MemoText(), memo);
        EXPECT_EQ(w->DirectField(0)->text(), field);
        EXPECT_EQ(core.GetKorrCalcText(), calc);
        EXPECT_FALSE(host_.Got(19, kMutedLevel)) << "the output keeps its level";
    }
}

}  // namespace
