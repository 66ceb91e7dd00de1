// The program made before its language is read: what the window and its
// stores took from the text table then is written and shown in the language
// that comes into force, never as the table's answer for no language.
#include <QAction>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "calibration/calibration_wizard.h"
#include "main/main_window.h"
#include "measurement_run_fixture.h"
#include "reports/report_producer.h"
#include "store/measurement_store.h"
#include "support/process_until.h"
#include "support/when_shown.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::MeasurementRunConcurrent;

constexpr int32_t kTextNotDone = 739;
constexpr int32_t kTextCalibrationDetails = 735;
constexpr int32_t kTextLocationOfImmission = 725;

class LanguageBeforeStart : public MeasurementRunConcurrent {
protected:
    // The options' automatic start, with no calibration, in a program whose
    // window and stores are made and whose run begins while no language is
    // set; the language comes into force from the language menu while the
    // run goes on. Answers the run's file.
    QString AutomaticRunIn(int32_t lang) {
        WriteSettings([](Registry& reg) { reg.WriteBool("AutoStart", true); });
        // The start of an uncorrected program runs the correction wizard,
        // which here ends without correction values.
        calibration.korrekturAction = [] { defaultDaten.load()->SetKorrArt(0); };
        language.store(kDefaultLanguage);
        StartProgram();
        if (HasFatalFailure()) return {};
        EXPECT_TRUE(ProcessUntil([this] { return window->GetMessungLaeuft(); }));
        EXPECT_EQ(language.load(), kDefaultLanguage);
        auto* item = window->findChild<QAction*>(lang == kLangGerman ? "Deutsch1" : "English1");
        if (item == nullptr) {
            ADD_FAILURE() << "no language menu item";
            return {};
        }
        item->trigger();
        EXPECT_TRUE(ProcessUntil([lang] { return language.load() == lang; }));
        const QString name = messDaten.load()->GetSaveName();
        // Shown as the window and the reports read it.
        EXPECT_EQ(messDaten.load()->GetCalText(), GetLangTextFor(kTextNotDone, lang));
        EXPECT_EQ(defaultDaten.load()->GetHeader().KALTEXT, GetLangTextFor(kTextNotDone, lang));
        window->StopMessung(2);
        EXPECT_TRUE(QFileInfo::exists(name)) << name.toStdString();
        return name;
    }

    void ExpectRunIn(int32_t lang, const char* notDone) {
        const QString file = AutomaticRunIn(lang);
        ASSERT_FALSE(file.isEmpty());
        TDaten read;
        ASSERT_EQ(read.LoadFromFile(file, 1), 0);
        EXPECT_EQ(read.GetCalText().toStdString(), notDone);
        EXPECT_EQ(read.GetOffDeviceText().toStdString(), notDone);
    }
};

// Each language on a fresh program: a header stored in a language that was
// set keeps its text.
TEST_F(LanguageBeforeStart, AnAutomaticRunWithoutCalibrationWritesNotDoneInEnglish) {
    ExpectRunIn(kLangEnglish, "Not done");
}

TEST_F(LanguageBeforeStart, AnAutomaticRunWithoutCalibrationWritesNotDoneInGerman) {
    ExpectRunIn(kLangGerman, "Nicht durchgeführt");
}

// A first start in English takes the default texts in English; after the
// switch to German from the language menu, the defaults the user never
// changed are German wherever they are shown or written: in the
// calibration wizard, in the store, and in the protocol of a run made then.
TEST_F(LanguageBeforeStart, DefaultsTakenInEnglishFollowASwitchToGerman) {
    language.store(kLangEnglish);
    StartProgram();
    ASSERT_EQ(defaultDaten.load()->GetCalText().toStdString(), "Not done");
    window->ResetKorrData();  // the locations of immission back to their default
    // The start of an uncorrected program runs the correction wizard, which
    // here ends without correction values.
    calibration.korrekturAction = [] { defaultDaten.load()->SetKorrArt(0); };
    ASSERT_EQ(defaultDaten.load()->GetKorrText(1), GetLangTextFor(kTextLocationOfImmission, kLangEnglish));
    QAction* german = window->findChild<QAction*>("Deutsch1");
    ASSERT_NE(german, nullptr);
    german->trigger();
    ASSERT_TRUE(ProcessUntil([] { return language.load() == kLangGerman; }));
    const QString notDone = GetLangTextFor(kTextNotDone, kLangGerman);

    QString wizardText;
    test_support::WhenShown<TKalibrierung>([&](TKalibrierung* w) {
        wizardText = w->GetCalibratorText();
        w->close();
    });
    window->DoKalibrierung(true, false);
    EXPECT_EQ(wizardText.toStdString(), notDone.toStdString());
    EXPECT_EQ(defaultDaten.load()->GetKorrText(1).toStdString(),
              GetLangTextFor(kTextLocationOfImmission, kLangGerman).toStdString());

    window->show();
    StartRun();
    const QString name = messDaten.load()->GetSaveName();
    window->StopMessung(2);
    ASSERT_TRUE(QFileInfo::exists(name)) << name.toStdString();
    TDaten read;
    ASSERT_EQ(read.LoadFromFile(name, 1), 0);
    QPlainTextEdit protocol;
    TAuswertung().MemoProtokoll(&protocol, 250, &read);
    const QString text = protocol.toPlainText();
    const QString details = GetLangTextFor(kTextCalibrationDetails, kLangGerman);
    const qsizetype at = text.indexOf(details);
    ASSERT_GE(at, 0) << text.toStdString();
    EXPECT_EQ(text.mid(at, text.indexOf(QLatin1Char('\n'), at) - at).remove(details).trimmed().toStdString(),
              notDone.toStdString())
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Not done"))) << text.toStdString();
}

}  // namespace
