#include "p2p/base/p2p_transport_channel.h"

#include <json/json.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>

#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

constexpr int kMinChecksAtWeakInterval = 3;
constexpr int kMinCheckLoopPeriodMs = 50;
constexpr int kMinRttImprovementMs = 10;
constexpr int kNetworkRefreshIntervalMs = 500;
constexpr int kStandbyRecheckDelayMs = 1000;

int IpOverhead(int family) { return family == AF_INET6 ? 40 : 20; }
int TransportOverhead(const std::string& protocol) {
  return protocol == TCP_PROTOCOL_NAME || protocol == SSLTCP_PROTOCOL_NAME ||
                 protocol == TLS_PROTOCOL_NAME
             ? 20
             : 8;
}

template <typename T>
std::string OptText(const std::optional<T>& v, int fallback) {
  return std::to_string(v ? static_cast<int>(*v) : fallback);
}

BasicRegatheringController::Config RegatheringConfig(const IceConfig& config) {
  BasicRegatheringController::Config c;
  c.regather_on_all_networks_interval_range = config.regather_all_networks_interval_range;
  c.regather_on_failed_networks_interval = config.regather_on_failed_networks_interval_or_default();
  return c;
}

}  // namespace

P2PTransportChannel::P2PTransportChannel(const std::string& transport_name, int component,
                                         PortAllocator* allocator,
                                         rtc::AsyncResolverFactory* resolver_factory)
    : transport_name_(transport_name),
      component_(component),
      allocator_(allocator),
      resolver_factory_(resolver_factory),
      network_thread_(rtc::Thread::Current()),
      config_(IceConfig::kDefaultReceivingTimeout, IceConfig::kDefaultBackupPingInterval,
              GATHER_ONCE, false, IceConfig::kDefaultStableWritablePingInterval, true,
              IceConfig::kDefaultRegatherOnFailedInterval,
              IceConfig::kDefaultReceivingSwitchingDelay),
      alive_(std::make_shared<bool>(true)) {
  regathering_controller_ = std::make_unique<BasicRegatheringController>(
      RegatheringConfig(config_), network_thread_);
}

P2PTransportChannel::~P2PTransportChannel() {
  *alive_ = false;
  regathering_controller_.reset();
  for (auto& entry : resolvers_) entry.second->Destroy(false);
  resolvers_.clear();
  // The sessions own the ports, which own the connections.
  for (Connection* c : connections_) c->SignalDestroyed.disconnect(this);
  connections_.clear();
  selected_connection_ = nullptr;
  standby_connection_ = nullptr;
  allocator_sessions_.clear();
}

void P2PTransportChannel::PostTask(std::function<void()> task, int delay_ms) {
  std::weak_ptr<bool> weak = alive_;
  auto wrapped = [weak, task = std::move(task)] {
    auto alive = weak.lock();
    if (alive && *alive) task();
  };
  if (delay_ms > 0) {
    network_thread_->PostDelayedTask(std::move(wrapped), static_cast<uint32_t>(delay_ms));
  } else {
    network_thread_->PostTask(std::move(wrapped));
  }
}

std::string P2PTransportChannel::ToString() const {
  std::ostringstream os;
  os << "Channel[" << transport_name_ << "|" << component_ << "|" << (receiving_ ? 'R' : '_')
     << (writable_ ? 'W' : '_') << "]";
  return os.str();
}

int P2PTransportChannel::DefaultDscpValue() const {
  auto it = options_.find(rtc::Socket::OPT_DSCP);
  return it == options_.end() ? -1 : it->second;
}

// ---- configuration ----

P2PTransportChannel::ConfigCheck P2PTransportChannel::ValidateIceConfig(const IceConfig& c) {
  ConfigCheck r;
  auto fail = [&](ConfigError kind, const char* msg) {
    r.kind = kind;
    r.message = msg;
    return r;
  };
  if (c.regather_all_networks_interval_range && c.continual_gathering_policy == GATHER_ONCE)
    return fail(ConfigError::kInvalidParameter,
                "regather_all_networks_interval_range specified but continual gathering policy "
                "is GATHER_ONCE");
  if (c.ice_check_interval_strong_connectivity_or_default() <
      c.ice_check_interval_weak_connectivity.value_or(IceConfig::kDefaultWeakPingInterval))
    return fail(ConfigError::kInvalidParameter,
                "Ping interval of candidate pairs is shorter when ICE is strongly connected "
                "than that when ICE is weakly connected");
  if (c.receiving_timeout_or_default() <
      std::max(c.ice_check_interval_strong_connectivity_or_default(),
               c.ice_check_min_interval_or_default()))
    return fail(ConfigError::kInvalidParameter,
                "Receiving timeout is shorter than the minimal ping interval.");
  if (c.backup_connection_ping_interval_or_default() <
      c.ice_check_interval_strong_connectivity_or_default())
    return fail(ConfigError::kInvalidParameter,
                "Ping interval of backup candidate pairs is shorter than that of general "
                "candidate pairs when ICE is strongly connected");
  if (c.stable_writable_connection_ping_interval_or_default() <
      c.ice_check_interval_strong_connectivity_or_default())
    return fail(ConfigError::kInvalidParameter,
                "Ping interval of stable and writable candidate pairs is shorter than that of "
                "general candidate pairs when ICE is strongly connected");
  if (c.ice_inactive_timeout_or_default() < c.ice_unwritable_timeout_or_default())
    return fail(ConfigError::kInvalidParameter,
                "The timeout period for the writability state to become UNRELIABLE is longer "
                "than that to become TIMEOUT.");
  if (c.regather_all_networks_interval_range &&
      c.regather_all_networks_interval_range->first < 0)
    return fail(ConfigError::kInvalidRange,
                "The minimum regathering interval for all networks is negative.");
  return r;
}

