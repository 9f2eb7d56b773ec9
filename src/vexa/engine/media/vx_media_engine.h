#pragma once

// The media engine of the engine's own peer connection, one per
// peer-connection factory. It owns the global context, the pipeline manager,
// the four registries of live tracks, the performance machinery and the
// "vx_stats_thread"; it borrows the factory's signaling, network and worker
// threads. Track operations, the report, monitor and topology tasks and the
// closures it posts run on the worker thread; the update-performance task
// runs on "vx_stats_thread" and hands its worker-thread parts over through
// the invoker. The report task writes the report manager's lines. Components
// of later subsystems (audio engine, video perf controller, media transport,
// model downloads) are borrowed or made only when present; without them each
// operation takes its absent path.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/vexa/audio/qae/quill_audio_event_handler.h"
#include "src/vexa/base/vx_video_codec_info.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/track/vx_track_proxies.h"
#include "src/vexa/engine/webrtc/pc/rtp_track_lookup.h"
#include "webrtc/rtc_base/message_handler.h"

namespace rtc {
class AsyncInvoker;
class Thread;
}  // namespace rtc

namespace webrtc {
class EventReportDelegate;
}  // namespace webrtc

namespace qae {
class IQuillAudioEngine;
}  // namespace qae

namespace vexa {

class VXMediaTransportHandler;

class VXEngineEventHub;
class VXFileLog;
class VXPerfController;
class VXPerfManager;
class VXPerformanceCollector;
class VXPerformanceMonitor;
class VXPipelineManager;
class VXModelDownloaderFactory;
class VXModelUpgrader;
class VXResourceManager;
class VXResourceManagerFactory;
class VXThread;
class VXAudioPayloadTypeTable;
struct VXAudioFormatRecord;
struct VXReportStream;

// Filled by the peer-connection factory; the engine keeps a copy.
struct VXMediaEngineOptions {
  bool enable_log_file = false;
  std::array<uint8_t, 4> context_block{};  // copied when the first byte is set
  bool flag_a = false;
  bool flag_b = false;
  bool flag_c = false;
  int32_t value_a = 0;
  int32_t value_b = 0;
  uint32_t small_value = 0;
  std::array<int32_t, 4> values_c{};
  std::string config_string_a;
  std::string model_config;
  int32_t model_env = 0;
  std::shared_ptr<void> downloader_settings;
  int32_t value_d = 0;
  int32_t value_e = 0;
  int32_t stats_interval_ms = 2000;
  int32_t channel_profile = 0;  // written into the global context when not 0
  bool context_flag = false;
  std::shared_ptr<VXResourceManagerFactory> model_downloader_provider;
  // The pull-stream flavour offers its fixed codec pair.
  bool use_predefined_codec = false;
};

class VXMediaEngine : public VXMediaEngineInterface,
                      public VXTrackLookupInterface,
                      public rtc::MessageHandler,
                      public qae::QuillAudioEventHandler {
 public:
  // Ids of the engine's periodic messages.
  enum : uint32_t {
    kMsgUpdateReport = 0,
    kMsgPerformanceMonitor = 1,
    kMsgUpdatePerformance = 2,
    kMsgPrintTopology = 3,
  };
  static constexpr int32_t kTopologyPeriodMs = 5000;
  static constexpr int32_t kMinPerformancePeriodMs = 2000;
  static constexpr int64_t kPendingMinimumMs = 2000;
  static constexpr int kTopologyTracksPerPass = 20;

  // The threads are borrowed and must outlive the engine; the delegate, the
  // handler and the audio engine may be null.
  VXMediaEngine(rtc::Thread* signaling_thread, rtc::Thread* network_thread,
                rtc::Thread* worker_thread, webrtc::EventReportDelegate* event_report_delegate,
                void* media_transport_handler, qae::IQuillAudioEngine* audio_engine,
                const VXMediaEngineOptions& options);
  ~VXMediaEngine() override;
  VXMediaEngine(const VXMediaEngine&) = delete;
  VXMediaEngine& operator=(const VXMediaEngine&) = delete;

  void OnMessage(rtc::Message* message) override;
  uint32_t allocate_track_id();

  // ---- audio-engine events, on the audio engine's callback thread. Stream
  // events (keys 2000, 2001, 2002, 4000) cross to the worker thread and
  // reach the event hub as engine events 2003, 2000, 2001 and 2002 of the
  // track whose audio stream has the id `code`; device events become
  // "audio_device_event" reports to the event-report delegate.
  void on_event(int32_t key, int32_t code, const char* message) override;
  void on_device_event(const qae::QuillAudioDeviceEvent& event) override;
  void on_device_state_changed(const char* device_id, int32_t device_type, int32_t device_state,
                               const char* device_info) override;
  void on_default_device_changed(int32_t direction, const char* device_id) override;
  void on_volume_changed(int32_t direction, int32_t volume, bool muted, bool system,
                         const char* message) override;

  // ---- VXMediaEngineInterface
  void init() override;
  VXGlobalContext* global_context() override { return global_context_.get(); }
  VXReportManager* report_manager() override { return report_manager_.get(); }
  VXVideoPerfDecision get_video_perf_decision(const VXVideoPerfRequest& request) override;
  bool check_video_perf(int32_t value, const VXVideoPerfRequest& request) override;
  bool handle_message(VXMessage* message) override;
  const std::vector<cricket::AudioCodec>& audio_codecs() override;
  std::vector<webrtc::RtpExtension> audio_rtp_header_extensions() override;
  const std::vector<cricket::VideoCodec>& video_codecs() override;
  std::vector<webrtc::RtpExtension> video_rtp_header_extensions() override;
  int set_local_video_process_options(const VXLocalVideoProcessOptions& options) override;
  void set_external_surface(const std::string& stream_id, void* surface) override;
  void set_channel_profile_client_role(int32_t profile, int32_t role) override;
  void set_client_min_jb_delay(uint32_t delay_ms) override;
  int set_local_network_quality(int32_t tx_quality, int32_t rx_quality) override;
  int set_bandwidth_control_params(int32_t low_kbps, int32_t ex_low_kbps,
                                   int32_t addition_kbps) override;
  void set_enable_screen_cast_p2p(bool enable) override;
  void set_is_p2p_connected(bool connected) override;
  bool start_manual_perf_adjust(VXPerfCtrlObserver* observer) override;
  int set_manual_perf_next_adjust_unit(int32_t unit, int32_t direction,
                                       int32_t target_cpu) override;
  VXMediaTransport* vx_media_transport() override { return media_transport_.get(); }
  VXPerformanceController* performance_controller() override {
    return performance_controller_.get();
  }
  int set_media_transport_options(const VXMediaTransportOptions& options) override;
  int set_encryption_options(const VXEncryptionOptions& options) override;
  int start_local_video_enccallback_options(const VXMediaDataCallEnableOptions& options) override;
  int stop_local_video_enccallback_options(const VXMediaDataCallEnableOptions& options) override;

  std::shared_ptr<VXAudioSendTrackInterface> create_audio_send_track(
      VXTrackInfo* info, const VXAudioSendSetup& setup) override;
  std::shared_ptr<VXAudioReceiveTrackInterface> create_audio_receive_track(
      VXTrackInfo* info, const VXAudioReceiveSetup& setup) override;
  std::shared_ptr<VXVideoSendTrackInterface> create_video_send_track(
      VXTrackInfo* info, const VXVideoSendSetup& setup) override;
  std::shared_ptr<VXVideoReceiveTrackInterface> create_video_receive_track(
      VXTrackInfo* info, const VXVideoReceiveSetup& setup) override;
  std::shared_ptr<VXAudioSendTrackInterface> audio_send_track(uint32_t track_id) override;
  std::shared_ptr<VXAudioReceiveTrackInterface> audio_receive_track(uint32_t track_id) override;
  VXAudioSendTrack* audio_send_track_internal(uint32_t track_id) override;
  VXAudioReceiveTrack* audio_receive_track_internal(uint32_t track_id) override;
  std::shared_ptr<VXVideoSendTrackInterface> video_send_track(uint32_t track_id) override;
  std::shared_ptr<VXVideoReceiveTrackInterface> video_receive_track(uint32_t track_id) override;
  VXVideoSendTrack* video_send_track_internal(uint32_t track_id) override;
  VXVideoReceiveTrack* video_receive_track_internal(uint32_t track_id) override;
  VXTrack* find_track_internal(uint32_t track_id) override;
  // The RTP senders' and receivers' view of the track tables (worker thread).
  VXAudioSendTrackInterface* find_audio_send_track(uint32_t track_id) override;
  VXVideoSendTrackInterface* find_video_send_track(uint32_t track_id) override;
  VXAudioReceiveTrackInterface* find_audio_receive_track(uint32_t track_id) override;
  VXVideoReceiveTrackInterface* find_video_receive_track(uint32_t track_id) override;
  void remove_track(uint32_t track_id, int32_t kind) override;
  std::vector<VXTrackInfo> track_infos(int32_t kind) override;
  VXTrackInfo* find_track_info(uint32_t track_id) override;
  VXTrackInfo* find_track_info_of_kind(uint32_t track_id, int32_t kind) override;
  VXTrackInfo* find_track_info_for_sender(const std::string& stream_id,
                                          const std::string& sender_id, int32_t kind) override;
  VXTrackInfo* find_track_info_for_stream(const std::string& stream_id, int32_t kind) override;
  VXTrackTransportBinding* track_transport_binding(const std::string& stream_id,
                                                   int32_t kind) override;
  int reserved_a() override { return 3; }
  int reserved_b() override { return 3; }
  int reserved_c() override { return 3; }
  int reserved_d() override { return 3; }
  void reserved_e() override {}
  int update_rtp_transport(uint32_t track_id, int32_t kind,
                           VXRtpTransportInterface* transport) override;
  void set_context_pair(int32_t first, int32_t second) override;
  void set_transport_context(void* context) override { transport_context_ = context; }
  int get_audio_volume_info(const std::vector<VXTrackInfo>& send_infos,
                            const std::vector<VXTrackInfo>& receive_infos,
                            VXAudioVolumeInfo* out) override;
  void move_into_pending_track(uint32_t track_id) override;
  void remove_from_pending_track(uint32_t track_id, bool force) override;
  int apply_engine_configure(const std::string& json) override;
  int apply_audio_configure_update(const std::string& json) override;
  EngineConfigure* engine_configure() override { return engine_configure_.get(); }
  std::shared_ptr<VXProbePipeline> create_probe_pipeline(const VXProbeConfig& config) override;
  bool bind_avsync(uint32_t audio_track_id, uint32_t video_track_id) override;
  void post_observer_task(std::function<void()> task) override;

  int update_subscribe_params(uint32_t track_id, const webrtc::SubscribeParams* params) override;
  int get_audio_recv_parameters(uint32_t track_id, VXAudioRecvParameters* params) override;
  int get_audio_send_parameters(uint32_t track_id, VXAudioSendParameters* params) override;
  int get_video_recv_parameters(uint32_t track_id, VXVideoRecvParameters* params) override;
  int get_video_send_parameters(uint32_t track_id, VXVideoSendParameters* params) override;
  int update_audio_recv_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) override;
  int update_audio_send_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) override;
  int update_video_recv_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) override;
  int update_video_send_sdp(uint32_t track_id, const VXStreamSdpParams* sdp) override;
  int set_audio_send_parameters(uint32_t track_id, VXAudioSendParameters* params) override;
  int update_video_send_parameters(uint32_t track_id, VXVideoSendParameters* params) override;

  // ---- beyond the interface
  // Empty without an audio engine.
  virtual std::vector<VXAudioFormatRecord> get_audio_codecs_from_engine();
  virtual std::vector<VXVideoCodecInfo> get_video_encoder_formats();
  virtual void start_extra_task();
  // The first packet of a parked receive stream arrived; always true.
  bool active_recv_track(const std::string& packet_stream_id);

  // Periodic tasks (also run by OnMessage).
  void update_report_task();
  void performance_monitor_task();
  void update_performance_task();
  void print_topology_task();

  VXPipelineManager* pipeline_manager() const { return pipeline_manager_.get(); }
  VXEngineEventHub* event_hub() const { return event_hub_.get(); }
  rtc::Thread* worker_thread() const { return worker_thread_; }
  rtc::Thread* stats_thread() const { return stats_thread_.get(); }
  bool pipelines_started() const { return pipelines_started_; }
  bool log_file_enabled() const { return log_file_enabled_; }
  bool has_log_sink() const { return log_sink_ != nullptr; }
  int32_t stats_interval_ms() const { return options_.stats_interval_ms; }
  // Parked tracks and their parking time (wall clock, ms).
  const std::map<uint32_t, int64_t>& pending_tracks() const { return pending_tracks_; }
  const std::map<uint32_t, uint32_t>& avsync_bindings() const { return avsync_bindings_; }
  const std::unordered_map<std::string, void*>& surfaces() const { return surfaces_; }
  VXMediaTransportOptions media_transport_options() const { return media_transport_options_; }
  // Each start of the periodic tasks adds one chain of each message.
  int extra_task_starts() const { return extra_task_starts_; }

 private:
  template <class ConfigT, class Params>
  std::shared_ptr<ConfigT> prepare_track(VXTrackInfo* info, int32_t kind,
                                         const VXTrackSetup<Params>& setup);
  template <class Map>
  void dump_topology_of(const Map& tracks, int32_t kind, int* count);
  void first_track_start();
  void link_receive_with_send(const VXTrackInfo& info, int32_t kind);
  void link_send_with_receive(const VXTrackInfo& info, int32_t kind);
  std::vector<VXTrackInfo>* infos_of(int32_t kind);
  void dispatch(VXMessage& message);
  void dispatch_config_changed();
  int64_t wall_ms() const;
  void log_add_track(const VXTrackInfo& info);
  // Watches the track's RTP transport when it has one and threads exist.
  void attach_transport_observer(VXRTCTrackConfig* config);
  static std::vector<VXReportStream> report_streams_of(const std::vector<VXTrackInfo>& infos);
  // The audio send list, each entry with its send pipeline's state.
  std::vector<VXReportStream> audio_send_report_streams();
  // Worker thread: the engine event of an audio stream event, handed to the
  // event hub; dropped when no audio track has the stream.
  void dispatch_audio_stream_event(int32_t key, int32_t stream_id, const std::string& text);
  // One "audio_device_event" report; nothing without a delegate.
  void report_audio_device_event(int32_t code, const std::string& detail,
                                 const std::string& name);
  // Key 5300: the model named first in `text` is downloaded, and its path
  // handed to the audio engine.
  void request_model_download(const std::string& text);
  // The noise-suppression model: its upgrader prepares and fetches the file
  // on "engine_model_download_thread"; the path becomes audio-engine value 19.
  void request_noise_suppression_model(const std::string& name, int32_t wait_ms,
                                       const std::string& extra);

  rtc::Thread* const signaling_thread_;
  rtc::Thread* const network_thread_;
  rtc::Thread* const worker_thread_;
  qae::IQuillAudioEngine* const audio_engine_;
  std::unique_ptr<VXGlobalContext> global_context_;
  // Created after the configuration record; destroyed before the context.
  std::shared_ptr<VXReportManager> report_manager_;
  std::unique_ptr<VXPipelineManager> pipeline_manager_;
  std::unique_ptr<rtc::Thread> stats_thread_;
  std::unordered_map<std::string, void*> surfaces_;
  std::unique_ptr<EngineConfigure> engine_configure_;
  std::unique_ptr<VXPerfManager> perf_manager_;
  std::unique_ptr<VXFileLog> log_sink_;
  std::unique_ptr<VXPerformanceCollector> perf_collector_;
  std::unique_ptr<VXPerfController> perf_controller_;
  std::unique_ptr<VXAudioPayloadTypeTable> payload_type_mapper_;
  bool pipelines_started_ = false;
  bool log_file_enabled_ = false;
  std::vector<VXTrackInfo> audio_send_infos_;
  std::vector<VXTrackInfo> audio_receive_infos_;
  std::vector<VXTrackInfo> video_send_infos_;
  std::vector<VXTrackInfo> video_receive_infos_;
  std::unique_ptr<rtc::AsyncInvoker> invoker_;
  std::unordered_map<uint32_t, std::shared_ptr<VXAudioSendTrackProxy>> audio_send_tracks_;
  std::unordered_map<uint32_t, std::shared_ptr<VXAudioReceiveTrackProxy>> audio_receive_tracks_;
  std::unordered_map<uint32_t, std::shared_ptr<VXVideoSendTrackProxy>> video_send_tracks_;
  std::unordered_map<uint32_t, std::shared_ptr<VXVideoReceiveTrackProxy>> video_receive_tracks_;
  std::unique_ptr<VXEngineEventHub> event_hub_;
  std::unique_ptr<VXPerformanceController> performance_controller_;
  VXMediaTransportOptions media_transport_options_;
  VXMediaDataCallEnableOptions video_enc_callback_options_;
  std::vector<uint8_t> encryption_key_;
  int32_t encryption_type_ = 0;
  bool custom_encryption_ = false;
  webrtc::EventReportDelegate* const event_report_delegate_;
  // The application's media-transport handler (its encryption hooks); not owned.
  VXMediaTransportHandler* const media_transport_handler_;
  VXMediaEngineOptions options_;
  void* transport_context_ = nullptr;
  uint32_t last_track_id_ = 0;
  std::map<uint32_t, int64_t> pending_tracks_;
  std::map<uint32_t, uint32_t> avsync_bindings_;
  int extra_task_starts_ = 0;
  // Frames the application pushes, by stream id.
  std::unique_ptr<VXMediaTransport> media_transport_;
  // Model name to its downloader, made on the first request for the model.
  std::mutex model_downloads_mutex_;
  std::map<std::string, std::unique_ptr<VXResourceManager>> model_downloaders_;
  // Made again by each init; the noise-suppression model's upgrader comes
  // from it, and its download runs on the model-download thread. Guarded by
  // model_downloads_mutex_.
  std::shared_ptr<VXModelDownloaderFactory> model_downloader_factory_;
  std::unique_ptr<VXModelUpgrader> model_upgrader_;
  std::unique_ptr<VXThread> model_download_thread_;
};

}  // namespace vexa
