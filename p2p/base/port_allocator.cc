#include "p2p/base/port_allocator.h"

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

PortAllocator::PortAllocator() = default;
PortAllocator::~PortAllocator() = default;

std::unique_ptr<PortAllocatorSession> PortAllocator::CreateSession(const std::string& content_name,
                                                                   int component,
                                                                   const std::string& ice_ufrag,
                                                                   const std::string& ice_pwd) {
  return std::unique_ptr<PortAllocatorSession>(
      CreateSessionInternal(content_name, component, ice_ufrag, ice_pwd));
}

}  // namespace cricket