void P2PTransportChannel::SetIceConfig(const IceConfig& config) {
  if (config_.continual_gathering_policy != config.continual_gathering_policy) {
    if (!allocator_sessions_.empty()) {
      RTC_LOG(LS_ERROR) << "Trying to change continual gathering policy when gathering has "
                           "already started!";
    } else {
      config_.continual_gathering_policy = config.continual_gathering_policy;
      RTC_LOG(LS_INFO) << "Set continual_gathering_policy to "
                       << config_.continual_gathering_policy;
    }
  }
  if (config_.backup_connection_ping_interval != config.backup_connection_ping_interval) {
    config_.backup_connection_ping_interval = config.backup_connection_ping_interval;
    RTC_LOG(LS_INFO) << "Set backup connection ping interval to "
                     << config_.backup_connection_ping_interval_or_default() << " milliseconds.";
  }
  if (config_.receiving_timeout != config.receiving_timeout) {
    config_.receiving_timeout = config.receiving_timeout;
    for (Connection* c : connections_) c->set_receiving_timeout(config_.receiving_timeout);
    RTC_LOG(LS_INFO) << "Set ICE receiving timeout to " << config_.receiving_timeout_or_default()
                     << " milliseconds";
  }
  config_.prioritize_most_likely_candidate_pairs = config.prioritize_most_likely_candidate_pairs;
  RTC_LOG(LS_INFO) << "Set ping most likely connection to "
                   << config_.prioritize_most_likely_candidate_pairs;
  if (config.stable_writable_connection_ping_interval &&
      *config.stable_writable_connection_ping_interval > 0 &&
      config_.stable_writable_connection_ping_interval !=
          config.stable_writable_connection_ping_interval) {
    config_.stable_writable_connection_ping_interval =
        config.stable_writable_connection_ping_interval;
    RTC_LOG(LS_INFO) << "Set stable_writable_connection_ping_interval to "
                     << *config_.stable_writable_connection_ping_interval;
  }
  if (config.weak_or_stabilizing_writable_connection_ping_interval &&
      *config.weak_or_stabilizing_writable_connection_ping_interval > 0 &&
      config_.weak_or_stabilizing_writable_connection_ping_interval !=
          config.weak_or_stabilizing_writable_connection_ping_interval) {
    config_.weak_or_stabilizing_writable_connection_ping_interval =
        config.weak_or_stabilizing_writable_connection_ping_interval;
    RTC_LOG(LS_INFO) << "Set weak_or_stabilizing_writable_connection_ping_interval to "
                     << *config_.weak_or_stabilizing_writable_connection_ping_interval;
  }
  if (config_.presume_writable_when_fully_relayed != config.presume_writable_when_fully_relayed) {
    if (!connections_.empty()) {
      RTC_LOG(LS_ERROR) << "Trying to change 'presume writable' while connections already "
                           "exist!";
    } else {
      config_.presume_writable_when_fully_relayed = config.presume_writable_when_fully_relayed;
      RTC_LOG(LS_INFO) << "Set presume writable when fully relayed to "
                       << config_.presume_writable_when_fully_relayed;
    }
  }
  if (config_.regather_on_failed_networks_interval !=
      config.regather_on_failed_networks_interval) {
    config_.regather_on_failed_networks_interval = config.regather_on_failed_networks_interval;
    RTC_LOG(LS_INFO) << "Set regather_on_failed_networks_interval to "
                     << config_.regather_on_failed_networks_interval_or_default();
  }
  if (config_.regather_all_networks_interval_range !=
      config.regather_all_networks_interval_range) {
    config_.regather_all_networks_interval_range = config.regather_all_networks_interval_range;
    auto range = config_.regather_all_networks_interval_range.value_or(std::make_pair(-1, 0));
    RTC_LOG(LS_INFO) << "Set regather_all_networks_interval_range to [" << range.first << ","
                     << range.second << "]";
  }
  if (config_.receiving_switching_delay != config.receiving_switching_delay) {
    config_.receiving_switching_delay = config.receiving_switching_delay;
    RTC_LOG(LS_INFO) << "Set receiving_switching_delay to "
                     << config_.receiving_switching_delay_or_default();
  }
  if (config_.default_nomination_mode != config.default_nomination_mode) {
    config_.default_nomination_mode = config.default_nomination_mode;
    RTC_LOG(LS_INFO) << "Set default nomination mode to "
                     << static_cast<int>(config_.default_nomination_mode);
  }
  if (config_.ice_check_interval_strong_connectivity !=
      config.ice_check_interval_strong_connectivity) {
    config_.ice_check_interval_strong_connectivity = config.ice_check_interval_strong_connectivity;
    RTC_LOG(LS_INFO) << "Set strong ping interval to "
                     << config_.ice_check_interval_strong_connectivity_or_default();
  }
  if (config_.ice_check_interval_weak_connectivity !=
      config.ice_check_interval_weak_connectivity) {
    config_.ice_check_interval_weak_connectivity = config.ice_check_interval_weak_connectivity;
    RTC_LOG(LS_INFO) << "Set weak ping interval to "
                     << config_.ice_check_interval_weak_connectivity_or_default();
  }
  if (config_.ice_check_min_interval != config.ice_check_min_interval) {
    config_.ice_check_min_interval = config.ice_check_min_interval;
    RTC_LOG(LS_INFO) << "Set min ping interval to " << config_.ice_check_min_interval_or_default();
  }
  if (config_.ice_unwritable_timeout != config.ice_unwritable_timeout) {
    config_.ice_unwritable_timeout = config.ice_unwritable_timeout;
    for (Connection* c : connections_) c->set_unwritable_timeout(config_.ice_unwritable_timeout);
    RTC_LOG(LS_INFO) << "Set unwritable timeout to "
                     << config_.ice_unwritable_timeout_or_default();
  }
  if (config_.ice_unwritable_min_checks != config.ice_unwritable_min_checks) {
    config_.ice_unwritable_min_checks = config.ice_unwritable_min_checks;
    for (Connection* c : connections_)
      c->set_unwritable_min_checks(config_.ice_unwritable_min_checks);
    RTC_LOG(LS_INFO) << "Set unwritable min checks to "
                     << config_.ice_unwritable_min_checks_or_default();
  }
  if (config_.ice_inactive_timeout != config.ice_inactive_timeout) {
    config_.ice_inactive_timeout = config.ice_inactive_timeout;
    for (Connection* c : connections_) c->set_inactive_timeout(config_.ice_inactive_timeout);
    RTC_LOG(LS_INFO) << "Set inactive timeout to " << config_.ice_inactive_timeout_or_default();
  }
  if (config_.ice_media_timeout != config.ice_media_timeout) {
    config_.ice_media_timeout = config.ice_media_timeout;
    for (Connection* c : connections_) c->set_ice_media_timeout(config_.ice_media_timeout);
    RTC_LOG(LS_INFO) << "Set ice media timeout to " << config_.ice_media_timeout_or_default();
  }
  if (config_.socket_recv_buffer != config.socket_recv_buffer) {
    config_.socket_recv_buffer = config.socket_recv_buffer;
    for (Connection* c : connections_) c->set_socket_recv_buffer(config_.socket_recv_buffer);
    RTC_LOG(LS_INFO) << "Set socket recv buffer to  " << config_.socket_recv_buffer_or_default();
  }
  if (config_.socket_send_buffer != config.socket_send_buffer) {
    config_.socket_send_buffer = config.socket_send_buffer;
    for (Connection* c : connections_) c->set_socket_send_buffer(config_.socket_send_buffer);
    RTC_LOG(LS_INFO) << "Set socket send buffer to  " << config_.socket_send_buffer_or_default();
  }
  if (config_.network_preference != config.network_preference) {
    config_.network_preference = config.network_preference;
    RequestSortAndStateUpdate("network preference changed");
    RTC_LOG(LS_INFO) << "Set network preference to " << OptText(config_.network_preference, -1);
  }
  if (config_.stun_keepalive_interval != config.stun_keepalive_interval) {
    config_.stun_keepalive_interval = config.stun_keepalive_interval;
    if (allocator_session())
      allocator_session()->SetStunKeepaliveIntervalForReadyPorts(config_.stun_keepalive_interval);
    RTC_LOG(LS_INFO) << "Set STUN keepalive interval to "
                     << config_.stun_keepalive_interval_or_default();
  }
  if (config.unreliable_as_writable != unreliable_as_writable_) {
    unreliable_as_writable_ = config.unreliable_as_writable;
    config_.unreliable_as_writable = config.unreliable_as_writable;
    RTC_LOG(LS_INFO) << "Set unreliable_as_writable_ to " << unreliable_as_writable_;
  }
  if (config.ice_switch_fast_when_net_changed &&
      *config.ice_switch_fast_when_net_changed != ice_switch_fast_when_net_changed_) {
    ice_switch_fast_when_net_changed_ = *config.ice_switch_fast_when_net_changed;
    config_.ice_switch_fast_when_net_changed = config.ice_switch_fast_when_net_changed;
    RTC_LOG(LS_INFO) << "Set ice_switch_fast_when_net_changed_ to "
                     << ice_switch_fast_when_net_changed_;
  }
  if (config_.renominate_when_prflx_change != config.renominate_when_prflx_change) {
    config_.renominate_when_prflx_change = config.renominate_when_prflx_change;
    RTC_LOG(LS_INFO) << "Set renominate_when_prflx_change to "
                     << config_.renominate_when_prflx_change;
  }
  regathering_controller_->SetConfig(RegatheringConfig(config_));
}

void P2PTransportChannel::SetPingIntervalOverride(bool enabled, int interval_ms) {
  ping_interval_override_enabled_ = enabled;
  ping_interval_override_ms_ = interval_ms;
}

int P2PTransportChannel::SetOption(rtc::Socket::Option opt, int value) {
  auto it = options_.find(opt);
  if (it != options_.end() && it->second == value) return 0;
  options_[opt] = value;
  for (Port* port : ports_) {
    if (port->SetOption(opt, value) < 0) {
      RTC_LOG(LS_WARNING) << "SetOption(" << opt << ", " << value
                          << ") failed: " << port->GetError();
    }
  }
  return 0;
}

bool P2PTransportChannel::GetOption(rtc::Socket::Option opt, int* value) {
  auto it = options_.find(opt);
  if (it == options_.end()) return false;
  *value = it->second;
  return true;
}

void P2PTransportChannel::SetIceRole(IceRole role) {
  if (ice_role_ == role) return;
  ice_role_ = role;
  for (Port* port : ports_) port->SetIceRole(role);
  for (Port* port : pruned_ports_) port->SetIceRole(role);
}

void P2PTransportChannel::SetIceTiebreaker(uint64_t tiebreaker) {
  if (!ports_.empty() || !pruned_ports_.empty()) {
    RTC_LOG(LS_ERROR) << "Attempt to change tiebreaker after Port has been allocated.";
    return;
  }
  tiebreaker_ = tiebreaker;
}

void P2PTransportChannel::SetIceParameters(const IceParameters& ice_params) {
  RTC_LOG(LS_INFO) << "Set ICE ufrag: " << ice_params.ufrag
                   << " for transport: " << transport_name_;
  if (ice_params.ufrag.empty() || ice_params.pwd.empty()) {
    RTC_LOG(LS_WARNING) << "Ignoring empty local ICE parameters";
    return;
  }
  ice_parameters_ = ice_params;
}

// ---- gathering ----

void P2PTransportChannel::MaybeStartGathering() {
  if (ice_parameters_.ufrag.empty() || ice_parameters_.pwd.empty()) {
    RTC_LOG(LS_ERROR) << "Cannot gather candidates because ICE parameters are empty ufrag: "
                      << ice_parameters_.ufrag;
    return;
  }
  PortAllocatorSession* current = allocator_session();
  if (current && current->ice_ufrag() == ice_parameters_.ufrag &&
      current->ice_pwd() == ice_parameters_.pwd) {
    return;
  }
  if (gathering_state_ != kIceGatheringGathering) {
    gathering_state_ = kIceGatheringGathering;
    SignalGatheringState(this);
  }
  std::unique_ptr<PortAllocatorSession> pooled = allocator_->TakePooledSession(
      transport_name_, component_, ice_parameters_.ufrag, ice_parameters_.pwd);
  if (pooled) {
    PortAllocatorSession* raw = pooled.get();
    AddAllocatorSession(std::move(pooled));
    OnCandidatesReady(raw, raw->ReadyCandidates());
    for (Port* port : raw->ReadyPorts()) OnPortReady(raw, port);
    if (raw->CandidatesAllocationDone()) OnCandidatesAllocationDone(raw);
  } else {
    AddAllocatorSession(allocator_->CreateSession(transport_name_, component_,
                                                  ice_parameters_.ufrag, ice_parameters_.pwd));
    allocator_session()->StartGettingPorts();
  }
}

