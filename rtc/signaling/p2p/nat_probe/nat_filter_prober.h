// The filtering probe: a plain Binding Request to the primary address, then
// two change requests that ask the server to answer from its other IP and
// from its other port (REPLY-FROM). Which answers get through the NAT gives
// the filtering class, at once for a change-IP answer, else at the timeout.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "rtc/signaling/p2p/nat_probe/probe_session.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {
namespace nat_probe {

enum FilterProbeState : int32_t {
  kFilterUnknown = 0,
  kFilterBindSuccess = 1,
  kFilterChangeIPSuccess = 2,
  kFilterChangePortSuccess = 3,
};
const char* FilterProbeStateName(int32_t state);

class NatFilterProbeSession : public NatProbeSession, public OwnerGuard {
 public:
  using NatProbeSession::NatProbeSession;
  virtual void OnChangeIPProbeSuccess() = 0;
  virtual void OnChangePortProbeSuccess() = 0;
  virtual void StartProbe() = 0;
  virtual void SetObserver(NatFilterProbeObserver* observer) = 0;
};

class BasicNatFilterProbeSession : public NatFilterProbeSession {
 public:
  BasicNatFilterProbeSession(std::shared_ptr<TaskQueue> queue, rtc::Thread* network_thread,
                             rtc::AsyncPacketSocket* socket, NatProbeServerInfo server,
                             const std::vector<rtc::IPAddress>* local_addresses,
                             int32_t probe_timeout_ms);
  ~BasicNatFilterProbeSession() override;

  void StartProbe() override;
  void SetObserver(NatFilterProbeObserver* observer) override { observer_ = observer; }
  void OnStunProbeSuccess(const rtc::SocketAddress& server,
                          const rtc::SocketAddress& mapped) override;
  void OnChangeIPProbeSuccess() override;
  void OnChangePortProbeSuccess() override;

 private:
  std::string LogName() const;
  void OnProbeTimeout();
  void OnProbeFinished(int32_t type);

  NatFilterProbeObserver* observer_ = nullptr;
  std::shared_ptr<TaskQueue> queue_;
  rtc::SocketAddress primary_;
  int32_t probe_timeout_ms_;
  int64_t timeout_task_id_;
  std::atomic<int32_t> state_{kFilterUnknown};
  bool finished_ = false;
};

}  // namespace nat_probe
}  // namespace vedodado
