// The program as a process at the end of its session. A service manager or a
// shutdown sends SIGTERM and waits a few seconds before it kills; whatever
// state the program is in (idle, its start-up waiting for an answer,
// measuring, its own file or its base folder unwritable), it must end in
// order with exit code 0 within kSessionEndMs, ask nothing, and leave on
// disk every value it had. Also the automatic start on a read-only base
// folder measures on without waiting for a click, and a base folder that
// runs full and gets space again is told to the operator while the run
// loses nothing.
//
// Read-only and full folders are made in a mount namespace of the program's
// own, since the tests run as root, for whom a folder's permissions stop
// nothing; the test reaches those folders through /proc/<pid>/root and
// changes them with nsenter. Root needs no user namespace for it, and must
// not take one: in a user namespace that maps root alone, the clone in
// another user's home (mode 0700) is closed to it. Another user makes one
// (unshare -Urm). Where the system allows no such namespace, those cases
// are skipped with a message.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/date_time.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "reports/sftp_manager.h"
#include "store/crash_backups.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "support/peers.h"
#include "support/program_home.h"
#include "support/process_until.h"
#include "ui_kit/startup_settings.h"

namespace {

const QString kProgramPath = QStringLiteral(VELTARO_BINARY_DIR "/veltaro");
// What systemd gives a service between SIGTERM and SIGKILL is longer; the
// program promises five seconds.
constexpr qint64 kSessionEndMs = 5000;
constexpr int kWaitMs = 30000;  // bound of every wait for the program; only a fault reaches it
constexpr qint64 kValueBytes = 44;

using test_support::ProcessUntil;

// A port on 127.0.0.1 that nothing listens on: one the system just gave out
// and took back.
int ClosedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

class ProgramSessionEnd : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 0;
        static QCoreApplication app(argc, nullptr);
        ASSERT_TRUE(home.isValid());
        test_support::ProgramHome made;
        ASSERT_TRUE(test_support::MakeProgramHome(home.path(), QStringLiteral("offscreen"), made));
        env = made.env;
        basisPfad = made.basisPfad;
        userPfad = made.userPfad;
        target = QDir(userPfad).filePath("run.vtm");
        userHive = made.userHive;
        machineHive = made.machineHive;
    }

    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kWaitMs);
        }
    }

    // The settings a user made once: the simulated sine as input, English,
    // the basic settings confirmed, a fixed file name for the runs.
    void WriteSettings(bool autoStart, bool calibrated = true) {
        platform::Registry::SetHiveFiles(userHive, machineHive);
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteString("WaveInName", platform::kSimulatedSineName);
        reg.WriteBool("AutoStart", autoStart);
        reg.WriteBool("GrundEinstellung", true);
        reg.WriteBool("FileName", true);
        reg.WriteString("Dateiname", target);
        reg.WriteBool("OverWritePrompt", false);
        reg.WriteInteger("Lang", 2);
        ASSERT_TRUE(reg.CloseKey());
        ASSERT_TRUE(reg.OpenKey(platform::kSimulatedAudioKey, true));
        reg.WriteFloat("SineLevel", -20.0);
        ASSERT_TRUE(reg.CloseKey());
        // The default store holds what a start needs: one-second records, a
        // correction chosen and a calibration of today, so that no reminder
        // asks at the start.
        TDaten store;
        store.SetDrawInterval(1);
        store.SetKorrArt(0);
        if (calibrated) {
            store.SetCalVal(117.0);
            store.SetCalTime(platform::SystemLocalNow());
        }
        ASSERT_TRUE(store.SaveToFile(QDir(basisPfad).filePath("Default.vtm"), QString()));
    }

    // The settings as the program left them. A copy is read: loading a hive
    // clears away the temporary files of a save, and the program may be
    // saving its hive this very moment.
    platform::Registry SettingsNow() {
        const QString copy = QDir(home.path()).filePath("hive-read.hive");
        QFile::remove(copy);
        QFile::copy(userHive, copy);
        platform::Registry::SetHiveFiles(copy, machineHive);
        return platform::Registry();
    }

    std::optional<bool> ReadFlag(const QString& name) {
        platform::Registry reg = SettingsNow();
        if (!reg.OpenKey(kSettingsKey, false)) return std::nullopt;
        return reg.ReadBool(name);
    }

    QString ReadString(const QString& name) {
        platform::Registry reg = SettingsNow();
        if (!reg.OpenKey(kSettingsKey, false)) return QString();
        return reg.ReadString(name).value_or(QString());
    }

    // "Upload automatically" on, to a server on port of the loopback.
    void WriteAutomaticUpload(int port, bool storedPassword) {
        TSFTPManager sftp;
        sftp.SetHost(QStringLiteral("127.0.0.1"));
        sftp.SetPort(port);
        sftp.SetUser(QStringLiteral("someone"));
        sftp.SetSavePW(storedPassword);
        if (storedPassword) sftp.SetPW(QStringLiteral("secret"));
        sftp.SetAutoTrans(true);
        platform::Registry::SetHiveFiles(userHive, machineHive);
        platform::Registry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        sftp.SaveToReg(&reg);
        ASSERT_TRUE(reg.CloseKey());
    }

    QByteArray HiveBytes() {
        QFile hive(userHive);
        return hive.open(QIODevice::ReadOnly) ? hive.readAll() : QByteArray();
    }

    // Starts the program; with a set-up, that shell script runs first in a
    // user and mount namespace of the program's own.
    void Start(const QString& namespaceSetUp = QString()) {
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        if (namespaceSetUp.isEmpty()) {
            process.start(kProgramPath, {});
        } else {
            process.start(QStringLiteral("unshare"),
                          NamespaceSwitches() + QStringList{"sh", "-c", namespaceSetUp + QStringLiteral(" && exec \"$0\""),
                                                            kProgramPath});
        }
        ASSERT_TRUE(process.waitForStarted(kWaitMs));
    }

    // A mount namespace of its own; with a user namespace where the test
    // is not root.
    static QStringList NamespaceSwitches() {
        return ::geteuid() == 0 ? QStringList{QStringLiteral("-m")} : QStringList{QStringLiteral("-Urm")};
    }

    static std::string NoNamespaceReason() {
        return "no mount namespace allowed here (unshare " + NamespaceSwitches().join(QLatin1Char(' ')).toStdString() + ")";
    }

    // A namespace with the folder mounted as a tmpfs of size bytes.
    static bool NamespacesAllowed() {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), NamespaceSwitches() + QStringList{"sh", "-c", "mount -t tmpfs tmpfs /mnt"});
        return probe.waitForFinished(kWaitMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }

    // The program's view of a path inside its namespace.
    QString Inside(const QString& path) const {
        return QStringLiteral("/proc/%1/root%2").arg(process.processId()).arg(path);
    }

    // Runs a command in the program's namespaces.
    bool InNamespace(const QStringList& command) const {
        QProcess enter;
        enter.setProcessChannelMode(QProcess::MergedChannels);
        QStringList switches{"-t", QString::number(process.processId()), "-m"};
        if (::geteuid() != 0) switches << "-U" << "--preserve-credentials";
        enter.start(QStringLiteral("nsenter"), switches + command);
        const bool done =
            enter.waitForFinished(kWaitMs) && enter.exitStatus() == QProcess::NormalExit && enter.exitCode() == 0;
        if (!done) std::printf("%s: %s\n", qPrintable(command.join(' ')), enter.readAll().constData());
        return done;
    }

    // Everything the program wrote to stderr so far (its log).
    QString Log() {
        log += QString::fromLocal8Bit(process.readAllStandardError());
        return log;
    }

    bool LogSays(const QString& part) {
        return ProcessUntil([&] { return Log().contains(part) || process.state() == QProcess::NotRunning; }, kWaitMs) &&
               Log().contains(part);
    }

    // Complete values in the larger values backup of the base folder (as the
    // program sees it).
    qint64 ValuesBackedUp(const QString& base) const {
        qint64 values = 0;
        for (int32_t n : {1, 2}) {
            const QFileInfo file(QDir(base).filePath(WerteBackupName(n)));
            if (file.exists()) values = std::max(values, file.size() / kValueBytes);
        }
        return values;
    }

    bool BackedUpAtLeast(const QString& base, qint64 values) {
        return ProcessUntil([&] { return ValuesBackedUp(base) >= values || process.state() == QProcess::NotRunning; },
                            kWaitMs) &&
               ValuesBackedUp(base) >= values;
    }

    // SIGTERM; the program must end with exit code 0 within the promise.
    void Terminate() {
        ASSERT_EQ(process.state(), QProcess::Running) << Log().toStdString();
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(kWaitMs);
        const qint64 took = clock.elapsed();
        std::printf("SIGTERM to exit: %lld ms\n", static_cast<long long>(took));
        Log();
        ASSERT_TRUE(ended) << "still running " << kWaitMs << " ms after SIGTERM\n" << log.toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << log.toStdString();
        EXPECT_LE(took, kSessionEndMs);
    }

    // The next two starts, automatic and in German, upload nothing of their
    // own, so that only a start can name what the session before left for the
    // user; nobody is at the machine, and their log keeps what they say. The
    // first names it, the one after no longer.
    void ExpectOnlyTheNextStartToName(const QString& named) {
        platform::Registry::SetHiveFiles(userHive, machineHive);
        {
            platform::Registry reg;
            ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
            reg.WriteInteger("Lang", 1);
            reg.WriteBool("SFTP_AUTO", false);
            ASSERT_TRUE(reg.CloseKey());
        }
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "the next start" : "the start after it");
            log.clear();
            Start();
            // The start's checks come before its run.
            ASSERT_TRUE(ProcessUntil([&] { return ReadFlag("Laeuft") == true; }, kWaitMs)) << Log().toStdString();
            Terminate();
            EXPECT_EQ(log.contains(named), start == 0) << log.toStdString();
        }
    }

    // What a user set stays set, and the program is marked as ended.
    void ExpectSettingsKept() {
        EXPECT_EQ(ReadString("WaveInName"), platform::kSimulatedSineName);
        EXPECT_EQ(ReadString("Dateiname"), target);
        EXPECT_EQ(ReadFlag("GrundEinstellung"), true);
        EXPECT_EQ(ReadFlag("IamRunning"), false);
        TDaten store;
        ASSERT_EQ(store.LoadFromFile(QDir(basisPfad).filePath("Default.vtm"), kLoadHeaderOnly), kLoadDone);
        EXPECT_EQ(store.GetDrawInterval(), 1);
        EXPECT_EQ(store.GetKorrArt(), 0);
    }

    // A saved run: loads, holds at least values values, and none is missing
    // between its first and its last.
    static void ExpectRun(const QString& file, qint64 values, const QStringList& messageParts = {}) {
        TDaten run;
        QString why;
        ASSERT_EQ(run.LoadFromFile(file, kLoadEverything, &why), kLoadDone) << file.toStdString() << ": "
                                                                            << why.toStdString();
        const int32_t count = run.GetWerteAnzahl();
        EXPECT_GE(count, values) << file.toStdString();
        for (int32_t i = 1; i < count; ++i) EXPECT_EQ(run.GetWert(i).id, run.GetWert(i - 1).id + 1) << "at " << i;
        QStringList messages;
        for (int32_t i = 0; i < run.GetSmsCount(); ++i) messages << run.GetSms(i).meldung;
        for (const QString& part : messageParts) {
            EXPECT_TRUE(messages.join('\n').contains(part))
                << "no message with \"" << part.toStdString() << "\" in\n" << messages.join('\n').toStdString();
        }
    }

    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess process;
    QString log;
    QString userHive;
    QString machineHive;
    QString basisPfad;
    QString userPfad;
    QString target;
};