void P2PTransportChannel::AddAllocatorSession(std::unique_ptr<PortAllocatorSession> session) {
  session->set_generation(static_cast<uint32_t>(allocator_sessions_.size()));
  session->set_destroy_on_last_connection(ice_switch_fast_when_net_changed_);
  session->SignalPortReady.connect(this, &P2PTransportChannel::OnPortReady);
  session->SignalPortsPruned.connect(this, &P2PTransportChannel::OnPortsPruned);
  session->SignalCandidatesReady.connect(this, &P2PTransportChannel::OnCandidatesReady);
  session->SignalCandidatesRemoved.connect(this, &P2PTransportChannel::OnCandidatesRemoved);
  session->SignalCandidatesAllocationDone.connect(
      this, &P2PTransportChannel::OnCandidatesAllocationDone);
  if (!allocator_sessions_.empty()) allocator_sessions_.back()->PruneAllPorts();
  allocator_sessions_.push_back(std::move(session));
  regathering_controller_->set_allocator_session(allocator_sessions_.back().get());
  pruned_ports_.insert(pruned_ports_.end(), ports_.begin(), ports_.end());
  ports_.clear();
}

void P2PTransportChannel::OnPortReady(PortAllocatorSession*, Port* port) {
  for (const auto& kv : options_) {
    if (port->SetOption(kv.first, kv.second) < 0) {
      RTC_LOG(LS_WARNING) << port->ToString() << ": SetOption(" << kv.first << ", " << kv.second
                          << ") failed: " << port->GetError();
    }
  }
  if (config_.socket_recv_buffer && *config_.socket_recv_buffer > IceConfig::kDefaultSocketBuffer)
    port->SetOption(rtc::Socket::OPT_RCVBUF, *config_.socket_recv_buffer);
  if (config_.socket_send_buffer && *config_.socket_send_buffer > IceConfig::kDefaultSocketBuffer)
    port->SetOption(rtc::Socket::OPT_SNDBUF, *config_.socket_send_buffer);
  port->SetIceRole(ice_role_);
  port->SetIceTiebreaker(tiebreaker_);
  ports_.push_back(port);
  port->SignalUnknownAddress.connect(this, &P2PTransportChannel::OnUnknownAddress);
  port->SignalDestroyed.connect(this, &P2PTransportChannel::OnPortDestroyed);
  port->SignalRoleConflict.connect(this, &P2PTransportChannel::OnRoleConflict);
  port->SignalSentPacket.connect(this, &P2PTransportChannel::OnSentPacket);
  std::vector<RemoteCandidate> remotes = remote_candidates_;
  for (const RemoteCandidate& rc : remotes) CreateConnection(port, rc.candidate, rc.origin_port);
  SortConnectionsAndUpdateState("new candidate pairs created from a new local candidate");
}

void P2PTransportChannel::OnPortsPruned(PortAllocatorSession*, const std::vector<Port*>& ports) {
  for (Port* port : ports) {
    auto it = std::find(ports_.begin(), ports_.end(), port);
    if (it == ports_.end()) continue;
    ports_.erase(it);
    pruned_ports_.push_back(port);
    RTC_LOG(LS_INFO) << "Removed port: " << port->ToString() << " " << ports_.size()
                     << " remaining";
  }
}

void P2PTransportChannel::OnCandidatesReady(PortAllocatorSession*,
                                            const std::vector<Candidate>& candidates) {
  for (const Candidate& c : candidates) SignalCandidateGathered(this, c);
}

void P2PTransportChannel::OnCandidatesRemoved(PortAllocatorSession* session,
                                              const std::vector<Candidate>& candidates) {
  if (!config_.continual_gathering() || session != allocator_session()) return;
  Candidates removed = candidates;
  for (Candidate& c : removed) c.set_transport_name(transport_name_);
  SignalCandidatesRemoved(this, removed);
}

void P2PTransportChannel::OnCandidatesAllocationDone(PortAllocatorSession*) {
  RTC_LOG(LS_INFO) << "P2PTransportChannel::OnCandidatesAllocationDone "
                   << " continual " << config_.continual_gathering();
  if (config_.continual_gathering()) {
    RTC_LOG(LS_INFO) << "P2PTransportChannel: " << transport_name_ << ", component "
                     << component_
                     << " gathering complete, but using continual gathering so not changing "
                        "gathering state.";
    return;
  }
  gathering_state_ = kIceGatheringComplete;
  RTC_LOG(LS_INFO) << "P2PTransportChannel: " << transport_name_ << ", component " << component_
                   << " gathering complete";
  SignalGatheringState(this);
}

void P2PTransportChannel::OnPortDestroyed(Port* port) {
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
  pruned_ports_.erase(std::remove(pruned_ports_.begin(), pruned_ports_.end(), port),
                      pruned_ports_.end());
  for (RemoteCandidate& rc : remote_candidates_) {
    if (rc.origin_port == port) rc.origin_port = nullptr;
  }
  RTC_LOG(LS_INFO) << "Removed port because it is destroyed: " << ports_.size() << " remaining";
}

void P2PTransportChannel::OnRoleConflict(Port*) { SignalRoleConflict(this); }

void P2PTransportChannel::OnSentPacket(const rtc::SentPacket& sent) { SignalSentPacket(this, sent); }

// ---- remote parameters and candidates ----

void P2PTransportChannel::SetRemoteIceParameters(const IceParameters& ice_params) {
  RTC_LOG(LS_INFO) << "Received remote ICE parameters: ufrag=" << ice_params.ufrag
                   << ", renomination " << (ice_params.renomination ? "enabled" : "disabled");
  if (ice_params.ufrag.empty() || ice_params.pwd.empty()) return;
  if (!remote_ice_parameters_.empty() && remote_ice_parameters_.back() == ice_params) return;
  remote_ice_parameters_.push_back(ice_params);
  for (RemoteCandidate& rc : remote_candidates_) {
    if (rc.candidate.username() == ice_params.ufrag && rc.candidate.password().empty())
      rc.candidate.set_password(ice_params.pwd);
  }
  uint32_t generation = static_cast<uint32_t>(remote_ice_parameters_.size() - 1);
  for (Connection* c : connections_) {
    c->ApplyRemoteIceParameters(ice_params.ufrag, ice_params.pwd, generation);
  }
  RequestSortAndStateUpdate("remote candidate generation maybe changed");
}

uint32_t P2PTransportChannel::GetRemoteCandidateGeneration(const Candidate& candidate) const {
  if (!candidate.username().empty()) {
    for (size_t i = remote_ice_parameters_.size(); i-- > 0;) {
      if (remote_ice_parameters_[i].ufrag == candidate.username())
        return static_cast<uint32_t>(i);
    }
    return static_cast<uint32_t>(remote_ice_parameters_.size());
  }
  if (candidate.generation() != 0) return candidate.generation();
  return remote_ice_parameters_.empty()
             ? 0
             : static_cast<uint32_t>(remote_ice_parameters_.size() - 1);
}

void P2PTransportChannel::AddRemoteCandidate(const Candidate& candidate) {
  uint32_t generation = GetRemoteCandidateGeneration(candidate);
  if (!remote_ice_parameters_.empty() && generation < remote_ice_parameters_.size() - 1) {
    RTC_LOG(LS_WARNING) << "Dropping a remote candidate because its ufrag "
                        << candidate.username() << " indicates it was for a previous generation.";
    return;
  }
  Candidate c(candidate);
  c.set_generation(generation);
  if (!remote_ice_parameters_.empty()) {
    const IceParameters& newest = remote_ice_parameters_.back();
    if (c.username().empty()) c.set_username(newest.ufrag);
    if (c.username() == newest.ufrag) {
      if (c.password().empty()) c.set_password(newest.pwd);
    } else {
      RTC_LOG(LS_WARNING) << "A remote candidate arrives with an unknown ufrag: "
                          << c.username();
    }
  }
  if (c.address().IsUnresolvedIP()) {
    if (!resolver_factory_) {
      RTC_LOG(LS_WARNING) << "Dropping ICE candidate with hostname address "
                          << "(no AsyncResolverFactory)";
      return;
    }
    rtc::AsyncResolverInterface* resolver = resolver_factory_->Create();
    resolvers_.emplace_back(c, resolver);
    resolver->SignalDone.connect(this, &P2PTransportChannel::OnCandidateResolved);
    resolver->Start(c.address());
    RTC_LOG(LS_INFO) << "Asynchronously resolving ICE candidate hostname "
                     << c.address().hostname();
    return;
  }
  FinishAddingRemoteCandidate(c);
}

void P2PTransportChannel::OnCandidateResolved(rtc::AsyncResolverInterface* resolver) {
  auto it = std::find_if(resolvers_.begin(), resolvers_.end(),
                         [resolver](const auto& e) { return e.second == resolver; });
  if (it == resolvers_.end()) {
    RTC_LOG(LS_ERROR) << "Unexpected AsyncResolver signal";
    return;
  }
  Candidate candidate = it->first;
  resolvers_.erase(it);
  const std::string host = candidate.address().hostname();
  if (resolver->GetError() != 0) {
    RTC_LOG(LS_WARNING) << "Failed to resolve ICE candidate hostname " << host << " with error "
                        << resolver->GetError();
  } else {
    rtc::SocketAddress resolved;
    if (resolver->GetResolvedAddress(AF_INET6, &resolved) ||
        resolver->GetResolvedAddress(AF_INET, &resolved)) {
      RTC_LOG(LS_INFO) << "Resolved ICE candidate hostname " << host << " to "
                       << resolved.ipaddr().ToSensitiveString();
      candidate.set_address(rtc::SocketAddress(resolved.ipaddr(), candidate.address().port()));
      FinishAddingRemoteCandidate(candidate);
    } else {
      RTC_LOG(LS_WARNING) << "ICE candidate hostname " << host << " could not be resolved";
    }
  }
  PostTask([resolver] { resolver->Destroy(false); });
}

