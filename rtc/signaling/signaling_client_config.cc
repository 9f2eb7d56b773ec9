#include "rtc/signaling/signaling_client_config.h"

#include <json/json.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "rtc/signaling/signaling_fields.h"
#include "rtc/signaling/signaling_json.h"

namespace vedodado::signaling::fields {

using Config = SignalingClientConfig;

// Written when given; read from a boolean.
template <typename V>
void MultiLinkKind(V& v, const char* key, Ref<V, MultiLinkConfig::Kind> kind) {
  if constexpr (V::kReads) {
    bool value = false;
    if (!ReadBool(v.object(), key, value)) return;
    kind.has_value = true;
    kind.value = value;
  } else {
    if (kind.has_value) v(key, kind.value);
  }
}

// Written always; read from any number that converts to 32 bits (reals
// truncated toward zero, true as 1), and taken only when not 0.
template <typename V, typename T>
void NonZeroNumber(V& v, const char* key, Ref<V, T> field) {
  if constexpr (V::kReads) {
    const Json::Value& value = JsonMember(v.object(), key);
    int32_t number = 0;
    if (value.isBool()) {
      number = value.asBool() ? 1 : 0;
    } else if (value.isNumeric()) {
      const double d = value.asDouble();
      if (!(d > -2147483649.0 && d < 2147483648.0)) return;
      number = static_cast<int32_t>(d);
    }
    if (number == 0) return;
    if constexpr (std::is_same_v<T, bool>) {
      field = true;
    } else {
      field = number;
    }
  } else {
    v(key, field);
  }
}

template <typename V>
void Fields(V& v, Ref<V, Config::ClientTimeouts> t) {
  v("get_config_timeout", t.get_config_timeout);
  v("get_access_timeout", t.get_access_timeout);
  v("ice_timeout", t.ice_timeout);
  v("update_cache_timeout", t.update_cache_timeout);
  v("print_stats_interval", t.print_stats_interval);
}

template <typename V>
void Fields(V& v, Ref<V, Config::Sctp> t) {
  v("rto_min", t.rto_min);
  v("rto_max", t.rto_max);
  v("rto_initial", t.rto_initial);
  v("heartbeat_interval", t.heartbeat_interval);
  v("sack_freq", t.sack_freq);
  v("initial_cwnd", t.initial_cwnd);
  v("assoc_rtx_max", t.assoc_rtx_max);
  v("path_rtx_max", t.path_rtx_max);
  v("min_cwnd", t.min_cwnd);
  v("rtt_avg", t.rtt_avg);
  v("rtt_var", t.rtt_var);
  v("rto_coef", t.rto_coef);
}

template <typename V>
void Fields(V& v, Ref<V, Config::Kcp> t) {
  const auto non_negative = [](int32_t value) { return value >= 0; };
  v("kcp_loop_interval", t.kcp_loop_interval);
  v("kcp_mtu", t.kcp_mtu);
  v("kcp_snd_max_trans", t.kcp_snd_max_trans);
  v("p2s_kcp_rcv_timeout", t.p2s_kcp_rcv_timeout);
  v("p2p_kcp_rcv_timeout", t.p2p_kcp_rcv_timeout);
  v.Checked("p2s_rtm_rcv_timeout", t.p2s_rtm_rcv_timeout, non_negative);
  v.Checked("p2p_rtm_rcv_timeout", t.p2p_rtm_rcv_timeout, non_negative);
  v("kcp_enable_p2s_unreliable_msg", t.kcp_enable_p2s_unreliable_msg, kReadOnly);
}

template <typename V>
void Fields(V& v, Ref<V, Config::Ice> t) {
  v("ice_timeout", t.ice_timeout);
  v("media_timeout", t.media_timeout);
  v("unreliable_as_writable", t.unreliable_as_writable);
  v("ice_switch_fast_when_net_changed", t.ice_switch_fast_when_net_changed);
  v("continual_gathering_policy", t.continual_gathering_policy);
  v("stable_ping_interval", t.stable_ping_interval);
  v("stabilizing_ping_interval", t.stabilizing_ping_interval);
  v("robust_stable_ping_interval", t.robust_stable_ping_interval);
  v("robust_stablizing_ping_internval", t.robust_stablizing_ping_internval);
  v("renominate_when_prflx_change", t.renominate_when_prflx_change);
  v("socket_send_buffer_size", t.socket_send_buffer_size);
  v("socket_recv_buffer_size", t.socket_recv_buffer_size);
  v("p2p_socket_send_buffer_size", t.p2p_socket_send_buffer_size);
  v("p2p_socket_recv_buffer_size", t.p2p_socket_recv_buffer_size);
  v("enable_try_connect_invalid_nodes", t.enable_try_connect_invalid_nodes);
  v("discard_invalid_nodes_after_last_update", t.discard_invalid_nodes_after_last_update);
  v("enable_nat64_prefix", t.enable_nat64_prefix);
  v("nat64_prefixes", t.nat64_prefixes, kReplaced);
  v("enable_nat64_resolve", t.enable_nat64_resolve);
}

template <typename V>
void Fields(V& v, Ref<V, Config::P2pSwitch> t) {
  v("P2PEnableSmoothSwitch", t.p2p_enable_smooth_switch);
  v("SwitchP2PByNetworkQuality", t.switch_p2p_by_network_quality);
  v("SwitchSFUByNetworkQuality", t.switch_sfu_by_network_quality);
  v("P2P2SFUNormalNetworkProbeInterval", t.p2p2sfu_normal_network_probe_interval);
  v("P2P2SFUWeakNetworkProbeInterval", t.p2p2sfu_weak_network_probe_interval);
  v("P2P2SFUNetworkProbePeriod", t.p2p2sfu_network_probe_period);
  v("P2PMaxRttThreshold", t.p2p_max_rtt_threshold);
  v("P2PMinRttThreshold", t.p2p_min_rtt_threshold);
  v("SFU2P2PProbeNetworkInterval", t.sfu2p2p_probe_network_interval);
  v("SFU2P2PProbeNetworkPeriod", t.sfu2p2p_probe_network_period);
  v("SFURttRelay", t.sfu_rtt_relay);
  v("NormalNetworkQualityLevel", t.normal_network_quality_level);
  v("P2PNegotiationTimeout", t.p2p_negotiation_timeout);
  v("P2PMaxRestartTimes", t.p2p_max_restart_times);
  v("SFULost", t.sfu_lost);
  v("EnableNATProbe", t.enable_nat_probe);
  v("NATProbeTimeout", t.nat_probe_timeout);
  v("SFU2P2PSwitchWeakThreshold", t.sfu2p2p_switch_weak_threshold);
  v("P2PEnableIpv6", t.p2p_enable_ipv6);
  v("P2PEnableCellularIpv6", t.p2p_enable_cellular_ipv6);
  v("EnableSmoothOnNetworkChange", t.enable_smooth_on_network_change);
}

template <typename V>
void Fields(V& v, Ref<V, Config::InterruptState> t) {
  v("interrupted_state_threshold", t.interrupted_state_threshold);
  v("connected_state_threshold", t.connected_state_threshold);
}

template <typename V>
void Fields(V& v, Ref<V, Config::TransportStatsFreq> t) {
  v("transport_stats_freq_high", t.transport_stats_freq_high);
  v("transport_stats_freq_low", t.transport_stats_freq_low);
}

template <typename V>
void Fields(V& v, Ref<V, Config::NetDetect> t) {
  v("net_detect_hosts", t.net_detect_hosts, kReplaced);
  v("net_detect_interval", t.net_detect_interval);
  v("enable_net_detect", t.enable_net_detect);
}

template <typename V>
void Fields(V& v, Ref<V, Config::LanNetDetect> t) {
  NonZeroNumber<V, bool>(v, "enable_net_detect", t.enable_net_detect);
  NonZeroNumber<V, int32_t>(v, "net_detect_send_packets", t.net_detect_send_packets);
  NonZeroNumber<V, int32_t>(v, "net_detect_max_ttl", t.net_detect_max_ttl);
  NonZeroNumber<V, int32_t>(v, "net_detect_qos_threshold", t.net_detect_qos_threshold);
}

template <typename V>
void Fields(V& v, Ref<V, Config> c) {
  v("edgeGetAccess", c.edge_get_access);
  v("enableHttpQuic", c.enable_http_quic);
  v("enableNetworkDetect", c.enable_network_detect);
  v("clientTimeoutConfig", c.client_timeout_config);
  v("sctp", c.sctp);
  v("kcp", c.kcp);
  v("ice", c.ice);
  v.Object("multi_link", [&](V& s) {
    MultiLinkKind(s, "audio", c.multi_link.audio);
    MultiLinkKind(s, "video", c.multi_link.video);
    MultiLinkKind(s, "screen_audio", c.multi_link.screen_audio);
    MultiLinkKind(s, "screen_video", c.multi_link.screen_video);
    MultiLinkKind(s, "message", c.multi_link.message);
  });
  v("p2pSwitchConfig", c.p2p_switch_config);
  v("interruptStateConfig", c.interrupt_state_config);
  v("transportStatsFreq", c.transport_stats_freq);
  v("netDetectInfo", c.net_detect_info);
  v("lanNetDetectInfo", c.lan_net_detect_info);
  v.Checked("dataChannelType", c.data_channel_type,
            [](int32_t kind) { return kind == 0 || kind == 1; });
  v.Checked("srtpProfile", c.srtp_profile,
            [](int32_t profile) { return profile == 1 || profile == 7 || profile == 8; });
}

}  // namespace vedodado::signaling::fields

