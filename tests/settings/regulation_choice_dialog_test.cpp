// The regulation choice: the list of presets, the summary's age line and
// the import into the user preset folder with its name clash.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

#include "platform/user_dialogs.h"
#include "settings/regulation_choice_dialog.h"
#include "settings/settings_prompts.h"
#include "store/preset_handler.h"
#include "support/as_desktop_user.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/message_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// Each test gets its own temporary folder with defaults, user and elsewhere subfolders. The
// handler reads presets from the first two, and elsewhere holds the files an import starts from.
// Dialogs answer from a queue of scripted replies, consumed in the order the dialog asks.
class RegulationChoice : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(2);
        platform::SetUserDialogs(&dialogs);
        QDir().mkpath(dir.filePath("defaults"));
        QDir().mkpath(dir.filePath("user"));
        QDir().mkpath(dir.filePath("elsewhere"));
        // Constructed before any TSelectMV, because the dialog reads its presets through the
        // shared presetHandler stored on the next line.
        handler = std::make_unique<TVTPresetHandler>(dir.filePath("defaults"), dir.filePath("user"));
        presetHandler.store(handler.get());
        // Cleared so a preset marked as in use by one test does not pick the starting entry of the
        // next.
        lastPreset = {};
    }
    void TearDown() override {
        // Unset before the fixture's handler member is destroyed, so nothing is left pointing at a
        // freed handler.
        presetHandler.store(nullptr);
        platform::SetUserDialogs(nullptr);
        // Undoes the text prompts that some tests replace through settingsPrompts().
        ResetSettingsPrompts();
    }
    // A user preset file with this English description.
    QString WritePreset(const QString& path, const QString& info, platform::TDateTime changed = 0) {
        // Borrows list slot -2, the user setting, to save the preset to path, then puts the
        // previous preset back. The handler's user setting is therefore unchanged afterwards. The
        // description goes into vor, InfoD and InfoE, so it reads the same whichever language is
        // shown.
        TVTPreset p = InitDinPreset();
        p.isUser = true;
        p.vor = p.InfoD = p.InfoE = info;
        p.lastModDate = changed;
        const TVTPreset keep = handler->GetPreset(-2);
        handler->SetPreset(-2, p);
        // EXPECT rather than ASSERT: a failed save is reported, but the helper still restores slot
        // -2 and returns the path.
        EXPECT_TRUE(handler->SavePresetToFile(path, -2));
        handler->SetPreset(-2, keep);
        return path;
    }
    void Choose(const QString& file) {
        // Queues the path that the next open-file question returns; Import asks that question
        // first.
        dialogs.ScriptOpenFile(file);
    }

    QTemporaryDir dir;
    platform::ScriptedDialogs dialogs;
    std::unique_ptr<TVTPresetHandler> handler;
};

TEST_F(RegulationChoice, TheUserSettingComesLastAndAPresetNoLongerListedChoosesTheFirst) {
    handler->ScanForData();
    TSelectMV d(nullptr, 96);
    // One entry per listed preset plus the user setting, which is last with text 826 and id -2.
    ASSERT_EQ(d.Entries()->count(), handler->GetPresetCount() + 1);
    EXPECT_EQ(d.Entries()->itemText(d.Entries()->count() - 1), GetLangText(826));
    EXPECT_EQ(d.GetPresetId(), -2);
    // Marks as in use a file that is not on disk; the new dialog then falls back to the first
    // entry.
    lastPreset = {0, dir.filePath("user/gone.vup")};
    TSelectMV other(nullptr, 96);
    EXPECT_EQ(other.Entries()->currentIndex(), 0);
    // Upper-casing the name still selects -2, so the lookup by name ignores case.
    other.SetCurrentPresetByName(GetLangText(826).toUpper());
    EXPECT_EQ(other.GetPresetId(), -2);
}

TEST_F(RegulationChoice, ASavedUserSettingIsToldApartFromTheUserSetting) {
    WritePreset(dir.filePath("user/Club night.vup"), GetLangText(826));
    handler->ScanForData();
    TSelectMV d(nullptr, 96);
    QStringList texts;
    for (int i = 0; i < d.Entries()->count(); ++i) texts << d.Entries()->itemText(i);
    // removeDuplicates returns how many entries it dropped; 0 means every entry text is distinct.
    EXPECT_EQ(texts.removeDuplicates(), 0) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(GetLangText(826) + " (Club night)")) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.last(), GetLangText(826));
    d.SetCurrentPresetByName(GetLangText(826));
    EXPECT_EQ(d.GetPresetId(), -2);
}

