// The engine-wide settings blocks of the global context: plain values with
// built-in defaults that the apply step overwrites from the configuration and
// the nodes read. Written on the thread that applies the configuration, read
// by nodes on their own threads without a lock (a node sees a change at its
// next read); the configuration-changed message tells the nodes to re-read.
// The rows come from vx_media_settings_tables.h; include this header only
// where a block is read.
#pragma once

#include <cstdint>
#include <map>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/engine/config/vx_media_settings_tables.h"
#include "src/vexa/engine/config/vx_video_config_types.h"

namespace vexa {

#define VX_SETTING_DECLARE(rule, type, name, def, source) type name = def;

struct VXControllerConfig {
  VX_SETTINGS_CONTROLLER(VX_SETTING_DECLARE)
};

struct VXNetworkSettings {
  VX_SETTINGS_NETWORK(VX_SETTING_DECLARE)
  VXControllerConfig audio_controller;
  VXControllerConfig video_controller;
  VXControllerConfig screen_controller;
  // Packet class (0 audio … 8 share_fec) to send priority; share is 3.
  std::map<int32_t, int32_t> send_priority{{0, 0}, {1, 1}, {2, 0}, {3, 2}, {4, 1},
                                           {5, 2}, {6, 3}, {7, 1}, {8, 3}};
  float video_max_redundant_ratio = 0;
  float share_max_redundant_ratio = 0;
  // FEC generator switches no configuration key fills: audio groups flush on
  // a packet of at most 3 payload bytes; video batches with a priority mark of
  // 2 or more count as key; audio repair packets reserve the transport-wide
  // sequence number.
  bool fec_audio_early_flush = false;
  bool fec_video_key_priority = false;
  bool fec_audio_transport_seq = false;
};

struct VXAudioSendSettings {
  VX_SETTINGS_AUDIO_SEND(VX_SETTING_DECLARE)
};

struct VXAudioReceiveSettings {
  VX_SETTINGS_AUDIO_RECEIVE(VX_SETTING_DECLARE)
};

struct VXPerfControlSettings {
  VX_SETTINGS_PERF_CONTROL(VX_SETTING_DECLARE)
  // Stream kinds: 1 "video_pub_camera" … 6 "video_sub_screencast".
  std::vector<int32_t> perf_priority{4, 1, 5, 2};
};

struct VXThreadPoolSettings {
  VX_SETTINGS_THREAD_POOL(VX_SETTING_DECLARE)
};

struct VXRcQualityModeSetting {
  bool enable = false;
  int32_t min_duration_ms = 0;
  int32_t min_switch_interval_ms = 0;
  float threshold = 0;
};

struct VXVideoSendSettings {
  VX_SETTINGS_VIDEO_SEND(VX_SETTING_DECLARE)
  std::vector<int32_t> temporal_layer_array;
  std::map<std::string, VXRcQualityModeSetting> video_rcqualitymode_config;
  // Whole blocks as the configuration delivers them.
  std::optional<VXAutoBitrateTable> auto_bitrate;
  std::optional<VXIntTriples> h264_threads_table;
  std::optional<VXIntTriples> quillvc1_threads_table;
  std::optional<VXIntTriples> quillvc1scc_threads_table;
  std::optional<VideoSendGradeTable> grade_camera;
  std::optional<VideoSendGradeTable> grade_simulast;
  std::optional<VideoSendGradeTable> grade_screen_share;
  std::optional<VideoSendGradeTable> grade_screen_cast;
  std::optional<VideoSendGradeTable> grade_screen_cast_p2p;
  std::optional<VideoQualityConfigure> video_quality;
  std::optional<VideoQualityConfigure> screen_video_quality;
  std::optional<DynamicCodecParams> dynamic_codec_params;
  // Encoder profiles: slot 0 camera-kind entries (enc_0, enc_2), slot 1
  // screen-kind entries (enc_1, enc_3); the same for the automatic simulcast.
  struct EncoderProfile {
    std::optional<bool> enable;
    std::optional<float> brRatio, resRatio, fpsRatio, captureRatio;
    std::optional<int32_t> maxQp, minQp, envalue, name;
    std::optional<bool> hwflag;
  };
  EncoderProfile encoder_profiles[2];
  EncoderProfile auto_sim_profiles[2];
  // Camera and screen rate-control values the enabled profiles replace.
  struct RateRatios {
    std::optional<float> brRatio, resRatio, fpsRatio;
    std::optional<int32_t> maxQp, minQp;
  };
  RateRatios camera_rates;
  RateRatios camera_simulcast_rates;
  RateRatios screen_rates;
  // Passed through from the peer-connection factory's options.
  std::optional<int32_t> factory_option;
};

struct VXVideoReceiveSettings {
  VX_SETTINGS_VIDEO_RECEIVE(VX_SETTING_DECLARE)
  // Passed through from the peer-connection factory's options.
  std::array<std::optional<int32_t>, 3> factory_options;
};

#undef VX_SETTING_DECLARE

// Statistics switches of the context (engine_Performance.stats).
struct VXPerfStatsSwitches {
  bool on = true;
  bool gpu_and_device_time = true;
  bool supplement_on = true;
  bool enable_android_app_memory_rss = false;
};

// All blocks, in the context's order.
struct VXMediaSettings {
  VXNetworkSettings network;
  VXAudioSendSettings audio_send;
  VXAudioReceiveSettings audio_receive;
  VXPerfStatsSwitches stats;
  VXPerfControlSettings perf_control;
  VXThreadPoolSettings thread_pool;
  VXVideoSendSettings video_send;
  VXVideoReceiveSettings video_receive;

  // "block.setting=value" lines of every table row, in row order.
  std::string Dump() const;
};

// Engine ids of audio codec names: "opus" 10001, "PCMA" 10002, "PCMU" 10003,
// "MP4A-LATM" 10004, "G7221" 10005; any other name 0.
int32_t VXAudioCodecIdFromName(const std::string& name);

}  // namespace vexa
