#include "rtc/signaling/access_cache.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>

#include "rtc/signaling/signaling_context.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kAccessCacheTag[] = "Conn";

void Put(const std::string& key, const std::string& text) {
  basic::PersistentCache::SetValue(key, text, 0, -1.0);
}

template <typename Read>
void LoadPart(const std::string& key, Read&& read) {
  const std::string text = basic::PersistentCache::GetValue(key);
  Json::Value root;
  if (!signaling::ParseJson(text, root) || !root.isObject()) return;
  read(root);
}

}  // namespace

int64_t WallClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

AccessCache::AccessCache(std::string key)
    : key_(std::move(key)),
      domains_key_(key_ + "_domains"),
      kcp_nodes_key_(key_ + "_kcp_nodes"),
      nodes_key_(key_ + "_nodes"),
      report_domains_key_(key_ + "_report_domains"),
      stun_servers_key_(key_ + "_stun_servers") {}

void AccessCache::Load() {
  LoadPart(domains_key_, [this](const Json::Value& v) { dispatch_domains_.ReadDispatchDomains(v); });
  LoadPart(kcp_nodes_key_, [this](const Json::Value& v) { proxy_nodes_.FromJson(v); });
  LoadPart(nodes_key_, [this](const Json::Value& v) { nodes_.FromJson(v); });
  LoadPart(report_domains_key_, [this](const Json::Value& v) { report_domains_.ReadReportDomains(v); });
  LoadPart(stun_servers_key_, [this](const Json::Value& v) { stun_servers_.FromJson(v); });
}

void AccessCache::SaveDispatchDomains(const AccessDomainList& list) {
  dispatch_domains_ = list;
  Put(domains_key_, dispatch_domains_.DispatchDomainsToText());
}

void AccessCache::ClearDispatchDomains() { SaveDispatchDomains({}); }

void AccessCache::SaveProxyNodes(const ProxyNodeList& list) {
  proxy_nodes_ = list;
  Put(kcp_nodes_key_, proxy_nodes_.ToText());
}

void AccessCache::ClearProxyNodes() { SaveProxyNodes({}); }

void AccessCache::SaveNodes(const AccessNodesInfo& info) {
  nodes_ = info;
  Put(nodes_key_, nodes_.ToText());
}

bool AccessCache::NodesValid() const {
  if (nodes_.nodes.empty()) return false;
  return static_cast<int64_t>(nodes_.ttl) >= WallClockSeconds() - nodes_.update_ts;
}

bool AccessCache::RemoveNode(const AccessNodeInfo& node) {
  const std::string wanted = node.AddressKey();
  for (auto it = nodes_.nodes.begin(); it != nodes_.nodes.end(); ++it) {
    if (it->AddressKey() != wanted) continue;
    nodes_.nodes.erase(it);
    Put(nodes_key_, nodes_.ToText());
    return true;
  }
  return false;
}

void AccessCache::ClearNodes() { SaveNodes({}); }

void AccessCache::SaveReportDomains(const AccessDomainList& list) {
  report_domains_ = list;
  Put(report_domains_key_, report_domains_.ReportDomainsToText());
}

void AccessCache::ClearReportDomains() { SaveReportDomains({}); }

void AccessCache::SaveStunServers(const StunServerList& list) {
  stun_servers_ = list;
  Put(stun_servers_key_, stun_servers_.ToText());
}

void AccessCache::ClearStunServers() { SaveStunServers({}); }

void AccessCache::ClearAll() {
  ClearDispatchDomains();
  ClearNodes();
  ClearProxyNodes();
  ClearReportDomains();
  ClearStunServers();
}

bool AccessHostCache::Load() {
  record_ = {};
  Json::Value root;
  if (signaling::ParseJson(basic::PersistentCache::GetValue(key_), root) && root.isObject()) {
    signaling::ReadStringList(root, "accessHosts", record_.access_hosts);
    signaling::ReadString(root, "mediaServer", record_.media_server);
  }
  return true;
}

void AccessHostCache::SaveAccessHosts(const std::vector<std::string>& hosts) {
  record_.access_hosts = hosts;
  Store();
}

void AccessHostCache::SaveMediaServer(const std::string& media_server) {
  record_.media_server = media_server;
  Store();
}

