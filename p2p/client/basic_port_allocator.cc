#include "p2p/client/basic_port_allocator.h"

#include <json/json.h>

#include <algorithm>

#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/base/tcp_port.h"
#include "p2p/base/turn_port.h"
#include "p2p/base/udp_port.h"
#include "src/vexa/base/webrtc/rtc_base/async_udp_socket.h"
#include "src/vexa/base/webrtc/rtc_base/socket_adapters.h"
#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace cricket {
namespace {

enum {
  MSG_CONFIG_START = 0,
  MSG_CONFIG_READY = 1,
  MSG_ALLOCATE = 2,
  MSG_ALLOCATION_PHASE = 3,
  MSG_SEQUENCEOBJECTS_CREATED = 4,
  MSG_CONFIG_STOP = 5,
};

const uint32_t kDisableAllPhases = PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_STUN |
                                   PORTALLOCATOR_DISABLE_RELAY | PORTALLOCATOR_DISABLE_TCP;

const char* const kPhaseNames[] = {"Udp", "Relay", "Tcp"};

bool IsLinkLocal(const rtc::IPAddress& ip) {
  if (ip.family() == AF_INET) return (ip.v4AddressAsHostOrderInteger() >> 16) == 0xA9FE;
  if (ip.family() == AF_INET6) {
    in6_addr a = ip.ipv6_address();
    return a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80;
  }
  return false;
}

struct ConfigMessage : public rtc::MessageData {
  explicit ConfigMessage(std::unique_ptr<PortConfiguration> c) : config(std::move(c)) {}
  std::unique_ptr<PortConfiguration> config;
};

}  // namespace

// ---- allocator ----

BasicPortAllocator::BasicPortAllocator(rtc::NetworkManager* network_manager)
    : network_manager_(network_manager) {}

BasicPortAllocator::BasicPortAllocator(rtc::NetworkManager* network_manager,
                                       rtc::PacketSocketFactory* socket_factory,
                                       const ServerAddresses& stun_servers)
    : network_manager_(network_manager), socket_factory_(socket_factory) {
  SetConfiguration(stun_servers, {});
}

BasicPortAllocator::BasicPortAllocator(rtc::NetworkManager* network_manager,
                                       rtc::PacketSocketFactory* socket_factory,
                                       RelayPortFactoryInterface* relay_port_factory)
    : network_manager_(network_manager), socket_factory_(socket_factory) {
  if (relay_port_factory) {
    owned_relay_port_factory_.reset();
    relay_port_factory_ = relay_port_factory;
  }
}

BasicPortAllocator::BasicPortAllocator(rtc::NetworkManager* network_manager,
                                       const ServerAddresses& stun_servers,
                                       const rtc::SocketAddress& relay_udp,
                                       const rtc::SocketAddress& relay_tcp,
                                       const rtc::SocketAddress& relay_tls)
    : network_manager_(network_manager) {
  RelayServerConfig config;
  config.type = RELAY_GTURN;
  if (!relay_udp.IsNil()) config.ports.emplace_back(relay_udp, PROTO_UDP);
  if (!relay_tcp.IsNil()) config.ports.emplace_back(relay_tcp, PROTO_TCP);
  if (!relay_tls.IsNil()) config.ports.emplace_back(relay_tls, PROTO_SSLTCP);
  std::vector<RelayServerConfig> relays;
  if (!config.ports.empty()) relays.push_back(config);
  SetConfiguration(stun_servers, relays);
}

BasicPortAllocator::~BasicPortAllocator() { DiscardCandidatePool(); }

PortAllocatorSession* BasicPortAllocator::CreateSessionInternal(const std::string& content_name,
                                                                int component,
                                                                const std::string& ice_ufrag,
                                                                const std::string& ice_pwd) {
  return new BasicPortAllocatorSession(this, content_name, component, ice_ufrag, ice_pwd);
}

// ---- configuration ----

PortConfiguration::PortConfiguration(const ServerAddresses& stun_servers,
                                     const std::string& username, const std::string& password,
                                     const rtc::ProxyInfo& proxy)
    : stun_servers(stun_servers), username(username), password(password), proxy(proxy) {}

ServerAddresses PortConfiguration::StunServers() const {
  ServerAddresses servers = stun_servers;
  if (!stun_address.IsNil()) servers.insert(stun_address);
  for (const RelayServerConfig& relay : relays) {
    for (const auto& p : relay.ports) {
      if (p.second == PROTO_UDP) servers.insert(p.first);
    }
  }
  return servers;
}

// ---- session ----

BasicPortAllocatorSession::BasicPortAllocatorSession(BasicPortAllocator* allocator,
                                                     const std::string& content_name,
                                                     int component, const std::string& ice_ufrag,
                                                     const std::string& ice_pwd)
    : PortAllocatorSession(content_name, component, ice_ufrag, ice_pwd, allocator->flags()),
      allocator_(allocator),
      network_thread_(rtc::Thread::Current()),
      socket_factory_(allocator->socket_factory()) {
  allocator_->network_manager()->SignalNetworksChanged.connect(
      this, &BasicPortAllocatorSession::OnNetworksChanged);
  allocator_->network_manager()->StartUpdating();
}