TEST_F(ProgramSessionEnd, WhileTheStartUpNoticeWaitsForAnAnswer) {
    WriteSettings(false);
    const QByteArray before = HiveBytes();
    Start();
    // The running marker is the last thing written before the notice shows.
    ASSERT_TRUE(ProcessUntil([&] { return ReadFlag("IamRunning") == true; }, kWaitMs)) << Log().toStdString();
    ASSERT_NE(HiveBytes(), before);
    Terminate();
    ExpectSettingsKept();
}

TEST_F(ProgramSessionEnd, WhileIdle) {
    WriteSettings(false);
    Start();
    ASSERT_TRUE(ProcessUntil([&] { return ReadFlag("IamRunning") == true; }, kWaitMs)) << Log().toStdString();
    // The notice gives up after its time-out; the start sequence then opens
    // the input, which leaves its marker behind cleared.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(ProcessUntil([&] { return ReadFlag("IOStart") == false; }, kWaitMs));
    // A second start's request to raise the window is answered by an event
    // loop; with nothing left to ask, the first one after the input opened
    // is the program's main loop.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(peers::PeerPath(QStringLiteral("instance_probe")), {QStringLiteral("VeltaroRun")});
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    ASSERT_EQ(QString::fromUtf8(second.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              QStringList({QStringLiteral("already running"), QStringLiteral("answered")}));
    std::printf("idle after %lld ms of the notice\n", static_cast<long long>(clock.elapsed()));
    Terminate();
    ExpectSettingsKept();
    EXPECT_FALSE(QFileInfo::exists(QDir(userPfad).filePath("Notstop0.vtm")));
}

// Without a valid calibration the start sequence stops at a message box
// that says so and waits for "Got It".
TEST_F(ProgramSessionEnd, WhileAMessageBoxOfTheStartUpWaitsForAnAnswer) {
    WriteSettings(false, false);
    Start();
    // After the notice's time-out the input is opened, just before the box.
    ASSERT_TRUE(ProcessUntil([&] { return ReadFlag("IOStart") == false; }, kWaitMs)) << Log().toStdString();
    Terminate();
    ExpectSettingsKept();
}

TEST_F(ProgramSessionEnd, WhileMeasuring) {
    WriteSettings(true);
    Start();
    ASSERT_TRUE(BackedUpAtLeast(basisPfad, 2)) << Log().toStdString();
    const qint64 backedUp = ValuesBackedUp(basisPfad);
    Terminate();
    ExpectSettingsKept();
    ExpectRun(target, backedUp, {QStringLiteral("Windows shut-down forces end of measurement")});
    ExpectRun(QDir(userPfad).filePath("Notstop0.vtm"), backedUp);
}

TEST_F(ProgramSessionEnd, WhileMeasuringIntoAFolderTurnedReadOnly) {
    if (!NamespacesAllowed()) GTEST_SKIP() << NoNamespaceReason();
    const QString own = QDir(home.path()).filePath("own");
    ASSERT_TRUE(QDir().mkpath(own));
    target = QDir(own).filePath("run.vtm");
    WriteSettings(true);
    Start(QStringLiteral("mount --bind '%1' '%1'").arg(own));
    ASSERT_TRUE(BackedUpAtLeast(basisPfad, 2)) << Log().toStdString();
    ASSERT_TRUE(InNamespace({"mount", "-o", "remount,bind,ro", own}));
    const qint64 backedUp = ValuesBackedUp(basisPfad);
    Terminate();
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to save the file %1").arg(target))) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    ExpectSettingsKept();
    // The stop's emergency copy, brought up to date by the finish, holds the run.
    ExpectRun(QDir(userPfad).filePath("Notstop0.vtm"), backedUp, {QStringLiteral("Windows shut-down")});
    EXPECT_FALSE(QFileInfo::exists(QDir(userPfad).filePath("Notstop1.vtm"))) << "one emergency copy per run";
}

// The measurement folder itself takes nothing: the run's one emergency copy
// goes to the data folder, where nobody looks for a measurement, and nobody
// was there to read where. The next start names it, in the user's language,
// and only once.
TEST_F(ProgramSessionEnd, WhileMeasuringIntoAReadOnlyMeasurementFolderTheNextStartNamesTheCopy) {
    if (!NamespacesAllowed()) GTEST_SKIP() << NoNamespaceReason();
    WriteSettings(true);
    Start(QStringLiteral("mount --bind '%1' '%1'").arg(userPfad));
    ASSERT_TRUE(BackedUpAtLeast(basisPfad, 2)) << Log().toStdString();
    ASSERT_TRUE(InNamespace({"mount", "-o", "remount,bind,ro", userPfad}));
    const qint64 backedUp = ValuesBackedUp(basisPfad);
    Terminate();
    const QString copy = QDir(basisPfad).filePath("Notstop0.vtm");
    ExpectRun(copy, backedUp, {QStringLiteral("Windows shut-down")});
    EXPECT_FALSE(QFileInfo::exists(QDir(basisPfad).filePath("Notstop1.vtm"))) << "one emergency copy per run";
    EXPECT_FALSE(QFileInfo::exists(target));

    ExpectOnlyTheNextStartToName(
        QStringLiteral("Beim Ende der Sitzung konnte die letzte Messung nicht unter ihrem Namen "
                       "gespeichert werden. Ihre Notfallkopie ist %1.")
            .arg(QDir::toNativeSeparators(copy)));
}

// With "upload automatically" on, the finish opens the transfer window, which
// waits for a password, a Repeat or a Cancel: at the session's end nobody
// gives one. The upload is left for the user, and the event list says so.
TEST_F(ProgramSessionEnd, WhileMeasuringWithAnAutomaticUploadNobodyCanAnswer) {
    const int port = ClosedLoopbackPort();
    ASSERT_GT(port, 0);
    struct Case {
        const char* what;
        bool storedPassword;
    };
    for (const Case& c : {Case{"no stored password", false}, Case{"a server that cannot be reached", true}}) {
        SCOPED_TRACE(c.what);
        target = QDir(userPfad).filePath(QStringLiteral("run-%1.vtm").arg(c.storedPassword));
        WriteSettings(true);
        WriteAutomaticUpload(port, c.storedPassword);
        log.clear();
        Start();
        // The backups are the new run's once it is marked running.
        ASSERT_TRUE(ProcessUntil([&] { return ReadFlag("Laeuft") == true; }, kWaitMs)) << Log().toStdString();
        ASSERT_TRUE(BackedUpAtLeast(basisPfad, 2)) << Log().toStdString();
        const qint64 backedUp = ValuesBackedUp(basisPfad);
        Terminate();
        if (HasFatalFailure()) return;
        ExpectSettingsKept();
        EXPECT_EQ(ReadString("SFTP_HOST"), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(ReadFlag("SFTP_AUTO"), true);
        const QString left = QStringLiteral("The session ended before the automatic SFTP upload: %1 was not "
                                            "uploaded; the upload is left to you.")
                                 .arg(QDir::toNativeSeparators(target));
        // The file keeps it for whoever opens the run later.
        ExpectRun(target, backedUp, {left});
        EXPECT_TRUE(log.contains(left)) << log.toStdString();
    }
}

// Nobody read at the session's end that the upload was left: the next start
// names the file, in the user's language, and only once.
TEST_F(ProgramSessionEnd, AnUploadLeftAtTheSessionEndIsNamedByTheNextStartOnce) {
    const int port = ClosedLoopbackPort();
    ASSERT_GT(port, 0);
    WriteSettings(true);
    WriteAutomaticUpload(port, false);
    Start();
    ASSERT_TRUE(ProcessUntil([&] { return ReadFlag("Laeuft") == true; }, kWaitMs)) << Log().toStdString();
    ASSERT_TRUE(BackedUpAtLeast(basisPfad, 2)) << Log().toStdString();
    Terminate();
    if (HasFatalFailure()) return;

    ExpectOnlyTheNextStartToName(
        QStringLiteral("Die Sitzung endete vor dem automatischen SFTP-Upload: %1 wurde nicht "
                       "hochgeladen; der Upload bleibt Ihnen überlassen.")
            .arg(QDir::toNativeSeparators(target)));
}

TEST_F(ProgramSessionEnd, WhileMeasuringWithTheBaseFolderTurnedReadOnly) {
    if (!NamespacesAllowed()) GTEST_SKIP() << NoNamespaceReason();
    WriteSettings(true);
    Start(QStringLiteral("mount --bind '%1' '%1'").arg(basisPfad));
    ASSERT_TRUE(BackedUpAtLeast(basisPfad, 2)) << Log().toStdString();
    // A file being written on the mount holds the remount off for a moment.
    ASSERT_TRUE(ProcessUntil([&] { return InNamespace({"mount", "-o", "remount,bind,ro", basisPfad}); }, kWaitMs));
    ASSERT_TRUE(LogSays(QStringLiteral("Crash protection OFF: no backup can be written in ") +
                        QDir::toNativeSeparators(basisPfad)))
        << log.toStdString();
    const qint64 backedUp = ValuesBackedUp(basisPfad);
    Terminate();
    EXPECT_TRUE(log.contains(QStringLiteral("Default.vtm"))) << "the settings of the next run were not saved, "
                                                                "and the log says so\n"
                                                             << log.toStdString();
    ExpectSettingsKept();
    ExpectRun(target, backedUp, {QStringLiteral("Crash protection OFF: no backup can be written in ") +
                                 QDir::toNativeSeparators(basisPfad)});
    EXPECT_EQ(ValuesBackedUp(basisPfad), backedUp) << "the backups on disk stay as they were";
}

// The calibration log lives in the base folder; an automatic start that
// cannot save it tells so and measures.
TEST_F(ProgramSessionEnd, AnAutomaticStartOnAReadOnlyBaseFolderMeasuresWithoutAClick) {
    if (!NamespacesAllowed()) GTEST_SKIP() << NoNamespaceReason();
    WriteSettings(true);
    Start(QStringLiteral("mount --bind '%1' '%1' && mount -o remount,bind,ro '%1'").arg(basisPfad));
    const QString protectionOff =
        QStringLiteral("Crash protection OFF: no backup can be written in ") + QDir::toNativeSeparators(basisPfad);
    ASSERT_TRUE(LogSays(protectionOff)) << log.toStdString();
    Terminate();
    ExpectSettingsKept();
    ExpectRun(target, 0, {protectionOff});
}

TEST_F(ProgramSessionEnd, ABaseFolderThatRunsFullIsToldAndTheBackupsResumeWithSpace) {
    if (!NamespacesAllowed()) GTEST_SKIP() << NoNamespaceReason();
    WriteSettings(true);
    const QString seed = QDir(home.path()).filePath("seed");
    ASSERT_TRUE(QDir().mkpath(seed));
    ASSERT_TRUE(QFile::rename(QDir(basisPfad).filePath("Default.vtm"), QDir(seed).filePath("Default.vtm")));
    Start(QStringLiteral("mount -t tmpfs -o size=2m tmpfs '%1' && cp '%2/Default.vtm' '%1/'").arg(basisPfad, seed));
    const QString base = Inside(basisPfad);
    ASSERT_TRUE(BackedUpAtLeast(base, 2)) << Log().toStdString();

    QFile filler(base + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, '\0');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    const QString off =
        QStringLiteral("Crash protection OFF: no backup can be written in ") + QDir::toNativeSeparators(basisPfad);
    ASSERT_TRUE(LogSays(off)) << log.toStdString();
    const qint64 whileFull = ValuesBackedUp(base);

    ASSERT_TRUE(QFile::remove(filler.fileName()));
    const QString back = QStringLiteral("Crash protection back: the backups are written in %1 again")
                             .arg(QDir::toNativeSeparators(basisPfad));
    ASSERT_TRUE(LogSays(back)) << log.toStdString();
    ASSERT_TRUE(BackedUpAtLeast(base, whileFull + 2)) << "the backups resume";
    const qint64 backedUp = ValuesBackedUp(base);
    Terminate();
    ExpectRun(target, backedUp, {off, back});
}

}  // namespace
