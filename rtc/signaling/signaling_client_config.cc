#include "rtc/signaling/signaling_client_config.h"

#include <json/json.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "rtc/signaling/signaling_json.h"

namespace vedodado {
namespace {

// Reads members of one object; each accessor leaves the field alone unless
// the member has the field's JSON kind and fits its range.
class Reader {
 public:
  explicit Reader(const Json::Value& object) : object_(object) {}

  template <typename F>
  void Section(const char* key, F&& body) {
    const Json::Value& section = signaling::JsonMember(object_, key);
    if (!section.isObject()) return;
    Reader inner(section);
    body(inner);
  }
  void Int(const char* key, int32_t& field) { signaling::ReadInt32(object_, key, field); }
  void UInt(const char* key, uint32_t& field) { signaling::ReadUInt32(object_, key, field); }
  void Bool(const char* key, bool& field) { signaling::ReadBool(object_, key, field); }
  void Double(const char* key, double& field) { signaling::ReadDouble(object_, key, field); }
  void Texts(const char* key, std::vector<std::string>& field) {
    if (!signaling::JsonMember(object_, key).isArray()) return;
    field.clear();
    signaling::ReadStringList(object_, key, field);
  }
  void NonNegativeInt(const char* key, int32_t& field) {
    int32_t value = 0;
    if (signaling::ReadInt32(object_, key, value) && value >= 0) field = value;
  }
  void IntOneOf(const char* key, int32_t& field, std::initializer_list<int32_t> allowed) {
    int32_t value = 0;
    if (!signaling::ReadInt32(object_, key, value)) return;
    for (int32_t a : allowed) {
      if (a == value) field = value;
    }
  }
  void Kind(const char* key, MultiLinkConfig::Kind& field) {
    bool value = false;
    if (!signaling::ReadBool(object_, key, value)) return;
    field.has_value = true;
    field.value = value;
  }
  // Taken when true, or a number other than 0.
  void BoolIfTrue(const char* key, bool& field) {
    int32_t value = 0;
    if (ConvertInt(key, value) && value != 0) field = true;
  }
  // A number converted to 32 bits (reals truncated toward zero, true as 1),
  // taken when not 0.
  void IntIfNotZero(const char* key, int32_t& field) {
    int32_t value = 0;
    if (ConvertInt(key, value) && value != 0) field = value;
  }
  void NotStoredBool(const char* key, bool& field) { Bool(key, field); }

 private:
  bool ConvertInt(const char* key, int32_t& out) const {
    const Json::Value& v = signaling::JsonMember(object_, key);
    if (v.isBool()) {
      out = v.asBool() ? 1 : 0;
      return true;
    }
    if (!v.isNumeric()) return false;
    const double d = v.asDouble();
    if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
    out = static_cast<int32_t>(d);
    return true;
  }

  const Json::Value& object_;
};

class Writer {
 public:
  explicit Writer(Json::Value& object) : object_(object) {}

  template <typename F>
  void Section(const char* key, F&& body) {
    Json::Value section(Json::objectValue);
    Writer inner(section);
    body(inner);
    object_[key] = std::move(section);
  }
  void Int(const char* key, const int32_t& field) { object_[key] = field; }
  void UInt(const char* key, const uint32_t& field) { object_[key] = field; }
  void Bool(const char* key, const bool& field) { object_[key] = field; }
  void Double(const char* key, const double& field) { object_[key] = field; }
  void Texts(const char* key, const std::vector<std::string>& field) {
    Json::Value list(Json::arrayValue);
    for (const std::string& text : field) list.append(text);
    object_[key] = std::move(list);
  }
  void NonNegativeInt(const char* key, const int32_t& field) { Int(key, field); }
  void IntOneOf(const char* key, const int32_t& field, std::initializer_list<int32_t>) {
    Int(key, field);
  }
  void Kind(const char* key, const MultiLinkConfig::Kind& field) {
    if (field.has_value) object_[key] = field.value;
  }
  void BoolIfTrue(const char* key, const bool& field) { Bool(key, field); }
  void IntIfNotZero(const char* key, const int32_t& field) { Int(key, field); }
  void NotStoredBool(const char*, const bool&) {}

