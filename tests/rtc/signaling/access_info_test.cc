// Access answer records: lenient readers, exact writer texts, round trips
// and the masked copy of an answer.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "rtc/signaling/access_info.h"
#include "rtc/signaling/signaling_json.h"

namespace vedodado::testing {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(signaling::ParseJson(text, v)) << text;
  return v;
}

const char kAnswer[] = R"({
  "ttl": 300, "updateTs": 1.5e9, "pingList": ["10.0.0.9", 4, "10.0.0.8"],
  "nodes": [
    {"publicIPs": [{"ip": "10.0.0.1", "udpPorts": [3478, "x", 5000.0, 2147483648],
                    "tcpPorts": 443, "generation": 2, "priority": 4294967295}],
     "mediaID": "m1", "certFingerprint": "AB:CD", "msgKey": "a2V5", "msgKey256": "k256",
     "iceParams": {"clientIceUfrag": "cu", "clientIcePwd": "cp", "serverIceUfrag": "su",
                   "serverIcePwd": 7},
     "iceConfig": {"srtp": true, "sdes": "yes", "transportTCP": true, "tcpOnly": false}},
    {"publicIPs": [], "mediaID": "dropped"},
    {"mediaID": "dropped too"},
    5,
    {"publicIPs": [{"ip": "10.0.0.2", "priority": -1}]}
  ],
  "dispatchDomains": [{"host": "d1", "path": "/p", "dnsResult": ["1.1.1.1", 3],
                       "protocols": ["QUIC", "tcp"]},
                      {"host": "d2", "protocols": ["quic", "https"]}, {"host": "d3"}],
  "reportDomains": [{"host": "r1", "protocols": ["quic"]}],
  "proxyNodes": [{"ip": "10.1.1.1", "port": 9000, "token": "tok", "msgKey": "pk"}, "junk"],
  "stunServers": ["192.0.2.1:3478", "nohost", "a:", ":19302", "", 5, "h: -12x",
                  "big:99999999999"]
})";

TEST(AccessInfoTest, ReadersTakeOnlyFittingMembers) {
  const Json::Value answer = Parse(kAnswer);
  AccessNodesInfo nodes;
  ASSERT_TRUE(nodes.FromJson(answer));
  EXPECT_EQ(300, nodes.ttl);
  EXPECT_EQ(1500000000, nodes.update_ts);
  EXPECT_EQ((std::vector<std::string>{"10.0.0.9", "10.0.0.8"}), nodes.ping_list);
  ASSERT_EQ(2u, nodes.nodes.size()) << "nodes without addresses are dropped";
  const AccessNodeInfo& first = nodes.nodes[0];
  ASSERT_EQ(1u, first.public_ips.size());
  EXPECT_EQ((std::vector<int32_t>{3478, 5000}), first.public_ips[0].udp_ports);
  EXPECT_TRUE(first.public_ips[0].tcp_ports.empty());
  EXPECT_EQ(2, first.public_ips[0].generation);
  EXPECT_EQ(4294967295u, first.public_ips[0].priority);
  EXPECT_EQ("m1", first.media_id);
  EXPECT_EQ("AB:CD", first.cert_fingerprint);
  EXPECT_EQ("a2V5", first.msg_key);
  EXPECT_EQ("k256", first.msg_key256);
  EXPECT_EQ("cu", first.ice_params.client_ice_ufrag);
  EXPECT_EQ("", first.ice_params.server_ice_pwd);
  EXPECT_TRUE(first.srtp);
  EXPECT_FALSE(first.sdes);
  EXPECT_TRUE(first.transport_tcp);
  EXPECT_EQ(0u, nodes.nodes[1].public_ips[0].priority);

  AccessDomainList dispatch;
  ASSERT_TRUE(dispatch.ReadDispatchDomains(answer));
  ASSERT_EQ(3u, dispatch.domains.size());
  EXPECT_EQ((std::vector<AccessProtocol>{AccessProtocol::kHttps}), dispatch.domains[0].protocols);
  EXPECT_EQ((std::vector<std::string>{"1.1.1.1"}), dispatch.domains[0].dns_result);
  EXPECT_EQ((std::vector<AccessProtocol>{AccessProtocol::kQuic, AccessProtocol::kHttps}),
            dispatch.domains[1].protocols);
  EXPECT_EQ((std::vector<AccessProtocol>{AccessProtocol::kHttps}), dispatch.domains[2].protocols);
  AccessDomainList report;
  ASSERT_TRUE(report.ReadReportDomains(answer));
  EXPECT_EQ((std::vector<AccessProtocol>{AccessProtocol::kQuic}), report.domains[0].protocols);

  ProxyNodeList proxies;
  ASSERT_TRUE(proxies.FromJson(answer));
  ASSERT_EQ(2u, proxies.nodes.size()) << "a non-object element reads as an empty entry";
  EXPECT_EQ((ProxyNode{"10.1.1.1", 9000, "tok", "pk"}), proxies.nodes[0]);
  EXPECT_EQ(ProxyNode{}, proxies.nodes[1]);

  StunServerList stun;
  ASSERT_TRUE(stun.FromJson(answer));
  EXPECT_EQ((std::vector<StunServer>{{"192.0.2.1", 3478},
                                     {"a", 0},
                                     {"", 19302},
                                     {"h", -12},
                                     {"big", 2147483647}}),
            stun.servers);
}

