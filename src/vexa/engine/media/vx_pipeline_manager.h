#pragma once

// The one object of a media engine that creates and retires its pipelines.
//
// It owns the node-factory map, the "VXNetWorker" thread with a task queue on
// it, and the network transport pipeline "net_transport_pipeline" all media
// pipelines share. It is the message manager of every media pipeline and, as
// a handler, forwards a clone of the engine-level message types to the event
// hub. Media pipelines are owned by their holders through shared handles
// whose deleter returns them here; every such handle must be dropped before
// the manager is destroyed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"

namespace rtc {
class Thread;
}

namespace vexa {

class VXEngineEventHub;
class VXTaskQueue;
class VXProbePipeline;
struct VXProbeConfig;

// A plain message manager; the base of every pipeline manager.
class VXPipelineManagerBase : public VXMessageManager {};

class VXPipelineManager : public VXPipelineManagerBase, public VXMessageHandler {
 public:
  // Message types built here.
  static constexpr int32_t kAudioReceivePipelineGone = 2;
  static constexpr int32_t kRtpTransportChanged = 1016;
  static constexpr int32_t kDecodeTick = 1018;
  static constexpr uint32_t kDecodeTickMs = 20;

  // The message types forwarded to the event hub, in subscription order.
  static const std::vector<int32_t>& ForwardedTypes();
  // The name a pipeline of `type` serving `id` gets; empty for other types.
  static std::string PipelineName(int32_t type, uint32_t id);

  VXPipelineManager(VXGlobalContext* global_context, rtc::Thread* network_thread,
                    rtc::Thread* worker_thread);
  ~VXPipelineManager() override;

  void set_event_hub(VXEngineEventHub* hub) { event_hub_.store(hub); }

  // Empty for a type outside 4..9 and for a configuration whose class does
  // not match its type.
  std::shared_ptr<VXPipeline> create_pipeline(std::shared_ptr<VXPipelineConfig> config);
  // The deleter of every handle create_pipeline gives out. Null is ignored.
  void release_pipeline(VXPipeline* pipeline);

  // A probe pipeline "probe_pipeline" on the manager's private probe router
  // (made on the first call). Drop it before the manager.
  std::shared_ptr<VXProbePipeline> create_probe_pipeline(const VXProbeConfig& config);

  int32_t set_net_transport_state(int32_t state);
  void update_rtp_transport(uint32_t track_id, VXRtpTransportInterface* transport);

  bool handle_message(const VXMessage& message) override;

  const VXNodeFactoryMap& node_factories() const { return node_factories_; }
  rtc::Thread* net_worker() const { return net_worker_.get(); }
  int32_t decode_pipeline_count() const { return decode_pipeline_count_.load(); }

  // Shared by every track the engine activates.
  std::shared_ptr<VXNetTransportPipeline> net_transport_pipeline;

 private:
  void post_decode_tick();
  void decode_tick();

  VXNodeFactoryMap node_factories_;
  VXGlobalContext* global_context_;
  rtc::Thread* network_thread_;
  rtc::Thread* worker_thread_;
  std::atomic<VXEngineEventHub*> event_hub_{nullptr};
  std::unique_ptr<rtc::Thread> net_worker_;
  std::atomic<int32_t> decode_pipeline_count_{0};
  std::unique_ptr<VXTaskQueue> task_queue_;
  std::unique_ptr<VXPipelineManagerBase> probe_manager_;
  // Guards task_queue_ between a tick on "VXNetWorker" posting the next one
  // and the destructor taking the queue away.
  std::mutex tick_mutex_;
};

}  // namespace vexa