 private:
  Json::Value& object_;
};

// One walk per section and one over the whole record, shared by the reader
// and the writer so that the two never disagree on keys or nesting.
template <typename T, typename V>
void VisitClientTimeouts(T& t, V& s) {
  s.Int("get_config_timeout", t.get_config_timeout);
  s.Int("get_access_timeout", t.get_access_timeout);
  s.Int("ice_timeout", t.ice_timeout);
  s.Int("update_cache_timeout", t.update_cache_timeout);
  s.Int("print_stats_interval", t.print_stats_interval);
}

template <typename T, typename V>
void VisitSctp(T& t, V& s) {
  s.Int("rto_min", t.rto_min);
  s.Int("rto_max", t.rto_max);
  s.Int("rto_initial", t.rto_initial);
  s.Int("heartbeat_interval", t.heartbeat_interval);
  s.Int("sack_freq", t.sack_freq);
  s.Int("initial_cwnd", t.initial_cwnd);
  s.Int("assoc_rtx_max", t.assoc_rtx_max);
  s.Int("path_rtx_max", t.path_rtx_max);
  s.Int("min_cwnd", t.min_cwnd);
  s.Int("rtt_avg", t.rtt_avg);
  s.Int("rtt_var", t.rtt_var);
  s.Int("rto_coef", t.rto_coef);
}

template <typename T, typename V>
void VisitKcp(T& t, V& s) {
  s.Int("kcp_loop_interval", t.kcp_loop_interval);
  s.Int("kcp_mtu", t.kcp_mtu);
  s.Int("kcp_snd_max_trans", t.kcp_snd_max_trans);
  s.UInt("p2s_kcp_rcv_timeout", t.p2s_kcp_rcv_timeout);
  s.UInt("p2p_kcp_rcv_timeout", t.p2p_kcp_rcv_timeout);
  s.NonNegativeInt("p2s_rtm_rcv_timeout", t.p2s_rtm_rcv_timeout);
  s.NonNegativeInt("p2p_rtm_rcv_timeout", t.p2p_rtm_rcv_timeout);
  s.NotStoredBool("kcp_enable_p2s_unreliable_msg", t.kcp_enable_p2s_unreliable_msg);
}

template <typename T, typename V>
void VisitIce(T& t, V& s) {
  s.Int("ice_timeout", t.ice_timeout);
  s.Int("media_timeout", t.media_timeout);
  s.Bool("unreliable_as_writable", t.unreliable_as_writable);
  s.Bool("ice_switch_fast_when_net_changed", t.ice_switch_fast_when_net_changed);
  s.Int("continual_gathering_policy", t.continual_gathering_policy);
  s.Int("stable_ping_interval", t.stable_ping_interval);
  s.Int("stabilizing_ping_interval", t.stabilizing_ping_interval);
  s.Int("robust_stable_ping_interval", t.robust_stable_ping_interval);
  s.Int("robust_stablizing_ping_internval", t.robust_stablizing_ping_internval);
  s.Int("renominate_when_prflx_change", t.renominate_when_prflx_change);
  s.Int("socket_send_buffer_size", t.socket_send_buffer_size);
  s.Int("socket_recv_buffer_size", t.socket_recv_buffer_size);
  s.Int("p2p_socket_send_buffer_size", t.p2p_socket_send_buffer_size);
  s.Int("p2p_socket_recv_buffer_size", t.p2p_socket_recv_buffer_size);
  s.Bool("enable_try_connect_invalid_nodes", t.enable_try_connect_invalid_nodes);
  s.Int("discard_invalid_nodes_after_last_update", t.discard_invalid_nodes_after_last_update);
  s.Bool("enable_nat64_prefix", t.enable_nat64_prefix);
  s.Texts("nat64_prefixes", t.nat64_prefixes);
  s.Bool("enable_nat64_resolve", t.enable_nat64_resolve);
}

template <typename T, typename V>
void VisitMultiLink(T& t, V& s) {
  s.Kind("audio", t.audio);
  s.Kind("video", t.video);
  s.Kind("screen_audio", t.screen_audio);
  s.Kind("screen_video", t.screen_video);
  s.Kind("message", t.message);
}

template <typename T, typename V>
void VisitP2pSwitch(T& t, V& s) {
  s.Bool("P2PEnableSmoothSwitch", t.p2p_enable_smooth_switch);
  s.Bool("SwitchP2PByNetworkQuality", t.switch_p2p_by_network_quality);
  s.Bool("SwitchSFUByNetworkQuality", t.switch_sfu_by_network_quality);
  s.UInt("P2P2SFUNormalNetworkProbeInterval", t.p2p2sfu_normal_network_probe_interval);
  s.UInt("P2P2SFUWeakNetworkProbeInterval", t.p2p2sfu_weak_network_probe_interval);
  s.UInt("P2P2SFUNetworkProbePeriod", t.p2p2sfu_network_probe_period);
  s.UInt("P2PMaxRttThreshold", t.p2p_max_rtt_threshold);
  s.UInt("P2PMinRttThreshold", t.p2p_min_rtt_threshold);
  s.UInt("SFU2P2PProbeNetworkInterval", t.sfu2p2p_probe_network_interval);
  s.UInt("SFU2P2PProbeNetworkPeriod", t.sfu2p2p_probe_network_period);
  s.UInt("SFURttRelay", t.sfu_rtt_relay);
  s.UInt("NormalNetworkQualityLevel", t.normal_network_quality_level);
  s.UInt("P2PNegotiationTimeout", t.p2p_negotiation_timeout);
  s.UInt("P2PMaxRestartTimes", t.p2p_max_restart_times);
  s.Double("SFULost", t.sfu_lost);
  s.Bool("EnableNATProbe", t.enable_nat_probe);
  s.UInt("NATProbeTimeout", t.nat_probe_timeout);
  s.Double("SFU2P2PSwitchWeakThreshold", t.sfu2p2p_switch_weak_threshold);
  s.Bool("P2PEnableIpv6", t.p2p_enable_ipv6);
  s.Bool("P2PEnableCellularIpv6", t.p2p_enable_cellular_ipv6);
  s.Bool("EnableSmoothOnNetworkChange", t.enable_smooth_on_network_change);
}

template <typename T, typename V>
void VisitInterruptState(T& t, V& s) {
  s.Int("interrupted_state_threshold", t.interrupted_state_threshold);
  s.Int("connected_state_threshold", t.connected_state_threshold);
}

template <typename T, typename V>
void VisitTransportStatsFreq(T& t, V& s) {
  s.Int("transport_stats_freq_high", t.transport_stats_freq_high);
  s.Int("transport_stats_freq_low", t.transport_stats_freq_low);
}

template <typename T, typename V>
void VisitNetDetect(T& t, V& s) {
  s.Texts("net_detect_hosts", t.net_detect_hosts);
  s.Int("net_detect_interval", t.net_detect_interval);
  s.Bool("enable_net_detect", t.enable_net_detect);
}

template <typename T, typename V>
void VisitLanNetDetect(T& t, V& s) {
  s.BoolIfTrue("enable_net_detect", t.enable_net_detect);
  s.IntIfNotZero("net_detect_send_packets", t.net_detect_send_packets);
  s.IntIfNotZero("net_detect_max_ttl", t.net_detect_max_ttl);
  s.IntIfNotZero("net_detect_qos_threshold", t.net_detect_qos_threshold);
}

template <typename Config, typename V>
void Visit(Config& c, V& v) {
  v.Bool("edgeGetAccess", c.edge_get_access);
  v.Bool("enableHttpQuic", c.enable_http_quic);
  v.Bool("enableNetworkDetect", c.enable_network_detect);
  v.Section("clientTimeoutConfig", [&](V& s) { VisitClientTimeouts(c.client_timeout_config, s); });
  v.Section("sctp", [&](V& s) { VisitSctp(c.sctp, s); });
  v.Section("kcp", [&](V& s) { VisitKcp(c.kcp, s); });
  v.Section("ice", [&](V& s) { VisitIce(c.ice, s); });
  v.Section("multi_link", [&](V& s) { VisitMultiLink(c.multi_link, s); });
  v.Section("p2pSwitchConfig", [&](V& s) { VisitP2pSwitch(c.p2p_switch_config, s); });
  v.Section("interruptStateConfig",
            [&](V& s) { VisitInterruptState(c.interrupt_state_config, s); });
  v.Section("transportStatsFreq", [&](V& s) { VisitTransportStatsFreq(c.transport_stats_freq, s); });
  v.Section("netDetectInfo", [&](V& s) { VisitNetDetect(c.net_detect_info, s); });
  v.Section("lanNetDetectInfo", [&](V& s) { VisitLanNetDetect(c.lan_net_detect_info, s); });
  v.IntOneOf("dataChannelType", c.data_channel_type, {0, 1});
  v.IntOneOf("srtpProfile", c.srtp_profile, {1, 7, 8});
}

template <typename T, typename F>
void ReadSection(const Json::Value& value, T& section, F visit) {
  if (!value.isObject()) return;
  Reader reader(value);
  visit(section, reader);
}

template <typename T, typename F>
Json::Value WriteSection(const T& section, F visit) {
  Json::Value object(Json::objectValue);
  Writer writer(object);
  visit(section, writer);
  return object;
}

}  // namespace

bool SignalingClientConfig::Parse(SignalingClientConfig& record, const std::string& text) {
  Json::Value root;
  if (!signaling::ParseJson(text, root) || !root.isObject()) return false;
  Reader reader(root);
  Visit(record, reader);
  return true;
}

std::string SignalingClientConfig::ToJson(const SignalingClientConfig& record) {
  Json::Value root(Json::objectValue);
  Writer writer(root);
  Visit(record, writer);
  return signaling::CompactText(root);
}

void SignalingClientConfig::ClientTimeouts::FromJson(const Json::Value& value) {
  ReadSection(value, *this, [](ClientTimeouts& t, Reader& r) { VisitClientTimeouts(t, r); });
}

Json::Value SignalingClientConfig::ClientTimeouts::ToJson() const {
  return WriteSection(*this, [](const ClientTimeouts& t, Writer& w) { VisitClientTimeouts(t, w); });
}

void SignalingClientConfig::Sctp::FromJson(const Json::Value& value) {
  ReadSection(value, *this, [](Sctp& t, Reader& r) { VisitSctp(t, r); });
}

Json::Value SignalingClientConfig::Sctp::ToJson() const {
  return WriteSection(*this, [](const Sctp& t, Writer& w) { VisitSctp(t, w); });
}

void SignalingClientConfig::Kcp::FromJson(const Json::Value& value) {
  ReadSection(value, *this, [](Kcp& t, Reader& r) { VisitKcp(t, r); });
}

Json::Value SignalingClientConfig::Kcp::ToJson() const {
  return WriteSection(*this, [](const Kcp& t, Writer& w) { VisitKcp(t, w); });
}

void SignalingClientConfig::Ice::FromJson(const Json::Value& value) {
  ReadSection(value, *this, [](Ice& t, Reader& r) { VisitIce(t, r); });
}

Json::Value SignalingClientConfig::Ice::ToJson() const {
  return WriteSection(*this, [](const Ice& t, Writer& w) { VisitIce(t, w); });
}

void SignalingClientConfig::P2pSwitch::FromJson(const Json::Value& value) {
  ReadSection(value, *this, [](P2pSwitch& t, Reader& r) { VisitP2pSwitch(t, r); });
}

Json::Value SignalingClientConfig::P2pSwitch::ToJson() const {
  return WriteSection(*this, [](const P2pSwitch& t, Writer& w) { VisitP2pSwitch(t, w); });
}

void SignalingClientConfig::InterruptState::FromJson(const Json::Value& value) {
  ReadSection(value, *this, [](InterruptState& t, Reader& r) { VisitInterruptState(t, r); });
}

Json::Value SignalingClientConfig::InterruptState::ToJson() const {
  return WriteSection(*this, [](const InterruptState& t, Writer& w) { VisitInterruptState(t, w); });
}

void SignalingClientConfig::TransportStatsFreq::FromJson(const Json::Value& value) {
  ReadSection(value, *this,
              [](TransportStatsFreq& t, Reader& r) { VisitTransportStatsFreq(t, r); });
}

Json::Value SignalingClientConfig::TransportStatsFreq::ToJson() const {
  return WriteSection(*this,
                      [](const TransportStatsFreq& t, Writer& w) { VisitTransportStatsFreq(t, w); });
}

void SignalingClientConfig::NetDetect::FromJson(const Json::Value& value) {
  ReadSection(value, *this, [](NetDetect& t, Reader& r) { VisitNetDetect(t, r); });
}

Json::Value SignalingClientConfig::NetDetect::ToJson() const {
  return WriteSection(*this, [](const NetDetect& t, Writer& w) { VisitNetDetect(t, w); });
}

void SignalingClientConfig::LanNetDetect::FromJson(const Json::Value& value) {
  ReadSection(value, *this, [](LanNetDetect& t, Reader& r) { VisitLanNetDetect(t, r); });
}

Json::Value SignalingClientConfig::LanNetDetect::ToJson() const {
  return WriteSection(*this, [](const LanNetDetect& t, Writer& w) { VisitLanNetDetect(t, w); });
}

}  // namespace vedodado

