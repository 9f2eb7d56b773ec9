// The signaling client configuration: tuning values of the connection layer
// that the configuration service hands out. Its JSON form is both the
// service's answer and the text kept in the persistent cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_types.h"

namespace Json {
class Value;
}

namespace vedodado {

struct SignalingClientConfig {
  struct ClientTimeouts {
    int32_t get_config_timeout = 0;
    int32_t get_access_timeout = 0;
    int32_t ice_timeout = 0;
    int32_t update_cache_timeout = 0;
    int32_t print_stats_interval = 0;
    // The section's own JSON object, read with the rules of Parse (a value
    // that is not an object changes nothing) and written as ToJson does.
    void FromJson(const Json::Value& value);
    Json::Value ToJson() const;
  };
  struct Sctp {
    int32_t rto_min = -1;
    int32_t rto_max = -1;
    int32_t rto_initial = -1;
    int32_t heartbeat_interval = -1;
    int32_t sack_freq = -1;
    int32_t initial_cwnd = -1;
    int32_t assoc_rtx_max = -1;
    int32_t path_rtx_max = -1;
    int32_t min_cwnd = -1;
    int32_t rtt_avg = -1;
    int32_t rtt_var = -1;
    int32_t rto_coef = -1;
    void FromJson(const Json::Value& value);
    Json::Value ToJson() const;
  };
  struct Kcp {
    int32_t kcp_loop_interval = 0;
    int32_t kcp_mtu = 0;
    int32_t kcp_snd_max_trans = 10;
    uint32_t p2s_kcp_rcv_timeout = 50;
    uint32_t p2p_kcp_rcv_timeout = 20;
    int32_t p2s_rtm_rcv_timeout = 50;
    int32_t p2p_rtm_rcv_timeout = 20;
    bool kcp_enable_p2s_unreliable_msg = false;
    void FromJson(const Json::Value& value);
    Json::Value ToJson() const;
  };
  struct Ice {
    int32_t ice_timeout = 12000;
    int32_t media_timeout = 12000;
    bool unreliable_as_writable = true;
    bool ice_switch_fast_when_net_changed = true;
    int32_t continual_gathering_policy = 1;
    int32_t stable_ping_interval = 0;
    int32_t stabilizing_ping_interval = 0;
    int32_t robust_stable_ping_interval = 0;
    int32_t robust_stablizing_ping_internval = 0;
    int32_t renominate_when_prflx_change = -1;
    int32_t socket_send_buffer_size = 0;
    int32_t socket_recv_buffer_size = 0;
    int32_t p2p_socket_send_buffer_size = 0;
    int32_t p2p_socket_recv_buffer_size = 0;
    bool enable_try_connect_invalid_nodes = false;
    int32_t discard_invalid_nodes_after_last_update = 86400000;
    bool enable_nat64_prefix = true;
    std::vector<std::string> nat64_prefixes;
    bool enable_nat64_resolve = true;
    // Robust ping intervals for a channel's copy; set by the connection
    // manager, never read from or written to JSON.
    bool robust_mode = false;
    void FromJson(const Json::Value& value);
    Json::Value ToJson() const;
  };
  struct P2pSwitch {
    bool p2p_enable_smooth_switch = false;
    bool switch_p2p_by_network_quality = false;
    bool switch_sfu_by_network_quality = false;
    uint32_t p2p2sfu_normal_network_probe_interval = 2500;
    uint32_t p2p2sfu_weak_network_probe_interval = 900;
    uint32_t p2p2sfu_network_probe_period = 10000;
    uint32_t p2p_max_rtt_threshold = 100;
    uint32_t p2p_min_rtt_threshold = 10;
    uint32_t sfu2p2p_probe_network_interval = 48;
    uint32_t sfu2p2p_probe_network_period = 5000;
    uint32_t sfu_rtt_relay = 20;
    uint32_t normal_network_quality_level = 3;
    uint32_t p2p_negotiation_timeout = 12000;
    uint32_t p2p_max_restart_times = 65536;
    double sfu_lost = 0.009;
    bool enable_nat_probe = false;
    uint32_t nat_probe_timeout = 5000;
    double sfu2p2p_switch_weak_threshold = 0.3;
    bool p2p_enable_ipv6 = true;
    bool p2p_enable_cellular_ipv6 = true;
    bool enable_smooth_on_network_change = true;
    void FromJson(const Json::Value& value);
    Json::Value ToJson() const;
  };
  struct InterruptState {
    int32_t interrupted_state_threshold = 3000;
    int32_t connected_state_threshold = 3000;
    void FromJson(const Json::Value& value);
    Json::Value ToJson() const;
  };
  struct TransportStatsFreq {
    int32_t transport_stats_freq_high = 1000;
    int32_t transport_stats_freq_low = 5000;
    void FromJson(const Json::Value& value);
    Json::Value ToJson() const;
  };
  struct NetDetect {
    std::vector<std::string> net_detect_hosts;
    int32_t net_detect_interval = 300000;
    bool enable_net_detect = true;
    void FromJson(const Json::Value& value);
    Json::Value ToJson() const;
  };
  struct LanNetDetect {
    bool enable_net_detect = false;
    int32_t net_detect_send_packets = 3;
    int32_t net_detect_max_ttl = 3;
    int32_t net_detect_qos_threshold = 3;
    void FromJson(const Json::Value& value);
    Json::Value ToJson() const;
  };

  bool edge_get_access = false;
  bool enable_http_quic = false;
  bool enable_network_detect = true;
  ClientTimeouts client_timeout_config;
  Sctp sctp;
  Kcp kcp;
  Ice ice;
  MultiLinkConfig multi_link;  // the five flags; config_event is not part of the record
  P2pSwitch p2p_switch_config;
  InterruptState interrupt_state_config;
  TransportStatsFreq transport_stats_freq;
  NetDetect net_detect_info;
  LanNetDetect lan_net_detect_info;
  int32_t data_channel_type = 0;  // 0 SCTP, 1 KCP
  int32_t srtp_profile = 1;       // 1, 7 or 8

  // Reads the text into the record when it is a JSON object (true); every
  // member is taken only when its JSON kind and range fit the field.
  // Otherwise the record is unchanged and the answer is false.
  static bool Parse(SignalingClientConfig& record, const std::string& text);
  // Compact JSON text of the record, ended by one line feed. The raw-RTM
  // switch of the "kcp" section and the robust mode are not written: a
  // stored record reads back with both off.
  static std::string ToJson(const SignalingClientConfig& record);
};

// Names of the sections as the connection layer uses them.
using ClientTimeoutConfig = SignalingClientConfig::ClientTimeouts;
using SignalingSctpConfig = SignalingClientConfig::Sctp;
using SignalingKcpConfig = SignalingClientConfig::Kcp;
using SignalingIceConfig = SignalingClientConfig::Ice;
using P2PSwitchConfig = SignalingClientConfig::P2pSwitch;
using InterruptStateConfig = SignalingClientConfig::InterruptState;
using TransportStatsFreq = SignalingClientConfig::TransportStatsFreq;
using NetDetectInfo = SignalingClientConfig::NetDetect;
using LanNetDetectInfo = SignalingClientConfig::LanNetDetect;

}  // namespace vedodado
