// The program options dialog driven offscreen: page switch, the value
// mappings of every page, the live edits of the DMX data and the name
// builder, the two checks and the layout at another density.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <netdb.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "calibration/calibration_log.h"
#include "platform/host_lookup.h"
#include "platform/user_dialogs.h"
#include "platform/window_messages.h"
#include "remote/art_net_control.h"
#include "remote/art_net_drive.h"
#include "remote/dmx_data.h"
#include "remote/ip_handling.h"
#include "remote/time_server_client.h"
#include "remote/udp_peer.h"
#include "reports/name_creator.h"
#include "settings/dmx_setup_dialog.h"
#include "settings/modal_runner.h"
#include "settings/options_dialog.h"
#include "settings/settings_prompts.h"
#include "settings/tick_rows.h"
#include "store/measuring_preset.h"
#include "support/as_desktop_user.h"
#include "support/fake_main_window.h"
#include "support/network_namespace.h"
#include "support/process_until.h"
#include "support/sntp_responder.h"
#include "support/caption_fit.h"
#include "support/tick_rows_fit.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Clicks the middle of row `row` of a tick box with rows rows.
void ClickRow(TTickRows* box, int row = 0) {
    // n counts the rows the box reports. The click lands at height·(2·row+1)/(2·n), the middle of
    // that row: with 3 rows in 60 pixels, row 1 gets 60·3/6 = 30.
    const int n = static_cast<int>(box->Rows().size());
    gui_test::Click(box, QPoint(box->width() / 2, box->height() * (2 * row + 1) / (2 * n)));
}

// Each test publishes its own DMX data, name builder, address list and calibration log through the
// shared pointers. The name builder is set to event, no separator, location, then an empty third
// part.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(2);
        platform::SetUserDialogs(&dialogs);
        dmxData.store(&dmx);
        nameCreator.store(&names);
        ipHandling.store(&ips);
        calLog.store(&log);
        names.SetPartId(0, kNamePartEvent);
        names.SetSepId(0, kSepNone);
        names.SetPartId(1, kNamePartLocation);
        names.SetPartId(2, kNamePartEmpty);
    }
    void TearDown() override {
        // The dialog goes first, while the shared objects it reads are still published. Then every
        // shared pointer, the Art-Net control included, is cleared and any prompt overrides a test
        // installed are dropped.
        dialog.reset();
        dmxData.store(nullptr);
        nameCreator.store(nullptr);
        ipHandling.store(nullptr);
        calLog.store(nullptr);
        artNetControl.store(nullptr);
        platform::SetUserDialogs(nullptr);
        ResetSettingsPrompts();
    }
    // Replaces any dialog from an earlier Make, destroying it once the new one exists. A reference
    // returned before is therefore dead after the next Make or reset.
    TvtpOptionen& Make(TOptionsHooks hooks = {}, double dpi = 96) {
        dialog = std::make_unique<TvtpOptionen>(nullptr, std::move(hooks), dpi);
        return *dialog;
    }
    // Two loopback entries with only the second selected, so the dialog shows address 1 active and
    // address 0 not.
    static std::vector<TnetInfo> TwoAddresses() {
        TnetInfo a;
        a.ipV4 = QStringLiteral("127.0.0.1");
        a.info = QStringLiteral("lo: loopback");
        TnetInfo b = a;
        b.ipV4 = QStringLiteral("127.0.0.2");
        b.selected = true;
        return {a, b};
    }

    platform::ScriptedDialogs dialogs;
    TDMXData dmx;
    TVtNameCreator names;
    TIpHandling ips{TwoAddresses()};
    TCalLog log;
    std::unique_ptr<TvtpOptionen> dialog;
};

TEST_F(OptionsDialog, PageSwitchFallsBackToTheFirstPageAndReachesThePagesWithoutTab) {
    TvtpOptionen& d = Make();
    // Out-of-range requests, -1 and 11, fall back to page 0; 9 and 10 can be selected although
    // their tabs are hidden.
    for (const auto& [asked, shown] : {std::pair{-1, 0}, std::pair{11, 0}, std::pair{10, 10}, std::pair{9, 9},
                                       std::pair{5, 5}}) {
        d.Select_Window(asked);
        EXPECT_EQ(d.GetSelectedWindowID(), shown) << asked;
    }
    EXPECT_FALSE(d.Pages()->isTabVisible(9));
    EXPECT_FALSE(d.Pages()->isTabVisible(10));
    EXPECT_TRUE(d.Pages()->isTabVisible(8));
}

// A new user has no host and no user yet: every page, the SFTP page
// included, is still reached by clicks alone.
TEST_F(OptionsDialog, EveryPageIsReachedThroughTheDialogsOwnWayIn) {
    TvtpOptionen& d = Make();
    d.SetSFTP("", "", "", "", 22, false, false, false);
    d.show();
    QTabBar* tabs = d.Pages()->tabBar();
    for (int page = 0; page < TvtpOptionen::kPageCount; ++page) {
        if (!d.Pages()->isTabVisible(page)) continue;
        // Moving to another page first makes each tab click a real change.
        d.Select_Window(page == 0 ? 1 : 0);
        gui_test::Click(tabs, tabs->tabRect(page).center());
        EXPECT_EQ(d.GetSelectedWindowID(), page);
    }
    // The two tabless pages are reached from buttons on the saving page, which each round opens by
    // its tab.
    for (const auto& [button, page] : {std::pair{"pbSelDir", TvtpOptionen::tsDateiNamen},
                                       std::pair{"pbSFTPConfig", TvtpOptionen::tsSFTP}}) {
        gui_test::Click(tabs, tabs->tabRect(TvtpOptionen::tsSave).center());
        ASSERT_FALSE(d.Box(button)->isHidden()) << button;
        gui_test::Click(d.Box(button), QPoint(5, 5));
        EXPECT_EQ(d.GetSelectedWindowID(), page) << button;
    }
    // With an empty host the upload tick is hidden.
    EXPECT_TRUE(d.TickBox("pbSFTPUse")->isHidden());
}

TEST_F(OptionsDialog, EnterInAnyFieldConfirmsAndEscapeCancels) {
    for (const auto& [key, result] : {std::pair{Qt::Key_Return, 1}, std::pair{Qt::Key_Escape, 2}}) {
        TvtpOptionen& d = Make();
        d.open();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent to the host field, not to the dialog: the dialog sees the key first and ends with 1
        // for Return, 2 for Escape.
        QApplication::sendEvent(d.Edit("eHost"), &press);
        EXPECT_EQ(d.result(), result);
        EXPECT_FALSE(d.isVisible());
    }
}

// Keys typed into an open menu or list are its own: Enter takes the item under
// the highlight, Escape closes only the popup.
TEST_F(OptionsDialog, AnOpenMenuOrListKeepsEnterAndEscapeForItself) {
    TvtpOptionen& d = Make();
    d.open();
    QMenu* menu = d.DateFormatMenu();
    QAction* seventh = nullptr;
    // The checkable item carrying 7 in its data is the one to highlight.
    for (QAction* item : menu->actions())
        if (item->isCheckable() && item->data().toInt() == 7) seventh = item;
    ASSERT_NE(seventh, nullptr);
    // Escape runs first: it must close only the menu and leave the format other than 7. Return
    // must then take the highlighted 7, while the dialog stays open both times.
    for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
        menu->popup(d.mapToGlobal(QPoint(0, 0)));
        menu->setActiveAction(seventh);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(menu, &press);
        EXPECT_TRUE(d.isVisible()) << key;
        EXPECT_EQ(names.GetDateModeFormatId() == 7, key == Qt::Key_Return) << key;
    }
    // So does the open list of a choice.
    QComboBox* interval = d.Combo("cbIntervall");
    // The interval list sits on the saving page. Row 8 is highlighted, and Return takes it as 300
    // while the dialog stays open.
    d.Select_Window(TvtpOptionen::tsSave);
    interval->setCurrentIndex(0);
    interval->showPopup();
    QAbstractItemView* items = interval->view();
    items->setCurrentIndex(items->model()->index(8, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(items, &enter);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.GetSaveInterval(), 300);
}

