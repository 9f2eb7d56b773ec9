// Event-reporter entry points of the signaling manager: sent-signaling
// records, configuration requests, results and phases, and the common
// part's signaling flag. Each call goes to the sink that the event reporter
// installs; until one is installed a call goes nowhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;

struct GetConfigReport {
  int64_t code = 0;
  std::string message;
  int64_t elapse_ms = 0;
  std::string host;
  int32_t kind = 0;  // 0 request, 1 response
  std::string config_id;
  int32_t cloud_proxy = 0;
};

struct GetConfigPhaseReport {
  int32_t phase = 0;
  std::string message;
  std::string host;
  int64_t elapse_ms = 0;
  std::string config_id;
  std::string proxy_server;
  int32_t proxy_phase_kind = 0;
  int32_t cloud_proxy = 0;
};

// Receiver of the calls below. Every operation has an empty default body.
class SignalingManagerReportSink {
 public:
  virtual ~SignalingManagerReportSink() = default;
  // Event id 70: five numbers about one sent message.
  virtual void OnSendSignaling(const std::shared_ptr<EngineContext>& /*context*/,
                               const std::string& /*key*/, int32_t /*a*/, int32_t /*b*/,
                               int32_t /*c*/, int32_t /*d*/, int32_t /*e*/) {}
  // Bool field 20 of the current session's common part.
  virtual void SetCommonField20(const std::shared_ptr<EngineContext>& /*context*/,
                                bool /*value*/) {}
  // Event id 2.
  virtual void OnGetConfig(const std::shared_ptr<EngineContext>& /*context*/,
                           const GetConfigReport& /*report*/) {}
  // Event id 3.
  virtual void OnGetConfigPhase(const std::shared_ptr<EngineContext>& /*context*/,
                                const GetConfigPhaseReport& /*report*/) {}
};

// Installs the sink (null uninstalls). Calls already running keep the sink
// they took.
void SetSignalingManagerReportSink(std::shared_ptr<SignalingManagerReportSink> sink);
bool SetSignalingManagerReportSinkIfUnset(std::shared_ptr<SignalingManagerReportSink> sink);

void ReportRtcSendSignaling(const std::shared_ptr<EngineContext>& context, const std::string& key,
                            int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
void SetCommonField20(const std::shared_ptr<EngineContext>& context, bool value);
void ReportRtcGetConfig(const std::shared_ptr<EngineContext>& context,
                        const GetConfigReport& report);
void ReportRtcGetConfigPhase(const std::shared_ptr<EngineContext>& context,
                             const GetConfigPhaseReport& report);

}  // namespace vedodado
