#pragma once

// Doubles for the RTP sender and receiver tests: engine tracks that record
// what a sender or receiver asks of them (and on which thread), a media
// engine that keeps them by track id, and local tracks the tests switch.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/vexa/engine/track/vx_track.h"
#include "src/vexa/engine/webrtc/pc/rtp_track_lookup.h"
#include "tests/vexa/engine/media/track_doubles.h"
#include "webrtc/api/crypto/frame_decryptor_interface.h"
#include "webrtc/api/crypto/frame_encryptor_interface.h"
#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/notifier.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa::sender_test {

// What one engine send track was asked, in order, with the thread.
struct SendTrackJournal {
  std::vector<std::string> calls;
  std::vector<rtc::Thread*> threads;
  std::vector<bool> mutes;
  std::vector<webrtc::RtpParameters> updates;
  std::vector<uint16_t> session_ids;
  void add(const std::string& call) {
    calls.push_back(call);
    threads.push_back(rtc::Thread::Current());
  }
};

template <class Base, class Config, class Params>
class RecordingSendTrackT : public Base {
 public:
  explicit RecordingSendTrackT(uint32_t id)
      : Base("recording_send_track", std::make_shared<Config>(id), nullptr) {}
  void release_pipelines() override {}
  std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType) override { return nullptr; }
  bool link_pipelines() override { return true; }
  VXStateChangeReturn set_state(VXState) override { return kVXStateChangeSuccess; }
  bool track_flag() const override { return flag; }

  int get_parameters(Params* params) override {
    journal.add("get_parameters");
    params->rtp_parameters = stored;
    return get_result;
  }
  int update_rtp_parameters(const webrtc::RtpParameters& rtp) override {
    journal.add("update_rtp_parameters");
    journal.updates.push_back(rtp);
    return update_result;
  }
  uint32_t ssrc() override {
    journal.add("ssrc");
    return ssrc_value;
  }
  int set_mute(bool mute) override {
    journal.add("set_mute");
    journal.mutes.push_back(mute);
    return 0;
  }
  void set_event_observer(webrtc::SenderEventObserver*) override {}

  SendTrackJournal journal;
  webrtc::RtpParameters stored;
  int get_result = 0;
  int update_result = 0;
  uint32_t ssrc_value = 0;
  bool flag = true;
};

class RecordingAudioSendTrack
    : public RecordingSendTrackT<VXAudioSendTrackInterface, VXAudioSendTrackConfig,
                                 VXAudioSendParameters> {
 public:
  using RecordingSendTrackT::RecordingSendTrackT;
  int set_parameters(VXAudioSendParameters*) override { return 0; }
};

class RecordingVideoSendTrack
    : public RecordingSendTrackT<VXVideoSendTrackInterface, VXVideoSendTrackConfig,
                                 VXVideoSendParameters> {
 public:
  using RecordingSendTrackT::RecordingSendTrackT;
  void set_publish_event_session_id(uint16_t session_id) override {
    journal.add("set_publish_event_session_id");
    journal.session_ids.push_back(session_id);
  }
};