void P2PTransportChannel::FinishAddingRemoteCandidate(const Candidate& candidate) {
  for (Connection* c : connections_) c->MaybeUpdatePeerReflexiveCandidate(candidate);
  CreateConnections(candidate, nullptr);
  SortConnectionsAndUpdateState("new candidate pairs created from a new remote candidate");
}

bool P2PTransportChannel::CreateConnections(const Candidate& remote_candidate,
                                            Port* origin_port) {
  if (IsDuplicateRemoteCandidate(remote_candidate)) return false;
  bool created = false;
  for (auto it = ports_.rbegin(); it != ports_.rend(); ++it) {
    if (CreateConnection(*it, remote_candidate, origin_port)) created = true;
  }
  RememberRemoteCandidate(remote_candidate, origin_port);
  return created;
}

bool P2PTransportChannel::IsDuplicateRemoteCandidate(const Candidate& candidate) const {
  for (const RemoteCandidate& rc : remote_candidates_) {
    if (rc.candidate.IsEquivalent(candidate)) return true;
  }
  return false;
}

void P2PTransportChannel::RememberRemoteCandidate(const Candidate& candidate, Port* origin_port) {
  for (auto it = remote_candidates_.begin(); it != remote_candidates_.end();) {
    if (it->candidate.generation() < candidate.generation()) {
      RTC_LOG(LS_INFO) << "Pruning candidate from old generation: "
                       << it->candidate.address().ToSensitiveString();
      it = remote_candidates_.erase(it);
    } else {
      ++it;
    }
  }
  if (IsDuplicateRemoteCandidate(candidate)) {
    RTC_LOG(LS_INFO) << "Duplicate candidate: " << candidate.ToSensitiveString();
    return;
  }
  remote_candidates_.push_back({candidate, origin_port});
}

void P2PTransportChannel::RemoveRemoteCandidate(const Candidate& candidate) {
  auto it = std::remove_if(remote_candidates_.begin(), remote_candidates_.end(),
                           [&](const RemoteCandidate& rc) {
                             return candidate.MatchesForRemoval(rc.candidate);
                           });
  if (it != remote_candidates_.end()) {
    RTC_LOG(LS_INFO) << "Removed remote candidate " << candidate.ToSensitiveString();
    remote_candidates_.erase(it, remote_candidates_.end());
  }
}

bool P2PTransportChannel::CreateConnection(Port* port, const Candidate& remote_candidate,
                                           Port* origin_port) {
  if (!port->SupportsProtocol(remote_candidate.protocol())) return false;
  if (Connection* existing = port->GetConnection(remote_candidate.address())) {
    if (existing->remote_candidate().generation() >= remote_candidate.generation()) {
      if (existing->remote_candidate().IsEquivalent(remote_candidate)) {
        RTC_LOG(LS_VERBOSE) << "CreateConnection failed, connection:" << existing->ToString();
      } else {
        RTC_LOG(LS_INFO) << "Attempt to change a remote candidate. Existing remote candidate: "
                         << existing->remote_candidate().ToSensitiveString()
                         << "New remote candidate: " << remote_candidate.ToSensitiveString();
      }
      return false;
    }
  }
  CandidateOrigin origin = origin_port ? (origin_port == port ? ORIGIN_THIS_PORT : ORIGIN_OTHER_PORT)
                                       : ORIGIN_MESSAGE;
  Connection* connection = port->CreateConnection(remote_candidate, origin);
  if (!connection) return false;
  Json::Value body(Json::objectValue);
  body["local_addr"] = MaskedAddress(connection->local_candidate().address());
  body["remote_addr"] = MaskedAddress(remote_candidate.address());
  body["protocol"] = connection->local_candidate().protocol();
  body["lcand_type"] = connection->local_candidate().type();
  rtc::ReportTransportEvent(rtc::GetTransportEventSink(), rtc::kTransportEventCreateCandidatePair,
                            body);
  AddConnection(connection);
  RTC_LOG(LS_INFO) << ToString() << ": Created connection with origin: " << origin
                   << ", total: " << connections_.size();
  return true;
}

void P2PTransportChannel::AddConnection(Connection* connection) {
  connections_.push_back(connection);
  unpinged_connections_.insert(connection);
  had_connection_ = true;
  connection->set_remote_ice_mode(remote_ice_mode_);
  connection->set_receiving_timeout(config_.receiving_timeout);
  connection->set_unwritable_timeout(config_.ice_unwritable_timeout);
  connection->set_unwritable_min_checks(config_.ice_unwritable_min_checks);
  connection->set_inactive_timeout(config_.ice_inactive_timeout);
  connection->set_ice_media_timeout(config_.ice_media_timeout);
  connection->SignalReadPacket.connect(this, &P2PTransportChannel::OnReadPacket);
  connection->SignalReadyToSend.connect(this, &P2PTransportChannel::OnReadyToSend);
  connection->SignalStateChange.connect(this, &P2PTransportChannel::OnConnectionStateChange);
  connection->SignalDestroyed.connect(this, &P2PTransportChannel::OnConnectionDestroyed);
  connection->SignalNominated.connect(this, &P2PTransportChannel::OnNominated);
  connection->SignalIceMediaStateChanged.connect(this,
                                                 &P2PTransportChannel::OnConnectionMediaState);
  connection->SignalCheckError.connect(this, &P2PTransportChannel::OnConnectionCheckError);
  connection->SignalSendError.connect(this, &P2PTransportChannel::OnConnectionSendError);
  if (ice_switch_fast_when_net_changed_ && selected_connection_) PingConnection(connection);
}

const IceParameters* P2PTransportChannel::FindRemoteIceFromUfrag(const std::string& ufrag,
                                                                 uint32_t* generation) {
  for (size_t i = remote_ice_parameters_.size(); i-- > 0;) {
    if (remote_ice_parameters_[i].ufrag == ufrag) {
      *generation = static_cast<uint32_t>(i);
      return &remote_ice_parameters_[i];
    }
  }
  return nullptr;
}

void P2PTransportChannel::OnUnknownAddress(Port* port, const rtc::SocketAddress& address,
                                           ProtocolType proto, StunMessage* stun_msg,
                                           const std::string& remote_username, bool port_muxed) {
  const Candidate* known = nullptr;
  for (const RemoteCandidate& rc : remote_candidates_) {
    if (rc.candidate.username() == remote_username && rc.candidate.address() == address &&
        rc.candidate.protocol() == ProtoToString(proto)) {
      known = &rc.candidate;
      break;
    }
  }
  uint32_t generation = 0;
  std::string remote_password;
  if (const IceParameters* p = FindRemoteIceFromUfrag(remote_username, &generation))
    remote_password = p->pwd;
  Candidate remote;
  if (known) {
    remote = *known;
  } else {
    const StunUInt32Attribute* priority = stun_msg->GetUInt32(STUN_ATTR_PRIORITY);
    if (!priority) {
      RTC_LOG(LS_WARNING) << "P2PTransportChannel::OnUnknownAddress - No STUN_ATTR_PRIORITY "
                             "found in the stun request message";
      port->SendBindingErrorResponse(stun_msg, address, STUN_ERROR_BAD_REQUEST,
                                     STUN_ERROR_REASON_BAD_REQUEST);
      return;
    }
    uint16_t network_id = 0, network_cost = 0;
    if (const StunUInt32Attribute* info = stun_msg->GetUInt32(STUN_ATTR_NETWORK_INFO)) {
      network_id = static_cast<uint16_t>(info->value() >> 16);
      network_cost = static_cast<uint16_t>(info->value() & 0xFFFF);
    }
    remote = Candidate(component_, ProtoToString(proto), address, priority->value(),
                       remote_username, remote_password, PRFLX_PORT_TYPE, generation, "",
                       network_id, network_cost);
    remote.set_id(CreateRandomIceString(8));
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(remote.id().data()),
                static_cast<uInt>(remote.id().size()));
    remote.set_foundation(std::to_string(static_cast<uint32_t>(crc)));
  }
  if (port->GetConnection(remote.address())) {
    if (port_muxed) {
      RTC_LOG(LS_INFO) << "Connection already exists for peer reflexive candidate: "
                       << remote.ToSensitiveString();
    } else {
      port->SendBindingErrorResponse(stun_msg, address, STUN_ERROR_SERVER_ERROR,
                                     STUN_ERROR_REASON_SERVER_ERROR);
    }
    return;
  }
  Connection* connection = port->CreateConnection(remote, ORIGIN_THIS_PORT);
  if (!connection) {
    port->SendBindingErrorResponse(stun_msg, address, STUN_ERROR_SERVER_ERROR,
                                   STUN_ERROR_REASON_SERVER_ERROR);
    return;
  }
  RTC_LOG(LS_INFO) << "Adding connection from " << (known ? "resurrected" : "peer reflexive")
                   << " candidate: " << remote.ToSensitiveString();
  AddConnection(connection);
  connection->HandleBindingRequest(stun_msg);
  SortConnectionsAndUpdateState("a new candidate pair created from an unknown remote address");
}