TEST_F(OptionsDialog, DisplayAreasFallBackToTheirOwnItemAndShowTheWeightingLetters) {
    // The filters of the current preset decide the weighting letters shown in the items.
    curPreset.messungen[kPresetEntryLeq].Filter = 1;
    curPreset.messungen[kPresetEntryPeak].Filter = 2;
    TvtpOptionen& d = Make();
    // 21 is no item of any area, so each area falls back to its own index; 202 is an item and is
    // kept for area 2.
    for (int area = 0; area < 4; ++area) d.SetAreaElement(area, 21);
    for (int area = 0; area < 4; ++area) EXPECT_EQ(d.GetAreaElement(area), area) << area;
    d.SetAreaElement(2, 202);
    EXPECT_EQ(d.GetAreaElement(2), 202);
    QComboBox* top = d.Combo("cbOben");
    ASSERT_EQ(top->count(), 23);
    // Items 14 and 16 are text 422 with the letter filled in. Item 16 carries 19 as its data, so
    // index and value differ.
    EXPECT_EQ(top->itemText(14), GetLangText(422).replace("%s", "A"));
    EXPECT_EQ(top->itemText(16), GetLangText(422).replace("%s", "C"));
    EXPECT_EQ(top->itemData(16).toInt(), 19);
}

TEST_F(OptionsDialog, VisualAlertValuesMapToTheirItems) {
    TvtpOptionen& d = Make();
    // 0x13 selects item 3 and the red flash tick, and reads back whole.
    d.SetBlinkMode(0x13);
    EXPECT_EQ(d.Combo("cbBlink")->currentIndex(), 3);
    EXPECT_TRUE(d.Tick("sFlashRed").GetIsSelected());
    EXPECT_EQ(d.GetBlinkMode(), 0x13);
    d.SetBlinkMode(0x07);  // no such flashing: the first item, never no choice
    EXPECT_EQ(d.GetBlinkMode(), 0);
    // Unknown modes and limits move to an item: mode 7 reads back 1 and limit 4 reads back 5,
    // while limit 0 stays.
    d.SetAEMode(7);
    EXPECT_EQ(d.GetAEMode(), 1);
    d.SetAELimit(4);
    EXPECT_EQ(d.GetAELimit(), 5);
    d.SetAELimit(0);
    EXPECT_EQ(d.GetAELimit(), 0);
    // Each row gives the stored release, the list index and the value read back. 1.5 has no item
    // and reads back 1.0 from index 2; 0 sits at index 7.
    for (const auto& [stored, index, back] :
         {std::tuple{1.5, 2, 1.0}, std::tuple{0.0, 7, 0.0}, std::tuple{0.25, 0, 0.25}, std::tuple{5.0, 6, 5.0}}) {
        d.SetPeakRelease(stored);
        EXPECT_EQ(d.Combo("cbRLZ")->currentIndex(), index) << stored;
        EXPECT_EQ(d.GetPeakRelease(), back) << stored;
    }
}

TEST_F(OptionsDialog, FileNameTicksExcludeEachOtherAndGateTheAutomaticStart) {
    TvtpOptionen& d = Make();
    // With neither file-name option on, automatic start is refused and its tick stays clear.
    d.SetAutoFn(false);
    d.SetUseFn(false);
    d.SetAutoStart(true);
    EXPECT_FALSE(d.GetAutostart());
    EXPECT_FALSE(d.Tick("sAutoStart").GetIsSelected());
    d.Select_Window(TvtpOptionen::tsSave);
    // With automatic names on, autostart can be ticked.
    ClickRow(d.TickBox("pbAutoFn"));
    ClickRow(d.TickBox("pbAutoStart"));
    EXPECT_TRUE(d.GetAutostart());
    // Ticking the other option switches automatic names off but keeps autostart, since one of the
    // two is still on.
    ClickRow(d.TickBox("pbUseFn"));
    EXPECT_TRUE(d.GetUseFn());
    EXPECT_FALSE(d.GetAutoFn());
    EXPECT_TRUE(d.GetAutostart());
    // Unticking it leaves neither option on, so autostart goes off and its tick is disabled.
    ClickRow(d.TickBox("pbUseFn"));
    EXPECT_FALSE(d.GetAutostart());
    EXPECT_FALSE(d.Tick("sAutoStart").GetIsEnabled());
    // 15 is not offered and reads back 60; 300 is kept.
    d.SetSaveInterval(15);
    EXPECT_EQ(d.GetSaveInterval(), 60);
    d.SetSaveInterval(300);
    EXPECT_EQ(d.GetSaveInterval(), 300);
}

TEST_F(OptionsDialog, NameBuilderPageEditsTheBuilderLiveWithItsPreview) {
    QTemporaryDir folder;
    TvtpOptionen& d = Make();
    // The folder is set before showDNL so the preview names a file inside it.
    d.dnl = folder.path();
    // The preview names the time it was drawn at: a second may turn between
    // the name made before the drawing and the one made after it.
    const QString before = QDir(folder.path()).filePath(names.CreateSaveName(CorrectedNow()));
    d.showDNL();
    const QString after = QDir(folder.path()).filePath(names.CreateSaveName(CorrectedNow()));
    EXPECT_TRUE(d.PreviewPath() == before || d.PreviewPath() == after)
        << d.PreviewPath().toStdString() << " is neither " << before.toStdString() << " nor " << after.toStdString();
    EXPECT_FALSE(d.PreviewRed());
    // Creating the previewed file turns the preview red.
    QFile existing(d.PreviewPath());
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_TRUE(d.PreviewRed());

    d.Select_Window(TvtpOptionen::tsDateiNamen);
    // An empty second part hides the third part's controls and both separators after it.
    d.ChooseNamePart(1, kNamePartEmpty);
    EXPECT_EQ(names.GetPartMode(1), kNamePartEmpty);
    EXPECT_TRUE(d.Box("pbFN3")->isHidden());
    EXPECT_TRUE(d.Box("pbFnS1")->isHidden());
    EXPECT_TRUE(d.Box("pbFNS2")->isHidden());
    EXPECT_TRUE(d.Edit("eFN3")->isHidden());
    // The empty part is offered for the later slots only.
    EXPECT_EQ(d.PartMenu(0)->actions().size(), 6);
    EXPECT_EQ(d.PartMenu(1)->actions().size(), 7);

    // The chosen format becomes the single checked item of the date menu.
    d.ChooseDateFormat(5);
    int checked = -1;
    for (QAction* a : d.DateFormatMenu()->actions())
        if (a->isChecked()) checked = a->data().toInt();
    EXPECT_EQ(checked, 5);

    // A cancelled folder prompt leaves the folder as it was.
    settingsPrompts().folder = [](QWidget*, const QString&, const QString&) { return std::optional<QString>(); };
    d.ChooseSaveFolder();
    EXPECT_EQ(d.dnl, folder.path());
}

TEST_F(OptionsDialog, TheSavingPageChoosesFileAndFolderAndLeadsToThePagesWithoutTab) {
    QTemporaryDir folder;
    const QString old = folder.filePath("old.VTM");
    TvtpOptionen& d = Make();
    // The old name is set first, to see what the chooser proposes.
    d.fnl = old;
    d.showFNL();
    d.Select_Window(TvtpOptionen::tsSave);
    // A cancelled chooser leaves fnl as it was.
    dialogs.ScriptSaveFileCancel();
    gui_test::Click(d.Box("pbSelFile"), QPoint(5, 5));
    EXPECT_EQ(d.fnl, old);
    dialogs.ScriptSaveFile(folder.filePath("new.VTM"));
    gui_test::Click(d.Box("pbSelFile"), QPoint(5, 5));
    EXPECT_EQ(d.fnl, folder.filePath("new.VTM"));
    // The label's tooltip shows the path with the platform's separators.
    EXPECT_EQ(d.Label("lAutoSaveDir")->toolTip(), QDir::toNativeSeparators(folder.filePath("new.VTM")));
    ASSERT_EQ(dialogs.saveFileRequests().size(), 2u);
    // The second request still proposes the old name, since the cancelled one changed nothing, and
    // asks for the VTM extension.
    EXPECT_EQ(dialogs.saveFileRequests()[1].fileName, old);
    EXPECT_EQ(dialogs.saveFileRequests()[1].defaultExtension, "VTM");

    gui_test::Click(d.Box("pbSelDir"), QPoint(5, 5));
    EXPECT_EQ(d.GetSelectedWindowID(), TvtpOptionen::tsDateiNamen);
    // The folder prompt now answers with the temporary folder.
    settingsPrompts().folder = [&](QWidget*, const QString&, const QString&) {
        return std::optional<QString>(folder.path());
    };
    gui_test::Click(d.Box("pbSelDirFN"), QPoint(5, 5));
    EXPECT_EQ(d.dnl, folder.path());
    EXPECT_EQ(d.Label("lAutoSaveFN")->toolTip(), QDir::toNativeSeparators(folder.path()));
    // The preview follows to the new folder.
    EXPECT_EQ(QFileInfo(d.PreviewPath()).absolutePath(), folder.path());
    // Typed free text goes into the builder at once.
    d.ChooseNamePart(0, kNamePartFreeText);
    ASSERT_FALSE(d.Edit("eFN1")->isHidden());
    // Each character is typed as a key press that carries it as text; the field inserts the text,
    // not the key code.
    for (const QChar c : QStringLiteral("Hall")) {
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
        QApplication::sendEvent(d.Edit("eFN1"), &typed);
    }
    // The builder holds the text right after the last key, with no confirming step.
    EXPECT_EQ(names.GetFreeText(0), "Hall");

    // With a host and a user filled in, the SFTP button leads to its page.
    d.SetSFTP("host", "user", "", "", 22, false, false, false);
    d.Select_Window(TvtpOptionen::tsSave);
    gui_test::Click(d.Box("pbSFTPConfig"), QPoint(5, 5));
    EXPECT_EQ(d.GetSelectedWindowID(), TvtpOptionen::tsSFTP);
}

