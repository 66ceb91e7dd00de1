// The main window's side of the program options: what OK keeps, what
// Cancel leaves alone, and where the dialog opens.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>

#include "main/display_areas.h"
#include "main/main_window_fixture.h"
#include "remote/dmx_data.h"
#include "reports/name_creator.h"
#include "settings/basic_settings_dialog.h"
#include "settings/certificate_dialog.h"
#include "settings/dmx_setup_dialog.h"
#include "calibration/calibration_table.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/measurement_viewer.h"
#include "reports/print_options_dialog.h"
#include "reports/csv_export_dialog.h"
#include "support/when_shown.h"
#include "reports/report_data_entry.h"
#include "ui_kit/services/report_services.h"
#include "support/process_until.h"
#include "settings/measurement_options_dialog.h"
#include "settings/modal_runner.h"
#include "settings/regulation_choice_dialog.h"
#include "calibration/location_store.h"
#include "calibration/location_text_editor.h"
#include "store/measurement_store.h"
#include "store/preset_handler.h"
#include "support/caption_fit.h"
#include "support/screenshot_path.h"
#include "ui_kit/info_window.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"
#include "settings/options_dialog.h"
#include "settings/tick_rows.h"
#include "ui_kit/message_box.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"
#include "ui_kit/wave_devices.h"
#include "platform/date_time.h"
#include "platform/wave_audio.h"

namespace {

using test_support::MainWindowConcurrent;

class OptionsActions : public MainWindowConcurrent {
protected:
    void TearDown() override {
        SetModalRunner<TvtpOptionen>({});
        SetModalRunner<TGrundeinstellung>({});
        SetModalRunner<TSSLManager>({});
        SetModalRunner<TOptionenMessung>({});
        SetModalRunner<TSelectMV>({});
        MainWindowConcurrent::TearDown();
    }
    // A user preset file described by its name, in the folder the start lists.
    QString WriteUserPreset(const QString& name, const QString& folder = {}) {
        const QString into = folder.isEmpty() ? dir.filePath("docs/Veltaro_2026/VT_PRESETS") : folder;
        EXPECT_TRUE(QDir().mkpath(into));
        const QString path = into + "/" + name + ".vup";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("[Info]\r\nVorschrift=" + name + "\r\nInfoD=" + name + "\r\nInfoE=" + name +
                    "\r\n[User]\r\nPreset=1\r\n").toLatin1());
        return path;
    }
    // The regulation choice, answered with the entry of this text.
    void ChooseRegulation(const QString& text) {
        SetModalRunner<TSelectMV>([text](TSelectMV& d) {
            const int entry = d.Entries()->findText(text);
            EXPECT_GE(entry, 0) << text.toStdString();
            if (entry < 0) return 2;
            d.Entries()->setCurrentIndex(entry);
            return 1;
        });
        window->aSelMVExecute();
        SetModalRunner<TSelectMV>({});
    }
    // The entry the regulation choice shows chosen when it opens.
    QString PreselectedRegulation() {
        QString shown;
        SetModalRunner<TSelectMV>([&shown](TSelectMV& d) {
            shown = d.Entries()->currentText();
            return 2;
        });
        window->aSelMVExecute();
        SetModalRunner<TSelectMV>({});
        return shown;
    }
    void ConfirmMeasurementOptionsUnchanged() {
        SetModalRunner<TOptionenMessung>([](TOptionenMessung&) { return 1; });
        window->EditUserPreset();
        SetModalRunner<TOptionenMessung>({});
    }
    // What the start item, the start and the report name: the preset in force.
    QString StartItemCaption() {
        window->DIN1590551Click();
        QAction* start = window->findChild<QAction*>("aMessungStarten");
        return start != nullptr ? start->text() : QString();
    }
    QByteArray HiveBytes() {
        QFile hive(dir.filePath("user.hive"));
        return hive.open(QIODevice::ReadOnly) ? hive.readAll() : QByteArray();
    }
};