BasicPortAllocatorSession::~BasicPortAllocatorSession() {
  allocator_->network_manager()->StopUpdating();
  allocator_->network_manager()->SignalNetworksChanged.disconnect(this);
  if (network_thread_) network_thread_->Clear(this);
  std::vector<PortData> ports;
  ports.swap(ports_);
  for (PortData& data : ports) {
    data.port()->SignalDestroyed.disconnect(this);
    delete data.port();
  }
  std::vector<Port*> removed;
  removed.swap(removed_ports_);
  for (Port* port : removed) {
    port->SignalDestroyed.disconnect(this);
    delete port;
  }
  for (AllocationSequence* seq : sequences_) delete seq;
  sequences_.clear();
}

void BasicPortAllocatorSession::SetCandidateFilter(uint32_t filter) {
  candidate_filter_ = filter;
  for (PortData& data : ports_) {
    if (data.error() || data.pruned()) continue;
    bool pairable = false;
    for (const Candidate& c : data.port()->Candidates()) {
      if (CandidatePairable(c, data.port())) pairable = true;
    }
    if (pairable && !data.has_pairable_candidate()) {
      data.set_has_pairable_candidate(true);
      SignalPortReady(this, data.port());
    }
    data.set_has_pairable_candidate(pairable);
  }
}

void BasicPortAllocatorSession::StartGettingPorts() {
  state_ = SessionState::RUNNING;
  if (!socket_factory_) {
    owned_socket_factory_ = std::make_unique<rtc::BasicPacketSocketFactory>(network_thread_);
    socket_factory_ = owned_socket_factory_.get();
  }
  network_thread_->Post(RTC_FROM_HERE, this, MSG_CONFIG_START);
  RTC_LOG(LS_INFO) << "Start getting ports with prune_turn_ports "
                   << (allocator_->prune_turn_ports() ? "enabled" : "disabled");
}

void BasicPortAllocatorSession::ClearGettingPorts() {
  RTC_LOG(LS_INFO) << "ClearGettingPorts invoked";
  network_thread_->Clear(this, MSG_ALLOCATE);
  for (AllocationSequence* seq : sequences_) seq->Stop();
  network_thread_->Post(RTC_FROM_HERE, this, MSG_CONFIG_STOP);
  state_ = SessionState::CLEARED;
}

void BasicPortAllocatorSession::StopGettingPorts() {
  RTC_LOG(LS_INFO) << "StopGetttingPorts";
  ClearGettingPorts();
  state_ = SessionState::STOPPED;
}

std::vector<Port*> BasicPortAllocatorSession::ReadyPorts() const {
  std::vector<Port*> ports;
  for (const PortData& data : ports_) {
    if (data.ready()) ports.push_back(data.port());
  }
  return ports;
}

std::vector<Candidate> BasicPortAllocatorSession::ReadyCandidates() const {
  std::vector<Candidate> candidates;
  for (const PortData& data : ports_) {
    if (!data.ready()) continue;
    for (const Candidate& c : data.port()->Candidates()) {
      if (CheckCandidateFilter(c)) candidates.push_back(SanitizeCandidate(c));
    }
  }
  return candidates;
}

bool BasicPortAllocatorSession::CandidatesAllocationDone() const {
  if (!allocation_sequences_created_) return false;
  for (const PortData& data : ports_) {
    if (data.inprogress()) return false;
  }
  for (const AllocationSequence* seq : sequences_) {
    if (seq->state() == AllocationSequence::kRunning) return false;
  }
  return true;
}

void BasicPortAllocatorSession::PruneAllPorts() {
  for (PortData& data : ports_) {
    data.set_state(PortData::STATE_PRUNED);
    data.port()->Prune();
  }
}

void BasicPortAllocatorSession::set_generation(uint32_t generation) {
  PortAllocatorSession::set_generation(generation);
  for (PortData& data : ports_) data.port()->set_generation(generation);
}

void BasicPortAllocatorSession::set_destroy_on_last_connection(bool v) {
  PortAllocatorSession::set_destroy_on_last_connection(v);
  for (PortData& data : ports_) data.port()->set_destroy_on_last_connection(v);
}

void BasicPortAllocatorSession::UpdateIceParametersInternal() {
  for (PortData& data : ports_) {
    data.port()->set_content_name(content_name());
    data.port()->SetIceParameters(component(), ice_ufrag(), ice_pwd());
  }
  for (auto& config : configs_) {
    config->username = ice_ufrag();
    config->password = ice_pwd();
  }
}

void BasicPortAllocatorSession::SetStunKeepaliveIntervalForReadyPorts(
    const std::optional<int>& interval) {
  stun_keepalive_interval_ = interval;
  for (Port* port : ReadyPorts()) {
    if (port->Type() == LOCAL_PORT_TYPE || port->Type() == STUN_PORT_TYPE) {
      if (auto* udp = dynamic_cast<UDPPort*>(port)) udp->set_stun_keepalive_delay(interval.value_or(10000));
    }
  }
}

void BasicPortAllocatorSession::OnMessage(rtc::Message* msg) {
  switch (msg->message_id) {
    case MSG_CONFIG_START:
      GetPortConfigurations();
      break;
    case MSG_CONFIG_READY: {
      auto* data = static_cast<ConfigMessage*>(msg->pdata);
      if (data && data->config) configs_.push_back(std::move(data->config));
      delete data;
      msg->pdata = nullptr;
      network_thread_->Post(RTC_FROM_HERE, this, MSG_ALLOCATE);
      break;
    }
    case MSG_ALLOCATE:
      if (network_manager_started_ && !IsStopped()) DoAllocate(true);
      allocation_started_ = true;
      break;
    case MSG_SEQUENCEOBJECTS_CREATED:
      OnAllocationSequenceObjectsCreated();
      break;
    case MSG_CONFIG_STOP: {
      bool changed = false;
      for (PortData& data : ports_) {
        if (data.inprogress()) {
          data.set_state(PortData::STATE_ERROR);
          changed = true;
        }
      }
      bool stopped_seq = false;
      for (AllocationSequence* seq : sequences_) {
        if (seq->state() == AllocationSequence::kStopped) stopped_seq = true;
      }
      if (changed || stopped_seq) MaybeSignalCandidatesAllocationDone();
      break;
    }
    default:
      break;
  }
}

