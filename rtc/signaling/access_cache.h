// The access cache: the five parts of the last get-access answer, each
// written through to the persistent cache as the compact JSON text of its
// record; the access host cache, which remembers with which access hosts and
// media server address the access cache was filled; and the feedback list of
// nodes that failed or were withdrawn. All of it is used on one queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/signaling/access_info.h"
#include "rtc/signaling/signaling_client_config.h"

namespace Json {
class Value;
}

namespace vedodado {

class SignalingContext;

class AccessCache {
 public:
  explicit AccessCache(std::string key);
  virtual ~AccessCache() = default;

  // Reads the five parts; a missing or unreadable text leaves a part empty.
  virtual void Load();
  virtual void SaveDispatchDomains(const AccessDomainList& list);
  virtual const AccessDomainList& GetDispatchDomains() const { return dispatch_domains_; }
  virtual bool HasDispatchDomains() const { return !dispatch_domains_.domains.empty(); }
  virtual void ClearDispatchDomains();
  virtual void SaveProxyNodes(const ProxyNodeList& list);
  virtual const ProxyNodeList& GetProxyNodes() const { return proxy_nodes_; }
  virtual bool HasProxyNodes() const { return !proxy_nodes_.nodes.empty(); }
  virtual void ClearProxyNodes();
  virtual void SaveNodes(const AccessNodesInfo& info);
  virtual const AccessNodesInfo& GetNodes() const { return nodes_; }
  // Non-empty and ttl >= now - updateTs (whole seconds since 1970).
  virtual bool NodesValid() const;
  // Erases the first cached node with the same address key; true when found.
  virtual bool RemoveNode(const AccessNodeInfo& node);
  virtual void ClearNodes();
  virtual void SaveReportDomains(const AccessDomainList& list);
  virtual const AccessDomainList& GetReportDomains() const { return report_domains_; }
  virtual void ClearReportDomains();
  virtual void SaveStunServers(const StunServerList& list);
  virtual const StunServerList& GetStunServers() const { return stun_servers_; }
  virtual bool HasStunServers() const { return !stun_servers_.servers.empty(); }
  virtual void ClearStunServers();
  virtual void ClearAll();

  const std::string& key() const { return key_; }
  // Persistent keys of the parts, in the order dispatch domains, proxy
  // nodes, nodes, report domains, STUN servers.
  const std::string& domains_key() const { return domains_key_; }
  const std::string& kcp_nodes_key() const { return kcp_nodes_key_; }
  const std::string& nodes_key() const { return nodes_key_; }
  const std::string& report_domains_key() const { return report_domains_key_; }
  const std::string& stun_servers_key() const { return stun_servers_key_; }

 private:
  std::string key_;
  std::string domains_key_;
  std::string kcp_nodes_key_;
  std::string nodes_key_;
  std::string report_domains_key_;
  std::string stun_servers_key_;
  AccessDomainList dispatch_domains_;
  ProxyNodeList proxy_nodes_;
  AccessNodesInfo nodes_;
  AccessDomainList report_domains_;
  StunServerList stun_servers_;
};

struct AccessHostRecord {
  std::vector<std::string> access_hosts;
  std::string media_server;
};

class AccessHostCache {
 public:
  explicit AccessHostCache(std::string key) : key_(std::move(key)) {}
  virtual ~AccessHostCache() = default;

  virtual bool Load();  // always true
  virtual const std::vector<std::string>& GetAccessHosts() const { return record_.access_hosts; }
  virtual const std::string& GetMediaServer() const { return record_.media_server; }
  virtual void SaveAccessHosts(const std::vector<std::string>& hosts);
  virtual void SaveMediaServer(const std::string& media_server);
  virtual bool HasAccessHosts() const { return !record_.access_hosts.empty(); }
  virtual void Clear();

  const std::string& key() const { return key_; }
  // {"accessHosts":[...],"mediaServer":text} and a line feed.
  std::string ToText() const;

 private:
  void Store() const;

  std::string key_;
  AccessHostRecord record_;
};

struct FeedbackEntry {
  int64_t time = 0;  // whole seconds since 1970
  std::string feedback_ip;
  std::string feedback_media_id;
  std::string type;  // "ICE_FAILED" or "NODE_CHANGED"
  std::string server_status;
  std::vector<std::string> detail;
};

class FeedbackCollector {
 public:
  static constexpr int64_t kMaxAgeSeconds = 600;

  void Add(FeedbackEntry entry) { entries_.push_back(std::move(entry)); }
  void Clear() { entries_.clear(); }
  // One entry per address of the node.
  void AddIceFailed(const AccessNodeInfo& node);
  void AddNodeChanged(const AccessNodeInfo& node, const std::string& server_status,
                      const std::vector<std::string>& detail);
  // Fills `out` with the entries of the last 600 seconds; true when any.
  bool BuildFeedbackInfo(Json::Value& out) const;
  const std::vector<FeedbackEntry>& entries() const { return entries_; }

 private:
  void AddEntries(const AccessNodeInfo& node, const char* type, const std::string& server_status,
                  const std::vector<std::string>& detail);

  std::vector<FeedbackEntry> entries_;
};

// Whole seconds of the wall clock since 1970.
int64_t WallClockSeconds();

// appId "_" (kaChannel "_" vendorName | envName) "_default" ["_no_ka"] "_" suffix.
std::string BuildCacheKey(const SignalingContext& context, const std::string& suffix);

// The two host lists hold the same texts, in any order (lengths must match).
bool SameHostSet(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Empties the access cache when the application's access hosts or media
// server address differ from those it was filled with, and remembers them.
void CheckUpdateAccessCache(const SignalingContext& context, AccessCache& cache,
                            AccessHostCache& hosts);

// Expired cached nodes may still be tried: the configuration allows it, the
// list is not empty and updateTs + discard_invalid_nodes_after_last_update
// has not passed (seconds, no unit conversion).
bool HasUsableExpiredNodes(const AccessCache& cache, const SignalingClientConfig::Ice& ice);

}  // namespace vedodado
