// Event-log records from outside: parsed, written back, parsed again; a record
// that parses writes back to bytes that parse to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtc/util/logsdk/event_log.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LogWrapper record;
  if (!record.ParseFromArray(data, static_cast<int>(size))) return 0;
  const std::string once = record.SerializeAsString();
  LogWrapper again;
  if (!again.ParseFromString(once)) std::abort();
  if (again.SerializeAsString() != once) std::abort();
  return 0;
}
