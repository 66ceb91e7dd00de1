/*
 * Keeps the light settings in three slots, slot 2 being the live one, and turns the live scenes
 * into ArtDmx packets. Registry loading, the address setters and a restore that changes the
 * address rebuild the packet header from the live addressing through InitArtDmxPacket, which also
 * calls Reset. GetSendData then copies the scene of the asked state into the data area only when
 * the state changed or a setup bit is set, and bumps the sequence byte on every call. The scene
 * editor writes channels through UpdateVal using modes 16 and up, which map to the same scenes as
 * states 0 and up.
 */
#include "remote/dmx_data.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/registry.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

const QString kRegNormal = QStringLiteral("DMX Normal");
const QString kRegWarn = QStringLiteral("DMX Warn");
const QString kRegOver = QStringLiteral("DMX Over");
const QString kRegNoMeasurement = QStringLiteral("DMX No Measurement");
const QString kRegSubNode = QStringLiteral("DMX_SUBNODE");
const QString kRegIp = QStringLiteral("DMX_IP");
const QString kRegShow = QStringLiteral("DMX_SHOW");
const QString kRegUniverse = QStringLiteral("DMX_UNI");
const QString kRegNode = QStringLiteral("DMX_NODE");
const QString kRegUse = QStringLiteral("DMX_USE");

// Same bits as the Settings default, used when the stored value is missing or negative.
constexpr int32_t kDefaultShow = kDmxShowPeak | kDmxShowLeq | kDmxShowLeqK;
// A state with any of bits 4 to 7 set is a setup state: its scene is copied into every packet, not
// just the first after a change.
constexpr int32_t kSetupBits = 0xF0;
// Byte positions in the ArtDmx packet: 18 header bytes plus 512 channels give the 530 of
// kArtDmxSize.
constexpr int kSequenceOffset = 12;
constexpr int kSubUniOffset = 14;
constexpr int kDmxNetOffset = 15;
constexpr int kDataOffset = 18;

// The scene's 512 bytes as they lie in memory, for the registry's binary values.
QByteArray SceneBytes(const TDMXData::Scene& scene) {
    return QByteArray(reinterpret_cast<const char*>(scene.data()), static_cast<qsizetype>(scene.size()));
}

}  // namespace

std::optional<in_addr> ParseNodeIp(const QString& text) {
    in_addr address{};
    // inet_pton returns 1 only for a full dotted quad; 0 for other text and -1 for a bad family
    // both give nullopt.
    if (inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1) return std::nullopt;
    return address;
}

TDMXData::TDMXData() { InitArtDmxPacket(); }

// Only the live slot is stored; the dialog backups are not.
void TDMXData::SaveToReg(platform::Registry* reg) const {
    if (reg == nullptr) return;
    const Settings& s = current();
    reg->WriteBinaryData(kRegNormal, SceneBytes(s.outNormal));
    reg->WriteBinaryData(kRegWarn, SceneBytes(s.outWarn));
    reg->WriteBinaryData(kRegOver, SceneBytes(s.outOver));
    reg->WriteBinaryData(kRegNoMeasurement, SceneBytes(s.outNom));
    reg->WriteInteger(kRegSubNode, s.artNetSubNode);
    reg->WriteString(kRegIp, s.artNetIp);
    reg->WriteInteger(kRegShow, s.dmxShow);
    reg->WriteInteger(kRegUniverse, s.artNetUni);
    reg->WriteInteger(kRegNode, s.artNetNode);
    reg->WriteBool(kRegUse, s.useDMX);
}

// A stored scene of another length is not ours to guess at: the scene stays.
void TDMXData::LoadScene(const platform::Registry& reg, const QString& name, Scene& scene) {
    const std::optional<QByteArray> bytes = reg.ReadBinaryData(name);
    // The size check guarantees the memcpy below copies exactly the 512 bytes both sides hold.
    if (!bytes || bytes->size() != kDmxChannels) return;
    std::memcpy(scene.data(), bytes->constData(), scene.size());
}

