// Puts the event reporter behind the report sinks that the engine's
// components raise into (rtc/util/rtc_event_reports.h, the session,
// signaling-manager, engine-lifecycle and connection report sinks): each
// report goes to the event reporter of its engine's log report, and does
// nothing for an engine without one. A sink that is already installed (a
// test's recorder) is left in place.
#pragma once

namespace vedodado {

// Installs the event-log sinks once per process; later calls do nothing.
void InstallEventLogSinks();

}  // namespace vedodado