TEST(AccessInfoTest, NonObjectsAndBadTextsAreRefused) {
  AccessNodesInfo nodes;
  nodes.ttl = 5;
  EXPECT_FALSE(nodes.FromJson(Json::Value(Json::arrayValue)));
  EXPECT_FALSE(nodes.FromText(""));
  EXPECT_FALSE(nodes.FromText("[1]"));
  EXPECT_FALSE(nodes.FromText("{bad"));
  EXPECT_EQ(5, nodes.ttl);
  EXPECT_TRUE(nodes.FromText("{}"));
  AccessNodesInfo stamped;
  ASSERT_TRUE(stamped.FromText(R"({"updateTs":"1700000000","ttl":1.5})"));
  EXPECT_EQ(0, stamped.update_ts);
  EXPECT_EQ(0, stamped.ttl);
  NodeChangeInfo change;
  EXPECT_TRUE(change.FromJson(Json::Value(Json::objectValue)));
  EXPECT_FALSE(change.FromText("[]"));
  ASSERT_TRUE(change.FromText(
      R"({"nodes":[{"publicIPs":[{"ip":"1.2.3.4"}]}],"reason":{"serverStatus":"down","detail":["a",1]},"ttl":60})"));
  EXPECT_EQ("down", change.server_status);
  EXPECT_EQ(std::vector<std::string>{"a"}, change.detail);
  EXPECT_EQ(1u, change.nodes.size());
  EXPECT_EQ(60, change.ttl);
}

