#pragma once

// Installs the application's packet observer (include/corvane) as the engine's
// process-wide packet observer, which the packet-observer stages of the
// network layer call. Any thread; safe against stages running concurrently.

namespace vedodado {
class IPacketObserver;
}

namespace vexa {

// Null removes the observer. Returns once no stage calls the previous one.
void register_application_packet_observer(vedodado::IPacketObserver* observer);

}  // namespace vexa