// An engine video receive track that records calls and answers from its
// own configuration's observer proxy, as the engine's tracks do.
class RecordingVideoReceiveTrack : public VXVideoReceiveTrackInterface {
 public:
  explicit RecordingVideoReceiveTrack(uint32_t id)
      : RecordingVideoReceiveTrack(std::make_shared<VXVideoReceiveTrackConfig>(id)) {}
  void release_pipelines() override {}
  std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType) override { return nullptr; }
  bool link_pipelines() override { return true; }
  VXStateChangeReturn set_state(VXState) override { return kVXStateChangeSuccess; }
  bool track_flag() const override { return flag; }

  int get_parameters(VXVideoRecvParameters* params) override {
    journal.add("get_parameters");
    params->observer = config->observer;
    params->rtp_parameters = stored;
    return 0;
  }
  int set_parameters(VXVideoRecvParameters*) override { return 0; }
  int update_parameters(const webrtc::RtpParameters&) override { return 0; }
  void set_subscribe_event_session_id(uint16_t id) override {
    journal.add("set_subscribe_event_session_id");
    journal.session_ids.push_back(id);
  }
  void update_subscribe_params(const webrtc::SubscribeParams&) override {
    journal.add("update_subscribe_params");
  }
  void set_jitter_buffer_minimum_delay(uint16_t delay) override {
    journal.add("set_jitter_buffer_minimum_delay " + std::to_string(delay));
  }
  void set_event_observer(webrtc::ReceiverEventObserver*) override {}
  int set_video_sink(Sink* value) override {
    journal.add("set_video_sink");
    sink = value;
    return sink_result;
  }
  int set_video_render(std::shared_ptr<VXVideoRenderInterface> value) override {
    journal.add(value ? "set_video_render" : "set_video_render null");
    return 0;
  }
  bool has_video_render() override { return render_present; }
  int set_video_encoded_sink(std::shared_ptr<VXVideoEncodedSinkInterface> value) override {
    journal.add(value ? "set_video_encoded_sink" : "set_video_encoded_sink null");
    return 0;
  }
  int set_video_decoder_controller(std::shared_ptr<VXVideoDecControlInterface>) override {
    journal.add("set_video_decoder_controller");
    return 0;
  }
  int set_mute(bool) override { return 0; }
  int set_stream_direction(int) override { return 0; }
  int set_avsync_stream_id(const std::string&) override { return 0; }

  std::shared_ptr<VXVideoReceiveTrackConfig> config;
  SendTrackJournal journal;
  webrtc::RtpParameters stored;
  Sink* sink = nullptr;
  int sink_result = 0;
  bool render_present = false;
  bool flag = true;

 private:
  explicit RecordingVideoReceiveTrack(std::shared_ptr<VXVideoReceiveTrackConfig> c)
      : VXVideoReceiveTrackInterface("recording_receive_track", c, nullptr), config(c) {}
};

// An engine audio receive track that records volumes and directions and
// answers from its own configuration's observer proxy.
class RecordingAudioReceiveTrack : public VXAudioReceiveTrackInterface {
 public:
  explicit RecordingAudioReceiveTrack(uint32_t id)
      : RecordingAudioReceiveTrack(std::make_shared<VXAudioReceiveTrackConfig>(id)) {}
  void release_pipelines() override {}
  std::shared_ptr<VXPipeline> get_pipeline(VXPipelineType) override { return nullptr; }
  bool link_pipelines() override { return true; }
  VXStateChangeReturn set_state(VXState) override { return kVXStateChangeSuccess; }
  bool track_flag() const override { return flag; }
  bool set_output_volume(double volume) override {
    journal.add("set_output_volume");
    volumes.push_back(volume);
    return true;
  }
  bool set_output_direction(qae::QuillAudioSpatialRenderInfo info) override {
    journal.add("set_output_direction");
    directions.push_back(info);
    return true;
  }
  int get_parameters(VXAudioRecvParameters* params) override {
    journal.add("get_parameters");
    params->observer = config->observer;
    params->rtp_parameters = stored;
    return 0;
  }
  void set_jitter_buffer_minimum_delay(uint16_t delay) override {
    journal.add("set_jitter_buffer_minimum_delay " + std::to_string(delay));
  }
  void set_subscribe_event_session_id(uint16_t id) override {
    journal.add("set_subscribe_event_session_id");
    journal.session_ids.push_back(id);
  }
  void set_event_observer(webrtc::ReceiverEventObserver*) override {}
  int rescale_stream_volume(double, int) override { return 0; }
  int set_mute(bool) override { return 0; }

  std::shared_ptr<VXAudioReceiveTrackConfig> config;
  SendTrackJournal journal;
  std::vector<double> volumes;
  std::vector<qae::QuillAudioSpatialRenderInfo> directions;
  webrtc::RtpParameters stored;
  bool flag = true;

 private:
  explicit RecordingAudioReceiveTrack(std::shared_ptr<VXAudioReceiveTrackConfig> c)
      : VXAudioReceiveTrackInterface("recording_audio_receive_track", c, nullptr), config(c) {}
};