TEST(AccessInfoTest, WritersGiveSortedCompactTextsThatReadBack) {
  AccessNodesInfo nodes;
  nodes.ttl = 30;
  nodes.update_ts = 1700000000;
  nodes.ping_list = {"p"};
  AccessNodeInfo node;
  node.public_ips.push_back({"10.0.0.1", {1, 2}, {3}, 4, 4000000000u});
  node.media_id = "m";
  node.cert_fingerprint = "f";
  node.ice_params = {"cu", "cp", "su", "sp"};
  node.srtp = true;
  node.tcp_only = true;
  node.msg_key = "k";
  node.msg_key256 = "k2";
  nodes.nodes.push_back(node);
  EXPECT_EQ(
      R"({"nodes":[{"certFingerprint":"f","iceConfig":{"sdes":false,"srtp":true,"tcpOnly":true,"transportTCP":false},"iceParams":{"clientIcePwd":"cp","clientIceUfrag":"cu","serverIcePwd":"sp","serverIceUfrag":"su"},"mediaID":"m","msgKey":"k","msgKey256":"k2","publicIPs":[{"generation":4,"ip":"10.0.0.1","priority":4000000000,"tcpPorts":[3],"udpPorts":[1,2]}]}],"pingList":["p"],"ttl":30,"updateTs":1700000000})"
      "\n",
      nodes.ToText());
  AccessNodesInfo back;
  ASSERT_TRUE(back.FromText(nodes.ToText()));
  EXPECT_EQ(nodes, back);

  AccessDomainList domains;
  domains.update_ts = 7;
  domains.domains.push_back({"h", {"1.1.1.1"}, "/x", {AccessProtocol::kQuic}});
  domains.domains.push_back({"e", {}, "", {}});
  EXPECT_EQ(R"({"dispatchDomains":[{"dnsResult":["1.1.1.1"],"host":"h","path":"/x","protocols":["quic"]},{"dnsResult":[],"host":"e","path":""}],"updateTs":7})"
            "\n",
            domains.DispatchDomainsToText());
  AccessDomainList domains_back;
  ASSERT_TRUE(domains_back.ReadReportDomainsText(domains.ReportDomainsToText()));
  EXPECT_EQ(domains.domains[0], domains_back.domains[0]);
  EXPECT_EQ(std::vector<AccessProtocol>{AccessProtocol::kHttps}, domains_back.domains[1].protocols)
      << "an empty protocol list reads back as HTTPS";

  ProxyNodeList proxies{{{"1.1.1.1", 9, "t", "k"}}, 3};
  EXPECT_EQ(R"({"proxyNodes":[{"ip":"1.1.1.1","msgKey":"k","port":9,"token":"t"}],"updateTs":3})"
            "\n",
            proxies.ToText());
  ProxyNodeList proxies_back;
  ASSERT_TRUE(proxies_back.FromText(proxies.ToText()));
  EXPECT_EQ(proxies, proxies_back);

  StunServerList stun{{{"s", 3478}, {"n", -1}}, 9};
  EXPECT_EQ(R"({"stunServers":["s:3478","n:-1"],"updateTs":9})"
            "\n",
            stun.ToText());
  StunServerList stun_back;
  ASSERT_TRUE(stun_back.FromText(stun.ToText()));
  EXPECT_EQ(stun, stun_back);
}

TEST(AccessInfoTest, MaskHidesEverySecretAndAddsNothing) {
  const std::string masked = MaskAccessAnswerText(kAnswer);
  for (const char* secret : {"AB:CD", "a2V5", "k256", "\"cu\"", "\"cp\"", "\"su\"", "\"tok\"", "\"pk\""}) {
    EXPECT_EQ(std::string::npos, masked.find(secret)) << secret;
  }
  const Json::Value v = Parse(masked);
  EXPECT_EQ("***", v["nodes"][0]["msgKey"].asString());
  EXPECT_EQ(7, v["nodes"][0]["iceParams"]["serverIcePwd"].asInt()) << "only strings are replaced";
  EXPECT_FALSE(v["nodes"][1].isMember("msgKey")) << "absent members stay absent";
  EXPECT_EQ("***", v["proxyNodes"][0]["token"].asString());
  EXPECT_EQ("10.1.1.1", v["proxyNodes"][0]["ip"].asString());

  const std::string no_proxies = MaskAccessAnswerText(R"({"nodes":[]})");
  EXPECT_EQ(std::string::npos, no_proxies.find("proxyNodes"));
  EXPECT_EQ("not json", MaskAccessAnswerText("not json"));
  // A cut-off answer does not parse, but its secrets are still hidden.
  const std::string cut = MaskAccessAnswerText(R"({"proxyNodes":[{"token":"secret-tok","msgKey": "sk)");
  EXPECT_EQ(std::string::npos, cut.find("secret-tok"));
  EXPECT_EQ(std::string::npos, cut.find("sk"));
}

}  // namespace
}  // namespace vedodado::testing
