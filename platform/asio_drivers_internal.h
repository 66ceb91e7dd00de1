#pragma once
// The makers of the drivers behind the ASIO shape, for CreateAsioDriver.
#include <memory>

#include "platform/asio_driver.h"

namespace platform {

std::unique_ptr<AsioDriver> MakeJackAsioDriver();
// The JACK drivers gone while a request waited for their hung server, whose
// request threads wait on; each closes its client and ends once the server
// goes on or ends.
int JackRequestThreadsLeftBehind();
std::unique_ptr<AsioDriver> MakeSimulatedAsioDriver();

}  // namespace platform
