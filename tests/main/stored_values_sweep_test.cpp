// What the user chose stays chosen: every value the program stores is set
// off its default, the program goes through every path that applies or
// stores settings while the user changes nothing (each settings dialog
// confirmed unchanged and cancelled, the audio device dialog, the print
// dialog, a run, a language switch there and back, an exit and a restart),
// and the settings file is compared value by value with what was set.
//
// The values come from the program itself: the main window's settings table
// with its defaults, and, for the stores that keep no table (printer, report
// names, DMX, MIDI, SFTP, the preset copies), whatever a first life of the
// program wrote. A value added later is swept without a change here; only a
// value whose generic other value the program would refuse needs a line in
// kAccepted.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

#include <functional>
#include <map>
#include <set>

#include "main/main_window_fixture.h"
#include "support/full_hd_screen.h"
#include "main/program_settings.h"
#include "platform/printer_port.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/print_options_dialog.h"
#include "reports/sftp_manager.h"
#include "remote/web_server_fixture.h"
#include "settings/measurement_options_dialog.h"
#include "settings/options_dialog.h"
#include "settings/regulation_choice_dialog.h"
#include "audio/vu_meter_thread.h"
#include "store/measurement_store.h"
#include "support/loopback_listener.h"
#include "support/machine_lock.h"
#include "support/process_until.h"
#include "support/when_shown.h"
#include "remote/sftp_transfer.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"

