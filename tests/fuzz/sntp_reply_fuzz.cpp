// A datagram that arrives for our SNTP request. Input: a control byte (bit 0:
// the datagram's originate time is made our send time, so that it can be an
// answer), 4 bytes of the local clock in seconds from a day in 2026 (signed,
// so that 1958 to 2094 and the NTP era change of 2036 are reached), 2 bytes
// of milliseconds the reply took to arrive, then the datagram. Only the
// server's answer to our request is taken; its time stamps read back as
// they were written, and the offset stays within the half era the nearest
// era reaches.
#include <QtEndian>

#include <cmath>
#include <cstring>

#include "remote/sntp_client.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr double kBaseMs = 46021.0 * 86400000.0;  // 2026-01-01 00:00 UTC, in ms since 1900
constexpr double kHalfEraMs = 2147483648.0 * 1000.0;
constexpr uint64_t kOneMsUnits = 4294968;  // a millisecond in NTP fraction units, rounded up

uint64_t StampAt(const QByteArray& packet, int offset) { return qFromBigEndian<uint64_t>(packet.constData() + offset); }

bool IsAnswerTo(const QByteArray& reply, uint64_t sent) {
    if (reply.size() < kSntpPacketSize) return false;
    const uint8_t first = static_cast<uint8_t>(reply[0]);
    const uint8_t stratum = static_cast<uint8_t>(reply[1]);
    return (first & 7) == 4 && (first >> 6) != 3 && stratum >= 1 && stratum <= 15 && StampAt(reply, 40) != 0 &&
           StampAt(reply, 24) == sent;
}

// What a stamp reads as, written again, is the stamp to within a millisecond.
void CheckStampReadsBack(uint64_t stamp, double referenceMs) {
    const double ms = MsFromNtpStamp(stamp, referenceMs);
    fuzz::Require(std::isfinite(ms) && std::abs(ms - referenceMs) <= kHalfEraMs + 1.0, "a stamp read outside its era");
    const uint64_t again = NtpStampFromMs(ms);
    const uint64_t apart = again > stamp ? again - stamp : stamp - again;
    fuzz::Require(std::min(apart, 0 - apart) <= kOneMsUnits, "a stamp does not read back as itself");
}

}  // namespace

static int TestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) {
        return 0;
    }
    int32_t localSeconds = 0;
    uint16_t delayMs = 0;
    std::memcpy(&localSeconds, data + 1, 4);
    std::memcpy(&delayMs, data + 5, 2);
    const double t1Ms = kBaseMs + localSeconds * 1000.0;
    const double t4Ms = t1Ms + delayMs;
    QByteArray reply = fuzz::Bytes(data + 7, size - 7);
    const uint64_t sent = NtpStampFromMs(t1Ms);
    if ((data[0] & 1) != 0 && reply.size() >= kSntpPacketSize) qToBigEndian<uint64_t>(sent, reply.data() + 24);
    const QByteArray received = reply;

    const std::optional<TSntpExchange> answer = SntpAnswerOf(reply, t1Ms, t4Ms);
    fuzz::Require(reply == received, "reading a reply changed it");
    fuzz::Require(answer.has_value() == IsAnswerTo(reply, sent), "a reply taken or left against the rules");
    if (!answer) {
        return 0;
    }
    fuzz::Require(answer->result == TSntpResult::Answer, "a taken reply is no answer");
    fuzz::Require(std::abs(static_cast<double>(answer->offsetMs)) <= kHalfEraMs + 1.0, "an offset beyond half an era");
    const double serverMs = MsSince1900(answer->serverUtc);
    fuzz::Require(std::isfinite(serverMs) && std::abs(serverMs - (t4Ms + answer->offsetMs)) <= 1.0,
                  "the server time is not the arrival plus the offset");
    CheckStampReadsBack(StampAt(reply, 32), t1Ms);
    CheckStampReadsBack(StampAt(reply, 40), t4Ms);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::WithinASecond(size, [&] { return TestOneInput(data, size); });
}