// ---- connection events ----

void P2PTransportChannel::OnReadPacket(Connection* connection, const char* data, size_t len,
                                       int64_t packet_time_us) {
  if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end())
    return;
  std::weak_ptr<bool> alive = alive_;
  if (len > 0 && static_cast<uint8_t>(data[0]) == kMultiLinkMarker) {
    OnMultiLinkPacket(connection, data, len, packet_time_us);
  } else {
    SignalReadPacket(this, data, len, packet_time_us, 0);
  }
  auto still = alive.lock();
  if (!still || !*still) return;
  if (ice_role_ == ICEROLE_CONTROLLED &&
      std::find(connections_.begin(), connections_.end(), connection) != connections_.end()) {
    MaybeSwitchSelectedConnection(connection, "data received");
  }
}

void P2PTransportChannel::OnReadyToSend(Connection* connection) {
  if (connection == selected_connection_ && writable_) SignalReadyToSend(this);
}

void P2PTransportChannel::OnConnectionMediaState(Connection*, int state, int ms) {
  SignalIceMediaStateChanged(this, state, ms);
}

void P2PTransportChannel::OnConnectionCheckError(Connection* connection, int code) {
  if (connection == selected_connection_) SignalCheckError(this, code);
}

void P2PTransportChannel::OnConnectionSendError(Connection* connection, int error) {
  if (connection == selected_connection_) SignalSendError(this, error);
}

void P2PTransportChannel::OnConnectionStateChange(Connection* connection) {
  if (connection->should_renominate()) {
    connection->clear_should_renominate();
    if (config_.renominate_when_prflx_change) {
      ++nomination_;
      RTC_LOG(LS_INFO) << "prflx changed should renomination";
      PingConnection(connection);
    }
  }
  PortAllocatorSession* session = allocator_session();
  if (connection->writable() && connection->receiving() && connection->connected() && session &&
      connection->local_candidate().generation() >= session->generation() &&
      session->IsGettingPorts()) {
    MaybeStopPortAllocatorSessions();
  }
  RequestSortAndStateUpdate("candidate pair state changed");
}

void P2PTransportChannel::MaybeStopPortAllocatorSessions() {
  for (auto& session : allocator_sessions_) {
    if (session->IsStopped()) continue;
    if (config_.continual_gathering() && session.get() == allocator_session()) {
      session->ClearGettingPorts();
    } else {
      session->StopGettingPorts();
    }
  }
}

void P2PTransportChannel::OnConnectionDestroyed(Connection* connection) {
  connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                     connections_.end());
  pinged_connections_.erase(connection);
  unpinged_connections_.erase(connection);
  RTC_LOG(LS_INFO) << ToString() << ": Removed connection " << static_cast<void*>(connection)
                   << " (" << connections_.size() << " remaining)";
  if (connection != selected_connection_ && connection != standby_connection_) {
    UpdateState();
    return;
  }
  RTC_LOG(LS_INFO) << "Selected connection destroyed. Will choose a new one.";
  std::string reason;
  if (connection == standby_connection_) {
    standby_connection_ = nullptr;
    reason = "standby candidate pair destroyed";
    std::weak_ptr<bool> alive = alive_;
    SignalMultiLinkStatusChanged(this, kMultiLinkDisconnected, "standby connection destroyed");
    auto still = alive.lock();
    if (!still || !*still) return;
  } else {
    reason = "selected candidate pair destroyed";
    SwitchSelectedConnection(nullptr, reason);
  }
  RequestSortAndStateUpdate(reason);
}

void P2PTransportChannel::OnNominated(Connection* connection) {
  if (selected_connection_ == connection) return;
  if (MaybeSwitchSelectedConnection(connection, "nomination on the controlled side")) {
    RequestSortAndStateUpdate("nomination on the controlled side");
  }
}

// ---- sending ----

int P2PTransportChannel::SendPacket(const char* data, size_t len,
                                    const rtc::PacketOptions& options, int flags) {
  if (flags != 0) {
    error_ = 22;
    return -1;
  }
  if (!selected_connection_ || !IsReadyToSend(selected_connection_)) {
    error_ = rtc::SOCKET_ENOTCONN;
    return -1;
  }
  last_sent_packet_id_ = static_cast<int>(options.packet_id);
  rtc::PacketOptions modified(options);
  modified.info_signaled_after_sent.packet_type = rtc::PacketType::kData;
  int sent;
  if (ShouldSendMultiLink(modified)) {
    sent = SendMultiLinkPacket(data, len, modified);
  } else {
    sent = selected_connection_->Send(data, len, modified);
  }
  if (sent <= 0 && selected_connection_) {
    error_ = selected_connection_->GetError();
    HandleNetworkFailure();
  }
  return sent;
}

bool P2PTransportChannel::IsNetworkFailureError(int error) const {
  return error == 10049 || error == 10051 || error == 10065 || error == 22;
}

void P2PTransportChannel::HandleNetworkFailure() {
  if (!ice_switch_fast_when_net_changed_ || !selected_connection_) return;
  if (!IsNetworkFailureError(selected_connection_->GetError())) return;
  int64_t now = rtc::TimeMillis();
  if (now - last_network_refresh_ms_ < kNetworkRefreshIntervalMs) return;
  last_network_refresh_ms_ = now;
  if (allocator_->network_manager()) allocator_->network_manager()->UpdateNetworksOnce();
}

// ---- statistics ----

bool P2PTransportChannel::GetStats(ConnectionInfos* infos, CandidateStatsList* candidate_stats) {
  infos->clear();
  candidate_stats->clear();
  if (allocator_session()) allocator_session()->GetCandidateStatsFromReadyPorts(candidate_stats);
  for (Connection* c : connections_) {
    ConnectionInfo info = c->stats();
    info.best_connection = c == selected_connection_;
    info.standby_connection = c == standby_connection_;
    infos->push_back(std::move(info));
    c->set_reported(true);
  }
  return true;
}

std::optional<int> P2PTransportChannel::GetRttEstimate() {
  if (selected_connection_ && selected_connection_->rtt_samples() > 0)
    return selected_connection_->rtt();
  return std::nullopt;
}

// ---- ranking ----

bool P2PTransportChannel::PresumedWritable(const Connection* c) const {
  return c->write_state() == Connection::STATE_WRITE_INIT &&
         config_.presume_writable_when_fully_relayed &&
         c->local_candidate().type() == RELAY_PORT_TYPE &&
         (c->remote_candidate().type() == RELAY_PORT_TYPE ||
          c->remote_candidate().type() == PRFLX_PORT_TYPE);
}

bool P2PTransportChannel::IsReadyToSend(const Connection* c) const {
  return c && (c->writable() || c->write_state() == Connection::STATE_WRITE_UNRELIABLE ||
               PresumedWritable(c));
}

bool P2PTransportChannel::weak() const {
  return !selected_connection_ || selected_connection_->weak();
}

int P2PTransportChannel::CompareCandidatePairNetworks(const Connection* a,
                                                      const Connection* b) const {
  if (config_.network_preference) {
    bool am = a->network()->type() == *config_.network_preference;
    bool bm = b->network()->type() == *config_.network_preference;
    if (am && !bm) return 1;
    if (bm && !am) return -1;
  }
  if (a->network_cost() < b->network_cost()) return 1;
  if (a->network_cost() > b->network_cost()) return -1;
  return 0;
}

bool P2PTransportChannel::IsPortPruned(const Port* port) const {
  return std::find(ports_.begin(), ports_.end(), port) == ports_.end();
}

bool P2PTransportChannel::IsRemoteCandidatePruned(const Candidate& c) const {
  for (const RemoteCandidate& rc : remote_candidates_) {
    if (rc.candidate.IsEquivalent(c)) return false;
  }
  return true;
}

int P2PTransportChannel::CompareConnectionCandidates(const Connection* a,
                                                     const Connection* b) const {
  int cmp = CompareCandidatePairNetworks(a, b);
  if (cmp != 0) return cmp;
  if (a->priority() > b->priority()) return 1;
  if (a->priority() < b->priority()) return -1;
  int64_t ga = static_cast<int64_t>(a->remote_candidate().generation()) + a->port()->generation();
  int64_t gb = static_cast<int64_t>(b->remote_candidate().generation()) + b->port()->generation();
  if (ga != gb) return static_cast<int>(ga - gb);
  bool a_pruned = IsPortPruned(a->port()) || IsRemoteCandidatePruned(a->remote_candidate());
  bool b_pruned = IsPortPruned(b->port()) || IsRemoteCandidatePruned(b->remote_candidate());
  if (a_pruned && !b_pruned) return -1;
  if (b_pruned && !a_pruned) return 1;
  return 0;
}