// A saved preset that kept the user setting's description is listed under
// its file name; when it is the preset in use, or was just imported, it is
// the one chosen, not the user setting whose text the opener passes.
TEST_F(RegulationChoice, ASavedUserSettingInUseStaysChosen) {
    const QString saved = WritePreset(dir.filePath("user/Club night.vup"), GetLangText(826));
    handler->ScanForData();
    const std::optional<int32_t> inUse = handler->ListIdOfFile(saved);
    ASSERT_TRUE(inUse);
    // ChoiceOfId gives the value that marks this list entry as the preset in use, found from its
    // file through ListIdOfFile.
    lastPreset = handler->ChoiceOfId(*inUse);
    TSelectMV d(nullptr, 96);
    d.SetCurrentPresetByName(GetLangText(826));
    EXPECT_EQ(d.GetPresetId(), *inUse);

    const QString source = WritePreset(dir.filePath("elsewhere/Late show.vup"), GetLangText(826));
    Choose(source);
    dialogs.ScriptMessage(platform::kMessageRight);  // start import
    // The import copies Late show.vup into the user folder. It then selects that copy, although
    // its text equals the user setting's text.
    d.Import();
    const std::optional<int32_t> imported = handler->ListIdOfFile(dir.filePath("user/Late show.vup"));
    ASSERT_TRUE(imported);
    EXPECT_EQ(d.GetPresetId(), *imported);
}

TEST_F(RegulationChoice, AReplaceWhoseCopyFailsKeepsTheExistingPreset) {
    const QString existing = WritePreset(dir.filePath("user/club.vup"), "Old club");
    // Reads the existing preset's bytes now; an empty array stands for an unreadable file, so a
    // later difference still shows.
    const QByteArray before = [&] {
        QFile f(existing);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString source = WritePreset(dir.filePath("elsewhere/club.vup"), "New club");
    handler->ScanForData();
    TSelectMV d(nullptr, 96);
    Choose(source);
    // The source goes away while the user answers the name clash.
    settingsPrompts().text = [&](QWidget*, const QString&, const QString&, const QString&) {
        QFile::remove(source);
        return std::optional<QString>("club");
    };
    dialogs.ScriptMessage(platform::kMessageRight);   // start import
    // Answering with the same name "club" keeps the clash, which leads to the replace question
    // answered next.
    dialogs.ScriptMessage(platform::kMessageRight);   // change file name: the same name
    dialogs.ScriptMessage(platform::kMessageCentre);  // replace
    dialogs.ScriptMessage(platform::kMessageRight);   // the failure, acknowledged
    d.Import();
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the existing preset was lost";
    EXPECT_EQ(f.readAll(), before);
    ASSERT_EQ(dialogs.messages().size(), 4u);
    // The fourth message is the failure; it names the preset that was kept, with native
    // separators.
    EXPECT_TRUE(dialogs.messages()[3].text.contains(QDir::toNativeSeparators(existing)));
    EXPECT_EQ(QDir(dir.filePath("user")).entryList(QDir::Files), QStringList({"club.vup"})) << "no copy left behind";
}

// A file whose values could not all be read says so before it is imported.
TEST_F(RegulationChoice, AnImportTellsWhatOfTheFileCouldNotBeRead) {
    const QString source = dir.filePath("elsewhere/odd.vup");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 0x81 is a byte that is not valid UTF-8. The literal is split after \x01 because a hex
        // escape runs on over following hex digits, so "\x0102" would be one escape.
        f.write("[Info]\r\nInfoE=Odd\x81\r\n[Messung 1]\r\nRot=1\x01" "02\r\n");
    }
    TSelectMV d(nullptr, 96);
    Choose(source);
    dialogs.ScriptMessage(platform::kMessageLeft);  // cancel at the summary
    d.Import();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QString summary = dialogs.messages()[0].text;
    EXPECT_TRUE(summary.contains(source)) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Messung 1/Rot")) << summary.toStdString();
    // The unreadable byte is shown as the character U+0081.
    EXPECT_TRUE(summary.contains(QStringLiteral("Odd") + QChar(0x81))) << summary.toStdString();
    // The import took the load problems when it showed them, so the handler has none left to
    // report.
    EXPECT_TRUE(handler->TakeLoadProblems().isEmpty()) << "told once";
}

