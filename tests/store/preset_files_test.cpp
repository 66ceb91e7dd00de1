/*
 * Exercises loading and saving of preset files. LoadPresetFile reads a file into a TVTPreset and
 * reports unreadable values or files through PresetLoadProblem. A path it does not take as a
 * preset file gives the base preset passed in; a file it takes but cannot read gives per-key
 * defaults. SavePresetFile writes a preset while keeping the comments, sections and keys already
 * in the file. The fixture writes each case into a fresh temporary folder and loads it with
 * InitDinPreset as the base. The last tests check the build's enciphered preset folder and the
 * preset_cipher tool, whose paths arrive as compile definitions.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/date_time.h"
#include "store/preset_files.h"
#include "ui_kit/shared_state.h"

#ifndef VELTARO_BUILT_PRESETS
#error "tools/preset_cipher hands the built preset folder and the tool to this test"
#endif

namespace {

const QString kBuiltPresets = QStringLiteral(VELTARO_BUILT_PRESETS);
const QString kPresetCipher = QStringLiteral(VELTARO_PRESET_CIPHER);
// kPresetSources holds the plain .ini files from which the built .vtl files in kBuiltPresets are
// made.
const QString kPresetSources = QStringLiteral(VELTARO_SOURCE_DIR "/Presets/src");

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file, so tests that need
    // content assert that it is non-empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a preset file without a single usable key gives.
TVTPreset AllFileDefaults() {
    // This is the expected result for a file that is read but gives no usable key. Callers fill in
    // fn and the time set by Touch.
    TVTPreset p;
    p.messungen = kDefaultPresetEntries;
    p.vor = "DIN15905-5";
    p.InfoD = "Deutsche Info";
    p.InfoE = "Information in English Language";
    p.offCheck = true;
    p.endDirect = false;
    p.kalAb = true;
    p.naKoS = 0;
    p.checkH = true;
    p.isUser = false;
    p.linkLeqK = true;
    p.leqColorMode = 1;
    p.lastModDate = -1;
    return p;
}

class PresetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // PresetLoadProblem::Message reads the shared language. Resetting it to English for each
        // test stops the German switch in one test from leaking into later ones.
        language = kLangEnglish;
    }

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        // Truncate lets a test reuse one name, such as gelb.vup or end.vup, and rewrite the file
        // for each case.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        return path;
    }

    // Gives the file a known last-write time and returns it.
    platform::TDateTime Touch(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30)), QFileDevice::FileModificationTime));
        // The returned value encodes the same local date and time, which the loader must report as
        // lastModDate. The file is opened first because setFileTime needs an open file.
        return platform::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0);
    }

    TVTPreset Load(const QString& path, PresetLoadProblem* problem = nullptr) {
        // The base is always InitDinPreset, which the loader returns unchanged for paths it does
        // not treat as preset files.
        return LoadPresetFile(path, InitDinPreset(), problem);
    }

    QTemporaryDir dir_;
};

TEST_F(PresetFiles, MissingKeysTakeTheirDefaultsAndTheFileTime) {
    // Only Dauer is set, and the negative value is kept as read. Every other field must come from
    // the defaults, and PresetEntryInfo describes entry 0 from that value.
    const QString path = Write("moving.vup", "[Messung 1]\nDauer=-300\n");
    TVTPreset expected = AllFileDefaults();
    expected.messungen[0].Dauer = -300;
    expected.fn = path;
    expected.lastModDate = Touch(path);

    PresetLoadProblem problem;
    const TVTPreset loaded = Load(path, &problem);
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(PresetEntryInfo(loaded, 0), "LAeq5min (Moving)");
    EXPECT_FALSE(problem) << problem.Message().toStdString();
}

TEST_F(PresetFiles, DecimalCommaAndPointReadAlike) {
    // Comma and point both act as the decimal separator and surrounding spaces are ignored, so all
    // three spellings read as 95.5.
    for (const char* gelb : {"95,5", "95.5", " 95,50 "}) {
        const QString path = Write("gelb.vup", QByteArray("[Messung 2]\nGelb=") + gelb + "\n");
        EXPECT_DOUBLE_EQ(Load(path).messungen[1].Gelb, 95.5) << gelb;
    }
    const QString bad = Write("bad.vup", "[Messung 2]\nGelb=95,5,5\nRot=0x10\n");
    PresetLoadProblem problem;
    // Unreadable values take their defaults, 95 for Gelb and 99 for Rot. Each Load reports only
    // its own problems, so the problem is taken from the first call.
    EXPECT_DOUBLE_EQ(Load(bad, &problem).messungen[1].Gelb, 95.0);
    EXPECT_DOUBLE_EQ(Load(bad).messungen[1].Rot, 99.0);  // floats are never hexadecimal
    EXPECT_EQ(problem.kind, PresetLoadProblem::Kind::ValuesUnreadable);
    EXPECT_EQ(problem.values, QStringList({"Messung 2/Gelb", "Messung 2/Rot"}));
}

// A user preset edited by hand, or written by the Windows program, may hold a
// stray control character or a byte Windows-1252 leaves undefined: the file is
// still read, and only the value that cannot be read takes its default - and
// is named.
TEST_F(PresetFiles, StrayBytesInAPlainFileSpoilOnlyTheirOwnValue) {
    // The literal is split after \x02 and \x7F so that the following digits are not absorbed into
    // the hex escape. \x81 and \x01 stay in the text fields as characters of the same code. The
    // stray bytes inside Rot and before Dauer's digits make those numbers unreadable, so they take
    // 99 and 1800.
    const QByteArray text = "[Extra]\r\nNote=kept\r\n[Info]\r\nVorschrift=Club\x81\r\nInfoE=Hall\x01 A\r\n"
                            "[Messung 1]\r\nGelb=90\r\nRot=10\x02" "1\r\nDauer=\x7F" "600\r\n";
    const QString path = Write("stray.vup", text);
    PresetLoadProblem problem;
    const TVTPreset p = Load(path, &problem);
    EXPECT_EQ(p.vor, QStringLiteral("Club") + QChar(0x81));
    EXPECT_EQ(p.InfoE, QStringLiteral("Hall") + QChar(0x01) + QStringLiteral(" A"));
    EXPECT_DOUBLE_EQ(p.messungen[0].Gelb, 90.0);
    EXPECT_DOUBLE_EQ(p.messungen[0].Rot, 99.0);
    EXPECT_EQ(p.messungen[0].Dauer, 1800);
    EXPECT_EQ(problem.kind, PresetLoadProblem::Kind::ValuesUnreadable);
    // Dauer is listed before Rot even though Rot comes first in the file.
    EXPECT_EQ(problem.values, QStringList({"Messung 1/Dauer", "Messung 1/Rot"}));
    EXPECT_TRUE(problem.Message().contains(path));
    EXPECT_TRUE(problem.Message().endsWith("Messung 1/Dauer, Messung 1/Rot")) << problem.Message().toStdString();
    // The message changes with the language after the load, so it is built when asked for, not
    // stored.
    language = kLangGerman;
    EXPECT_TRUE(problem.Message().startsWith("Einige Werte der Vorgabedatei")) << problem.Message().toStdString();

    // Saving over it keeps what it held beside the preset's keys.
    ASSERT_TRUE(SavePresetFile(path, InitDinPreset()));
    // The save keeps the [Extra] section and rewrites Rot with the built-in 99. AsWritten reads
    // the bytes back as they were saved.
    const auto saved = PresetIni::FromBytes(ReadBytes(path), nullptr, IniTextRule::AsWritten);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Value("Extra", "Note"), "kept");
    EXPECT_EQ(saved->Value("Messung 1", "Rot"), "99");
}

TEST_F(PresetFiles, EndDirectHoldsOnlyWithoutTheClosingVerification) {
    struct Case {
        const char* endDirect;
        const char* nach;
        bool expected;
    };
    // EndDirect reads as true for any nonzero value, but only when Kalibrierung/Nach is 0. For
    // example 7 with Nach 0 gives true, while 1 with Nach 1 gives false.
    for (const Case c : {Case{"1", "1", false}, Case{"1", "0", true}, Case{"0", "0", false}, Case{"7", "0", true}}) {
        const QString path = Write("end.vup", QByteArray("[Ende]\nEndDirect=") + c.endDirect +
                                                  "\n[Kalibrierung]\nNach=" + c.nach + "\n");
        EXPECT_EQ(Load(path).endDirect, c.expected) << c.endDirect << "/" << c.nach;
    }

    TVTPreset both = InitDinPreset();
    both.endDirect = true;
    both.offCheck = true;
    const QString saved = dir_.filePath("both.vup");
    ASSERT_TRUE(SavePresetFile(saved, both));
    // On save, EndDirect is written as 0 when offCheck is set, even though endDirect is true.
    EXPECT_EQ(PresetIni::FromBytes(ReadBytes(saved))->Value("Ende", "EndDirect"), "0");
}

TEST_F(PresetFiles, ExtensionsDecideAndIgnoreLetterCase) {
    const QByteArray text = "[Messung 3]\nRot=140\n";
    const QString upper = Write("Caps.VUP", text);
    EXPECT_DOUBLE_EQ(Load(upper).messungen[2].Rot, 140.0);
    EXPECT_EQ(Load(upper).fn, upper);
    // Asking for caps.vup finds Caps.VUP, and fn holds the spelling found on disk, so the lookup
    // ignores letter case.
    EXPECT_EQ(Load(dir_.filePath("caps.vup")).fn, upper);  // found in another spelling

    TVTPreset builtIn = InitDinPreset();
    // Another extension, no extension, a missing file and a folder named like a preset all give
    // the base preset unchanged.
    EXPECT_EQ(Load(Write("plain.txt", text)), builtIn);
    EXPECT_EQ(Load(Write("noextension", text)), builtIn);
    EXPECT_EQ(Load(dir_.filePath("missing.vup")), builtIn);
    QDir(dir_.path()).mkdir("folder.vup");
    EXPECT_EQ(Load(dir_.filePath("folder.vup")), builtIn);
}

TEST_F(PresetFiles, SavingKeepsWhatTheFileHadAndReadsBackTheSame) {
    // The leading comment, the unknown section and the unknown key in a known section must all
    // survive the save, while Dauer=5 is overwritten.
    const QString path = Write("mine.vup", "; my notes\n[Extra]\nFoo=Bar\n[Messung 1]\nDauer=5\nOwnKey=x\n");
    TVTPreset preset = InitDinPreset();
    preset.messungen[0] = TPresetMessung{1, 2, -2, 96.5, 100.25, 1};
    preset.messungen[2] = TPresetMessung{2, 4, 6000, 120, 125, 0};
    preset.vor = "V-Test";
    preset.InfoD = "\u00D6sterreich";
    preset.InfoE = "Austria \u2264 test";  // beyond the old code page
    preset.offCheck = false;
    preset.endDirect = true;
    preset.naKoS = 1;
    preset.linkLeqK = false;
    preset.leqColorMode = 2;
    preset.lastModDate = 45000.5;
    // fn is not written to the file. The loaded preset takes the path it was read from, and isUser
    // becomes true because the save adds User/Preset=1.
    preset.fn = "/elsewhere/ignored.vup";
    ASSERT_TRUE(SavePresetFile(path, preset));

    const auto ini = PresetIni::FromBytes(ReadBytes(path));
    ASSERT_TRUE(ini);
    // These lookups use other letter case, so section and key names match case-insensitively.
    // ToText writes CRLF line ends and keeps the comment and [Extra] at the top.
    EXPECT_EQ(ini->Value("extra", "foo"), "Bar");
    EXPECT_EQ(ini->Value("Messung 1", "OwnKey"), "x");
    EXPECT_EQ(ini->Value("User", "Preset"), "1");
    EXPECT_TRUE(ini->ToText().startsWith("; my notes\r\n[Extra]\r\nFoo=Bar\r\n"));

    TVTPreset expected = preset;
    expected.isUser = true;
    expected.fn = path;
    EXPECT_EQ(Load(path), expected);

    QString error;
    // Saving into a folder that does not exist fails with an error text; the folder is not
    // created.
    EXPECT_FALSE(SavePresetFile(dir_.filePath("no/such/folder/x.vup"), preset, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A save without a byte-order mark in Windows-1252 once read back as UTF-8
// whenever its bytes happened to be valid UTF-8.
TEST_F(PresetFiles, SavedTextComesBackAsItWasWritten) {
    const QString path = dir_.filePath("mojibake.vup");
    TVTPreset preset = InitDinPreset();
    preset.InfoD = QString::fromUtf8("\xC3\x83\xC2\xA4");  // "Ã¤", whose Windows-1252 bytes are UTF-8 "ä"
    preset.InfoE = "plain";
    preset.lastModDate = 45000.5;
    ASSERT_TRUE(SavePresetFile(path, preset));
    // The save starts with the UTF-8 byte-order mark, so the bytes are read back as UTF-8 and
    // InfoD returns as the same two characters.
    EXPECT_TRUE(ReadBytes(path).startsWith("\xEF\xBB\xBF"));
    const TVTPreset back = Load(path);
    EXPECT_EQ(back.InfoD, preset.InfoD);
    EXPECT_EQ(back.InfoE, preset.InfoE);
}

TEST_F(PresetFiles, FilesNotUnderstoodGiveDefaultsAndStayAsTheyWere) {
    const QByteArray source = ReadBytes(kPresetSources + "/DIN15905-5.ini");
    ASSERT_FALSE(source.isEmpty());
    QByteArray binary;
    for (int i = 0; i < 300; ++i) binary.append(char((i * 37 + 11) & 0xFF));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case is a file the loader cannot use. Every one must give the per-key defaults with its
    // own fn and file time, name the path in the message, and leave its bytes untouched.
    const Case cases[] = {
        {"otherphrase.vtl", EncipherPresetText(source, "qWz7")},
        {"plain.vtl", source},  // never enciphered
        {"damaged.vup", binary},
        {"empty.vup", QByteArray()},
        {"notapreset.vup", "[Something]\nElse=1\n"},
        // a surrogate without its partner: no text a save could write back
        {"lonesurrogate-le.vup", QByteArray("\xFF\xFE[\0I\0n\0f\0o\0]\0\n\0" "A\0=\0\x00\xDC", 22)},
        {"lonesurrogate-be.vup", QByteArray("\xFE\xFF\0[\0I\0n\0f\0o\0]\0\n\0A\0=\xD8\x00", 22)},
    };
    for (const Case& c : cases) {
        const QString path = Write(c.name, c.bytes);
        TVTPreset expected = AllFileDefaults();
        expected.fn = path;
        expected.lastModDate = Touch(path);
        PresetLoadProblem problem;
        EXPECT_EQ(Load(path, &problem), expected) << c.name;
        EXPECT_TRUE(problem.Message().contains(path)) << c.name << ": " << problem.Message().toStdString();
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.name;
    }
}

TEST_F(PresetFiles, BuiltDefaultPresetsDecipherToTheirSources) {
    // Every source .ini needs a built .vtl with the same base name. The built file must have the
    // same length and different bytes, decipher with the default phrase, and fail with a phrase
    // that has one extra character.
    const QStringList sources = QDir(kPresetSources).entryList({"*.ini"}, QDir::Files);
    ASSERT_TRUE(sources.contains("DIN15905-5.ini"));
    for (const QString& name : sources) {
        const QByteArray source = ReadBytes(kPresetSources + "/" + name);
        const QString built = kBuiltPresets + "/" + QFileInfo(name).completeBaseName() + ".vtl";
        const QByteArray cipher = ReadBytes(built);
        EXPECT_EQ(cipher.size(), source.size()) << name.toStdString();
        EXPECT_NE(cipher, source) << name.toStdString();
        EXPECT_EQ(DecipherPresetText(cipher), source) << name.toStdString();
        EXPECT_NE(DecipherPresetText(cipher, "qWz7$"), source) << name.toStdString();
    }

    // The shipped DIN file must load to InitDinPreset with only fn changed and report no problem,
    // so the built-in values and the shipped file agree.
    TVTPreset din = InitDinPreset();
    din.fn = kBuiltPresets + "/DIN15905-5.vtl";
    PresetLoadProblem problem;
    EXPECT_EQ(Load(din.fn, &problem), din);
    EXPECT_FALSE(problem);
}

TEST_F(PresetFiles, CipherToolRefusesTextThatIsNoPreset) {
    auto run = [](const QStringList& args) {
        QProcess tool;
        tool.start(kPresetCipher, args);
        EXPECT_TRUE(tool.waitForFinished(60000));
        // Returns the tool's exit code, or -1 if it did not exit normally.
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    };
    const QString notes = Write("notes.ini", "just some notes\n");
    const QString refused = dir_.filePath("refused.vtl");
    // Text without any preset section is refused with exit code 1, and no output file is created.
    EXPECT_EQ(run({notes, refused}), 1);
    EXPECT_FALSE(QFile::exists(refused));

    const QString source = Write("mine.ini", "[Messung 1]\r\nDauer=-300\r\n");
    const QString cipher = dir_.filePath("mine.vtl");
    const QString back = dir_.filePath("back.ini");
    // Round trip: encipher, load the result directly, then decipher back to the exact source
    // bytes. Deciphering a plain file and calling with only one argument both end with 1.
    EXPECT_EQ(run({source, cipher}), 0);
    EXPECT_EQ(Load(cipher).messungen[0].Dauer, -300);
    EXPECT_EQ(run({"--decipher", cipher, back}), 0);
    EXPECT_EQ(ReadBytes(back), ReadBytes(source));
    EXPECT_EQ(run({"--decipher", source, dir_.filePath("never.ini")}), 1);
    EXPECT_EQ(run({source}), 1);
}

}  // namespace
