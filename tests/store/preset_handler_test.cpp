/*
 * Tests TVTPresetHandler, which lists enciphered .vtl files from a defaults folder followed by
 * plain .vup files from a user folder. When neither folder yields a file, the list holds the
 * built-in preset instead. The handler also keeps a current record and a user record, addressed by
 * marker ids, and copies them to and from the registry and to preset files. Each test gets a fresh
 * temporary folder, and the registry's hive files are redirected into it, so the values a test
 * writes stay inside that folder. Several tests change the global language to show that texts
 * depend on it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include "platform/registry.h"
#include "store/preset_files.h"
#include "store/preset_handler.h"
#include "store/preset_registry.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"

namespace {

class PresetHandler : public ::testing::Test {
protected:
    // The hive files are redirected before any handler is built, because a handler may read the
    // registry. The two preset folders are only paths here; tests create them through Write or
    // mkpath when they need them.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        platform::Registry::SetHiveFiles(dir_.filePath("user.hive"), dir_.filePath("machine.hive"));
        language = kLangEnglish;
        defaults_ = dir_.filePath("Presets");
        users_ = dir_.filePath("VT_PRESETS");
    }
    // The hive paths are cleared because dir_, and the hive files inside it, are deleted once the
    // fixture ends.
    void TearDown() override { platform::Registry::SetHiveFiles({}, {}); }

    // mkpath also creates nested folders. Truncate lets a test rewrite the same file on each loop
    // pass. The returned path is what the tests compare against a preset's fn.
    QString Write(const QString& folder, const QString& name, const QByteArray& bytes) {
        QDir().mkpath(folder);
        const QString path = folder + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // For "A" this gives "[Info]\nVorschrift=A\nInfoD=D A\nInfoE=E A\n", so the German text of
    // that preset is "D A".
    static QByteArray PresetText(const char* vorschrift) {
        return QByteArray("[Info]\nVorschrift=") + vorschrift + "\nInfoD=D " + vorschrift + "\nInfoE=E " +
               vorschrift + "\n";
    }

    QTemporaryDir dir_;
    QString defaults_;
    QString users_;
};

TEST_F(PresetHandler, WithoutPresetFilesTheListHoldsTheBuiltInPreset) {
    QDir().mkpath(defaults_);  // one folder empty, the other missing
    TVTPresetHandler handler(defaults_, users_);
    // ScanForData answers false here, where neither folder yields a file. The later scans in these
    // tests, which each list at least one file, answer true.
    EXPECT_FALSE(handler.ScanForData());
    ASSERT_EQ(handler.GetPresetCount(), 1);
    EXPECT_EQ(handler.GetPreset(0), InitDinPreset());
    EXPECT_TRUE(handler.GetPreset(0).fn.isEmpty());
    EXPECT_EQ(handler.GetPresetText(0, kLangEnglish), "Germany (DIN15905-5)");
    EXPECT_EQ(handler.GetPresetText(0, kLangGerman), "Deutschland (DIN15905-5)");
    EXPECT_EQ(handler.GetPresetDir(), users_);
    // Until the owner sets them, current and user preset are empty records.
    EXPECT_EQ(handler.GetPreset(kCurrentPresetId), TVTPreset{});
    EXPECT_EQ(handler.GetPreset(kUserPresetId), TVTPreset{});
}

// Default files come first and are ordered without regard to letter case, so "A.VTL" precedes
// "b.vtl". Files with the extension of the other folder are not listed.
TEST_F(PresetHandler, DefaultPresetsComeBeforeUserPresets) {
    const QString b = Write(defaults_, "b.vtl", EncipherPresetText(PresetText("B")));
    const QString a = Write(defaults_, "A.VTL", EncipherPresetText(PresetText("A")));
    const QString u = Write(users_, "mine.vup", PresetText("U") + "[User]\nPreset=1\n");
    Write(users_, "ignored.vtl", EncipherPresetText(PresetText("X")));  // wrong folder for its kind
    Write(defaults_, "ignored.vup", PresetText("Y"));

    TVTPresetHandler handler(defaults_, users_);
    ASSERT_EQ(handler.GetPresetCount(), 3);
    EXPECT_EQ(handler.GetPreset(0).fn, a);
    EXPECT_EQ(handler.GetPreset(1).fn, b);
    EXPECT_EQ(handler.GetPreset(2).fn, u);
    EXPECT_EQ(handler.GetVorschrift(0), "A");
    EXPECT_EQ(handler.GetVorschrift(1), "B");
    EXPECT_EQ(handler.GetPresetText(2, kLangGerman), "D U");
    EXPECT_FALSE(handler.IsUserPreset(0));
    EXPECT_TRUE(handler.IsUserPreset(2));
    EXPECT_TRUE(handler.TakeLoadProblems().isEmpty());

    QFile::remove(b);  // vanished since the scan: reads as the built-in preset
    // SetCurrent copies the entry as it was read at the last scan, so the removed file still gives
    // "B".
    handler.SetCurrent(1);
    EXPECT_EQ(handler.GetVorschrift(kCurrentPresetId), "B");
    EXPECT_TRUE(handler.ScanForData());
    EXPECT_EQ(handler.GetPresetCount(), 2);
    EXPECT_EQ(handler.LoadPreset(b), InitDinPreset());
}

// A choice keeps a list entry by its file: a scan that lists a new file
// before it finds it where it now stands. A file no longer listed, or a
// position without its file, gives the current preset; the list's stand-in
// for the built-in preset, which has no file, is kept as the built-in preset.
TEST_F(PresetHandler, AChoiceFollowsItsFileThroughAScan) {
    const QString zurich = Write(users_, "Zurich.vup", PresetText("Zurich"));
    TVTPresetHandler handler(defaults_, users_);
    // The choice records the position and the file. Once Basel is added it sorts before Zurich, so
    // IdOfChoice finds Zurich at position 1 by its file.
    const TPresetChoice chosen = handler.ChoiceOfId(0);
    EXPECT_EQ(chosen.file, zurich);
    Write(users_, "Basel.vup", PresetText("Basel"));
    handler.ScanForData();
    EXPECT_EQ(handler.IdOfChoice(chosen), 1);
    EXPECT_EQ(handler.GetVorschrift(handler.IdOfChoice(chosen)), "Zurich");
    // Position 0 holds a file here, so a choice without a file does not match it.
    EXPECT_EQ(handler.IdOfChoice(TPresetChoice{0, {}}), kCurrentPresetId);
    EXPECT_EQ(handler.IdOfChoice(handler.ChoiceOfId(kUserPresetId)), kUserPresetId);
    QFile::remove(zurich);
    handler.ScanForData();
    EXPECT_EQ(handler.IdOfChoice(chosen), kCurrentPresetId);

    // With neither folder present, entry 0 is the built-in preset, and its choice maps to
    // kDinPresetId rather than to position 0.
    TVTPresetHandler none(dir_.filePath("no defaults"), dir_.filePath("no user presets"));
    ASSERT_EQ(none.GetPresetCount(), 1);
    EXPECT_EQ(none.IdOfChoice(none.ChoiceOfId(0)), kDinPresetId);
}

TEST_F(PresetHandler, PresetFilesNotUnderstoodAreReported) {
    // The wrong phrase makes the file unreadable, yet it is still listed with default values and
    // keeps its path in fn.
    const QString bad = Write(defaults_, "other.vtl", EncipherPresetText(PresetText("O"), "not the phrase"));
    Write(users_, "fine.vup", PresetText("F"));
    TVTPresetHandler handler(defaults_, users_);
    ASSERT_EQ(handler.GetPresetCount(), 2);
    EXPECT_EQ(handler.GetVorschrift(0), "DIN15905-5");  // the file defaults
    EXPECT_EQ(handler.GetPreset(0).fn, bad);
    language = kLangGerman;  // the language when it is told, not when it was read
    const QStringList problems = handler.TakeLoadProblems();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(bad));
    EXPECT_TRUE(problems[0].startsWith("Die Vorgabedatei")) << problems[0].toStdString();
    // TakeLoadProblems empties the queue, so a second call finds nothing.
    EXPECT_TRUE(handler.TakeLoadProblems().isEmpty());
    // A rescan does not tell the same again; a file the user loads is told.
    EXPECT_TRUE(handler.ScanForData());
    EXPECT_TRUE(handler.TakeLoadProblems().isEmpty());
    handler.LoadUserPreset(bad);
    EXPECT_EQ(handler.TakeLoadProblems(), problems);
}

TEST_F(PresetHandler, InvalidIdsChangeNothingAndGiveTheirMarkers) {
    TVTPresetHandler handler(defaults_, users_);
    handler.SetCurrent(kDinPresetId);
    TVTPreset other = InitDinPreset();
    other.vor = "changed";

    // Neither kDinPresetId nor a position beyond the list is accepted as a target, while
    // kUserPresetId at 144 is accepted.
    handler.SetPreset(kDinPresetId, other);
    handler.SetPreset(7, other);
    EXPECT_EQ(handler.GetPreset(kDinPresetId), InitDinPreset());
    handler.SetPreset(kUserPresetId, other);
    // Both -4 and the list size are out of range, so the current record keeps the built-in preset
    // set at 137.
    handler.SetCurrent(-4);
    handler.SetCurrent(handler.GetPresetCount());
    EXPECT_EQ(handler.GetPreset(kCurrentPresetId), InitDinPreset());
    handler.SetCurrent(kUserPresetId);
    EXPECT_EQ(handler.GetVorschrift(kCurrentPresetId), "changed");
    // SetDinPreset resets the current record, replacing the "changed" copy taken from the user
    // record.
    handler.SetDinPreset(kCurrentPresetId);
    EXPECT_EQ(handler.GetPreset(kCurrentPresetId), InitDinPreset());

    // The built-in record's Vorschrift is spelled with a space, unlike the file default
    // "DIN15905-5" seen at 120.
    EXPECT_EQ(handler.GetVorschrift(kDinPresetId), "DIN 15905-5");
    EXPECT_EQ(handler.GetVorschrift(-4), "Invalid Preset Id: -4");
    EXPECT_EQ(handler.GetPresetText(kCurrentPresetId, 3), "Invalid Language Id: 3");
    EXPECT_EQ(handler.GetPresetText(0, 0), "Invalid Language Id: 0");
    EXPECT_EQ(handler.GetPresetText(1, kLangGerman), "Invalid Preset Id: 1");
    // GetPreset throws for a bad position instead of returning a marker text as the text getters
    // do.
    EXPECT_THROW(handler.GetPreset(1), std::out_of_range);
    EXPECT_EQ(handler.GetInfoById(-5, 0), "---");
    EXPECT_FALSE(handler.IsUserPreset(-5));
    EXPECT_EQ(handler.GetLeqColorMode(kCurrentPresetId), 1);
    handler.SetLeqColorMode(0, 3);
    // The test expects the colour mode set for kCurrentPresetId to be ignored, while the one for
    // list entry 0 is kept.
    handler.SetLeqColorMode(kCurrentPresetId, 4);
    EXPECT_EQ(handler.GetLeqColorMode(0), 3);
    EXPECT_EQ(handler.GetPreset(kCurrentPresetId).leqColorMode, 1);

    QString error;
    EXPECT_FALSE(handler.SavePresetToFile(dir_.filePath("x.vup"), 9, &error));
    EXPECT_FALSE(QFile::exists(dir_.filePath("x.vup")));
    EXPECT_EQ(error, "Invalid Preset Id: 9");
}

TEST_F(PresetHandler, CopiesAreIndependent) {
    TVTPresetHandler handler(defaults_, users_);
    // GetPreset hands out a copy, and SetPreset keeps its own copy, so changing either afterwards
    // leaves the handler untouched.
    TVTPreset copy = handler.GetPreset(kDinPresetId);
    copy.vor.append(" changed");
    copy.messungen[0].Rot = 1;
    EXPECT_EQ(handler.GetPreset(kDinPresetId), InitDinPreset());

    TVTPreset given = InitDinPreset();
    handler.SetPreset(kUserPresetId, given);
    given.InfoD = "later";
    EXPECT_EQ(handler.GetPresetText(kUserPresetId, kLangGerman), "Deutschland (DIN15905-5)");
}

TEST_F(PresetHandler, EntryDescriptions) {
    EXPECT_EQ(TVTPresetHandler::GetInfo(InitDinPreset(), 0), "LAeq30min (Fixed)");
    EXPECT_EQ(TVTPresetHandler::GetInfo(InitDinPreset(), 1), "LAeq10s");
    EXPECT_EQ(TVTPresetHandler::GetInfo(InitDinPreset(), 2), "LCpeak");
    EXPECT_EQ(TVTPresetHandler::GetInfo(InitDinPreset(), 3), "Invalid Preset: 3");
    EXPECT_EQ(TVTPresetHandler::GetInfo(InitDinPreset(), -1), "Invalid Preset: -1");

    struct Case {
        int32_t entry, filter, dauer;
        const char* english;
    };
    // A negative Dauer reads as moving and a positive one as fixed: -300 becomes "5min (Moving)",
    // 90 is shown as "1min" and -45 as "45s". -2 stands for the whole measurement, and filter 4
    // adds no letter. Entry 1 shows plain seconds, such as 120 → "120s". For entry 2, 6000 and
    // 1680 give "fast" and "impulse".
    for (const Case c : {Case{0, 1, -300, "LAeq5min (Moving)"}, Case{0, 1, 90, "LAeq1min (Fixed)"},
                         Case{0, 2, -2, "LCeq of the whole measurement"}, Case{0, 4, 0, "Leq0s (Moving)"},
                         Case{0, 1, -45, "LAeq45s (Moving)"},
                         Case{1, 2, -15, "LCeq15s"}, Case{1, 1, 120, "LAeq120s"}, Case{2, 1, 6000, "LAfast"},
                         Case{2, 4, 1680, "Limpulse"}}) {
        TVTPreset preset = InitDinPreset();
        preset.messungen[c.entry].Filter = c.filter;
        preset.messungen[c.entry].Dauer = c.dauer;
        EXPECT_EQ(TVTPresetHandler::GetInfo(preset, c.entry), c.english) << c.english;
    }
    language = kLangGerman;
    EXPECT_EQ(TVTPresetHandler::GetInfo(InitDinPreset(), 0), "LAeq30min (fest)");
    // The label helpers take a preset entry as it is.
    EXPECT_EQ(MeasureLabel(InitDinPreset().messungen[2]), "LCpeak");
}

TEST_F(PresetHandler, WithoutSettingsKeyBothPresetsAreBuiltIn) {
    TVTPresetHandler handler(defaults_, users_);
    // With no values under the key, both records take the built-in preset. The user record
    // additionally gets info prefixes.
    handler.GetPresetIntern(kSettingsKey);
    EXPECT_EQ(handler.GetPreset(kCurrentPresetId), InitDinPreset());
    TVTPreset user = InitDinPreset();
    user.InfoD = "Benutzerpreset: ";
    user.InfoE = "User preset: ";
    EXPECT_EQ(handler.GetPreset(kUserPresetId), user);
}

TEST_F(PresetHandler, RegistryCopiesReadBackAsTheyWereWritten) {
    TVTPresetHandler writer(defaults_, users_);
    TVTPreset current = InitDinPreset();
    current.messungen[1] = TPresetMessung{1, 2, -60, 93.25, 97.75, 0};
    current.offCheck = false;
    current.endDirect = true;
    current.naKoS = 1;
    current.lastModDate = 45123.625;
    current.leqColorMode = 2;
    current.fn = "/somewhere/current.vup";
    TVTPreset user = current;
    user.vor = "Eigene";
    user.InfoD = "\u00DCber";
    user.linkLeqK = false;
    user.checkH = false;
    user.offCheck = true;  // endDirect cannot hold then, and is stored as 0
    writer.SetPreset(kCurrentPresetId, current);
    writer.SetPreset(kUserPresetId, user);
    ASSERT_TRUE(writer.SavePresetIntern(kSettingsKey));

    TVTPresetHandler reader(defaults_, users_);
    // The reader's current record already holds fn "kept.vup" before the read, to show that
    // reading the registry keeps it.
    TVTPreset before;
    before.fn = "kept.vup";
    reader.SetPreset(kCurrentPresetId, before);
    reader.GetPresetIntern(kSettingsKey);

    // The file name is not part of the registry copy: current keeps the reader's fn and user ends
    // up with an empty one. Both copies come back marked as user presets, and user's endDirect
    // reads false because offCheck is set.
    current.isUser = true;
    current.fn = "kept.vup";
    user.isUser = true;
    user.fn = "";
    user.endDirect = false;
    EXPECT_EQ(reader.GetPreset(kCurrentPresetId), current);
    EXPECT_EQ(reader.GetPreset(kUserPresetId), user);
}

TEST_F(PresetHandler, MissingRegistryValuesTakeTheirDefaults) {
    {
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        // The registry numbers entries from 1, so "Current2Dauer" reaches messungen[1] at 275 and
        // "Current3Ro" reaches messungen[2] at 276.
        reg.WriteInteger("currentkalnach", 0);      // names ignore letter case
        reg.WriteInteger("CURRENTENDDIRECT", 1);
        // A string stored where an integer is expected is not used, so Dauer falls back to 10.
        reg.WriteString("Current2Dauer", "20");     // another type: not usable
        reg.WriteBinaryData("Current3Ro", QByteArray::fromHex("0000000000406040"));  // 130.0 as raw bytes
        ASSERT_TRUE(reg.CloseKey());
    }
    TVTPresetHandler handler(defaults_, users_);
    const double before = platform::SystemLocalNow();
    handler.GetPresetIntern(kSettingsKey);
    const TVTPreset current = handler.GetPreset(kCurrentPresetId);

    EXPECT_FALSE(current.offCheck);
    EXPECT_TRUE(current.endDirect);
    EXPECT_EQ(current.messungen[1].Dauer, 10);
    EXPECT_DOUBLE_EQ(current.messungen[2].Rot, 130.0);
    EXPECT_EQ(current.vor, "User defined setting");
    EXPECT_EQ(current.InfoD, "Eigene Vorgabe");
    EXPECT_EQ(current.InfoE, "User defined setting");
    // lastModDate missing from the registry is set at read time, so it is not earlier than the
    // moment just before the read.
    EXPECT_GE(current.lastModDate, before);
    EXPECT_TRUE(current.isUser);

    // The user copy takes the same defaults except offCheck, endDirect and the third entry's Rot,
    // and its own read-time date.
    TVTPreset expectedUser = current;  // no "User" value at all
    expectedUser.offCheck = true;
    expectedUser.endDirect = false;
    expectedUser.messungen[2].Rot = 135.0;
    expectedUser.lastModDate = handler.GetPreset(kUserPresetId).lastModDate;
    EXPECT_EQ(handler.GetPreset(kUserPresetId), expectedUser);
}

TEST_F(PresetHandler, UserPresetFilesRoundTrip) {
    TVTPresetHandler handler(defaults_, users_);
    TVTPreset user = InitDinPreset();
    user.vor = "Mine";
    user.messungen[0].Gelb = 94.5;
    handler.SetPreset(kUserPresetId, user);
    const QString path = users_ + "/mine.vup";
    QDir().mkpath(users_);
    ASSERT_TRUE(handler.SavePresetToFile(path, kUserPresetId));
    EXPECT_TRUE(handler.ScanForData());
    ASSERT_EQ(handler.GetPresetCount(), 1);
    EXPECT_EQ(handler.GetVorschrift(0), "Mine");
    EXPECT_TRUE(handler.IsUserPreset(0));

    handler.SetDinPreset(kUserPresetId);
    // The path is spelled in other letter case, yet fn comes back as the path the file was saved
    // under.
    handler.LoadUserPreset(users_ + "/MINE.VUP");
    user.isUser = true;
    user.fn = path;
    EXPECT_EQ(handler.GetPreset(kUserPresetId), user);
    // LoadUserPreset on a missing file leaves the user record as it was.
    handler.LoadUserPreset(users_ + "/absent.vup");  // nothing there: nothing changes
    EXPECT_EQ(handler.GetPreset(kUserPresetId), user);
}

}  // namespace

namespace {

// A Leq value as stored, and the duration every road must read from it.
struct LeqRead {
    int32_t stored;
    int32_t duration;
};
// Stored values 0 and 1 read as 1800 and 3600. Values 2 to 6 read as negative durations, for
// example 3 → -300. Other values from -30 to 30, except -2, read as -3600. -2 and values beyond
// ±30 are kept as stored.
constexpr LeqRead kLeqReads[] = {
    {0, 1800},   {1, 3600},   {2, -60},  {3, -300},   {4, -600},   {5, -1800},  {6, -3600},  {30, -3600},
    {-1, -3600}, {-5, -3600}, {-30, -3600}, {-2, -2}, {31, 31},    {-31, -31},  {60, 60},    {-7200, -7200},
};

}  // namespace

// An older definition holds a code of its list for the Leq duration: a file
// (listed, imported or loaded as the user preset) and the settings' copies
// read the same duration from it, the one the measurement options show.
TEST_F(PresetHandler, AnOlderLeqCodeReadsAsOneDurationByEveryRoad) {
    for (const LeqRead& r : kLeqReads) {
        SCOPED_TRACE(testing::Message() << "stored " << r.stored);
        EXPECT_EQ(LeqDurationOfStored(r.stored), r.duration);
        // The section "[Messung 1]" and the registry name "1Dauer" count from 1, as at 262, so
        // both address messungen[0], which this test reads as kPresetEntryLeq.
        const QByteArray text = "[Messung 1]\nDauer=" + QByteArray::number(r.stored) + "\n";
        // The same file and the same registry values are overwritten on every pass.
        const QString file = Write(users_, "older.vup", text);
        {
            platform::Registry reg;
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
            reg.WriteInteger(kCurrentPresetPrefix + "1Dauer", r.stored);
            reg.WriteInteger(kUserPresetPrefix + "1Dauer", r.stored);
            ASSERT_TRUE(reg.CloseKey());
        }
        // A new handler on each pass makes its scan read this pass's file, which is listed even
        // though it holds only one section.
        TVTPresetHandler handler(defaults_, users_);
        ASSERT_EQ(handler.GetPresetCount(), 1);
        EXPECT_EQ(handler.GetPreset(0).messungen[kPresetEntryLeq].Dauer, r.duration) << "listed";
        EXPECT_EQ(handler.LoadPreset(file).messungen[kPresetEntryLeq].Dauer, r.duration) << "imported";
        // GetPresetIntern reads both the current and the user copy from the values written at
        // 342–343.
        handler.GetPresetIntern(kSettingsKey);
        EXPECT_EQ(handler.GetPreset(kCurrentPresetId).messungen[kPresetEntryLeq].Dauer, r.duration) << "current copy";
        EXPECT_EQ(handler.GetPreset(kUserPresetId).messungen[kPresetEntryLeq].Dauer, r.duration) << "user copy";
        handler.LoadUserPreset(file);
        EXPECT_EQ(handler.GetPreset(kUserPresetId).messungen[kPresetEntryLeq].Dauer, r.duration) << "loaded";
    }
}
