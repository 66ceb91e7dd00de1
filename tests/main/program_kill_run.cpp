// The kill run against the program itself (tools/kill-test --program): the
// built `veltaro`, headless, with its automatic start on the simulated sine,
// is killed with SIGKILL many times over in every phase of a run, on a root
// folder of its own (HOME and XDG_* point into it), and started again. Not
// part of ctest: a sequence takes minutes to hours at a 60 s save interval.
//
//   program_kill_run --program <veltaro> --probe <kill_probe> --root <empty folder>
//                    --interval <save interval in s> --kills <n> [--seed <s>]
//
// Phases, a fifth of the kills each, in a random order:
//   start    at a random moment of the first 1.5 s
//   backup   a random 0-80 ms after a save record closed (the clock-aligned
//            interval boundary), when its values backup is being written
//   run      at a random moment of the run, once a value is on disk
//   stop     a random 0-150 ms after SIGTERM began the session-end stop
//   restore  with the automatic start off, while the restore dialog offers
//            the aborted run (after the backups were moved aside); the next
//            start must find the run again
// Every killed run's values are taken back from where the next starts put
// them (the rotation folders) or from its own file when its stop finished,
// and compared with what was on disk at the kill. Prints one line per life
// and the table; exits 1 when a value on disk was lost, more than one save
// record was lost, a file is corrupted or a dialog kill hid its run.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "store/backup_restore.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr int kPollMs = 5;

enum class Phase { Start, Backup, Run, Stop, Restore, Finish };
constexpr int kPhases = 5;

const char* Name(Phase phase) {
    switch (phase) {
    case Phase::Start: return "start";
    case Phase::Backup: return "backup";
    case Phase::Run: return "run";
    case Phase::Stop: return "stop";
    case Phase::Restore: return "restore";
    case Phase::Finish: return "finish";
    }
    return "?";
}

struct Options {
    QString program, probe, root;
    int interval = 1;
    int kills = 100;
    uint32_t seed = 0;
};

// What one life left behind as the runner saw it.
struct Life {
    Phase phase = Phase::Start;
    platform::TDateTime runStart = 0;  // the header start of its run; 0: no run began
    int64_t valuesSeen = 0;            // complete values on disk before the kill
    platform::TDateTime killedAt = 0;
    bool exited = false;     // it ended by itself before the kill (a finished stop)
    int pendingBefore = -1;  // restore phase: 1 when an aborted run waited to be offered
    int pendingAfter = -1;   // restore phase: 1 when the next start finds it again
};

// What came back of one run.
struct Found {
    int64_t values = 0;
    platform::TDateTime last = 0;
};

platform::TDateTime Now() { return platform::SystemLocalNow(); }