TEST_F(OptionsActions, OkKeepsEveryValueInTheRegistryAndTheDialogShowsItAgain) {
    WriteSettings([](platform::Registry& reg) { reg.WriteFloat("RLZ", 1.5); });
    Start();
    SetModalRunner<TvtpOptionen>([](TvtpOptionen& d) {
        EXPECT_EQ(d.Combo("cbRLZ")->currentIndex(), 2);
        d.SetBlinkMode(0x13);
        d.SetAreaElement(0, 202);
        d.SetAEMode(4);
        d.SetAELimit(2);
        d.SetShowLeqBar(false);
        d.SetPort(8080);
        d.SetSaveInterval(300);
        d.SetTsUse(true);
        d.SetTsStartup(true);
        d.SetTsHost("127.0.0.1");
        d.SetOWPrompt(false);
        d.SetRecordingTimes(2, 3, 40);
        d.SetClModes(2, 1);
        d.SetPrintColor(3, 0x112233);
        d.Select_Window(TvtpOptionen::tsTimeServer);
        return 1;
    });
    window->ShowOptionen(0, 0, 0);
    EXPECT_EQ(window->LastOptionsPage(), TvtpOptionen::tsTimeServer);
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadFloat("RLZ"), 1.0);
    EXPECT_EQ(reg.ReadInteger("BlinkMode"), 0x13);
    EXPECT_EQ(reg.ReadInteger("Oben"), 202);
    EXPECT_EQ(reg.ReadInteger("AEMode"), 4);
    EXPECT_EQ(reg.ReadInteger("AELimit"), 2);
    EXPECT_EQ(reg.ReadBool("showProgress"), false);
    EXPECT_EQ(reg.ReadInteger("IpPort"), 8080);
    EXPECT_EQ(reg.ReadBool("tsStartUp"), true);
    EXPECT_EQ(reg.ReadString("tsHost"), QString("127.0.0.1"));
    EXPECT_EQ(reg.ReadBool("OverWritePrompt"), false);
    EXPECT_EQ(reg.ReadInteger("recMax"), 40);
    EXPECT_EQ(reg.ReadInteger("clModePre"), 2);
    EXPECT_EQ(reg.ReadInteger("DruckGitter"), 0x112233);
    reg.CloseKey();

    bool shown = false;
    SetModalRunner<TvtpOptionen>([&](TvtpOptionen& d) {
        shown = true;
        EXPECT_EQ(d.GetSelectedWindowID(), TvtpOptionen::tsTimeServer);
        EXPECT_EQ(d.GetBlinkMode(), 0x13);
        EXPECT_EQ(d.GetAreaElement(0), 202);
        EXPECT_EQ(d.GetSaveInterval(), 300);
        EXPECT_EQ(d.GetPeakRelease(), 1.0);
        EXPECT_EQ(d.GetPort(), 8080);
        EXPECT_TRUE(d.GetTsStartup());
        EXPECT_EQ(d.GetRecMax(), 40);
        EXPECT_EQ(d.GetClModePost(), 1);
        EXPECT_EQ(d.GetPrintColor(3), 0x112233u);
        return 2;
    });
    window->mmEOptionenClick();
    EXPECT_TRUE(shown);
}

TEST_F(OptionsActions, CancelLeavesTheHiveTheDmxDataAndTheNameBuilderAsTheyWere) {
    Start();
    TDMXData* dmx = dmxData.load();
    ASSERT_NE(dmx, nullptr);
    TVtNameCreator* names = window->NameCreator();
    ASSERT_NE(names, nullptr);
    const QString ip = dmx->GetIp();
    const auto scene = dmx->GetData(16);
    const int32_t part = names->GetPartMode(1);
    const QString name = names->CreateSaveName(1000);
    const QByteArray before = HiveBytes();
    ASSERT_FALSE(before.isEmpty());
    SetModalRunner<TvtpOptionen>([](TvtpOptionen& d) {
        d.SetBlinkMode(0x15);
        d.SetPort(81);
        d.Select_Window(TvtpOptionen::tsDMX);
        d.Edit("edDMXIP")->setText("127.0.0.9");
        dmxData.load()->UpdateVal(16, 4, 200);
        d.ChooseNamePart(1, kNamePartRunningNumber);
        d.ChooseSeparator(0, kSepUnderscore);
        d.ResetRunningNumber();
        return 2;
    });
    window->ShowOptionen(3, 0, 0);
    EXPECT_EQ(HiveBytes(), before);
    EXPECT_EQ(dmx->GetIp(), ip);
    EXPECT_EQ(dmx->GetData(16), scene);
    EXPECT_EQ(names->GetPartMode(1), part);
    EXPECT_EQ(names->CreateSaveName(1000), name);
    EXPECT_EQ(window->LastOptionsPage(), 0);
}

TEST_F(OptionsActions, ANegativeCoordinatePutsTheRightEdgeThere) {
    Start();
    QRect placed;
    QRect centred;
    SetModalRunner<TvtpOptionen>([&](TvtpOptionen& d) {
        placed = d.geometry();
        return 2;
    });
    window->ShowOptionen(2, -1200, 300);
    EXPECT_EQ(placed.topLeft(), FitRectToWorkArea(QRect(QPoint(1200 - placed.width(), 300), placed.size())));
    SetModalRunner<TvtpOptionen>([&](TvtpOptionen& d) {
        centred = d.geometry();
        return 2;
    });
    window->ShowOptionen(2, 0, 0);
    const QRect main = window->geometry();
    const QPoint middle(main.x() + static_cast<int>(std::nearbyint((main.width() - centred.width()) / 2.0)),
                        main.y() + static_cast<int>(std::nearbyint((main.height() - centred.height()) / 2.0)));
    EXPECT_EQ(centred.topLeft(), FitRectToWorkArea(QRect(middle, centred.size())));
}

TEST_F(OptionsActions, BasicSettingsShowOneMicrophoneForAnUnknownAssignmentAndKeepTheChoice) {
    Start();
    inputAssign.store(2);
    SetModalRunner<TGrundeinstellung>([](TGrundeinstellung& d) {
        EXPECT_EQ(d.GetMikroanzahl(), 1);
        d.SetPrecision(2);
        d.SetIntervallK(400);
        d.SetForcePw(true);
        return 1;
    });
    window->ShowGrundeinstellung();
    EXPECT_TRUE(window->Settings().grundEin);
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadInteger("Precision"), 2);
    EXPECT_EQ(reg.ReadInteger("kalIntervall"), 360);
    EXPECT_EQ(reg.ReadBool("GrundEinstellung"), true);
    EXPECT_EQ(reg.ReadBool("forcePW"), allowPW);
}

