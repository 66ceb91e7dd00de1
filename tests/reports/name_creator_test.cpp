// The report-name builder: names of every layout, the separator rules, the
// safe-name repairs, the registry round trip and the running number that
// survives a crash; the symbolic-path display over temporary XDG folders.
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/date_time.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "reports/name_creator.h"
#include "reports/symbolic_path.h"
#include "store/measurement_store.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"

namespace {

using platform::Registry;

// The same start as kTimeZeroSeconds but 7 seconds later, so layouts that keep the seconds print
// "07" and those that drop them show it.
const double kTime = platform::EncodeDateTime(2026, 12, 10, 15, 45, 7, 0);
const double kTimeZeroSeconds = platform::EncodeDateTime(2026, 12, 10, 15, 45, 0, 0);

// Each test gets registry hives of its own in a temporary folder and a store whose location and
// event texts feed the name parts. The builder is loaded from that still empty registry, so every
// test starts from the defaults that DefaultsRoundTripAndBackup checks.
class NameCreatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Layout 0 uses the locale's general date-time, so the locale is fixed to US English for
        // the "12_10_26" prefixes to hold; TearDown puts the C locale back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(dir.isValid());
        // Registry reads and writes go to files in the temporary folder, so running numbers and
        // saved settings stay within one test.
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
        store.SetLocationText("Town Hall");
        store.SetVeranstaltung("Open Air");
        // The builder is never handed the store; it finds the event and location through
        // defaultDaten, which TearDown clears before store is destroyed.
        defaultDaten.store(&store);
        LoadDefaults(creator);
    }
    void TearDown() override {
        defaultDaten.store(nullptr);
        Registry::SetHiveFiles(QString(), QString());
        QLocale::setDefault(QLocale::c());
    }
    // Static so it can also fill builders other than creator, such as the fresh ones below that
    // read back what was saved.
    static void LoadDefaults(TVtNameCreator& c) {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        c.LoadFromReg(&reg);
    }
    void Parts(int32_t a, int32_t b, int32_t c) {
        creator.SetPartId(0, a);
        creator.SetPartId(1, b);
        creator.SetPartId(2, c);
    }
    // Separator 0 stands before slot 1's text and separator 1 before slot 2's, as the cases in the
    // first test show.
    void Seps(int32_t a, int32_t b) {
        creator.SetSepId(0, a);
        creator.SetSepId(1, b);
    }

    QTemporaryDir dir;
    TDaten store;
    TVtNameCreator creator;
};

TEST_F(NameCreatorTest, NamesOfTheSeparatorAndSlotRules) {
    // The defaults (parts 3, 2, 7, separator 0 id 65) give the date, "_" and the location; slot 2
    // holds id 7 and adds nothing.
    EXPECT_EQ(creator.CreateSaveName(kTimeZeroSeconds), "2026-12-10_Town Hall.VTM");

    struct Case {
        std::array<int32_t, 3> parts;
        std::array<int32_t, 2> seps;
        int32_t layout;
        QString expected;
    };
    // In these cases a slot holding id 7 adds neither its text nor the separator before it, while
    // any other id keeps that separator even when its own text is empty: {7,3,7} keeps the leading
    // "-", {3,7,5} writes only separator 1, and {99,3,4} ends in "-".
    const Case cases[] = {
        {{1, 6, 3}, {kSepHyphen, kSepSpace}, 9, "Open Air-0007 10-12-26_15-45-00.VTM"},
        {{3, 7, 7}, {kSepUnderscore, kSepUnderscore}, 4, "2026-12-10.VTM"},
        {{3, 7, 5}, {kSepUnderscore, kSepHyphen}, 4, "2026-12-10-Stage 2.VTM"},
        {{3, 2, 7}, {kSepNone, kSepNone}, 4, "2026-12-10Town Hall.VTM"},
        {{7, 3, 7}, {kSepHyphen, kSepHyphen}, 4, "-2026-12-10.VTM"},
        // Unknown part and separator ids (as a damaged registry could give) add nothing.
        {{99, 3, 4}, {12, kSepHyphen}, 4, "2026-12-10-.VTM"},
    };
    for (const Case& c : cases) {
        Parts(c.parts[0], c.parts[1], c.parts[2]);
        Seps(c.seps[0], c.seps[1]);
        creator.SetVtDateFormat(c.layout);
        // Part id 5 takes the free text of the slot it sits in: slot 2's text here, slot 0's in
        // the long-name test.
        creator.SetFreeText(2, "Stage 2");
        while (creator.GetRunningNumber() < 7) creator.IncRunningNumber();
        // The loop above raises the number to 7 on the first pass only; it prints with four digits
        // as "0007".
        EXPECT_EQ(creator.CreateSaveName(kTimeZeroSeconds), c.expected) << c.expected.toStdString();
    }

    // With the event empty, slot 0 adds nothing, yet separator 0 still stands before the date and
    // gives the leading "_".
    store.SetVeranstaltung(QString());
    Parts(1, 3, 7);
    Seps(kSepUnderscore, kSepUnderscore);
    EXPECT_EQ(creator.CreateSaveName(kTimeZeroSeconds), "_2026-12-10.VTM");
}

