// Parses the input as the log server's configuration and log-recovery
// messages and reads every field the engine uses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtc/util/logsdk/src/log_server_messages.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ConfigFromServer config;
  if (config.ParseFromString(bytes)) {
    size_t fields = config.has_rtc_app_id() ? config.rtc_app_id().size() : 0;
    for (const auto& [event, rule] : config.event_deny_configs()) {
      fields += static_cast<size_t>(event) + static_cast<size_t>(rule.deny_type());
      for (const auto& [field, unused] : rule.field_list()) fields += static_cast<size_t>(field);
    }
    if (config.has_event_batch_count()) fields += static_cast<size_t>(config.event_batch_count());
    volatile size_t sink = fields;
    (void)sink;
  }
  LogRecovery recovery;
  if (recovery.ParseFromString(bytes)) {
    volatile size_t sink = recovery.upload_url().size() + recovery.parameter().size() +
                           static_cast<size_t>(recovery.job_id() + recovery.start_time() +
                                               recovery.end_time() + recovery.upload_value());
    (void)sink;
  }
  return 0;
}
