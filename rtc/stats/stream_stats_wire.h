// Writers of the per-stream statistics record into the event log's stream
// record (protobuf wire format, one field per set member, numbered by the
// member table). StreamStatsWireWriter encodes the bytes itself from the
// member table; a writer over the generated schema can take its place.
#pragma once

#include <string>

#include "rtc/stats/stream_stats_report.h"

namespace vedodado {

class StreamStatsRecordWriter {
 public:
  virtual ~StreamStatsRecordWriter() = default;
  // The serialized stream record: every set member, in field-number order.
  virtual std::string Write(const StreamStatsReport& report) const = 0;
};

class StreamStatsWireWriter : public StreamStatsRecordWriter {
 public:
  std::string Write(const StreamStatsReport& report) const override;
};

}  // namespace vedodado