namespace {

using platform::Registry;
using platform::RegistryValueType;
using test_support::MainWindowConcurrent;
using test_support::ProcessUntil;

const QString kProgramRoot = QStringLiteral("Software");

// The stored window placement fits the screen as it is.
const bool kFullHdScreen = test_support::UseFullHdScreen();

// One stored value: its key, its name as first written, its type and content.
struct Stored {
    QString key;
    QString name;
    RegistryValueType type = RegistryValueType::None;
    QVariant value;
};
// By key and name, without regard to case, as the settings file compares them.
using Hive = std::map<QString, Stored>;

QString Where(const QString& key, const QString& name) { return (key + QLatin1Char('\\') + name).toCaseFolded(); }
QString Where(const Stored& s) { return Where(s.key, s.name); }

QVariant ReadAs(const Registry& reg, const QString& name, RegistryValueType type) {
    switch (type) {
    case RegistryValueType::Integer: return reg.ReadInteger(name).value_or(0);
    case RegistryValueType::Boolean: return reg.ReadBool(name).value_or(false);
    case RegistryValueType::String: return reg.ReadString(name).value_or(QString());
    case RegistryValueType::Float: return reg.ReadFloat(name).value_or(0.0);
    case RegistryValueType::DateTime: return reg.ReadDateTime(name).value_or(0.0);
    case RegistryValueType::Binary: return reg.ReadBinaryData(name).value_or(QByteArray());
    case RegistryValueType::None: break;
    }
    return {};
}

void Collect(const QString& key, Hive& into) {
    Registry reg;
    if (!reg.OpenKeyReadOnly(key)) return;
    for (const QString& name : reg.GetValueNames()) {
        const RegistryValueType type = reg.GetDataType(name);
        into[Where(key, name)] = Stored{key, name, type, ReadAs(reg, name, type)};
    }
    for (const QString& sub : reg.GetKeyNames()) Collect(key + QLatin1Char('\\') + sub, into);
}

Hive ReadHive() {
    Hive hive;
    Collect(kProgramRoot, hive);
    return hive;
}

bool Write(const Stored& s) {
    Registry reg;
    if (!reg.OpenKey(s.key, true)) return false;
    bool ok = false;
    switch (s.type) {
    case RegistryValueType::Integer: ok = reg.WriteInteger(s.name, s.value.toInt()); break;
    case RegistryValueType::Boolean: ok = reg.WriteBool(s.name, s.value.toBool()); break;
    case RegistryValueType::String: ok = reg.WriteString(s.name, s.value.toString()); break;
    case RegistryValueType::Float: ok = reg.WriteFloat(s.name, s.value.toDouble()); break;
    case RegistryValueType::DateTime: ok = reg.WriteDateTime(s.name, s.value.toDouble()); break;
    case RegistryValueType::Binary: ok = reg.WriteBinaryData(s.name, s.value.toByteArray()); break;
    case RegistryValueType::None: break;
    }
    return reg.CloseKey() && ok;
}

QString Shown(const Stored& s) {
    switch (s.type) {
    case RegistryValueType::Integer: return QStringLiteral("%1 (0x%2)").arg(s.value.toInt()).arg(s.value.toUInt(), 0, 16);
    case RegistryValueType::Boolean: return s.value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case RegistryValueType::String: return QLatin1Char('"') + s.value.toString() + QLatin1Char('"');
    case RegistryValueType::Float:
    case RegistryValueType::DateTime: return QString::number(s.value.toDouble(), 'g', 17);
    case RegistryValueType::Binary: return QString::fromLatin1(s.value.toByteArray().toHex());
    case RegistryValueType::None: break;
    }
    return QStringLiteral("(none)");
}

bool Same(const Stored& a, const Stored& b) {
    // A Boolean and an integer 0/1 are one value to every reader.
    const auto asNumber = [](const Stored& s) {
        return s.type == RegistryValueType::Boolean || s.type == RegistryValueType::Integer;
    };
    if (asNumber(a) && asNumber(b)) return a.value.toInt() == b.value.toInt();
    return a.type == b.type && a.value == b.value;
}

RegistryValueType TypeOf(SettingKind kind) {
    switch (kind) {
    case SettingKind::Integer: return RegistryValueType::Integer;
    case SettingKind::Boolean: return RegistryValueType::Boolean;
    case SettingKind::String: return RegistryValueType::String;
    case SettingKind::Float: return RegistryValueType::Float;
    }
    return RegistryValueType::None;
}

// A value with no alternative the program takes on this machine, or one
// that is a marker rather than a choice: set as the program leaves it at
// rest, and told in the table.
struct Kept {
    const char* name;
    QVariant value;
    const char* why;
};
const std::vector<Kept>& KeptAtRest() {
    static const std::vector<Kept> kept = {
        {"IamRunning", false, "crash marker, true only while the program runs"},
        {"IOStart", false, "crash marker, true only while the audio input opens"},
        {"Laeuft", false, "crash marker, true only while a measurement runs"},
        {"Messung", 0, "crash marker, the phase of the last measurement (0 finished)"},
        {"IOMode", 0, "no ASIO driver and no WASAPI endpoint on the test machine: the wave interface is the only one"},
        {"tsUse", true, "the time server's ticks count only while it is used: kept on, so that they are swept"},
        {"forcePW", false, "a required password needs the password offered, allowPW, which the sweep turns off"},
    };
    return kept;
}

// Differences a path of the sweep requires, with why.
struct Allowed {
    const char* name;
    const char* why;
};
const std::vector<Allowed>& AllowedDifferences() {
    static const std::vector<Allowed> allowed = {
        {"Start", "the start time of the run the sweep makes"},
        {"LastProt", "the file of the run the sweep makes is the last measurement"},
        {"NCRunningNumber", "the report names' running number counts every measurement start"},
        {"HighRes", "the audio device dialog has no choice for it: always on after the dialog is confirmed"},
        {"SoundEXT", "the audio device dialog has no choice for it: always on after the dialog is confirmed"},
        {"PrintOutLangId", "the print-out language follows the program's language at every start and language choice"},
        {"DMX_USE", "the Art-Net output that cannot reach its node switches itself off, and that is saved; "
                    "no node answers on the test machine"},
        {"InfoPrint", "the report's Leq, short-term Leq and peak ticks start from the measurement's preset, whatever "
                      "the record said, and the print options confirmed store them"},
        {"UseIps", "the older starts' mask of list positions, written from the adapters listed at the save; "
                   "the ticks themselves are kept by adapter"},
    };
    return allowed;
}

// The regulation chosen and the copy of its file that is in force: written
// as the first life's choice left them, off their defaults (the user preset).
bool FollowsTheRegulation(const QString& name) {
    return name.startsWith(QLatin1String("Current"), Qt::CaseInsensitive) ||
           name.compare(QLatin1String("LastPresetId"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("LastPresetFile"), Qt::CaseInsensitive) == 0;
}

template <class T>
const T* Named(const std::vector<T>& list, const QString& name) {
    for (const T& entry : list)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) return &entry;
    return nullptr;
}

class StoredValuesSweep : public MainWindowConcurrent {
protected:
    void SetUp() override {
        ASSERT_TRUE(kFullHdScreen);
        // The program serves its encrypted page on the machine's one port
        // 443: a sweep of another clone's tests waits for this one's end.
        ASSERT_TRUE(port443_.Held()) << "the lock of port 443 could not be taken";
        MainWindowConcurrent::SetUp();
        SetIOSelectShow([](TIOSelect&) { return 1; });
    }
    void TearDown() override {
        if (window && window->GetMessungLaeuft()) window->StopMessung(2);
        SetModalRunner<TvtpOptionen>({});
        SetModalRunner<TOptionenMessung>({});
        SetModalRunner<TSelectMV>({});
        TPrintConfig::SetDialogRunner({});
        platform::SetPrintDialogAnswer({});
        MainWindowConcurrent::TearDown();
    }