// Parts that all come out empty would leave the bare ".VTM", a file no list
// shows: the start time in the chosen layout names the run instead. A name
// with anything in it, a lone separator too, stays as it is.
TEST_F(NameCreatorTest, PartsThatAllComeOutEmptyGiveTheStartTime) {
    struct Case {
        std::array<int32_t, 3> parts;
        std::array<int32_t, 2> seps;
        int32_t layout;
        QString expected;
    };
    // The fourth case joins two empty parts with no separator and falls back to the date. The
    // fifth writes separator 0 before the location slot, so the lone "-" is kept as the name.
    const Case cases[] = {
        {{kNamePartEvent, kNamePartEmpty, kNamePartEmpty}, {kSepUnderscore, kSepUnderscore}, 4, "2026-12-10.VTM"},
        {{kNamePartLocation, kNamePartEmpty, kNamePartEmpty}, {kSepUnderscore, kSepUnderscore}, 9,
         "10-12-26_15-45-07.VTM"},
        {{kNamePartFreeText, kNamePartEmpty, kNamePartEmpty}, {kSepUnderscore, kSepUnderscore}, 28,
         "20261210154507.VTM"},
        {{kNamePartEvent, kNamePartLocation, kNamePartEmpty}, {kSepNone, kSepHyphen}, 4, "2026-12-10.VTM"},
        {{kNamePartEvent, kNamePartLocation, kNamePartEmpty}, {kSepHyphen, kSepHyphen}, 4, "-.VTM"},
    };
    // Every text part now comes out empty, so each name is made of separators or of nothing.
    store.SetVeranstaltung(QString());
    store.SetLocationText(QString());
    creator.SetFreeText(0, QString());
    for (const Case& c : cases) {
        Parts(c.parts[0], c.parts[1], c.parts[2]);
        Seps(c.seps[0], c.seps[1]);
        creator.SetVtDateFormat(c.layout);
        EXPECT_EQ(creator.CreateSaveName(kTime), c.expected) << c.expected.toStdString();
    }
    // The general layout's "/" does not make folders here either.
    Parts(kNamePartEvent, kNamePartEmpty, kNamePartEmpty);
    // Layout 0 prints the locale's general date-time; its "/" become "_", so 12/10/26 starts the
    // name as "12_10_26".
    creator.SetVtDateFormat(0);
    const QString general = creator.CreateSaveName(kTime);
    EXPECT_TRUE(general.startsWith("12_10_26")) << general.toStdString();
    EXPECT_TRUE(general.endsWith(".VTM"));
}

