#pragma once
// Channel-wise closeness of two colours, for pixels that anti-aliasing blends.
#include <cstdlib>

#include "ui_kit/palette.h"

namespace test_support {

inline bool ColoursNear(TColor32 a, TColor32 b, int tolerance) {
    for (int shift : {0, 8, 16, 24}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

}  // namespace test_support