    test_support::MachineLock port443_{"veltaro_tls_port_443", test_support::MachineLock::Wait::Yes};

    // --- the program's lives ---

    void StartProgram() {
        LoadStartupDisplaySettings();
        Start();
        window->show();
        // The stored window state follows the show once it reached the window system.
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
        // AutoStart is among the values swept: the run it starts ends as a user ends it.
        if (window->GetMessungLaeuft()) StopAndFinishRun();
    }
    void ExitProgram() {
        if (window->GetMessungLaeuft()) StopAndFinishRun();
        Exit();
    }
    QString userPfad;
    QTemporaryDir certificates;

    QAction* Item(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }

    // --- the values and their other values ---

    // A first life on an empty settings file, every settings dialog
    // confirmed, so that every store wrote its values; then the file is
    // read back. Leaves correction values of today in the default store.
    Hive FirstLife() {
        SetModalRunner<TGrundeinstellung>([](TGrundeinstellung&) { return 1; });
        StartProgram();
        userPfad = window->Fields().userPfad;
        TDaten& store = *defaultDaten.load();
        const platform::TDateTime now = platform::SystemLocalNow();
        for (int32_t weighting : {1, 2}) {
            store.SetKorrVal(weighting, 0.0);
            store.SetKorrTime(weighting, now);
        }
        store.SetKorrArt(0);
        store.SetCalVal(100.0);
        store.SetCalTime(now);
        ChooseRegulation();
        AnswerEach<TvtpOptionen>({1}, [this] { window->ShowOptionen(0, 0, 0); });
        AnswerEach<TOptionenMessung>({1}, [this] { window->EditUserPreset(); });
        Item("aSelectSC")->trigger();
        ExitProgram();
        SetModalRunner<TGrundeinstellung>([](TGrundeinstellung&) { return 0; });
        return ReadHive();
    }

    // The values a settings file holds: what the first life wrote, and every
    // value of the main window's table, with its default.
    Hive Defaults(const Hive& firstLife) {
        Hive values = firstLife;
        TProgramSettings settings;
        MainWindowFields fields;
        SettingsContext context{userPfad, QRect()};
        if (const QScreen* screen = QGuiApplication::primaryScreen()) context.workArea = screen->availableGeometry();
        for (const SettingBinding& b : SettingsTable(settings, fields, context)) {
            Stored& s = values[Where(kSettingsKey, b.name)];
            if (s.name.isEmpty()) s.name = b.name;
            s.key = kSettingsKey;
            s.type = TypeOf(b.kind);
            s.value = b.defaultValue;
        }
        return values;
    }

    // A regulation other than the user preset: the preset in force is then
    // a copy of its file, which the first life writes as the choice leaves it.
    void ChooseRegulation() {
        SetModalRunner<TSelectMV>([](TSelectMV& d) {
            d.Entries()->setCurrentIndex(d.Entries()->findText(QStringLiteral("DIN15905-5"), Qt::MatchContains));
            return 1;
        });
        window->aSelMVExecute();
        SetModalRunner<TSelectMV>({});
    }

    // The SFTP password as the program stores it: enciphered.
    static QString StoredSftpPassword() {
        TSFTPManager sftp;
        sftp.SetSavePW(true);
        sftp.SetPW(QStringLiteral("sweep-secret"));
        const QString scratch = kSettingsKey + QStringLiteral("\\SweepScratch");
        Registry reg;
        if (!reg.OpenKey(scratch, true)) return {};
        sftp.SaveToReg(&reg);
        const QString stored = reg.ReadString(QStringLiteral("SFTP_PW")).value_or(QString());
        reg.CloseKey();
        reg.DeleteKey(scratch);
        return stored;
    }

