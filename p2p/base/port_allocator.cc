#include "p2p/base/port_allocator.h"

#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/logging.h"

namespace cricket {

PortAllocatorSession::PortAllocatorSession(const std::string& content_name, int component,
                                           const std::string& ice_ufrag,
                                           const std::string& ice_pwd, uint32_t flags)
    : flags_(flags),
      content_name_(content_name),
      component_(component),
      ice_ufrag_(ice_ufrag),
      ice_pwd_(ice_pwd) {}

PortAllocatorSession::~PortAllocatorSession() = default;

void PortAllocatorSession::GetCandidateStatsFromReadyPorts(CandidateStatsList* list) const {
  for (Port* port : ReadyPorts()) {
    for (const Candidate& c : port->Candidates()) {
      CandidateStats stats;
      stats.candidate = c;
      list->push_back(stats);
    }
  }
}

void PortAllocatorSession::SetIceParameters(const std::string& content_name, int component,
                                            const std::string& ice_ufrag,
                                            const std::string& ice_pwd) {
  content_name_ = content_name;
  component_ = component;
  ice_ufrag_ = ice_ufrag;
  ice_pwd_ = ice_pwd;
  UpdateIceParametersInternal();
}

PortAllocator::PortAllocator() = default;
// Derived allocators discard the pool in their own destructor, while the
// sessions can still reach them.
PortAllocator::~PortAllocator() = default;

bool PortAllocator::SetConfiguration(const ServerAddresses& stun_servers,
                                     const std::vector<RelayServerConfig>& turn_servers,
                                     int candidate_pool_size, bool prune_turn_ports) {
  if (candidate_pool_size < 0) {
    RTC_LOG(LS_ERROR) << "Invalid candidate pool size " << candidate_pool_size;
    return false;
  }
  if (candidate_pool_frozen_ && candidate_pool_size != candidate_pool_size_) {
    RTC_LOG(LS_ERROR) << "Trying to change candidate pool size after the pool was frozen.";
    return false;
  }
  bool servers_changed = stun_servers != stun_servers_ || turn_servers != turn_servers_;
  stun_servers_ = stun_servers;
  turn_servers_ = turn_servers;
  prune_turn_ports_ = prune_turn_ports;
  candidate_pool_size_ = candidate_pool_size;
  // A frozen pool keeps the sessions it has.
  if (candidate_pool_frozen_) return true;
  // Sessions that gathered with the old servers are of no use.
  if (servers_changed && !pooled_sessions_.empty()) DiscardCandidatePool();
  while (static_cast<int>(pooled_sessions_.size()) > candidate_pool_size_) {
    pooled_sessions_.erase(pooled_sessions_.begin());
  }
  while (static_cast<int>(pooled_sessions_.size()) < candidate_pool_size_) {
    std::unique_ptr<PortAllocatorSession> session(CreateSessionInternal(
        "", ICE_CANDIDATE_COMPONENT_DEFAULT, cricket::CreateRandomIceString(16),
        cricket::CreateRandomIceString(24)));
    session->pooled_ = true;
    session->SetCandidateFilter(candidate_filter_);
    session->StartGettingPorts();
    pooled_sessions_.push_back(std::move(session));
  }
  return true;
}

std::unique_ptr<PortAllocatorSession> PortAllocator::TakePooledSession(
    const std::string& content_name, int component, const std::string& ice_ufrag,
    const std::string& ice_pwd) {
  if (pooled_sessions_.empty()) return nullptr;
  std::unique_ptr<PortAllocatorSession> session = std::move(pooled_sessions_.front());
  pooled_sessions_.erase(pooled_sessions_.begin());
  session->SetIceParameters(content_name, component, ice_ufrag, ice_pwd);
  session->pooled_ = false;
  return session;
}

const PortAllocatorSession* PortAllocator::GetPooledSession() const {
  return pooled_sessions_.empty() ? nullptr : pooled_sessions_.front().get();
}

void PortAllocator::DiscardCandidatePool() { pooled_sessions_.clear(); }

void PortAllocator::GetCandidateStatsFromPooledSessions(CandidateStatsList* list) const {
  for (const auto& session : pooled_sessions_) session->GetCandidateStatsFromReadyPorts(list);
}

void PortAllocator::set_candidate_filter(uint32_t filter) {
  if (candidate_filter_ == filter) return;
  candidate_filter_ = filter;
  for (const auto& session : pooled_sessions_) session->SetCandidateFilter(filter);
}

std::unique_ptr<PortAllocatorSession> PortAllocator::CreateSession(const std::string& content_name,
                                                                   int component,
                                                                   const std::string& ice_ufrag,
                                                                   const std::string& ice_pwd) {
  std::unique_ptr<PortAllocatorSession> session(
      CreateSessionInternal(content_name, component, ice_ufrag, ice_pwd));
  if (session) session->SetCandidateFilter(candidate_filter_);
  return session;
}

}  // namespace cricket
