#include "remote/art_net_drive.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>

#include "remote/dmx_data.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// Why the output switched DMX off (texts of the text table): otherwise the
// tick on the options page just comes back off.
constexpr int32_t kOffPortInUse = 1323;
constexpr int32_t kOffNodeUnreachable = 1324;
constexpr int32_t kOffPollRefused = 1325;

constexpr int kPollAnswerMinMs = 50;
constexpr int kPollAnswerSpreadMs = 799;
constexpr int32_t kStatusSlotArtNet = 2;
const QString kOurStatus = QStringLiteral("Alles klar beim Veltaro");

sockaddr_in NodeAddress(in_addr address, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr = address;
    return to;
}

}  // namespace

TArtNetDrive::TArtNetDrive(TArtNetConfig config, QObject* parent) : QObject(parent), config_(std::move(config)) {
    tArtNet_.setInterval(kSendIntervalMs);
    tArtNetPoll_.setInterval(kPollIntervalMs);
    tArtNetPollAnswer_.setSingleShot(true);
    // Never before the delay that spreads the answers of many nodes.
    tArtNetPollAnswer_.setTimerType(Qt::PreciseTimer);
    connect(&tArtNet_, &QTimer::timeout, this, [this] { SendArtNetDmx(false); });
    connect(&tArtNetPoll_, &QTimer::timeout, this, [this] { PollArtNetNodes(); });
    connect(&tArtNetPollAnswer_, &QTimer::timeout, this, [this] { PollAnswerTimer(); });
    socket_.onDatagram = [this](const TArtNetDatagram& d) { ArtNetServerUDPRead(d); };
}

TArtNetDrive::~TArtNetDrive() {
    if (Running()) StopArtNet();
}

std::vector<in_addr> TArtNetDrive::LocalAddresses() const {
    if (config_.localAddresses) return *config_.localAddresses;
    std::vector<in_addr> addresses;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return addresses;
    for (const ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_UP) == 0) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == IN_LOOPBACKNET) continue;
        addresses.push_back(address);
    }
    freeifaddrs(all);
    return addresses;
}

void TArtNetDrive::StartArtNet() {
    TDMXData* dmx = dmxData.load();
    if (dmx == nullptr || !dmx->GetUseIt()) return;
    if (Running()) {
        // The options edit the node address while the output runs: the
        // status line names the node the packets now go to.
        if (dmx->GetIp() != nodeShown_) ShowNodeAddress(dmx->GetIp());
        return;
    }
    const std::vector<in_addr> addresses = LocalAddresses();
    if (addresses.empty()) return;
    CreateArtNetControl();
    if (!BindAll(addresses)) {
        // Cleared, so that the next settings apply does not try again until
        // the user switches DMX on.
        bindings_.clear();
        DropArtNetControl();
        SwitchOff(kOffPortInUse, QString::number(config_.port));
        return;
    }
    ShowNodeAddress(dmx->GetIp());
    PollArtNetNodes();
    if (!Running()) return;  // the search reached no network
    if (config_.timers) {
        tArtNet_.start();
        tArtNetPoll_.start();
    }
    artSendCounter_ = kRepeatTicks + 1;
    oldMol_ = 0;
    dmx->Reset();
}

// One wildcard socket carries every binding; the list keeps the local
// addresses the packets are sent from.
bool TArtNetDrive::BindAll(const std::vector<in_addr>& addresses) {
    bindings_.clear();
    if (!socket_.Open(config_.port)) return false;
    bindings_ = addresses;
    return true;
}

void TArtNetDrive::CreateArtNetControl() {
    artNetSetupMode_ = 0;
    if (!control_) {
        control_ = std::make_unique<TArtNetControl>();
        artNetControl.store(control_.get());
    }
}

void TArtNetDrive::DropArtNetControl() {
    artNetControl.store(nullptr);
    control_.reset();
    SetStatus(QStringLiteral("---"));
}

void TArtNetDrive::StopArtNet() {
    ArtNetOff();
    tArtNetPollAnswer_.stop();
    socket_.Close();
    bindings_.clear();
    DropArtNetControl();
}

void TArtNetDrive::ArtNetOff() {
    artNetSetupMode_ = 0;
    tArtNet_.stop();
    tArtNetPoll_.stop();
    SendArtNetDmx(true);
}

void TArtNetDrive::SwitchArtNet(int32_t argument) {
    if (argument == 1 || argument == 2)
        StartArtNet();
    else
        StopArtNet();
}

void TArtNetDrive::SetArtNetSetupMode(int32_t mode) {
    PostMainNotify(kNotifyArtNetSwitch, 1);
    artNetSetupMode_ = mode;
    SendArtNetDmx(false);
}

int32_t TArtNetDrive::MeasuringState() const {
    MainWindowServices* window = mainWindowServices();
    const int32_t show = dmxData.load()->GetDMXShow();
    if ((show & (kDmxShowPeak | kDmxShowLeq | kDmxShowLeqK)) == 0 || window == nullptr) return kDmxStateDark;
    int32_t state = -1;
    if (show & kDmxShowPeak) state = std::max(state, window->GetLimitState(kLimitQuantityPeak));
    if (show & kDmxShowLeq) state = std::max(state, window->GetLimitState(kLimitQuantityLeq));
    if (show & kDmxShowLeqK) state = std::max(state, window->GetLimitState(kLimitQuantityLeqK));
    return state;
}

