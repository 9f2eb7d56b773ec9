// Entry points of the event reporter used by the public layer: invoke-status
// events and signaling events. The event reporter installs the sinks that
// record them in the engine's event log; until a sink is installed a report
// goes nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;

struct InvokeStatusReport {
  std::string session;     // session identity (room id "_" user id)
  std::string message;
  int32_t code = 0;
  std::string api_name;
  std::string stream_id;
  int32_t value = 0;
};

struct SignalingReport {
  std::string key;
  int32_t code = 0;
  std::string message;
  int32_t signaling_type = 0;
  std::string texts[4];
  int32_t numbers[4] = {0, 0, 0, 0};
  std::string extra;
};

using InvokeStatusSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const InvokeStatusReport&)>;
using SignalingSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const SignalingReport&)>;

void SetInvokeStatusSink(InvokeStatusSink sink);
bool SetInvokeStatusSinkIfUnset(InvokeStatusSink sink);
void SetSignalingReportSink(SignalingSink sink);
bool SetSignalingReportSinkIfUnset(SignalingSink sink);

// One invoke-status event (event id 47).
void ReportRtcInvokeStatus(const std::shared_ptr<EngineContext>& context, const std::string& session,
                           const std::string& message, int32_t code, const std::string& api_name,
                           const std::string& stream_id, int32_t value);
// One signaling event (event id 19).
void ReportRtcSignaling(const std::shared_ptr<EngineContext>& context, const SignalingReport& report);

// One ICMP ping result (event id 15): result code, host, IP text, mean
// round-trip time in ms and loss rate.
struct IcmpPingReport {
  int32_t result_code = 0;
  std::string host;
  std::string ip;
  int32_t rtt_ms = 0;
  float loss_rate = 0.0f;
};
using IcmpPingSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const IcmpPingReport&)>;
void SetIcmpPingSink(IcmpPingSink sink);
bool SetIcmpPingSinkIfUnset(IcmpPingSink sink);
void ReportRtcIcmpPingEvent(const std::shared_ptr<EngineContext>& context, int32_t result_code,
                            const std::string& host, const std::string& ip, int32_t rtt_ms,
                            float loss_rate);

// One error event (event id 46): the session key, the message text and the
// code.
struct ErrorReport {
  std::string key;
  std::string message;
  int32_t code = 0;
};
using ErrorReportSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const ErrorReport&)>;
void SetErrorReportSink(ErrorReportSink sink);
bool SetErrorReportSinkIfUnset(ErrorReportSink sink);
void ReportRtcError(const std::shared_ptr<EngineContext>& context, const std::string& key,
                    const std::string& message, int32_t code);

// The event of a signaling connection taken up by the ICE worker: the
// session key and the connection id.
using IceWorkerInvokeSink = std::function<void(const std::shared_ptr<EngineContext>&,
                                               const std::string& key,
                                               const std::string& connection_id)>;
void SetIceWorkerInvokeSink(IceWorkerInvokeSink sink);
bool SetIceWorkerInvokeSinkIfUnset(IceWorkerInvokeSink sink);
void ReportRtcIceWorkerInvoke(const std::shared_ptr<EngineContext>& context,
                              const std::string& key, const std::string& connection_id);

// One multi-link state event (event id 73) of a signaling channel.
struct MultiLinkStateReport {
  std::string message;
  int32_t status = 0;
  std::string connection_id;
};
using MultiLinkStateSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const MultiLinkStateReport&)>;
void SetMultiLinkStateSink(MultiLinkStateSink sink);
bool SetMultiLinkStateSinkIfUnset(MultiLinkStateSink sink);
void ReportRtcMultiLinkState(const std::shared_ptr<EngineContext>& context,
                             const std::string& message, int32_t status,
                             const std::string& connection_id);

}  // namespace vedodado