void AccessHostCache::Clear() {
  record_ = {};
  Store();
}

std::string AccessHostCache::ToText() const {
  Json::Value root(Json::objectValue);
  root["accessHosts"] = signaling::StringArray(record_.access_hosts);
  root["mediaServer"] = record_.media_server;
  return signaling::CompactText(root);
}

void AccessHostCache::Store() const { Put(key_, ToText()); }

void FeedbackCollector::AddEntries(const AccessNodeInfo& node, const char* type,
                                   const std::string& server_status,
                                   const std::vector<std::string>& detail) {
  const int64_t now = WallClockSeconds();
  for (const NodeAddress& address : node.public_ips) {
    entries_.push_back({now, address.ip, node.media_id, type, server_status, detail});
  }
}

void FeedbackCollector::AddIceFailed(const AccessNodeInfo& node) {
  AddEntries(node, "ICE_FAILED", "", {});
}

void FeedbackCollector::AddNodeChanged(const AccessNodeInfo& node, const std::string& server_status,
                                       const std::vector<std::string>& detail) {
  AddEntries(node, "NODE_CHANGED", server_status, detail);
}

bool FeedbackCollector::BuildFeedbackInfo(Json::Value& out) const {
  out = Json::Value(Json::arrayValue);
  const int64_t now = WallClockSeconds();
  for (const FeedbackEntry& entry : entries_) {
    if (now - entry.time > kMaxAgeSeconds) continue;
    Json::Value item(Json::objectValue);
    item["feedbackIP"] = entry.feedback_ip;
    item["feedbackMediaID"] = entry.feedback_media_id;
    Json::Value reason(Json::objectValue);
    if (!entry.server_status.empty()) {
      reason["serverStatus"] = entry.server_status;
      reason["detail"] = signaling::StringArray(entry.detail);
    }
    Json::Value feedback_reason(Json::objectValue);
    feedback_reason["type"] = entry.type;
    feedback_reason["reason"] = std::move(reason);
    item["feedbackReason"] = std::move(feedback_reason);
    out.append(std::move(item));
  }
  return out.size() > 0;
}

std::string BuildCacheKey(const SignalingContext& context, const std::string& suffix) {
  std::string key = context.GetAppId() + "_";
  const std::string vendor = context.GetVendorName();
  if (!context.GetKaChannel().empty() || !vendor.empty()) {
    key += context.GetKaChannel() + "_" + vendor;
  } else {
    key += context.GetEnvName();
  }
  key += "_default";
  if (context.GetEnableKaMedia() == 0) key += "_no_ka";
  return key + "_" + suffix;
}

bool SameHostSet(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  std::vector<std::string> x = a;
  std::vector<std::string> y = b;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

void CheckUpdateAccessCache(const SignalingContext& context, AccessCache& cache,
                            AccessHostCache& hosts) {
  const std::vector<std::string>& configured = context.GetCustomAccessHosts();
  const std::vector<std::string> cached = hosts.GetAccessHosts();
  if (!SameHostSet(configured, cached)) {
    VD_LOG_TAG(kLogWarning, kAccessCacheTag) << "Check update access cache, different access host";
    cache.ClearAll();
    hosts.SaveAccessHosts(configured);
  } else if (!cached.empty()) {
    hosts.SaveAccessHosts(cached);
  }
  const std::string wanted = context.GetExpectedAddr();
  const std::string held = hosts.GetMediaServer();
  if (!wanted.empty() && wanted != held) {
    VD_LOG_TAG(kLogWarning, kAccessCacheTag) << "Check update access cache, different media server ip"
                                  << ", set_media_ip: " << wanted << ", cached_media_ip: " << held;
    cache.ClearAll();
    hosts.SaveMediaServer(wanted);
    return;
  }
  if (!held.empty()) hosts.SaveMediaServer(held);
}

bool HasUsableExpiredNodes(const AccessCache& cache, const SignalingClientConfig::Ice& ice) {
  if (!ice.enable_try_connect_invalid_nodes || cache.GetNodes().nodes.empty()) return false;
  return cache.GetNodes().update_ts + ice.discard_invalid_nodes_after_last_update >=
         WallClockSeconds();
}

}  // namespace vedodado