int P2PTransportChannel::CompareConnectionStates(const Connection* a, const Connection* b,
                                                 std::optional<int64_t> threshold,
                                                 bool* missed) const {
  bool aw = a->writable() || PresumedWritable(a);
  bool bw = b->writable() || PresumedWritable(b);
  if (aw && !bw) return 1;
  if (bw && !aw) return -1;
  if (a->write_state() < b->write_state()) return 1;
  if (a->write_state() > b->write_state()) return -1;
  if (a->receiving() && !b->receiving()) return 1;
  if (b->receiving() && !a->receiving()) {
    if (!threshold || (b->receiving_unchanged_since() <= *threshold &&
                       a->receiving_unchanged_since() <= *threshold)) {
      return -1;
    }
    *missed = true;
  }
  if (a->writable() && b->writable()) {
    if (a->connected() && !b->connected()) return 1;
    if (b->connected() && !a->connected()) return -1;
  }
  if (ice_switch_fast_when_net_changed_) {
    bool af = IsNetworkFailureError(a->last_send_error());
    bool bf = IsNetworkFailureError(b->last_send_error());
    if (af && !bf) return -1;
    if (bf && !af) return 1;
  }
  return 0;
}

int P2PTransportChannel::CompareConnections(const Connection* a, const Connection* b,
                                            std::optional<int64_t> threshold,
                                            bool* missed) const {
  int cmp = CompareConnectionStates(a, b, threshold, missed);
  if (cmp != 0) return cmp;
  if (ice_role_ == ICEROLE_CONTROLLED) {
    if (a->remote_nomination() > b->remote_nomination()) return 1;
    if (a->remote_nomination() < b->remote_nomination()) return -1;
    if (a->last_data_received() > b->last_data_received()) return 1;
    if (a->last_data_received() < b->last_data_received()) return -1;
  }
  return CompareConnectionCandidates(a, b);
}

void P2PTransportChannel::RequestSortAndStateUpdate(const std::string& reason) {
  if (sort_dirty_) return;
  sort_dirty_ = true;
  PostTask([this, reason] { SortConnectionsAndUpdateState(reason); });
}

void P2PTransportChannel::SortConnectionsAndUpdateState(const std::string& reason) {
  int64_t now = rtc::TimeMillis();
  std::vector<Connection*> snapshot = connections_;
  for (Connection* c : snapshot) c->UpdateState(now);
  sort_dirty_ = false;
  std::stable_sort(connections_.begin(), connections_.end(),
                   [this](const Connection* a, const Connection* b) {
                     bool missed = false;
                     int cmp = CompareConnectionStates(a, b, std::nullopt, &missed);
                     if (cmp != 0) return cmp > 0;
                     if (ice_role_ == ICEROLE_CONTROLLED) {
                       if (a->remote_nomination() != b->remote_nomination())
                         return a->remote_nomination() > b->remote_nomination();
                       if (a->last_data_received() != b->last_data_received())
                         return a->last_data_received() > b->last_data_received();
                     }
                     cmp = CompareConnectionCandidates(a, b);
                     if (cmp != 0) return cmp > 0;
                     return a->rtt() < b->rtt();
                   });
  RTC_LOG(LS_VERBOSE) << "Sorting " << connections_.size() << " available connections";
  for (Connection* c : connections_) RTC_LOG(LS_VERBOSE) << c->ToString();
  std::weak_ptr<bool> alive = alive_;
  MaybeSwitchSelectedConnection(connections_.empty() ? nullptr : connections_.front(), reason);
  auto still = alive.lock();
  if (!still || !*still) return;
  if (ice_role_ == ICEROLE_CONTROLLING ||
      (selected_connection_ && selected_connection_->nominated())) {
    PruneConnections();
  }
  bool any_active = std::any_of(connections_.begin(), connections_.end(),
                                [](const Connection* c) { return c->active(); });
  if (any_active) {
    OnCellularEnhancementChanged();
    still = alive.lock();
    if (!still || !*still) return;
  } else {
    for (Connection* c : std::vector<Connection*>(connections_)) c->Destroy();
  }
  UpdateState();
  MaybeStartPinging();
}

bool P2PTransportChannel::ShouldSwitchSelectedConnection(Connection* new_conn,
                                                         bool* missed) const {
  if (!new_conn || selected_connection_ == new_conn || !IsReadyToSend(new_conn)) return false;
  if (!selected_connection_) return true;
  if (CompareCandidatePairNetworks(selected_connection_, new_conn) > 0 && !new_conn->receiving())
    return false;
  int64_t threshold = rtc::TimeMillis() - config_.receiving_switching_delay_or_default();
  int cmp = CompareConnectionStates(selected_connection_, new_conn, threshold, missed);
  if (cmp != 0) return cmp < 0;
  auto candidates_rule = [&]() {
    int c = CompareConnectionCandidates(selected_connection_, new_conn);
    if (c != 0) return c < 0;
    return new_conn->rtt() <= selected_connection_->rtt() - kMinRttImprovementMs;
  };
  if (ice_role_ == ICEROLE_CONTROLLED) {
    if (new_conn->remote_nomination() != selected_connection_->remote_nomination())
      return new_conn->remote_nomination() > selected_connection_->remote_nomination();
    if (new_conn->last_data_received() != selected_connection_->last_data_received())
      return new_conn->last_data_received() > selected_connection_->last_data_received();
  }
  return candidates_rule();
}

bool P2PTransportChannel::MaybeSwitchSelectedConnection(Connection* new_conn,
                                                        const std::string& reason) {
  bool missed = false;
  if (ShouldSwitchSelectedConnection(new_conn, &missed)) {
    RTC_LOG(LS_INFO) << "Switching selected connection due to: " << reason;
    SwitchSelectedConnection(new_conn, reason);
    return true;
  }
  int delay = config_.receiving_switching_delay_or_default();
  if (missed && delay != 0) {
    std::string delayed = reason + " (after switching dampening interval)";
    PostTask([this, delayed] { SortConnectionsAndUpdateState(delayed); }, delay);
  }
  return false;
}

void P2PTransportChannel::SwitchSelectedConnection(Connection* conn, const std::string& reason) {
  Connection* old = selected_connection_;
  selected_connection_ = conn;
  std::weak_ptr<bool> alive = alive_;
  auto gone = [&alive] {
    auto still = alive.lock();
    return !still || !*still;
  };
  if (conn && conn == standby_connection_) {
    conn->set_standby_link(false);
    standby_connection_ = nullptr;
    std::string msg = "standby connection become selected connection, new selected connection: " +
                      conn->ToString();
    if (old) msg += ", old selected connection: " + old->ToString();
    SignalMultiLinkStatusChanged(this, kMultiLinkDisconnected, msg);
    if (gone()) return;
  }
  network_route_.reset();
  if (old) old->set_selected(false);
  if (conn) {
    ++nomination_;
    conn->set_selected(true);
    Json::Value body(Json::objectValue);
    body["local_addr"] = MaskedAddress(conn->local_candidate().address());
    body["remote_addr"] = MaskedAddress(conn->remote_candidate().address());
    body["protocol"] = conn->local_candidate().protocol();
    body["lcand_type"] = conn->local_candidate().type();
    body["rcand_type"] = conn->remote_candidate().type();
    body["network_type"] = rtc::AdapterTypeToString(conn->local_candidate().network_type());
    body["reason"] = reason;
    bool skip_route_notice = false;
    uint32_t kind = rtc::kTransportEventNewSelectedPair;
    if (old) {
      RTC_LOG(LS_INFO) << ToString() << ": Previous selected connection: " << old->ToString();
      kind = rtc::kTransportEventUpdateSelectedPair;
      skip_route_notice =
          old == conn ||
          (old->local_candidate().address() == conn->local_candidate().address() &&
           old->local_candidate().protocol() == conn->local_candidate().protocol() &&
           old->remote_candidate().address() == conn->remote_candidate().address() &&
           old->remote_candidate().protocol() == conn->remote_candidate().protocol());
    }
    RTC_LOG(LS_INFO) << ToString() << ": New selected connection: " << conn->ToString();
    rtc::ReportTransportEvent(rtc::GetTransportEventSink(), kind, body);
    SignalRouteChange(this, conn->remote_candidate());
    if (gone()) return;
    if (conn->writable() || PresumedWritable(conn)) {
      SignalReadyToSend(this);
      if (gone()) return;
    }
    rtc::NetworkRoute route;
    route.connected = IsReadyToSend(conn);
    route.local_network_id = conn->local_candidate().network_id();
    route.remote_network_id = conn->remote_candidate().network_id();
    route.last_sent_packet_id = last_sent_packet_id_;
    route.packet_overhead = IpOverhead(conn->local_candidate().address().family()) +
                            TransportOverhead(conn->local_candidate().protocol());
    network_route_ = route;
    if (conn->connected() && conn->writable()) {
      PingConnection(conn);
      MarkConnectionPinged(conn);
    }
    if (skip_route_notice) return;
  } else {
    RTC_LOG(LS_INFO) << ToString() << ": No selected connection";
  }
  SignalNetworkRouteChanged(network_route_);
}

void P2PTransportChannel::PruneConnections() {
  std::map<const rtc::Network*, Connection*> best_per_network;
  if (selected_connection_) best_per_network[selected_connection_->network()] = selected_connection_;
  for (Connection* c : connections_) best_per_network.emplace(c->network(), c);
  for (Connection* c : std::vector<Connection*>(connections_)) {
    Connection* premier = IPIsAny(c->network()->GetBestIP()) ? selected_connection_
                                                             : best_per_network[c->network()];
    if (premier && premier != c && !premier->weak() &&
        CompareConnectionCandidates(premier, c) >= 0) {
      if (c->pruned()) continue;
      RTC_LOG(LS_INFO) << "PruneConnections " << c->ToString();
      c->Prune();
    }
  }
}

