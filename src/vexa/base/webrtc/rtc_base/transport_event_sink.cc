#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"

#include <json/value.h>
#include <json/writer.h>

#include <thread>

namespace rtc {
namespace {

constexpr const char* kTransportEventNames[] = {
    "",                             // 0 unused
    "ice_state_change",             // 1
    "gather_local_candidate",       // 2
    "filter_local_candidate",       // 3
    "gather_local_candidate_fail",  // 4
    "add_remote_candidate",         // 5
    "learn_remote_candidate",       // 6
    "translate_remote_candidate",   // 7
    "add_remote_candidate_fail",    // 8
    "create_candidate_pair",        // 9
    "create_candidate_pair_fail",   // 10
    "new_selected_pair",            // 11
    "update_selected_pair",         // 12
    "send_stun_ping",               // 13
    "recv_stun_pong",               // 14
    "recv_stun_ping",               // 15
    "send_stun_pong",               // 16
    "send_invalid_stun",            // 17
    "recv_invalid_stun",            // 18
    "dtls_state_change",            // 19
    "dtls_client_hello",            // 20
    "dtls_server_hello",            // 21
    "dtls_ckey_exchange",           // 22
    "dtls_skey_exchange",           // 23
    "dtls_session_ticket",          // 24
    "dtls_handshake_error",         // 25
    "dtls_handshake_done",          // 26
    "socket_send_error",            // 27
    "socket_recv_error",            // 28
    "p2p_negotiated",               // 29
    "p2p_pair_selected",            // 30
};

constexpr const char* kEngineEventNames[] = {
    "unknown",                // 0
    "proxy_changed",          // 1
    "enter_inherent_loss",    // 2
    "enter_lossbase_detect",  // 3
    "exit_inherent_loss",     // 4
    "audio_device_error",     // 5
    "audio_apm_error",        // 6
    "audio_mix_error",        // 7
    "audio_device_metrics",   // 8
    "audio_device_cost",      // 9
};

constinit TransportEventSinkSlot g_slot;

// Leases this thread holds, per slot, so that a sink uninstalling itself from
// inside a report does not wait for its own report to end.
struct HeldLease {
  const TransportEventSinkSlot* slot;
  int count;
};
constexpr int kMaxHeldSlots = 8;
thread_local HeldLease t_held[kMaxHeldSlots] = {};

void NoteHeld(const TransportEventSinkSlot* slot, int delta) {
  HeldLease* free_entry = nullptr;
  for (auto& h : t_held) {
    if (h.slot == slot) {
      h.count += delta;
      if (h.count == 0) h.slot = nullptr;
      return;
    }
    if (h.slot == nullptr && free_entry == nullptr) free_entry = &h;
  }
  // Only a positive delta can create an entry; more distinct slots than
  // entries only costs the self-uninstall shortcut.
  if (delta > 0 && free_entry != nullptr) *free_entry = {slot, delta};
}

int HeldByThisThread(const TransportEventSinkSlot* slot) {
  for (const auto& h : t_held) {
    if (h.slot == slot) return h.count;
  }
  return 0;
}

std::string Styled(const Json::Value& body) {
  Json::StyledWriter writer;
  return writer.write(body);
}

}  // namespace

const char* TransportEventName(uint32_t code) {
  constexpr uint32_t kCount = sizeof(kTransportEventNames) / sizeof(kTransportEventNames[0]);
  return code < kCount ? kTransportEventNames[code] : "";
}

const char* EngineEventName(int32_t code) {
  constexpr uint32_t kCount = sizeof(kEngineEventNames) / sizeof(kEngineEventNames[0]);
  const uint32_t index = static_cast<uint32_t>(code);
  return index < kCount ? kEngineEventNames[index] : "";
}

TransportEventSinkSlot::Lease::Lease(Lease&& other) noexcept
    : slot_(other.slot_), sink_(other.sink_) {
  other.slot_ = nullptr;
  other.sink_ = nullptr;
}

TransportEventSinkSlot::Lease::~Lease() {
  if (slot_ == nullptr) return;
  NoteHeld(slot_, -1);
  slot_->readers_.fetch_sub(1, std::memory_order_seq_cst);
}

TransportEventSinkSlot::Lease TransportEventSinkSlot::Acquire() {
  // Announce the reader before reading the pointer; Set() stores the pointer
  // before reading the count, so one of the two always sees the other.
  readers_.fetch_add(1, std::memory_order_seq_cst);
  NoteHeld(this, 1);
  return Lease(this, sink_.load(std::memory_order_seq_cst));
}

void TransportEventSinkSlot::Set(TransportEventSink* sink) {
  sink_.store(sink, std::memory_order_seq_cst);
  const int own = HeldByThisThread(this);
  while (readers_.load(std::memory_order_seq_cst) > own) {
    std::this_thread::yield();
  }
}

TransportEventSinkSlot* GetTransportEventSink() { return &g_slot; }

void SetTransportEventSink(TransportEventSink* sink) { g_slot.Set(sink); }

void ReportTransportEvent(TransportEventSinkSlot* slot, uint32_t code, const Json::Value& body) {
  if (slot == nullptr) return;
  auto sink = slot->Acquire();
  if (!sink) return;
  const std::string name = TransportEventName(code);
  if (name.empty()) return;
  sink->OnTransportEvent(name, Styled(body));
}

void ReportEngineEvent(TransportEventSinkSlot* slot, int32_t code, const Json::Value& body) {
  if (slot == nullptr) return;
  auto sink = slot->Acquire();
  if (!sink) return;
  sink->OnEngineEvent(EngineEventName(code), Styled(body));
}

void NotifyBandwidthState(TransportEventSinkSlot* slot, int32_t state) {
  if (slot == nullptr) return;
  auto sink = slot->Acquire();
  if (sink) sink->OnBandwidthStateChangeEvent(state);
}

void NotifySpare(TransportEventSinkSlot* slot, int64_t a, int64_t b, int64_t c) {
  if (slot == nullptr) return;
  auto sink = slot->Acquire();
  if (sink) sink->OnSpareNotification(a, b, c);
}

}  // namespace rtc
