#pragma once

// Optional internal reports of an engine. The application installs its
// objects with setEngineInternalEventHandler and
// setEngineInternalStreamEventHandler; every report arrives on the engine's
// internal callback thread, in the order it was made. Texts are valid only
// during the call. The defaults do nothing.

#include <cstdint>

namespace vedodado {

class IEngineInternalEventHandler {
 public:
  virtual ~IEngineInternalEventHandler() = default;
  virtual void OnIceMux(bool /*enabled*/) {}
  virtual void OnSystemUsage(double /*app_cpu_usage*/,
                             double /*total_cpu_usage*/,
                             double /*memory_usage*/) {}
  virtual void OnMediaServerAddress(const char* /*address*/) {}
  virtual void OnConfigReceived(const char* /*config*/) {}
  virtual void OnInternalText(const char* /*text*/) {}
};

class IEngineInternalStreamEventHandler {
 public:
  virtual ~IEngineInternalStreamEventHandler() = default;
  virtual void OnStreamEvent(const char* /*text*/, int32_t /*value*/) {}
};

}  // namespace vedodado