TEST_F(RegulationChoice, AnOldPresetWarnsWithItsWholeYears) {
    const platform::TDateTime now = platform::SystemLocalNow();
    // 3 * 365.25 + 31 = 1126.75 days gives 3 whole years. 2 * 365.25 + 335 = 1065.5 days is short
    // of three years and expects 0, meaning no warning.
    for (const auto& [days, years] : {std::pair{3 * 365.25 + 31, 3}, std::pair{2 * 365.25 + 335, 0}}) {
        TVTPreset p = handler->GetPreset(-2);
        p.lastModDate = now - days;
        // Status 2 on the first three entries makes all three monitored, which the line count
        // below relies on.
        p.messungen[0].Status = p.messungen[1].Status = p.messungen[2].Status = 2;
        handler->SetPreset(-2, p);
        TSelectMV d(nullptr, 96);
        EXPECT_EQ(d.AgeWarningYears(), years) << days;
        const QStringList lines = d.SummaryLines();
        // Only with a warning must the first line carry the number of years. With 0 both sides are
        // false.
        EXPECT_EQ(lines.front().contains(QString::number(years)) && years > 0, years > 0);
        // Three monitored entries: three lines each, the regulation and the caution.
        EXPECT_EQ(lines.size(), (years > 0 ? 1 : 0) + 2 + 9 + 1);
    }
}

TEST_F(RegulationChoice, AnImportWhoseNameExistsIsCopiedUnderTheNewNameAndChosen) {
    WritePreset(dir.filePath("user/club.vup"), "Old club");
    const QString source = WritePreset(dir.filePath("elsewhere/club.vup"), "New club");
    handler->ScanForData();
    TSelectMV d(nullptr, 96);
    Choose(source);
    // The first name would leave the user folder and is refused; the second is then used.
    QStringList typed = {"../escape/x", "club2"};
    settingsPrompts().text = [&](QWidget*, const QString&, const QString&, const QString&) {
        return std::optional<QString>(typed.takeFirst());
    };
    dialogs.ScriptMessage(platform::kMessageRight);  // start import
    dialogs.ScriptMessage(platform::kMessageRight);  // change file name: refused name
    dialogs.ScriptMessage(platform::kMessageRight);  // told that the name is refused
    dialogs.ScriptMessage(platform::kMessageRight);  // change file name again
    d.Import();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("user/club2.vup")));
    // The refused name created nothing outside the user folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escape/x.vup")));
    EXPECT_EQ(d.Entries()->currentText(), "New club");
    // The old club, the imported club2 and the user setting.
    EXPECT_EQ(d.Entries()->count(), 3);
}

TEST_F(RegulationChoice, AnImportCancelledAtTheSummaryCopiesNothing) {
    const QString source = WritePreset(dir.filePath("elsewhere/hall.vup"), "Hall");
    handler->ScanForData();
    const int32_t countBefore = handler->GetPresetCount();
    TSelectMV d(nullptr, 96);
    Choose(source);
    // Left at the summary cancels before anything is copied.
    dialogs.ScriptMessage(platform::kMessageLeft);
    d.Import();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("user/hall.vup")));
    EXPECT_EQ(d.Entries()->count(), handler->GetPresetCount() + 1);
    EXPECT_EQ(handler->GetPresetCount(), countBefore);
}

TEST_F(RegulationChoice, AFailedCopyIsToldAndListsNothing) {
    const QString source = WritePreset(dir.filePath("elsewhere/hall.vup"), "Hall");
    handler->ScanForData();
    TSelectMV d(nullptr, 96);
    const int entries = d.Entries()->count();
    // With the user folder gone, the copy has no target and fails.
    ASSERT_TRUE(QDir(dir.filePath("user")).removeRecursively());  // nowhere to copy to
    Choose(source);
    dialogs.ScriptMessage(platform::kMessageRight);  // start import
    dialogs.ScriptMessage(platform::kMessageRight);  // the failure, acknowledged
    d.Import();
    ASSERT_EQ(dialogs.messages().size(), 2u);
    // The second message is the failure, naming the intended target path with native separators.
    EXPECT_TRUE(dialogs.messages()[1].text.contains(QDir::toNativeSeparators(dir.filePath("user/hall.vup"))));
    EXPECT_EQ(d.Entries()->count(), entries);
    // After the failure the list is left as it was and can still be used.
    EXPECT_TRUE(d.Entries()->isEnabled());
}

