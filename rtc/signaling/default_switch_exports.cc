// The exported process-wide switches of the signaling client configuration.
#include "corvane/rtc_default_switches.h"
#include "rtc/signaling/config_stores.h"

void setDefaultEnableQuicGetAccess() { vedodado::SetDefaultEnableQuicGetAccess(); }
void setDefaultEnableKcpGetAccess() { vedodado::SetDefaultEnableKcpGetAccess(); }
void setDefaultEnableNetworkDetect() { vedodado::SetDefaultEnableNetworkDetect(); }
void setDefaultEnableKcpDataChannel() { vedodado::SetDefaultEnableKcpDataChannel(); }
