// Event reports of the signaling channels: error events (event id 46) and
// multi-link state events (event id 73). Until a sink is installed a report
// goes nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;

struct RtcErrorReport {
  std::string first;  // empty from the channel
  std::string message;
  int32_t code = 0;
};

struct MultiLinkStateReport {
  std::string message;
  int32_t status = 0;
  std::string connection_id;
};

using RtcErrorSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const RtcErrorReport&)>;
using MultiLinkStateSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const MultiLinkStateReport&)>;

void SetRtcErrorSink(RtcErrorSink sink);
void SetMultiLinkStateSink(MultiLinkStateSink sink);

void ReportRtcError(const std::shared_ptr<EngineContext>& context, const std::string& first,
                    const std::string& message, int32_t code);
void ReportRtcMultiLinkState(const std::shared_ptr<EngineContext>& context,
                             const std::string& message, int32_t status,
                             const std::string& connection_id);

}  // namespace vedodado