void BasicPortAllocatorSession::GetPortConfigurations() {
  auto config = std::make_unique<PortConfiguration>(allocator_->stun_servers(), ice_ufrag(),
                                                    ice_pwd(), allocator_->proxy());
  config->relays = allocator_->turn_servers();
  ConfigReady(std::move(config));
}

void BasicPortAllocatorSession::ConfigReady(std::unique_ptr<PortConfiguration> config) {
  network_thread_->Post(RTC_FROM_HERE, this, MSG_CONFIG_READY,
                        new ConfigMessage(std::move(config)));
}

std::vector<const rtc::Network*> BasicPortAllocatorSession::GetNetworks() {
  std::vector<const rtc::Network*> networks;
  rtc::NetworkManager* nm = allocator_->network_manager();
  if (nm->enumeration_permission() == rtc::NetworkManager::ENUMERATION_BLOCKED) {
    set_flags(flags() | PORTALLOCATOR_DISABLE_ADAPTER_ENUMERATION);
  }
  if (flags() & PORTALLOCATOR_DISABLE_ADAPTER_ENUMERATION) {
    nm->GetAnyAddressNetworks(&networks);
  } else {
    nm->GetNetworks(&networks);
    if (networks.empty() || (flags() & PORTALLOCATOR_ENABLE_ANY_ADDRESS_PORTS)) {
      nm->GetAnyAddressNetworks(&networks);
    }
  }
  struct Filter {
    const char* name;
    std::function<bool(const rtc::Network*)> remove;
  };
  int mask = allocator_->network_ignore_mask();
  uint16_t lowest_cost = 999;
  for (const rtc::Network* n : networks) {
    if (!IsLinkLocal(n->GetBestIP())) lowest_cost = std::min(lowest_cost, n->GetCost());
  }
  std::vector<Filter> filters;
  if (flags() & PORTALLOCATOR_DISABLE_LINK_LOCAL_NETWORKS) {
    filters.push_back({"link-local", [](const rtc::Network* n) { return IsLinkLocal(n->GetBestIP()); }});
  }
  filters.push_back({"ignored", [mask](const rtc::Network* n) { return (n->type() & mask) != 0; }});
  if (flags() & PORTALLOCATOR_DISABLE_COSTLY_NETWORKS) {
    filters.push_back({"costly", [lowest_cost](const rtc::Network* n) {
                         return n->GetCost() > lowest_cost + 10;
                       }});
  }
  for (const Filter& filter : filters) {
    std::vector<const rtc::Network*> removed;
    auto it = std::stable_partition(networks.begin(), networks.end(),
                                    [&](const rtc::Network* n) { return !filter.remove(n); });
    removed.assign(it, networks.end());
    networks.erase(it, networks.end());
    if (removed.empty()) continue;
    RTC_LOG(LS_INFO) << "Filtered out " << filter.name << " networks:";
    for (const rtc::Network* n : removed) {
      RTC_LOG(LS_INFO) << n->ToString();
      Json::Value body(Json::objectValue);
      body["ip"] = n->GetBestIP().ToSensitiveString();
      body["reason"] = filter.name;
      body["network_type"] = rtc::AdapterTypeToString(n->type());
      body["network_name"] = n->name();
      body["network_description"] = n->description();
      rtc::ReportTransportEvent(rtc::GetTransportEventSink(),
                                rtc::kTransportEventFilterLocalCandidate, body);
    }
  }
  int ipv6 = 0;
  std::vector<const rtc::Network*> kept;
  for (const rtc::Network* n : networks) {
    if (n->GetBestIP().family() == AF_INET6) {
      if (ipv6 >= allocator_->max_ipv6_networks()) continue;
      ++ipv6;
    }
    kept.push_back(n);
  }
  return kept;
}

void BasicPortAllocatorSession::DeleteEndedSequences() {
  for (auto it = sequences_.begin(); it != sequences_.end();) {
    AllocationSequence* seq = *it;
    bool ended = seq->state() == AllocationSequence::kStopped ||
                 seq->state() == AllocationSequence::kCompleted;
    bool referenced = std::any_of(ports_.begin(), ports_.end(),
                                  [seq](const PortData& d) { return d.sequence() == seq; });
    if (ended && !seq->HoldsPorts() && !referenced) {
      RTC_LOG(LS_INFO) << "fd_test, delete sequence with network name " << seq->network()->name();
      delete seq;
      it = sequences_.erase(it);
    } else {
      ++it;
    }
  }
}

