#pragma once
// The wave format the ALSA wave tests open their devices with.
#include "platform/wave_audio.h"

namespace test_support {

// Two channels of 16-bit PCM at 48 kHz.
inline platform::WaveFormat StereoPcm16At48k() {
    platform::WaveFormat f;
    f.formatTag = platform::kWaveFormatPcm;
    f.channels = 2;
    f.samplesPerSec = 48000;
    f.bitsPerSample = 16;
    f.blockAlign = 4;
    f.avgBytesPerSec = 192000;
    return f;
}

}  // namespace test_support
