// The NAT prober: owns the UDP probe sockets and runs one mapping probe and
// one filtering probe at the same time, reporting each result to its
// observer. Start, Stop, SetConfig and SetObserver run on the owner's task
// queue; sockets are made and used on the network thread. An observer must
// not stop or destroy the prober from inside a callback: it posts that.
#pragma once

#include <memory>
#include <vector>

#include "rtc/signaling/p2p/nat_probe/nat_filter_prober.h"
#include "rtc/signaling/p2p/nat_probe/nat_mapping_prober.h"
#include "rtc/signaling/p2p/nat_probe/nat_probe.h"

namespace vedodado {
namespace nat_probe {

class NatProbeSessionFactory {
 public:
  NatProbeSessionFactory(std::shared_ptr<TaskQueue> queue, rtc::Thread* network_thread)
      : queue_(std::move(queue)), network_thread_(network_thread) {}
  virtual ~NatProbeSessionFactory() = default;
  virtual std::unique_ptr<NatMappingProbeSession> CreateMappingProbeSession(
      rtc::AsyncPacketSocket* socket, const NatProbeServerInfo& server,
      const std::vector<rtc::IPAddress>* local_addresses, int32_t probe_timeout_ms);
  virtual std::unique_ptr<NatFilterProbeSession> CreateFilterProbeSession(
      rtc::AsyncPacketSocket* socket, const NatProbeServerInfo& server,
      const std::vector<rtc::IPAddress>* local_addresses, int32_t probe_timeout_ms);

 private:
  std::shared_ptr<TaskQueue> queue_;
  rtc::Thread* network_thread_;
};

class BasicNatProber : public NatProber,
                       public NatMappingProbeObserver,
                       public NatFilterProbeObserver {
 public:
  BasicNatProber(std::shared_ptr<TaskQueue> queue, rtc::Thread* network_thread,
                 rtc::NetworkManager* network_manager, rtc::PacketSocketFactory* socket_factory);
  ~BasicNatProber() override;

  void Start() override;
  void Stop() override;
  void SetConfig(const NatProbeConfig& config) override { config_ = config; }
  void SetObserver(NatProberObserver* observer) override { observer_ = observer; }
  void OnMappingProbeSuccess(const NatProbeResult& result) override;
  void OnFilterProbeSuccess(const NatProbeResult& result) override;

  bool initialized() const { return initialized_; }
  size_t socket_count() const { return (first_socket_ ? 1 : 0) + (second_socket_ ? 1 : 0); }
  const std::vector<rtc::IPAddress>& local_addresses() const { return local_addresses_; }

 private:
  bool Initialize();

  NatProbeConfig config_;
  std::shared_ptr<TaskQueue> queue_;
  rtc::Thread* network_thread_;
  rtc::NetworkManager* network_manager_;
  rtc::PacketSocketFactory* socket_factory_;
  NatProberObserver* observer_ = nullptr;
  std::unique_ptr<NatMappingProbeSession> mapping_session_;
  std::unique_ptr<NatFilterProbeSession> filter_session_;
  std::unique_ptr<rtc::AsyncPacketSocket> first_socket_;
  std::unique_ptr<rtc::AsyncPacketSocket> second_socket_;
  std::unique_ptr<NatProbeSessionFactory> session_factory_;
  bool initialized_ = false;
  std::vector<rtc::IPAddress> local_addresses_;
};

}  // namespace nat_probe
}  // namespace vedodado