namespace vedodado {

bool SignalingClientConfig::Parse(SignalingClientConfig& record, const std::string& text) {
  Json::Value root;
  if (!signaling::ParseJson(text, root) || !root.isObject()) return false;
  signaling::fields::Read(root, record);
  return true;
}

std::string SignalingClientConfig::ToJson(const SignalingClientConfig& record) {
  return signaling::CompactText(signaling::fields::WriteObject(record));
}

// Each section reads its own object (anything else changes nothing) and
// writes one.
#define SIGNALING_CONFIG_SECTION(Section)                                   \
  void SignalingClientConfig::Section::FromJson(const Json::Value& value) { \
    signaling::fields::Read(value, *this);                                  \
  }                                                                         \
  Json::Value SignalingClientConfig::Section::ToJson() const {              \
    return signaling::fields::WriteObject(*this);                           \
  }

SIGNALING_CONFIG_SECTION(ClientTimeouts)
SIGNALING_CONFIG_SECTION(Sctp)
SIGNALING_CONFIG_SECTION(Kcp)
SIGNALING_CONFIG_SECTION(Ice)
SIGNALING_CONFIG_SECTION(P2pSwitch)
SIGNALING_CONFIG_SECTION(InterruptState)
SIGNALING_CONFIG_SECTION(TransportStatsFreq)
SIGNALING_CONFIG_SECTION(NetDetect)
SIGNALING_CONFIG_SECTION(LanNetDetect)

#undef SIGNALING_CONFIG_SECTION

}  // namespace vedodado