void P2PTransportChannel::UpdateState() {
  bool strongly = selected_connection_ &&
                  (selected_connection_->writable() || PresumedWritable(selected_connection_));
  bool writable = strongly || (unreliable_as_writable_ && selected_connection_ &&
                               selected_connection_->write_state() ==
                                   Connection::STATE_WRITE_UNRELIABLE);
  std::weak_ptr<bool> alive = alive_;
  auto gone = [&alive] {
    auto still = alive.lock();
    return !still || !*still;
  };
  if (strongly != strongly_writable_) {
    strongly_writable_ = strongly;
    RTC_LOG(LS_INFO) << ToString() << ": Changed strong_writable_ to " << strongly;
  }
  if (writable != writable_) {
    writable_ = writable;
    RTC_LOG(LS_INFO) << ToString() << ": Changed writable_ to " << writable;
    if (writable) {
      has_been_writable_ = true;
      SignalReadyToSend(this);
      if (gone()) return;
    }
    SignalWritableState(this);
    if (gone()) return;
  }
  bool receiving = std::any_of(connections_.begin(), connections_.end(),
                               [](const Connection* c) { return c->receiving(); });
  if (receiving != receiving_) {
    receiving_ = receiving;
    SignalReceivingState(this);
    if (gone()) return;
  }
  IceTransportState state = ComputeState();
  webrtc::IceTransportState standardized = ComputeIceTransportState();
  if (state != state_) {
    RTC_LOG(LS_INFO) << ToString() << ": Transport channel state changed from "
                     << static_cast<int>(state_) << " to " << static_cast<int>(state);
    state_ = state;
    SignalStateChanged(this);
    if (gone()) return;
  }
  if (standardized != standardized_state_) {
    standardized_state_ = standardized;
    SignalIceTransportStateChanged(this);
  }
}

IceTransportState P2PTransportChannel::ComputeState() const {
  if (!had_connection_) return IceTransportState::STATE_INIT;
  bool all_timed_out = std::none_of(connections_.begin(), connections_.end(),
                                    [](const Connection* c) { return c->active(); });
  if (all_timed_out) return IceTransportState::STATE_FAILED;
  for (const Connection* c : connections_) {
    if (c->active() && !IsReadyToSend(c)) {
      RTC_LOG(LS_VERBOSE) << ToString() << ": Ice not completed yet for this channel as "
                          << c->ToString() << " is not ready to send.";
      return IceTransportState::STATE_CONNECTING;
    }
  }
  return IceTransportState::STATE_COMPLETED;
}

webrtc::IceTransportState P2PTransportChannel::ComputeIceTransportState() const {
  bool some_active = std::any_of(connections_.begin(), connections_.end(),
                                 [](const Connection* c) { return c->active(); });
  if (!strongly_writable_ && has_been_writable_) {
    return some_active ? webrtc::IceTransportState::kDisconnected
                       : webrtc::IceTransportState::kFailed;
  }
  if (gathering_state_ == kIceGatheringNew) return webrtc::IceTransportState::kNew;
  return some_active ? webrtc::IceTransportState::kConnected
                     : webrtc::IceTransportState::kChecking;
}

// ---- pinging ----

void P2PTransportChannel::MaybeStartPinging() {
  if (started_pinging_) return;
  int64_t now = rtc::TimeMillis();
  bool pingable = std::any_of(connections_.begin(), connections_.end(),
                              [&](const Connection* c) { return IsPingable(c, now); });
  if (!pingable) return;
  RTC_LOG(LS_INFO) << ToString() << ": Have a pingable connection for the first time; starting "
                                    "to ping.";
  started_pinging_ = true;
  PostTask([this] { CheckAndPing(); });
  regathering_controller_->Start();
}

void P2PTransportChannel::CheckAndPing() {
  int64_t now = rtc::TimeMillis();
  for (Connection* c : std::vector<Connection*>(connections_)) c->UpdateState(now);
  bool need_more_weak = std::any_of(connections_.begin(), connections_.end(), [](const Connection* c) {
    return c->active() && c->num_pings_sent() < kMinChecksAtWeakInterval;
  });
  int interval;
  if (selected_connection_ && !selected_connection_->weak() && !need_more_weak) {
    interval = std::max(config_.ice_check_interval_strong_connectivity_or_default(),
                        config_.ice_check_min_interval_or_default());
  } else {
    interval = std::max(config_.ice_check_interval_weak_connectivity_or_default(),
                        config_.ice_check_min_interval_or_default());
  }
  if (ping_interval_override_enabled_) interval = ping_interval_override_ms_;
  if (now >= last_ping_sent_ms_ + interval) {
    if (Connection* conn = FindNextPingableConnection()) {
      PingConnection(conn);
      MarkConnectionPinged(conn);
    }
  }
  int delay = std::min(interval, std::max(kMinCheckLoopPeriodMs,
                                          config_.receiving_timeout_or_default() / 10));
  PostTask([this] { CheckAndPing(); }, std::max(delay, 1));
}

int P2PTransportChannel::CalculateActiveWritablePingInterval(const Connection* conn,
                                                             int64_t now) const {
  if (ping_interval_override_enabled_) return ping_interval_override_ms_;
  if (conn->num_pings_sent() < kMinChecksAtWeakInterval) {
    return std::max(config_.ice_check_interval_weak_connectivity_or_default(),
                    config_.ice_check_min_interval_or_default());
  }
  int stable = config_.stable_writable_connection_ping_interval_or_default();
  if (!weak() && conn->is_stable(now)) return stable;
  return std::min(stable,
                  config_.weak_or_stabilizing_writable_connection_ping_interval_or_default());
}

bool P2PTransportChannel::WritableConnectionPastPingInterval(const Connection* conn,
                                                             int64_t now) const {
  return now >= conn->last_ping_sent() + CalculateActiveWritablePingInterval(conn, now);
}

bool P2PTransportChannel::IsBackupConnection(const Connection* conn) const {
  return state_ == IceTransportState::STATE_COMPLETED && conn != selected_connection_ &&
         !conn->weak() && conn != standby_connection_ && conn->last_send_error() == 0;
}

bool P2PTransportChannel::IsPingable(const Connection* conn, int64_t now) const {
  const Candidate& remote = conn->remote_candidate();
  if (remote.username().empty() || remote.password().empty()) return false;
  if (conn->state() == IceCandidatePairState::FAILED) return false;
  if (!conn->connected() && !conn->writable()) return false;
  if (weak()) return true;
  if (IsBackupConnection(conn)) {
    return conn->rtt_samples() == 0 ||
           now >= conn->last_ping_response_received() +
                      config_.backup_connection_ping_interval_or_default();
  }
  if (!conn->active()) return false;
  if (!conn->writable()) return true;
  return WritableConnectionPastPingInterval(conn, now);
}

Connection* P2PTransportChannel::LeastRecentlyPinged(Connection* a, Connection* b) const {
  if (!a) return b;
  if (!b) return a;
  return b->last_ping_sent() < a->last_ping_sent() ? b : a;
}

Connection* P2PTransportChannel::MostLikelyToWork(Connection* a, Connection* b) const {
  if (!a) return b;
  if (!b) return a;
  if (config_.prioritize_most_likely_candidate_pairs) {
    auto relay_relay = [](const Connection* c) {
      return c->local_candidate().type() == RELAY_PORT_TYPE &&
             c->remote_candidate().type() == RELAY_PORT_TYPE;
    };
    bool ar = relay_relay(a), br = relay_relay(b);
    if (ar && !br) return a;
    if (br && !ar) return b;
    if (ar && br) {
      bool au = a->local_candidate().relay_protocol() == UDP_PROTOCOL_NAME;
      bool bu = b->local_candidate().relay_protocol() == UDP_PROTOCOL_NAME;
      if (au && !bu) return a;
      if (bu && !au) return b;
    }
  }
  if (a->last_ping_sent() != b->last_ping_sent()) return LeastRecentlyPinged(a, b);
  auto ia = std::find(connections_.begin(), connections_.end(), a);
  auto ib = std::find(connections_.begin(), connections_.end(), b);
  return ia <= ib ? a : b;
}

Connection* P2PTransportChannel::FindNextPingableConnection() {
  int64_t now = rtc::TimeMillis();
  if (selected_connection_ && selected_connection_->connected() &&
      selected_connection_->writable() &&
      WritableConnectionPastPingInterval(selected_connection_, now)) {
    return selected_connection_;
  }
  if (weak()) {
    std::map<const rtc::Network*, Connection*> best;
    for (Connection* c : connections_) best.emplace(c->network(), c);
    Connection* oldest = nullptr;
    for (auto& kv : best) {
      Connection* c = kv.second;
      if (c->writable() && c->connected() && WritableConnectionPastPingInterval(c, now))
        oldest = LeastRecentlyPinged(oldest, c);
    }
    if (oldest) return oldest;
  }
  Connection* triggered = nullptr;
  for (Connection* c : connections_) {
    if (!IsPingable(c, now) || c->writable()) continue;
    if (c->last_ping_received() > c->last_ping_sent()) {
      if (!triggered || c->last_ping_received() < triggered->last_ping_received()) triggered = c;
    }
  }
  if (triggered) {
    RTC_LOG(LS_INFO) << "Selecting connection for triggered check: " << triggered->ToString();
    return triggered;
  }
  bool any_unpinged_pingable = std::any_of(
      unpinged_connections_.begin(), unpinged_connections_.end(),
      [&](const Connection* c) { return IsPingable(c, now); });
  if (!any_unpinged_pingable) {
    unpinged_connections_.insert(pinged_connections_.begin(), pinged_connections_.end());
    pinged_connections_.clear();
  }
  Connection* best = nullptr;
  for (Connection* c : connections_) {
    if (unpinged_connections_.count(c) && IsPingable(c, now)) best = MostLikelyToWork(best, c);
  }
  return best;
}