TEST_F(OptionsDialog, RecordingSlidersFollowTheRecordTick) {
    TvtpOptionen& d = Make();
    // With recording off, the sliders are disabled.
    d.SetRecordingTimes(3, 4, 70);
    d.SetRecPeak(false);
    EXPECT_FALSE(d.Slider("tbRecVor")->isEnabled());
    d.Select_Window(TvtpOptionen::tsRecording);
    // Ticking recording enables them. The label shows 70 s, and the before and after times
    // survive.
    ClickRow(d.TickBox("pbRecPeak"));
    EXPECT_TRUE(d.Slider("tbRecMax")->isEnabled());
    EXPECT_TRUE(d.Label("lRecMax")->text().startsWith("70s "));
    EXPECT_EQ(d.GetRecBefore(), 3);
    EXPECT_EQ(d.GetRecAfter(), 4);
}

TEST_F(OptionsDialog, AddressTicksAndHttpsPortRule) {
    bool asked = false;
    TOptionsHooks hooks;
    // The certificate hook records that it ran and hands back a path and a phrase.
    hooks.manageCertificate = [&](QWidget*, QPoint, QString& path, QString& phrase) {
        asked = true;
        path = QStringLiteral("/nowhere/cert.pfx");
        phrase = QStringLiteral("secret");
        return true;
    };
    TvtpOptionen& d = Make(std::move(hooks));
    // Indexes outside the two addresses, -1 and 2, read as inactive.
    EXPECT_FALSE(d.IsIpActive(0));
    EXPECT_TRUE(d.IsIpActive(1));
    EXPECT_FALSE(d.IsIpActive(-1));
    EXPECT_FALSE(d.IsIpActive(2));
    d.Select_Window(TvtpOptionen::tsIP);
    ClickRow(d.TickBox("pbIp"), 0);
    EXPECT_TRUE(d.IsIpActive(0));
    d.Select_Window(TvtpOptionen::tsDMX);
    // A change of density while another page is shown keeps the address tick.
    d.ApplyScale(192);
    d.Select_Window(TvtpOptionen::tsIP);
    EXPECT_TRUE(d.IsIpActive(0));

    // Without a certificate file the tick opens the certificate dialog instead.
    gui_test::Click(d.Box("pbSSL"), QPoint(5, d.Box("pbSSL")->height() / 2));
    EXPECT_TRUE(asked);
    // The tick stays off; only the hook's path and phrase are taken.
    EXPECT_FALSE(d.GetShowSSL());
    EXPECT_EQ(d.GetCertFile(), "/nowhere/cert.pfx");
    EXPECT_EQ(d.GetSSLPW(), "secret");
    // With its file there the tick toggles; the icon beside it still opens the dialog.
    QTemporaryDir folder;
    QFile cert(folder.filePath("cert.pfx"));
    ASSERT_TRUE(cert.open(QIODevice::WriteOnly));
    cert.close();
    // With a file at the path, the left end of the box toggles SSL without asking.
    d.SetCertFile(cert.fileName());
    asked = false;
    TPaintBox32* ssl = d.Box("pbSSL");
    gui_test::Click(ssl, QPoint(5, ssl->height() / 2));
    EXPECT_TRUE(d.GetShowSSL());
    EXPECT_FALSE(asked);
    // Three pixels from the right edge is the icon: it asks again and leaves SSL on.
    gui_test::Click(ssl, QPoint(ssl->width() - 3, ssl->height() / 2));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(d.GetShowSSL());
    // SSL goes off again before the port checks start.
    d.SetUseSSL(false);

    // With HTTPS the server listens on its own port: the field goes, the
    // hint names that port, and the field comes back as it was.
    d.SetPort(80);
    d.SetUseSSL(true);
    EXPECT_FALSE(d.Spin("sePort")->isVisibleTo(&d));
    EXPECT_FALSE(d.Label("Port")->isVisibleTo(&d));
    EXPECT_TRUE(d.Label("lPortHint")->isVisibleTo(&d));
    EXPECT_EQ(d.Label("lPortHint")->text(), "HTTPS answers on port 443.");
    d.SetUseSSL(false);
    EXPECT_TRUE(d.Spin("sePort")->isVisibleTo(&d));
    EXPECT_FALSE(d.Label("lPortHint")->isVisibleTo(&d));
    // The plain port comes back as 80.
    EXPECT_EQ(d.GetPort(), 80);
    // No choice in the port menu would listen on the HTTPS port in plain HTTP.
    for (QAction* item : d.Spin("sePort")->findChild<QMenu*>()->actions())
        EXPECT_FALSE(item->text().contains("443")) << item->text().toStdString();
}

// As the desktop user, a port the system keeps for its administrator is
// named with the port that answers in its place.
TEST_F(OptionsDialog, APortRefusedToTheUserIsNamedWithThePortThatAnswers) {
    // Where any user may listen on 443 there is nothing to refuse, so the test is skipped.
    if (test_support::FirstUnprivilegedPort() <= 443) GTEST_SKIP() << "every user may listen on port 443 here";
    TvtpOptionen& d = Make();
    d.ApplyScale(96);
    d.Select_Window(TvtpOptionen::tsIP);
    // The user writes its screenshots where it may; they join the others
    // once it has ended.
    const test_support::DesktopUserOutput output;
    ASSERT_TRUE(output.IsValid());
    const QString shots[] = {QStringLiteral("options_port_refused_http.png"),
                             QStringLiteral("options_port_refused_https_de.png")};
    // The lambda runs as the desktop user. Instead of asserting, it gathers each mismatch into the
    // text it returns.
    test_support::ExpectAsDesktopUser([&]() -> std::string {
        std::string problems;
        const auto expect = [&](const char* step, bool portShown, const QString& hint) {
            const QLabel* label = d.Label("lPortHint");
            // A hidden hint counts as empty text.
            const QString shown = label->isVisibleTo(&d) ? label->text() : QString();
            if (d.Spin("sePort")->isVisibleTo(&d) != portShown || shown != hint)
                problems += std::string(step) + ": \"" + shown.toStdString() + "\"; ";
        };
        d.SetPort(80);
        expect("80", true, "Port 80 is open only to the administrator on this computer. "
                           "The web display answers on port 8080.");
        if (!d.grab().save(output.FilePath(shots[0]))) problems += "no screenshot; ";
        // 8090 is open to the user, so there is no hint.
        d.SetPort(8090);
        expect("8090", true, QString());
        d.SetUseSSL(true);
        expect("HTTPS", false, "Port 443 is open only to the administrator on this computer. "
                               "HTTPS answers on port 8443.");
        // HTTPS is set again after the language change so the hint is written anew, now in German.
        language.store(kLangGerman);
        d.SetUseSSL(true);
        expect("HTTPS, German", false, "Port 443 ist auf diesem Computer dem Administrator vorbehalten. "
                                        "HTTPS antwortet auf Port 8443.");
        if (!d.grab().save(output.FilePath(shots[1]))) problems += "no screenshot; ";
        return problems;
    });
    // The screenshots are copied from the user's folder into the common one.
    for (const QString& shot : shots) EXPECT_TRUE(output.CopyOut(shot, test_support::ScreenshotPath(shot)));
}