void BasicPortAllocatorSession::DoAllocate(bool disable_equivalent) {
  DeleteEndedSequences();
  std::vector<const rtc::Network*> networks = GetNetworks();
  if (networks.empty()) {
    RTC_LOG(LS_WARNING) << "Machine has no networks; no ports will be allocated";
  } else {
    RTC_LOG(LS_INFO) << "Allocate ports on " << networks.size() << " networks";
    PortConfiguration* config = configs_.empty() ? nullptr : configs_.back().get();
    for (const rtc::Network* network : networks) {
      uint32_t seq_flags = flags();
      if (!config || config->relays.empty()) seq_flags |= PORTALLOCATOR_DISABLE_RELAY;
      bool v6 = network->GetBestIP().family() == AF_INET6;
      if (v6 && !(seq_flags & PORTALLOCATOR_ENABLE_IPV6)) continue;
      if (v6 && network->type() == rtc::ADAPTER_TYPE_CELLULAR &&
          (seq_flags & PORTALLOCATOR_DISABLE_IPV6_ON_CELLULAR))
        continue;
      if (v6 && network->type() == rtc::ADAPTER_TYPE_WIFI &&
          !(seq_flags & PORTALLOCATOR_ENABLE_IPV6_ON_WIFI))
        continue;
      if (disable_equivalent) {
        for (AllocationSequence* seq : sequences_) {
          seq->DisableEquivalentPhases(network, config, &seq_flags);
        }
      }
      if ((seq_flags & kDisableAllPhases) == kDisableAllPhases) continue;
      auto* seq = new AllocationSequence(this, network, config, seq_flags);
      seq->SignalPortAllocationComplete.connect(this,
                                                &BasicPortAllocatorSession::OnSequenceComplete);
      seq->Init();
      seq->Start();
      sequences_.push_back(seq);
    }
  }
  network_thread_->Post(RTC_FROM_HERE, this, MSG_SEQUENCEOBJECTS_CREATED);
}

void BasicPortAllocatorSession::OnNetworksChanged() {
  std::vector<const rtc::Network*> networks = GetNetworks();
  std::vector<const rtc::Network*> failed;
  for (AllocationSequence* seq : sequences_) {
    if (!seq->network_failed() &&
        std::find(networks.begin(), networks.end(), seq->network()) == networks.end()) {
      RTC_LOG(LS_INFO) << "failed network " << seq->network()->ToString();
      seq->set_network_failed();
      seq->Stop();
      failed.push_back(seq->network());
    }
  }
  if (!failed.empty()) RemovePortsAndCandidates(failed);
  if (!network_manager_started_) RTC_LOG(LS_INFO) << "Network manager has started";
  bool had_networks = network_manager_started_;
  network_manager_started_ = true;
  if (allocation_started_ && !IsStopped()) {
    if (had_networks) SignalIceRegathering(this, IceRegatheringReason::NETWORK_CHANGE);
    DoAllocate(true);
  }
}

void BasicPortAllocatorSession::RemovePortsAndCandidates(
    const std::vector<const rtc::Network*>& networks) {
  std::vector<Port*> removed_ports;
  std::vector<Candidate> removed_candidates;
  for (auto it = ports_.begin(); it != ports_.end();) {
    Port* port = it->port();
    if (std::find(networks.begin(), networks.end(), port->Network()) != networks.end()) {
      if (it->ready()) {
        for (const Candidate& c : port->Candidates()) removed_candidates.push_back(c);
      }
      removed_ports.push_back(port);
      removed_ports_.push_back(port);
      port->Prune();
      it = ports_.erase(it);
    } else {
      ++it;
    }
  }
  if (!removed_ports.empty()) {
    RTC_LOG(LS_INFO) << "Prune " << removed_ports.size() << " ports";
    SignalPortsPruned(this, removed_ports);
  }
  if (!removed_candidates.empty()) {
    RTC_LOG(LS_INFO) << "Removed " << removed_candidates.size() << " candidates";
    SignalCandidatesRemoved(this, removed_candidates);
  }
}

std::vector<const rtc::Network*> BasicPortAllocatorSession::GetFailedNetworks() {
  std::vector<const rtc::Network*> networks = GetNetworks();
  for (const PortData& data : ports_) {
    if (!data.port()->connections().empty()) {
      networks.erase(std::remove(networks.begin(), networks.end(), data.port()->Network()),
                     networks.end());
    }
  }
  return networks;
}

void BasicPortAllocatorSession::RegatherOnFailedNetworks() {
  RTC_LOG(LS_INFO) << "Regather candidates on failed networks";
  std::vector<const rtc::Network*> failed = GetFailedNetworks();
  for (AllocationSequence* seq : sequences_) {
    if (std::find(failed.begin(), failed.end(), seq->network()) != failed.end())
      seq->set_network_failed();
  }
  Regather(failed, true, IceRegatheringReason::NETWORK_FAILURE);
}

void BasicPortAllocatorSession::RegatherOnAllNetworks() {
  RTC_LOG(LS_INFO) << "Regather candidates on all networks";
  Regather(GetNetworks(), false, IceRegatheringReason::OCCASIONAL_REFRESH);
}

void BasicPortAllocatorSession::Regather(const std::vector<const rtc::Network*>& networks,
                                         bool disable_equivalent, IceRegatheringReason reason) {
  if (networks.empty()) return;
  RemovePortsAndCandidates(networks);
  if (allocation_started_ && network_manager_started_ && !IsStopped()) {
    SignalIceRegathering(this, reason);
    DoAllocate(disable_equivalent);
  }
}

