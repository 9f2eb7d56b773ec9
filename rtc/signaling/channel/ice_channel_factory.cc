#include "rtc/signaling/channel/ice_channel_interface.h"

namespace vedodado {

// The ICEChannel is not part of this build yet: no channel is made.
std::unique_ptr<ICEChannelInterface> ICEChannelFactory::CreateChannel(
    std::shared_ptr<EngineContext>, cricket::PortAllocator*, rtc::Thread*,
    std::shared_ptr<TaskQueue>, KcpSession*, const AccessNodeInfo&, int32_t, int32_t, bool) {
  return nullptr;
}

}  // namespace vedodado
