// The mode of the engine's signaling channel, for components that must not
// see the signaling manager's own header.
#pragma once

#include <cstdint>
#include <memory>

namespace vedodado {

class EngineContext;

// The channel-mode query of the signaling manager (component 29): 0, 1 or 2
// from the mode flags of its channel, 0 while it has no connection; -1 when
// the engine has no signaling manager.
int32_t SignalingChannelModeOf(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