// The microphones chosen in the basic settings are what the settings saved
// with them hold: a crash comes back to what the window shows.
TEST_F(OptionsActions, TheBasicSettingsSaveTheMicrophonesTheWindowNowShows) {
    UseSimulatedSine();
    Start();
    // The start-up's own configuration (the stored one, and the one it
    // posts) comes first, and the input runs, as before a user can open the
    // dialog.
    ASSERT_TRUE(ProcessUntil([this] {
        return IsInputRunning() && std::count_if(handled.begin(), handled.end(), [](const auto& n) {
                                       return n.first == kNotifyInputAssign;
                                   }) >= 2;
    }));
    ASSERT_EQ(inputAssign.load(), 1);
    for (const int32_t microphones : {2, 1}) {
        SCOPED_TRACE(microphones);
        SetModalRunner<TGrundeinstellung>([microphones](TGrundeinstellung& d) {
            d.SetMikroanzahl(microphones);
            return 1;
        });
        // Asked once the basic settings were confirmed: "Apply".
        if (window->Settings().grundEin) dialogs.ScriptMessage(platform::kMessageLeft);
        window->ShowGrundeinstellung();
        const int32_t shown = microphones == 2 ? 3 : 1;
        EXPECT_EQ(inputAssign.load(), shown);
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
        EXPECT_EQ(reg.ReadInteger("InputAssign"), shown);
    }
}

// The certificate dialog opened from the communication page with a phrase.
void ConfirmCertificate(const QString& path, const QString& phrase) {
    SetModalRunner<TSSLManager>([path, phrase](TSSLManager& m) {
        m.SetCertFileName(path);
        m.PhraseField()->setText(phrase);
        return 1;
    });
    SetModalRunner<TvtpOptionen>([](TvtpOptionen& d) {
        d.Select_Window(TvtpOptionen::tsIP);
        gui_test::Click(d.Box("pbSSL"), QPoint(d.Box("pbSSL")->width() - 3, 3));
        d.SetUseSSL(true);
        return 1;
    });
}

TEST_F(OptionsActions, ANewPassPhraseIsStoredEncipheredAndAShortOneKeepsTheStoredValue) {
    Start();
    const QString missing = dir.filePath("nowhere.pfx");
    ConfirmCertificate(missing, "Zertifikat1");
    window->ShowOptionen(0, 0, 0);
    EXPECT_EQ(window->Settings().theKeyName, "QZOr3VwS8rszRWayxm0oqNFI4nLMbQ==");
    EXPECT_EQ(window->Settings().theCertFile, missing);
    EXPECT_FALSE(window->Settings().doSSL);  // no such file: HTTPS stays off
    ConfirmCertificate(missing, "abc");
    window->ShowOptionen(0, 0, 0);
    EXPECT_EQ(window->Settings().theKeyName, "QZOr3VwS8rszRWayxm0oqNFI4nLMbQ==");
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadString("KeyData"), QString("QZOr3VwS8rszRWayxm0oqNFI4nLMbQ=="));
}

// The options dialog stays on top: a dialog it opens belongs to it, or it
// would open hidden beneath it.
TEST_F(OptionsActions, TheCertificateDialogOpensAboveTheOptionsAndTakesTheFocus) {
    Start();
    QWidget* options = nullptr;
    QWidget* owner = nullptr;
    bool focused = false;
    SetModalRunner<TvtpOptionen>([&](TvtpOptionen& d) {
        options = &d;
        d.show();
        d.Select_Window(TvtpOptionen::tsIP);
        gui_test::Click(d.Box("pbSSL"), QPoint(d.Box("pbSSL")->width() - 3, 3));
        return 2;
    });
    SetModalRunner<TSSLManager>([&](TSSLManager& m) {
        owner = m.parentWidget();
        m.show();
        m.activateWindow();
        focused = test_support::ProcessUntil([&] { return QApplication::activeWindow() == &m; }, 5000);
        EXPECT_EQ(m.windowHandle()->transientParent(), options->windowHandle());
        return 2;
    });
    window->ShowOptionen(0, 0, 0);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(owner, options);
    EXPECT_TRUE(focused);
}

TEST_F(OptionsActions, TheResetVuPeakItemShowsOnlyWithAnInfiniteReleaseTime) {
    WriteSettings([](platform::Registry& reg) { reg.WriteFloat("RLZ", 1.5); });
    Start();
    QAction* reset = window->findChild<QAction*>(QStringLiteral("resetVuPeak"));
    ASSERT_NE(reset, nullptr);
    EXPECT_FALSE(reset->isVisible());
    for (const double release : {0.0, 1.5}) {
        SetModalRunner<TvtpOptionen>([release](TvtpOptionen& d) {
            d.SetPeakRelease(release);
            return 1;
        });
        window->ShowOptionen(0, 0, 0);
        EXPECT_EQ(reset->isVisible(), release == 0.0) << release;
    }
}

