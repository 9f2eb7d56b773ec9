// Kept apart from the client's main file: the connection manager's header
// and the public API name different connection-state enumerations.
#include "rtc/signaling/ice_connection_manager.h"

namespace vedodado::testing {

void AllowLoopbackIce() { ICEConnectionManager::AllowLoopbackForTesting(true); }

}  // namespace vedodado::testing