void P2PTransportChannel::MarkConnectionPinged(Connection* conn) {
  if (pinged_connections_.insert(conn).second) unpinged_connections_.erase(conn);
}

bool P2PTransportChannel::GetUseCandidateAttr(Connection* conn, NominationMode mode,
                                              IceMode remote_mode) const {
  switch (mode) {
    case NominationMode::REGULAR:
      return false;
    case NominationMode::AGGRESSIVE:
      return remote_mode != ICEMODE_LITE;
    case NominationMode::SEMI_AGGRESSIVE: {
      if (remote_mode == ICEMODE_LITE) return conn == selected_connection_ && conn->writable();
      return conn == selected_connection_ || !selected_connection_ ||
             !selected_connection_->writable() ||
             CompareConnectionCandidates(selected_connection_, conn) < 0;
    }
  }
  return false;
}

void P2PTransportChannel::PingConnection(Connection* conn) {
  bool use_candidate = false;
  uint32_t nomination = 0;
  if (ice_role_ == ICEROLE_CONTROLLING) {
    bool renomination = ice_parameters_.renomination && !remote_ice_parameters_.empty() &&
                        remote_ice_parameters_.back().renomination;
    if (renomination) {
      nomination = conn == selected_connection_ ? nomination_ : 0;
      RTC_LOG(LS_VERBOSE) << "PingConnection " << conn->ToString() << " renomination "
                          << nomination;
    } else {
      use_candidate = GetUseCandidateAttr(conn, config_.default_nomination_mode, remote_ice_mode_);
    }
  }
  conn->set_nomination(nomination);
  conn->set_use_candidate_attr(use_candidate);
  last_ping_sent_ms_ = rtc::TimeMillis();
  conn->Ping(last_ping_sent_ms_);
}

// ---- multi-link ----

void P2PTransportChannel::SetMultiLinkConfig(const MultiLinkConfig& config) {
  bool applied = false;
  for (int i = 0; i < 5; ++i) {
    const MultiLinkConfig::Kind* kind = config.KindAt(i);
    if (!kind->has_value || config.origin < multi_link_[i].origin) continue;
    multi_link_[i].has_value = kind->has_value;
    multi_link_[i].value = kind->value;
    multi_link_[i].origin = config.origin;
    applied = true;
  }
  if (!applied) return;
  std::weak_ptr<bool> alive = alive_;
  SignalMultiLinkConfigChanged(this, GetMultiLinkConfig());
  auto still = alive.lock();
  if (!still || !*still) return;
  SortConnectionsAndUpdateState("cellular enhancement set");
}

MultiLinkConfig P2PTransportChannel::GetMultiLinkConfig() const {
  MultiLinkConfig out;
  for (int i = 0; i < 5; ++i) {
    MultiLinkConfig::Kind* kind = out.KindAt(i);
    kind->has_value = multi_link_[i].has_value;
    kind->value = multi_link_[i].value;
  }
  out.origin = kMultiLinkMergedOrigin;
  return out;
}

bool P2PTransportChannel::ShouldSendMultiLink(const rtc::PacketOptions& options) const {
  int kind = options.media_kind;
  if (kind < 0 || kind > 4) return false;
  if (!multi_link_[kind].has_value || !multi_link_[kind].value) return false;
  return standby_connection_ && IsReadyToSend(standby_connection_);
}

int P2PTransportChannel::SendMultiLinkPacket(const char* data, size_t len,
                                             const rtc::PacketOptions& options) {
  if (len > kMultiLinkBufferSize - kMultiLinkHeaderSize) {
    // Too long for the redundancy buffer: goes out once, unwrapped.
    return selected_connection_->Send(data, len, options);
  }
  if (!multi_link_send_buffer_) {
    multi_link_send_buffer_.reset(new uint8_t[kMultiLinkBufferSize]);
    multi_link_send_buffer_[0] = kMultiLinkMarker;
  }
  ++multi_link_send_seq_;
  WriteMultiLinkHeader(multi_link_send_seq_, multi_link_send_buffer_.get());
  std::memcpy(multi_link_send_buffer_.get() + kMultiLinkHeaderSize, data, len);
  RTC_LOG(LS_VERBOSE) << "send multi link packet, seq: " << multi_link_send_seq_
                      << ", len: " << len << ", media_type: " << options.media_kind
                      << ", conn: " << standby_connection_->ToString();
  const size_t total = len + kMultiLinkHeaderSize;
  Connection* standby = standby_connection_;
  int sent = selected_connection_->Send(multi_link_send_buffer_.get(), total, options);
  if (standby) standby->Send(multi_link_send_buffer_.get(), total, options);
  return sent;
}

void P2PTransportChannel::OnMultiLinkPacket(Connection* conn, const char* data, size_t len,
                                            int64_t packet_time_us) {
  uint16_t seq = 0;
  if (!ParseMultiLinkHeader(reinterpret_cast<const uint8_t*>(data), len, &seq)) {
    RTC_LOG(LS_WARNING) << "invalid multi link packet, len: " << len;
    return;
  }
  uint16_t step = 0;
  MultiLinkDuplicateWindow::Result r = multi_link_window_.Accept(seq, &step);
  if (r == MultiLinkDuplicateWindow::Result::kFirst) {
    RTC_LOG(LS_VERBOSE) << "receive first multi link packet, seq: " << seq
                        << ", conn: " << conn->ToString();
  } else if (r == MultiLinkDuplicateWindow::Result::kNewer) {
    RTC_LOG(LS_VERBOSE) << "receive latest multi link packet, seq: " << seq
                        << ", left_wnd: " << multi_link_window_.left_edge() << ", step: " << step
                        << ", conn: " << conn->ToString();
  }
  if (r == MultiLinkDuplicateWindow::Result::kDuplicate) {
    RTC_LOG(LS_VERBOSE) << "receive duplicate multi link packet, seq: " << seq
                        << ", conn: " << conn->ToString();
    return;
  }
  std::string text = rtc::LogMessage::Loggable(rtc::LS_VERBOSE) ? conn->ToString() : std::string();
  SignalReadPacket(this, data + kMultiLinkHeaderSize, len - kMultiLinkHeaderSize,
                   packet_time_us, 0);
  RTC_LOG(LS_VERBOSE) << "receive normal multi link packet, seq: " << seq << ", conn: " << text;
}

void P2PTransportChannel::ClearStandby(const std::string& message) {
  Connection* standby = standby_connection_;
  if (!standby) return;
  standby->set_standby_link(false);
  standby_connection_ = nullptr;
  SignalMultiLinkStatusChanged(this, kMultiLinkDisconnected, message);
}

void P2PTransportChannel::OnCellularEnhancementChanged() {
  std::weak_ptr<bool> alive = alive_;
  auto gone = [&alive] {
    auto still = alive.lock();
    return !still || !*still;
  };
  bool any_enabled = false;
  for (const MultiLinkEntry& e : multi_link_) any_enabled |= e.has_value && e.value;
  if (!any_enabled) {
    RTC_LOG(LS_INFO) << "Disable standby connection, conn: "
                     << (standby_connection_ ? standby_connection_->ToString() : "n/a");
    if (standby_connection_) ClearStandby("no need to enhance, " + GetMultiLinkConfig().ToJson());
    return;
  }
  if (selected_connection_) {
    for (Connection* c : connections_) {
      if (c == selected_connection_) continue;
      if (c == standby_connection_) break;
      if (!(c->writable() && c->receiving() && c->connected())) continue;
      if (!c->network()->active() || c->last_send_error() != 0) continue;
      if (c->network()->name() == selected_connection_->network()->name()) continue;
      Connection* old = standby_connection_;
      if (old) old->set_standby_link(false);
      standby_connection_ = c;
      c->set_standby_link(true);
      RTC_LOG(LS_INFO) << "Set backup connection to: " << c->ToString();
      if (old) {
        SignalMultiLinkStatusChanged(this, kMultiLinkReplaced,
                                     "previous standby: " + old->ToString() +
                                         ", new standby: " + c->ToString());
      } else {
        SignalMultiLinkStatusChanged(this, kMultiLinkConnected, "new standby: " + c->ToString());
      }
      if (gone()) return;
      break;
    }
  }
  if (standby_connection_ && standby_connection_->write_state() == Connection::STATE_WRITE_TIMEOUT) {
    std::string text = standby_connection_->ToString();
    ClearStandby("standby connection become timeout: " + text);
    if (gone()) return;
  }
  if (!standby_connection_) {
    PostTask([this] { RequestSortAndStateUpdate("checking for the expected standby connection"); },
             kStandbyRecheckDelayMs);
  }
}

}  // namespace cricket
