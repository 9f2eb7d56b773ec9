// The access cache and the access host cache over an in-memory persistent
// store: write-through texts, loading as a new process would, validity,
// node removal, emptying on a host or media server change, and feedback.
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/access_cache.h"
#include "rtc/signaling/signaling_context.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "tests/fakes/log_capture.h"

namespace vedodado::testing {
namespace {

class MemoryStore : public basic::PersistentCache {
 public:
  void Write(const std::string& name, const std::string& value) override { map_[name] = value; }
  std::string Read(const std::string& name) override {
    auto it = map_.find(name);
    return it == map_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, std::string> map_;
};

class AccessCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    basic::PersistentCache::SetStorage(std::make_shared<MemoryStore>());
    basic::PersistentCache::ClearMemoryForTesting();
  }
  void TearDown() override {
    basic::PersistentCache::ClearMemoryForTesting();
    basic::PersistentCache::SetStorage(nullptr);
  }
  // As a new process would see the store.
  static void Restart() { basic::PersistentCache::ClearMemoryForTesting(); }

  static AccessNodeInfo Node(std::vector<std::string> ips, std::string media = "m") {
    AccessNodeInfo node;
    for (auto& ip : ips) node.public_ips.push_back({ip, {3478}, {}, 0, 0});
    node.media_id = std::move(media);
    node.msg_key = "c2VjcmV0";
    return node;
  }
};

TEST_F(AccessCacheTest, PartsAreWrittenThroughAndLoadedBack) {
  AccessCache cache("app_product_default_access_info");
  cache.Load();
  EXPECT_FALSE(cache.NodesValid());
  EXPECT_FALSE(cache.HasDispatchDomains());

  AccessNodesInfo nodes;
  nodes.ttl = 600;
  nodes.update_ts = WallClockSeconds();
  nodes.nodes = {Node({"10.0.0.1"}), Node({"10.0.0.3", "10.0.0.2"})};
  cache.SaveNodes(nodes);
  AccessDomainList domains;
  domains.domains.push_back({"d", {}, "/p", {AccessProtocol::kHttps}});
  cache.SaveDispatchDomains(domains);
  cache.SaveReportDomains(domains);
  cache.SaveProxyNodes({{{"1.1.1.1", 9, "t", "k"}}, 5});
  cache.SaveStunServers({{{"s", 1}}, 6});
  EXPECT_EQ(nodes.ToText(), basic::PersistentCache::GetValue("app_product_default_access_info_nodes"));

  Restart();
  AccessCache loaded("app_product_default_access_info");
  loaded.Load();
  EXPECT_EQ(nodes, loaded.GetNodes());
  EXPECT_TRUE(loaded.NodesValid());
  EXPECT_EQ(domains, loaded.GetDispatchDomains());
  EXPECT_EQ(domains, loaded.GetReportDomains());
  EXPECT_TRUE(loaded.HasProxyNodes());
  EXPECT_TRUE(loaded.HasStunServers());

  // Removal matches the address set in any order; the rest is stored.
  EXPECT_TRUE(loaded.RemoveNode(Node({"10.0.0.2", "10.0.0.3"})));
  EXPECT_FALSE(loaded.RemoveNode(Node({"10.0.0.2"})));
  Restart();
  AccessCache after_removal("app_product_default_access_info");
  after_removal.Load();
  ASSERT_EQ(1u, after_removal.GetNodes().nodes.size());
  EXPECT_EQ("10.0.0.1", after_removal.GetNodes().nodes[0].public_ips[0].ip);
  EXPECT_EQ(600, after_removal.GetNodes().ttl);

  after_removal.ClearAll();
  EXPECT_EQ(AccessNodesInfo{}.ToText(),
            basic::PersistentCache::GetValue("app_product_default_access_info_nodes"))
      << "an emptied part overwrites the old text";
  Restart();
  AccessCache empty("app_product_default_access_info");
  empty.Load();
  EXPECT_TRUE(empty.GetNodes().nodes.empty());
  EXPECT_FALSE(empty.HasProxyNodes());
  EXPECT_FALSE(empty.HasDispatchDomains());
}

TEST_F(AccessCacheTest, NodeValidityAndExpiredNodeUse) {
  struct Case {
    int32_t ttl;
    int64_t age;
    bool valid;
  };
  for (const Case& c : {Case{300, 1000, false}, Case{1000, 1000, true}, Case{0, 0, true},
                        Case{5, 6, false}}) {
    AccessCache cache("k");
    AccessNodesInfo nodes;
    nodes.ttl = c.ttl;
    nodes.update_ts = WallClockSeconds() - c.age;
    nodes.nodes = {Node({"1.1.1.1"})};
    cache.SaveNodes(nodes);
    EXPECT_EQ(c.valid, cache.NodesValid()) << c.ttl << " " << c.age;
  }
  AccessCache cache("k");
  SignalingClientConfig::Ice ice;
  AccessNodesInfo nodes;
  nodes.update_ts = WallClockSeconds() - 100000;
  nodes.nodes = {Node({"1.1.1.1"})};
  cache.SaveNodes(nodes);
  EXPECT_FALSE(HasUsableExpiredNodes(cache, ice)) << "switched off by default";
  ice.enable_try_connect_invalid_nodes = true;
  EXPECT_TRUE(HasUsableExpiredNodes(cache, ice)) << "86400000 is added as seconds";
  ice.discard_invalid_nodes_after_last_update = 99999;
  EXPECT_FALSE(HasUsableExpiredNodes(cache, ice));
  cache.ClearNodes();
  ice.discard_invalid_nodes_after_last_update = 86400000;
  EXPECT_FALSE(HasUsableExpiredNodes(cache, ice)) << "no nodes";
}

TEST_F(AccessCacheTest, CacheKeysFollowTheContext) {
  struct Case {
    std::string ka_channel;
    uint32_t vendor;
    int32_t env;
    bool ka_media;
    std::string key;
  };
  const Case cases[] = {
      {"", 0, 0, true, "app1_product_default_access_info"},
      {"k1", 2, 0, true, "app1_k1_rtc_default_access_info"},
      {"", 3, 0, true, "app1__pellam_rtc_default_access_info"},
      {"", 0, 1, false, "app1_kry_default_no_ka_access_info"},
      {"", 0, 9, true, "app1_unknown_default_access_info"},
  };
  for (const Case& c : cases) {
    SignalingContext context;
    context.SetAppId("app1");
    context.SetKaChannel(c.ka_channel);
    context.SetVendorType(c.vendor);
    context.SetEnv(c.env);
    context.SetEnableKaMedia(c.ka_media ? 1 : 0);
    EXPECT_EQ(c.key, BuildCacheKey(context, "access_info"));
  }
}

TEST_F(AccessCacheTest, HostOrMediaServerChangeEmptiesTheAccessCache) {
  LogCapture log;
  struct Case {
    std::vector<std::string> cached_hosts;
    std::vector<std::string> custom_hosts;
    std::string cached_media;
    std::string custom_media;
    bool emptied;
    std::vector<std::string> hosts_after;
    std::string media_after;
  };
  const Case cases[] = {
      {{}, {}, "", "", false, {}, ""},
      {{"a", "b"}, {"b", "a"}, "", "", false, {"a", "b"}, ""},
      {{"a", "a"}, {"a"}, "", "", true, {"a"}, ""},
      {{"a"}, {}, "", "", true, {}, ""},
      {{}, {}, "1.2.3.4", "1.2.3.4", false, {}, "1.2.3.4"},
      {{}, {}, "1.2.3.4", "5.6.7.8", true, {}, "5.6.7.8"},
      {{}, {}, "1.2.3.4", "", false, {}, "1.2.3.4"},
  };
  for (const Case& c : cases) {
    AccessCache cache("ac");
    AccessNodesInfo nodes;
    nodes.nodes = {Node({"9.9.9.9"})};
    cache.SaveNodes(nodes);
    cache.SaveProxyNodes({{{"1.1.1.1", 9, "t", "k"}}, 5});
    AccessHostCache hosts("hc");
    hosts.SaveAccessHosts(c.cached_hosts);
    hosts.SaveMediaServer(c.cached_media);
    SignalingContext context;
    context.SetCustomAccessHosts(c.custom_hosts);
    context.SetExpectedAddr(c.custom_media);
    CheckUpdateAccessCache(context, cache, hosts);
    EXPECT_EQ(c.emptied, cache.GetNodes().nodes.empty());
    EXPECT_EQ(c.emptied, !cache.HasProxyNodes());
    EXPECT_EQ(c.hosts_after, hosts.GetAccessHosts());
    EXPECT_EQ(c.media_after, hosts.GetMediaServer());
    Restart();
    AccessHostCache reloaded("hc");
    reloaded.Load();
    EXPECT_EQ(c.hosts_after, reloaded.GetAccessHosts());
    EXPECT_EQ(c.media_after, reloaded.GetMediaServer());
  }
  EXPECT_FALSE(log.Matching("Check update access cache, different access host").empty());
  EXPECT_FALSE(log.Matching("set_media_ip: 5.6.7.8, cached_media_ip: 1.2.3.4").empty());
  AccessHostCache hosts("hc2");
  EXPECT_EQ("{\"accessHosts\":[],\"mediaServer\":\"\"}\n", hosts.ToText());
}

TEST_F(AccessCacheTest, FeedbackEntriesAndAge) {
  FeedbackCollector feedback;
  Json::Value out;
  EXPECT_FALSE(feedback.BuildFeedbackInfo(out));
  feedback.AddIceFailed(Node({"1.1.1.1", "2.2.2.2", "3.3.3.3"}, "media"));
  feedback.AddNodeChanged(Node({"4.4.4.4"}, "m4"), "draining", {"d1", "d2"});
  feedback.Add({WallClockSeconds() - 700, "5.5.5.5", "old", "ICE_FAILED", "", {}});
  ASSERT_TRUE(feedback.BuildFeedbackInfo(out));
  ASSERT_EQ(4u, out.size()) << "entries older than 600 s are left out";
  EXPECT_EQ("media", out[2]["feedbackMediaID"].asString());
  EXPECT_EQ("3.3.3.3", out[2]["feedbackIP"].asString());
  EXPECT_EQ("ICE_FAILED", out[0]["feedbackReason"]["type"].asString());
  EXPECT_TRUE(out[0]["feedbackReason"]["reason"].isObject());
  EXPECT_EQ(0u, out[0]["feedbackReason"]["reason"].size());
  EXPECT_EQ("draining", out[3]["feedbackReason"]["reason"]["serverStatus"].asString());
  EXPECT_EQ("d2", out[3]["feedbackReason"]["reason"]["detail"][1].asString());
  EXPECT_EQ(5u, feedback.entries().size()) << "old entries are skipped, not removed";
  feedback.Clear();
  EXPECT_FALSE(feedback.BuildFeedbackInfo(out));
}

}  // namespace
}  // namespace vedodado::testing
