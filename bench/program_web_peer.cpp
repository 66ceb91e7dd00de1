// The two ends of bench/program_web_bench.sh, which measures the running
// program's web server and checks that the level engine kept its pace:
//
//   program_web_peer --web <port>
//       puts the web server of the settings in the current user hive on the
//       loopback address and port, prints "set"
//   program_web_peer --cycles <measurement file>
//       prints what the level engine recorded against what the clock
//       expected: save records, 125 ms level blocks per Leq interval, and the
//       lost-input events; exits 1 when anything was missed
#include <QCoreApplication>

#include <cmath>
#include <cstdio>

#include "platform/date_time.h"
#include "platform/registry.h"
#include "remote/ip_handling.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "ui_kit/startup_settings.h"

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerLevelBlock = 125.0;

// The address list's tick for 127.0.0.1, as the options dialog would set it.
uint32_t LoopbackMask() {
    const std::vector<TnetInfo> entries = TIpHandling().Entries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].ipV4 == QLatin1String("127.0.0.1")) return 1u << (i % 32);
    return 0;
}

int SetWebServer(int port) {
    const uint32_t mask = LoopbackMask();
    platform::Registry reg;
    if (mask == 0 || !reg.OpenKey(kSettingsKey, true)) return 2;
    reg.WriteInteger("UseIps", static_cast<int32_t>(mask));
    reg.WriteInteger("IpPort", port);
    if (!reg.CloseKey()) return 2;
    std::puts("set");
    return 0;
}

QString Clock(double when) { return platform::ToLocalQDateTime(when).toString(QStringLiteral("HH:mm:ss.zzz")); }

// Records on the interval grid from the first to the last: a record the
// engine never closed leaves a hole.
int CheckSaveRecords(const TDaten& run) {
    const std::vector<TSaveIT6> values = run.GetWerte();
    if (values.size() < 2) {
        std::printf("save records: %zu, too few to check\n", values.size());
        return 1;
    }
    const double intervalMs = run.GetDrawInterval() * 1000.0;
    const double spanMs = (values.back().TimeStamp - values.front().TimeStamp) * kMsPerDay;
    const long expected = std::lround(spanMs / intervalMs) + 1;
    std::printf("save records %s .. %s: expected %ld, got %zu\n", qPrintable(Clock(values.front().TimeStamp)),
                qPrintable(Clock(values.back().TimeStamp)), expected, values.size());
    return expected == static_cast<long>(values.size()) ? 0 : 1;
}

// A block's deviation is the clock's count of 125 ms level blocks minus the
// engine's, taken when the block closed. The input hands its samples over a
// buffer after they were due, so a close that comes just past the boundary
// may still wait for the last level block: one is tolerated, more means the
// engine fell behind.
constexpr long kToleratedDeviation = 1;

int CheckLeqBlocks(const TDaten& run) {
    long expectedAll = 0;
    long gotAll = 0;
    int behind = 0;
    for (int32_t i = 0; i < run.GetNumBlocks(); ++i) {
        TBlockDaten8 block;
        run.GetBlock(i, block);
        const long expected = std::lround((block.ende - block.start) * kMsPerDay / kMsPerLevelBlock);
        const long got = expected - block.valDif;
        std::printf("Leq block %d %s .. %s: expected %ld level blocks, got %ld, remark \"%s\"\n", block.id,
                    qPrintable(Clock(block.start)), qPrintable(Clock(block.ende)), expected, got,
                    qPrintable(block.remarkStr));
        if (std::labs(block.valDif) > kToleratedDeviation) ++behind;
        expectedAll += expected;
        gotAll += got;
    }
    std::printf("level blocks: expected %ld, got %ld; Leq blocks off by more than %ld: %d\n", expectedAll, gotAll,
                kToleratedDeviation, behind);
    return behind == 0 ? 0 : 1;
}

int CheckLostInput(const TDaten& run) {
    int lost = 0;
    for (int32_t i = 0; i < run.GetSmsCount(); ++i) {
        const TSMS event = run.GetSms(i);
        if (!event.meldung.startsWith(QLatin1String("Audio input lost"))) continue;
        std::printf("%s %s\n", qPrintable(Clock(event.zeitpunkt)), qPrintable(event.meldung));
        ++lost;
    }
    std::printf("lost-input events: %d\n", lost);
    return lost == 0 ? 0 : 1;
}

int CheckCycles(const QString& file) {
    TDaten run;
    QString why;
    if (run.LoadFromFile(file, kLoadEverything, &why) != kLoadDone) {
        std::printf("%s does not load: %s\n", qPrintable(file), qPrintable(why));
        return 2;
    }
    const int missed = CheckSaveRecords(run) + CheckLeqBlocks(run) + CheckLostInput(run);
    std::printf("level engine: %s\n", missed == 0 ? "no cycle missed" : "cycles missed");
    return missed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QStringLiteral("--web")) return SetWebServer(args[1].toInt());
    if (args.size() == 2 && args[0] == QStringLiteral("--cycles")) return CheckCycles(args[1]);
    std::fputs("usage: program_web_peer --web <port> | --cycles <measurement file>\n", stderr);
    return 64;
}
