/*
 * Tests Registry, a store of keys and typed values kept in a user hive file and a machine hive
 * file. SetUp points both hives at files in a temporary folder. Tests open a key and write values,
 * which reach the disk when CloseKey runs or the key object ends; reloadFromDisk re-points the
 * hives so the next key object rereads the files. Damaged or unreadable hives are reported through
 * TakeDamage, which SetUp and TearDown drain, and u32, utf16 and HiveFileAround build raw hive
 * bytes for those cases. The later tests cover saving from several threads, RegistrySaveScope,
 * background saves and a writer killed mid-save in a forked child.
 */
#include "platform/registry.h"

#include "platform/known_folders.h"
#include "support/hive_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::Registry;
using platform::RegistryValueType;
using platform::RootKey;

// Segments are separated by single backslashes; tests also reach this key with other letter case
// and extra backslashes at the ends.
const QString kSettingsKey = QStringLiteral("Software\\Brask Soft\\Veltaro2026");

// Answers an empty array when the file cannot be opened, so a missing file and an empty one read
// alike.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Writes the bytes as they are, bypassing Registry, so a test can plant any hive content. Its
// ASSERTs return only from this helper, not from the test.
void writePlain(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// Set-aside copies carry .damaged- in their names; hidden files are listed too.
QStringList damagedCopiesIn(const QString& folder) {
    return QDir(folder).entryList({"*.damaged-*"}, QDir::Files | QDir::Hidden);
}

class RegistryTest : public ::testing::Test {
protected:
    // TakeDamage empties the damage list, so reports left by earlier tests never count here.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        userFile = dir.filePath("user.hive");
        machineFile = dir.filePath("machine.hive");
        Registry::SetHiveFiles(userFile, machineFile);
        Registry::TakeDamage();
    }
    // Empty paths leave the hives at their default places, which the config-folder test relies on
    // for the user hive; the folder override it sets is cleared too.
    void TearDown() override {
        Registry::SetHiveFiles(QString(), QString());
        Registry::TakeDamage();
        platform::ClearKnownFolderOverrides();
    }
    // Forgets the loaded hives so the next key object reads the files.
    void reloadFromDisk() { Registry::SetHiveFiles(userFile, machineFile); }

    QTemporaryDir dir;
    QString userFile;
    QString machineFile;
};

// Names match without regard to case. The second write reaches the first value but keeps the
// spelling LastPresetId, and a path with other case and outer backslashes opens the stored key and
// reports its stored spelling.
TEST_F(RegistryTest, NamesAreComparedWithoutRegardToCaseAndKeepTheFirstSpelling) {
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true)) << reg.LastError().toStdString();
        ASSERT_TRUE(reg.WriteInteger("LastPresetId", 7));
        ASSERT_TRUE(reg.WriteInteger("LASTPRESETID", 8));
        ASSERT_TRUE(reg.WriteString("wasIn", "endpoint"));
        ASSERT_TRUE(reg.CloseKey());
    }
    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\brask soft\\VELTARO2026\\"));
    EXPECT_EQ(reg.CurrentPath(), kSettingsKey);
    EXPECT_EQ(reg.ReadInteger("lastpresetid"), 8);
    EXPECT_EQ(reg.ReadString("WASIN"), "endpoint");
    // Value names come back in the order written; the delete test checks the same, with recVor
    // before recMax.
    EXPECT_EQ(reg.GetValueNames(), (QStringList{"LastPresetId", "wasIn"}));
    ASSERT_TRUE(reg.OpenKeyReadOnly("software"));
    EXPECT_EQ(reg.GetKeyNames(), QStringList{"Brask Soft"});
}

