/*
 * Tests how the settings table loads, writes and resets the program's registry values, and how the
 * command line is parsed. Each fixture test points the registry at hive files in a fresh temporary
 * folder and builds a table whose bindings read and write the fixture's own settings and fields.
 * LoadAll applies every group's defaults before reading that group from the key, so any value
 * missing from the key keeps its default. Write opens the key for writing, runs the given writer
 * and checks that the key closes.
 */
#include "main/program_settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "main/command_line.h"
#include "platform/registry.h"
#include "support/hide_machine_sound_devices.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_table.h"

namespace {

using platform::Registry;

// Passed in the SettingsContext; it is also the expected default of "Verzeichnis".
const QString kUserFolder = QStringLiteral("/home/u/Documents/Veltaro_2026");
const QRect kWorkArea(0, 0, 1920, 1080);

// Every value of the program key with the default a fresh installation runs with.
const std::map<QString, QVariant>& ExpectedDefaults() {
    // Built once on first call. The tests compare each entry through toString, so an entry must
    // give the same text as the value its binding returns.
    static const std::map<QString, QVariant> defaults = {
        {"DisplayLayout", 1}, {"Lang", -1},
        // option flags
        {"BoldLabel", false}, {"AllowKorrCalc", false}, {"amb", 1024}, {"asio96", false}, {"arar", false},
        {"cbm1", false}, {"Precision", 0}, {"MobileMode", true}, {"AutoStart", false}, {"MakeReadOnly", true},
        {"allowPW", true}, {"forcePW", false}, {"clModePre", 0}, {"clModePost", 3}, {"clModePreset", 4099},
        {"kalErinnern", true}, {"offErinnern", true}, {"offIntervall", 7}, {"kalIntervall", 30},
        {"kalOnStart", true}, {"offOnStart", true},
        // settings
        {"protPosX", -1}, {"protPosY", -1}, {"KalPosX", -1}, {"KalPosY", -1}, {"PosEditKorrX", -1},
        {"PosEditKorrY", -1}, {"ZoomWindowX", -1}, {"ZoomWindowY", -1}, {"DrawMark", false},
        {"AutoFileName", true}, {"FileName", false}, {"Certfile", QString()}, {"KeyData", QString()},
        {"UseSSL", false}, {"Dateiname", QString()}, {"Verzeichnis", kUserFolder}, {"recVor", 1},
        {"recNach", 4}, {"recMax", 60}, {"recRecordP", false}, {"recUseSubDir", true}, {"bLogoOnStop", false},
        {"CheckCal", true}, {"CheckMax", true}, {"CalStop", true}, {"OverWritePrompt", true},
        {"SyncWebTime", true}, {"IpPort", 80}, {"BlockWinExit", false}, {"pwLength", 0}, {"LastPresetId", -2}, {"LastPresetFile", QString()},
        {"UseIps", 0}, {"RLZ", 1.0}, {"CheckSetup", true}, {"CheckStart", true}, {"Oben", 2}, {"Mitte", 1},
        {"UntenL", 3}, {"UntenR", 4}, {"Zeitanzeige", 1}, {"tsHost", kDefaultTimeServer}, {"tsUse", true},
        {"tsStartUp", false}, {"tsStart", true}, {"tsEnd", false}, {"tsShowInfo", true},
        {"UseIpAddresses", QString()},
        {"UseIpAdapters", QString()},
        // device, layout and graph
        {"LastProt", QString()}, {"WaveID", -1}, {"WaveInName", QString()}, {"WaveOutID", -1},
        {"WaveOutName", QString()}, {"HighRes", true}, {"InputAssign", 1}, {"GrundEinstellung", false},
        {"vuAssign", 2}, {"ShowInfo", true}, {"IOMode", 0}, {"ASIODeviceName", QString()},
        {"ASIOGuid", QString()}, {"ASIOInputID", 0}, {"ASIOInputIDV", 0}, {"ASIOOutputID", 0},
        {"Kanal", false}, {"WasKanal", false}, {"KalIOMode", -1}, {"KalIOID", -1}, {"KalIOIn", -1}, {"KalIODev", QString()},
        {"KalASIOIn", QString()}, {"KalWasIn", QString()}, {"KalC1", false},
        {"KalAsioGUID", QString("{00000000-0000-0000-0000-000000000000}")}, {"KalWasVol", 65551},
        {"KorrWasVol", 65551}, {"AELimit", 0}, {"AEMode", 2}, {"wasIn", QString()}, {"wasOut", QString()},
        {"SoundEXT", true}, {"BlinkMode", 0}, {"ShowCmd", 1}, {"IsMaxi", false}, {"ShowMenu", true},
        {"showProgress", true}, {"Left", 465}, {"Top", 180}, {"Right", 1455}, {"Bottom", 900},
        {"LineWidth", 2}, {"dLeq", true}, {"dLeqK", true}, {"dPeak", true}, {"dLeqP", false},
        {"Leq", 0x00FF00}, {"LEQP", 0x008000}, {"Label", 0x808080}, {"Peak", 0xFFFFFF}, {"LEQKurz", 0xFF0000},
        {"DruckLEQ", 0x800000}, {"DruckLEQK", 0x00FF00}, {"DruckPeak", 0x0000FF}, {"DruckGitter", 0x808080},
        {"Laeuft", false}, {"useMyDocuments", false},
    };
    return defaults;
}

// Both LoadAll loops use this list, so every group gets its defaults before any group is read.
const SettingGroup kAllGroups[] = {SettingGroup::Startup, SettingGroup::Options, SettingGroup::Settings,
                                   SettingGroup::Device};

class ProgramSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp ends the test before the registry is redirected or the table
        // is built.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(test_support::HideMachineSoundDevices());
        // Each test gets empty hives inside its own temporary folder, so no test sees values
        // another one wrote.
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
        // The bindings act on the settings and fields members, so the table is only usable while
        // the fixture lives.
        table = SettingsTable(settings, fields, SettingsContext{kUserFolder, kWorkArea});
    }
    // TearDown runs before the members are destroyed, so the hive paths are cleared while the
    // temporary folder still exists.
    void TearDown() override { Registry::SetHiveFiles(QString(), QString()); }

    // The value the table reads for name; InputAssign is read into the stored assignment.
    QVariant Read(const QString& name) {
        // InputAssign has no binding here; the value read for it lands in storedInputAssign
        // instead.
        if (name == "InputAssign") return settings.storedInputAssign;
        for (const SettingBinding& b : table)
            if (b.name == name) return b.get();
        // An unknown name fails the test without stopping it, and the empty QVariant it returns
        // reads as an empty string.
        ADD_FAILURE() << "no value " << name.toStdString();
        return {};
    }
    void LoadAll() {
        for (SettingGroup g : kAllGroups) SetGroupDefaults(table, g);
        Registry reg;
        // If the key cannot be opened, only the defaults set above remain.
        if (reg.OpenKeyReadOnly(kSettingsKey))
            for (SettingGroup g : kAllGroups) ReadGroup(table, g, reg);
    }
    void Write(const std::function<void(Registry&)>& write) {
        Registry reg;
        // A fatal assertion here returns from Write only; the calling test keeps running with its
        // failure recorded.
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        write(reg);
        ASSERT_TRUE(reg.CloseKey());
    }

    // Declared first, so the folder is destroyed last, after the table and the bound members.
    QTemporaryDir dir;
    TProgramSettings settings;
    MainWindowFields fields;
    std::vector<SettingBinding> table;
};