// The graph's own colours and the stored locations are among what "Reset"
// promises; the graph must not hand its old colours back at the next save.
TEST_F(OptionsActions, ResetAllSettingsPutsTheGraphColoursBackAndClearsTheLocations) {
    WriteSettings([](platform::Registry& reg) {
        reg.WriteInteger("Leq", 0x123456);
        reg.WriteInteger("Peak", 0x345678);
        reg.WriteInteger("Label", 0x654321);
        reg.WriteInteger("LineWidth", 4);
    });
    Start();
    ASSERT_NE(window->LocationStore(), nullptr);
    window->LocationStore()->Add(94.0, 96.0, 97.0, platform::SystemLocalNow(), 94.0, 96.0, 97.0,
                                 QStringLiteral("Stage left"));
    ASSERT_EQ(window->LocationStore()->GetLocCount(), 1);

    dialogs.ScriptMessage(platform::kMessageLeft);  // "Reset"
    window->ResetAllSettings();

    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadInteger("Leq"), 0x00FF00);
    EXPECT_EQ(reg.ReadInteger("Peak"), 0xFFFFFF);
    EXPECT_EQ(reg.ReadInteger("Label"), 0x808080);
    EXPECT_EQ(reg.ReadInteger("LineWidth"), 2);
    EXPECT_EQ(window->LocationStore()->GetLocCount(), 0);
}

// The reset starts the event data afresh as a start without it does: the
// regulation in force, not the store's own defaults, sets the limits the
// displays judge the levels by and the averaging time of the calculation.
TEST_F(OptionsActions, ResetAllSettingsKeepsTheRegulationInForce) {
    Start();
    TVTPresetHandler* handler = presetHandler.load();
    TDaten* store = defaultDaten.load();
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(store, nullptr);
    TVTPreset preset = handler->GetPreset(-1);
    preset.messungen[kPresetEntryLeq].Gelb = 91;
    preset.messungen[kPresetEntryLeq].Rot = 96;
    preset.messungen[kPresetEntryLeq].Dauer = 900;
    preset.messungen[kPresetEntryPeak].Rot = 125;
    handler->SetPreset(-1, preset);
    window->ApplyRunSettings();
    ASSERT_EQ(store->GetMaxLEQ(), 96);

    dialogs.ScriptMessage(platform::kMessageLeft);  // "Reset"
    window->ResetAllSettings();
    EXPECT_EQ(store->GetWarnLEQ(), 91);
    EXPECT_EQ(store->GetMaxLEQ(), 96);
    EXPECT_EQ(store->GetMaxPeak(), 125);
    EXPECT_EQ(store->GetLEQDauer(), 900);
}

// With the user setting in use, Cancel undoes the live edits everywhere and
// OK brings the edited user preset into force.
TEST_F(OptionsActions, MeasurementOptionsCancelRestoresTheUserPresetAndOkAppliesTheLastPreset) {
    Start();
    TVTPresetHandler* handler = presetHandler.load();
    ASSERT_NE(handler, nullptr);
    ChooseRegulation(GetLangText(826));
    const TVTPreset before = handler->GetPreset(-2);
    const TVTPreset currentBefore = handler->GetPreset(-1);
    ASSERT_NE(before.messungen[kPresetEntryLeq].Rot, 120);
    SetModalRunner<TOptionenMessung>([](TOptionenMessung& d) {
        d.SetSpin(TOptionenMessung::seARot, 120);
        d.SetInfoText("changed");
        return 2;
    });
    window->EditUserPreset();
    EXPECT_EQ(handler->GetPreset(-2), before);
    EXPECT_EQ(handler->GetPreset(-1), currentBefore);
    EXPECT_EQ(curPreset, currentBefore);
    SetModalRunner<TOptionenMessung>([](TOptionenMessung& d) {
        d.SetSpin(TOptionenMessung::seARot, 120);
        d.ChooseItem(TOptionenMessung::cbNKS, 1);
        return 1;
    });
    window->EditUserPreset();
    EXPECT_EQ(handler->GetPreset(-2).messungen[kPresetEntryLeq].Rot, 120);
    EXPECT_EQ(handler->GetPreset(-1).messungen[kPresetEntryLeq].Rot, 120);
    EXPECT_EQ(curPreset.messungen[kPresetEntryLeq].Rot, 120);
    EXPECT_EQ(curPreset.naKoS, 1);
}

