// Puts the event reporter behind the statistics and trace report sinks of
// rtc/stats: media, task and message statistics, first-frame events and
// join events go to the event reporter of their engine's log report, and
// do nothing for an engine without one. A sink already installed (a test's
// recorder) is left in place.
#pragma once

#include <memory>

class StreamsInfoMessage;

namespace vedodado {

class StreamStatsReport;

// Installs the sinks once per process; later calls do nothing.
void InstallStatsEventLogSinks();

// The event log's stream record of a statistics report, filled through the
// member table (field numbers); null if the bytes do not parse.
std::shared_ptr<StreamsInfoMessage> StreamRecordMessage(const StreamStatsReport& report);

}  // namespace vedodado