// Checks each writer against its reader, which readers also accept another type, and that the rest
// answer an empty optional.
TEST_F(RegistryTest, EachTypeReadsBackAndOtherTypesReadAsMissing) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    ASSERT_TRUE(reg.WriteInteger("int", -123456));
    ASSERT_TRUE(reg.WriteString("str", QString::fromUtf8("Lärm € \xF0\x9F\x94\x8A")));
    ASSERT_TRUE(reg.WriteFloat("flt", 94.25));
    ASSERT_TRUE(reg.WriteBool("boolTrue", true));
    ASSERT_TRUE(reg.WriteBool("boolFalse", false));
    ASSERT_TRUE(reg.WriteInteger("intOne", 1));
    ASSERT_TRUE(reg.WriteBinaryData("bin", QByteArray("\x00\x01\xff", 3)));
    ASSERT_TRUE(reg.WriteDateTime("when", 46000.5));

    EXPECT_EQ(reg.ReadInteger("int"), -123456);
    EXPECT_EQ(reg.ReadString("str"), QString::fromUtf8("Lärm € \xF0\x9F\x94\x8A"));
    EXPECT_EQ(reg.ReadFloat("flt"), 94.25);
    EXPECT_EQ(reg.ReadBool("boolTrue"), true);
    EXPECT_EQ(reg.ReadBool("boolFalse"), false);
    EXPECT_EQ(reg.ReadBinaryData("bin"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(reg.ReadDateTime("when"), 46000.5);
    // Booleans are integers, date-times are floats.
    EXPECT_EQ(reg.ReadInteger("boolTrue"), 1);
    EXPECT_EQ(reg.ReadInteger("boolFalse"), 0);
    EXPECT_EQ(reg.ReadBool("intOne"), true);
    EXPECT_EQ(reg.ReadBool("int"), true);
    EXPECT_EQ(reg.ReadFloat("when"), 46000.5);
    EXPECT_EQ(reg.ReadDateTime("flt"), 94.25);
    EXPECT_EQ(reg.GetDataType("boolTrue"), RegistryValueType::Boolean);
    EXPECT_EQ(reg.GetDataType("intOne"), RegistryValueType::Integer);
    EXPECT_EQ(reg.GetDataType("nothing"), RegistryValueType::None);

    // A reader meeting a value of another type answers no value, the same as for a missing name.
    EXPECT_FALSE(reg.ReadInteger("str"));
    EXPECT_FALSE(reg.ReadInteger("flt"));
    EXPECT_FALSE(reg.ReadInteger("bin"));
    EXPECT_FALSE(reg.ReadString("int"));
    EXPECT_FALSE(reg.ReadString("bin"));
    EXPECT_FALSE(reg.ReadFloat("int"));
    EXPECT_FALSE(reg.ReadFloat("bin"));
    EXPECT_FALSE(reg.ReadBool("str"));
    EXPECT_FALSE(reg.ReadBool("flt"));
    EXPECT_FALSE(reg.ReadDateTime("str"));
    EXPECT_FALSE(reg.ReadBinaryData("flt"));
    EXPECT_FALSE(reg.ReadBinaryData("str"));

    // Writing another type replaces the value and its type.
    ASSERT_TRUE(reg.WriteString("int", "now text"));
    EXPECT_FALSE(reg.ReadInteger("int"));
    EXPECT_EQ(reg.ReadString("int"), "now text");
}

// OpenKey without create fails on a missing key just as the read-only open does; nothing is open
// afterwards, so the value read fails too.
TEST_F(RegistryTest, MissingKeyIsToldApartFromMissingValue) {
    Registry reg;
    EXPECT_FALSE(reg.KeyExists(kSettingsKey));
    EXPECT_FALSE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_FALSE(reg.LastError().isEmpty());
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, false));
    EXPECT_FALSE(reg.KeyExists(kSettingsKey));
    EXPECT_FALSE(reg.ReadInteger("Messung"));

    // Creating a key also creates each missing key above it.
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    EXPECT_TRUE(reg.KeyExists("Software\\Brask Soft"));
    EXPECT_TRUE(reg.KeyExists(kSettingsKey));
    EXPECT_FALSE(reg.ValueExists("Messung"));
    EXPECT_FALSE(reg.ReadInteger("Messung"));

    // A doubled backslash makes an empty segment, which can neither be created nor name an
    // existing key.
    EXPECT_FALSE(reg.OpenKey("Software\\\\Brask Soft", true));
    EXPECT_FALSE(reg.KeyExists("Software\\\\Brask Soft"));
}

// A read-only key refuses writes and deletes with an error and keeps its values. After CloseKey no
// key is open, so writes fail again.
TEST_F(RegistryTest, ReadOnlyKeyRefusesChanges) {
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(reg.WriteInteger("IoMode", 2));
    }
    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_FALSE(reg.WriteInteger("IoMode", 0));
    EXPECT_FALSE(reg.DeleteValue("IoMode"));
    EXPECT_FALSE(reg.LastError().isEmpty());
    EXPECT_EQ(reg.ReadInteger("IoMode"), 2);
    reg.CloseKey();
    EXPECT_FALSE(reg.WriteInteger("IoMode", 0));
}

TEST_F(RegistryTest, DeletesValuesAndWholeKeyTrees) {
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        for (const char* name : {"recVor", "recNach", "recMax"}) ASSERT_TRUE(reg.WriteInteger(name, 1));
        // Deletion matches names without case; the second delete fails because the value is gone.
        ASSERT_TRUE(reg.DeleteValue("RECNACH"));
        EXPECT_FALSE(reg.DeleteValue("recNach"));
        EXPECT_EQ(reg.GetValueNames(), (QStringList{"recVor", "recMax"}));
        // Opening another key on the same object switches to it; the writes made so far are kept,
        // as the reload below shows.
        ASSERT_TRUE(reg.OpenKey(kSettingsKey + "\\Sub\\Deeper", true));
        ASSERT_TRUE(reg.WriteString("x", "y"));
        ASSERT_TRUE(reg.OpenKey("Software\\Brask Soft\\Veltaro2023", true));
        ASSERT_TRUE(reg.CloseKey());
    }
    reloadFromDisk();
    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.GetValueNames(), (QStringList{"recVor", "recMax"}));
    EXPECT_TRUE(reg.HasSubKeys());
    reg.CloseKey();

    // DeleteKey removes the key with its whole subtree. A second delete fails, the empty path is
    // refused, and the sibling key under the same parent stays.
    ASSERT_TRUE(reg.DeleteKey("software\\brask soft\\veltaro2026"));
    EXPECT_FALSE(reg.DeleteKey(kSettingsKey));
    EXPECT_FALSE(reg.DeleteKey(""));
    reloadFromDisk();
    Registry fresh;
    EXPECT_FALSE(fresh.KeyExists(kSettingsKey));
    EXPECT_FALSE(fresh.KeyExists(kSettingsKey + "\\Sub\\Deeper"));
    ASSERT_TRUE(fresh.OpenKeyReadOnly("Software\\Brask Soft"));
    EXPECT_EQ(fresh.GetKeyNames(), QStringList{"Veltaro2023"});
}