// The preset in use is followed by its file: a dialog that lists the preset
// folders again (a save in the measurement options, an import in the
// regulation choice), cancelled or confirmed, must not leave a neighbour
// of a new file to become current at the next confirmation.
TEST_F(OptionsActions, ACancelledDialogThatListedThePresetsAgainLeavesThePresetInUse) {
    WriteUserPreset("Zurich");
    const QString aarau = WriteUserPreset("Aarau", dir.filePath("elsewhere"));
    Start();
    TVTPresetHandler* handler = presetHandler.load();
    ASSERT_NE(handler, nullptr);
    ChooseRegulation("Zurich");
    ASSERT_EQ(curPreset.InfoE.toStdString(), "Zurich");
    const struct {
        const char* what;
        std::function<void()> listAgain;
    } cases[] = {
        {"a preset saved in the measurement options",
         [&] {
             dialogs.ScriptSaveFile(QDir(handler->GetPresetDir()).filePath("Club.vup"));
             SetModalRunner<TOptionenMessung>([](TOptionenMessung& d) {
                 d.SetInfoText("Club");
                 d.Save();
                 return 2;
             });
             window->EditUserPreset();
             SetModalRunner<TOptionenMessung>({});
         }},
        {"a preset saved in the measurement options, which are confirmed",
         [&] {
             dialogs.ScriptSaveFile(QDir(handler->GetPresetDir()).filePath("Bern.vup"));
             SetModalRunner<TOptionenMessung>([](TOptionenMessung& d) {
                 d.SetInfoText("Bern");
                 d.Save();
                 return 1;
             });
             window->EditUserPreset();
             SetModalRunner<TOptionenMessung>({});
         }},
        {"a preset imported in the regulation choice",
         [&] {
             dialogs.ScriptOpenFile(aarau);
             dialogs.ScriptMessage(platform::kMessageRight);  // start import
             SetModalRunner<TSelectMV>([](TSelectMV& d) {
                 d.Import();
                 return 2;
             });
             window->aSelMVExecute();
             SetModalRunner<TSelectMV>({});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t listedBefore = handler->GetPresetCount();
        c.listAgain();
        ASSERT_EQ(handler->GetPresetCount(), listedBefore + 1) << "the new file sorts before the one in use";
        ConfirmMeasurementOptionsUnchanged();
        EXPECT_EQ(curPreset.InfoE.toStdString(), "Zurich");
        EXPECT_EQ(handler->GetPreset(-1).InfoE.toStdString(), "Zurich");
        EXPECT_EQ(StartItemCaption().toStdString(), "Start Measurement (Zurich)");
        EXPECT_EQ(PreselectedRegulation().toStdString(), "Zurich");
    }
}

// A restart lists the preset folders as they are then: the preset chosen
// before is found by its file, wherever it now stands in the list.
TEST_F(OptionsActions, ThePresetInUseIsFoundByItsFileAfterARestartWithAnotherList) {
    WriteUserPreset("Zurich");
    Start();
    ChooseRegulation("Zurich");
    Exit();
    WriteUserPreset("Basel");
    Start();
    EXPECT_EQ(PreselectedRegulation().toStdString(), "Zurich");
    ConfirmMeasurementOptionsUnchanged();
    EXPECT_EQ(curPreset.InfoE.toStdString(), "Zurich");
    EXPECT_EQ(StartItemCaption().toStdString(), "Start Measurement (Zurich)");
}

// Settings an older start wrote hold the position alone: it is taken once,
// in the list this start finds, and kept as its file from then on.
TEST_F(OptionsActions, AnOldStoredPresetPositionIsTakenOnceAndThenKeptAsItsFile) {
    WriteUserPreset("Basel");
    const QString zurich = WriteUserPreset("Zurich");
    WriteSettings([](platform::Registry& reg) { reg.WriteInteger("LastPresetId", 1); });
    Start();
    Exit();
    {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
        EXPECT_EQ(reg.ReadString("LastPresetFile").value_or(QString()).toStdString(), zurich.toStdString());
    }
    WriteUserPreset("Aarau");
    Start();
    ConfirmMeasurementOptionsUnchanged();
    EXPECT_EQ(curPreset.InfoE.toStdString(), "Zurich");
}

TEST_F(OptionsActions, TheMeasurementMenuExplainsAMissingCalibrationAndNamesThePreset) {
    Start();
    window->show();
    QCoreApplication::processEvents();
    window->Fields().StatusID.store(2);
    const size_t before = dialogs.infos().size();
    window->DIN1590551Click();
    ASSERT_EQ(dialogs.infos().size(), before + 1);
    EXPECT_EQ(dialogs.infos().back().header, "SPL CALIBRATION");
    EXPECT_EQ(dialogs.infos().back().timeoutMs, 15000);
    // At the left of the menu's title, below the menu that drops down from it.
    QMenuBar* bar = window->menuBar();
    QMenu* measure = window->findChild<QMenu*>("DIN1590551");
    const QRect title = bar->actionGeometry(measure->menuAction());
    EXPECT_EQ(dialogs.infos().back().x, bar->mapToGlobal(title.topLeft()).x());
    EXPECT_EQ(dialogs.infos().back().y, bar->mapToGlobal(QPoint(0, bar->height())).y() + measure->sizeHint().height());
    QAction* start = window->findChild<QAction*>("aMessungStarten");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), "Start Measurement (" + curPreset.InfoE + ")");
    EXPECT_EQ(dialogs.infos().back().rightCaption, "Close");
    // Its button speaks the user's language; the explanation itself has no
    // German in the table.
    window->ApplyLanguage(kLangGerman, false);
    window->DIN1590551Click();
    ASSERT_EQ(dialogs.infos().size(), before + 2);
    EXPECT_EQ(dialogs.infos().back().rightCaption, QString::fromUtf8("Schließen"));
    window->ApplyLanguage(kLangEnglish, false);
    window->Fields().StatusID.store(1);
    window->DIN1590551Click();
    EXPECT_EQ(dialogs.infos().size(), before + 2);
    window->ShowAbout();
    EXPECT_EQ(dialogs.infos().back().header, GetLangText(101) + " " + window->GetVersionString() + " (64 Bit)");
    EXPECT_EQ(TVTProMaster::MakeVersionString(0x07EA000100020003LL), "2026.1.2.3");
    window->mInfoParameterClick();
    EXPECT_EQ(dialogs.infos().back().header, "Current Settings");
    EXPECT_EQ(dialogs.infos().back().rightCaption, "Close");
    EXPECT_TRUE(dialogs.infos().back().info.contains("Selected Configuration: "));
    // In German every word of the window is German.
    window->ApplyLanguage(kLangGerman, false);
    window->mInfoParameterClick();
    EXPECT_EQ(dialogs.infos().back().header, QString::fromUtf8("Aktuelle Einstellungen"));
    EXPECT_EQ(dialogs.infos().back().rightCaption, QString::fromUtf8("Schließen"));
    EXPECT_TRUE(dialogs.infos().back().info.contains(QString::fromUtf8("Gewählte Konfiguration: ")));
    window->ApplyLanguage(kLangEnglish, false);
}

