#include "src/vexa/engine/track/vx_track_lifecycle.h"

#include "src/vexa/core/vx_node.h"
#include "src/vexa/engine/pipelines/vx_audio_receive_pipeline.h"
#include "src/vexa/engine/pipelines/vx_audio_send_pipeline.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

bool VXTrackChain::complete() const {
  for (const auto* field : pipelines) {
    if (field == nullptr || !*field) return false;
  }
  return !pipelines.empty();
}

bool VXLinkTrackChain(const std::string& track_name, const VXTrackChain& chain) {
  if (!chain.complete()) {
    RTC_LOG(LS_ERROR) << "link pipelines of track " << track_name
                      << " failed: a pipeline of the chain is missing";
    return false;
  }
  const size_t pairs = chain.pipelines.size() - 1;
  for (size_t i = 0; i < pairs; ++i) {
    VXPipeline* upstream = chain.pipelines[i]->get();
    VXPipeline* downstream = chain.pipelines[i + 1]->get();
    if (!upstream->link_pipeline(downstream)) {
      RTC_LOG(LS_ERROR) << "link " << upstream->name() << " and " << downstream->name()
                        << " failed";
      for (size_t j = 0; j < i; ++j) {
        chain.pipelines[j]->get()->unlink_pipeline(chain.pipelines[j + 1]->get());
      }
      return false;
    }
  }
  return true;
}

void VXUnlinkTrackChain(const VXTrackChain& chain) {
  for (size_t i = 0; i + 1 < chain.pipelines.size(); ++i) {
    VXPipeline* upstream = chain.pipelines[i]->get();
    VXPipeline* downstream = chain.pipelines[i + 1]->get();
    if (upstream != nullptr && downstream != nullptr) upstream->unlink_pipeline(downstream);
  }
}

namespace {

int32_t TrackChainMediaState(const VXTrackChain& chain, VXState state) {
  // The media pipelines, in chain order, without the network pipeline.
  std::vector<VXPipeline*> media;
  for (size_t i = 0; i < chain.pipelines.size(); ++i) {
    const bool is_net = chain.receive ? i == 0 : i + 1 == chain.pipelines.size();
    if (!is_net) media.push_back(chain.pipelines[i]->get());
  }
  int32_t result = kVXStateChangeSuccess;
  for (VXPipeline* pipeline : media) {
    if (pipeline == nullptr) continue;
    // The audio pipelines attach to their audio engine stream before kReady
    // and detach before kNull.
    if (state == kVXStateReady || state == kVXStateNull) {
      const bool ready = state == kVXStateReady;
      if (auto* send = dynamic_cast<VXAudioSendPipeline*>(pipeline)) {
        ready ? send->start() : send->stop();
      } else if (auto* receive = dynamic_cast<VXAudioReceivePipeline*>(pipeline)) {
        ready ? receive->start() : receive->stop();
      }
    }
    result = pipeline->set_state(state);
    // A failed or asynchronous change leaves the rest in its old state.
    if (result != kVXStateChangeSuccess) break;
  }
  return result;
}

void TrackChainNetState(uint32_t track_id, VXNetTransportPipeline* net, VXState state) {
  if (net != nullptr) net->set_receive_port_state(track_id, state);
}

}  // namespace

VXStateChangeReturn VXSetTrackChainState(uint32_t track_id, const VXTrackChain& chain,
                                         VXState state, const char* log_text) {
  RTC_LOG(LS_INFO) << log_text << track_id << " state:" << VXNodeStateName(state);
  if (chain.pipelines.empty() || !chain.net()) {
    RTC_LOG(LS_WARNING) << "config or net_pipeline is nullptr";
    return kVXStateChangeFailed;
  }
  auto* net = dynamic_cast<VXNetTransportPipeline*>(chain.net().get());
  int32_t result = kVXStateChangeSuccess;
  if (chain.receive) {
    if (state != kVXStatePlaying) TrackChainNetState(track_id, net, state);
    result = TrackChainMediaState(chain, state);
    if (state == kVXStatePlaying) TrackChainNetState(track_id, net, state);
  } else {
    if (state == kVXStatePlaying) {
      if (net != nullptr) net->update_send_side_params();
      TrackChainNetState(track_id, net, state);
    }
    result = TrackChainMediaState(chain, state);
    if (state != kVXStatePlaying) TrackChainNetState(track_id, net, state);
  }
  return static_cast<VXStateChangeReturn>(result);
}

}  // namespace vexa