// The recording media engine with tables of tracks by id.
class TrackTableEngine : public track_test::FakeMediaEngine, public VXTrackLookupInterface {
 public:
  RecordingAudioSendTrack* add_audio(uint32_t id) {
    auto& slot = audio_[id];
    slot = std::make_unique<RecordingAudioSendTrack>(id);
    return slot.get();
  }
  RecordingVideoSendTrack* add_video(uint32_t id) {
    auto& slot = video_[id];
    slot = std::make_unique<RecordingVideoSendTrack>(id);
    return slot.get();
  }
  RecordingVideoReceiveTrack* add_video_receive(uint32_t id) {
    auto& slot = video_receive_[id];
    slot = std::make_unique<RecordingVideoReceiveTrack>(id);
    return slot.get();
  }
  RecordingAudioReceiveTrack* add_audio_receive(uint32_t id) {
    auto& slot = audio_receive_[id];
    slot = std::make_unique<RecordingAudioReceiveTrack>(id);
    return slot.get();
  }
  void remove_audio(uint32_t id) { audio_.erase(id); }
  void remove_video(uint32_t id) { video_.erase(id); }

  VXAudioSendTrackInterface* find_audio_send_track(uint32_t id) override {
    lookup_threads.push_back(rtc::Thread::Current());
    auto it = audio_.find(id);
    return it == audio_.end() ? nullptr : it->second.get();
  }
  VXVideoSendTrackInterface* find_video_send_track(uint32_t id) override {
    lookup_threads.push_back(rtc::Thread::Current());
    auto it = video_.find(id);
    return it == video_.end() ? nullptr : it->second.get();
  }
  VXAudioReceiveTrackInterface* find_audio_receive_track(uint32_t id) override {
    lookup_threads.push_back(rtc::Thread::Current());
    auto it = audio_receive_.find(id);
    return it == audio_receive_.end() ? nullptr : it->second.get();
  }
  VXVideoReceiveTrackInterface* find_video_receive_track(uint32_t id) override {
    lookup_threads.push_back(rtc::Thread::Current());
    auto it = video_receive_.find(id);
    return it == video_receive_.end() ? nullptr : it->second.get();
  }

  std::vector<rtc::Thread*> lookup_threads;

 private:
  std::unordered_map<uint32_t, std::unique_ptr<RecordingAudioSendTrack>> audio_;
  std::unordered_map<uint32_t, std::unique_ptr<RecordingVideoSendTrack>> video_;
  std::unordered_map<uint32_t, std::unique_ptr<RecordingVideoReceiveTrack>> video_receive_;
  std::unordered_map<uint32_t, std::unique_ptr<RecordingAudioReceiveTrack>> audio_receive_;
};

// Shared body of the local track doubles.
template <class Interface>
class LocalTrackT : public webrtc::Notifier<Interface> {
 public:
  LocalTrackT(std::string kind, std::string id) : kind_(std::move(kind)), id_(std::move(id)) {}
  std::string kind() const override { return kind_; }
  std::string id() const override { return id_; }
  bool enabled() const override { return enabled_; }
  bool set_enabled(bool enable) override {
    if (enable == enabled_) return false;
    enabled_ = enable;
    this->FireOnChanged();
    return true;
  }
  webrtc::MediaStreamTrackInterface::TrackState state() const override {
    return webrtc::MediaStreamTrackInterface::kLive;
  }
  void SetFirstPacketReceived(webrtc::TrackFirstPacketInterface*) override {}
  void OnFristPacketReceived(int64_t time) override {
    std::lock_guard<std::mutex> lock(mutex_);
    first_packets.push_back(time);
  }
  size_t observer_count() const { return this->observers_.size(); }
  std::vector<int64_t> first_packet_times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_packets;
  }

 private:
  std::string kind_;
  std::string id_;
  bool enabled_ = true;
  std::mutex mutex_;
  std::vector<int64_t> first_packets;
};

class LocalAudioTrack : public LocalTrackT<webrtc::AudioTrackInterface> {
 public:
  explicit LocalAudioTrack(std::string id, std::string kind = "audio")
      : LocalTrackT(std::move(kind), std::move(id)) {}
  webrtc::AudioSourceInterface* GetSource() const override { return nullptr; }
  void AddSink(webrtc::AudioTrackSinkInterface* sink) override { sinks.push_back(sink); }
  void RemoveSink(webrtc::AudioTrackSinkInterface* sink) override {
    std::erase(sinks, sink);
  }
  std::vector<webrtc::AudioTrackSinkInterface*> sinks;
};

