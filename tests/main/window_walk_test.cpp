// Every window of the program opened the way a user opens it, in both colour
// schemes and both languages: each one appears inside the screen and is
// photographed into build/screenshots/walk for a person to look at. The
// language is switched through the menu, whose titles follow it.
#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include "calibration/calibration_log.h"
#include "main/main_window_fixture.h"
#include "support/full_hd_screen.h"
#include "reports/end_of_measurement_dialog.h"
#include "settings/options_dialog.h"
#include "support/window_walk.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/services/report_services.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"
#include "ui_kit/window_fitting.h"

namespace {

using test_support::MainWindowConcurrent;
using test_support::WindowWalk;

const bool kFullHdScreen = test_support::UseFullHdScreen();

// The menu items that open a window, by object name.
constexpr const char* kWindowItems[] = {
    "DoGrundeinstellung",  // basic settings
    "aSelectSC",           // audio interface
    "aPegel",              // calibration
    "miVerify",            // verification
    "aGetKorr",            // correction
    "aEditMv",             // measurement options
    "mmEOptionen",         // options, every page
    "mmEMidi",             // MIDI setup
    "miResetAll",          // its question
    "miDaten",             // report data entry
    "Hinweisendern1",      // remarks
    "miImmi1",             // location texts: immission
    "miEImmi",             // location texts: measurement
    "aSelMV",              // regulation choice
    "aShowProt",           // viewer
    "pmPPrintCurrent",     // print options
    "AbgebrocheneMessungwiederherstellen1",
    "miShowCalList",       // calibration log
    "mInfoParameter",
    "VeltaroPRO1",         // about
    "Soundkarten1",
};

class WindowWalkTest : public MainWindowConcurrent {
protected:
    void SetUp() override {
        ASSERT_TRUE(kFullHdScreen);
        MainWindowConcurrent::SetUp();
        InstallWindowFitting();
    }
    void TearDown() override {
        SetModalRunner<TvtpOptionen>({});
        MainWindowConcurrent::TearDown();
    }

    QAction* Item(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    QString MenuTitle(const char* name) const {
        auto* menu = window->findChild<QMenu*>(QString::fromLatin1(name));
        return menu != nullptr ? menu->title() : QString();
    }

    // The language as a user switches it: Settings > Language.
    void SwitchLanguage(int32_t lang) {
        Item(lang == 1 ? "Deutsch1" : "English1")->trigger();
        ASSERT_TRUE(test_support::ProcessUntil([lang] { return language.load() == lang; }));
        QCoreApplication::processEvents();
    }

    // The menu bar's and the graph's menus, made at start or since.
    void ExpectMenusInTheLanguage() const {
        EXPECT_EQ(MenuTitle("Protokoll1"), MenuCaption(GetLangText(228)));
        EXPECT_EQ(MenuTitle("mmEinstellung"), MenuCaption(GetLangText(209)));
        EXPECT_EQ(Item("aShowProt")->text(), MenuCaption(GetLangText(229)));
        EXPECT_EQ(MenuTitle("Anzeigebereich1"), MenuCaption(GetLangText(249)));
        EXPECT_EQ(MenuTitle("Strichstrke1"), MenuCaption(GetLangText(252)));
        QMenu* measure = window->findChild<QMenu*>(QStringLiteral("DIN1590551"));
        emit measure->aboutToShow();
        EXPECT_TRUE(Item("aMessungStarten")->text().startsWith(MenuCaption(GetLangText(225))))
            << Item("aMessungStarten")->text().toStdString();
    }

    void WalkEveryWindow(WindowWalk& walk) {
        walk.Photograph(*window, QStringLiteral("main_window"));
        for (const char* name : kWindowItems) {
            QAction* item = Item(name);
            ASSERT_NE(item, nullptr) << name;
            // Opened as a user opens it: its menu prepares its items first.
            if (auto* menu = qobject_cast<QMenu*>(item->parent())) emit menu->aboutToShow();
            if (!item->isVisible()) continue;  // not offered in this state
            if (!item->isEnabled()) {
                ADD_FAILURE() << name << " cannot be chosen";
                continue;
            }
            walk.Open(QString::fromLatin1(name), [item] { item->trigger(); });
        }
        walk.Open(QStringLiteral("dmx_scene"), [this] {
            SetModalRunner<TvtpOptionen>([](TvtpOptionen& options) {
                options.EditDmxScene(1);
                return 2;
            });
            window->ShowOptionen(0, 0, 0);
            SetModalRunner<TvtpOptionen>({});
        });
        walk.Open(QStringLiteral("current_settings"), [this] { window->ShowStartInfo(CorrectedNow(), 0); });
        std::unique_ptr<TEndOfMeasurement> end;
        walk.Open(QStringLiteral("end_of_measurement"), [&] {
            end = reportServices()->NewEndOfMeasurement(window.get());
            end->Show();
        });
        end.reset();
    }
};

TEST_F(WindowWalkTest, EveryWindowOpensInsideTheScreenInBothSchemesAndLanguages) {
    StartAsUsed();
    if (HasFatalFailure()) return;
    // The program's own message boxes instead of scripted answers.
    GuiDialogs boxes;
    platform::SetUserDialogs(&boxes);
    SetModalRunner<TGrundeinstellung>({});
    SetIOSelectShow(nullptr);

    for (const int32_t lang : {2, 1}) {
        SwitchLanguage(lang);
        ExpectMenusInTheLanguage();
        for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
            window->SetDisplayColors(scheme, true);
            QCoreApplication::processEvents();
            WindowWalk walk(QStringLiteral("_%1_%2").arg(scheme == kSchemeLight ? "light" : "dark",
                                                         lang == 1 ? "de" : "en"));
            WalkEveryWindow(walk);
        }
    }
    // A choice stored before the window hears of it reaches the menus too.
    language.store(2);
    window->WMMainNotify(kNotifyLanguage, 2);
    ExpectMenusInTheLanguage();

    platform::SetUserDialogs(&dialogs);
    Exit();
}

}  // namespace