TEST_F(ProgramSettingsTest, AnEmptyKeyGivesEveryDefault) {
    // The key is opened and closed with no values in it, so every read finds nothing and must fall
    // back to its default.
    Write([](Registry&) {});
    LoadAll();
    std::set<QString> named;
    for (const SettingBinding& b : table) {
        named.insert(b.name);
        const auto expected = ExpectedDefaults().find(b.name);
        // Stops at the first binding that has no expected default, rather than comparing against
        // nothing.
        ASSERT_NE(expected, ExpectedDefaults().end()) << "no default is expected for " << b.name.toStdString();
        EXPECT_EQ(Read(b.name).toString(), expected->second.toString()) << b.name.toStdString();
    }
    // The reverse check: every expected name must appear in the table. Together with the loop
    // above, this makes the two sets of names equal.
    for (const auto& [name, value] : ExpectedDefaults()) EXPECT_TRUE(named.count(name)) << name.toStdString();
}

TEST_F(ProgramSettingsTest, EveryValueComesBackAsWritten) {
    // A value unlike its default for each entry, written by whichever routine writes it.
    std::map<QString, QVariant> written;
    for (const SettingBinding& b : table) {
        QVariant v;
        switch (b.kind) {
        // Each kind gets a value off its default. For example, IpPort goes from 80 to 87, RLZ from
        // 1.0 to 1.5, MakeReadOnly from true to false, and Certfile becomes "x-Certfile".
        case SettingKind::Integer: v = b.defaultValue.toInt() + 7; break;
        case SettingKind::Boolean: v = !b.defaultValue.toBool(); break;
        case SettingKind::String: v = QStringLiteral("x-") + b.name; break;
        case SettingKind::Float: v = b.defaultValue.toDouble() + 0.5; break;
        }
        // The value goes into the bound member first, because WriteValues writes what the bindings
        // hold.
        b.set(v);
        written[b.name] = v;
    }
    // Read reports InputAssign from storedInputAssign, so after LoadAll that value is expected to
    // be 3.
    inputAssign.store(3);
    written["InputAssign"] = 3;
    Write([&](Registry& reg) {
        // Between them the three writers must write every value; any value none of them writes
        // comes back as its default and fails the comparison.
        for (SettingWriter w : {SettingWriter::Settings, SettingWriter::AtExit, SettingWriter::Elsewhere})
            EXPECT_TRUE(WriteValues(table, w, reg));
    });
    LoadAll();
    for (const auto& [name, value] : written) EXPECT_EQ(Read(name).toString(), value.toString()) << name.toStdString();
    // The loop turned BoldLabel on; this sets it back to false.
    SetBoldLabel(false);
}