TEST_F(NameCreatorTest, AllThirtyTwoLayouts) {
    const char* expected[kDateLayoutCount] = {
        "26-12-10", "26-12-10_15-45", "26-12-10_15-45-07", "2026-12-10", "2026-12-10_15-45",
        "2026-12-10_15-45-07", "10-12-26", "10-12-26_15-45", "10-12-26_15-45-07", "10-12-2026",
        "10-12-2026_15-45", "10-12-2026_15-45-07", "261210", "261210-1545", "261210-154507",
        "20261210", "20261210-1545", "20261210-154507", "101226", "101226-1545",
        "101226-154507", "10122026", "10122026-1545", "10122026-154507", "2612101545",
        "261210154507", "202612101545", "20261210154507", "1012261545", "101226154507",
        "101220261545", "10122026154507"};
    // Only slot 0 shows, the date, so each name is exactly that layout's text plus ".VTM".
    Parts(3, 7, 7);
    // Ids run from 1 to kDateLayoutCount and map to expected[id - 1]; the default id 4 is
    // "2026-12-10".
    for (int32_t id = 1; id <= kDateLayoutCount; ++id) {
        creator.SetVtDateFormat(id);
        EXPECT_EQ(creator.CreateSaveName(kTime), QString::fromLatin1(expected[id - 1]) + ".VTM") << id;
    }
    // Id 0 and id 33 both give the general format string "c".
    EXPECT_EQ(TVtNameCreator::GetDateModeFormatString(0), "c");
    EXPECT_EQ(TVtNameCreator::GetDateModeFormatString(33), "c");
}

TEST_F(NameCreatorTest, PartsThatCouldLeaveTheFolderAreMadeSafe) {
    Parts(1, 2, 7);
    Seps(kSepUnderscore, kSepUnderscore);
    store.SetVeranstaltung("../../x");
    store.SetLocationText("Hall A/B\r\nback\\side");
    // Each "/", "\\", CR and LF becomes "_", and here the leading dot of "../../x" does too,
    // giving "._.._x". The separator "_" joins it to the location.
    EXPECT_EQ(creator.CreateSaveName(kTime), "_._.._x_Hall A_B__back_side.VTM");

    // Layout 0: the locale's general date-time, whose "/" must not make folders.
    Parts(3, 7, 7);
    creator.SetVtDateFormat(0);
    const QString general = creator.CreateSaveName(kTime);
    EXPECT_FALSE(general.contains('/'));
    EXPECT_TRUE(general.startsWith("12_10_26")) << general.toStdString();

    // A name too long for the file system is cut before ".VTM", never inside a character.
    Parts(5, 7, 7);
    // 300 "ä" make 600 UTF-8 bytes. 255 minus the 4 bytes of ".VTM" leaves 251, room for 125 whole
    // two-byte characters (250 bytes), so the cut falls between characters.
    creator.SetFreeText(0, QString(300, QChar(0x00E4)));
    const QString cut = creator.CreateSaveName(kTime);
    EXPECT_TRUE(cut.endsWith(".VTM"));
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_EQ(cut.chopped(4), QString(125, QChar(0x00E4)));

    // Names without such characters stay as they are, byte for byte.
    creator.SetFreeText(0, QString::fromUtf8("Bühne 2 – Nord (live)"));
    EXPECT_EQ(creator.CreateSaveName(kTime), QString::fromUtf8("Bühne 2 – Nord (live).VTM"));
}

