#pragma once

// The pipeline the network probe measures the uplink and the downlink with,
// before or outside a call. It builds a private network transport pipeline
// ("probe_net_transport_pipeline") with one fixed audio send stream and one
// fixed audio receive stream, runs it over a transport the caller's factory
// makes, and reports the send side's measurements (message 1021) through a
// callback.
//
// Threads: every public operation blocks its caller while the work runs on
// the engine's worker thread (building, start, stop, destruction of the
// inner pipeline) or its network thread (transport creation and
// destruction); callers must not call in from those threads' own queued work
// while another operation of the same object runs. The result callback runs
// on the thread that dispatches message 1021.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "src/vexa/core/vx_pipeline.h"

namespace rtc {
class Thread;
}

namespace vexa {

class VXNetTransportPipeline;
class VXRtpTransportInterface;
class VXProbeChannel;

// What the transport factory gets: the probe channel and the leading fields
// of the probe settings.
struct VXProbeTransportRequest {
  VXProbeChannel* probe_channel = nullptr;
  bool channel_flag = false;
  bool uplink = false;
  int32_t uplink_value = 0;
};

class VXProbeTransportFactory {
 public:
  virtual ~VXProbeTransportFactory() = default;
  // The transport the probe runs over; the factory decides how it is freed.
  virtual std::shared_ptr<VXRtpTransportInterface> create(const VXProbeTransportRequest& request) = 0;
};

struct VXProbeConfig {
  bool channel_flag = false;  // set when the probe channel's mode is not 1
  bool uplink = false;
  int32_t uplink_value = 0;
  bool downlink = false;
  int32_t downlink_value = 0;
  VXProbeChannel* probe_channel = nullptr;  // not owned
  std::shared_ptr<VXProbeTransportFactory> transport_factory;
};

// (code, network score, uplink round-trip time, uplink loss rate, uplink
// jitter, estimated send bandwidth)
using VXProbeResultCallback = std::function<void(int, int, int, double, int, int)>;

class VXProbePipeline {
 public:
  virtual ~VXProbePipeline() = default;
  // 0 started; 2 a probe is already running (the callback is dropped).
  virtual int start_probe(VXProbeResultCallback callback) = 0;
  // 0 stopped; 2 no probe running.
  virtual int stop_probe() = 0;
};

class VXProbePipelineImpl : public VXPipeline, public VXProbePipeline {
 public:
  static constexpr int32_t kResultMessage = 1021;
  static constexpr uint32_t kUplinkId = 43981;
  static constexpr uint32_t kDownlinkId = 43982;

  VXProbePipelineImpl(const VXNodeFactoryMap* factories, VXGlobalContext* global_context,
                      const std::string& name, VXMessageManager* probe_manager,
                      rtc::Thread* network_thread, rtc::Thread* network_worker,
                      rtc::Thread* worker_thread, const VXProbeConfig& config);
  ~VXProbePipelineImpl() override;

  int start_probe(VXProbeResultCallback callback) override;
  int stop_probe() override;
  bool handle_message(const VXMessage& message) override;
  bool link_pipeline(VXPipeline* other) override;
  void unlink_pipeline(VXPipeline* other) override;

  VXNetTransportPipeline* inner_pipeline() const { return net_.get(); }
  const std::vector<uint32_t>& stream_ids() const { return stream_ids_; }
  bool running() const { return transport_ != nullptr; }

 private:
  void create_transport();
  void destroy_transport();
  void start_task();
  void stop_task();
  void fill_uplink_records();
  void fill_downlink_records();

  VXProbeConfig config_;
  std::unique_ptr<VXNetTransportPipeline> net_;
  std::shared_ptr<VXRtpTransportInterface> transport_;
  VXProbeResultCallback callback_;
  rtc::Thread* worker_thread_;
  rtc::Thread* network_thread_;
  std::vector<uint32_t> stream_ids_;
};

}  // namespace vexa