// CopyKey duplicates values and subkeys and matches the source path without case. It refuses a
// missing source and a target inside the source.
TEST_F(RegistryTest, CopiesAWholeKeyTreeAndLeavesTheSourceAlone) {
    const QString oldKey = QStringLiteral("Software\\Brask Soft\\Veltaro2023");
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(oldKey, true));
        ASSERT_TRUE(reg.WriteInteger("Lang", 2));
        ASSERT_TRUE(reg.WriteFloat("RLZ", 0.5));
        ASSERT_TRUE(reg.OpenKey(oldKey + "\\Midi\\Out", true));
        ASSERT_TRUE(reg.WriteString("Device", "Desk"));
        ASSERT_TRUE(reg.CloseKey());
    }
    Registry reg;
    ASSERT_TRUE(reg.CopyKey("software\\brask soft\\veltaro2023", kSettingsKey));
    EXPECT_FALSE(reg.CopyKey(kSettingsKey, kSettingsKey + "\\Inner"));
    EXPECT_FALSE(reg.CopyKey("Software\\Nobody", kSettingsKey));
    reloadFromDisk();  // the copy is on disk without a close
    Registry fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(fresh.ReadInteger("lang"), 2);
    EXPECT_EQ(fresh.ReadFloat("RLZ"), 0.5);
    EXPECT_EQ(fresh.GetKeyNames(), QStringList{"Midi"});
    ASSERT_TRUE(fresh.OpenKeyReadOnly(kSettingsKey + "\\Midi\\Out"));
    EXPECT_EQ(fresh.ReadString("Device"), QString("Desk"));
    ASSERT_TRUE(fresh.OpenKeyReadOnly(oldKey + "\\Midi\\Out"));
    EXPECT_EQ(fresh.ReadString("Device"), QString("Desk"));
}

// Values stay in memory until CloseKey: the file does not exist before it and is created with mode
// 0600. A reload reads each type back, including a hash with trailing zero bytes and an empty
// string distinct from a missing one.
TEST_F(RegistryTest, WritesReachTheDiskWhenTheKeyIsClosed) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    const QByteArray binary = QCryptographicHash::hash("preset", QCryptographicHash::Sha256) + QByteArray(5, '\0');
    ASSERT_TRUE(reg.WriteBool("IOStart", true));
    ASSERT_TRUE(reg.WriteInteger("Messung", 1));
    ASSERT_TRUE(reg.WriteFloat("Current1Ge", 95.5));
    ASSERT_TRUE(reg.WriteDateTime("CurrentLastModDate", 45123.75));
    ASSERT_TRUE(reg.WriteBinaryData("UserBlob", binary));
    ASSERT_TRUE(reg.WriteString("LastProt", ""));
    EXPECT_FALSE(QFileInfo::exists(userFile));
    ASSERT_TRUE(reg.CloseKey()) << reg.LastError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(userFile));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(userFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));

    reloadFromDisk();
    Registry fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(fresh.ReadBool("iostart"), true);
    EXPECT_EQ(fresh.GetDataType("IOStart"), RegistryValueType::Boolean);
    EXPECT_EQ(fresh.ReadInteger("Messung"), 1);
    EXPECT_EQ(fresh.ReadFloat("Current1Ge"), 95.5);
    EXPECT_EQ(fresh.GetDataType("CurrentLastModDate"), RegistryValueType::DateTime);
    EXPECT_EQ(fresh.ReadDateTime("CurrentLastModDate"), 45123.75);
    EXPECT_EQ(fresh.ReadBinaryData("UserBlob"), binary);
    EXPECT_EQ(fresh.ReadString("LastProt"), QString(""));
    EXPECT_TRUE(Registry::TakeDamage().empty());
}

// With no user hive path given, the file lives in a subfolder of the config folder. The folder is
// made 0700 and the file 0600, and the key object's end alone saves it.
TEST_F(RegistryTest, UserHiveLivesInTheConfigFolderReadableByItsOwnerOnly) {
    platform::SetKnownFolderOverride(platform::KnownFolder::UserConfig, dir.filePath("config"));
    Registry::SetHiveFiles(QString(), machineFile);
    EXPECT_EQ(Registry::UserHiveFile(), dir.filePath("config/veltaro/user.hive"));
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(reg.WriteInteger("Lang", 2));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Registry::UserHiveFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("config/veltaro")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0700));
}