TEST_F(NameCreatorTest, AccessorsOutsideTheSlots) {
    // Slot accessors outside 0..2 give fallbacks: a marker text for a free text, the empty part,
    // no separator and empty separator info.
    EXPECT_EQ(creator.GetFreeText(5), "Invalid Text Id: 5");
    EXPECT_EQ(creator.GetPartMode(3), kNamePartEmpty);
    EXPECT_EQ(creator.GetSeparatorId(2), kSepNone);
    EXPECT_TRUE(creator.IsPartEmpty(-1));
    EXPECT_TRUE(creator.GetSepInfo(12).isEmpty());
    // Setters with a slot out of range change nothing; slot 2 keeps its default 7, which the check
    // below shows is kNamePartEmpty.
    creator.SetPartId(3, 1);
    creator.SetSepId(2, 64);
    EXPECT_EQ(creator.GetPartMode(2), kNamePartEmpty);
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        // 12344 has five digits, so the text after the increment shows all of them instead of
        // padding to four.
        reg.WriteInteger("NCRunningNumber", 12344);
        ASSERT_TRUE(reg.CloseKey());
    }
    LoadDefaults(creator);
    // IncRunningNumber returns the new number.
    EXPECT_EQ(creator.IncRunningNumber(), 12345);
    EXPECT_EQ(creator.GetRunningNumberText(), "12345");
    // A reset starts over at 1, padded to "0001".
    creator.ResetRunningNumber();
    EXPECT_EQ(creator.GetRunningNumberText(), "0001");
}

TEST_F(NameCreatorTest, DefaultsRoundTripAndBackup) {
    // These are the defaults an empty registry gives: parts 3, 2, 7, separator 65, layout 4,
    // running number 1 and the symbolic path on.
    EXPECT_EQ(creator.GetFreeText(0), "Free Text 1");
    EXPECT_EQ(creator.GetFreeText(2), "Free Text 3");
    EXPECT_EQ(creator.GetPartMode(0), 3);
    EXPECT_EQ(creator.GetPartMode(1), 2);
    EXPECT_EQ(creator.GetPartMode(2), 7);
    EXPECT_EQ(creator.GetSeparatorId(0), 65);
    EXPECT_EQ(creator.GetDateModeFormatId(), 4);
    EXPECT_EQ(creator.GetRunningNumber(), 1);
    EXPECT_TRUE(creator.GetUseSymbolicPath());

    Parts(6, 5, 1);
    Seps(kSepSpace, kSepNone);
    creator.SetFreeText(1, "Stage");
    creator.SetVtDateFormat(28);
    creator.SetUseSymbolicPath(false);
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        // The settings are written through the open key, and the key is closed before a second
        // builder reads them.
        creator.SaveToReg(&reg);
        ASSERT_TRUE(reg.CloseKey());
    }
    // A new builder sees only what the registry holds.
    TVtNameCreator again;
    LoadDefaults(again);
    EXPECT_EQ(again.GetPartMode(0), 6);
    EXPECT_EQ(again.GetPartMode(2), 1);
    EXPECT_EQ(again.GetSeparatorId(0), kSepSpace);
    EXPECT_EQ(again.GetSeparatorId(1), kSepNone);
    EXPECT_EQ(again.GetFreeText(1), "Stage");
    EXPECT_EQ(again.GetDateModeFormatId(), 28);
    EXPECT_FALSE(again.GetUseSymbolicPath());

    // RestoreBackUp brings back the part, the free text and the running number as they stood at
    // DoBackUp.
    again.DoBackUp();
    again.SetPartId(0, 1);
    again.SetFreeText(1, "Other");
    again.ResetRunningNumber();
    again.IncRunningNumber();
    again.RestoreBackUp();
    EXPECT_EQ(again.GetPartMode(0), 6);
    EXPECT_EQ(again.GetFreeText(1), "Stage");
    EXPECT_EQ(again.GetRunningNumber(), 1);

    // A value of the wrong type reads as missing.
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        // Part id 0 is stored as a string and reads as missing, so the default 3 returns instead
        // of the saved 6. Separator id 12 is an integer and loads as it is, although no separator
        // has that id.
        reg.WriteString("NCCreatorPID1", "3");
        reg.WriteInteger("NCCreatorSID1", 12);
        ASSERT_TRUE(reg.CloseKey());
    }
    TVtNameCreator damaged;
    LoadDefaults(damaged);
    EXPECT_EQ(damaged.GetPartMode(0), 3);
    EXPECT_EQ(damaged.GetSeparatorId(0), 12);
    EXPECT_TRUE(damaged.GetSepInfo(damaged.GetSeparatorId(0)).isEmpty());

    TVtNameCreator untouched;
    // With no registry nothing loads, and the builder keeps the part mode 0 it starts with.
    untouched.LoadFromReg(nullptr);
    EXPECT_EQ(untouched.GetPartMode(0), 0);
}

