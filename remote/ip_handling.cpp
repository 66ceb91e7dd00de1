/*
 * Builds the list of local IPv4 addresses and keeps the user's per-entry use flags beside it.
 * TIPHelper reads addresses from getifaddrs, groups them by adapter, fills each adapter's details
 * from its sysfs folder and drops adapters whose status is not up, unknown or dormant. TIpHandling
 * holds that list unchanged after construction, with the flags kept in a parallel vector of
 * atomics of the same length, so every index into one is valid in the other. The choice can be
 * read and set by bit mask, by address or by adapter, and the adapter form also keeps chosen
 * adapters absent this run in missingAdapters_.
 */
#include "remote/ip_handling.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {

// Empty text when the file cannot be opened; trimmed drops the trailing newline sysfs files end
// with.
QString ReadSysfsText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // sysfs files are a line or two; a longer read would be no sysfs file.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// The description beside the adapter name: its alias when the user gave
// one, else the driver behind it, else the name itself.
QString AdapterDescription(const QString& folder, const QString& name) {
    const QString alias = ReadSysfsText(folder + QStringLiteral("/ifalias"));
    if (!alias.isEmpty()) return alias;
    const QFileInfo driver(folder + QStringLiteral("/device/driver"));
    // The driver link's last path part: a target ending in drivers/e1000e gives e1000e.
    if (driver.isSymLink()) return QFileInfo(driver.symLinkTarget()).fileName();
    return name;
}

// The adapter an address belongs to: the system names an address by its
// label, and a labelled one ("eth0:1") by its adapter's name and a suffix.
QString AdapterOfAddress(const char* label) {
    // Text before the first colon: "eth0:1" gives "eth0", and "eth0" stays "eth0".
    return QString::fromLocal8Bit(label).section(QLatin1Char(':'), 0, 0);
}

}  // namespace

// The index plus one is the number, so "unknown" (index 3) gives kOperUnknown 4 and "dormant"
// gives 5; 7 is the count of names in kNames.
int32_t OperStatusNumber(const QString& operstate) {
    static const char* const kNames[] = {"up", "down", "testing", "unknown", "dormant", "notpresent",
                                         "lowerlayerdown"};
    for (int32_t i = 0; i < 7; ++i)
        if (operstate == QLatin1String(kNames[i])) return i + 1;
    return 0;
}

bool IsListedOperStatus(int32_t status) {
    return status == kOperUp || status == kOperUnknown || status == kOperDormant;
}

TIPHelper::TIPHelper(QString sysfsNetRoot) : root_(std::move(sysfsNetRoot)) {}

TnetInfo TIPHelper::AdapterDetails(const QString& name) const {
    const QString folder = root_ + QLatin1Char('/') + name;
    TnetInfo entry;
    entry.adapter = name;
    entry.info = name + QStringLiteral(": ") + AdapterDescription(folder, name);
    // A missing operstate file reads as empty and gives 0, which IsListedOperStatus rejects.
    entry.status = OperStatusNumber(ReadSysfsText(folder + QStringLiteral("/operstate")));
    entry.isWifi = QFileInfo::exists(folder + QStringLiteral("/wireless")) ||
                   QFileInfo::exists(folder + QStringLiteral("/phy80211"));
    bool ok = false;
    // Adapters without a link report -1 or nothing at all.
    const qint64 mbit = ReadSysfsText(folder + QStringLiteral("/speed")).toLongLong(&ok);
    // Non-numbers, -1 and 0 all give 0; a positive value is kept as the Mbit/s figure, unscaled.
    entry.speedK = ok && mbit > 0 ? static_cast<uint64_t>(mbit) : 0;
    return entry;
}

bool TIPHelper::SetNetInfo(std::vector<TnetInfo>& list) const {
    list.clear();
    ifaddrs* all = nullptr;
    // On failure the list stays empty.
    if (getifaddrs(&all) != 0) return false;
    // getifaddrs lists addresses, not adapters: keep the adapters in the
    // order of their first address, and each adapter's addresses together.
    std::vector<QString> order;
    std::vector<std::vector<QString>> addresses;
    for (const ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        // Entries with no address or a family other than IPv4 are skipped.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
        const QString name = AdapterOfAddress(a->ifa_name);
        size_t index = 0;
        while (index < order.size() && order[index] != name) ++index;
        if (index == order.size()) {
            order.push_back(name);
            addresses.emplace_back();
        }
        addresses[index].push_back(QString::fromLatin1(text));
    }
    // Freed before the sysfs reads; every name and address needed later is already copied into
    // QStrings.
    freeifaddrs(all);
    for (size_t i = 0; i < order.size(); ++i) {
        // Details are read once per adapter and shared by all of its entries.
        TnetInfo details = AdapterDetails(order[i]);
        // Filtering by adapter drops all addresses of an adapter in an unlisted state at once.
        if (!IsListedOperStatus(details.status)) continue;
        for (const QString& ip : addresses[i]) {
            TnetInfo entry = details;
            entry.ipV4 = ip;
            list.push_back(entry);
        }
    }
    return true;
}

