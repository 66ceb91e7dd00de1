#pragma once
// The program's WASAPI layer as the audio tests set it up: started on the
// endpoints the simulated sound server lists, and put where the program
// looks for it.
#include <QString>

#include <gtest/gtest.h>

#include "audio/wasapi_devices.h"
#include "platform/wasapi_pulse.h"
#include "platform/window_messages.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"

namespace test_support {

// An endpoint of the simulated server with the server's defaults but for
// its id, its name and its direction.
inline platform::SimulatedEndpointSetup SimulatedEndpoint(const QString& id, const QString& friendlyName,
                                                          platform::DataFlow flow = platform::DataFlow::Capture) {
    platform::SimulatedEndpointSetup endpoint;
    endpoint.id = id;
    endpoint.friendlyName = friendlyName;
    endpoint.flow = flow;
    return endpoint;
}

// layer started on the endpoints listed now, notifying window, and put in
// as the program's layer.
inline ::testing::AssertionResult StartWasapiLayer(TWasAudio& layer, platform::WindowHandle window) {
    if (!layer.Init(window, WM_MAIN_NOTIFY, kNotifySessionEvent, 3))
        return ::testing::AssertionFailure() << "the WASAPI layer did not start";
    wasapiLayer.store(&layer);
    return ::testing::AssertionSuccess();
}

}  // namespace test_support
