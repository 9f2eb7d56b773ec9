// Engine-side entry points of the event reporter for the engine's own life:
// the engine-initialisation event and the device status of the common part.
// Each goes to the sink that the event reporter installs; until one is
// installed a report goes nowhere.
#pragma once

#include <cstdint>
#include <memory>

namespace vedodado {

class EngineContext;

class EngineLifecycleReportSink {
 public:
  virtual ~EngineLifecycleReportSink() = default;
  // Engine initialisation (event id 53): creation time in ms, phase (0 while
  // the components are made, 1 once the engine runs), registered engines.
  virtual void OnInitEngine(const std::shared_ptr<EngineContext>& /*context*/,
                            uint64_t /*create_time_ms*/, int32_t /*phase*/,
                            int32_t /*engine_count*/) {}
  // Device status (1 or 2) for the common part of later records.
  virtual void OnDeviceStatus(const std::shared_ptr<EngineContext>& /*context*/,
                              int32_t /*status*/) {}
};

// Installs the sink (null uninstalls). Reports already running keep theirs.
void SetEngineLifecycleReportSink(std::shared_ptr<EngineLifecycleReportSink> sink);
bool SetEngineLifecycleReportSinkIfUnset(std::shared_ptr<EngineLifecycleReportSink> sink);

void ReportSdkInitEngine(const std::shared_ptr<EngineContext>& context, uint64_t create_time_ms,
                         int32_t phase, int32_t engine_count);
void SetCommonField1434(const std::shared_ptr<EngineContext>& context, int32_t status);

}  // namespace vedodado