class Runner {
public:
    explicit Runner(const Options& o) : o_(o), random_(o.seed) {
        const QDir root(o.root);
        home_ = root.filePath("home");
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", home_);
        env_.insert("XDG_DATA_HOME", home_ + "/.local/share");
        env_.insert("XDG_CONFIG_HOME", home_ + "/.config");
        env_.insert("XDG_RUNTIME_DIR", root.filePath("run"));
        env_.insert("ALSA_CONFIG_PATH", root.filePath("asound.conf"));
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("VELTARO_LOOPBACK_ONLY", "1");
        for (const QString& folder : {home_ + "/.local/share", home_ + "/.config", home_ + "/Documents", root.filePath("run")})
            QDir().mkpath(folder);
        QFile::setPermissions(root.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile conf(root.filePath("asound.conf"));
        conf.open(QIODevice::WriteOnly);
        basis_ = home_ + "/.local/share/Veltaro_2026";
        user_ = home_ + "/Documents/Veltaro_2026";
    }

    bool SetUp() {
        return Probe({"--program-setup", QString::number(o_.interval), user_ + "/run.vtm"}) == "set up";
    }

    int Run() {
        std::vector<Phase> phases;
        for (int i = 0; i < o_.kills; ++i) phases.push_back(static_cast<Phase>(i % kPhases));
        std::shuffle(phases.begin(), phases.end(), random_);
        phases.push_back(Phase::Finish);
        bool autoStart = true;
        for (size_t i = 0; i < phases.size(); ++i) {
            const Phase phase = phases[i];
            const bool wantAutoStart = phase != Phase::Restore;
            if (wantAutoStart != autoStart) {
                if (Probe({"--program-autostart", wantAutoStart ? "1" : "0"}) != "set") return Fail("autostart not switched");
                autoStart = wantAutoStart;
            }
            Life life;
            life.phase = phase;
            if (phase == Phase::Restore) life.pendingBefore = Probe({"--program-pending"}) == "pending";
            if (!Live(life)) return 2;
            if (phase == Phase::Restore) life.pendingAfter = Probe({"--program-pending"}) == "pending";
            std::printf("life %zu, %s: run start %s, %lld values on disk, %s%s\n", i, Name(phase),
                        life.runStart > 0 ? qPrintable(platform::ToLocalQDateTime(life.runStart).toString("HH:mm:ss.zzz")) : "none",
                        static_cast<long long>(life.valuesSeen), life.exited ? "ended by itself" : "killed",
                        phase == Phase::Restore ? qPrintable(QStringLiteral(", aborted run pending before %1, after %2")
                                                                 .arg(life.pendingBefore).arg(life.pendingAfter))
                                                : "");
            std::fflush(stdout);
            lives_.push_back(life);
        }
        return Judge();
    }

private:
    int Fail(const char* why) {
        std::printf("failed: %s\n", why);
        return 2;
    }
    bool Refuse(const char* why) {
        std::printf("failed: %s\n", why);
        return false;
    }

    QString Probe(const QStringList& args) {
        QProcess probe;
        probe.setProcessEnvironment(env_);
        probe.start(o_.probe, args);
        probe.closeWriteChannel();
        if (!probe.waitForFinished(120000)) return QString();
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split('\n').last();
    }

    // The run this life began: a header backup that started after the
    // launch (the backups of the run before may still lie there).
    void Look(Life& life, platform::TDateTime launched) {
        const BackupScan scan = ScanBackupFolder(basis_);
        if (scan.headerFile.isEmpty() || scan.header.theData.start < launched) return;
        if (scan.header.theData.start != life.runStart) {
            life.runStart = scan.header.theData.start;
            life.valuesSeen = 0;
        }
        life.valuesSeen = std::max<int64_t>(life.valuesSeen, scan.completeValues);
    }

    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Polls until done() or the bound; false at the bound.
    bool Until(QProcess& program, Life& life, platform::TDateTime launched, const std::function<bool()>& done,
               int boundMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > boundMs || program.state() == QProcess::NotRunning) return false;
            QThread::msleep(kPollMs);
            Look(life, launched);
        }
        return true;
    }
    void Wait(QProcess& program, Life& life, platform::TDateTime launched, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && program.state() != QProcess::NotRunning) {
            QThread::msleep(std::min<qint64>(kPollMs, ms - clock.elapsed()));
            Look(life, launched);
        }
    }

    // The next boundary of the save interval after now, in milliseconds from now.
    int MsToNextBoundary() const {
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 msOfDay = now.time().msecsSinceStartOfDay();
        const qint64 step = static_cast<qint64>(o_.interval) * 1000;
        return static_cast<int>(step - msOfDay % step);
    }

    bool Live(Life& life) {
        QProcess program;
        program.setProcessEnvironment(env_);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QDir(o_.root).filePath("program.stderr"), QIODevice::Append);
        const platform::TDateTime launched = Now();
        program.start(o_.program, {});
        if (!program.waitForStarted(10000)) return Refuse("the program did not start");
        const int firstValueBound = (o_.interval + 30) * 1000 * 2;
        const auto hasValues = [&life] { return life.valuesSeen > 0; };
        switch (life.phase) {
        case Phase::Start: Wait(program, life, launched, Between(0, 1500)); break;
        case Phase::Backup:
            if (!Until(program, life, launched, hasValues, firstValueBound)) return Refuse("no values backup came");
            Wait(program, life, launched, MsToNextBoundary() + Between(0, 80));
            break;
        case Phase::Run:
            if (!Until(program, life, launched, hasValues, firstValueBound)) return Refuse("no values backup came");
            Wait(program, life, launched, Between(0, o_.interval * 1000 + 1000));
            break;
        case Phase::Stop:
        case Phase::Finish:
            if (!Until(program, life, launched, hasValues, firstValueBound)) return Refuse("no values backup came");
            Wait(program, life, launched, Between(0, 1000));
            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
            if (life.phase == Phase::Finish) {
                const bool ended = program.waitForFinished(30000);
                life.exited = ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
                life.killedAt = Now();
                if (!life.exited) return Refuse("the last life did not end by itself with exit 0");
                return true;
            }
            Wait(program, life, launched, Between(0, 150));
            break;
        case Phase::Restore: {
            // The dialog opens once the backups were moved aside: none left in
            // the base folder, the newest rotation folder holding them.
            if (life.pendingBefore == 1) {
                const auto movedAside = [this] {
                    return ScanBackupFolder(basis_).headerFile.isEmpty() && !NewestRotation().isEmpty() &&
                           ScanBackupFolder(NewestRotation()).restorable;
                };
                if (!Until(program, life, launched, movedAside, 60000)) return Refuse("the aborted run was not moved aside");
            }
            Wait(program, life, launched, Between(0, 2000));
            break;
        }
        }
        life.exited = program.state() == QProcess::NotRunning;
        life.killedAt = Now();
        program.kill();
        program.waitForFinished(10000);
        return true;
    }

    QString NewestRotation() const {
        QStringList folders = QDir(user_).entryList({"Backup_*"}, QDir::Dirs, QDir::Name);
        return folders.isEmpty() ? QString() : QDir(user_).filePath(folders.last());
    }

    // Every run that came back, by its start: from the rotation folders (as
    // the restore rebuilds it) and from the measurement files.
    std::map<double, Found> FoundRuns(int& corrupted) {
        std::map<double, Found> found;
        const auto take = [&found](const TDaten& file) {
            Found& f = found[file.GetStartTime()];
            const int32_t n = file.GetWerteAnzahl();
            if (n > f.values) f = Found{n, n > 0 ? file.GetWert(n - 1).TimeStamp : 0.0};
        };
        const QString target = QDir(o_.root).filePath("restored.vtm");
        for (const QString& name : QDir(user_).entryList({"Backup_*"}, QDir::Dirs, QDir::Name)) {
            const QString folder = QDir(user_).filePath(name);
            if (!ScanBackupFolder(folder).restorable) continue;
            QFile::remove(target);
            const RestoreResult result = RestoreFromBackup(folder, target);
            TDaten file;
            QString why;
            if (!result.ok || file.LoadFromFile(target, kLoadEverything, &why) != kLoadDone) {
                std::printf("corrupted: %s does not restore: %s%s\n", qPrintable(folder), qPrintable(result.error), qPrintable(why));
                ++corrupted;
                continue;
            }
            take(file);
        }
        QFile::remove(target);
        QDirIterator files(user_, QDir::Files);
        while (files.hasNext()) {
            const QFileInfo info(files.next());
            if (info.suffix().toLower() != "vtm") continue;
            if (info.size() == 0) continue;  // reserved by a start that was killed before its stop saved
            TDaten file;
            QString why;
            if (file.LoadFromFile(info.filePath(), kLoadEverything, &why) != kLoadDone) {
                std::printf("corrupted: %s: %s\n", qPrintable(info.filePath()), qPrintable(why));
                ++corrupted;
                continue;
            }
            take(file);
        }
        return found;
    }

    // Temporaries of interrupted writes and files set aside as damaged.
    int LeftoverFiles() const {
        static const QRegularExpression temporary(QStringLiteral("^\\..+\\.tmp-.{6}$"));
        int left = 0;
        QDirIterator it(home_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (temporary.match(name).hasMatch() || name.contains(".damaged-")) {
                std::printf("left over: %s\n", qPrintable(it.filePath()));
                ++left;
            }
        }
        return left;
    }

    int Judge() {
        int corrupted = 0;
        const std::map<double, Found> found = FoundRuns(corrupted);
        int withValues = 0, restored = 0, lostValues = 0, hidden = 0, dialogKills = 0;
        double lostMax = 0;
        int64_t recordsLostMax = 0;
        std::map<Phase, int> kills;
        for (const Life& life : lives_) {
            if (life.phase == Phase::Finish) continue;
            ++kills[life.phase];
            if (life.phase == Phase::Restore && life.pendingBefore == 1) {
                ++dialogKills;
                if (life.pendingAfter != 1) {
                    ++hidden;
                    std::printf("hidden: a kill during the restore dialog left the next start nothing to offer\n");
                }
            }
            if (life.runStart <= 0) continue;
            const auto it = found.find(life.runStart);
            const Found f = it != found.end() ? it->second : Found{};
            if (life.valuesSeen > 0) {
                ++withValues;
                if (f.values >= life.valuesSeen) {
                    ++restored;
                } else {
                    ++lostValues;
                    std::printf("lost: run of %s had %lld values on disk, %lld came back\n",
                                qPrintable(platform::ToLocalQDateTime(life.runStart).toString("HH:mm:ss.zzz")),
                                static_cast<long long>(life.valuesSeen), static_cast<long long>(f.values));
                }
            }
            if (life.exited) continue;  // its stop finished: nothing was cut off
            // The measuring time after the last value that came back.
            const double lost = (life.killedAt - std::max(f.last, life.runStart)) * kSecondsPerDay;
            lostMax = std::max(lostMax, lost);
            // Records that closed before the kill and did not come back.
            const auto closed = [this](platform::TDateTime t) {
                return static_cast<int64_t>(std::floor(t * kSecondsPerDay / o_.interval + 1e-6));
            };
            const int64_t since = f.values > 0 ? closed(f.last) : closed(life.runStart);
            recordsLostMax = std::max(recordsLostMax, closed(life.killedAt) - since);
        }
        const Life& last = lives_.back();
        const auto it = found.find(last.runStart);
        const bool lastWhole = it != found.end() && it->second.values >= last.valuesSeen;
        if (!lastWhole) std::printf("the last run's own file does not hold its values\n");
        const int left = LeftoverFiles();
        std::printf("\nseed %u, save interval %d s\n", o_.seed, o_.interval);
        std::printf("| save interval | kills (start/backup/run/stop/restore dialog) | killed runs with values on disk | "
                    "restored | values lost | lost max | records lost max | restore dialog kills, run offered again | "
                    "corrupted | leftover files |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
        std::printf("| %d s | %d (%d/%d/%d/%d/%d) | %d | %d | %d | %.3f s | %lld | %d, %d | %d | %d |\n", o_.interval,
                    o_.kills, kills[Phase::Start], kills[Phase::Backup], kills[Phase::Run], kills[Phase::Stop],
                    kills[Phase::Restore], withValues, restored, lostValues, lostMax,
                    static_cast<long long>(recordsLostMax), dialogKills, dialogKills - hidden, corrupted, left);
        const bool ok = lostValues == 0 && hidden == 0 && corrupted == 0 && left == 0 && lastWhole && recordsLostMax <= 1;
        return ok ? 0 : 1;
    }

    Options o_;
    std::mt19937 random_;
    QProcessEnvironment env_;
    QString home_, basis_, user_;
    std::vector<Life> lives_;
};

bool ParseOptions(const QStringList& args, Options& o) {
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == "--program") o.program = value;
        else if (key == "--probe") o.probe = value;
        else if (key == "--root") o.root = value;
        else if (key == "--interval") o.interval = value.toInt();
        else if (key == "--kills") o.kills = value.toInt();
        else if (key == "--seed") o.seed = value.toUInt();
        else return false;
    }
    return !o.program.isEmpty() && !o.probe.isEmpty() && !o.root.isEmpty() && o.interval > 0 && o.kills > 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    options.seed = std::random_device{}();
    if (!ParseOptions(QCoreApplication::arguments(), options)) {
        std::fprintf(stderr, "usage: program_kill_run --program <veltaro> --probe <kill_probe> --root <empty folder> "
                             "--interval <s> --kills <n> [--seed <s>]\n");
        return 64;
    }
    Runner runner(options);
    if (!runner.SetUp()) {
        std::printf("failed: the program could not be set up\n");
        return 2;
    }
    return runner.Run();
}