// Registry(path) opens one hive file for writing, as a set-up tool would. RootKey::LocalMachine
// reads the machine hive but refuses every change, so its bytes stay identical.
TEST_F(RegistryTest, MachineHiveIsReadOnlyToTheProgram) {
    {
        // What a set-up tool does to announce the drivers.
        Registry setup(machineFile);
        ASSERT_TRUE(setup.OpenKey("software\\asio\\JACK Dummy", true));
        ASSERT_TRUE(setup.WriteString("clsid", "{00000000-0000-0000-0000-000000000001}"));
        ASSERT_TRUE(setup.OpenKey("software\\asio\\ASIO4ALL", true));
        ASSERT_TRUE(setup.WriteString("CLSID", "{00000000-0000-0000-0000-000000000002}"));
        ASSERT_TRUE(setup.CloseKey());
    }
    reloadFromDisk();
    const QByteArray before = readAll(machineFile);
    ASSERT_FALSE(before.isEmpty());

    Registry machine(RootKey::LocalMachine);
    ASSERT_TRUE(machine.OpenKeyReadOnly("SOFTWARE\\ASIO"));
    // The key created second is listed first, so key names do not come back in creation order.
    EXPECT_EQ(machine.GetKeyNames(), (QStringList{"ASIO4ALL", "JACK Dummy"}));
    ASSERT_TRUE(machine.OpenKeyReadOnly("software\\asio\\jack dummy"));
    EXPECT_EQ(machine.ReadString("clsid"), "{00000000-0000-0000-0000-000000000001}");
    EXPECT_FALSE(machine.WriteString("clsid", "x"));

    // Even an existing key cannot be opened for writing on the machine hive.
    EXPECT_FALSE(machine.OpenKey("software\\asio", false));
    EXPECT_FALSE(machine.LastError().isEmpty());
    EXPECT_FALSE(machine.OpenKey("software\\other", true));
    EXPECT_FALSE(machine.KeyExists("software\\other"));
    EXPECT_FALSE(machine.DeleteKey("software\\asio"));
    EXPECT_TRUE(machine.CloseKey());
    EXPECT_EQ(readAll(machineFile), before);

    // The user hive is a different file.
    Registry user;
    EXPECT_FALSE(user.KeyExists("software\\asio"));
}

// A machine hive that does not exist is simply empty, not damage.
TEST_F(RegistryTest, MissingMachineHiveListsNothing) {
    Registry machine(RootKey::LocalMachine);
    EXPECT_FALSE(machine.OpenKeyReadOnly("software\\asio"));
    EXPECT_TRUE(Registry::TakeDamage().empty());
}

// ---------------------------------------------------------------------------
// Damaged hive files
// ---------------------------------------------------------------------------

QByteArray u32(uint32_t v) {
    char word[4];
    qToLittleEndian<uint32_t>(v, word);
    return QByteArray(word, 4);
}

// A length in UTF-16 code units followed by the units, all little-endian: "x" becomes 01 00 00 00
// 78 00.
QByteArray utf16(const QString& text) {
    QByteArray out = u32(static_cast<uint32_t>(text.size()));
    for (QChar c : text) {
        char unit[2];
        qToLittleEndian<uint16_t>(c.unicode(), unit);
        out.append(unit, 2);
    }
    return out;
}

