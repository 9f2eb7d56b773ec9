#pragma once

// A pipeline chain for node tests: pusher -> node under test -> collector,
// the two ends owned by the pipeline, every node linked by push and Ready.
#include <memory>

#include "src/vexa/core/vx_pipeline.h"

namespace vexa {

template <class Collector>
void BuildPushChainForTest(VXPipeline* pipeline, VXNode* node, VXNode** pusher_out,
                           Collector** collector_out) {
  auto pusher = std::make_unique<VXNode>();
  auto collector = std::make_unique<Collector>();
  *pusher_out = pusher.get();
  *collector_out = collector.get();
  pipeline->add_node(std::move(pusher));
  pipeline->add_node(std::move(collector));
  if (node == nullptr) return;
  (*pusher_out)->link_to({}, node, {}, kVXLinkPush);
  node->link_to({}, *collector_out, {}, kVXLinkPush);
  for (VXNode* n : {*pusher_out, node, static_cast<VXNode*>(*collector_out)}) {
    n->set_state(kVXStateReady);
    n->set_ports_flag(true);
  }
}

}  // namespace vexa