// The explanation opens while its menu is open: both must stay readable, in
// either language. The screenshot puts the windows together as they stand.
TEST_F(OptionsActions, TheMeasurementMenuAndItsExplanationDoNotCoverEachOther) {
    Start();
    window->show();
    QCoreApplication::processEvents();
    window->Fields().StatusID.store(2);
    QMenuBar* bar = window->menuBar();
    QMenu* measure = window->findChild<QMenu*>("DIN1590551");
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        window->ApplyLanguage(lang, false);
        const size_t before = dialogs.infos().size();
        bar->setActiveAction(measure->menuAction());
        QCoreApplication::processEvents();
        ASSERT_TRUE(measure->isVisible());
        ASSERT_EQ(dialogs.infos().size(), before + 1);
        const platform::InfoRequest r = dialogs.infos().back();
        ShowInfoPopup(r.x, r.y, r.info, r.header, 0, r.leftCaption, r.leftAnswer, r.rightCaption, r.rightAnswer,
                      r.restAnswer, r.maxWidth, r.place);
        QCoreApplication::processEvents();
        TinfoWindow* info = infoWindow.load();
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(info->isVisible());
        EXPECT_FALSE(measure->geometry().intersects(info->geometry()))
            << "menu " << measure->geometry().x() << "+" << measure->geometry().width() << ", information at "
            << info->geometry().x();

        const QRect area = window->frameGeometry().united(measure->geometry()).united(info->geometry());
        QImage shot(area.size(), QImage::Format_ARGB32);
        shot.fill(Qt::darkGray);
        {
            QPainter painter(&shot);
            for (QWidget* w : std::initializer_list<QWidget*>{window.get(), info, measure})
                painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
        }
        const QString name = QStringLiteral("measure_menu_popup_%1.png").arg(lang == kLangGerman ? "de" : "en");
        EXPECT_TRUE(shot.save(test_support::ScreenshotPath(name))) << name.toStdString();
        measure->hide();
        window->CloseInfoWindow();
        QCoreApplication::processEvents();
    }
}

// An ampersand of a caption is shown as one, in both languages.
TEST_F(OptionsActions, AnAmpersandInAMenuCaptionIsShownAsWritten) {
    Start();
    QAction* calibrations = window->findChild<QAction*>("miShowCalList");
    ASSERT_NE(calibrations, nullptr);
    EXPECT_EQ(calibrations->text(), "Calibration && Verification");
    EXPECT_EQ(QAction(calibrations->text()).iconText(), "Calibration & Verification");
    window->ApplyLanguage(kLangGerman, false);
    EXPECT_EQ(calibrations->text(), QString::fromUtf8("Kalibrierung && Funktionsprüfung"));
    window->ApplyLanguage(kLangEnglish, false);
    EXPECT_EQ(calibrations->text(), "Calibration && Verification");
}

TEST_F(OptionsActions, TheCurrentParametersShowTheCalibrationAndKeepEveryBlock) {
    Start();
    TDaten* store = defaultDaten.load();
    ASSERT_NE(store, nullptr);
    const platform::TDateTime refMic = platform::EncodeDateTime(2026, 5, 6, 7, 8, 0, 0);
    store->SetVMicCalTime(refMic);
    const QString uncalibrated = window->CurrentParametersText();
    EXPECT_TRUE(uncalibrated.startsWith("Selected Configuration: ")) << "the reference microphone's line replaced it";
    const qsizetype none = uncalibrated.indexOf("\r\n" + GetLangText(170));
    const qsizetype mic = uncalibrated.indexOf("\r\n" + GetLangText(171) + DateTimeText(refMic));
    const qsizetype corrections = uncalibrated.indexOf(GetLangText(174));
    EXPECT_GT(none, 0);
    EXPECT_GT(mic, none);
    EXPECT_GT(corrections, mic);

    store->SetCalTime(platform::EncodeDateTime(2026, 5, 1, 9, 0, 0, 0));
    window->Fields().KalIOMode.store(2);
    const QString calibrated = window->CurrentParametersText();
    EXPECT_FALSE(calibrated.contains(GetLangText(170)));
    const qsizetype when = calibrated.indexOf("\r\n\r\n" + GetLangText(165));
    EXPECT_GT(when, 0) << calibrated.toStdString();
    EXPECT_GT(calibrated.indexOf(GetLangText(166) + GetLangText(851) + "\r\n" + GetLangText(171)), when);
}

// A user preset whose values could not all be read is told: once at the
// start in the event list, and again in a box when the user loads that very
// file as the user preset.
TEST_F(OptionsActions, APresetFileNotWhollyUnderstoodIsToldAtTheStartAndWhenLoaded) {
    const QString folder = dir.filePath("docs/Veltaro_2026/VT_PRESETS");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString odd = folder + "/odd.vup";
    {
        QFile f(odd);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Info]\r\nInfoE=Odd\r\n[Messung 1]\r\nRot=1\x01" "02\r\n");
    }
    auto toldAbout = [&](const QString& text) { return text.contains(odd) && text.contains("Messung 1/Rot"); };
    Start();
    EXPECT_EQ(std::count_if(window->EventLines().begin(), window->EventLines().end(), toldAbout), 1)
        << window->EventLines().join("\n").toStdString();

    TVTPresetHandler* handler = presetHandler.load();
    ASSERT_NE(handler, nullptr);
    const size_t boxesBefore = dialogs.messages().size();
    dialogs.ScriptOpenFile(odd);
    dialogs.ScriptMessage(platform::kMessageRight);  // the problem, acknowledged
    SetModalRunner<TOptionenMessung>([](TOptionenMessung& d) {
        d.Load();
        return 2;
    });
    window->EditUserPreset();
    ASSERT_EQ(dialogs.messages().size(), boxesBefore + 1);
    EXPECT_TRUE(toldAbout(dialogs.messages().back().text)) << dialogs.messages().back().text.toStdString();
    EXPECT_EQ(std::count_if(window->EventLines().begin(), window->EventLines().end(), toldAbout), 1)
        << "told in the box, not again in the event list";
}

