#pragma once

// The lifecycle every track runs over its chain of pipelines: link, state
// changes, release. A chain lists the configuration's pipeline fields in link
// order; the network transport pipeline is first for receive tracks and last
// for send tracks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/engine/track/vx_track_config.h"

namespace vexa {

struct VXTrackChain {
  std::vector<std::shared_ptr<VXPipeline>*> pipelines;  // link order
  bool receive = false;
  std::shared_ptr<VXPipeline>& net() const {
    return receive ? *pipelines.front() : *pipelines.back();
  }
  bool complete() const;
};

// Links each adjacent pair upstream to downstream. A chain with a missing
// pipeline is refused before anything is linked; a failed link undoes the
// links made before it. Returns the new linked state.
bool VXLinkTrackChain(const std::string& track_name, const VXTrackChain& chain);
void VXUnlinkTrackChain(const VXTrackChain& chain);
// Tells the network pipeline and the media pipelines the state, in the order
// of the track's direction; the media pipelines' result.
VXStateChangeReturn VXSetTrackChainState(uint32_t track_id, const VXTrackChain& chain,
                                         VXState state, const char* log_text);

}  // namespace vexa