TEST_F(ProgramSettingsTest, NamesInAnotherCaseAndValuesOfAnotherTypeAreHandledAsTheWindowsKeyWould) {
    Write([](Registry& reg) {
        // The lowercase spelling is still read into IpPort, as the check below shows.
        reg.WriteInteger("ipPort", 8080);                 // another spelling, the same value
        reg.WriteString("Precision", "3");                // not an integer: the default stays
        reg.WriteInteger("MakeReadOnly", 0);              // an integer read as a Boolean
        reg.WriteFloat("RLZ", std::numeric_limits<double>::quiet_NaN());  // no number: the default stays
    });
    LoadAll();
    EXPECT_EQ(settings.ipPort, 8080);
    EXPECT_EQ(settings.precision, 0);
    EXPECT_FALSE(settings.makeReadOnly);
    EXPECT_EQ(settings.rlz.load(), 1.0);
}

TEST_F(ProgramSettingsTest, DeviceReadClampsTheLineWidthAndFindsDevicesByName) {
    struct Case {
        int32_t lineWidth;
        int32_t expected;
    };
    // With these cases, 0 becomes 1, 9 becomes 4, and 3 stays unchanged, which fits a clamp to
    // 1..4.
    for (const Case c : {Case{0, 1}, Case{9, 4}, Case{3, 3}}) {
        Write([&](Registry& reg) { reg.WriteInteger("LineWidth", c.lineWidth); });
        LoadAll();
        // The line width is only checked after FinishDeviceRead, which runs after LoadAll.
        FinishDeviceRead(settings, fields);
        EXPECT_EQ(settings.lineWidth, c.expected);
    }
    // A device that is gone gives the first device; the stored number does not count.
    Write([](Registry& reg) {
        // The stored number 5 is ignored: no device matches the name, so waveInID ends up 0.
        reg.WriteInteger("WaveID", 5);
        reg.WriteString("WaveInName", "A Card Unplugged Long Ago");
    });
    LoadAll();
    FinishDeviceRead(settings, fields);
    EXPECT_EQ(fields.waveInID.load(), 0);
}

TEST_F(ProgramSettingsTest, ALeftoverAudioStartMarkerStartsTheWaveInterfaceWithoutADevice) {
    Write([](Registry& reg) {
        reg.WriteInteger("IOMode", 1);
        reg.WriteInteger("WaveID", 0);
        reg.WriteInteger("InputAssign", 3);
        // IOStart is left set, with wave mode and a stored assignment of 3.
        reg.WriteBool("IOStart", true);
    });
    LoadAll();
    FinishDeviceRead(settings, fields);
    // After the device read the mode is 0 and no input device is chosen (-1).
    EXPECT_EQ(fields.IOMode.load(), 0);
    EXPECT_EQ(fields.waveInID.load(), -1);
    // The current assignment is cleared so that the stored one restarts the input.
    EXPECT_EQ(inputAssign.load(), 0);
    EXPECT_EQ(settings.storedInputAssign, 3);
}

TEST_F(ProgramSettingsTest, ResetPutsTheNamedValuesBackAndLeavesTheOthers) {
    // These lines move values away from their defaults before the reset.
    settings.lineWidth = 4;
    settings.ipPort = 8080;
    fields.IOMode.store(2);
    fields.KalWasVol.store(12);
    wasIn = "endpoint";
    // The reset reaches both the table's bound settings and the fields passed alongside.
    ResetSettingValues(table, fields);
    EXPECT_EQ(settings.lineWidth, 2);
    EXPECT_EQ(fields.IOMode.load(), 0);
    EXPECT_EQ(fields.KalWasVol.load(), 65551);
    EXPECT_TRUE(wasIn.isEmpty());
    // IpPort still holds 8080, so the reset left it alone.
    EXPECT_EQ(settings.ipPort, 8080);  // not among the values the reset names
    // After the reset the ASIO device name is language text 3 rather than a stored name.
    EXPECT_EQ(fields.ASIODeviceName, GetLangText(3));
}

TEST(CommandLine, OnlyOneArgumentIsLookedAt) {
    struct Case {
        QStringList arguments;
        QString fileToOpen;
        QString presetToLoad;
    };
    // Only a single argument counts. A .vtm file in any letter case goes to fileToOpen and a .vto
    // file goes to presetToLoad. Two arguments, or an argument with any other extension, give
    // neither.
    const Case cases[] = {
        {{}, {}, {}},
        {{"/m/Evening.VTM"}, "/m/Evening.VTM", {}},
        {{"/m/evening.vtm"}, "/m/evening.vtm", {}},
        {{"/m/a.vto"}, {}, "/m/a.vto"},
        {{"/m/a.vtm", "/m/b.vtm"}, {}, {}},
        {{"/m/notes.txt"}, {}, {}},
    };
    for (const Case& c : cases) {
        const CommandLineFiles files = ParseCommandLine(c.arguments);
        // The joined arguments label any failing case.
        EXPECT_EQ(files.fileToOpen, c.fileToOpen) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(files.presetToLoad, c.presetToLoad) << c.arguments.join(' ').toStdString();
    }
}

}  // namespace