TEST_F(OptionsDialog, TimeServerTicksFollowTheUseTick) {
    TvtpOptionen& d = Make();
    // With the time server off, start-up checking cannot be ticked.
    d.SetTsUse(false);
    d.SetTsStartup(true);
    EXPECT_FALSE(d.GetTsStartup());
    d.Select_Window(TvtpOptionen::tsTimeServer);
    // Turning use on enables the start-up tick without ticking it.
    ClickRow(d.TickBox("pbUseTS"));
    EXPECT_TRUE(d.Tick("sTSStartup").GetIsEnabled());
    EXPECT_FALSE(d.GetTsStartup());
    ClickRow(d.TickBox("pbTSOnStartup"));
    EXPECT_TRUE(d.GetTsStartup());
    // The host menu: ten public servers in three groups; a choice is typed in.
    QLineEdit* host = d.Edit("edTsHost");
    // The menu is requested by emitting the signal directly; it is found as a child of the host
    // field and hidden at once.
    emit host->customContextMenuRequested(QPoint(1, 1));
    QMenu* servers = host->findChild<QMenu*>();
    ASSERT_NE(servers, nullptr);
    servers->hide();
    std::vector<QAction*> hosts;
    int separators = 0;
    for (QAction* item : servers->actions()) {
        if (item->isSeparator())
            ++separators;
        else
            hosts.push_back(item);
    }
    // Ten hosts split by two separators, so three groups; triggering item 4 writes its text into
    // the host.
    EXPECT_EQ(hosts.size(), 10u);
    EXPECT_EQ(separators, 2);
    hosts[4]->trigger();
    EXPECT_EQ(d.GetTsHost(), hosts[4]->text());
}

