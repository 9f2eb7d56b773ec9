// NetworkProbeManager: measures the network path to a probe node of the
// service outside a call. A start opens a dedicated ICE data channel to the
// node (NetworkProbeConnectionManager), asks it for a probe with
// "startNetworkProbe", takes the node's downlink results, and reports both
// directions to the application (callback 96, through ProbeResultReporter)
// until the application stops it, media starts in the engine, 180000 ms pass
// or the probe path fails; the stop sends "stopNetworkProbe", closes the
// channel 3000 ms later and reports the reason (callback 97).
//
// Threads: StartNetworkProbe and the signaling-state updates run on the
// engine worker queue "rtc_worker_queue"; everything else runs on the
// signaling manager's "rtc_signaling_queue" (the work queue); the channel
// calls in on its own threads. One mutex guards the fields and is never held
// while the manager calls out. Posted closures are owner-guarded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "rtc/signaling/net_probe/network_probe_connection_observer.h"
#include "rtc/signaling/net_probe/probe_result_reporter.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class ICEChannelInterface;
class NetworkProbeConnectionManager;
class SignalingManager;
class TaskQueue;

namespace signaling {
struct SignalingRequestBase;
}  // namespace signaling
}  // namespace vedodado

namespace vexa {
class VXProbePipeline;
class VXProbeTransportFactory;
struct VXProbeConfig;
}  // namespace vexa

namespace vedodado {

// What the probe needs of the signaling manager.
class ProbeSignaling {
 public:
  virtual ~ProbeSignaling() = default;
  // A fresh, unstarted channel to the current node; null when none can be made.
  virtual std::unique_ptr<ICEChannelInterface> CreateProbeChannel() = 0;
  virtual std::shared_ptr<TaskQueue> GetSignalingQueue() = 0;
  // 0 disconnected, 1 connecting, 2 reconnecting, 3 connected, 4 reconnected,
  // 5 failed.
  virtual int32_t GetConnectionState() = 0;
  // False only when the signaling configuration switches detection off.
  virtual bool NetworkDetectEnabled() = 0;
  virtual int32_t GetRttEstimate() = 0;
};
std::shared_ptr<ProbeSignaling> MakeProbeSignaling(std::shared_ptr<SignalingManager> manager);

// Where the probe pipeline comes from: the engine's peer-connection factory
// (component 12), which lives above the signaling layer.
class ProbePipelineSource {
 public:
  virtual ~ProbePipelineSource() = default;
  // False while the engine has no peer-connection factory.
  virtual bool Available() = 0;
  // A new factory of the probe's RTP transport over the probe channel.
  virtual std::shared_ptr<vexa::VXProbeTransportFactory> NewTransportFactory() = 0;
  // Null when the factory cannot make one.
  virtual std::unique_ptr<vexa::VXProbePipeline> CreateProbePipeline(
      const vexa::VXProbeConfig& config) = 0;
};

class NetworkProbeManager : public NetworkProbeConnectionObserver, public OwnerGuard {
 public:
  // Start results.
  static constexpr int32_t kStartAccepted = 0;
  static constexpr int32_t kStartInvalid = 1;
  static constexpr int32_t kStartMediaStarted = 2;
  static constexpr int32_t kStartRunning = 3;
  // Stop reasons.
  static constexpr int32_t kStopByApplication = 0;
  static constexpr int32_t kStopTimeLimit = 1;
  static constexpr int32_t kStopConnectionFailed = 2;
  static constexpr int32_t kStopMediaStarted = 3;
  static constexpr int32_t kStopSetupFailed = 4;

  NetworkProbeManager(std::string app_id, std::shared_ptr<EngineContext> context);
  ~NetworkProbeManager() override;
  NetworkProbeManager(const NetworkProbeManager&) = delete;
  NetworkProbeManager& operator=(const NetworkProbeManager&) = delete;

