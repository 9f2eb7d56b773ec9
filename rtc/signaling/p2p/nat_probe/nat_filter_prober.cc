#include "rtc/signaling/p2p/nat_probe/nat_filter_prober.h"

#include "rtc/signaling/p2p/nat_probe/probe_requests.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace nat_probe {
namespace {
constexpr int64_t kFilterNsPerMs = 1000000;
}  // namespace

const char* FilterProbeStateName(int32_t state) {
  switch (state) {
    case kFilterBindSuccess:
      return "BindSuccess";
    case kFilterChangeIPSuccess:
      return "ChangeIPSuccess";
    case kFilterChangePortSuccess:
      return "ChangePortSuccess";
    default:
      return "Unknown";
  }
}

BasicNatFilterProbeSession::BasicNatFilterProbeSession(
    std::shared_ptr<TaskQueue> queue, rtc::Thread* network_thread, rtc::AsyncPacketSocket* socket,
    NatProbeServerInfo server, const std::vector<rtc::IPAddress>* local_addresses,
    int32_t probe_timeout_ms)
    : NatFilterProbeSession(network_thread, socket, std::move(server), local_addresses),
      queue_(std::move(queue)),
      probe_timeout_ms_(probe_timeout_ms),
      timeout_task_id_(TaskQueue::NewTaskId()) {
  primary_ = rtc::SocketAddress(server_.ips[0], server_.ports[0]);
}

BasicNatFilterProbeSession::~BasicNatFilterProbeSession() {
  if (queue_) queue_->CancelTask(timeout_task_id_);
  Invalidate();
  Clean();
}

std::string BasicNatFilterProbeSession::LogName() const {
  return "BasicNatFilterProbeSession[ " + session_id_ + "]";
}

void BasicNatFilterProbeSession::StartProbe() {
  SendRequest(new StunProbeRequest(this, primary_));
  VD_LOG_TAG(kLogInfo, "Conn") << LogName()
                               << " start probe, send Normal binding request, probe_server: "
                               << primary_.ToString();
  if (queue_) {
    queue_->PostDelayedTask(VD_FROM_HERE, int64_t{probe_timeout_ms_} * kFilterNsPerMs,
                            MakeGuardedTask(this, [this] { OnProbeTimeout(); }),
                            timeout_task_id_);
  }
}

void BasicNatFilterProbeSession::OnStunProbeSuccess(const rtc::SocketAddress& server,
                                                    const rtc::SocketAddress& mapped) {
  VD_LOG_TAG(kLogInfo, "Conn") << LogName() << " recv Normal binding response, probe_server: "
                               << server.ToString() << ", srflx_addr=" << mapped.ToString();
  if (IsLocalAddress(mapped.ipaddr())) {
    VD_LOG_TAG(kLogInfo, "Conn") << LogName() << " probe finished, the client not in NAT";
    OnProbeFinished(kNatNone);
    return;
  }
  state_.store(kFilterBindSuccess);
  requests_->Send(new ChangeIPProbeRequest(this, primary_, server_.ips[1]), 0);
  VD_LOG_TAG(kLogInfo, "Conn") << LogName() << " send changeIP binding request(changed ip: "
                               << server_.ips[1] << "), probe_server: " << primary_.ToString();
  requests_->Send(new ChangePortProbeRequest(this, primary_, server_.ports[1]), 0);
  VD_LOG_TAG(kLogInfo, "Conn") << LogName() << " send changePort binding request(changed port: "
                               << server_.ports[1] << "), probe_server: " << primary_.ToString();
}

void BasicNatFilterProbeSession::OnChangeIPProbeSuccess() {
  OnProbeFinished(kNatEndpointIndependent);
}

void BasicNatFilterProbeSession::OnChangePortProbeSuccess() {
  state_.store(kFilterChangePortSuccess);
  VD_LOG_TAG(kLogInfo, "Conn") << LogName() << " recv changePort binding response";
}

void BasicNatFilterProbeSession::OnProbeTimeout() {
  if (finished_) return;
  const int32_t state = state_.load();
  int32_t type = kNatUnknown;
  if (state == kFilterBindSuccess) type = kNatAddressPortDependent;
  if (state == kFilterChangeIPSuccess) type = kNatEndpointIndependent;
  if (state == kFilterChangePortSuccess) type = kNatAddressDependent;
  VD_LOG_TAG(kLogWarning, "Conn") << LogName() << " probe timeout, current probe state: "
                                  << FilterProbeStateName(state);
  OnProbeFinished(type);
}

void BasicNatFilterProbeSession::OnProbeFinished(int32_t type) {
  if (!queue_) return;
  queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this, type] {
                     if (finished_) return;
                     Clean();
                     finished_ = true;
                     VD_LOG_TAG(kLogInfo, "Conn") << LogName()
                                                  << " probe finished, NAT Filter type: "
                                                  << NatBehaviorName(type);
                     NatProbeResult result;
                     result.type = type;
                     result.local_address = LocalAddress();
                     if (observer_) observer_->OnFilterProbeSuccess(result);
                     queue_->CancelTask(timeout_task_id_);
                   }));
}

}  // namespace nat_probe
}  // namespace vedodado
