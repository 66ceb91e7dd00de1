/*
 * Supplies JackLibrary; the driver's init fails when it returns nullptr.
 */
#include "platform/jack_client.h"

namespace platform {

VELTARO_LATE_LIBRARY(JackLibrary, JackCalls, VELTARO_JACK_SONAME, VELTARO_JACK_CALLS)

}  // namespace platform