TEST_F(OptionsActions, TheRegulationChoiceMakesTheChosenPresetCurrent) {
    Start();
    SetModalRunner<TSelectMV>([](TSelectMV& d) {
        d.Entries()->setCurrentIndex(d.Entries()->count() - 1);
        return 1;
    });
    window->aSelMVExecute();
    SetModalRunner<TSelectMV>({});
    EXPECT_EQ(lastPreset.id, kUserPresetId);
    EXPECT_TRUE(lastPreset.file.isEmpty());
    EXPECT_EQ(curPreset, presetHandler.load()->GetPreset(-2));
}

// Applying settings redoes what they decide on the screen: the areas' hints
// in the program's language (an English start kept the top area's German
// hint), none while a click shows no information, and the value fonts
// fitted to the decimals of the regulation now in force.
TEST_F(OptionsActions, ApplyingSettingsRedoesTheAreaHintsAndTheValueFonts) {
    Start();
    const QString hint = QStringLiteral("Click for info and selection");
    EXPECT_EQ(window->pbTop()->toolTip(), hint);
    EXPECT_EQ(window->pbMitte()->toolTip(), hint);
    SetModalRunner<TvtpOptionen>([](TvtpOptionen& d) {
        d.SetShowInfoOnClick(false);
        return 1;
    });
    window->ShowOptionen(0, 0, 0);
    EXPECT_TRUE(window->pbTop()->toolTip().isEmpty());
    EXPECT_TRUE(window->pbMitte()->toolTip().isEmpty());

    // A narrow window: the top values are as wide as their fields allow.
    window->resize(640, 900);
    window->show();
    QCoreApplication::processEvents();
    window->pbTop()->RenderBuffer();
    const int32_t before = window->DisplayAreas()->TopValueFont();
    TVTPresetHandler* handler = presetHandler.load();
    TVTPreset preset = handler->GetPreset(-2);
    preset.naKoS = 3;
    ASSERT_NE(curPreset.naKoS, 3);
    handler->SetPreset(-2, preset);
    SetModalRunner<TSelectMV>([](TSelectMV& d) {
        d.Entries()->setCurrentIndex(d.Entries()->count() - 1);
        return 1;
    });
    window->aSelMVExecute();
    SetModalRunner<TSelectMV>({});
    ASSERT_EQ(curPreset.naKoS, 3);
    window->pbTop()->RenderBuffer();
    EXPECT_LT(std::abs(window->DisplayAreas()->TopValueFont()), std::abs(before))
        << "the value font is fitted to \"199.999\"";
}

// The first shown top-level window of type T, or nullptr.
template <class T>
T* ShownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<T*>(w); found != nullptr && found->isVisible()) return found;
    return nullptr;
}