int32_t TArtNetDrive::PickState() {
    MainWindowServices* window = mainWindowServices();
    if (window != nullptr && window->GetMessungLaeuft()) return MeasuringState();
    if (artNetSetupMode_ < 1) return kDmxStateNoMeasurement;
    if (artNetSetupMode_ == kSetupBlackoutOnce) {
        artNetSetupMode_ = 0;
        return kDmxStateDark;
    }
    if (artNetSetupMode_ == kSetupBlackout) return kDmxStateDark;
    return artNetSetupMode_;
}

void TArtNetDrive::SendArtNetDmx(bool force) {
    if (bindings_.empty() || dmxData.load() == nullptr || !Running()) return;
    int32_t state = PickState();
    if (force) state = kDmxStateDark;
    ++artSendCounter_;
    if (state != oldMol_ || artSendCounter_ > kRepeatTicks) {
        artSendCounter_ = 0;
        if (!SendToNode(state)) {
            SendFailed();
            return;
        }
    }
    oldMol_ = state;
}

bool TArtNetDrive::SendToNode(int32_t state) {
    TDMXData* dmx = dmxData.load();
    const std::optional<in_addr> node = ParseNodeIp(dmx->GetIp());
    if (!node) return false;
    return SendThroughBindings(NodeAddress(*node, config_.port), dmx->GetSendData(state));
}

// An address whose interface refuses the packet (a VPN's, say) leaves the
// others carrying it: only a packet that no binding carried has failed.
bool TArtNetDrive::SendThroughBindings(const sockaddr_in& to, const QByteArray& packet) {
    bool carried = false;
    for (const in_addr& binding : bindings_) carried = socket_.SendThrough(binding, to, packet) || carried;
    return carried;
}

// A node the program cannot reach stays unreachable: the output ends and DMX
// stays off until the user switches it on again.
void TArtNetDrive::SendFailed() {
    socket_.Close();
    StopArtNet();
    SwitchOff(kOffNodeUnreachable, dmxData.load()->GetIp());
}

// A limited broadcast leaves through the interface of its source address, so
// the poll goes out from every local address to search every network. A poll
// that reached no network ends the output as a failed send does: DMX is off,
// and the status line says so only when nothing goes out any more.
void TArtNetDrive::PollArtNetNodes() {
    TDMXData* dmx = dmxData.load();
    if (dmx == nullptr || !dmx->GetUseIt()) return;
    const sockaddr_in to = NodeAddress(config_.pollDestination, config_.port);
    bool sent = socket_.SetBroadcast(true) && SendThroughBindings(to, TArtNetControl::GetPoll());
    sent = socket_.SetBroadcast(false) && sent;
    if (!sent) {
        StopArtNet();
        SwitchOff(kOffPollRefused);
    }
}

void TArtNetDrive::ArtNetServerUDPRead(const TArtNetDatagram& datagram) {
    if (!control_) return;
    switch (TArtNetControl::GetCommand(datagram.data)) {
    case kOpPoll: QueuePollAnswer(datagram); break;
    case kOpPollReply: control_->CheckOpPollReply(datagram.data); break;
    default: break;
    }
}

// A burst of polls gets one answer, after a random delay that keeps many
// nodes from answering at the same moment.
void TArtNetDrive::QueuePollAnswer(const TArtNetDatagram& datagram) {
    artNetPollSource_ = PollSource{datagram.local, datagram.peer};
    pollAnswerDelayMs_ = kPollAnswerMinMs + std::uniform_int_distribution<int>(0, kPollAnswerSpreadMs)(random_);
    tArtNetPollAnswer_.start(pollAnswerDelayMs_);
}

void TArtNetDrive::PollAnswerTimer() {
    tArtNetPollAnswer_.stop();
    if (!Running() || !control_) return;
    const QByteArray reply =
        control_->AnswerToPoll(Ipv4Text(artNetPollSource_.local), 0, 0, 0, 1, kOurStatus);
    socket_.SendThrough(artNetPollSource_.local, artNetPollSource_.peer, reply);
}

// The reason stays with the DMX data for the options page; the status line
// shows it until the next status.
void TArtNetDrive::SwitchOff(int32_t reasonTextId, const QString& argument) {
    TDMXData* dmx = dmxData.load();
    if (dmx == nullptr) return;
    dmx->SwitchOff(reasonTextId, argument);
    // Kept as the text's id, so that the line follows a switch of the language.
    if (MainWindowServices* window = mainWindowServices()) window->SetStatusText(kStatusSlotArtNet, reasonTextId, {argument});
}

void TArtNetDrive::ShowNodeAddress(const QString& address) {
    nodeShown_ = address;
    SetStatus(QStringLiteral("ArtNet: ") + address);
}

void TArtNetDrive::SetStatus(const QString& text) {
    if (MainWindowServices* window = mainWindowServices()) window->SetStatusInfo(kStatusSlotArtNet, text);
}