// A hive with any of these faults must be moved aside under a .damaged- name with its bytes intact
// and reported once as SetAside. It is replaced by an empty hive, and later saves fill that hive
// without touching the copy.
TEST_F(RegistryTest, DamagedHiveIsSetAsideReportedAndReplacedByAnEmptyOne) {
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(reg.WriteString(QStringLiteral("v%1").arg(i), "some text"));
    }
    const QByteArray good = readAll(userFile);
    ASSERT_GT(good.size(), 100);

    // XOR with 0x20 changes one bit of the byte at the given offset in a copy of the good file.
    auto flipped = [&](qsizetype at) {
        QByteArray d = good;
        d[at] = static_cast<char>(d[at] ^ 0x20);
        return d;
    };
    // The bodies follow the layout these cases build: a key count, then per key a path and a value
    // count, then per value a name, a one-byte type, a data length and the data. SOFTWARE repeats
    // Software once case is ignored.
    const QByteArray oneKeyNoValues = utf16("Software") + u32(0);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"byte flipped in the data", flipped(good.size() - 7)},
        {"byte flipped in the magic", flipped(2)},
        {"byte flipped in the checksum", flipped(20)},
        {"truncated", good.left(good.size() - 5)},
        {"cut inside the header", good.left(30)},
        {"data after the end", good + "junk"},
        {"empty file", QByteArray()},
        {"newer version", [&] {
             QByteArray d = good;
             d[8] = 2;
             return d;
         }()},
        {"key count beyond the file", HiveFileAround(u32(0x40000000) + oneKeyNoValues)},
        {"path length beyond the file", HiveFileAround(u32(1) + u32(0x7fffffff) + QByteArray(6, 'a'))},
        {"value data beyond the file",
         HiveFileAround(u32(1) + utf16("Software") + u32(1) + utf16("x") + QByteArray(1, '\x05') + u32(1000) + "ab")},
        {"integer of wrong length",
         HiveFileAround(u32(1) + utf16("Software") + u32(1) + utf16("x") + QByteArray(1, '\x01') + u32(2) + "ab")},
        {"unknown value type",
         HiveFileAround(u32(1) + utf16("Software") + u32(1) + utf16("x") + QByteArray(1, '\x09') + u32(0))},
        {"same key twice", HiveFileAround(u32(2) + oneKeyNoValues + utf16("SOFTWARE") + u32(0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's set-aside copy so that exactly one is found per case.
        for (const QString& old : damagedCopiesIn(dir.path())) QFile::remove(dir.filePath(old));
        writePlain(userFile, c.bytes);
        reloadFromDisk();

        Registry reg;
        // Looking up a key loads the hive, which finds the damage; afterwards the file is gone
        // from its place.
        EXPECT_FALSE(reg.KeyExists(kSettingsKey));
        const auto damage = Registry::TakeDamage();
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage.front().kind, platform::HiveDamage::Kind::SetAside);
        EXPECT_EQ(damage.front().file, userFile);
        EXPECT_FALSE(damage.front().problem.isEmpty());
        const QStringList aside = damagedCopiesIn(dir.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(damage.front().asidePath, dir.filePath(aside.front()));
        EXPECT_EQ(readAll(dir.filePath(aside.front())), c.bytes);
        EXPECT_FALSE(QFileInfo::exists(userFile));

        // The fresh hive accepts and saves values, and the reload that follows reports no damage
        // again.
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(reg.WriteInteger("Messung", 0));
        ASSERT_TRUE(reg.CloseKey()) << reg.LastError().toStdString();
        EXPECT_EQ(readAll(dir.filePath(aside.front())), c.bytes);
        reloadFromDisk();
        Registry fresh;
        ASSERT_TRUE(fresh.OpenKeyReadOnly(kSettingsKey));
        EXPECT_EQ(fresh.ReadInteger("Messung"), 0);
        EXPECT_TRUE(Registry::TakeDamage().empty());
    }
}

// Qt folds an unpaired surrogate differently depending on what stands beside
// it, so a whole path and its segments folded apart can disagree.
const QString kLoneSurrogateKey = QString::fromUtf16(u"\xDC00" u"A\\\xDC00");

// The planted hive holds the root, the parent and the child. Listing the parent must give the
// child once under a name that opens, and a save and reload must keep it without damage.
TEST_F(RegistryTest, KeyWithAnUnpairedSurrogateExistsOnceAndSurvivesASave) {
    const QString parent = QString::fromUtf16(u"\xDC00" u"A");
    writePlain(userFile, HiveFileAround(u32(3) + utf16("") + u32(0) + utf16(parent) + u32(0) +
                                         utf16(kLoneSurrogateKey) + u32(0)));
    reloadFromDisk();
    {
        Registry reg;
        ASSERT_TRUE(Registry::TakeDamage().empty());
        ASSERT_TRUE(reg.OpenKeyReadOnly(parent));
        const QStringList listed = reg.GetKeyNames();
        EXPECT_EQ(listed.size(), 1);
        for (const QString& name : listed) EXPECT_TRUE(Registry().OpenKeyReadOnly(parent + "\\" + name));

        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(reg.WriteInteger("Messung", 1));
        ASSERT_TRUE(reg.CloseKey()) << reg.LastError().toStdString();
    }
    reloadFromDisk();
    Registry fresh;
    EXPECT_TRUE(fresh.KeyExists(kSettingsKey));
    EXPECT_TRUE(fresh.KeyExists(kLoneSurrogateKey));
    EXPECT_TRUE(Registry::TakeDamage().empty());
    EXPECT_TRUE(damagedCopiesIn(dir.path()).isEmpty());
}

// Neither keys nor values may be created with an unpaired surrogate in their names, and a refused
// OpenKey leaves no part of the path behind. A proper surrogate pair is accepted.
TEST_F(RegistryTest, NamesWithAnUnpairedSurrogateAreNeverCreated) {
    Registry reg;
    EXPECT_FALSE(reg.OpenKey("Software\\" + kLoneSurrogateKey, true));
    EXPECT_FALSE(reg.KeyExists("Software"));
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    EXPECT_FALSE(reg.WriteInteger(QString::fromUtf16(u"Lang\xD801"), 1));
    EXPECT_TRUE(reg.GetValueNames().isEmpty());
    EXPECT_FALSE(reg.CopyKey(kSettingsKey, "Software\\" + kLoneSurrogateKey));
    const QString paired = QString::fromUtf16(u"Note \xD834\xDD1E");  // a whole pair is a character like any
    EXPECT_TRUE(reg.WriteString(paired, paired));
    EXPECT_EQ(reg.ReadString(paired), paired);
}

// Builds k segments joined by backslashes: 3 gives k\k\k.
QString pathOfDepth(int depth) {
    QStringList segments;
    for (int i = 0; i < depth; ++i) segments << QStringLiteral("k");
    return segments.join('\\');
}

// One key of thousands of one-letter segments once took seconds and a
// gigabyte to load: every key above it holds its whole path.
TEST_F(RegistryTest, KeyPathsAndHiveFilesAreBoundedForWritingAndReading) {
    {
        Registry reg;
        // 64 keys is the deepest allowed; 65 is refused.
        EXPECT_FALSE(reg.OpenKey(pathOfDepth(65), true));
        ASSERT_TRUE(reg.OpenKey(pathOfDepth(64), true));
        ASSERT_TRUE(reg.OpenKey(pathOfDepth(60), true));
        ASSERT_TRUE(reg.WriteInteger("Deep", 1));
        ASSERT_TRUE(reg.CloseKey());
        EXPECT_FALSE(reg.CopyKey("k", "Copy\\Deeper"));  // its deepest key would lie 65 keys deep
        EXPECT_FALSE(reg.KeyExists("Copy"));
        EXPECT_TRUE(reg.CopyKey("k", "Copy"));
    }
    reloadFromDisk();
    {
        Registry reg;
        EXPECT_TRUE(Registry::TakeDamage().empty());
        EXPECT_TRUE(reg.KeyExists(pathOfDepth(64)));
        EXPECT_TRUE(reg.KeyExists("Copy\\" + pathOfDepth(63)));
        ASSERT_TRUE(reg.OpenKey("Big", true));
        // A 16 MiB value is accepted in memory, but the save fails because the file would pass 16
        // MiB; deleting the value lets the next save succeed.
        ASSERT_TRUE(reg.WriteBinaryData("Blob", QByteArray(16 * 1024 * 1024, 'x')));
        EXPECT_FALSE(reg.CloseKey());
        EXPECT_TRUE(reg.LastError().contains("16 MiB")) << reg.LastError().toStdString();
        ASSERT_TRUE(reg.OpenKey("Big", true));
        ASSERT_TRUE(reg.DeleteValue("Blob"));
        EXPECT_TRUE(reg.CloseKey());
    }

    // One value of exactly 16 MiB, so the file with its framing is larger than 16 MiB.
    const QByteArray tooLarge = HiveFileAround(u32(1) + utf16("") + u32(1) + utf16("Blob") + QByteArray(1, '\x05') +
                                                u32(16 * 1024 * 1024) + QByteArray(16 * 1024 * 1024, 'x'));
    // Each body must be treated as damage on reading. The single path of 64 segments of 255
    // letters is 16383 units, yet its 64 implied keys hold 256×(1+…+64)−64 = 532416 units
    // together.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"65 keys deep", HiveFileAround(u32(1) + utf16(pathOfDepth(65)) + u32(0))},
        {"16000 keys deep", HiveFileAround(u32(1) + utf16(pathOfDepth(16000)) + u32(0))},
        {"implied keys beyond the file's size",
         HiveFileAround(u32(1) + utf16(QStringList(64, QString(255, 'k')).join('\\')) + u32(0))},
        {"larger than 16 MiB", tooLarge},
    };
    // Each case must be set aside and reported once, like the damaged hives above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& old : damagedCopiesIn(dir.path())) QFile::remove(dir.filePath(old));
        writePlain(userFile, c.bytes);
        reloadFromDisk();
        Registry reg;
        EXPECT_FALSE(reg.KeyExists("k"));
        const auto damage = Registry::TakeDamage();
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage.front().file, userFile);
        EXPECT_EQ(damagedCopiesIn(dir.path()).size(), 1);
    }
}

