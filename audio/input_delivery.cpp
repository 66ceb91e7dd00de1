#include "audio/input_delivery.h"

#include "ui_kit/shared_state.h"

InputDelivery CurrentInputDelivery() {
    const uint64_t snapshot = ringWritePos.Snapshot();
    return InputDelivery{IsInputRunning(), SampleRingPosition::StartsIn(snapshot),
                         SampleRingPosition::WrittenIn(snapshot)};
}

int64_t SamplesDeliveredSince(const InputDelivery& from, const InputDelivery& now) {
    if (now.starts != from.starts || now.written < from.written) return 0;
    return now.written - from.written;
}

bool DeliveredSince(const InputDelivery& from, const InputDelivery& now, double seconds, double share) {
    if (!from.running || !now.running || now.starts != from.starts) return false;
    return static_cast<double>(SamplesDeliveredSince(from, now)) >= share * seconds * kInputSamplesPerSecond;
}