    // Values whose generic other value the program would not take, by name:
    // what the user can choose instead.
    std::map<QString, QVariant> Accepted() {
        const QString folder = dir.filePath("docs/sweep");
        QDir().mkpath(folder);
        EXPECT_TRUE(MakeTestCertificates(certificates, QStringLiteral("Zertifikat1")));
        return {
            {"Certfile", TestCertificateP12(certificates, false)},
            {"KeyData", "QZOr3VwS8rszRWayxm0oqNFI4nLMbQ=="},  // "Zertifikat1" enciphered
            {"RLZ", 2.0},
            {"ShowCmd", 3},
            {"DMX_IP", "10.254.77.2"},
            {"InfoPrint", 0x8A},
            {"GrafikPrint", 0x9D},
            {"EinzelPrint", 0x9C},
            {"PrintOutLangId", 2},
            {"NCUseSymPath", 0},
            {"SFTP_PW", StoredSftpPassword()},
            {"DisplayLayout", 0},  // light
            {"Lang", 1},           // German
            {"amb", 512},
            {"Precision", 1},
            {"clModePost", 2},
            {"clModePreset", 4098},
            {"Verzeichnis", folder},
            {"Dateiname", folder + "/sweep run.VTM"},
            {"LastProt", StoredMeasurement()},
            {"tsHost", "127.0.0.1"},
            {"IpPort", FreePort()},
            {"UseIpAddresses", "127.0.0.1"},
            {"UseIpAdapters", "lo"},
            {"UseIps", 1},
            {"WaveID", 1},
            {"WaveInName", platform::kSimulatedNoiseName},
            {"WaveOutID", 0},
            {"WaveOutName", platform::kSimulatedOutputName},
            {"InputAssign", 3},
            {"vuAssign", 3},
            {"ASIOGuid", "{0B6D3F2A-1C2D-4E5F-8A9B-0C1D2E3F4A5B}"},
            {"KalAsioGUID", "{1B6D3F2A-1C2D-4E5F-8A9B-0C1D2E3F4A5B}"},
            {"KalIOMode", 0},
            {"KalIOID", 1},
            {"KalIODev", platform::kSimulatedNoiseName},
            {"KalWasVol", 40},
            {"KorrWasVol", 41},
            {"AEMode", 4},
            // A run shows the levels its regulation monitors: Leq and the
            // short-term Leq stay among the four, in other places.
            {"Oben", 1},
            {"Mitte", 2},
            {"UntenL", 4},
            {"UntenR", 3},
            {"AELimit", 3},
            {"BlinkMode", 0x13},
            {"LineWidth", 3},
            {"CurrentPrinter", platform::kPdfPrinterName},
        };
    }

    static int FreePort() {
        const test_support::LoopbackListener probe;
        return probe.port();
    }

    // A value of the same type other than from.
    static QVariant OtherValue(const Stored& s) {
        switch (s.type) {
        case RegistryValueType::Integer: return s.value.toInt() + 1;
        case RegistryValueType::Boolean: return !s.value.toBool();
        case RegistryValueType::String:
            return s.value.toString().isEmpty() ? QStringLiteral("Sweep ") + s.name : s.value.toString() + QStringLiteral(" 2");
        case RegistryValueType::Float: return s.value.toDouble() + 0.5;
        case RegistryValueType::DateTime: return s.value.toDouble() - 1.0;
        case RegistryValueType::Binary: {
            QByteArray bytes = s.value.toByteArray();
            for (char& b : bytes) b = static_cast<char>(b ^ 1);
            return bytes;
        }
        case RegistryValueType::None: break;
        }
        return {};
    }

    // The settings file with every value off its default; printed.
    Hive SweptValues() {
        const Hive firstLife = FirstLife();
        Hive defaults = Defaults(firstLife);
        const std::map<QString, QVariant> accepted = Accepted();
        Hive swept;
        int kept = 0;
        int chosen = 0;
        for (const Kept& k : KeptAtRest()) {
            Stored marker{kSettingsKey, QString::fromLatin1(k.name),
                          k.value.typeId() == QMetaType::Bool ? RegistryValueType::Boolean : RegistryValueType::Integer,
                          k.value};
            if (!defaults.count(Where(marker))) defaults[Where(marker)] = marker;
        }
        for (const auto& [where, s] : defaults) {
            if (s.key.compare(platform::kSimulatedAudioKey, Qt::CaseInsensitive) == 0) continue;
            Stored other = s;
            if (const Kept* k = Named(KeptAtRest(), s.name)) {
                other.value = k->value;
                ++kept;
            } else if (const auto a = accepted.find(s.name); a != accepted.end() && s.key == kSettingsKey) {
                other.value = a->second;
            } else if (FollowsTheRegulation(s.name)) {
                // As the first life's choice of a regulation wrote it, not the
                // table's default: the choice and the copy in force agree.
                const auto written = firstLife.find(where);
                other.value = written != firstLife.end() ? written->second.value : s.value;
                ++chosen;
            } else {
                other.value = OtherValue(s);
            }
            swept[where] = other;
        }
        std::printf("[ sweep    ] %zu stored values: %zu set to another value, %d to the copy of the regulation "
                    "chosen, %d kept:\n",
                    swept.size(), swept.size() - static_cast<size_t>(kept + chosen), chosen, kept);
        for (const Kept& k : KeptAtRest()) std::printf("[ kept     ] %s: %s\n", k.name, k.why);
        for (const Allowed& a : AllowedDifferences()) std::printf("[ allowed  ] %s: %s\n", a.name, a.why);
        return swept;
    }