// A hive that cannot be read may well be sound: it is neither set aside nor
// overwritten. A read that fails part way stands for a failing disk: the
// process's own memory file fails its first read with EIO.
TEST_F(RegistryTest, UnreadableHiveIsNeverOverwrittenNorSetAside) {
    const struct {
        const char* what;
        std::function<bool()> make;
        std::function<bool()> stillThere;
    } cases[] = {
        {"a folder in its place", [&] { return QDir(dir.path()).mkdir("user.hive"); },
         [&] { return QFileInfo(userFile).isDir(); }},
        {"a file whose read fails", [&] { return QFile::link(QStringLiteral("/proc/self/mem"), userFile); },
         [&] { return QFileInfo(userFile).symLinkTarget() == QStringLiteral("/proc/self/mem"); }},
    };
    // Removes whichever form the previous case left, a link or a folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(userFile);
        QDir(dir.path()).rmdir("user.hive");
        ASSERT_TRUE(c.make());
        reloadFromDisk();
        Registry reg;
        const auto damage = Registry::TakeDamage();
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage.front().kind, platform::HiveDamage::Kind::Unreadable);
        // Values can still be written and read in memory, but the save fails and the original
        // stays as it was, never set aside.
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(reg.WriteBool("IOStart", true));
        EXPECT_TRUE(reg.ReadBool("IOStart").value_or(false));
        EXPECT_FALSE(reg.CloseKey());
        EXPECT_FALSE(reg.LastError().isEmpty());
        EXPECT_TRUE(c.stillThere());
        EXPECT_TRUE(damagedCopiesIn(dir.path()).isEmpty());
    }
}

// A store whose place cannot be looked at (a folder its user may not enter,
// a failing disk) is not a missing one: the settings would start empty
// without a word. A folder that links to itself stands for it here; a
// folder not yet made is a first start.
TEST_F(RegistryTest, AHiveWhosePlaceCannotBeLookedAtIsToldAsUnreadableNotAsMissing) {
    const QString loop = dir.filePath("loop");
    // A link naming itself makes every path through it fail to resolve.
    ASSERT_TRUE(QFile::link(loop, loop));
    const struct {
        QString hive;
        bool told;
    } cases[] = {{loop + "/user.hive", true}, {dir.filePath("new/user.hive"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hive.toStdString());
        Registry::SetHiveFiles(c.hive, machineFile);
        Registry reg;
        const auto damage = Registry::TakeDamage();
        ASSERT_EQ(damage.size(), c.told ? 1u : 0u);
        for (const auto& told : damage) EXPECT_EQ(told.kind, platform::HiveDamage::Kind::Unreadable);
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(reg.WriteBool("IOStart", true));
        // The save fails only where the place could not be looked at; under the missing folder it
        // succeeds.
        EXPECT_EQ(reg.CloseKey(), !c.told);
    }
}

// ---------------------------------------------------------------------------
// Threads and crashes
// ---------------------------------------------------------------------------

TEST_F(RegistryTest, ConcurrentKeyObjectsShareOneHive) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int round = 0; round < kRounds; ++round) {
                    Registry reg;
                    const QString key = kSettingsKey + QStringLiteral("\\Thread%1").arg(t);
                    if (!reg.OpenKey(key, true)) ++failures;
                    for (int i = 0; i < 10; ++i) {
                        if (!reg.WriteInteger(QStringLiteral("v%1").arg(i), round)) ++failures;
                    }
                    if (reg.ReadInteger("v0") != round) ++failures;
                    if (!reg.CloseKey()) ++failures;
                    Registry reader;
                    if (reader.OpenKeyReadOnly(kSettingsKey)) (void)reader.GetKeyNames();
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    reloadFromDisk();
    Registry fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(fresh.GetKeyNames().size(), kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // Lower-case thread%1 finds Thread%1 because lookup ignores case.
        ASSERT_TRUE(fresh.OpenKeyReadOnly(kSettingsKey + QStringLiteral("\\thread%1").arg(t)));
        for (int i = 0; i < 10; ++i) EXPECT_EQ(fresh.ReadInteger(QStringLiteral("v%1").arg(i)), kRounds - 1);
    }
}