// Values the program never writes (a sub-net beyond 16 bits, negative
// level-source bits, an address that is no IPv4 address) count as missing.
void TDMXData::LoadFromReg(const platform::Registry* reg) {
    if (reg == nullptr) return;
    Settings& s = current();
    LoadScene(*reg, kRegNormal, s.outNormal);
    LoadScene(*reg, kRegWarn, s.outWarn);
    LoadScene(*reg, kRegOver, s.outOver);
    LoadScene(*reg, kRegNoMeasurement, s.outNom);
    const std::optional<int32_t> subNet = reg->ReadInteger(kRegSubNode);
    // 0 when the value is missing or outside 0..0xFFFF.
    s.artNetSubNode = subNet && *subNet >= 0 && *subNet <= 0xFFFF ? static_cast<uint16_t>(*subNet) : 0;
    const std::optional<QString> ip = reg->ReadString(kRegIp);
    // The stored text is kept as it was read once it parses; otherwise the default node address is
    // used.
    s.artNetIp = ip && ParseNodeIp(*ip) ? *ip : kDefaultDmxIp;
    const std::optional<int32_t> show = reg->ReadInteger(kRegShow);
    s.dmxShow = show && *show >= 0 ? *show : kDefaultShow;
    // Only the low 8 bits are kept: a stored 300 becomes 44.
    s.artNetUni = static_cast<uint8_t>(reg->ReadInteger(kRegUniverse).value_or(0) & 0xFF);
    // Only the low 7 bits are kept: a stored 200 becomes 72.
    s.artNetNode = static_cast<uint8_t>(reg->ReadInteger(kRegNode).value_or(0) & 0x7F);
    s.useDMX = reg->ReadBool(kRegUse).value_or(false);
    // The header must carry the loaded sub-net, universe and node.
    InitArtDmxPacket();
}

void TDMXData::BackItUp(int32_t slot) {
    // Slot 2 is the live slot itself, so BackItUp(2) and RestoreBackUp(2) copy it onto itself.
    if (slot < 0 || slot > kCurrentSlot) return;
    slots_[slot] = current();
}

void TDMXData::RestoreBackUp(int32_t slot) {
    if (slot < 0 || slot > kCurrentSlot) return;
    // Compared before the overwrite: only these three fields go into the packet header, so only a
    // change to them needs a rebuild.
    const bool addressChanged = slots_[slot].artNetSubNode != current().artNetSubNode ||
                                slots_[slot].artNetUni != current().artNetUni ||
                                slots_[slot].artNetNode != current().artNetNode;
    current() = slots_[slot];
    if (addressChanged) InitArtDmxPacket();
}

// Editor modes are 16 plus the state number, so 19 (dark) has no scene and gives nullptr.
TDMXData::Scene* TDMXData::SceneOfMode(int32_t mode) {
    switch (mode) {
    case 16: return &current().outNormal;
    case 17: return &current().outWarn;
    case 18: return &current().outOver;
    case 20: return &current().outNom;
    default: return nullptr;
    }
}

void TDMXData::UpdateVal(int32_t mode, int32_t channel, int32_t value) {
    // Folds any mode into 0..63, negatives too: -48 and 80 both become 16, the normal scene.
    Scene* scene = SceneOfMode(((mode % 64) + 64) % 64);
    if (scene == nullptr || channel < 0 || channel >= kDmxChannels) return;
    (*scene)[static_cast<size_t>(channel)] = static_cast<uint8_t>(value & 0xFF);
}

// Takes state numbers and editor modes alike; a negative mode gives the normal scene, and one with
// no scene gives an all-zero scene.
TDMXData::Scene TDMXData::GetData(int32_t mode) const {
    if (mode < 0) return current().outNormal;
    switch (mode) {
    case 0: case 16: return current().outNormal;
    case 1: case 17: return current().outWarn;
    case 2: case 18: return current().outOver;
    case 4: case 20: return current().outNom;
    default: return Scene{};
    }
}

