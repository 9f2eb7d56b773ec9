// The network-detection event of the event reporter (event id 72): one
// record per detector request and per result. The event reporter installs
// the sink that records it; until then a report goes nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;

struct NetDetectReport {
  int32_t detect_method = 0;  // 1 HTTPS, 3 traceroute
  std::string host;
  int32_t stage = 0;  // 1 request, 2 result
  std::string config_id;
  std::string group_config_id;
  int64_t code = 0;
  std::string reason;
  std::string message;
  int64_t elapsed_ms = 0;
};

using NetDetectSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const NetDetectReport&)>;
void SetNetDetectSink(NetDetectSink sink);
bool SetNetDetectSinkIfUnset(NetDetectSink sink);

void ReportRtcNetDetectEvent(const std::shared_ptr<EngineContext>& context, int32_t detect_method,
                             const std::string& host, int32_t stage, const std::string& config_id,
                             const std::string& group_config_id, int64_t code,
                             const std::string& reason, const std::string& message,
                             int64_t elapsed_ms);

}  // namespace vedodado
