#pragma once
// A measuring input whose delivery a test scripts: whether it runs, and how
// many seconds of samples each look at it finds newly written.
#include <cmath>
#include <cstdint>

#include "audio/input_delivery.h"

namespace test_support {

struct ScriptedInput {
    bool running = true;
    double secondsPerLook = 1.0;
    InputDelivery delivery{true, 1, 0};

    InputDelivery Look() {
        delivery.running = running;
        if (running) delivery.written += std::llround(secondsPerLook * kInputSamplesPerSecond);
        return delivery;
    }
};

}  // namespace test_support