  void SetSignaling(std::shared_ptr<ProbeSignaling> signaling);
  void SetProbePipelineSource(std::shared_ptr<ProbePipelineSource> source);
  bool HasSignaling();
  int32_t StartNetworkProbe(bool probe_uplink, int32_t uplink_kbps, bool probe_downlink,
                            int32_t downlink_kbps);
  void StopNetworkProbeImpl(int32_t reason);
  void Shutdown();
  void ReleaseResources();
  int32_t probe_state();

  // NetworkProbeConnectionObserver.
  void OnProbeConnected(const std::string& connection_id) override;
  void OnProbeDisconnected(int32_t reason) override;
  void OnProbeMessage(const std::string& type, const std::string& payload) override;
  void OnCurrChannelNodeChange(const AccessNodesInfo& info) override;

  // The result callback of the probe pipeline and the node's pushes (any
  // thread).
  void OnProbeResult(int32_t direction, int32_t quality, int32_t rtt, double lost_rate,
                     int32_t jitter, int32_t bitrate);

 private:
  void OnSignalingConnectionEvent(const BusEvent& event);
  void OnCallbackEvent(const BusEvent& event);
  void PostWork(std::function<void()> task, int64_t delay_ms = 0, int64_t task_id = -1);
  void CancelWork(int64_t task_id);
  void StartProbeImpl();
  void SendProbeRequest();
  void SendProbeSignalingMessage(std::shared_ptr<signaling::SignalingRequestBase> request);
  void OnStartAck(const std::string& text,
                  const std::shared_ptr<signaling::SignalingRequestBase>& request);
  void OnStopAck(const std::string& text,
                 const std::shared_ptr<signaling::SignalingRequestBase>& request);
  bool PostAck(int ack_type, const std::string& text,
               const std::shared_ptr<signaling::SignalingRequestBase>& request, int32_t* code);
  void OnSignalingProbeResultEvent(const std::string& body);
  void CreateProbePipeline();
  void StartProbePipeline(const std::shared_ptr<ProbePipelineSource>& source);
  // Stops and releases the pipeline (work queue).
  void ReleaseProbePipeline();
  void ScheduleTimeLimit();
  void ScheduleReportTick();
  void ScheduleDisabledReport(int32_t quality, int32_t uplink_kbps, int32_t downlink_kbps);
  void OnReportTick();
  void ReportResult(const ProbeReport& report);
  void ReportStopped(int32_t reason);

  std::string app_id_;
  std::shared_ptr<EngineContext> context_;
  std::mutex mutex_;  // guards the fields below
  std::shared_ptr<ProbeSignaling> signaling_;
  std::shared_ptr<TaskQueue> queue_;
  int32_t time_limit_ms_ = 180000;
  int32_t min_kbps_ = 100;
  int32_t max_kbps_ = 10000;
  int32_t default_kbps_ = 1000;
  int32_t report_period_ms_ = 2000;
  int32_t first_report_ms_ = 3000;
  bool probing_ = false;
  bool probe_uplink_ = true;
  bool probe_downlink_ = true;
  int32_t uplink_kbps_ = 0;
  int32_t downlink_kbps_ = 0;
  int32_t signaling_state_ = 0;
  bool media_started_ = false;
  int32_t probe_state_ = 0;
  std::unique_ptr<NetworkProbeConnectionManager> connection_;
  std::shared_ptr<ProbePipelineSource> pipeline_source_;
  // Made, used and released on the work queue only.
  std::unique_ptr<vexa::VXProbePipeline> probe_pipeline_;
  std::map<std::string, void (NetworkProbeManager::*)(const std::string&)> push_handlers_;
  int64_t disabled_report_task_;
  int64_t time_limit_task_;
  int64_t report_tick_task_;
  int64_t close_task_;
  int32_t next_tick_delay_ms_ = 3000;
  ProbeResultReporter reporter_;
};

}  // namespace vedodado