TEST_F(OptionsDialog, TimeCheckAsksTheServerAndTellsTheAnswer) {
    test_support::Responder responder;
    // The responder answers each request with the current uncorrected UTC time; the mute socket
    // never answers.
    responder.script = [](const QByteArray& request) {
        return std::vector<test_support::Reply>{{test_support::ServerReply(request, 0, UncorrectedUtcNow())}};
    };
    test_support::UdpSocket mute;
    TTimeServerClient answering;
    answering.SetPort(responder.Port());
    TTimeServerClient silent;
    silent.SetPort(mute.port);
    // The hooks count their calls and go through this pointer, so a later check can switch to the
    // silent client.
    TTimeServerClient* client = &answering;
    TOptionsHooks hooks;
    int calls = 0;
    hooks.startTsCheck = [&](const QString& host, TTimeCheckAnswered answered) {
        ++calls;
        return client->StartCheck(host, std::move(answered));
    };
    hooks.cancelTsCheck = [&] { client->CancelCheck(); };
    TvtpOptionen& d = Make(std::move(hooks));
    const auto check = [&] {
        d.RunTimeCheck();
        EXPECT_TRUE(test_support::ProcessUntil([&] { return !d.TimeCheckRunning(); }));
    };
    // Three characters are below the four the message asks for. The hook is not called, only the
    // message appears, and the check button gets no hover highlight.
    d.SetTsHost(QStringLiteral("abc"));
    dialogs.ScriptMessage(platform::kMessageRight);
    check();
    EXPECT_EQ(calls, 0);
    // Not asked, and told why.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              "Enter the name or address of a time server first (at least 4 characters).");
    TPaintBox32* button = d.Box("pbTsCheck");
    button->OnMouseEnter(button);
    EXPECT_EQ(button->Tag, 0) << "no highlight for a host too short to ask";

    d.SetTsHost(QStringLiteral("127.0.0.1"));
    // A valid host gets the highlight.
    button->OnMouseEnter(button);
    EXPECT_EQ(button->Tag, 1);
    dialogs.ScriptMessage(platform::kMessageRight);
    // A regional format whose short form has no seconds.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    check();
    QLocale::setDefault(before);
    // The silent client's check ends with the not-available message.
    client = &silent;
    dialogs.ScriptMessage(platform::kMessageRight);
    check();
    // Back to no clock offset for the tests that follow.
    SetClockOffset(0);
    const auto shown = dialogs.messages();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[1].text.startsWith(GetLangText(1202).replace("%s", "127.0.0.1"))) << shown[1].text.toStdString();
    // Both times to the second, as every date-time the program shows: the
    // difference the check is for is seconds.
    const QRegularExpression toTheSecond(QStringLiteral("^.+: .+ \\d\\d:\\d\\d:\\d\\d\r\n") + GetLangText(1203) +
                                         QStringLiteral(": .+ \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(toTheSecond.match(shown[1].text).hasMatch()) << shown[1].text.toStdString();
    const QString notAvailable = GetLangText(1201).replace("%s", "127.0.0.1");
    // The third message is the host not available, CRLF, then text 1316 with 1000.
    EXPECT_EQ(shown[2].text, notAvailable + "\r\n" + FillTextArguments(GetLangText(1316), {"1000"}));
    EXPECT_EQ(shown[2].header, GetLangText(1204));
    // The page's result label keeps that same last answer, joined by a plain line break.
    EXPECT_EQ(d.Label("lTsResult")->text(), notAvailable + "\n" + FillTextArguments(GetLangText(1316), {"1000"}))
        << "the page keeps the last answer";
}

// A server that cannot answer is told apart from one that does not: a
// port where nothing listens, a name that resolves to nothing, an address
// the system does not let the request go to, an error inside the exchange
// and no route at all.
TEST_F(OptionsDialog, TimeCheckSaysWhyTheServerGaveNoTime) {
    // The temporary peer closes at the end of this line, leaving a port with nothing listening.
    const uint16_t closed = test_support::Peer("127.0.0.1", 0, false).Port();
    TTimeServerClient client;
    client.SetPort(closed);
    TOptionsHooks hooks;
    hooks.startTsCheck = [&](const QString& host, TTimeCheckAnswered answered) {
        return client.StartCheck(host, std::move(answered));
    };
    TvtpOptionen& d = Make(std::move(hooks));
    d.Select_Window(TvtpOptionen::tsTimeServer);
    d.show();
    QCoreApplication::processEvents();
    // Entered only by the last case and left right after its check.
    std::optional<test_support::NoNetworkHere> noNetwork;
    // The clock case throws on every thread but this one, so only work off the main thread fails
    // to read it.
    const std::thread::id mainThread = std::this_thread::get_id();
    struct Case {
        const char* host;
        std::function<bool()> arrange;  // false: this machine cannot arrange it
        QString reason;
    };
    const Case cases[] = {
        {"127.0.0.1", [] { return true; }, FillTextArguments(GetLangText(1318), {QString::number(closed)})},
        {"time.example.invalid",
         [] {
             platform::SetHostResolverForTests(
                 [](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
             return true;
         },
         GetLangText(1317)},
        {"127.255.255.255", [] { return true; }, GetLangText(1538)},
        {"127.0.0.1",
         [mainThread] {
             SetClockSourceForTests([mainThread]() -> platform::TDateTime {
                 if (std::this_thread::get_id() != mainThread) throw std::runtime_error("clock unreadable");
                 return platform::SystemUtcNow();
             });
             return true;
         },
         GetLangText(1539)},
        {"127.0.0.1",
         [&] {
             noNetwork.emplace();
             return noNetwork->Entered();
         },
         GetLangText(1537)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Every case first drops the resolver and clock overrides of the one before, so each
        // override applies to its own case only.
        platform::SetHostResolverForTests(nullptr);
        SetClockSourceForTests(nullptr);
        if (!c.arrange()) {
            // A case this machine cannot arrange is skipped with a note, not failed.
            std::printf("skipped: %s needs a network namespace of the test's own\n", c.host);
            continue;
        }
        d.SetTsHost(QString::fromLatin1(c.host));
        dialogs.ScriptMessage(platform::kMessageRight);
        gui_test::Click(d.Box("pbTsCheck"), QPoint(5, 5));
        EXPECT_TRUE(test_support::ProcessUntil([&] { return !d.TimeCheckRunning(); }));
        // Leaves the namespace right after the check.
        noNetwork.reset();
        ASSERT_FALSE(dialogs.messages().empty());
        // The last message is the host not available, CRLF, then the case's reason.
        EXPECT_EQ(dialogs.messages().back().text,
                  GetLangText(1201).replace("%s", QString::fromLatin1(c.host)) + "\r\n" + c.reason)
            << dialogs.messages().back().text.toStdString();
    }
    platform::SetHostResolverForTests(nullptr);
    SetClockSourceForTests(nullptr);
    SetClockOffset(0);
}

// A server that never answers: the dialog goes on handling events while the
// check waits, its check button cancels, and a cancelled check tells nothing.
TEST_F(OptionsDialog, TimeCheckKeepsTheDialogResponsiveAndCanBeCancelled) {
    test_support::UdpSocket mute;
    TTimeServerClient silent;
    silent.SetPort(mute.port);
    TOptionsHooks hooks;
    hooks.startTsCheck = [&](const QString& host, TTimeCheckAnswered answered) {
        return silent.StartCheck(host, std::move(answered));
    };
    hooks.cancelTsCheck = [&] { silent.CancelCheck(); };
    TvtpOptionen& d = Make(std::move(hooks));
    d.Select_Window(TvtpOptionen::tsTimeServer);
    d.SetTsHost(QStringLiteral("127.0.0.1"));
    d.show();
    // The first paint of the whole dialog is not the check's wait.
    QCoreApplication::processEvents();
    TPaintBox32* button = d.Box("pbTsCheck");
    // The click starts the check and returns, and the check must still be running.
    gui_test::Click(button, QPoint(5, 5));
    ASSERT_TRUE(d.TimeCheckRunning());
    // Measures the gaps in event handling while the check waits: at least 10 ticks, none longer
    // than the allowed stand-still.
    test_support::StandStillWatch still;
    dialogs.ScriptMessage(platform::kMessageRight);
    EXPECT_TRUE(test_support::ProcessUntil([&] { return !d.TimeCheckRunning(); }));
    still.Stop();
    EXPECT_GE(still.Ticks(), 10) << "the silent server is waited for a while";
    EXPECT_LT(still.LongestGapMs(), test_support::kLongestStandStillMs);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith(GetLangText(1201).replace("%s", "127.0.0.1")));

    // Cancelled, the check asks for nothing and says so on the page: the
    // next one's answer is the only message.
    gui_test::Click(button, QPoint(5, 5));
    ASSERT_TRUE(d.TimeCheckRunning());
    // While a check runs, the result label is hidden.
    EXPECT_TRUE(d.Label("lTsResult")->isHidden()) << "no stale answer while a check runs";
    // A second click cancels: the check stops, and text 1314 shows on the page.
    gui_test::Click(button, QPoint(5, 5));
    EXPECT_FALSE(d.TimeCheckRunning());
    EXPECT_EQ(d.Label("lTsResult")->text(), GetLangText(1314));
    EXPECT_FALSE(d.Label("lTsResult")->isHidden());
    EXPECT_TRUE(d.grab().save(test_support::ScreenshotPath("options_time_check_cancelled.png")));
    dialogs.ScriptMessage(platform::kMessageRight);
    // A new check starts right away. At its end only its own message is added, two in all.
    gui_test::Click(button, QPoint(5, 5));
    ASSERT_TRUE(d.TimeCheckRunning()) << "a cancelled check leaves the client free";
    EXPECT_TRUE(test_support::ProcessUntil([&] { return !d.TimeCheckRunning(); }));
    EXPECT_EQ(dialogs.messages().size(), 2u);
    SetClockOffset(0);
}

TEST_F(OptionsDialog, SftpFieldRules) {
    TvtpOptionen& d = Make();
    // A two-letter host hides and disables the upload tick and hides the password, which reads
    // back empty.
    d.SetSFTP("ab", "user", "pw", "", 22, false, false, true);
    EXPECT_TRUE(d.TickBox("pbSFTPUse")->isHidden());
    EXPECT_FALSE(d.Tick("sSFTPUse").GetIsEnabled());
    EXPECT_TRUE(d.Edit("ePW")->isHidden());
    EXPECT_EQ(d.GetSFTPpw(), QString());
    // A usable host shows the tick and the password, masked.
    d.SetSFTP("host", "us", "pw", "", 22, false, true, true);
    EXPECT_FALSE(d.TickBox("pbSFTPUse")->isHidden());
    EXPECT_EQ(d.GetSFTPpw(), "pw");
    EXPECT_EQ(d.Edit("ePW")->echoMode(), QLineEdit::Password);
    // Each row gives the typed port, the value held and the red marking. Empty holds 22; 5 is held
    // but marked; 65535 is fine; 65536 is held and marked.
    for (const auto& [typed, held, red] : {std::tuple{"", 22, false}, std::tuple{"5", 5, true},
                                           std::tuple{"65535", 65535, false}, std::tuple{"65536", 65536, true}}) {
        d.Edit("ePort")->setText(QString::fromLatin1(typed));
        EXPECT_EQ(d.GetSFTPPortId(), held) << typed;
        EXPECT_EQ(!d.Edit("ePort")->styleSheet().isEmpty(), red) << typed;
    }
    // One character hides the create-folder button; two show it.
    d.Edit("eSubDir")->setText("a");
    EXPECT_TRUE(d.Box("pBSftpCreateSubDir")->isHidden());
    d.Edit("eSubDir")->setText("ab");
    EXPECT_FALSE(d.Box("pBSftpCreateSubDir")->isHidden());
}

// Clearing the host hides the upload tick; the upload it stood for ends
// with it instead of staying on out of reach.
TEST_F(OptionsDialog, UploadTickHiddenByAShortHostIsOff) {
    TvtpOptionen& d = Make();
    d.SetSFTP("sftp-host", "user", "pw", "", 22, false, true, false);
    d.SetSFTPUse(true);
    ASSERT_TRUE(d.GetSFTPUse());
    // An empty or two-letter host, or a one-letter user, hides the tick and turns the upload off.
    // With both fields long enough again, the tick shows and the upload is on.
    for (const auto& [host, user, on] : {std::tuple{"", "user", false}, std::tuple{"ab", "user", false},
                                         std::tuple{"sftp-host", "u", false}, std::tuple{"sftp-host", "user", true}}) {
        d.Edit("eHost")->setText(QString::fromLatin1(host));
        d.Edit("eUser")->setText(QString::fromLatin1(user));
        EXPECT_EQ(d.TickBox("pbSFTPUse")->isHidden(), !on) << host << " " << user;
        EXPECT_EQ(d.GetSFTPUse(), on) << host << " " << user;
    }
}

TEST_F(OptionsDialog, SftpCheckRefusesAPortThatWouldWrap) {
    TvtpOptionen& d = Make();
    // 70000 does not fit 16 bits; cut to them it would become 70000 − 65536 = 4464, so the check
    // refuses it.
    d.SetSFTP("127.0.0.1", "user", "pw", "", 70000, false, true, false);
    d.RunSftpCheck(false);
    ASSERT_TRUE(test_support::ProcessUntil([&] { return !d.SftpCheckRunning(); }));
    // The log's second line starts the check. Its last three lines are the reason, the failure
    // naming that reason, and text 944.
    const QStringList lines = d.SftpLog().split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[1].startsWith("Start SFTP Check, Version "));
    const QString reason = FillTextArguments(GetLangText(1315), {"70000"});
    EXPECT_EQ(lines[lines.size() - 3], reason);
    EXPECT_EQ(lines[lines.size() - 2], FillTextArguments(GetLangText(1311), {reason}));
    EXPECT_EQ(lines.last(), GetLangText(944));
}

TEST_F(OptionsDialog, DmxPageWritesTheDataLive) {
    // With the output off, the Leq tick is disabled and clear.
    dmx.SetUseIt(false);
    dmx.SetIp("10.0.0.9");
    TvtpOptionen& d = Make();
    EXPECT_FALSE(d.Tick("sDmxLeq").GetIsEnabled());
    EXPECT_FALSE(d.Tick("sDmxLeq").GetIsSelected());
    d.Select_Window(TvtpOptionen::tsDMX);
    // Row 0 turns the output on, enables the Leq tick and starts the Art-Net poll timer; row 1
    // then sets Leq as what is shown.
    ClickRow(d.TickBox("pbDmxMode"), 0);
    EXPECT_TRUE(dmx.GetUseIt());
    EXPECT_TRUE(d.Tick("sDmxLeq").GetIsEnabled());
    EXPECT_EQ(dmx.GetDMXShow(), 0);
    EXPECT_TRUE(d.ArtPollTimer()->isActive());
    ClickRow(d.TickBox("pbDmxMode"), 1);
    EXPECT_EQ(dmx.GetDMXShow(), kDmxShowLeq);

    // What the output could not send to is refused too: signs, blanks, leading zeros.
    for (const char* bad : {"192.168.0", "256.1.1.1", "1.2.3.x", "1.2.3.+4", "1.2.3. 4", "10.0.0.09", "1..2.3"}) {
        d.Edit("edDMXIP")->setText(QString::fromLatin1(bad));
        // Each refused address keeps the stored one and marks the field.
        EXPECT_EQ(dmx.GetIp(), "10.0.0.9") << bad;
        EXPECT_FALSE(d.Edit("edDMXIP")->styleSheet().isEmpty()) << bad;
    }
    d.Edit("edDMXIP")->setText("192.168.0.7");
    EXPECT_EQ(dmx.GetIp(), "192.168.0.7");
    // The node spin writes to the data at once too.
    d.Spin("seDMXNode")->setValue(5);
    EXPECT_EQ(dmx.GetNode(), 5);
}

// The field menus put the default or the address the dialog opened with
// back; the latter only while it differs from both.
TEST_F(OptionsDialog, DmxFieldMenusOfferTheDefaultAndTheLastUsedAddress) {
    dmx.SetUseIt(true);
    dmx.SetIp("10.0.0.9");
    dmx.SetNode(3);
    TvtpOptionen& d = Make();
    // Opens the field's menu through its signal and lists the enabled items that are not
    // separators.
    const auto items = [&d](QWidget* field) {
        emit field->customContextMenuRequested(QPoint(1, 1));
        QMenu* menu = field->findChild<QMenu*>();
        std::vector<QAction*> shown;
        for (QAction* item : menu->actions())
            if (!item->isSeparator() && item->isEnabled()) shown.push_back(item);
        menu->hide();
        return shown;
    };
    QLineEdit* ip = d.Edit("edDMXIP");
    // While the field is unchanged, only the default is offered.
    EXPECT_EQ(items(ip).size(), 1u) << "the field still holds the last address";
    ip->setText("10.0.0.10");
    const std::vector<QAction*> offered = items(ip);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_TRUE(offered[1]->text().endsWith("10.0.0.9"));
    offered[1]->trigger();
    EXPECT_EQ(dmx.GetIp(), "10.0.0.9");
    offered[0]->trigger();
    EXPECT_EQ(dmx.GetIp(), kDefaultDmxIp);

    QSpinBox* net = d.Spin("seDMXNode");
    // The node menu works the same way: 3 from the opening, 0 from the default.
    net->setValue(7);
    const std::vector<QAction*> nets = items(net);
    ASSERT_EQ(nets.size(), 2u);
    nets[1]->trigger();
    EXPECT_EQ(dmx.GetNode(), 3);
    nets[0]->trigger();
    EXPECT_EQ(dmx.GetNode(), 0);
}

TEST_F(OptionsDialog, DmxDeviceListSelectsTheNodeOfTheAddress) {
    TArtNetControl control;
    TArtDevice first;
    first.Ip = QStringLiteral("127.0.0.5");
    first.adr = 0x100;
    TArtDevice second = first;
    second.Ip = QStringLiteral("127.0.0.6");
    second.adr = 0x523;
    // Two devices, 0x100 at .5 and 0x523 at .6; a second control holds only the first.
    control.AddDevice(first);
    control.AddDevice(second);
    TArtNetControl single;
    single.AddDevice(first);
    artNetControl.store(&single);
    dmx.SetUseIt(true);
    TvtpOptionen& one = Make();
    one.DmxDeviceRefresh();
    EXPECT_EQ(one.Combo("cbArtNetDevice")->count(), 1);
    // A single device is shown but disabled.
    EXPECT_FALSE(one.Combo("cbArtNetDevice")->isEnabled()) << "nothing to choose from";
    EXPECT_FALSE(one.Combo("cbArtNetDevice")->isHidden());

    artNetControl.store(&control);
    // This Make destroys the first dialog, which is not used again.
    TvtpOptionen& d = Make();
    d.DmxDeviceRefresh();
    QComboBox* list = d.Combo("cbArtNetDevice");
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->isEnabled());
    // Node 5, sub-net 2 and universe 3 give 5·0x100 + 2·0x10 + 3 = 0x523, the second device's
    // address, which the list then selects.
    d.Spin("seDMXNode")->setValue(5);
    d.Spin("seSubNode")->setValue(2);
    d.Spin("seDMXUni")->setValue(3);
    EXPECT_EQ(list->currentIndex(), 1);
    list->setCurrentIndex(0);
    // Copying item 0 takes its IP and splits 0x100 into node 1 with sub-net and universe 0.
    d.DmxCopyDevice();
    EXPECT_EQ(dmx.GetIp(), "127.0.0.5");
    EXPECT_EQ(dmx.GetNode(), 1);
    EXPECT_EQ(dmx.GetSubUni(), 0);
}

// The busy cursor of the device poll goes with the dialog however it ends.
TEST_F(OptionsDialog, WithNoNodeListedTheDmxPageSaysSoInsteadOfAnEmptyList) {
    dmx.SetUseIt(true);
    TvtpOptionen& d = Make();
    d.Select_Window(TvtpOptionen::tsDMX);
    // With the output on and no devices, the list and the copy button hide and a search label
    // shows instead.
    EXPECT_TRUE(d.Combo("cbArtNetDevice")->isHidden());
    EXPECT_TRUE(d.Box("pbDMXFromCB")->isHidden());
    EXPECT_FALSE(d.Label("lDmxNodes")->isHidden());
    EXPECT_EQ(d.Label("lDmxNodes")->text(), QString::fromUtf8("Searching for Art-Net nodes …"));
    d.DmxDeviceRefresh();  // the poll ended with no answer
    EXPECT_TRUE(d.Combo("cbArtNetDevice")->isHidden());
    EXPECT_EQ(d.Label("lDmxNodes")->text(), "No Art-Net node answered. Check the network and the node's address.");
    ClickRow(d.TickBox("pbDmxMode"), 0);  // output off: nothing to tell
    EXPECT_TRUE(d.Label("lDmxNodes")->isHidden());
}

TEST_F(OptionsDialog, TheBusyCursorOfTheDevicePollNeverOutlivesIt) {
    dmx.SetUseIt(true);
    TvtpOptionen& escaped = Make();
    // With the output on, building the dialog sets a busy cursor until devices are listed.
    EXPECT_NE(QApplication::overrideCursor(), nullptr) << "busy until the devices are listed";
    escaped.open();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape ends the open dialog, and the cursor goes with it.
    QApplication::sendEvent(&escaped, &escape);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A new dialog, destroyed without being shown.
    Make();
    dialog.reset();  // the close box
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    TvtpOptionen& switched = Make();
    switched.Select_Window(TvtpOptionen::tsDMX);
    // Switching the output off while the dialog lives also drops the cursor.
    ClickRow(switched.TickBox("pbDmxMode"), 0);
    EXPECT_FALSE(dmx.GetUseIt());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Two nodes played on 127.0.0.2 and 127.0.0.3 answer the poll that the
// output sends once the page switches it on (the main window's part,
// starting the output on 512, is played here too).
TEST_F(OptionsDialog, NodesAnsweringOnLoopbackAreListedAndTheAddressSelectsOne) {
    using test_support::Peer;
    test_support::FakeMainWindow window;
    RegisterMainWindowServices(&window);
    // The temporary peer leaves a free port; the two peers bound to it on .2 and .3 play the
    // nodes.
    const uint16_t port = Peer("127.0.0.1", 0, false).Port();
    Peer first("127.0.0.2", port, true);
    Peer second("127.0.0.3", port, true);
    ASSERT_TRUE(first.Bound() && second.Bound());
    TArtNetConfig config;
    config.port = port;
    config.localAddresses = std::vector<in_addr>{test_support::Ip("127.0.0.1")};
    config.pollDestination = test_support::Ip("127.0.0.2");
    config.timers = false;
    TArtNetDrive drive(config);
    std::vector<intptr_t> switches;
    // The registered window plays the main window's part. It records every Art-Net switch
    // argument, starts the drive on 2 and stops it on any other value.
    mainWnd.store(platform::RegisterWindow([&](uint32_t msg, uintptr_t code, intptr_t argument) {
        if (msg != WM_MAIN_NOTIFY || code != kNotifyArtNetSwitch) return;
        switches.push_back(argument);
        if (argument == 2)
            drive.StartArtNet();
        else
            drive.StopArtNet();
    }));
    mainReady.store(true);
    // One output port each: net, sub-net and universe make the port address.
    const auto reply = [](const char* ip, char net, char subNet, char universe) {
        QByteArray packet(kArtPollReplySize, '\0');
        TArtNetControl::InitHeader(packet, kOpPollReply);
        const in_addr at = test_support::Ip(ip);
        packet.replace(10, 4, QByteArray(reinterpret_cast<const char*>(&at), 4));
        packet[18] = net;
        packet[19] = subNet;
        packet[174] = char(0x80);
        packet[190] = universe;
        return packet;
    };

    dmx.SetUseIt(false);
    TvtpOptionen& d = Make();
    d.Select_Window(TvtpOptionen::tsDMX);
    ClickRow(d.TickBox("pbDmxMode"), 0);
    // Only .2 gets the poll, as the drive was configured, and it must equal the control's own
    // poll.
    ASSERT_EQ(first.Receive(), TArtNetControl::GetPoll());
    first.SendTo("127.0.0.1", port, reply("127.0.0.2", 1, 0, 0));
    second.SendTo("127.0.0.1", port, reply("127.0.0.3", 5, 2, 3));
    // Waits up to 30 s for both replies to be counted and for the poll timer to end.
    test_support::ProcessUntil(
        [&] {
            return artNetControl.load() != nullptr && artNetControl.load()->GetNumDevices() >= 2 &&
                   !d.ArtPollTimer()->isActive();
        },
        30000);
    TArtNetControl* control = artNetControl.load();
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->GetNumDevices(), 2);
    QComboBox* list = d.Combo("cbArtNetDevice");
    // A machine slow enough to take the answers after the poll's second would
    // list them at the next poll.
    if (list->count() < 2) d.DmxDeviceRefresh();
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->isEnabled());
    // The last switch notification was 2, the start.
    EXPECT_EQ(switches.back(), 2);
    // Node 5, sub-net 2 and universe 3 select the node answering from .3, address 0x523.
    for (const auto& [spin, value] : {std::pair{"seDMXNode", 5}, std::pair{"seSubNode", 2}, std::pair{"seDMXUni", 3}})
        d.Spin(spin)->setValue(value);
    EXPECT_EQ(control->GetAddress(list->currentData().toInt()), 0x523);
    EXPECT_EQ(control->GetIpById(list->currentData().toInt()), "127.0.0.3");

    // The dialog goes before the drive stops and the window is unregistered.
    dialog.reset();
    drive.StopArtNet();
    mainReady.store(false);
    platform::UnregisterWindow(mainWnd.exchange(0));
    RegisterMainWindowServices(nullptr);
}

