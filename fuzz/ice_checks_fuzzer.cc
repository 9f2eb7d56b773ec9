// Connectivity checks through an ICE channel, its port and its connections.
// Each input is a script of steps: STUN messages from the known remote
// address or from unknown ones, pings, state updates, role changes and
// connection teardown. The harness fills in what random bytes never guess:
// the magic cookie, the transaction id of the last check sent,
// MESSAGE-INTEGRITY with the local or the remote password, and FINGERPRINT.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/network_thread.h"
#include "fuzz/stun_fixup.h"
#include "p2p/base/connection.h"
#include "p2p/base/p2p_transport_channel.h"
#include "p2p/base/port.h"
#include "p2p/base/port_allocator.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace {

using namespace cricket;

const fuzz_support::Credentials kCredentials{"lufr", "local-password-0123456789", "rufr",
                                             "remote-password-012345678"};

// A host port on an in-memory socket: what it sends is kept.
class MemoryPort : public Port {
 public:
  MemoryPort(rtc::Thread* thread, const rtc::Network* network)
      : Port(thread, LOCAL_PORT_TYPE, nullptr, network, kCredentials.local_ufrag,
             kCredentials.local_pwd) {}

  bool SupportsProtocol(const std::string& protocol) const override {
    return protocol == UDP_PROTOCOL_NAME;
  }
  void PrepareAddress() override {
    rtc::SocketAddress addr("10.0.0.1", 5000);
    AddAddress(addr, addr, rtc::SocketAddress(), UDP_PROTOCOL_NAME, "", "", LOCAL_PORT_TYPE,
               ICE_TYPE_PREFERENCE_HOST, 0, true);
  }
  Connection* CreateConnection(const Candidate& remote, CandidateOrigin) override {
    if (!SupportsProtocol(remote.protocol())) return nullptr;
    auto* conn = new ProxyConnection(this, 0, remote);
    AddOrReplaceConnection(conn);
    return conn;
  }
  int SetOption(rtc::Socket::Option, int) override { return 0; }
  int GetOption(rtc::Socket::Option, int*) override { return -1; }
  int GetError() override { return 0; }
  ProtocolType GetProtocol() const override { return PROTO_UDP; }
  int SendTo(const void* data, size_t size, const rtc::SocketAddress&, const rtc::PacketOptions&,
             bool) override {
    std::string bytes(static_cast<const char*>(data), size);
    StunMessage msg;
    if (msg.Read(bytes) && msg.type() == STUN_BINDING_REQUEST) {
      last_check_id = msg.transaction_id();
    }
    return static_cast<int>(size);
  }
  void OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket&) override {}

  std::string last_check_id;
};

// Hands the channel the one memory port.
class MemorySession : public PortAllocatorSession {
 public:
  MemorySession(const std::string& content, int component, const std::string& ufrag,
                const std::string& pwd, const rtc::Network* network)
      : PortAllocatorSession(content, component, ufrag, pwd, 0), network_(network) {}
  ~MemorySession() override {
    if (port_) {
      port_->SignalDestroyed.disconnect(this);
      delete port_;
    }
  }
  void SetCandidateFilter(uint32_t) override {}
  void StartGettingPorts() override {
    if (port_) return;
    port_ = new MemoryPort(rtc::Thread::Current(), network_);
    port_->SignalDestroyed.connect(this, &MemorySession::OnPortDestroyed);
    port_->SetIceRole(ICEROLE_CONTROLLING);
    port_->PrepareAddress();
    SignalPortReady(this, port_);
  }
  void StopGettingPorts() override {}
  bool IsGettingPorts() override { return false; }
  void ClearGettingPorts() override {}
  std::vector<Port*> ReadyPorts() const override {
    return port_ ? std::vector<Port*>{port_} : std::vector<Port*>{};
  }
  std::vector<Candidate> ReadyCandidates() const override {
    return port_ ? port_->Candidates() : std::vector<Candidate>{};
  }
  bool CandidatesAllocationDone() const override { return port_ != nullptr; }
  MemoryPort* port() const { return port_; }

 private:
  void OnPortDestroyed(Port*) { port_ = nullptr; }
  const rtc::Network* network_;
  MemoryPort* port_ = nullptr;
};

class MemoryAllocator : public PortAllocator {
 public:
  explicit MemoryAllocator(const rtc::Network* network) : network_(network) {}
  rtc::NetworkManager* network_manager() const override { return nullptr; }
  MemorySession* session = nullptr;