// The number of a started measurement is stored at once: a builder that is
// never saved (the program crashed) still hands the next number on.
TEST_F(NameCreatorTest, RunningNumberSurvivesACrash) {
    // The number starts at the default 1, and two increments make 3; SaveToReg is never called.
    creator.IncRunningNumber();
    creator.IncRunningNumber();
    TVtNameCreator afterCrash;
    // A new builder reads 3 from the registry, so each IncRunningNumber wrote its number at once.
    LoadDefaults(afterCrash);
    EXPECT_EQ(afterCrash.GetRunningNumber(), 3);
    Parts(6, 7, 7);
    // Only the running number sits in slot 0; slot 1 is set empty and slot 2 keeps its default
    // empty part.
    afterCrash.SetPartId(0, 6);
    afterCrash.SetPartId(1, 7);
    EXPECT_EQ(afterCrash.CreateSaveName(kTime), "0003.VTM");
}

// Writes an XDG user-dirs file in the temporary folder and points XDG_CONFIG_HOME and
// XDG_DATA_DIRS at it, so the known folders resolve to paths under dir. The old values go back in
// TearDown.
class SymbolicPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        docs = dir.filePath("home/Dokumente");
        share = dir.filePath("home/Shared");
        data = dir.filePath("sys/share");
        QDir().mkpath(dir.filePath("config"));
        QFile dirs(dir.filePath("config/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        // The documents and public share folders come from user-dirs.dirs, as XDG reads them.
        dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1\"\nXDG_PUBLICSHARE_DIR=\"%2\"\n").arg(docs, share).toUtf8());
        dirs.close();
        saved = {qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_DIRS")};
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        // SystemData takes the first entry of XDG_DATA_DIRS, as the assert on it shows.
        qputenv("XDG_DATA_DIRS", (data + ":/usr/share").toUtf8());
        SetSymbolicPathDisplay(true);
    }
    void TearDown() override {
        SetSymbolicPathDisplay(false);
        qputenv("XDG_CONFIG_HOME", saved[0]);
        qputenv("XDG_DATA_DIRS", saved[1]);
    }

    QTemporaryDir dir;
    QString docs, share, data;
    std::array<QByteArray, 2> saved;
};

TEST_F(SymbolicPathTest, KnownFoldersShowByTheirNames) {
    ASSERT_EQ(platform::KnownFolderPath(platform::KnownFolder::PublicShare), share);
    ASSERT_EQ(platform::KnownFolderPath(platform::KnownFolder::SystemData), data);
    // A path under a known folder starts with that folder's last name instead of the folder's full
    // path.
    EXPECT_EQ(SymbolicPath(docs + "/Veltaro_2026/a.vtm"), "Dokumente/Veltaro_2026/a.vtm");
    // The match ignores case across the whole prefix, the temporary path included.
    EXPECT_EQ(SymbolicPath(docs.toUpper() + "/x.vtm"), "Dokumente/x.vtm");
    // The prefix is matched as text, not folder by folder, so "Dokumente2" keeps its 2.
    EXPECT_EQ(SymbolicPath(docs + "2/x"), "Dokumente2/x");
    EXPECT_EQ(SymbolicPath(share + "/a"), "Shared/a");
    EXPECT_EQ(SymbolicPath(data + "/veltaro/p.vtl"), "share/veltaro/p.vtl");
    // Paths under no known folder come back unchanged.
    EXPECT_EQ(SymbolicPath("/mnt/usb/a.vtm"), "/mnt/usb/a.vtm");
    SetSymbolicPathDisplay(false);
    // With the display off, the full path comes back.
    EXPECT_EQ(SymbolicPath(docs + "/a.vtm"), docs + "/a.vtm");
}

}  // namespace