void BasicPortAllocatorSession::OnAllocationSequenceObjectsCreated() {
  allocation_sequences_created_ = true;
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::AddAllocatedPort(Port* port, AllocationSequence* seq,
                                                 bool prepare_address) {
  if (!port) return;
  RTC_LOG(LS_INFO) << "Adding allocated port for " << content_name();
  port->set_content_name(content_name());
  port->set_component(component());
  port->set_generation(generation());
  port->set_destroy_on_last_connection(destroy_on_last_connection());
  if (allocator_->proxy().type != rtc::PROXY_NONE) {
    port->set_proxy(allocator_->user_agent(), allocator_->proxy());
  }
  port->set_send_retransmit_count_attribute(
      (flags() & PORTALLOCATOR_ENABLE_STUN_RETRANSMIT_ATTRIBUTE) != 0);
  ports_.emplace_back(port, seq);
  port->SignalCandidateReady.connect(this, &BasicPortAllocatorSession::OnCandidateReady);
  port->SignalPortComplete.connect(this, &BasicPortAllocatorSession::OnPortComplete);
  port->SignalDestroyed.connect(this, &BasicPortAllocatorSession::OnPortDestroyed);
  port->SignalPortError.connect(this, &BasicPortAllocatorSession::OnPortError);
  RTC_LOG(LS_INFO) << port->ToString() << ": Added port to allocator";
  if (prepare_address) port->PrepareAddress();
}

BasicPortAllocatorSession::PortData* BasicPortAllocatorSession::FindPort(Port* port) {
  for (PortData& data : ports_) {
    if (data.port() == port) return &data;
  }
  return nullptr;
}

bool BasicPortAllocatorSession::IsAllowedByCandidateFilter(const Candidate& c, uint32_t filter) {
  if (IPIsAny(c.address().ipaddr())) return false;
  if (c.type() == RELAY_PORT_TYPE) return (filter & CF_RELAY) != 0;
  if (c.type() == STUN_PORT_TYPE) return (filter & CF_REFLEXIVE) != 0;
  if (c.type() == LOCAL_PORT_TYPE) {
    if (filter & CF_HOST) return true;
    if ((filter & CF_REFLEXIVE) && !IPIsPrivate(c.address().ipaddr())) return true;
  }
  return false;
}

bool BasicPortAllocatorSession::CheckCandidateFilter(const Candidate& c) const {
  return IsAllowedByCandidateFilter(c, candidate_filter_);
}

bool BasicPortAllocatorSession::CandidatePairable(const Candidate& c, const Port* port) const {
  bool host_allowed = (candidate_filter_ & CF_HOST) != 0;
  return CheckCandidateFilter(c) ||
         ((IPIsAny(c.address().ipaddr()) || port->UsesSharedSocket() ||
           c.protocol() == TCP_PROTOCOL_NAME) &&
          host_allowed);
}

Candidate BasicPortAllocatorSession::SanitizeCandidate(const Candidate& c) const {
  bool use_hostname = !c.address().hostname().empty() && !IPIsUnspec(c.address().ipaddr());
  bool filter_related = false;
  if (c.type() == STUN_PORT_TYPE) {
    filter_related = ((flags() & PORTALLOCATOR_DISABLE_ADAPTER_ENUMERATION) &&
                      (flags() & PORTALLOCATOR_DISABLE_DEFAULT_LOCAL_CANDIDATE)) ||
                     !(candidate_filter_ & CF_HOST);
  } else if (c.type() == RELAY_PORT_TYPE) {
    filter_related = !(candidate_filter_ & CF_REFLEXIVE);
  }
  return c.ToSanitizedCopy(use_hostname, filter_related);
}

void BasicPortAllocatorSession::OnCandidateReady(Port* port, const Candidate& c) {
  PortData* data = FindPort(port);
  if (!data) return;
  RTC_LOG(LS_INFO) << port->ToString() << ": Gathered candidate: " << c.ToSensitiveString();
  Json::Value body(Json::objectValue);
  body["local_addr"] = MaskedAddress(c.address());
  body["protocol"] = c.protocol();
  body["cand_type"] = c.type();
  body["priority"] = c.priority();
  body["ufrag"] = c.username();
  body["network_cost"] = c.network_cost();
  body["network_type"] = rtc::AdapterTypeToString(c.network_type());
  body["underlying_type"] = rtc::AdapterTypeToString(port->Network()->underlying_type_for_vpn());
  body["network_name"] = port->Network()->name();
  body["network_description"] = port->Network()->description();
  rtc::ReportTransportEvent(rtc::GetTransportEventSink(),
                            rtc::kTransportEventGatherLocalCandidate, body);
  if (!data->inprogress()) {
    RTC_LOG(LS_WARNING) << "Discarding candidate because port is already done gathering.";
    return;
  }
  if (CandidatePairable(c, port) && !data->has_pairable_candidate()) {
    data->set_has_pairable_candidate(true);
    bool pruned_self = allocator_->prune_turn_ports() && port->Type() == RELAY_PORT_TYPE &&
                       PruneTurnPorts(port);
    if (!pruned_self) {
      RTC_LOG(LS_INFO) << port->ToString() << ": Port ready.";
      SignalPortReady(this, port);
    }
    data = FindPort(port);
    if (!data) return;
  }
  if (data->error() || data->pruned() || !CheckCandidateFilter(c)) {
    RTC_LOG(LS_INFO) << "Discarding candidate because it doesn't match filter.";
  } else {
    std::vector<Candidate> candidates{SanitizeCandidate(c)};
    SignalCandidatesReady(this, candidates);
  }
  MaybeSignalCandidatesAllocationDone();
}

namespace {

// UDP above TCP above the TLS kinds, then IPv6 above IPv4.
int TurnPortRank(const Port* port) {
  int proto = 0;
  switch (port->GetProtocol()) {
    case PROTO_UDP:
      proto = 2;
      break;
    case PROTO_TCP:
      proto = 1;
      break;
    default:
      proto = 0;
      break;
  }
  int family = AF_INET;
  if (const auto* turn = dynamic_cast<const TurnPort*>(port)) {
    family = turn->server_address().address.family();
  }
  return proto * 2 + (family == AF_INET6 ? 1 : 0);
}

}  // namespace

bool BasicPortAllocatorSession::PruneTurnPorts(Port* newly_ready) {
  const std::string& network_name = newly_ready->Network()->name();
  const PortData* best = nullptr;
  for (const PortData& data : ports_) {
    if (data.port()->Type() != RELAY_PORT_TYPE || !data.ready() ||
        data.port()->Network()->name() != network_name)
      continue;
    if (!best || TurnPortRank(data.port()) > TurnPortRank(best->port())) best = &data;
  }
  if (!best) return false;
  int best_rank = TurnPortRank(best->port());
  bool pruned_self = false;
  std::vector<Port*> pruned;
  std::vector<Candidate> removed_candidates;
  for (PortData& data : ports_) {
    if (data.port()->Type() != RELAY_PORT_TYPE || data.pruned() ||
        data.port()->Network()->name() != network_name ||
        TurnPortRank(data.port()) >= best_rank)
      continue;
    if (data.port() == newly_ready) {
      pruned_self = true;
    } else {
      pruned.push_back(data.port());
      if (data.ready()) {
        for (const Candidate& c : data.port()->Candidates()) removed_candidates.push_back(c);
      }
    }
    data.set_state(PortData::STATE_PRUNED);
    data.port()->Prune();
  }
  if (!pruned.empty() || pruned_self) {
    RTC_LOG(LS_INFO) << "Prune " << pruned.size() + (pruned_self ? 1 : 0)
                     << " low-priority TURN ports";
  }
  if (!pruned.empty()) SignalPortsPruned(this, pruned);
  if (!removed_candidates.empty()) SignalCandidatesRemoved(this, removed_candidates);
  return pruned_self;
}

void BasicPortAllocatorSession::OnPortComplete(Port* port) {
  RTC_LOG(LS_INFO) << port->ToString() << ": Port completed gathering candidates.";
  PortData* data = FindPort(port);
  if (!data || !data->inprogress()) return;
  data->set_state(PortData::STATE_COMPLETE);
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::OnPortError(Port* port) {
  RTC_LOG(LS_INFO) << port->ToString() << ": Port encountered error while gathering candidates.";
  PortData* data = FindPort(port);
  if (!data || !data->inprogress()) return;
  data->set_state(PortData::STATE_ERROR);
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::OnPortDestroyed(Port* port) {
  for (auto it = ports_.begin(); it != ports_.end(); ++it) {
    if (it->port() == port) {
      AllocationSequence* seq = it->sequence();
      ports_.erase(it);
      for (AllocationSequence* s : sequences_) {
        if (s == seq) s->OnPortDestroyed(port);
      }
      RTC_LOG(LS_INFO) << port->ToString() << ": Removed port from allocator (" << ports_.size()
                       << " remaining)";
      return;
    }
  }
  auto removed = std::find(removed_ports_.begin(), removed_ports_.end(), port);
  if (removed != removed_ports_.end()) {
    removed_ports_.erase(removed);
    return;
  }
  RTC_LOG(LS_ERROR) << "Unexpected OnPortDestroyed for nonexistent port.";
}

void BasicPortAllocatorSession::OnSequenceComplete(AllocationSequence*) {
  MaybeSignalCandidatesAllocationDone();
}

void BasicPortAllocatorSession::MaybeSignalCandidatesAllocationDone() {
  if (!CandidatesAllocationDone()) {
    RTC_LOG(LS_VERBOSE) << "candidates allocation not done";
    return;
  }
  if (pooled()) {
    RTC_LOG(LS_INFO) << "All candidates gathered for pooled session.";
  } else {
    RTC_LOG(LS_INFO) << "All candidates gathered for " << content_name() << ":" << component()
                     << ":" << generation();
  }
  SignalCandidatesAllocationDone(this);
}

// ---- sequence ----

AllocationSequence::AllocationSequence(BasicPortAllocatorSession* session,
                                       const rtc::Network* network, PortConfiguration* config,
                                       uint32_t flags)
    : session_(session),
      network_(network),
      ip_(network->GetBestIP()),
      config_(config),
      flags_(flags) {}

AllocationSequence::~AllocationSequence() {
  session_->network_thread()->Clear(this);
  socks5_socket_.reset();
  // TURN releases sent on it may still wait for their answer.
  TurnPort::DisposeSharedSocket(std::move(udp_socket_));
}

void AllocationSequence::Init() {
  if (IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET)) {
    udp_socket_.reset(session_->socket_factory()->CreateUdpSocket(
        rtc::SocketAddress(ip_, 0), session_->allocator()->min_port(),
        session_->allocator()->max_port()));
    if (udp_socket_) {
      udp_socket_->SignalReadPacket.connect(this, &AllocationSequence::OnReadPacket);
      InitSocks5UdpProxy();
    }
  }
}

void AllocationSequence::InitSocks5UdpProxy() {
  if (!config_) return;
  const rtc::ProxyInfo& proxy = config_->proxy;
  if (proxy.address.IsNil()) return;
  if (!proxy.address.IsUnresolvedIP() && proxy.address.family() != ip_.family()) return;
  RTC_LOG(LS_INFO) << "Socks5 udp init proxytype:" << proxy.type
                   << ", addr:" << proxy.address.ToSensitiveString()
                   << ", user:" << proxy.username << ", ip:" << ip_.ToSensitiveString();
  socks5_socket_.reset(session_->socket_factory()->CreateSocks5UdpProxySocket(
      rtc::SocketAddress(ip_, 0), proxy));
  if (socks5_socket_) {
    socks5_socket_->SignalSocks5Bound.connect(this, &AllocationSequence::OnSocks5Bound);
  }
}

void AllocationSequence::OnSocks5Bound(rtc::AsyncSocks5ProxySocket* socket,
                                       const rtc::SocketAddress& relay) {
  if (socket != socks5_socket_.get() || socket->GetState() != rtc::Socket::CS_CONNECTED ||
      relay.IsNil() || !udp_socket_) {
    return;
  }
  rtc::SocketAddress used = relay;
  const rtc::ProxyInfo& proxy = config_->proxy;
  if (!proxy.address.IsUnresolvedIP() && !proxy.address.IsNil() && proxy.enable_dual_proxy) {
    used = rtc::SocketAddress(proxy.address.ipaddr(), relay.port());
  }
  static_cast<rtc::AsyncUDPSocket*>(udp_socket_.get())->SetSocks5UdpBindAddress(used);
  RTC_LOG(LS_INFO) << "Socks5 proxy udp bind success, config_proxy:"
                   << proxy.address.ToSensitiveString()
                   << ", real_proxy:" << relay.ToSensitiveString()
                   << ", actual_proxy: " << used.ToSensitiveString()
                   << ", enable dual-proxy: " << proxy.enable_dual_proxy;
}

void AllocationSequence::Start() {
  RTC_LOG(LS_INFO) << "AllocationSequence start on " << network_->ToString();
  state_ = kRunning;
  session_->network_thread()->Post(RTC_FROM_HERE, this, MSG_ALLOCATION_PHASE);
}

void AllocationSequence::Stop() {
  if (state_ == kRunning) {
    state_ = kStopped;
    session_->network_thread()->Clear(this, MSG_ALLOCATION_PHASE);
  }
}

void AllocationSequence::DisableEquivalentPhases(const rtc::Network* network,
                                                 PortConfiguration* config, uint32_t* flags) {
  if (network_failed_ || network != network_ || network->GetBestIP() != ip_) return;
  if (state_ == kRunning) {
    *flags |= kDisableAllPhases;
    return;
  }
  // The UDP and TCP ports already made on this network.
  // Ports of this sequence live in the session; its UDP port is tracked here.
  if (udp_port_) *flags |= PORTALLOCATOR_DISABLE_UDP;
  if (config && config_) {
    if (config->StunServers() == config_->StunServers()) *flags |= PORTALLOCATOR_DISABLE_STUN;
    if (!config_->relays.empty()) *flags |= PORTALLOCATOR_DISABLE_RELAY;
  }
}

void AllocationSequence::OnMessage(rtc::Message* msg) {
  if (msg->message_id != MSG_ALLOCATION_PHASE) return;
  RTC_LOG(LS_INFO) << network_->ToString() << ": Allocation Phase=" << kPhaseNames[phase_];
  switch (phase_) {
    case kPhaseUdp:
      CreateUDPPorts();
      CreateStunPorts();
      break;
    case kPhaseRelay:
      CreateRelayPorts();
      break;
    case kPhaseTcp:
      CreateTCPPorts();
      state_ = kCompleted;
      break;
  }
  if (state_ == kRunning) {
    ++phase_;
    session_->network_thread()->Post(RTC_FROM_HERE, this, MSG_ALLOCATION_PHASE);
  } else {
    session_->network_thread()->Clear(this, MSG_ALLOCATION_PHASE);
    SignalPortAllocationComplete(this);
  }
}

void AllocationSequence::CreateUDPPorts() {
  if (IsFlagSet(PORTALLOCATOR_DISABLE_UDP)) {
    RTC_LOG(LS_VERBOSE) << "AllocationSequence: UDP ports disabled, skipping.";
    return;
  }
  bool emit_any = !IsFlagSet(PORTALLOCATOR_DISABLE_DEFAULT_LOCAL_CANDIDATE);
  UDPPort* port = nullptr;
  if (IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET) && udp_socket_) {
    port = UDPPort::Create(session_->network_thread(), session_->socket_factory(), network_,
                           udp_socket_.get(), session_->ice_ufrag(), session_->ice_pwd(),
                           emit_any);
  } else {
    port = UDPPort::Create(session_->network_thread(), session_->socket_factory(), network_,
                           session_->allocator()->min_port(), session_->allocator()->max_port(),
                           session_->ice_ufrag(), session_->ice_pwd(), emit_any);
  }
  if (!port) return;
  if (IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET)) {
    udp_port_ = port;
    port->SignalDestroyed.connect(this, &AllocationSequence::OnPortDestroyed);
    if (!IsFlagSet(PORTALLOCATOR_DISABLE_STUN) && config_ && !config_->StunServers().empty()) {
      RTC_LOG(LS_INFO) << "AllocationSequence: UDPPort will be handling the STUN candidate "
                          "generation.";
      port->set_server_addresses(config_->StunServers());
    }
  }
  session_->AddAllocatedPort(port, this, true);
}