TIpHandling::TIpHandling() { FillNetList(); }

TIpHandling::TIpHandling(std::vector<TnetInfo> list)
    : netInfoList_(std::move(list)), selected_(netInfoList_.size()) {
    for (size_t i = 0; i < netInfoList_.size(); ++i) selected_[i].store(netInfoList_[i].selected);
}

bool TIpHandling::FillNetList() {
    const bool ok = TIPHelper().SetNetInfo(netInfoList_);
    // Atomics cannot be copied, so the flags are made anew, all false; earlier selections are
    // lost.
    selected_ = std::vector<std::atomic<bool>>(netInfoList_.size());
    // An empty list counts as failure too.
    return ok && !netInfoList_.empty();
}

int32_t TIpHandling::GetNumIps() const { return static_cast<int32_t>(netInfoList_.size()); }

bool TIpHandling::Valid(int32_t id) const { return id >= 0 && id < GetNumIps(); }

QString TIpHandling::GetIp(int32_t id) const { return Valid(id) ? netInfoList_[id].ipV4 : QString(); }

QString TIpHandling::GetInfo(int32_t id) const {
    return Valid(id) ? netInfoList_[id].info : QStringLiteral("Invalid Id: %1").arg(id);
}

bool TIpHandling::GetIpState(int32_t id) const { return Valid(id) && selected_[id].load(); }

void TIpHandling::SetIpState(int32_t id, bool flag) {
    if (Valid(id)) selected_[id].store(flag);
}

int32_t TIpHandling::GetNumActive() const {
    int32_t n = 0;
    for (const auto& flag : selected_) n += flag.load() ? 1 : 0;
    return n;
}

bool TIpHandling::IsUseIp() const { return GetNumActive() > 0; }

uint32_t TIpHandling::GetUseState() const {
    uint32_t mask = 0;
    for (size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i].load()) mask |= 1u << (i % 32);
    return mask;
}

void TIpHandling::SetUseState(uint32_t mask) {
    // The same wrap applies on reading, so bit 0 sets entries 0 and 32 alike.
    for (size_t i = 0; i < selected_.size(); ++i) selected_[i].store(((mask >> (i % 32)) & 1u) != 0);
    missingAdapters_.clear();
}

QStringList TIpHandling::GetUseAddresses() const {
    QStringList addresses;
    for (size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i].load() && !addresses.contains(netInfoList_[i].ipV4)) addresses.append(netInfoList_[i].ipV4);
    return addresses;
}

void TIpHandling::SetUseAddresses(const QStringList& addresses) {
    // An address held by several entries selects every one of them.
    for (size_t i = 0; i < selected_.size(); ++i) selected_[i].store(addresses.contains(netInfoList_[i].ipV4));
}

QStringList TIpHandling::GetUseAdapters() const {
    QStringList adapters;
    for (size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i].load() && !adapters.contains(netInfoList_[i].adapter)) adapters.append(netInfoList_[i].adapter);
    for (const QString& missing : missingAdapters_)
        if (!adapters.contains(missing)) adapters.append(missing);
    return adapters;
}

void TIpHandling::SetUseAdapters(const QStringList& adapters, const QStringList& addresses) {
    missingAdapters_.clear();
    std::vector<bool> select(netInfoList_.size(), false);
    for (const QString& adapter : adapters) {
        bool here = false, keepsAnAddress = false;
        for (const TnetInfo& entry : netInfoList_) {
            if (entry.adapter != adapter) continue;
            here = true;
            // Whether any of this adapter's current addresses was among the ticked ones decides
            // between selecting those only or all.
            keepsAnAddress = keepsAnAddress || addresses.contains(entry.ipV4);
        }
        if (!here) {
            if (!missingAdapters_.contains(adapter)) missingAdapters_.append(adapter);
            continue;
        }
        for (size_t i = 0; i < netInfoList_.size(); ++i)
            if (netInfoList_[i].adapter == adapter && (!keepsAnAddress || addresses.contains(netInfoList_[i].ipV4)))
                select[i] = true;
    }
    // select was sized from netInfoList_, which has the same length as selected_.
    for (size_t i = 0; i < selected_.size(); ++i) selected_[i].store(select[i]);
}

std::vector<TnetInfo> TIpHandling::Entries() const {
    std::vector<TnetInfo> copy = netInfoList_;
    for (size_t i = 0; i < copy.size(); ++i) copy[i].selected = selected_[i].load();
    return copy;
}
