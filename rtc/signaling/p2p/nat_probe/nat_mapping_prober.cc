#include "rtc/signaling/p2p/nat_probe/nat_mapping_prober.h"

#include <openssl/rand.h>

#include "rtc/signaling/p2p/nat_probe/probe_requests.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace nat_probe {
namespace {
constexpr int64_t kMappingNsPerMs = 1000000;
}  // namespace

BasicNatMappingProbeSession::BasicNatMappingProbeSession(
    std::shared_ptr<TaskQueue> queue, rtc::Thread* network_thread, rtc::AsyncPacketSocket* socket,
    NatProbeServerInfo server, const std::vector<rtc::IPAddress>* local_addresses,
    int32_t probe_timeout_ms)
    : NatMappingProbeSession(network_thread, socket, std::move(server), local_addresses),
      queue_(std::move(queue)),
      probe_timeout_ms_(probe_timeout_ms),
      timeout_task_id_(TaskQueue::NewTaskId()) {
  primary_ = rtc::SocketAddress(server_.ips[0], server_.ports[0]);
  alternate_ = rtc::SocketAddress(server_.ips[1], server_.ports[1]);
  other_port_ = rtc::SocketAddress(server_.ips[0], server_.ports[1]);
}

BasicNatMappingProbeSession::~BasicNatMappingProbeSession() {
  if (queue_) queue_->CancelTask(timeout_task_id_);
  Invalidate();
  Clean();
}

std::string BasicNatMappingProbeSession::LogName() const {
  return "BasicNatMappingProbeSession[ " + session_id_ + "]";
}

void BasicNatMappingProbeSession::StartProbe() {
  SendRequest(new StunProbeRequest(this, primary_));
  if (queue_) {
    queue_->PostDelayedTask(VD_FROM_HERE, int64_t{probe_timeout_ms_} * kMappingNsPerMs,
                            MakeGuardedTask(this, [this] { OnProbeTimeout(); }),
                            timeout_task_id_);
  }
}

void BasicNatMappingProbeSession::OnStunProbeSuccess(const rtc::SocketAddress& server,
                                                     const rtc::SocketAddress& mapped) {
  VD_LOG_TAG(kLogInfo, "Conn") << LogName() << " recv probe response, probe_server: "
                               << server.ToString() << ", srflx_addr=" << mapped.ToString();
  if (server == primary_ && primary_mapped_.IsNil()) {
    primary_mapped_ = mapped;
    if (!IsLocalAddress(mapped.ipaddr())) {
      // Sent from inside a response handler: the manager is already on
      // the network thread.
      requests_->Send(new StunProbeRequest(this, alternate_), 0);
    } else {
      OnProbeFinished(kNatNone);
    }
  } else if (server == alternate_) {
    alternate_mapped_ = mapped;
    if (!(alternate_mapped_ == primary_mapped_)) {
      requests_->Send(new StunProbeRequest(this, other_port_), 0);
    } else {
      OnProbeFinished(kNatEndpointIndependent);
    }
  } else if (server == other_port_) {
    other_port_mapped_ = mapped;
    OnProbeFinished(other_port_mapped_ == primary_mapped_ ? kNatAddressDependent
                                                          : kNatAddressPortDependent);
  }
}

void BasicNatMappingProbeSession::OnProbeTimeout() {
  VD_LOG_TAG(kLogWarning, "Conn") << LogName() << " probe timeout";
  OnProbeFinished(kNatUnknown);
}

void BasicNatMappingProbeSession::OnProbeFinished(int32_t type) {
  if (!queue_) return;
  queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this, type] {
                     if (finished_) return;
                     Clean();
                     finished_ = true;
                     VD_LOG_TAG(kLogInfo, "Conn") << LogName()
                                                  << " probe finished, NAT mapping type: "
                                                  << NatBehaviorName(type);
                     NatProbeResult result;
                     result.type = type;
                     result.local_address = LocalAddress();
                     if (observer_) observer_->OnMappingProbeSuccess(result);
                     queue_->CancelTask(timeout_task_id_);
                   }));
}

}  // namespace nat_probe
}  // namespace vedodado