    void WriteHive(const Hive& values) {
        QFile::remove(dir.filePath("user.hive"));
        Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
        for (const auto& [where, s] : values) ASSERT_TRUE(Write(s)) << where.toStdString();
    }

    // Every difference between what was set and what the file holds now,
    // except those a path requires; printed with what was set.
    std::vector<QString> Differences(const Hive& set, const Hive& now, const QString& after) {
        std::vector<QString> found;
        for (const auto& [where, s] : set) {
            const auto n = now.find(where);
            if (n != now.end() && Same(s, n->second)) continue;
            if (Named(AllowedDifferences(), s.name)) continue;
            found.push_back(QStringLiteral("%1\\%2: %3 -> %4").arg(s.key, s.name, Shown(s),
                                                                 n == now.end() ? QStringLiteral("(gone)") : Shown(n->second)));
        }
        for (const auto& [where, n] : now)
            if (!set.count(where) && !Named(AllowedDifferences(), n.name))
                found.push_back(QStringLiteral("%1\\%2: (not set) -> %3").arg(n.key, n.name, Shown(n)));
        if (!after.isEmpty())
            for (const QString& d : found) std::printf("[ differs  ] after %s: %s\n", qPrintable(after), qPrintable(d));
        return found;
    }

    // --- the paths ---

    template <class Dialog>
    void AnswerEach(std::initializer_list<int> answers, const std::function<void()>& open) {
        for (const int answer : answers) {
            SetModalRunner<Dialog>([answer](Dialog&) { return answer; });
            open();
        }
        SetModalRunner<Dialog>({});
    }

    bool InputRuns() {
        return ProcessUntil(
            [this] {
                double p1 = 0, p2 = 0, r1 = 0, r2 = 0;
                if (TVuThread* vu = window->Workers().VuThread()) vu->getLevels(p1, p2, r1, r2);
                return r1 > 0.0001;
            },
            30000);
    }

    // As a user ends a run: stopped, the end dialog confirmed, and an upload
    // the swept settings ask for closed unfinished (no server listens).
    void StopAndFinishRun() {
        QPointer<QTimer> upload =
            test_support::WhenShown<TSFTPTransfer>([](TSFTPTransfer* transfer) { transfer->reject(); });
        window->StopMessung(3);
        if (window->EndDialogOpen()) window->FinishFromEndDialog(1);
        delete upload;
        ASSERT_FALSE(window->EndDialogOpen());
    }

    void RunStartedAndStopped() {
        ASSERT_TRUE(InputRuns());
        window->aMessungStartenExecute();
        ASSERT_TRUE(window->GetMessungLaeuft()) << MessageTexts().size() << " asked, the last: "
                                                << (MessageTexts().empty() ? std::string() : MessageTexts().back().toStdString());
        StopAndFinishRun();
        ASSERT_FALSE(window->GetMessungLaeuft());
    }

    void PrintDialogCancelled() {
        TPrintConfig::SetDialogRunner([](TfPrint&) { return 2; });
        window->PrintIt(lastProt, true);
        TPrintConfig::SetDialogRunner([](TfPrint&) { return 1; });
        platform::SetPrintDialogAnswer([](const QString&) { return QString(); });
        window->PrintIt(lastProt, true);
        TPrintConfig::SetDialogRunner({});
        platform::SetPrintDialogAnswer({});
    }

