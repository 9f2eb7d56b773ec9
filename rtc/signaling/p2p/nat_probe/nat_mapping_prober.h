// The mapping probe: asks the probe server's primary address, then its
// alternate address and then its other port for the mapped address, and
// classifies the NAT's mapping. Requests and answers run on the network
// thread; the timeout and the result run on the owner's task queue under
// the session's owner guard.
#pragma once

#include <cstdint>
#include <memory>

#include "rtc/signaling/p2p/nat_probe/probe_session.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {
namespace nat_probe {

class NatMappingProbeSession : public NatProbeSession, public OwnerGuard {
 public:
  using NatProbeSession::NatProbeSession;
  virtual void StartProbe() = 0;
  virtual void SetObserver(NatMappingProbeObserver* observer) = 0;
};

class BasicNatMappingProbeSession : public NatMappingProbeSession {
 public:
  BasicNatMappingProbeSession(std::shared_ptr<TaskQueue> queue, rtc::Thread* network_thread,
                              rtc::AsyncPacketSocket* socket, NatProbeServerInfo server,
                              const std::vector<rtc::IPAddress>* local_addresses,
                              int32_t probe_timeout_ms);
  ~BasicNatMappingProbeSession() override;

  void StartProbe() override;
  void SetObserver(NatMappingProbeObserver* observer) override { observer_ = observer; }
  void OnStunProbeSuccess(const rtc::SocketAddress& server,
                          const rtc::SocketAddress& mapped) override;

 private:
  std::string LogName() const;
  void OnProbeTimeout();
  void OnProbeFinished(int32_t type);

  NatMappingProbeObserver* observer_ = nullptr;
  std::shared_ptr<TaskQueue> queue_;
  int32_t probe_timeout_ms_;
  int64_t timeout_task_id_;
  bool finished_ = false;
  rtc::SocketAddress primary_;
  rtc::SocketAddress alternate_;
  rtc::SocketAddress other_port_;
  rtc::SocketAddress primary_mapped_;
  rtc::SocketAddress alternate_mapped_;
  rtc::SocketAddress other_port_mapped_;
};

}  // namespace nat_probe
}  // namespace vedodado
