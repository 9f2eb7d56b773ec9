#include "rtc/signaling/p2p/nat_probe/basic_nat_prober.h"

#include "p2p/base/packet_socket_factory.h"
#include "src/vexa/base/quill_basic_log.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace nat_probe {

std::unique_ptr<NatProber> NatProberFactory::Create(std::shared_ptr<TaskQueue> queue,
                                                    rtc::Thread* network_thread,
                                                    rtc::NetworkManager* network_manager,
                                                    rtc::PacketSocketFactory* socket_factory) {
  return std::make_unique<BasicNatProber>(std::move(queue), network_thread, network_manager,
                                          socket_factory);
}

std::unique_ptr<NatMappingProbeSession> NatProbeSessionFactory::CreateMappingProbeSession(
    rtc::AsyncPacketSocket* socket, const NatProbeServerInfo& server,
    const std::vector<rtc::IPAddress>* local_addresses, int32_t probe_timeout_ms) {
  return std::make_unique<BasicNatMappingProbeSession>(queue_, network_thread_, socket, server,
                                                       local_addresses, probe_timeout_ms);
}

std::unique_ptr<NatFilterProbeSession> NatProbeSessionFactory::CreateFilterProbeSession(
    rtc::AsyncPacketSocket* socket, const NatProbeServerInfo& server,
    const std::vector<rtc::IPAddress>* local_addresses, int32_t probe_timeout_ms) {
  return std::make_unique<BasicNatFilterProbeSession>(queue_, network_thread_, socket, server,
                                                      local_addresses, probe_timeout_ms);
}

BasicNatProber::BasicNatProber(std::shared_ptr<TaskQueue> queue, rtc::Thread* network_thread,
                               rtc::NetworkManager* network_manager,
                               rtc::PacketSocketFactory* socket_factory)
    : queue_(std::move(queue)),
      network_thread_(network_thread),
      network_manager_(network_manager),
      socket_factory_(socket_factory) {}

BasicNatProber::~BasicNatProber() {
  Stop();
  session_factory_.reset();
}

void BasicNatProber::Stop() {
  mapping_session_.reset();
  filter_session_.reset();
  if (first_socket_ || second_socket_) {
    network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      first_socket_.reset();
      second_socket_.reset();
    });
  }
  local_addresses_.clear();
  initialized_ = false;
}

bool BasicNatProber::Initialize() {
  if (initialized_) Stop();
  const bool single = config_.SinglePort();
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this, single] {
    const rtc::SocketAddress any(rtc::IPAddress(INADDR_ANY), 0);
    first_socket_.reset(socket_factory_ ? socket_factory_->CreateUdpSocket(any, config_.min_port,
                                                                           config_.max_port)
                                        : nullptr);
    if (first_socket_ && !single) {
      second_socket_.reset(socket_factory_->CreateUdpSocket(any, config_.min_port,
                                                            config_.max_port));
    }
  });
  if (first_socket_ && (second_socket_ || single)) {
    if (!session_factory_) {
      session_factory_ = std::make_unique<NatProbeSessionFactory>(queue_, network_thread_);
    }
    if (network_manager_ != nullptr) {
      std::vector<const rtc::Network*> networks;
      network_manager_->GetNetworks(&networks);
      for (const rtc::Network* network : networks) {
        if (network != nullptr) local_addresses_.push_back(network->GetBestIP());
      }
    }
    initialized_ = true;
    return true;
  }
  VD_LOG_TAG(kLogError, "Conn") << "NatProber(" << static_cast<const void*>(this) << ")"
                                << " create probe sockets failed";
  if (observer_) observer_->OnProbeError("Create socket failed");
  Stop();
  return false;
}

void BasicNatProber::Start() {
  if (!Initialize()) return;
  const bool single = config_.SinglePort();
  mapping_session_ = session_factory_->CreateMappingProbeSession(
      first_socket_.get(), config_.server, &local_addresses_, config_.probe_timeout_ms);
  filter_session_ = session_factory_->CreateFilterProbeSession(
      single ? first_socket_.get() : second_socket_.get(), config_.server, &local_addresses_,
      config_.probe_timeout_ms);
  filter_session_->SetObserver(this);
  filter_session_->StartProbe();
  mapping_session_->SetObserver(this);
  mapping_session_->StartProbe();
}

void BasicNatProber::OnMappingProbeSuccess(const NatProbeResult& result) {
  if (observer_) observer_->OnMappingProbeSuccess(result);
}

void BasicNatProber::OnFilterProbeSuccess(const NatProbeResult& result) {
  if (observer_) observer_->OnFilterProbeSuccess(result);
}

}  // namespace nat_probe
}  // namespace vedodado