// The scene a state shows; nullptr for dark.
const TDMXData::Scene* TDMXData::SceneOfState(int32_t state) const {
    switch (state) {
    case kDmxStateNormal: return &current().outNormal;
    case kDmxStateWarn: return &current().outWarn;
    case kDmxStateOver: return &current().outOver;
    case kDmxStateNoMeasurement: return &current().outNom;
    default: return nullptr;
    }
}

QByteArray TDMXData::GetSendData(int32_t state) {
    // Setup modes copy afresh every time, so that live edits reach the lights.
    if ((state & kSetupBits) != 0 || state != oldMode_) {
        uint8_t* data = reinterpret_cast<uint8_t*>(artNetOut_.data()) + kDataOffset;
        // Only the low 4 bits choose the scene: state 0x11 is a setup state showing the warn
        // scene; dark, unknown states and negative states give a null scene and zeros.
        const Scene* scene = SceneOfState(state % 16);
        if (scene != nullptr)
            std::copy(scene->begin(), scene->end(), data);
        else
            std::fill_n(data, kDmxChannels, uint8_t{0});
    }
    const uint8_t sequence = static_cast<uint8_t>(artNetOut_[kSequenceOffset]);
    // The fresh header holds 0, so the first packet carries 1; after 255 the count goes back to 1,
    // so no sent packet carries 0.
    artNetOut_[kSequenceOffset] = static_cast<char>(sequence == 255 ? 1 : sequence + 1);
    // Remembered so the next call with the same state can skip the copy.
    oldMode_ = state;
    return artNetOut_;
}

void TDMXData::SetSubNode(int32_t subNet) {
    // Truncated to 16 bits, with no range check, before the header is rebuilt.
    current().artNetSubNode = static_cast<uint16_t>(subNet);
    InitArtDmxPacket();
}

void TDMXData::SetNode(int32_t net) {
    current().artNetNode = static_cast<uint8_t>(net & 0x7F);
    InitArtDmxPacket();
}

void TDMXData::SetUniverse(int32_t universe) {
    current().artNetUni = static_cast<uint8_t>(universe & 0xFF);
    InitArtDmxPacket();
}

void TDMXData::SetDMXShow(bool peak, bool leq, bool leqK) {
    current().dmxShow = (peak ? kDmxShowPeak : 0) | (leq ? kDmxShowLeq : 0) | (leqK ? kDmxShowLeqK : 0);
}

// The rebuild clears the data area; forgetting the last state makes the next
// packet copy its scene again, so the lights do not stay dark.
void TDMXData::InitArtDmxPacket() {
    artNetOut_ = QByteArray(kArtDmxSize, '\0');
    // Eight bytes: the seven letters plus the terminating NUL.
    std::memcpy(artNetOut_.data(), "Art-Net", 8);
    // Bytes 8 and 9 hold the opcode 0x5000, low byte first; bytes 10 and 11 the protocol version
    // 14, high byte first.
    artNetOut_[8] = 0x00;
    artNetOut_[9] = 0x50;
    artNetOut_[10] = 0;
    artNetOut_[11] = 14;
    // Physical port 1.
    artNetOut_[13] = 1;
    // Low 8 bits of sub-net times 16 OR universe: sub-net 1 with universe 3 gives 0x13, that is
    // 19.
    artNetOut_[kSubUniOffset] = static_cast<char>((current().artNetSubNode * 16 | current().artNetUni) & 0xFF);
    artNetOut_[kDmxNetOffset] = static_cast<char>(current().artNetNode);
    // Data length 0x0200, that is 512, high byte first.
    artNetOut_[16] = 2;
    artNetOut_[17] = 0;
    // The buffer was replaced with zeros, so the next GetSendData must copy a scene even if the
    // state is unchanged.
    Reset();
}

QString TDMXData::OffReason() const {
    // No text while the output runs or when nothing recorded a reason (text id 0).
    if (current().useDMX || offReason_.textId == 0) return QString();
    return FillTextArguments(GetLangText(offReason_.textId), {offReason_.argument});
}