// The output switches itself off when its port is taken: the page unticks
// and says why, also when the dialog is opened again after the status line
// moved on, until the user switches the output again.
TEST_F(OptionsDialog, DmxPageSaysWhyTheOutputSwitchedItselfOff) {
    using test_support::Peer;
    test_support::FakeMainWindow window;
    RegisterMainWindowServices(&window);
    const uint16_t port = Peer("127.0.0.1", 0, false).Port();
    // The holder takes the port first, so the drive cannot bind it and switches itself off.
    Peer holder("127.0.0.1", port, false);
    ASSERT_TRUE(holder.Bound());
    TArtNetConfig config;
    config.port = port;
    config.localAddresses = std::vector<in_addr>{test_support::Ip("127.0.0.1")};
    config.pollDestination = test_support::Ip("127.0.0.2");
    config.timers = false;
    TArtNetDrive drive(config);
    mainWnd.store(platform::RegisterWindow([&](uint32_t msg, uintptr_t code, intptr_t argument) {
        if (msg != WM_MAIN_NOTIFY || code != kNotifyArtNetSwitch) return;
        if (argument == 2)
            drive.StartArtNet();
        else
            drive.StopArtNet();
    }));
    mainReady.store(true);
    // Text 1323 with the taken port.
    const auto reason = [port] { return FillTextArguments(GetLangText(1323), {QString::number(port)}); };

    dmx.SetUseIt(false);
    {
        TvtpOptionen& d = Make();
        d.Select_Window(TvtpOptionen::tsDMX);
        EXPECT_TRUE(d.Label("lDmxOff")->isHidden());
        ClickRow(d.TickBox("pbDmxMode"), 0);
        // Waits for the poll to end; by then the output is off and the page says why.
        ASSERT_TRUE(test_support::ProcessUntil([&] { return !d.ArtPollTimer()->isActive(); }));
        EXPECT_FALSE(dmx.GetUseIt());
        EXPECT_FALSE(d.Tick("sDmxUse").GetIsSelected());
        EXPECT_FALSE(d.Label("lDmxOff")->isHidden());
        EXPECT_EQ(d.Label("lDmxOff")->text(), reason());
        EXPECT_TRUE(d.Label("lDmxNodes")->isHidden()) << "no search runs that could find a node";
    }
    // The status line moves on, so the reopened dialog cannot take the reason from it.
    window.statusSlots[2] = QStringLiteral("---");
    // The dialog is reopened in each scheme and language; each time the tick stays clear and the
    // reason is shown, with a screenshot of each.
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        for (const int32_t lang : {kLangEnglish, kLangGerman}) {
            SetColorScheme(scheme);
            language.store(lang);
            TvtpOptionen& d = Make();
            d.Select_Window(TvtpOptionen::tsDMX);
            d.show();
            QCoreApplication::processEvents();
            EXPECT_FALSE(d.Tick("sDmxUse").GetIsSelected());
            EXPECT_FALSE(d.Label("lDmxOff")->isHidden());
            EXPECT_EQ(d.Label("lDmxOff")->text(), reason());
            EXPECT_TRUE(d.grab().save(test_support::ScreenshotPath(
                QStringLiteral("options_dmx_switched_off_%1_%2.png")
                    .arg(scheme == kSchemeLight ? "light" : "dark", lang == kLangGerman ? "de" : "en"))));
        }
    }
    // Back to dark and English for the rest.
    SetColorScheme(kSchemeDark);
    language.store(kLangEnglish);
    // Switched on again, the old reason goes; the port is still taken, so a new one comes.
    TvtpOptionen& d = Make();
    d.Select_Window(TvtpOptionen::tsDMX);
    // Switching on again hides the old reason at once. The port is still held, so the same reason
    // returns when the poll ends.
    ClickRow(d.TickBox("pbDmxMode"), 0);
    EXPECT_TRUE(d.Label("lDmxOff")->isHidden());
    ASSERT_TRUE(test_support::ProcessUntil([&] { return !d.ArtPollTimer()->isActive(); }));
    EXPECT_EQ(d.Label("lDmxOff")->text(), reason());

    dialog.reset();
    mainReady.store(false);
    platform::UnregisterWindow(mainWnd.exchange(0));
    RegisterMainWindowServices(nullptr);
}