 protected:
  PortAllocatorSession* CreateSessionInternal(const std::string& content, int component,
                                              const std::string& ufrag,
                                              const std::string& pwd) override {
    session = new MemorySession(content, component, ufrag, pwd, network_);
    return session;
  }

 private:
  const rtc::Network* network_;
};

// Resolves role conflicts as the channel's owner does.
class Owner : public sigslot::has_slots<> {
 public:
  explicit Owner(P2PTransportChannel* channel) : channel_(channel) {
    channel_->SignalRoleConflict.connect(this, &Owner::OnRoleConflict);
  }
  void OnRoleConflict(IceTransportInternal*) {
    channel_->SetIceRole(role == ICEROLE_CONTROLLING ? ICEROLE_CONTROLLED : ICEROLE_CONTROLLING);
    role = role == ICEROLE_CONTROLLING ? ICEROLE_CONTROLLED : ICEROLE_CONTROLLING;
  }
  IceRole role = ICEROLE_CONTROLLING;

 private:
  P2PTransportChannel* channel_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A thread of its own for each input: what an input leaves posted (later
  // checks, time-outs) goes with it.
  rtc::AutoThread thread;
  FuzzedDataProvider in(data, size);
  const std::unique_ptr<rtc::Network> network = fuzz_support::OneAddressNetwork();
  MemoryAllocator allocator(network.get());
  {
    P2PTransportChannel channel("fuzz", ICE_CANDIDATE_COMPONENT_RTP, &allocator);
    Owner owner(&channel);
    owner.role = in.ConsumeBool() ? ICEROLE_CONTROLLING : ICEROLE_CONTROLLED;
    channel.SetIceRole(owner.role);
    channel.SetIceTiebreaker(in.ConsumeIntegral<uint64_t>());
    channel.SetIceParameters(
        IceParameters(kCredentials.local_ufrag, kCredentials.local_pwd, false));
    channel.SetRemoteIceParameters(
        IceParameters(kCredentials.remote_ufrag, kCredentials.remote_pwd, false));
    channel.MaybeStartGathering();
    const rtc::SocketAddress known("10.0.0.2", 6000);
    if (in.ConsumeBool()) {
      Candidate remote(ICE_CANDIDATE_COMPONENT_RTP, UDP_PROTOCOL_NAME, known, 2130706431,
                       kCredentials.remote_ufrag, kCredentials.remote_pwd, LOCAL_PORT_TYPE, 0, "1");
      channel.AddRemoteCandidate(remote);
    }
    int64_t now = rtc::TimeMillis();
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
      MemorySession* session = allocator.session;
      MemoryPort* port = session ? session->port() : nullptr;
      const std::vector<Connection*>& conns = channel.connections();
      Connection* conn =
          conns.empty() ? nullptr : conns[in.ConsumeIntegralInRange<size_t>(0, conns.size() - 1)];
      switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
        case 1:
        case 2: {  // a message from the known remote address or an unknown one
          if (!port) break;
          const std::string msg = fuzz_support::BuildMessage(in, kCredentials, port->last_check_id);
          const rtc::SocketAddress from =
              in.ConsumeBool()
                  ? known
                  : rtc::SocketAddress("10.0.0.3", in.ConsumeIntegralInRange<int>(1, 4));
          if (Connection* c = port->GetConnection(from)) {
            c->OnReadPacket(msg.data(), msg.size(), -1);
          } else {
            port->OnReadPacket(msg.data(), msg.size(), from, PROTO_UDP);
          }
          break;
        }
        case 3:  // a check goes out
          if (conn) conn->Ping(now);
          break;
        case 4:  // time passes
          now += in.ConsumeIntegralInRange<int64_t>(0, 40000);
          if (conn) conn->UpdateState(now);
          break;
        case 5:
          owner.role = owner.role == ICEROLE_CONTROLLING ? ICEROLE_CONTROLLED : ICEROLE_CONTROLLING;
          channel.SetIceRole(owner.role);
          break;
        case 6:
          if (conn) {
            if (in.ConsumeBool()) {
              conn->Prune();
            } else {
              conn->Destroy();
            }
          }
          break;
        default:
          fuzz_support::RunDue(*rtc::Thread::Current());
          break;
      }
    }
  }
  fuzz_support::RunDue(*rtc::Thread::Current());
  return 0;
}
