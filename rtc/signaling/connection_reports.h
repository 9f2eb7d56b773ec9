// The event-reporter operations the connection manager raises itself besides
// its Log… operations: interrupt state, the current channel's address, the
// multi-link events and the common-part setters of the current session. Each
// goes to the sink of connection_events.h as one ConnectionReport.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vedodado {

class EngineContext;

void ReportRtcInterruptState(const std::shared_ptr<EngineContext>& context, int32_t count,
                             int32_t state, int32_t mapped_error, int32_t raw_error);
void ReportRtcSdkCallback(const std::shared_ptr<EngineContext>& context, const std::string& key,
                          const std::string& callback, const std::string& text);
void ReportRtcMultiLinkConfig(const std::shared_ptr<EngineContext>& context,
                              const std::string& message, int32_t config_event);
void SetCommonServerIpV1(const std::shared_ptr<EngineContext>& context, const std::string& ip);
void SetCommonConnectionIdV1(const std::shared_ptr<EngineContext>& context,
                             const std::string& id);
void SetCommonConnectSessionIdV1(const std::shared_ptr<EngineContext>& context,
                                 const std::string& id);
void SetCommonField24(const std::shared_ptr<EngineContext>& context, int32_t value);
void SetCommonField35(const std::shared_ptr<EngineContext>& context, int32_t value);
void SetCommonField819(const std::shared_ptr<EngineContext>& context, int32_t value);
void SetCommonField977(const std::shared_ptr<EngineContext>& context, bool value);
void SetCommonField1437(const std::shared_ptr<EngineContext>& context,
                        const std::vector<int32_t>& values);

// Socket error of the selected connection as reported with an interrupt:
// 22 → 1, 10049 → 5, 10051 → 3, 10057 → 2, 10065 → 4, others 0.
int32_t MapInterruptError(int32_t error);

}  // namespace vedodado