// An address the output could not use holds Apply, with the reason, as long
// as the output is on; completed, it is taken.
TEST_F(OptionsDialog, ApplyIsRefusedWhileTheArtNetAddressIsInvalid) {
    dmx.SetUseIt(true);
    dmx.SetIp("10.0.0.9");
    TvtpOptionen& d = Make();
    d.open();
    // Three parts only, an incomplete address while the output is on.
    d.Edit("edDMXIP")->setText("192.168.0");
    // Another page is shown, so the refusal has to switch back to the DMX page.
    d.Select_Window(TvtpOptionen::tsLayout);
    dialogs.ScriptMessage(platform::kMessageRight);
    gui_test::Click(d.OkButton(), QPoint(5, 5));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.GetSelectedWindowID(), TvtpOptionen::tsDMX) << "the field is shown";
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, FillTextArguments(GetLangText(1326), {"192.168.0"}));
    // The stored address stays as it was.
    EXPECT_EQ(dmx.GetIp(), "10.0.0.9");
    // Enter refuses the same way.
    dialogs.ScriptMessage(platform::kMessageRight);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(d.Edit("eHost"), &press);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(dialogs.messages().size(), 2u);

    d.Edit("edDMXIP")->setText("192.168.0.7");
    // Once the address is complete, OK closes with 1 and the address is taken.
    gui_test::Click(d.OkButton(), QPoint(5, 5));
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), 1);
    EXPECT_EQ(dmx.GetIp(), "192.168.0.7");

    // With the output off the address is not used, and Apply closes.
    dmx.SetUseIt(false);
    TvtpOptionen& off = Make();
    off.open();
    off.Edit("edDMXIP")->setText("192.168");
    gui_test::Click(off.OkButton(), QPoint(5, 5));
    EXPECT_EQ(off.result(), 1);
    EXPECT_EQ(dialogs.messages().size(), 2u);
}

