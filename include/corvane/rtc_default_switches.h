#pragma once

// Process-wide switches that force parts of the signaling client
// configuration on whenever an engine loads its cached configuration. Each
// call turns its switch on for the rest of the process; nothing turns one
// off. Network detection is on from the start.

#include "corvane/corvane_api.h"

// Fetch access information over QUIC.
CORVANE_EXTERN_C_API void setDefaultEnableQuicGetAccess();
// Fetch access information over KCP.
CORVANE_EXTERN_C_API void setDefaultEnableKcpGetAccess();
// Network detection on.
CORVANE_EXTERN_C_API void setDefaultEnableNetworkDetect();
// The KCP data channel for signaling.
CORVANE_EXTERN_C_API void setDefaultEnableKcpDataChannel();