// The dialogs and windows the menus open, as the main window opens them at
// the two small window sizes in both languages: every caption fits its box.
// The certificate dialog and the DMX scene editor are reached through their
// options pages' buttons as a user does; the viewer, the report data entry
// and the calibration log through their menu items, the print options and
// the CSV export through the viewer's; the end of measurement
// through the report seam the finish of a run uses.
TEST_F(OptionsActions, EveryCaptionOfTheMenusDialogsFitsItsBoxAtSmallSizesInBothLanguages) {
    Start();
    const QString measurement = StoredMeasurement();
    ASSERT_FALSE(measurement.isEmpty());
    QStringList cut;
    int opened = 0;
    auto check = [&cut, &opened](QWidget& dialog, const QString& where) {
        ++opened;
        dialog.show();
        QCoreApplication::processEvents();
        test_support::NoteCutCaptions(dialog, where, cut);
        return 2;
    };
    auto menuItem = [this](const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); };
    test_support::AtEachSmallSizeSchemeAndLanguage(*window, [&](const QString& at) {
        SetModalRunner<TOptionenMessung>([&](TOptionenMessung& d) { return check(d, at + QStringLiteral("measurement options")); });
        window->EditUserPreset();
        SetModalRunner<TSelectMV>([&](TSelectMV& d) { return check(d, at + QStringLiteral("regulation choice")); });
        window->aSelMVExecute();
        SetModalRunner<TGrundeinstellung>([&](TGrundeinstellung& d) { return check(d, at + QStringLiteral("basic settings")); });
        window->ShowGrundeinstellung();
        SetModalRunner<TSSLManager>([&](TSSLManager& m) { return check(m, at + QStringLiteral("certificate")); });
        SetModalRunner<TDMXSetup>([&](TDMXSetup& e) { return check(e, at + QStringLiteral("DMX scene")); });
        SetModalRunner<TvtpOptionen>([&](TvtpOptionen& d) {
            d.Select_Window(TvtpOptionen::tsIP);
            gui_test::Click(d.Box("pbSSL"), QPoint(d.Box("pbSSL")->width() - 3, 3));
            d.Select_Window(TvtpOptionen::tsDMX);
            QCoreApplication::processEvents();
            gui_test::Click(d.Box("pbNormal"), QPoint(3, 3));
            return check(d, at + QStringLiteral("options"));
        });
        window->ShowOptionen(0, 0, 0);

        window->runDataEntry = [&](TMessProtokollEingabe& entry) { return check(entry, at + QStringLiteral("report data")); };
        menuItem("miDaten")->trigger();
        window->runDataEntry = nullptr;

        lastProt = measurement;
        menuItem("aShowProt")->trigger();
        if (TProtokoll* viewer = window->Viewer()) {
            check(*viewer, at + QStringLiteral("viewer"));
            TPrintConfig::SetDialogRunner([&](TfPrint& d) { return check(d, at + QStringLiteral("print options")); });
            viewer->findChild<QAction*>(QStringLiteral("aPrintProt"))->trigger();
            TPrintConfig::SetDialogRunner({});
            test_support::WhenShown<TcsvExportDialog>([&](TcsvExportDialog* d) {
                check(*d, at + QStringLiteral("CSV export"));
                static_cast<QDialog*>(d)->reject();
            });
            viewer->findChild<QAction*>(QStringLiteral("aCSVEinzelwerte"))->trigger();
            viewer->close();
            EXPECT_TRUE(test_support::ProcessUntil([&] { return window->Viewer() == nullptr; }));
        }

        menuItem("miShowCalList")->trigger();
        if (TShowCalTable* log = ShownWindow<TShowCalTable>()) {
            check(*log, at + QStringLiteral("calibration log"));
            log->close();
            QCoreApplication::processEvents();
        }

        std::unique_ptr<TEndOfMeasurement> end = reportServices()->NewEndOfMeasurement(window.get());
        end->SetForceKal(true);
        end->Show();
        if (auto* form = dynamic_cast<TEndOfMeasurementForm*>(end.get())) check(*form, at + QStringLiteral("end of measurement"));
        end->Hide();
        end.reset();
    });
    SetModalRunner<TSelectMV>({});
    SetModalRunner<TDMXSetup>({});
    EXPECT_EQ(opened, 2 * 2 * 2 * 12) << "every dialog and window opened at each size in each scheme and language";
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
}

// The report data entry edits the remarks the hints editor edits. An editor
// left open unchanged beside it must not hand the old remarks back: neither
// its Apply nor the finish of a run, which takes an unchanged editor's text
// without asking.
TEST_F(OptionsActions, AnUnchangedHintsEditorKeepsTheRemarksOfTheDataEntry) {
    Start();
    defaultDaten.load()->SetHinweisText(QStringLiteral("Doors at eight"));
    window->ShowHintsEditor(0);
    window->runDataEntry = [](TMessProtokollEingabe& entry) {
        entry.SetHinweisText(QStringLiteral("Doors at nine"));
        return 1;
    };
    window->EditMessungData();
    window->runDataEntry = nullptr;
    ASSERT_EQ(defaultDaten.load()->GetHinweisText().trimmed().toStdString(), "Doors at nine");
    window->EndHinweise(true);  // Apply, or the finish of a run
    EXPECT_EQ(defaultDaten.load()->GetHinweisText().trimmed().toStdString(), "Doors at nine");
    Exit();
}

// The location text editor ends by OK, Cancel or its close box; Escape
// typed into it keeps the text and the editor.
TEST_F(OptionsActions, EscapeInTheLocationTextEditorKeepsTheTypedText) {
    Start();
    window->OpenEditKorr(8);
    TEditKorr* editor = window->LocationEditor();
    ASSERT_NE(editor, nullptr);
    editor->Memo()->setPlainText(QStringLiteral("Front of house"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor->Memo(), &escape);
    QApplication::processEvents();
    ASSERT_EQ(window->LocationEditor(), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->GetIt().toStdString(), "Front of house");
    editor->close();  // the close box still cancels
    ASSERT_TRUE(test_support::ProcessUntil([this] { return window->LocationEditor() == nullptr; }));
    Exit();
}

// The current settings name the input the calibration was made with by the
// name kept with it: the device number it had then names another input
// after a new device was plugged in or the list came up in another order.
TEST_F(OptionsActions, TheCurrentSettingsNameTheCalibratedInputByItsName) {
    ASSERT_GE(platform::WaveInDeviceCount(), 2u);
    const QString calibrated = WaveInDeviceName(1);
    ASSERT_NE(calibrated, WaveInDeviceName(0));
    WriteSettings([&calibrated](platform::Registry& reg) {
        reg.WriteInteger("KalIOMode", 0);
        reg.WriteInteger("KalIOID", 0);  // the number the calibrated input had then
        reg.WriteString("KalIODev", calibrated);
    });
    Start();
    ASSERT_NE(defaultDaten.load(), nullptr);
    defaultDaten.load()->SetCalTime(platform::EncodeDateTime(2026, 3, 4, 5, 6, 0, 0));
    window->mInfoParameterClick();
    const QString info = dialogs.infos().back().info;
    EXPECT_TRUE(info.contains(GetLangText(166) + calibrated + GetLangText(169))) << info.toStdString();
}

}  // namespace