// An import into a folder the user may not write says why in the user's
// language: a plain preset is copied, a default preset saved as a user one.
TEST_F(RegulationChoice, AFailedImportGivesTheReasonInTheUserLanguage) {
    // The parent folder stays open so the user folder can be reached, while 0555 below makes the
    // user folder read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString source = WritePreset(dir.filePath("elsewhere/hall.vup"), "Hall");
    ASSERT_TRUE(QFile::copy(source, dir.filePath("elsewhere/fest.vtl")));
    const QString folder = dir.filePath("user");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    language.store(1);
    struct Case {
        const char* source;
        const char* target;
        const char* sentence;
    };
    // The first case copies a .vup file. The second saves a .vtl default preset as a .vup user
    // preset, so its target name differs from its source name.
    const Case cases[] = {
        {"hall.vup", "hall.vup",
         "Die Vorgabedatei konnte nicht nach \"%1\" kopiert werden. Die dort vorhandene Datei blieb unverändert. "
         "Grund:"},
        {"fest.vtl", "fest.vup", "Die Vorgabe konnte nicht als \"%1\" gespeichert werden. Grund:"},
    };
    for (const Case& c : cases) {
        const size_t before = dialogs.messages().size();
        TSelectMV d(nullptr, 96);
        Choose(dir.filePath(QStringLiteral("elsewhere/") + c.source));
        dialogs.ScriptMessage(platform::kMessageRight);  // start import
        dialogs.ScriptMessage(platform::kMessageRight);  // the failure, acknowledged
        {
            test_support::DesktopUserFileRights asUser;
            // The import runs only while asUser is in scope.
            d.Import();
        }
        ASSERT_EQ(dialogs.messages().size(), before + 2) << c.source;
        // The message is the German sentence for the case, with the target path, followed by the
        // reason: no temporary file can be made in the folder.
        EXPECT_EQ(dialogs.messages()[before + 1].text,
                  QString::fromUtf8(c.sentence).arg(folder + QLatin1Char('/') + c.target) +
                      QString::fromUtf8(" in %1 kann keine temporäre Datei angelegt werden: keine Berechtigung")
                          .arg(folder));
    }
    // Hidden entries are included, so a leftover temporary file from either case would also fail
    // this check.
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(RegulationChoice, ADefaultPresetImportIsListedAsAUserPreset) {
    const QString source = WritePreset(dir.filePath("elsewhere/plain.vup"), "Plain");
    // A .vtl file in elsewhere, with a user preset's content, serves as the default preset to
    // import.
    ASSERT_TRUE(QFile::rename(source, dir.filePath("elsewhere/fest.vtl")));
    handler->ScanForData();
    TSelectMV d(nullptr, 96);
    Choose(dir.filePath("elsewhere/fest.vtl"));
    dialogs.ScriptMessage(platform::kMessageRight);
    d.Import();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("user/fest.vup")));
    // The imported copy plus the user setting.
    EXPECT_EQ(d.Entries()->count(), 2);
}

TEST_F(RegulationChoice, Screenshots) {
    // An old preset with one monitored limit and two for information: every
    // kind of line the summary draws.
    TVTPreset p = InitDinPreset();
    p.vor = QStringLiteral("Open air 2023");
    // About three years and 40 days old, so the summary shows its age warning.
    p.lastModDate = platform::SystemLocalNow() - 3 * 365.25 - 40;
    p.messungen[0].Status = 2;
    p.messungen[1].Status = 1;
    p.messungen[2].Status = 1;
    handler->SetPreset(-2, p);
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        TSelectMV d(nullptr, 96);
        d.show();
        EXPECT_TRUE(d.grab().toImage().save(test_support::ScreenshotPath(QStringLiteral("regulation_choice_scheme%1.png").arg(scheme))));
        d.close();
        // Closing through the window's close box leaves result 2, the same as Cancel.
        EXPECT_EQ(d.result(), 2) << "the close box cancels";
    }
    SetColorScheme(kSchemeDark);

    // Two of the preset messages as a German user reads them.
    language.store(1);
    const QString odd = dir.filePath("elsewhere/odd.vup");
    QFile f(odd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two values that cannot be read: Rot holds the control byte 0x01, and Gelb holds the letter O
    // after the 9.
    f.write("[Info]\r\nInfoD=Halle\r\n[Messung 1]\r\nRot=1\x01" "02\r\nGelb=9O\r\n");
    f.close();
    // Loading collects the problems, and TakeLoadProblems below hands them over once, joined with
    // blank lines.
    handler->LoadPreset(odd);
    // Message 1507 with its %s placeholder replaced by the target path, followed by the system's
    // reason as a copy failure reports it.
    const QString notCopied = GetLangText(1507).replace("%s", dir.filePath("user/halle.vup")) +
                              QStringLiteral(" No such file or directory");
    const std::pair<const char*, QString> shots[] = {{"preset_values_unreadable_de.png",
                                                      handler->TakeLoadProblems().join("\r\n\r\n")},
                                                     {"preset_not_copied_de.png", notCopied}};
    for (const auto& [name, text] : shots) {
        TTMessage box;
        box.MyMessage(GetLangText(845), text, QString(), QString(), GetLangText(1054));
        box.show();
        EXPECT_TRUE(box.grab().toImage().save(test_support::ScreenshotPath(QString::fromLatin1(name))));
        box.close();
    }
}

}  // namespace