void AllocationSequence::CreateStunPorts() {
  if (IsFlagSet(PORTALLOCATOR_DISABLE_STUN)) {
    RTC_LOG(LS_VERBOSE) << "AllocationSequence: STUN ports disabled, skipping.";
    return;
  }
  if (IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET)) return;
  if (!config_ || config_->StunServers().empty()) {
    RTC_LOG(LS_WARNING) << "AllocationSequence: No STUN server configured, skipping.";
    return;
  }
  // A separate server-reflexive port: a UDP port of its own socket whose
  // host candidate is not emitted.
  UDPPort* port = UDPPort::Create(session_->network_thread(), session_->socket_factory(),
                                  network_, session_->allocator()->min_port(),
                                  session_->allocator()->max_port(), session_->ice_ufrag(),
                                  session_->ice_pwd(), false);
  if (!port) return;
  port->set_stun_only();
  port->set_server_addresses(config_->StunServers());
  session_->AddAllocatedPort(port, this, true);
}

void AllocationSequence::CreateRelayPorts() {
  if (IsFlagSet(PORTALLOCATOR_DISABLE_RELAY)) {
    RTC_LOG(LS_VERBOSE) << "AllocationSequence: Relay ports disabled, skipping.";
    return;
  }
  if (!config_) {
    RTC_LOG(LS_VERBOSE) << "AllocationSequence: No relay server configured, skipping.";
    return;
  }
  if (config_->relays.empty()) {
    RTC_LOG(LS_VERBOSE) << "AllocationSequence: No relay server configured, skipping.";
    return;
  }
  // Earlier configurations rank higher.
  int priority = static_cast<int>(config_->relays.size());
  for (const RelayServerConfig& relay : config_->relays) {
    for (const auto& p : relay.ports) {
      if (p.second == PROTO_UDP && IsFlagSet(PORTALLOCATOR_DISABLE_UDP_RELAY)) continue;
      if (!p.first.IsUnresolvedIP() && p.first.family() != ip_.family()) {
        RTC_LOG(LS_INFO) << "Server and local address families are not compatible. Server "
                            "address: "
                         << p.first.ipaddr().ToSensitiveString()
                         << " Local address: " << ip_.ToSensitiveString();
        continue;
      }
      CreateRelayPortArgs args;
      args.network_thread = session_->network_thread();
      args.socket_factory = session_->socket_factory();
      args.network = network_;
      args.server_address = ProtocolAddress(p.first, p.second);
      args.config = &relay;
      args.username = session_->ice_ufrag();
      args.password = session_->ice_pwd();
      args.relative_priority = priority;
      RelayPortFactoryInterface* factory = session_->allocator()->relay_port_factory();
      std::unique_ptr<Port> made;
      if (IsFlagSet(PORTALLOCATOR_ENABLE_SHARED_SOCKET) && p.second == PROTO_UDP && udp_socket_) {
        made = factory->Create(args, udp_socket_.get());
      } else {
        made = factory->Create(args, session_->allocator()->min_port(),
                               session_->allocator()->max_port());
      }
      Port* port = made.release();
      if (!port) {
        RTC_LOG(LS_WARNING) << "Failed to create relay port with "
                            << p.first.ToSensitiveString();
        continue;
      }
      relay_ports_.push_back(port);
      port->SignalDestroyed.connect(this, &AllocationSequence::OnPortDestroyed);
      session_->AddAllocatedPort(port, this, true);
      // Type 0: one port for the whole configuration.
      if (relay.type != RELAY_TURN) break;
    }
    --priority;
  }
}

