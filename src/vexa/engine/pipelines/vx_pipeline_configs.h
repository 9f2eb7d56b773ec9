#pragma once

// Configuration records the pipelines fill for the nodes they create by
// factory name, the pipeline configurations the tracks build, and the port
// property keys of the pipeline links. Pipelines build node configurations on
// the stack; the factories copy what they need.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_pipeline.h"

namespace rtc {
class Thread;
}

namespace qae {
class IQuillAudioEngine;
class QuillAudioInputStream;
class QuillAudioOutputStream;
}  // namespace qae

namespace vexa {

class VXClock;
class VXTaskQueue;
class VXGlobalContext;
class VXRtpTransportInterface;
class VXReliableMessageObserver;
class VXNetEncyptionInterface;
class VXMediaTransportProxy;
class VXDecodedAudioProxy;
struct VXVideoEncodedSinkAdaptor;
class VXVideoEncodedSourceInterface;
class VXEncodedVideoOutputProxy;

// Port property keys beyond the pipeline id and layer.
inline constexpr int32_t kVXPortMetricRole = 3001;
inline constexpr int32_t kVXPortMetricTeeRole = 3002;
inline constexpr int32_t kVXPortTransportKind = 1007;
inline constexpr int32_t kVXPortSendRanking = 4001;

// Transport port kinds (key 1007).
inline constexpr int32_t kVXTransportRtcpIn = 0;
inline constexpr int32_t kVXTransportRtcpOut = 1;
inline constexpr int32_t kVXTransportPacedIn = 2;
inline constexpr int32_t kVXTransportStreamOut = 3;

// ---- node configurations ----

struct VXPacketRecoveryNodeConfig : VXNodeConfig {
  int32_t value = 0;
  std::shared_ptr<VXClock> clock;  // none: the steady clock
};

// Settings of one audio jitter-buffer node and the components it creates.
// Class defaults here; the node's set-up overwrites most fields from the
// engine's audio receive settings (ApplyAudioJitterBufferSettings).
struct VXNetAudioJitterBufferConfig : VXNodeConfig {
  uint32_t pipeline_id = 0;
  uint32_t unnamed = 0;
  uint32_t min_delay = 0;  // ms
  uint32_t max_delay = 2000;  // ms
  bool enable_rtx_handling = false;
  uint32_t max_packets_in_buffer = 150;
  uint32_t max_nack_list_size = 250;
  bool use_steady_clock = true;
  uint32_t audio_stall_thld = 80;  // ms
  uint32_t buffer_level = 12;
  uint32_t buffer_level_range = 4;
  bool enable_adapt_scale = false;
  bool report_filtered_level_in_dtx = true;
  bool enable_multi_check_peak = false;
  int32_t peak_min_peak_hold_ms_level0 = 4000;
  int32_t peak_max_peak_hold_ms_level0 = 10000;
  int32_t peak_max_peak_height_ms_level0 = 5000;
  int32_t peak_min_peak_hold_ms_level1 = 8000;
  int32_t peak_max_peak_hold_ms_level1 = 20000;
  int32_t peak_max_peak_height_ms_level1 = 400;
  int32_t peak_min_peak_hold_ms_level2 = 30000;
  int32_t peak_max_peak_hold_ms_level2 = 50000;
  int32_t peak_max_peak_height_ms_level2 = 200;
  bool enable_quick_respond_histogram = false;
  int32_t quick_respond_histogram_version = 0;
  float quick_respond_up_alpha = 0.99f;
  float quick_respond_up_alpha_default = 0.9993f;
  int32_t qr_adaptive_min_packets_current_delay = 8;
  int32_t qr_adaptive_max_packets_current_delay = 20;
  int32_t qr_adaptive_min_packets_current_iat = 8;
  int32_t qr_adaptive_max_packets_current_iat = 20;
  int32_t nack_threshold_packets = 2;
  int32_t audio_nack_mode = 0;
  int32_t plc_hold_ms = 10000;
  int32_t plc_min_delay_ms = 120;
  int32_t max_plc_fb_consecutive_num = 8;
  bool disable_neteq_flush = false;
  float limit_probability = 0.97f;
  int32_t max_history_ms = 1000;
  int32_t max_nack_request_times = 15;
  bool enable_jb_hold_in_dtx = false;
  int32_t force_play_threshold_ms = 0;
  bool jb_not_stretch_in_dtx_cng = true;
  bool jb_rm_duplicates = false;
  bool jb_optimized_peak = true;
  int32_t jb_cover_high_jitter_ms = 2560;
  bool jb_share_dtx_constraint_avsync = false;
  bool jb_disorder_hist = true;
  int32_t min_declined_interval_ms = 1000;
  bool jb_peak_ignore_reordered = false;
  bool is_screen_audio = false;
  bool enable_target_level_unit_ms = false;
  int32_t packet_ms_for_unit_mode = 20;  // packet length for ms-unit conversions
  int32_t nack_interval_ms = 20;
  bool jb_adapt_aging = false;
  int32_t local_audio_lt_mute_ms = 0;
  bool padding_redundancy_enabled = false;
  int32_t rm_duplicates_gain_ms = 0;
  uint32_t recv_stats_param = 0;
  int32_t max_span_delay_ms = 0;
  int32_t outlier_index_threshold = 0;
  bool adapt_reordered_hist_pct = false;
  bool new_iat_calculation = false;
  int32_t level_shift_threshold = 0;
  bool delay_opt_when_no_mute = false;
  uint8_t mline_flag = 0;
  // The node's steady clock; the system clock when empty (tests give one).
  std::shared_ptr<VXClock> clock;
};

struct VXNetVideoJitterBufferConfig : VXNodeConfig {
  int32_t stream_value = 0;
  int32_t reserved = 0;
  int32_t max_wait_ms = 2000;
  int32_t max_frames = 15;
  int32_t max_delay_ms = 3000;
  bool encrypted = false;
  uint16_t stream_flags = 0;
  uint8_t extra = 0;
  // The video jitter buffer's own values; 0 = no audio/video sync.
  uint32_t pipeline_id = 0;
  uint32_t sync_audio_pipeline_id = 0;
  int32_t min_playout_delay_ms = 0;
  int32_t max_playout_delay_ms = 2000;
  int32_t nack_max_retries = 15;
  int32_t nack_max_list_age_ms = 3000;
  bool force_generic_depacketizer = false;
  uint16_t subscribe_event_session_id = 0;
  // The node's steady clock; a new system clock when empty (tests give one).
  std::shared_ptr<VXClock> clock;
};

struct VXNetEncryptionConfig : VXNodeConfig {
  std::vector<uint8_t> key;
  int32_t cipher_type = 0;
  // The application's encryption stage for the stream, or none.
  std::shared_ptr<VXNetEncyptionInterface> custom_handler;
};

struct VXNetPacketPacketizerNodeConfig : VXNodeConfig {
  int32_t layer = 0;  // the stream index in the track's per-stream lists
  std::shared_ptr<void> extra;
  // The node's steady clock; a system clock when empty.
  std::shared_ptr<VXClock> clock;
  // Sending switches of the engine configuration.
  bool content_type = true;
  bool frame_range = false;
  bool audio_transport_sequence = false;
  bool playout_delay_override = false;
  int32_t channel_profile = 0;
  bool frame_descriptor = false;     // write the frame descriptor
  bool descriptor_sequence = false;  // with the packet's sequence number
  bool frame_marking = false;
};

struct VXNetFecGeneratorConfig : VXNodeConfig {
  int32_t layer = 0;
};

struct VXAudioExtStreamInputNodeConfig : VXNodeConfig {
  VXMediaTransportProxy* proxy = nullptr;
};

struct VXAudioExtStreamOutputNodeConfig : VXNodeConfig {
  int32_t pipeline_id = 0;
  VXDecodedAudioProxy* proxy = nullptr;
  // The poller's clock and sleep; the steady clock and a real sleep when
  // empty (tests give both).
  std::shared_ptr<VXClock> clock;
  std::function<void(int64_t microseconds)> sleep_us;
};

struct VXVideoExtStreamNodeConfig : VXNodeConfig {
  int32_t pipeline_id = 0;
  std::shared_ptr<VXVideoEncodedSinkAdaptor> adaptor;
  // The steady clock (key-frame request spacing) and the NTP wall clock
  // (end-to-end delay); the system clocks when empty (tests give both).
  std::shared_ptr<VXClock> clock;
  std::shared_ptr<VXClock> wall_clock;
};
struct VXVideoExtStreamSinkNodeConfig : VXVideoExtStreamNodeConfig {};
struct VXVideoExtStreamTeeNodeConfig : VXVideoExtStreamNodeConfig {};
struct VXVideoExtStreamPushSinkNodeConfig : VXVideoExtStreamNodeConfig {};

struct VXVideoExtStreamDecodeNodeConfig : VXNodeConfig {
  int32_t pipeline_id = 0;
};

struct VXVideoDecodeNodeConfig : VXNodeConfig {
  std::string name = "VDec";
  int32_t pipeline_id = 0;
  std::shared_ptr<void> extra;
};

struct VXVideoEncodeNodeConfig : VXNodeConfig {
  VXVideoEncodeNodeConfig(std::string node_name, int32_t id, int32_t layer_index,
                          std::shared_ptr<void> params)
      : name(std::move(node_name)),
        pipeline_id(id),
        layer(layer_index),
        encoder_params(std::move(params)) {}
  std::string name;
  int32_t pipeline_id = 0;
  int32_t layer = 0;
  std::shared_ptr<void> encoder_params;
  std::shared_ptr<void> layer0_extra_input;
  std::shared_ptr<void> extra;
  void* passed_through = nullptr;
  bool encrypted = false;
  bool pass_through = false;
};

struct VXVideoEncStreamOutputNodeConfig : VXNodeConfig {
  std::string name;
  int32_t pipeline_id = 0;
  VXGlobalContext* global_context = nullptr;
  int32_t layer = 0;
  VXEncodedVideoOutputProxy* output_proxy = nullptr;
};

struct VXVideoMetricNodeConfig : VXNodeConfig {
  std::string name;
  int32_t pipeline_id = 0;
  int32_t layer = 0;
  std::shared_ptr<void> extra;
};

struct VXVideoPreAnalysisNodeConfig : VXNodeConfig {
  bool first_flag = false;
};

struct VXVideoInputNodeConfig : VXNodeConfig {
  int32_t width = 640;
  int32_t height = 360;
  int32_t frame_rate = 15;
  int32_t pixel_format = 4;
  int32_t value_a = 0;
  int32_t track_value = 0;
  std::string text_a;
  int32_t value_b = 0;
  std::string text_b;
  void* capture_source = nullptr;
  int32_t value_c = 0;
  int32_t value_d = 0;
};

struct VXVideoExtStreamSourceNodeConfig : VXNodeConfig {
  int32_t pipeline_id = 0;
  std::shared_ptr<VXVideoEncodedSourceInterface> source;
  std::shared_ptr<VXClock> clock;  // the steady clock when empty
};

struct VXVideoRenderNodeConfig : VXNodeConfig {
  int32_t pipeline_id = 0;
  void* render_target = nullptr;
};

// ---- network transport pipeline's own nodes ----

struct VXNetSenderSideCongestionControllerConfig : VXNodeConfig {
  uint8_t switch_a = 1;
  uint16_t count = 5;
  uint8_t switch_b = 1;
  int32_t probe_value = 0;
  std::shared_ptr<VXTaskQueue> task_queue;
};

struct VXNetTransportNodeConfig : VXNodeConfig {
  rtc::Thread* transport_thread = nullptr;
  std::shared_ptr<VXClock> clock;
};

struct VXNetRtcpSendNodeConfig : VXNodeConfig {
  std::shared_ptr<VXTaskQueue> task_queue;
};

struct VXNetRtcpRecvConfig : VXNodeConfig {
  std::shared_ptr<VXTaskQueue> task_queue;
  std::shared_ptr<void> extra;
  std::shared_ptr<VXClock> clock;  // none: the steady clock
};

struct VXNetReliableMessageNodeConfig : VXNodeConfig {
  rtc::Thread* thread = nullptr;
};

struct VXNetRemoteConestionControllerCfg : VXNodeConfig {
  bool sendside_bwe = false;  // overwritten from the track record at play
  uint32_t min_bitrate_bps = 200000;
  VXRtpTransportInterface* rtp_transport = nullptr;
  uint32_t pipeline_id = 0;
  std::shared_ptr<VXTaskQueue> task_queue;
};

// ---- pipeline configurations ----

// What a send or receive track hands every pipeline that carries its stream.
struct VXStreamPipelineConfig : VXPipelineConfig {
  VXRtpTransportInterface* rtp_transport = nullptr;
  std::shared_ptr<VXReliableMessageObserver> reliable_message_observer;
  int32_t cipher_type = 0;
  std::vector<uint8_t> key;
  std::shared_ptr<VXNetEncyptionInterface> custom_handler;
};

struct VXAudioSendPipelineConfig : VXStreamPipelineConfig {
  VXAudioSendPipelineConfig() { pipeline_type = kVXPipelineAudioSend; }
  bool ranking_flag = false;  // port property 4001
  int32_t input_mode = 0;     // 2: encoded audio pushed by the application
  VXMediaTransportProxy* external_input = nullptr;
  bool external_input_stream = false;
  bool mline_flag = false;
  bool mline_mode = false;
  // The audio engine's input stream; may be empty.
  std::shared_ptr<qae::QuillAudioInputStream> input_stream;
};

struct VXAudioReceivePipelineConfig : VXStreamPipelineConfig {
  VXAudioReceivePipelineConfig() { pipeline_type = kVXPipelineAudioReceive; }
  int32_t output_mode = 0;  // 2: decoded audio taken by the application
  uint8_t mline_flag = 0;
  VXDecodedAudioProxy* decoded_audio = nullptr;
  std::shared_ptr<void> kept_alive;
  // The audio engine's output stream (may be null) and the engine that
  // destroys it with the pipeline.
  qae::QuillAudioOutputStream* output_stream = nullptr;
  qae::IQuillAudioEngine* audio_engine = nullptr;
};

struct VXVideoEncodePipelineConfig : VXStreamPipelineConfig {
  VXVideoEncodePipelineConfig() { pipeline_type = kVXPipelineVideoEncode; }
  bool ranking_flag = false;
  int32_t mode = 1;
  int32_t layer_count = 1;
  std::shared_ptr<void> encoder_params;
  std::shared_ptr<void> layer0_extra_input;
  std::shared_ptr<void> encode_context;
  void* passed_through = nullptr;
  VXEncodedVideoOutputProxy* output_handle = nullptr;
};

struct VXVideoDecodePipelineConfig : VXStreamPipelineConfig {
  VXVideoDecodePipelineConfig() { pipeline_type = kVXPipelineVideoDecode; }
  int32_t mode = 1;
  std::shared_ptr<void> decode_context;
  int32_t jitter_value = 0;
  uint16_t jitter_flags = 0;
  std::shared_ptr<VXVideoEncodedSinkAdaptor> encoded_sink;
};

// Source kinds of a video input pipeline.
enum VXVideoSourceKind : int32_t {
  kVXSourceRaw = 1,
  kVXSourceEncoded = 2,
  kVXSourceEncodedLayers = 3,
  kVXSourceRawAndEncodedLayers = 4,
};

struct VXVideoInputPipelineConfig : VXPipelineConfig {
  VXVideoInputPipelineConfig() { pipeline_type = kVXPipelineVideoInput; }
  int32_t source_kind = kVXSourceRaw;
  int32_t track_value = 0;
  std::shared_ptr<void> fallback_source_holder;
  void* fallback_capture_source = nullptr;
  void* capture_source = nullptr;
  std::shared_ptr<VXVideoEncodedSourceInterface> encoded_source;
  int32_t layer_count = 0;
};

struct VXVideoOutputPipelineConfig : VXPipelineConfig {
  VXVideoOutputPipelineConfig() { pipeline_type = kVXPipelineVideoOutput; }
  int32_t output_kind = 1;
  std::shared_ptr<void> render_target;
};

}  // namespace vexa