class LocalVideoSource : public webrtc::Notifier<webrtc::VideoTrackSourceInterface> {
 public:
  SourceState state() const override { return kLive; }
  bool remote() const override { return false; }
  void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>*,
                       const rtc::VideoSinkWants&) override {}
  void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>*) override {}
  bool is_screencast() const override { return screencast; }
  std::optional<bool> needs_denoising() const override { return denoising; }
  bool GetStats(Stats*) override { return false; }
  bool screencast = false;
  std::optional<bool> denoising;
};

class LocalVideoTrack : public LocalTrackT<webrtc::VideoTrackInterface> {
 public:
  explicit LocalVideoTrack(std::string id, std::string kind = "video")
      : LocalTrackT(std::move(kind), std::move(id)),
        source(new rtc::RefCountedObject<LocalVideoSource>()) {}
  webrtc::VideoTrackSourceInterface* GetSource() const override { return source.get(); }
  ContentHint content_hint() const override { return hint; }
  void set_content_hint(ContentHint value) override {
    hint = value;
    FireOnChanged();
  }
  rtc::scoped_refptr<LocalVideoSource> source;
  ContentHint hint = ContentHint::kNone;
};

template <class T, class... Args>
rtc::scoped_refptr<T> MakeRef(Args&&... args) {
  return rtc::scoped_refptr<T>(new rtc::RefCountedObject<T>(std::forward<Args>(args)...));
}

}  // namespace vexa::sender_test

namespace vexa::sender_test {

// XORs every byte with 0x5a, prefixed with one marker byte; refuses while
// `fail` is set. Records the SSRC and media type it was given.
class XorFrameEncryptor : public webrtc::FrameEncryptorInterface {
 public:
  int Encrypt(cricket::MediaType media_type, uint32_t ssrc, std::span<const uint8_t>,
              std::span<const uint8_t> frame, std::span<uint8_t> out,
              size_t* bytes_written) override {
    types.push_back(media_type);
    ssrcs.push_back(ssrc);
    if (fail || out.size() < frame.size() + 1) return -1;
    out[0] = 0xee;
    for (size_t i = 0; i < frame.size(); ++i) out[i + 1] = frame[i] ^ 0x5a;
    *bytes_written = frame.size() + 1;
    return 0;
  }
  size_t GetMaxCiphertextByteSize(cricket::MediaType, size_t size) override { return size + 1; }
  std::vector<cricket::MediaType> types;
  std::vector<uint32_t> ssrcs;
  bool fail = false;
};

class XorFrameDecryptor : public webrtc::FrameDecryptorInterface {
 public:
  Result Decrypt(cricket::MediaType, const std::vector<uint32_t>&, std::span<const uint8_t>,
                 std::span<const uint8_t> encrypted, std::span<uint8_t> out) override {
    if (fail || encrypted.empty() || encrypted[0] != 0xee) {
      return Result(Result::Status::kFailedToDecrypt, 0);
    }
    for (size_t i = 1; i < encrypted.size(); ++i) out[i - 1] = encrypted[i] ^ 0x5a;
    return Result(Result::Status::kOk, encrypted.size() - 1);
  }
  size_t GetMaxPlaintextByteSize(cricket::MediaType, size_t size) override { return size; }
  bool fail = false;
};

inline std::shared_ptr<VXMemory> BytesBlock(const std::vector<uint8_t>& bytes) {
  auto block = std::make_shared<VXByteMemory>(bytes.size());
  block->append(bytes.data(), bytes.size());
  return block;
}

inline std::vector<uint8_t> BlockBytes(const std::shared_ptr<VXMemory>& block) {
  const VXByteMemory* bytes = block ? block->byte_memory() : nullptr;
  if (bytes == nullptr) return {};
  return std::vector<uint8_t>(bytes->data(), bytes->data() + bytes->size());
}

}  // namespace vexa::sender_test