void AllocationSequence::CreateTCPPorts() {
  if (IsFlagSet(PORTALLOCATOR_DISABLE_TCP)) {
    RTC_LOG(LS_VERBOSE) << "AllocationSequence: TCP ports disabled, skipping.";
    return;
  }
  Port* port = TCPPort::Create(session_->network_thread(), session_->socket_factory(), network_,
                               session_->allocator()->min_port(),
                               session_->allocator()->max_port(), session_->ice_ufrag(),
                               session_->ice_pwd(), session_->allocator()->allow_tcp_listen());
  if (port) session_->AddAllocatedPort(port, this, true);
}

void AllocationSequence::OnReadPacket(rtc::AsyncPacketSocket* socket, const char* data,
                                      size_t size, const rtc::SocketAddress& remote_addr,
                                      const int64_t& packet_time_us) {
  // What a relay port does not take (binding responses of its server) goes
  // to the UDP port.
  for (Port* relay : relay_ports_) {
    if (relay->CanHandleIncomingPacketsFrom(remote_addr) &&
        relay->HandleIncomingPacket(socket, data, size, remote_addr, packet_time_us)) {
      return;
    }
  }
  if (udp_port_) udp_port_->HandleIncomingPacket(socket, data, size, remote_addr, packet_time_us);
}

void AllocationSequence::OnPortDestroyed(Port* port) {
  if (udp_port_ == port) {
    udp_port_ = nullptr;
    return;
  }
  relay_ports_.erase(std::remove(relay_ports_.begin(), relay_ports_.end(), port),
                     relay_ports_.end());
}

}  // namespace cricket