// A step's settings reach the disk in one save at the scope's end; a crash
// marker closed durably, and a key closed on another thread, reach it at
// once, each carrying what the hive holds by then.
TEST_F(RegistryTest, ASaveScopeWritesItsStepOnceButMarkersAndOtherThreadsAtOnce) {
    {
        Registry seed;
        ASSERT_TRUE(seed.OpenKey(kSettingsKey, true));
        seed.WriteInteger("Before", 1);
        ASSERT_TRUE(seed.CloseKey());
    }
    const QByteArray before = readAll(userFile);
    int copies = 0;  // a hive file once read stays loaded: each look is a fresh copy
    // Reads one value from a fresh copy of the user file, or nothing if the copy fails or the key
    // is missing.
    auto onDisk = [&](const QString& name) -> std::optional<int32_t> {
        const QString copy = dir.filePath(QStringLiteral("copy%1.hive").arg(++copies));
        if (!QFile::copy(userFile, copy)) return std::nullopt;
        Registry reader(copy);
        return reader.OpenKeyReadOnly(kSettingsKey) ? reader.ReadInteger(name) : std::nullopt;
    };
    {
        // Inside the scope, a plain CloseKey on this thread saves nothing until the scope ends.
        const platform::RegistrySaveScope scope;
        for (const char* name : {"First", "Second"}) {
            Registry reg;
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
            ASSERT_TRUE(reg.WriteInteger(name, 2));
            ASSERT_TRUE(reg.CloseKey());
        }
        EXPECT_EQ(readAll(userFile), before) << "nothing saved before the step ends";

        Registry marker;
        ASSERT_TRUE(marker.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(marker.WriteInteger("Marker", 3));
        // A durable close writes at once and takes everything the hive holds, so Second arrives
        // with it.
        ASSERT_TRUE(marker.CloseKeyDurably());
        EXPECT_EQ(onDisk("Marker"), 3);
        EXPECT_EQ(onDisk("Second"), 2);

        Registry later;
        ASSERT_TRUE(later.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(later.WriteInteger("Later", 4));
        ASSERT_TRUE(later.CloseKey());
        EXPECT_EQ(onDisk("Later"), std::nullopt);
        // The scope holds only for the thread that made it: the other thread's close saves at once
        // and carries Later with it.
        std::thread other([] {
            Registry reg;
            if (reg.OpenKey(kSettingsKey, true)) reg.WriteInteger("Other", 5);
            reg.CloseKey();
        });
        other.join();
        EXPECT_EQ(onDisk("Other"), 5);
        EXPECT_EQ(onDisk("Later"), 4);

        Registry last;
        ASSERT_TRUE(last.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(last.WriteInteger("Last", 6));
        ASSERT_TRUE(last.CloseKey());
        EXPECT_EQ(onDisk("Last"), std::nullopt);
    }
    // The scope's end writes Last.
    EXPECT_EQ(onDisk("Last"), 6);
    reloadFromDisk();
    Registry fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly(kSettingsKey));
    // All seven names arrive in the order written.
    EXPECT_EQ(fresh.GetValueNames(), QStringList({"Before", "First", "Second", "Marker", "Later", "Other", "Last"}));
}

// A marker saved on the saving thread is on disk before any save prepared
// after it reports success: the input's marker, saved durably before the
// input opens, carries the running marker with it.
TEST_F(RegistryTest, AMarkerSavedInTheBackgroundIsOnDiskBeforeALaterSaveReturns) {
    const platform::RegistrySaveScope scope;  // as during the start
    Registry running;
    ASSERT_TRUE(running.OpenKey(kSettingsKey, true));
    ASSERT_TRUE(running.WriteBool("IamRunning", true));
    ASSERT_TRUE(running.CloseKeyDurablyInBackground());
    EXPECT_EQ(running.ReadBool("IamRunning"), std::nullopt) << "the key stays closed";

    Registry input;
    ASSERT_TRUE(input.OpenKey(kSettingsKey, true));
    EXPECT_TRUE(input.ReadBool("IamRunning").value_or(false)) << "readers see the marker at once";
    ASSERT_TRUE(input.WriteBool("IOStart", true));
    ASSERT_TRUE(input.CloseKeyDurably());
    const QString copy = dir.filePath("copy.hive");
    ASSERT_TRUE(QFile::copy(userFile, copy));
    Registry reader(copy);
    ASSERT_TRUE(reader.OpenKeyReadOnly(kSettingsKey));
    EXPECT_TRUE(reader.ReadBool("IamRunning").value_or(false));
    EXPECT_TRUE(reader.ReadBool("IOStart").value_or(false));
    // The background save reports success once waited for.
    EXPECT_TRUE(Registry::WaitForBackgroundSaves());
}

// A background save that fails says so when waited for, and what it held
// stays in memory for the next save, which writes it.
TEST_F(RegistryTest, AFailedBackgroundSaveIsToldAndTheNextSaveWritesItsValues) {
    const QString blocked = dir.filePath("blocked");
    // A plain file where the hive's folder should be makes every save of this hive fail.
    writePlain(blocked, "a file where the hive's folder should be");
    const QString hiveFile = blocked + "/user.hive";
    Registry::SetHiveFiles(hiveFile, machineFile);
    {
        Registry marker;
        ASSERT_TRUE(marker.OpenKey(kSettingsKey, true));
        ASSERT_TRUE(marker.WriteBool("IamRunning", true));
        ASSERT_TRUE(marker.CloseKeyDurablyInBackground());
    }
    EXPECT_FALSE(Registry::WaitForBackgroundSaves());
    EXPECT_TRUE(Registry::WaitForBackgroundSaves()) << "a failure is told once";

    ASSERT_TRUE(QFile::remove(blocked));
    // With the obstacle gone, FlushAll writes the value the failed save held; re-pointing the
    // hives then rereads it from disk.
    EXPECT_TRUE(Registry::FlushAll());
    Registry::SetHiveFiles(hiveFile, machineFile);
    Registry fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly(kSettingsKey));
    EXPECT_TRUE(fresh.ReadBool("IamRunning").value_or(false));
}

constexpr int kCrashValues = 1500;

QString crashValue(int generation, int index) {
    // crashValue(3, 7) is "generation 3 value 7 " six times over, so 1500 such values make every
    // generation's hive large.
    return QStringLiteral("generation %1 value %2 ").arg(generation).arg(index).repeated(6);
}

// Writes one complete generation of values; the crash test checks that a
// hive never holds parts of two generations.
bool writeGeneration(int generation, int signalFd) {
    Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return false;
    for (int i = 0; i < kCrashValues; ++i) reg.WriteString(QStringLiteral("Value%1").arg(i), crashValue(generation, i));
    reg.WriteInteger("Generation", generation);
    // The byte is sent after the values are set and before CloseKey saves them, so the n-th byte
    // means saves 1 to n−1 have finished.
    if (signalFd >= 0) {
        const char started = 'w';
        if (::write(signalFd, &started, 1) != 1) return false;
    }
    return reg.CloseKey();
}

// Twelve times, a forked child saves generation after generation until killed. The hive it leaves
// must load without damage or a leftover temporary file and must hold one generation whole.
TEST_F(RegistryTest, KilledWriterLeavesTheOldOrANewCompleteHive) {
    ASSERT_TRUE(writeGeneration(0, -1));
    for (int attempt = 0; attempt < 12; ++attempt) {
        SCOPED_TRACE(attempt);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            for (int generation = 1; generation < 100000; ++generation) {
                // _exit ends the child without running the test framework's teardown or static
                // destructors.
                if (!writeGeneration(generation, fds[1])) ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        // Let the child start a different number of saves each time, then
        // kill it while it is busy with the next one.
        const int savesToWaitFor = 1 + attempt % 4;
        // For attempt 6, 1 + 6 % 4 = 3 bytes are awaited; the third is sent before generation 3
        // saves, so at least generation 2 is on disk.
        int seen = 0;
        char byte;
        while (seen < savesToWaitFor && ::read(fds[0], &byte, 1) == 1) ++seen;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        // Fewer bytes than awaited means the child ended early; WIFSIGNALED confirms that the kill
        // ended it.
        ASSERT_EQ(seen, savesToWaitFor);
        ASSERT_TRUE(WIFSIGNALED(status));

        reloadFromDisk();
        Registry reg;
        EXPECT_TRUE(Registry::TakeDamage().empty());
        // The temporary file of the save that was cut short is cleared away.
        const QStringList leftovers = QDir(QFileInfo(Registry::UserHiveFile()).absolutePath())
                                          .entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
        ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
        const std::optional<int32_t> generation = reg.ReadInteger("Generation");
        ASSERT_TRUE(generation.has_value());
        // The saves before the last announced one were complete.
        EXPECT_GE(*generation, savesToWaitFor - 1);
        int mismatches = 0;
        for (int i = 0; i < kCrashValues; ++i) {
            if (reg.ReadString(QStringLiteral("Value%1").arg(i)) != crashValue(*generation, i)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
        reg.CloseKey();
        // Each attempt starts again from a whole generation 0, so the next child begins at
        // generation 1 over known contents.
        ASSERT_TRUE(writeGeneration(0, -1));
    }
}

}  // namespace
