/*
 * Tests the adapter list: the names of interface operational states and which of them are listed,
 * adapter details read from a sysfs-style folder, the machine's own list, and a list built inside
 * a private network namespace. TIpHandling wraps a list of TnetInfo entries and keeps which ones
 * are ticked, as a 32-bit mask by position, as addresses, or as adapter names together with
 * addresses. The tests check that addresses and adapters still tick the right entries when the
 * list stands in another order. The namespace test forks, so that only a child leaves the real
 * network and sends its list back over a pipe.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "remote/ip_handling.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::vector<TnetInfo> Entries(int count) {
    std::vector<TnetInfo> list(count);
    for (int i = 0; i < count; ++i) list[i].ipV4 = QStringLiteral("10.0.0.%1").arg(i + 1);
    return list;
}

// A failed open records a fatal failure but returns only from this helper; the calling test goes
// on.
void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The seven known names number 1 to 7 in the order listed; the empty name and upper-case "UP" give
// 0, so matching is case-sensitive.
TEST(IpHandling, OperationalStatesAreNumberedAndOnlyUpUnknownAndDormantAreListed) {
    const struct {
        const char* text;
        int32_t number;
        bool listed;
    } cases[] = {{"up", 1, true},           {"down", 2, false},       {"testing", 3, false},
                 {"unknown", 4, true},      {"dormant", 5, true},     {"notpresent", 6, false},
                 {"lowerlayerdown", 7, false}, {"", 0, false},         {"UP", 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(OperStatusNumber(QString::fromLatin1(c.text)), c.number) << c.text;
        EXPECT_EQ(IsListedOperStatus(c.number), c.listed) << c.text;
    }
}

TEST(IpHandling, AdapterDetailsComeFromItsSysfsFolder) {
    QTemporaryDir root;
    // The phy80211 subfolder is what marks wlan0 as wireless; eth1 has none.
    QDir(root.path()).mkpath(QStringLiteral("wlan0/phy80211"));
    WriteText(root.filePath(QStringLiteral("wlan0/operstate")), "dormant\n");
    WriteText(root.filePath(QStringLiteral("wlan0/speed")), "866\n");
    WriteText(root.filePath(QStringLiteral("wlan0/ifalias")), "Stage Wi-Fi\n");
    QDir(root.path()).mkpath(QStringLiteral("eth1"));
    WriteText(root.filePath(QStringLiteral("eth1/operstate")), "up\n");
    WriteText(root.filePath(QStringLiteral("eth1/speed")), "-1\n");

    // The helper reads from root instead of its default folder, so the two adapters made above are
    // the only ones it sees.
    const TIPHelper helper(root.path());
    const TnetInfo wifi = helper.AdapterDetails(QStringLiteral("wlan0"));
    EXPECT_EQ(wifi.status, kOperDormant);
    EXPECT_TRUE(wifi.isWifi);
    EXPECT_EQ(wifi.speedK, 866u);
    EXPECT_EQ(wifi.info, QStringLiteral("wlan0: Stage Wi-Fi"));
    const TnetInfo wired = helper.AdapterDetails(QStringLiteral("eth1"));
    EXPECT_EQ(wired.status, kOperUp);
    EXPECT_FALSE(wired.isWifi);
    EXPECT_EQ(wired.speedK, 0u);  // no link
    // Without an ifalias file the adapter name fills both halves of the info text.
    EXPECT_EQ(wired.info, QStringLiteral("eth1: eth1"));
}

TEST(IpHandling, TheSystemListHoldsTheLoopbackAddressUnticked) {
    // The default list reads the machine's own adapters, so only loopback, the one address the
    // test relies on, is checked by value.
    TIpHandling handling;
    bool loopback = false;
    for (const TnetInfo& e : handling.Entries()) {
        if (e.ipV4 == QLatin1String("127.0.0.1")) {
            loopback = true;
            EXPECT_TRUE(e.info.startsWith(QLatin1String("lo: ")));
            EXPECT_EQ(e.status, kOperUnknown);
        }
        EXPECT_FALSE(e.selected);
        EXPECT_FALSE(e.ipV4.contains(QLatin1Char(':')));  // IPv4 only
    }
    EXPECT_TRUE(loopback);
    EXPECT_FALSE(handling.IsUseIp());
}

// Writes text to path; false when it cannot.
bool WriteProcFile(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A network namespace of its own for this (single-threaded, forked) process:
// root gets one directly, anyone else through a user namespace.
bool EnterOwnNetworkNamespace() {
    // Unsharing the network alone needs privilege; when it fails, a new user namespace is entered
    // along with it.
    if (unshare(CLONE_NEWNET) == 0) return true;
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    // An unprivileged process must write deny to setgroups before gid_map; the maps make the
    // caller root inside, which the ip commands need.
    return unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 && WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", "0 " + uid + " 1") &&
           WriteProcFile("/proc/self/gid_map", "0 " + gid + " 1");
}

// Exit code for a child that could not set up its namespace, so the parent skips the test instead
// of failing it.
constexpr int kNoNamespace = 77;

// The system list as "address|info" lines, read in a network namespace
// whose loopback adapter was given the addresses setUp adds.
std::optional<QStringList> SystemListInNamespace(const char* setUp) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    // Forked so that only the child changes namespace and the test process stays in the real
    // network.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // _exit keeps the child from running the exit handlers it copied from the parent.
        if (!EnterOwnNetworkNamespace() || std::system(setUp) != 0) _exit(kNoNamespace);
        std::vector<TnetInfo> list;
        if (!TIPHelper().SetNetInfo(list)) _exit(1);
        QByteArray lines;
        for (const TnetInfo& e : list) lines += (e.ipV4 + QLatin1Char('|') + e.info + QLatin1Char('\n')).toUtf8();
        const bool written = write(pipeEnds[1], lines.constData(), static_cast<size_t>(lines.size())) == lines.size();
        _exit(written ? 0 : 1);
    }
    // The parent closes its write end so that read sees end of file once the child exits;
    // otherwise the loop below would block.
    close(pipeEnds[1]);
    QByteArray lines;
    char piece[4096];
    for (ssize_t n; (n = read(pipeEnds[0], piece, sizeof piece)) > 0;) lines.append(piece, n);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal or without a namespace gives nullopt, which the caller turns into
    // a skip.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kNoNamespace) return std::nullopt;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return QString::fromUtf8(lines).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(IpHandling, EveryAddressOfAnAdapterIsListedUnderItsNameLabelledOrNot) {
    const std::optional<QStringList> list = SystemListInNamespace(
        "ip link set lo up && ip addr add 127.0.0.2/8 dev lo label lo:1 && ip addr add 127.0.0.3/8 dev lo");
    if (!list) GTEST_SKIP() << "no network namespace of our own on this system";
    ASSERT_EQ(list->size(), 3) << list->join(QStringLiteral(", ")).toStdString();
    const QString info = list->at(0).section(QLatin1Char('|'), 1);
    EXPECT_TRUE(info.startsWith(QLatin1String("lo: "))) << info.toStdString();
    EXPECT_EQ(list->at(0), QStringLiteral("127.0.0.1|") + info);
    EXPECT_EQ(list->at(1), QStringLiteral("127.0.0.2|") + info);
    EXPECT_EQ(list->at(2), QStringLiteral("127.0.0.3|") + info);
}

TEST(IpHandling, IdsOutsideTheListAreAnsweredWithoutEffect) {
    // Ids 0 to 2 exist, so 7 and -1 get the invalid text, an empty address or false, and the
    // setters leave the mask at 0.
    TIpHandling handling(Entries(3));
    EXPECT_EQ(handling.GetInfo(7), QStringLiteral("Invalid Id: 7"));
    EXPECT_EQ(handling.GetIp(7), QString());
    EXPECT_FALSE(handling.GetIpState(-1));
    handling.SetIpState(7, true);
    handling.SetIpState(-1, true);
    EXPECT_EQ(handling.GetNumActive(), 0);
    EXPECT_EQ(handling.GetUseState(), 0u);

    TIpHandling empty(std::vector<TnetInfo>{});
    EXPECT_EQ(empty.GetNumIps(), 0);
    EXPECT_FALSE(empty.IsUseIp());
    EXPECT_EQ(empty.GetUseState(), 0u);
}

// What is kept from one run to the next is the address: in a list where the
// adapters stand in another order it ticks the entry holding it, and an
// address no entry holds this run ticks nothing.
TEST(IpHandling, AddressesTickTheEntriesHoldingThemWhereverTheyStand) {
    TIpHandling before(Entries(3));
    before.SetIpState(2, true);
    const QStringList kept = before.GetUseAddresses();
    EXPECT_EQ(kept, QStringList{QStringLiteral("10.0.0.3")});

    std::vector<TnetInfo> reordered = Entries(3);
    std::swap(reordered[0], reordered[2]);
    TIpHandling after(reordered);
    after.SetUseAddresses(kept + QStringList{QStringLiteral("10.0.0.9")});
    EXPECT_TRUE(after.GetIpState(0));
    EXPECT_EQ(after.GetNumActive(), 1);
    EXPECT_EQ(after.GetUseAddresses(), kept);
    after.SetUseAddresses({});
    EXPECT_FALSE(after.IsUseIp());
}

// The choice kept from one run to the next is the adapter. Where it still
// holds a ticked address just those stay ticked; where the network gave it
// others, all of its addresses are; a chosen adapter that is not here is
// kept in the choice and named as missing, until a mask replaces the choice.
TEST(IpHandling, AdaptersTickTheirAddressesOfThisRun) {
    const auto entry = [](const char* adapter, const char* ip) {
        TnetInfo e;
        e.adapter = QLatin1String(adapter);
        e.ipV4 = QLatin1String(ip);
        return e;
    };
    // eth0 holds two addresses, so the cases can tell one ticked address apart from all of them.
    TIpHandling here({entry("lo", "127.0.0.1"), entry("eth0", "10.0.0.1"), entry("eth0", "10.0.0.2"),
                      entry("wlan0", "192.168.1.7")});
    const struct {
        QStringList adapters, addresses;
        QStringList ticked, missing;
    } cases[] = {
        {{"eth0"}, {"10.0.0.2"}, {"10.0.0.2"}, {}},
        {{"eth0"}, {"172.16.0.9"}, {"10.0.0.1", "10.0.0.2"}, {}},
        {{"eth1", "wlan0"}, {"172.16.0.9"}, {"192.168.1.7"}, {"eth1"}},
        {{}, {"10.0.0.1"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapters.join(' ').toStdString());
        here.SetUseAdapters(c.adapters, c.addresses);
        EXPECT_EQ(here.GetUseAddresses(), c.ticked);
        EXPECT_EQ(here.MissingAdapters(), c.missing);
        const QStringList chosen = here.GetUseAdapters();
        // Compared as sets, so the order of the chosen adapters does not matter.
        EXPECT_EQ(QSet<QString>(chosen.begin(), chosen.end()), QSet<QString>(c.adapters.begin(), c.adapters.end()));
    }
    here.SetUseAdapters({"eth1"}, {});
    // Mask 1 ticks entry 0, the lo adapter, and replaces the choice, so the missing eth1 is no
    // longer named.
    here.SetUseState(1u);
    EXPECT_EQ(here.GetUseAdapters(), QStringList{"lo"});
    EXPECT_TRUE(here.MissingAdapters().isEmpty());
}

TEST(IpHandling, TheMaskTicksEntriesByPositionModulo32) {
    TIpHandling three(Entries(3));
    // 5 is binary 101, ticking entries 0 and 2.
    three.SetUseState(5);
    EXPECT_TRUE(three.GetIpState(0));
    EXPECT_FALSE(three.GetIpState(1));
    EXPECT_TRUE(three.GetIpState(2));
    EXPECT_EQ(three.GetUseState(), 5u);
    EXPECT_EQ(three.GetNumActive(), 2);

    TIpHandling many(Entries(33));
    // Position 32 wraps to bit 0, so mask 1 ticks entries 0 and 32.
    many.SetUseState(1u);
    EXPECT_TRUE(many.GetIpState(0));
    EXPECT_TRUE(many.GetIpState(32));  // shares bit 0
    EXPECT_EQ(many.GetNumActive(), 2);
    // Only bit 31 is set, so entry 31 alone is ticked and the mask reads back unchanged.
    many.SetUseState(0x80000000u);
    EXPECT_TRUE(many.GetIpState(31));
    EXPECT_EQ(many.GetNumActive(), 1);
    EXPECT_EQ(many.GetUseState(), 0x80000000u);
}

}  // namespace
