// The media engine's per-stream statistics snapshots: what the statistics
// store keeps for each stream and copies out to the peer connection's
// statistics producers. Plain values, copied whole (strings and lists
// included); a new snapshot holds the defaults below, and fields the store
// does not fill keep them (levels 127, codec name "null", content type
// "unknown").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "webrtc/api/rtp_parameters.h"

namespace vexa {

// Levels of one audio device side (capture or playout).
struct AudioDeviceLevelSnapshot {
  std::string audioLayer{};
  double audioLevel = 127.0;
  double audioLevelRight = 127.0;
  double totalAudioEnergy{};
  double totalSamplesDuration{};
};

// Quality grades of a received stream, from both ends.
struct ReceiveQualitySnapshot {
  int32_t remote_rx_quality{};
  int32_t remote_tx_quality{};
  int32_t remote_tx_qoe_quality{};
  int32_t local_rx_quality{};
  int32_t recv_qoe_level{};
  int32_t network_quality{};
};

// What retransmission and FEC recovered of a received stream.
struct ReceiveRecoverySnapshot {
  uint32_t retrans_cost_delay_infor{};
  uint32_t retrans_recovered_packets_infor{};
  uint32_t retrans_request_times_infor{};
  uint32_t retrans_fec_lossrate_infor{};
  uint32_t retrans_failed_infor{};
  uint32_t fec_group_packets_infor{};
  uint32_t fec_group_recovered_infor{};
  uint32_t fec_cost_delay_infor{};
  uint32_t fec_fail_group_packets_infor{};
  uint32_t fec_fail_group_nums{};
  uint32_t fec_recovered_reasons_infor{};
  uint32_t mlos{};
  uint32_t retrans_fec_mix_recovered_frames{};
  uint32_t damaged_frames_recovered_infor{};
};

// The audio engine's capture-side statistics of one local audio stream.
struct AudioCaptureSnapshot : AudioDeviceLevelSnapshot {
  int32_t recordSampleRate{};
  uint32_t recordChannels{};
  int32_t level_reading{};
  double total_energy{};
  double total_duration{};
  double volume{};
  std::string audio_device_mode{};
  int32_t prep_channel_select = -1;
  bool record_started{};
  bool aecEnabled{};
  uint32_t aecMode = 2;
  bool nsEnabled{};
  uint32_t ansMode = 2;
  float denoiseDb{};
  bool agcEnabled{};
  uint32_t agcMode{};
  float agcDb{};
  bool loudnormEnabled{};
  double echoReturnLoss{};
  double echoReturnLossEnhancement{};
  int32_t echoDelayMedianMs{};
  float residualEchoLikelihood{};
  float residualEchoLikelihoodRecentMax{};
  double prep_nolinear_process_suppression{};
  int32_t prep_sample_rate{};
  int32_t prep_channel_number{};
  bool prep_vad_enable{};
  bool prep_vad_enable_process{};
  int32_t prep_vad_level{};
  double prep_vad_process_rate{};
  double prep_vad_process_power_rate{};
  int32_t rudo_ns_model_state{};
  std::string audio_router{};
  int32_t select_mic = -1;
  int32_t select_mic_input_level{};
  int32_t select_mic_output_level{};
  uint32_t aec_channel_mode = 1;
  bool prep_front_aec_enable{};
  int32_t prep_front_aec_mode{};
  int32_t prep_front_aec_level{};
  int32_t prep_front_aec_delay_ms{};
  int32_t prep_aec_scene{};
  int32_t prep_front_filter_input_level{};
  double prep_front_filter_rtf{};
  int32_t prep_front_filter_output_level{};
  int32_t prep_back_filter_input_level{};
  double prep_back_filter_rtf{};
  int32_t prep_back_filter_output_level{};
  double prep_aec_rtf{};
  double prep_ans_rtf{};
  double prep_agc_rtf{};
  double prep_vad_rtf{};
  double vocal_loudnorm_rtf{};
  double record_frame_rate{};
  bool mic_anr_enable{};
  uint32_t mic_ainr_type{};
  bool echo_check_enable{};
  int32_t declipper_time{};
  int32_t declipper_count{};
  int32_t aagc_volume{};
  int32_t aec_input_level{};
  int32_t aec_output_level{};
  int32_t ans_output_level{};
  int32_t agc_output_level{};
  int32_t rnnoise_level{};
  int32_t playback_level = 127;
  int32_t mic_noise_level = 127;
  int32_t mic_noise_level_ns = 127;
  int32_t mic_speech_level = 127;
  int32_t mic_snr = 127;
  float record_volume{};
  bool pitch_vad{};
  int32_t mic_volume = -1;
  bool mic_mute{};
  int32_t vocal_loudnorm_input_level{};
  int32_t vocal_loudnorm_output_level{};
  bool prep_hs_enable{};
  int32_t prep_hs_status_total{};
  bool prep_hs_suppress_enable{};
  int32_t prep_hs_suppress_status_total{};
  uint32_t mic_dagc_type{};
  uint32_t mic_aagc_type{};
  int32_t aec_delay_estimate{};
  int32_t diagnose_delay{};
  int32_t aec_delay_change{};
  int32_t diagnose_delay_change{};
  int32_t delay_diff{};
  double nlp_db{};
  int32_t echo_delay_used{};
  int32_t ref_duration{};
  int32_t ref_miss_num{};
  bool aec_type_switch_enable{};
  bool aec_type_switched{};
  float quality_score{};
  double divergent_filter_fraction{};
};

// One local audio stream: encoder and input head, capture part, then the
// screen-audio and network tail. `capture.volume` (0...32767) is the
// smoothed level.
struct AudioSendStreamSnapshot {
  uint32_t down_stream_num{};
  bool encInputMute{};
  double encInputLevel = 127.0;
  double encInputDuration{};
  double encInputEnergy{};
  int32_t enc_input_gain{};
  std::string input_stream_name{};
  int32_t input_stream_state{};
  bool impact_device = true;
  double input_sink_rtf{};
  double input_sink_frame_rate{};
  uint32_t mix_source{};
  int32_t mix_out_level{};
  int32_t encInputSampleRate{};
  uint32_t encInputChannels{};
  std::string codecName = "null";
  std::vector<webrtc::RtpCodecParameters> codecs{};
  int32_t encoderSampleRate{};
  uint32_t encoderChannels{};
  int32_t encTargetBitratebps{};
  uint32_t encDtxCnt{};
  int32_t encFrameLength{};
  double enc_rtf{};
  double enc_inband_fec_rate{};
  uint32_t enc_inband_fec_lossrate{};
  uint32_t send_delay_a{};
  uint32_t encFecOffset{};
  int32_t local_tx_quality{};
  int32_t send_qoe_level{};
  int32_t network_quality{};
  AudioCaptureSnapshot capture;
  double screen_user_volume{};
  double screen_level = 127.0;
  double screen_total_energy{};
  double screen_total_duration{};
  bool adm_share_capture_started{};
  double adm_share_capture_duration{};
  double screen_input_level{};
  int32_t sendBwe{};
  int32_t transmitBitratebps{};
  uint32_t packetsSent{};
  int32_t retransmitBitratebps{};
  int32_t fecBitratebps{};
  int32_t mediaBitratebps{};
  uint32_t bytesSent{};
  uint32_t rtt{};
  uint32_t net_jitter{};
  int32_t encryption_time_spend{};
  double fractionLost{};
  double uplink_lostrate{};
  double totalBandwidth{};
  double bandwidth{};
  uint32_t allocated_bitrate{};
  uint32_t nackCount{};
  uint32_t downlink_media_br{};
  uint32_t send_delay_b{};
  uint32_t max_rtx_duration{};
  uint32_t max_rtx_times{};
  int32_t sei_bitrate_bps{};
  uint32_t stream_sync_info_count{};
  uint32_t pacer_queue_delay{};
  uint32_t input_media_bitrate{};
  uint32_t bwa_input_a{};
  uint32_t bwa_input_b{};
  uint32_t bwa_input_c{};
  uint32_t bwa_result_a{};
  uint32_t bwa_result_b{};
  uint32_t bwa_result_c{};
  uint32_t bwa_result_d = 1;
};

// One remote audio stream; `volume` is the playout level, 0...32767. The
// device levels are the playout side's.
struct AudioReceiveStreamSnapshot : AudioDeviceLevelSnapshot,
                                    ReceiveQualitySnapshot,
                                    ReceiveRecoverySnapshot {
  uint32_t down_stream_num{};
  uint32_t decodingMutedOutput{};
  std::string codecName = "null";
  uint32_t decSampleRate{};
  uint32_t decChannels{};
  uint32_t decFrameLength{};
  double decDuration{};
  uint32_t decOutputSample{};
  std::vector<webrtc::RtpCodecParameters> codecs{};
  int32_t jbTargetLevel{};
  uint32_t jb_base_delay{};
  uint32_t jb_max_peak_delay{};
  uint32_t jb_disorder_delay{};
  uint32_t jitterBufferMS{};
  uint32_t delayEstimateMs{};
  uint64_t jitterBufferEmittedCount{};
  uint64_t jitterBufferFlushes{};
  uint64_t jb_overflows{};
  double avgJitterBufferDelayMs{};
  uint32_t audioJbMinDelay{};
  float jb_pkt_lost_ratio{};
  float jb_pkt_late_ratio{};
  uint32_t jb_starvation_cnt{};
  bool local_long_term_mute{};
  uint32_t post_delay{};
  float fecDecodedRate{};
  float fecDiscardedRate{};
  float rtxDecodedRate{};
  float rtxDiscardedRate{};
  float accelerateRate{};
  float preemptiveExpandRate{};
  float expandRate{};
  float speechExpandRate{};
  uint64_t delayedPacketOutageSamples{};
  uint32_t decodingNormalCount{};
  uint32_t decodingPlcCount{};
  uint32_t decodingCng{};
  uint32_t decodingPlcCng{};
  uint32_t decodingInbandfecCount{};
  uint32_t velaDec1StreamCnt{};
  uint32_t velaDec2StreamCnt{};
  uint64_t concealedSamples{};
  uint64_t concealmentEvents{};
  uint64_t accelerated_samples{};
  uint64_t preemptive_samples{};
  uint64_t totalSamplesReceived{};
  double recvAudioLevel = 127.0;
  double recvAudioEnergy{};
  double recvAudioDuration{};
  int32_t volume{};
  double decoder_rtf{};
  uint32_t playback_count{};
  uint16_t cap_to_enc_elapse{};
  bool packet_trigger{};
  uint32_t audioStallTime{};
  uint32_t audioStallCount{};
  std::vector<int64_t> stall_start_time{};
  std::vector<uint32_t> stall_segment_duration{};
  uint64_t stuck_times{};
  uint64_t stuck_length{};
  uint64_t active_length{};
  uint64_t dtx_ms{};
  uint32_t playoutSampleRate{};
  uint32_t playoutChannels{};
  bool play_started{};
  bool post_enable_eq{};
  bool post_enable_drc{};
  uint32_t post_sample_rate{};
  uint32_t post_channel_num{};
  int32_t play_out_gain{};
  double playout_frame_rate{};
  float playback_volume{};
  int32_t aux_level{};
  double aux_duration{};
  int32_t headset_monitor_gain{};
  int32_t speaker_sys_volume = -1;
  int32_t speaker_app_volume = -1;
  bool speaker_mute{};
  double ducking_rtf{};
  int32_t ducking_aux_input_level = 127;
  int32_t ducking_aux_output_level = 127;
  int32_t ducking_speech_input_level = 127;
  int32_t ducking_speech_output_level = 127;
  bool playback_post_enable{};
  bool playback_downmix_enable{};
  int32_t playback_post_input_level = 127;
  int32_t playback_post_output_level = 127;
  double post_filter_rtf{};
  int32_t post_filter_input_level{};
  int32_t post_filter_output_level{};
  double premix_filter_rtf{};
  double premix_filter_input_level{};
  double premix_filter_output_level{};
  double totalBandwidth{};
  uint32_t packetsReceived{};
  uint32_t recv_bitrate{};
  uint64_t bytesReceived{};
  double bandwidth{};
  int32_t recvFecBitratebps{};
  int32_t recvMediaBitratebps{};
  int32_t recvRetransmitBitratebps{};
  uint32_t e2eDelayMS{};
  uint32_t nackCount{};
  uint32_t decDtxCnt{};
  double fractionLost{};
  int32_t nackListSize{};
  uint32_t jitter{};
  double longTimeLostRate{};
  uint32_t consecutiveLostMax{};
  uint32_t consecutiveLostTimes{};
  uint32_t rttms{};
  uint32_t totalRttMS{};
  float downlink_lostrate{};
  uint32_t residual_loss_pr{};
  uint32_t nack_recovered{};
  uint32_t jitterbuffer_out_bitrate{};
  uint32_t encryption_time_spend{};
  uint32_t downlinkMediaBr{};
  uint32_t recv_delay_a{};
  uint32_t receive_stream_sync_info_count{};
};

// Per simulcast layer records of a local video stream.
struct VideoSendRateLayer {
  uint32_t framerateInput{};
  int32_t encInputFrameRate{};
  uint32_t framerateSent{};
  uint32_t sim_hash_framerate{};
};

struct VideoSendEncoderLayer {
  std::string codecImplementationName;
  int32_t encQueueSize{};
  int32_t encTargetFramerate{};
  int32_t targetEncBitratebps{};
  uint32_t sim_cfg_encode_bps{};
  uint32_t sim_cfg_analysis_enc_bps{};
  uint32_t frameWidth{};
  uint32_t frameHeight{};
  uint32_t encCfgWidth{};
  uint32_t encCfgHeight{};
  uint32_t encInputFrameNums{};
  int32_t encBitratebps{};
  int32_t sei_bitrate_bps{};
  uint32_t encoderReconfiguredTimes{};
  uint32_t roi_status{};
  uint32_t bitrate_adapt_fps{};
  int32_t encodeUsage{};
  std::string roomCodec;
  std::string gear_pos;
  uint32_t avgEncodeMS{};
  std::array<uint32_t, 5> externalCfgParams{};
  uint32_t pre_enc_stall_500{};
  uint32_t pre_enc_stall{};
  uint32_t post_enc_stall_500{};
  uint32_t post_enc_stall{};
  uint32_t temporal_layer_nums{};
  uint32_t enccallback_before_nums{};
  uint32_t enccallback_nums{};
  uint32_t enccallback_after_nums{};
  uint64_t enccallback_enable_nums{};
  // Read for layer 0 only.
  uint32_t encode_parse_stream{};
  std::array<uint32_t, 3> adaptiveref_enable_info{};
  uint32_t adaptiveref_ltr_frames{};
  std::array<uint32_t, 2> adaptiveref_ltr_info{};
  uint32_t adaptiveref_list_info{};
  std::array<uint32_t, 2> adaptiveref_mark_info{};
  std::array<uint32_t, 4> send_ltr_info{};
  // The last value is read divided by 90.
  std::array<uint32_t, 5> send_ltr_info_ext{};
  uint32_t sim_rcquality_mode{};
};

struct VideoSendGopLayer {
  uint32_t sim_requested_key_frames{};
  uint32_t encIFrameNums{};
  uint32_t encPFrameNums{};
  uint32_t sp_count{};
  uint32_t sp_max_size{};
  uint32_t enc_gop_size{};
  uint32_t encIFrameMax{};
  uint32_t encIFrameMin{};
  uint32_t encPFrameMax{};
  uint32_t encPFrameMin{};
  uint32_t sim_enc_iframe_qp{};
  uint32_t sim_enc_pframe_qp{};
  double sim_enc_qp_variance{};
  uint32_t encode_err_count{};
};

struct VideoSendDelayLayer {
  uint32_t preEncDelay{};
  uint32_t netSendDelay{};
};

// Frames dropped, by where they were dropped.
struct VideoSendDropLayer {
  uint32_t framesDroppedByCapturer{};
  uint32_t framesDroppedByEncoderQueue{};
  uint32_t framesDroppedByEncoder{};
  uint32_t frames_dropped_by_enc_disabled{};
  uint32_t framesDroppedByRateLimiter{};
  uint32_t frames_dropped_due_to_pacer{};
};

struct VideoSendPacerQueue {
  uint32_t delay{};
};

struct VideoSendLayer {
  uint32_t bytesSent{};
  uint32_t sendRtpPackets{};
  uint32_t packetsMediaSent{};
  uint32_t packetsRetransmitSent{};
  uint32_t packetsFecSent{};
  uint32_t fecBitratebps{};
  uint32_t mediaBitratebps{};
  uint32_t retransmitBitratebps{};
  // Subtracted from retransmitBitratebps for the layer's sim_rtx_bitrate.
  uint32_t rtx_bitrate_base{};
  uint32_t net_send_stall_500{};
  uint32_t net_send_stall{};
};

// One local video stream. The per-layer lists are indexed by simulcast
// layer; the first true entry of `active_layers` is the active layer.
struct VideoSendStreamSnapshot {
  uint32_t down_stream_num{};
  std::vector<VideoSendRateLayer> rate_layers{};
  std::vector<VideoSendEncoderLayer> encoder_layers{};
  std::vector<VideoSendGopLayer> gop_layers{};
  std::vector<VideoSendDelayLayer> delay_layers{};
  std::vector<VideoSendDropLayer> drop_layers{};
  std::vector<bool> active_layers{};
  std::vector<VideoSendPacerQueue> pacer_queues{};
  uint32_t input_media_bitrate{};
  std::array<float, 3> bwa_input{};
  std::array<float, 4> bwa_result = {0.0f, 0.0f, 0.0f, 1.0f};
  std::vector<uint32_t> rtx_durations{};
  std::vector<uint32_t> rtx_times{};
  std::string content_type = "unknown";
  uint32_t capFrameNums{};
  uint32_t orignal_input_framerate{};
  uint32_t screen_duplicate_framedrop_count{};
  uint32_t cap_stall_200{};
  uint32_t cap_stall_300{};
  uint32_t cap_stall_400{};
  uint32_t cap_stall_500{};
  uint32_t cap_stall{};
  uint32_t capWidth{};
  uint32_t capHeight{};
  std::string video_callbak_event{};
  uint32_t active_sim_streams{};
  uint32_t on_demand_streams{};
  uint32_t perf_active_streams{};
  double encode_score{};
  double overall_score{};
  std::vector<std::string> codec_names{};
  std::vector<uint32_t> api_quality_modes{};
  std::vector<int32_t> iframe_psnr{};
  std::vector<int32_t> pframe_psnr{};
  uint32_t iframe_sr_psnr{};
  uint32_t pframe_sr_psnr{};
  uint32_t iframe_bicubic_psnr{};
  uint32_t pframe_bicubic_psnr{};
  int32_t local_tx_quality{};
  int32_t send_qoe_level{};
  int32_t network_quality{};
  uint64_t video_strategy_status_send{};
  std::vector<int64_t> push_buffer_times{};
  std::vector<int64_t> push_send_delays{};
  int32_t gccNewBitratebps{};
  uint32_t padding_sent_bps{};
  int32_t targetTransmitBitratebps{};
  int32_t targetMediaBitratebps{};
  int32_t targetProtectionBitratebps{};
  int32_t targetPacketizationBitratebps{};
  int32_t packetizationBitratebps{};
  int32_t encryption_time_spend{};
  float uplink_lostrate{};
  int32_t sendQueueSize{};
  int32_t sendQueueMax{};
  std::vector<VideoSendLayer> send_layers{};
  uint32_t rtt{};
  uint32_t net_jitter{};
  double fractionLost{};
  double totalBandwidth{};
  int32_t fecRate{};
  int32_t fecArrayMin{};
  int32_t fecArrayMax{};
  uint32_t firCount{};
  uint32_t pliCount{};
  uint32_t nackCount{};
  uint32_t receiver_count_based_on_qos_feedback{};
  int32_t netEstCapacity{};
  int32_t netEstJitter{};
  int32_t netEstRtt{};
  int32_t netEstLossRate{};
  int32_t netEstSceneType{};
  int32_t gccBweIncomingbps{};
  int32_t sendBwe{};
  int32_t gccDelayBaseBitratebps{};
  uint32_t probing_bps{};
  uint32_t allocated_bitrate{};
  uint32_t bandwidth_adjust_infor{};
  uint32_t bandwidth_stable_durations_infor{};
  uint32_t active_prober_bandwidth{};
  double active_prober_use_infor{};
  uint32_t uplink_loss_infor{};
  uint32_t active_prober_sample_infor{};
  uint32_t active_prober_rate_infor{};
  uint32_t active_prober_sharp_down{};
  double bandwidth{};
  uint32_t remb_request_bitrate{};
  uint32_t downlink_media_br{};
  std::string decoder_name{};
  bool has_decode_info{};
  uint32_t decInputIFrames{};
  uint32_t dec_input_frames{};
  uint32_t video_decoder_cache_frame_count{};
  uint64_t decFramesDetailedFailedCount{};
  uint32_t video_dec_bitrate{};
  uint32_t pre_dec_stall_500{};
  uint32_t post_dec_stall_500{};
  uint32_t decode_elapse{};
};

// One remote video stream.
struct VideoReceiveStreamSnapshot : ReceiveQualitySnapshot, ReceiveRecoverySnapshot {
  uint32_t down_stream_num{};
  uint32_t firCount{};
  uint32_t pliCount{};
  uint32_t jb_target_delay{};
  uint32_t jitterBufferMS{};
  uint32_t intervalPacketsInsert{};
  uint32_t iframesJbInput{};
  uint32_t pframesJbInput{};
  uint32_t iframesJitterbufferOut{};
  uint32_t pframesJitterbufferOut{};
  uint32_t jb_kf_theta0_inv{};
  int32_t jb_kf_theta1{};
  uint32_t jb_kf_est_noise{};
  uint32_t jb_kf_max_fs{};
  uint32_t jb_kf_avg_fs{};
  uint32_t received_sp_count{};
  uint32_t videoJbMinDelay{};
  int32_t boot_enc_state{};
  uint16_t cap_to_enc_elapse{};
  std::string codecImplementationName{};
  std::string codecName{};
  std::vector<webrtc::RtpCodecParameters> codecs{};
  uint32_t dec_bitrate_bps{};
  uint32_t decInputIFrames{};
  uint32_t dec_input_frames{};
  double framerateDecoderInput{};
  uint32_t framesDecoded{};
  uint32_t decFramesFailedCount{};
  uint64_t decFramesDetailedFailedCount{};
  uint32_t frameWidth{};
  uint32_t frameHeight{};
  uint32_t framerateDecoded{};
  uint32_t pre_dec_stall_500{};
  uint32_t pre_dec_stall{};
  uint32_t post_dec_stall_500{};
  uint32_t post_dec_stall{};
  int32_t temporal_layer_nums{};
  uint32_t video_decoder_cache_frame_count{};
  int32_t decode_usage = -1;
  int32_t post_decode_elapse{};
  uint32_t video_dec_pixelformat{};
  uint32_t video_dec_memorytype{};
  std::string model_info{};
  uint32_t video_super_resolution_node_state{};
  uint32_t video_super_resolution_node_speed{};
  int32_t video_mos_metric = -1;
  uint32_t video_mos_node_state{};
  int32_t video_mos_speed = -1;
  uint8_t video_abnormal_code{};
  int32_t sync_audio_delay_ms{};
  int32_t sync_video_delay_ms{};
  int32_t sync_relative_delay_ms{};
  uint32_t sync_min_audio_delay_ms{};
  uint32_t sync_min_video_delay_ms{};
  int64_t sync_ntp_offset_first{};
  int64_t sync_ntp_offset_second{};
  uint64_t video_strategy_status_recv{};
  uint32_t framerateOutput{};
  uint32_t intervalFramesRendered{};
  uint32_t render_stall_200{};
  uint32_t render_stall_300{};
  uint32_t render_stall_400{};
  uint32_t render_stall_500{};
  uint32_t render_stall{};
  uint32_t stuck_screen{};
  uint32_t active_length{};
  uint32_t playoutDelayMs{};
  uint32_t renderDelayMS{};
  uint32_t currentDelayMS{};
  double framerateRcvd{};
  int32_t frameListNums{};
  int32_t packetBufferNums{};
  uint32_t video_take_start{};
  uint32_t netRecvDelay{};
  uint32_t decodeMS{};
  uint32_t post_proc_elapse{};
  bool packet_trigger{};
  bool remote_video_decreased{};
  bool local_downlink_decreased{};
  uint32_t rembBandwidthBps{};
  uint32_t nackCount{};
  double fractionLost{};
  double totalBandwidth{};
  uint32_t rttms{};
  uint32_t totalRttMS{};
  int32_t nackListSize{};
  uint64_t bytesReceived{};
  uint32_t packetsReceived{};
  uint32_t packetsMediaReceived{};
  uint32_t packetsFecReceived{};
  uint32_t packetsRetransmitReceived{};
  double longTimeLostRate{};
  uint32_t consecutiveLostMax{};
  uint32_t consecutiveLostTimes{};
  uint32_t fec_recovered{};
  uint32_t e2eDelayMS{};
  double bandwidth{};
  int32_t recvFecBitratebps{};
  int32_t recvMediaBitratebps{};
  int32_t recvRetransmitBitratebps{};
  uint32_t jitterbuffer_out_bitrate{};
  uint32_t jitter{};
  uint32_t net_recv_stall_500{};
  uint32_t net_recv_stall{};
  float downlink_lostrate{};
  uint32_t residual_loss_pr{};
  uint32_t downlinkMediaBr{};
  uint32_t downlinkLossRate{};
  uint32_t downlinkRtt{};
  uint32_t downlinkJitter{};
  uint32_t downlinkCapacity{};
  uint32_t downlinkLossBwe{};
  uint32_t downlinkTccBwe{};
  uint32_t encryption_time_spend{};
  uint32_t frames_dropped_by_framebuffer{};
  uint32_t nextframe_invoke_interval{};
  uint32_t recv_rtp_interval{};
  uint32_t frame_buffer_in_interval{};
  uint32_t frame_buffer_out_interval{};
  std::tuple<uint32_t, uint32_t, uint32_t, uint16_t> rev_ltr_info{};
  std::tuple<uint16_t, uint16_t, uint32_t> rev_rtp_info{};
  uint32_t frame_complete_delay{};
  uint32_t frame_relative_delay{};
  uint32_t frame_decode_delay{};
  uint32_t frame_trend_delay{};
  std::array<uint32_t, 5> frame_interval_changes{};
};

// The transport-wide block. The *_loss_percent fields are percentages; the
// bandwidth estimates are in kbps.
struct TransportStatsSnapshot {
  uint32_t gcc_request_bitrate{};
  uint64_t gcc_overuse_report{};
  uint64_t gcc_passratio_report{};
  uint32_t gcc_available_bandwidth{};
  uint32_t gcc_ack_bitrate{};
  double smoothed_delay{};
  uint32_t probe_count{};
  uint32_t probe_success_count{};
  uint32_t send_net_loss_percent{};
  uint32_t send_residual_loss_percent{};
  uint32_t recv_net_loss_percent{};
  uint32_t padding_bitrate_cfg_bps{};
  uint32_t padding_bitrate_out_bps{};
  uint32_t pacer_drop_rate_bps{};
  uint32_t rtcp_send_bitrate{};
  uint32_t rtcp_recv_bitrate{};
  uint32_t video_stall_threshold{};
  uint32_t srtcp_unprotect_errors{};
  uint32_t srtp_unprotect_errors{};
  bool is_p2p{};
  uint32_t gcc_min_req_bitrate{};
  int32_t local_tx_bwe_kbps{};
  int32_t local_tx_bwe_status{};
  int32_t local_rx_bwe_kbps{};
  int32_t local_rx_bwe_status{};
  int32_t send_qdelay_jitter{};
  int32_t recv_qdelay_jitter{};
  uint32_t downlink_send_side_bwe_kbps{};
};

}  // namespace vexa