    void LanguageThereAndBack() {
        const int32_t was = language.load();
        for (const int32_t lang : {was == 1 ? 2 : 1, was}) {
            Item(lang == 1 ? "Deutsch1" : "English1")->trigger();
            ASSERT_TRUE(ProcessUntil([lang] { return language.load() == lang; }));
        }
    }

    // Every path that applies or stores settings, the user changing nothing;
    // after each, what it wrote at once that differs (what waits for the
    // exit shows there).
    void EveryPathUnchanged(const Hive& swept) {
        std::set<QString> seen;
        const auto step = [&](const QString& name, const std::function<void()>& path) {
            path();
            ASSERT_TRUE(Registry::FlushAll());
            for (const QString& d : Differences(swept, ReadHive(), QString()))
                if (seen.insert(d).second) std::printf("[ written  ] by %s: %s\n", qPrintable(name), qPrintable(d));
        };
        step(QStringLiteral("the start"), [] {});
        for (const int answer : {1, 2}) {
            const char* how = answer == 1 ? "confirmed" : "cancelled";
            step(QStringLiteral("the options %1").arg(how), [&] {
                AnswerEach<TvtpOptionen>({answer}, [this] { window->ShowOptionen(0, 0, 0); });
            });
            step(QStringLiteral("the basic settings %1").arg(how), [&] {
                AnswerEach<TGrundeinstellung>({answer}, [this] { window->ShowGrundeinstellung(); });
            });
            step(QStringLiteral("the measurement options %1").arg(how), [&] {
                AnswerEach<TOptionenMessung>({answer}, [this] { window->EditUserPreset(); });
            });
            step(QStringLiteral("the regulation choice %1").arg(how), [&] {
                AnswerEach<TSelectMV>({answer}, [this] { window->aSelMVExecute(); });
            });
            step(QStringLiteral("the audio device dialog %1").arg(how), [&] {
                SetIOSelectShow([answer](TIOSelect&) { return answer; });
                Item("aSelectSC")->trigger();
            });
        }
        step(QStringLiteral("a run started and stopped"), [this] { RunStartedAndStopped(); });
        step(QStringLiteral("the print dialog cancelled"), [this] { PrintDialogCancelled(); });
        step(QStringLiteral("a language switch there and back"), [this] { LanguageThereAndBack(); });
    }
};

TEST_F(StoredValuesSweep, NoPathChangesAValueTheUserChangedNot) {
    const Hive swept = SweptValues();
    WriteHive(swept);
    StartProgram();
    EveryPathUnchanged(swept);
    ExitProgram();
    const std::vector<QString> afterPaths = Differences(swept, ReadHive(), "the paths and an exit");
    StartProgram();
    ExitProgram();
    const std::vector<QString> afterRestart = Differences(swept, ReadHive(), "a restart");
    EXPECT_TRUE(afterPaths.empty()) << afterPaths.size() << " values changed";
    EXPECT_TRUE(afterRestart.empty()) << afterRestart.size() << " values changed";
}

// A capture and a playback device that ALSA lists before the simulated
// ones; writing the configuration again takes them away. ALSA reads the
// file the test's empty configuration points it at whenever it lists.
bool ListDevicesBeforeTheChosenOne(bool listed) {
    QFile conf(QString::fromLocal8Bit(qgetenv("ALSA_CONFIG_PATH")));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (listed)
        conf.write("pcm.veltaro_sweep_in {\n  type null\n  hint { show on description \"Sweep Capture\" }\n}\n"
                   "pcm.veltaro_sweep_out {\n  type null\n  hint { show on description \"Sweep Playback\" }\n}\n");
    return true;
}

// The same across restarts at which the device lists changed: a device
// listed before the chosen ones, then taken away again.
TEST_F(StoredValuesSweep, ADeviceListChangedAtARestartChangesNoValue) {
    const Hive swept = SweptValues();
    WriteHive(swept);
    StartProgram();
    ExitProgram();
    const Hive before = ReadHive();
    std::vector<QString> found;
    for (const bool listed : {true, false}) {
        ASSERT_TRUE(ListDevicesBeforeTheChosenOne(listed));
        StartProgram();
        ExitProgram();
        const std::vector<QString> now =
            Differences(before, ReadHive(), listed ? QStringLiteral("a restart with a device listed before the chosen one")
                                                   : QStringLiteral("a restart with that device gone again"));
        found.insert(found.end(), now.begin(), now.end());
    }
    EXPECT_TRUE(found.empty()) << found.size() << " values changed";
}

}  // namespace