// Without the DMX data, the name builder or the address list the pages
// that need them are off or do nothing, and every page still draws.
TEST_F(OptionsDialog, WithoutItsSharedObjectAPageIsOffOrDoesNothing) {
    dmxData.store(nullptr);
    nameCreator.store(nullptr);
    ipHandling.store(nullptr);
    // Opening any scene editor would fail the test.
    SetModalRunner<TDMXSetup>([](TDMXSetup&) {
        ADD_FAILURE() << "no scene editor without DMX data";
        return 2;
    });
    TvtpOptionen& d = Make();
    EXPECT_FALSE(d.Page(TvtpOptionen::tsDMX)->isEnabled());
    EXPECT_FALSE(d.ArtPollTimer()->isActive());
    // Asks for a scene; with no DMX data nothing opens.
    d.EditDmxScene(16);
    EXPECT_TRUE(d.Label("Label8")->isHidden());
    EXPECT_FALSE(d.IsIpActive(0));
    EXPECT_TRUE(d.PreviewPath().isEmpty());
    EXPECT_EQ(d.PartMenu(0), nullptr);
    EXPECT_EQ(d.SeparatorMenu(0), nullptr);
    EXPECT_EQ(d.DateFormatMenu(), nullptr);
    // The name-builder calls do nothing: the fixture's builder, no longer published, keeps
    // location as part 1.
    d.ChooseNamePart(1, kNamePartEmpty);
    d.ChooseSeparator(0, kSepHyphen);
    d.ChooseDateFormat(3);
    d.ResetRunningNumber();
    EXPECT_EQ(names.GetPartMode(1), kNamePartLocation);
    d.show();
    // Every page still draws to a non-empty image.
    for (int page = 0; page < TvtpOptionen::kPageCount; ++page) {
        d.Select_Window(page);
        EXPECT_FALSE(d.grab().isNull()) << page;
    }
    // Drops the override so other tests get the default runner.
    SetModalRunner<TDMXSetup>({});
}

TEST_F(OptionsDialog, CalibrationLogModesAndPreFill) {
    TvtpOptionen& d = Make();
    // Pre-mode 5 reads back 0 while its list shows item 3; post-mode 2 is kept.
    d.SetClModes(5, 2);
    EXPECT_EQ(d.GetClModePre(), 0);
    EXPECT_EQ(d.GetClModePost(), 2);
    EXPECT_EQ(d.Combo("cbCLShowPre")->currentIndex(), 3);
    // 0x0003 reads back 0; 0x1006 is kept.
    d.SetClPreset(0x0003);
    EXPECT_EQ(d.GetClPreset(), 0);
    d.SetClPreset(0x1006);
    EXPECT_EQ(d.GetClPreset(), 0x1006);
    d.SetClPreset(0x1000);
    d.Select_Window(TvtpOptionen::tsCalLog);
    // From 0x1000, clicking rows 2 then 0 leaves 0x0002 and disables the location fill tick.
    ClickRow(d.TickBox("pbClAutoFill"), 2);
    ClickRow(d.TickBox("pbClAutoFill"), 0);
    EXPECT_EQ(d.GetClPreset(), 0x0002);
    EXPECT_FALSE(d.Tick("sclFillLoc").GetIsEnabled());
}

TEST_F(OptionsDialog, WithoutCalibrationLogThePreFillStaysEmpty) {
    calLog.store(nullptr);
    TvtpOptionen& d = Make();
    // Without the log, any pre-fill reads back 0.
    d.SetClPreset(0x1007);
    EXPECT_EQ(d.GetClPreset(), 0);
}

TEST_F(OptionsDialog, MiscellaneousValues) {
    TvtpOptionen& d = Make();
    // -50 reads back -60; -100 is kept.
    d.SetMinKorrSpl(-50);
    EXPECT_EQ(d.GetMinKorrSpl(), -60);
    d.SetMinKorrSpl(-100);
    EXPECT_EQ(d.GetMinKorrSpl(), -100);
    d.SetPrintColor(2, 0x0000FF);
    // The colour prompt is cancelled, so the colour stays 0x0000FF.
    settingsPrompts().colour = [](QWidget*, TColor) { return std::optional<TColor>(); };
    d.ChoosePrintColor(2);
    EXPECT_EQ(d.GetPrintColor(2), 0x0000FFu);
    settingsPrompts().colour = [](QWidget*, TColor) { return std::optional<TColor>(0x123456); };
    d.Select_Window(TvtpOptionen::tsSonstiges);
    // Clicking the peak shape box asks again, now answered with 0x123456.
    gui_test::Click(d.Box("lShapePeak"), QPoint(3, 3));
    EXPECT_EQ(d.GetPrintColor(2), 0x123456u);
    d.Select_Window(TvtpOptionen::tsSonstiges);
    // Row 1 of the correction ticks allows the calculation and leaves music correction off.
    ClickRow(d.TickBox("pbKorr"), 1);
    EXPECT_TRUE(d.GetAllowCalc());
    EXPECT_FALSE(d.GetMusikKorr());
}

// Each density has its own layout: the form grows with the density and has
// its first height again back at the first one.
TEST_F(OptionsDialog, TheFormFollowsTheDensityBothWays) {
    TvtpOptionen& d = Make({}, 96);
    // Height at 96 dpi, compared with the height at 192 and at 96 again.
    const int h96 = d.height();
    d.ApplyScale(192);
    const int h192 = d.height();
    EXPECT_GT(h192, h96);
    // At double density the width exceeds 600·2 − 1, so it is at least 1200.
    EXPECT_GT(d.width(), 600 * 2 - 1);
    d.ApplyScale(96);
    EXPECT_EQ(d.height(), h96);
    // A move to a screen of another density: tests/settings/density_change_test.cpp.
    d.show();
    // Showing the dialog keeps the height.
    EXPECT_EQ(d.height(), h96);
    // Every page's last control lies inside the page.
    for (int page = 0; page < TvtpOptionen::kPageCount; ++page) {
        d.Select_Window(page);
        QWidget* p = d.Page(page);
        // Only direct visible children are checked; each bottom edge must lie within the dialog's
        // height.
        for (QWidget* child : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden()) {
                EXPECT_LE(child->geometry().bottom(), d.height()) << page;
            }
        }
    }
}

// Runs once per colour scheme.
class OptionsScreenshots : public OptionsDialog, public ::testing::WithParamInterface<int32_t> {};

TEST_P(OptionsScreenshots, EveryPageInTheScheme) {
    SetColorScheme(GetParam());
    TvtpOptionen& d = Make();
    // Filled SFTP fields and HTTPS on, so those pages show their filled state.
    d.SetSFTP("sftp.example", "user", "pw", "data", 22, false, true, false);
    d.SetUseSSL(true);
    d.show();
    for (int page = 0; page < TvtpOptionen::kPageCount; ++page) {
        d.Select_Window(page);
        QApplication::processEvents();
        const QImage shot = d.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(test_support::ScreenshotPath(QStringLiteral("options_page%1_scheme%2.png").arg(page).arg(GetParam()))));
    }
    // Back to dark for later tests.
    SetColorScheme(kSchemeDark);
}

INSTANTIATE_TEST_SUITE_P(Schemes, OptionsScreenshots, ::testing::Values(kSchemeLight, kSchemeDark));

class OptionsCaptions : public OptionsDialog, public ::testing::WithParamInterface<int32_t> {};

// Every page is checked in each language at 96 and 192 dpi. Captions and tick rows that do not fit
// are listed together, and a screenshot of each page is kept.
TEST_P(OptionsCaptions, EveryCaptionOfEveryPageFitsItsBox) {
    language.store(GetParam());
    for (const double dpi : {96.0, 192.0}) {
        TvtpOptionen& d = Make();
        d.SetSFTP("sftp.example", "user", "pw", "data", 22, false, true, false);
        d.show();  // takes the offscreen screen's density; the other one is applied after
        d.ApplyScale(dpi);
        for (int page = 0; page < TvtpOptionen::kPageCount; ++page) {
            d.Select_Window(page);
            QApplication::processEvents();
            const QStringList cut = test_support::CaptionsThatDoNotFit(&d) + test_support::TickRowsThatDoNotFit(&d);
            EXPECT_TRUE(cut.isEmpty()) << "page " << page << " at " << dpi << ":\n"
                                       << cut.join(QLatin1Char('\n')).toStdString();
            const QImage shot = d.grab().toImage();
            EXPECT_TRUE(shot.save(test_support::ScreenshotPath(
                QStringLiteral("options_page%1_lang%2_dpi%3.png").arg(page).arg(GetParam()).arg(dpi))));
        }
        // Hidden before the next Make replaces it.
        d.hide();
    }
    // Back to English for later tests.
    language.store(kLangEnglish);
}

INSTANTIATE_TEST_SUITE_P(Languages, OptionsCaptions, ::testing::Values(kLangGerman, kLangEnglish));

}  // namespace
