#include "src/vexa/engine/webrtc/pc/rtp_receiver.h"

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

#include "src/vexa/engine/track/vx_track.h"
#include "src/vexa/engine/track/vx_track_config.h"
#include "src/vexa/engine/track/vx_track_observer_proxy.h"
#include "src/vexa/engine/webrtc/pc/remote_audio_source.h"
#include "src/vexa/engine/webrtc/pc/rtp_track_lookup.h"
#include "webrtc/api/media_stream_proxy.h"
#include "webrtc/api/media_stream_track_proxy.h"
#include "webrtc/api/video_track_source_proxy.h"
#include "webrtc/pc/media_objects.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {
namespace {

// Shared by both receiver kinds; changed only on the signaling thread.
int g_rtp_receiver_attachment_counter = 0;

bool RtpReceiverHasStreamId(const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams,
                            const std::string& id) {
  return std::any_of(streams.begin(), streams.end(),
                     [&id](const auto& stream) { return stream->id() == id; });
}

// The engine's first-packet callback: tells the remote track, on the
// signaling thread, unless the receiver stopped.
std::function<void(int64_t)> MakeRtpReceiverFirstPacketCallback(
    std::shared_ptr<RtpReceiverFirstPacketState> state, rtc::Thread* signaling_thread) {
  return [state = std::move(state), signaling_thread](int64_t time) {
    auto deliver = [state, time] {
      rtc::scoped_refptr<MediaStreamTrackInterface> track;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->stopped) track = state->track;
      }
      if (track) track->OnFristPacketReceived(time);
    };
    if (signaling_thread == nullptr || signaling_thread->IsCurrent()) {
      deliver();
    } else {
      // Posted: the engine calls this under the observer proxy's mutex, which
      // the signaling thread may be waiting for.
      signaling_thread->PostTask(std::move(deliver));
    }
  };
}

}  // namespace

void RtpReceiverStreamNotifier::set_streams(
    std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams) {
  std::lock_guard<std::mutex> lock(mutex_);
  streams_ = std::move(streams);
}

void RtpReceiverStreamNotifier::OnFirstPacketArrived(const std::string& track_id,
                                                     const std::string& kind, int64_t time) {
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    streams = streams_;
  }
  for (const auto& stream : streams) stream->OnFirstPacketArrived(track_id, kind, time);
}

std::vector<rtc::scoped_refptr<MediaStreamInterface>> MakeStreamsFromIds(
    const std::vector<std::string>& stream_ids) {
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams;
  for (const std::string& id : stream_ids) {
    streams.emplace_back(MediaStreamProxy::Create(rtc::Thread::Current(), MediaStream::Create(id)));
  }
  return streams;
}

// ---- AudioRecvObserverProxy ----

// Sits between the engine receive track's own proxy and the event observer.
// A first-RTP notice (kind 3) first reaches every sink of the remote track
// as one empty block; the proxy's end tells the source its channel is gone.
class AudioRecvObserverProxy : public vexa::VXRecvTrackObserverProxy {
 public:
  explicit AudioRecvObserverProxy(RemoteAudioSource* source)
      : vexa::VXRecvTrackObserverProxy(1), source_(source) {}
  ~AudioRecvObserverProxy() override { source_->OnAudioChannelGone(); }

  void on_event(uint32_t media_kind, std::unique_ptr<ReceiverEvent> event) override {
    if (event && event->kind == 3) {
      RemoteAudioData block;
      block.samples_per_channel = 1024;
      block.sample_rate_hz = 16000;
      block.channels = 1;
      source_->OnData(block);
    }
    vexa::VXRecvTrackObserverProxy::on_event(media_kind, std::move(event));
  }

 private:
  RemoteAudioSource* const source_;
};

// ---- AudioRtpReceiver ----

rtc::scoped_refptr<AudioRtpReceiver> AudioRtpReceiver::Create(
    rtc::Thread* worker_thread, const std::string& receiver_id,
    const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams,
    vexa::VXMediaEngineInterface* media_engine) {
  return rtc::scoped_refptr<AudioRtpReceiver>(new rtc::RefCountedObject<AudioRtpReceiver>(
      worker_thread, receiver_id, streams, media_engine));
}

rtc::scoped_refptr<AudioRtpReceiver> AudioRtpReceiver::Create(
    rtc::Thread* worker_thread, const std::string& receiver_id,
    const std::vector<std::string>& stream_ids, vexa::VXMediaEngineInterface* media_engine) {
  return Create(worker_thread, receiver_id, MakeStreamsFromIds(stream_ids), media_engine);
}

AudioRtpReceiver::AudioRtpReceiver(
    rtc::Thread* worker_thread, const std::string& receiver_id,
    const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams,
    vexa::VXMediaEngineInterface* media_engine)
    : worker_thread_(worker_thread),
      signaling_thread_(rtc::Thread::Current()),
      id_(receiver_id),
      source_(RemoteAudioSource::Create(worker_thread)),
      media_engine_(media_engine),
      first_packet_state_(std::make_shared<RtpReceiverFirstPacketState>()) {
  track_ = AudioTrackProxy::Create(signaling_thread_, AudioTrack::Create(id_, source_));
  first_packet_state_->track = track_;
  track_->SetFirstPacketReceived(&stream_notifier_);
  cached_track_enabled_ = track_->enabled();
  attachment_id_ = ++g_rtp_receiver_attachment_counter;
  track_->RegisterObserver(this);
  source_->RegisterAudioObserver(this);
  SetStreams(streams);
}

AudioRtpReceiver::~AudioRtpReceiver() {
  source_->UnregisterAudioObserver(this);
  track_->UnregisterObserver(this);
  track_->SetFirstPacketReceived(nullptr);
  Stop();
  if (event_proxy_ != nullptr && track_id_ != 0) {
    // Unlink from the engine track's proxy before the proxy goes.
    worker_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
      if (vexa::VXAudioReceiveTrackInterface* track = FindTrack(track_id_)) {
        auto* config = static_cast<vexa::VXAudioReceiveTrackConfig*>(track->get_config());
        if (config->observer->get_observer() == event_proxy_.get()) {
          config->observer->set_observer(event_proxy_->get_observer());
        }
      }
    });
  }
  event_proxy_.reset();
}

vexa::VXAudioReceiveTrackInterface* AudioRtpReceiver::FindTrack(uint32_t id) const {
  vexa::VXTrackLookupInterface* lookup = vexa::TrackLookupOf(media_engine_);
  vexa::VXAudioReceiveTrackInterface* track =
      lookup != nullptr ? lookup->find_audio_receive_track(id) : nullptr;
  if (track == nullptr) RTC_LOG(LS_WARNING) << "audio receive track not found, id:" << id;
  return track;
}

rtc::scoped_refptr<MediaStreamTrackInterface> AudioRtpReceiver::track() const { return track_; }

rtc::scoped_refptr<DtlsTransportInterface> AudioRtpReceiver::dtls_transport() const {
  return dtls_transport_;
}

void AudioRtpReceiver::set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface> transport) {
  dtls_transport_ = std::move(transport);
}

std::vector<std::string> AudioRtpReceiver::stream_ids() const {
  std::vector<std::string> ids;
  for (const auto& stream : streams_) ids.push_back(stream->id());
  return ids;
}

std::vector<rtc::scoped_refptr<MediaStreamInterface>> AudioRtpReceiver::streams() const {
  return streams_;
}

RtpParameters AudioRtpReceiver::GetParameters() const {
  if (track_id_ == 0 || stopped_) return RtpParameters();
  return worker_thread_->Invoke<RtpParameters>(RTC_FROM_HERE, [this] {
    vexa::VXAudioRecvParameters parameters;
    parameters.value_a = 100;
    vexa::VXAudioReceiveTrackInterface* track = FindTrack(track_id_);
    if (track == nullptr) return RtpParameters();
    track->get_parameters(&parameters);
    return parameters.rtp_parameters;
  });
}

bool AudioRtpReceiver::SetParameters(const RtpParameters& /*parameters*/) {
  TRACE_EVENT0("webrtc", "AudioRtpReceiver::SetParameters");
  return false;
}

void AudioRtpReceiver::SetObserver(RtpReceiverObserverInterface* observer) {
  if (event_proxy_) event_proxy_->set_rtp_observer(observer);
}

void AudioRtpReceiver::SetEventObserver(ReceiverEventObserver* observer) {
  if (event_proxy_) event_proxy_->set_observer(observer);
}

void AudioRtpReceiver::SetJitterBufferMinimumDelay(std::optional<double> delay) {
  if (stopped_) return;
  const int value = static_cast<int>(delay.value_or(0.0));
  worker_thread_->Invoke<void>(RTC_FROM_HERE, [this, value] {
    if (vexa::VXAudioReceiveTrackInterface* track = FindTrack(track_id_)) {
      track->set_jitter_buffer_minimum_delay(static_cast<uint16_t>(value));
    }
  });
}

std::vector<RtpSource> AudioRtpReceiver::GetSources() const {
  if (track_id_ == 0 || stopped_) return {};
  return worker_thread_->Invoke<std::vector<RtpSource>>(RTC_FROM_HERE,
                                                        [] { return std::vector<RtpSource>(); });
}

void AudioRtpReceiver::SetFrameDecryptor(rtc::scoped_refptr<FrameDecryptorInterface> decryptor) {
  frame_decryptor_ = std::move(decryptor);
  if (track_id_ != 0 && !stopped_) {
    decryptor_adaptor_ =
        std::make_shared<AudioReceiverDecryptorAdaptor>(stream_ids(), frame_decryptor_, this);
  }
}

rtc::scoped_refptr<FrameDecryptorInterface> AudioRtpReceiver::GetFrameDecryptor() const {
  return frame_decryptor_;
}

void AudioRtpReceiver::set_subscribe_event_session_id(uint16_t session_id) {
  subscribe_event_session_id_ = session_id;
  post_subscribe_session_id();
}

void AudioRtpReceiver::post_subscribe_session_id() {
  if (track_id_ == 0) return;
  worker_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
    if (vexa::VXAudioReceiveTrackInterface* track = FindTrack(track_id_)) {
      track->set_subscribe_event_session_id(subscribe_event_session_id_);
    }
  });
}

bool AudioRtpReceiver::SetOutputVolume(double volume) {
  return worker_thread_->Invoke<bool>(RTC_FROM_HERE, [this, volume] {
    vexa::VXAudioReceiveTrackInterface* track = FindTrack(track_id_);
    return track != nullptr && track->set_output_volume(volume);
  });
}

void AudioRtpReceiver::Reconfigure() {
  if (track_id_ == 0) {
    RTC_LOG(LS_ERROR) << "AudioRtpReceiver::Reconfigure: No audio channel exists.";
    return;
  }
  SetOutputVolume(track_->enabled() ? cached_volume_ : 0.0);
}

void AudioRtpReceiver::OnChanged() {
  const bool enabled = track_->enabled();
  if (enabled == cached_track_enabled_) return;
  cached_track_enabled_ = enabled;
  Reconfigure();
}

void AudioRtpReceiver::OnSetVolume(double volume) {
  cached_volume_ = volume;
  if (track_id_ == 0) {
    RTC_LOG(LS_ERROR) << "AudioRtpReceiver::OnSetVolume: No audio channel exists.";
    return;
  }
  if (stopped_ || !track_->enabled()) return;
  SetOutputVolume(cached_volume_);
}

void AudioRtpReceiver::OnSetOutputDirection(float x, float y, float z, int32_t n) {
  if (track_id_ == 0) {
    RTC_LOG(LS_ERROR) << "AudioRtpReceiver::OnSetVolume: No audio channel exists.";
    return;
  }
  if (stopped_ || !track_->enabled()) return;
  qae::QuillAudioSpatialRenderInfo info;
  info.values[0] = x;
  info.values[1] = y;
  info.values[2] = z;
  info.values[3] = std::bit_cast<float>(n);  // the fourth slot carries the integer's bits
  worker_thread_->Invoke<void>(RTC_FROM_HERE, [this, info] {
    if (vexa::VXAudioReceiveTrackInterface* track = FindTrack(track_id_)) {
      track->set_output_direction(info);
    }
  });
}

void AudioRtpReceiver::SetTrackId(uint32_t track_id) {
  if (track_id == track_id_) return;
  if (track_id_ != 0) {
    const uint32_t old_id = track_id_;
    worker_thread_->Invoke<void>(RTC_FROM_HERE, [this, old_id] {
      if (vexa::VXAudioReceiveTrackInterface* track = FindTrack(old_id)) {
        static_cast<vexa::VXAudioReceiveTrackConfig*>(track->get_config())
            ->observer->set_observer(nullptr);
      }
    });
    event_proxy_.reset();
  }
  track_id_ = track_id;
  if (track_id_ == 0) return;
  event_proxy_ = std::make_unique<AudioRecvObserverProxy>(source_.get());
  event_proxy_->set_milestone_callback(
      MakeRtpReceiverFirstPacketCallback(first_packet_state_, signaling_thread_));
  const bool needs_reconfigure = worker_thread_->Invoke<bool>(RTC_FROM_HERE, [this] {
    vexa::VXAudioReceiveTrackInterface* track = FindTrack(track_id_);
    if (track == nullptr) return true;
    vexa::VXRecvTrackObserverProxy* track_proxy =
        static_cast<vexa::VXAudioReceiveTrackConfig*>(track->get_config())->observer;
    ReceiverEventObserver* previous = track_proxy->get_observer();
    track_proxy->set_observer(event_proxy_.get());
    if (previous != nullptr) event_proxy_->set_observer(previous);
    return !track->track_flag();
  });
  if (needs_reconfigure) {
    Reconfigure();
    post_subscribe_session_id();
  }
}

void AudioRtpReceiver::set_stream_ids(std::vector<std::string> stream_ids) {
  SetStreams(MakeStreamsFromIds(stream_ids));
}

void AudioRtpReceiver::SetStreams(
    const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams) {
  for (const auto& existing : streams_) {
    if (!RtpReceiverHasStreamId(streams, existing->id())) existing->RemoveTrack(track_.get());
  }
  for (const auto& stream : streams) {
    if (!RtpReceiverHasStreamId(streams_, stream->id())) stream->AddTrack(track_.get());
  }
  streams_ = streams;
  stream_notifier_.set_streams(streams_);
}

void AudioRtpReceiver::Stop() {
  if (stopped_) return;
  if (track_id_ != 0) SetOutputVolume(0.0);
  stopped_ = true;
  std::lock_guard<std::mutex> lock(first_packet_state_->mutex);
  first_packet_state_->stopped = true;
}

// ---- decryptor adaptors ----

// Decrypts `frame` into a new block; null when the frame is no plain byte
// block or the decryptor refuses (the frame is dropped, never passed on).
static std::shared_ptr<vexa::VXMemory> DecryptRtpReceiverFrame(
    FrameDecryptorInterface* decryptor, cricket::MediaType media_type,
    const std::shared_ptr<vexa::VXMemory>& frame) {
  if (decryptor == nullptr || !frame || frame->byte_memory() == nullptr) return nullptr;
  const vexa::VXByteMemory* encrypted = frame->byte_memory();
  std::span<const uint8_t> bytes(encrypted->data(), encrypted->data() ? encrypted->size() : 0);
  auto out = std::make_shared<vexa::VXByteMemory>(
      decryptor->GetMaxPlaintextByteSize(media_type, bytes.size()));
  FrameDecryptorInterface::Result result =
      decryptor->Decrypt(media_type, {}, {}, bytes,
                         std::span<uint8_t>(out->data(), out->capacity()));
  if (!result.IsOk() || result.bytes_written > out->capacity()) return nullptr;
  out->set_size(result.bytes_written);
  return out;
}

VideoReceiverDecryptorAdaptor::VideoReceiverDecryptorAdaptor(
    std::vector<std::string> stream_ids, rtc::scoped_refptr<FrameDecryptorInterface> decryptor,
    RtpReceiverInternal* receiver)
    : stream_ids_(std::move(stream_ids)), decryptor_(std::move(decryptor)), receiver_(receiver) {}

std::shared_ptr<vexa::VXMemory> VideoReceiverDecryptorAdaptor::on_video_stream_decyption(
    const std::string& stream_id, std::shared_ptr<vexa::VXMemory> frame) {
  if (std::find(stream_ids_.begin(), stream_ids_.end(), stream_id) == stream_ids_.end()) {
    RTC_LOG(LS_WARNING)
        << "VideoReceiverDecryptorAdaptor::on_video_stream_decyption: No stream_id exists.";
    return nullptr;
  }
  return DecryptRtpReceiverFrame(decryptor_.get(), cricket::MEDIA_TYPE_VIDEO, frame);
}

AudioReceiverDecryptorAdaptor::AudioReceiverDecryptorAdaptor(
    std::vector<std::string> stream_ids, rtc::scoped_refptr<FrameDecryptorInterface> decryptor,
    RtpReceiverInternal* receiver)
    : stream_ids_(std::move(stream_ids)), decryptor_(std::move(decryptor)), receiver_(receiver) {}

std::shared_ptr<vexa::VXMemory> AudioReceiverDecryptorAdaptor::on_audio_stream_decyption(
    const std::string& stream_id, std::shared_ptr<vexa::VXMemory> frame) {
  if (std::find(stream_ids_.begin(), stream_ids_.end(), stream_id) == stream_ids_.end()) {
    RTC_LOG(LS_WARNING)
        << "AudioReceiverDecryptorAdaptor::on_audio_stream_decyption: No stream_id exists.";
    return nullptr;
  }
  return DecryptRtpReceiverFrame(decryptor_.get(), cricket::MEDIA_TYPE_AUDIO, frame);
}

// ---- VideoRtpReceiver ----

rtc::scoped_refptr<VideoRtpReceiver> VideoRtpReceiver::Create(
    rtc::Thread* worker_thread, const std::string& receiver_id,
    const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams,
    vexa::VXMediaEngineInterface* media_engine) {
  return rtc::scoped_refptr<VideoRtpReceiver>(new rtc::RefCountedObject<VideoRtpReceiver>(
      worker_thread, receiver_id, streams, media_engine));
}

rtc::scoped_refptr<VideoRtpReceiver> VideoRtpReceiver::Create(
    rtc::Thread* worker_thread, const std::string& receiver_id,
    const std::vector<std::string>& stream_ids, vexa::VXMediaEngineInterface* media_engine) {
  return Create(worker_thread, receiver_id, MakeStreamsFromIds(stream_ids), media_engine);
}

VideoRtpReceiver::VideoRtpReceiver(
    rtc::Thread* worker_thread, const std::string& receiver_id,
    const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams,
    vexa::VXMediaEngineInterface* media_engine)
    : worker_thread_(worker_thread),
      signaling_thread_(rtc::Thread::Current()),
      id_(receiver_id),
      source_(new rtc::RefCountedObject<VideoRtpTrackSource>()),
      media_engine_(media_engine),
      first_packet_state_(std::make_shared<RtpReceiverFirstPacketState>()) {
  rtc::scoped_refptr<VideoTrackSourceInterface> source_proxy =
      VideoTrackSourceProxy::Create(signaling_thread_, worker_thread_, source_);
  track_ = VideoTrackProxy::Create(signaling_thread_, worker_thread_,
                                   VideoTrack::Create(id_, source_proxy, worker_thread_));
  first_packet_state_->track = track_;
  track_->SetFirstPacketReceived(&stream_notifier_);
  attachment_id_ = ++g_rtp_receiver_attachment_counter;
  SetStreams(streams);
  source_->SetState(MediaSourceInterface::kLive);
}

VideoRtpReceiver::~VideoRtpReceiver() {
  Stop();
  track_->SetFirstPacketReceived(nullptr);
}

vexa::VXVideoReceiveTrackInterface* VideoRtpReceiver::FindTrack() const {
  vexa::VXTrackLookupInterface* lookup = vexa::TrackLookupOf(media_engine_);
  return lookup != nullptr ? lookup->find_video_receive_track(track_id_) : nullptr;
}

rtc::scoped_refptr<MediaStreamTrackInterface> VideoRtpReceiver::track() const { return track_; }

bool VideoRtpReceiver::SetVideoRender(std::shared_ptr<vexa::VXVideoRenderInterface> render) {
  return CallTrack("failed to set parameters with error ", [&](auto* track) {
    return track->set_video_render(std::move(render));
  });
}

bool VideoRtpReceiver::SetVideoEncodedSink(
    std::shared_ptr<vexa::VXVideoEncodedSinkInterface> sink) {
  return CallTrack("failed to set encoded sink error ", [&](auto* track) {
    return track->set_video_encoded_sink(std::move(sink));
  });
}

bool VideoRtpReceiver::SetVideoDecodeController(
    std::shared_ptr<vexa::VXVideoDecControlInterface> controller) {
  return CallTrack("failed to set video decoder controller error ", [&](auto* track) {
    return track->set_video_decoder_controller(std::move(controller));
  });
}

bool VideoRtpReceiver::CallTrack(
    const char* what, const std::function<int(vexa::VXVideoReceiveTrackInterface*)>& call) {
  if (track_id_ == 0) return false;
  return worker_thread_->Invoke<bool>(RTC_FROM_HERE, [&] {
    vexa::VXVideoReceiveTrackInterface* track = FindTrack();
    if (track == nullptr) {
      RTC_LOG(LS_ERROR) << "video recv track not found, id: " << track_id_;
      return false;
    }
    const int code = call(track);
    if (code == 0) return true;
    RTC_LOG(LS_ERROR) << what << code;
    return false;
  });
}

bool VideoRtpReceiver::SetSink(rtc::VideoSinkInterface<VideoFrame>* sink) {
  return worker_thread_->Invoke<bool>(RTC_FROM_HERE, [&] {
    vexa::VXVideoReceiveTrackInterface* track = FindTrack();
    if (track == nullptr) {
      RTC_LOG(LS_ERROR) << "video recv track not found, id: " << track_id_;
      return false;
    }
    if (track->has_video_render()) return true;
    const int code = track->set_video_sink(sink);
    if (code == 0) return true;
    RTC_LOG(LS_ERROR) << "failed to set sink with error " << code;
    return false;
  });
}

rtc::scoped_refptr<DtlsTransportInterface> VideoRtpReceiver::dtls_transport() const {
  return dtls_transport_;
}

void VideoRtpReceiver::set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface> transport) {
  dtls_transport_ = std::move(transport);
}

std::vector<std::string> VideoRtpReceiver::stream_ids() const {
  std::vector<std::string> ids;
  for (const auto& stream : streams_) ids.push_back(stream->id());
  return ids;
}

std::vector<rtc::scoped_refptr<MediaStreamInterface>> VideoRtpReceiver::streams() const {
  return streams_;
}

RtpParameters VideoRtpReceiver::GetParameters() const {
  if (track_id_ == 0 || stopped_) return RtpParameters();
  return worker_thread_->Invoke<RtpParameters>(RTC_FROM_HERE, [this] {
    vexa::VXVideoRecvParameters parameters;
    vexa::VXVideoReceiveTrackInterface* track = FindTrack();
    if (track == nullptr) {
      RTC_LOG(LS_ERROR) << "video recv track not found, id: " << track_id_;
      return RtpParameters();
    }
    track->get_parameters(&parameters);
    return parameters.rtp_parameters;
  });
}

bool VideoRtpReceiver::SetParameters(const RtpParameters& /*parameters*/) {
  TRACE_EVENT0("webrtc", "VideoRtpReceiver::SetParameters");
  return false;
}

void VideoRtpReceiver::SetObserver(RtpReceiverObserverInterface* observer) {
  if (event_proxy_ != nullptr) event_proxy_->set_rtp_observer(observer);
}

void VideoRtpReceiver::SetEventObserver(ReceiverEventObserver* observer) {
  if (event_proxy_ != nullptr) event_proxy_->set_observer(observer);
}

void VideoRtpReceiver::SetJitterBufferMinimumDelay(std::optional<double> delay) {
  if (stopped_) return;
  const int value = static_cast<int>(delay.value_or(0.0));
  worker_thread_->Invoke<void>(RTC_FROM_HERE, [this, value] {
    vexa::VXVideoReceiveTrackInterface* track = FindTrack();
    if (track == nullptr) {
      RTC_LOG(LS_WARNING) << "video receive track not found, id:" << track_id_;
      return;
    }
    track->set_jitter_buffer_minimum_delay(static_cast<uint16_t>(value));
  });
}

std::vector<RtpSource> VideoRtpReceiver::GetSources() const {
  if (track_id_ == 0 || stopped_) return {};
  return worker_thread_->Invoke<std::vector<RtpSource>>(RTC_FROM_HERE,
                                                        [] { return std::vector<RtpSource>(); });
}

void VideoRtpReceiver::SetFrameDecryptor(rtc::scoped_refptr<FrameDecryptorInterface> decryptor) {
  frame_decryptor_ = std::move(decryptor);
  if (track_id_ != 0 && !stopped_) {
    decryptor_adaptor_ =
        std::make_shared<VideoReceiverDecryptorAdaptor>(stream_ids(), frame_decryptor_, this);
  }
}

rtc::scoped_refptr<FrameDecryptorInterface> VideoRtpReceiver::GetFrameDecryptor() const {
  return frame_decryptor_;
}

void VideoRtpReceiver::UpdateSubscribeParams(const SubscribeParams& params) {
  worker_thread_->Invoke<void>(RTC_FROM_HERE, [this, &params] {
    vexa::VXVideoReceiveTrackInterface* track = FindTrack();
    if (track == nullptr) {
      RTC_LOG(LS_ERROR) << "video recv track not found, id: " << track_id_;
      return;
    }
    track->update_subscribe_params(params);
  });
}

void VideoRtpReceiver::set_subscribe_event_session_id(uint16_t session_id) {
  subscribe_event_session_id_ = session_id;
  post_subscribe_session_id();
}

void VideoRtpReceiver::post_subscribe_session_id() {
  if (track_id_ == 0) return;
  worker_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
    vexa::VXVideoReceiveTrackInterface* track = FindTrack();
    if (track == nullptr) {
      RTC_LOG(LS_ERROR) << "video recv track not found, id: " << track_id_;
      return;
    }
    track->set_subscribe_event_session_id(subscribe_event_session_id_);
  });
}

void VideoRtpReceiver::SetTrackId(uint32_t track_id) {
  track_id_ = track_id;
  if (track_id_ == 0) {
    event_proxy_ = nullptr;
    return;
  }
  vexa::VXVideoRecvParameters parameters;
  const bool needs_post = worker_thread_->Invoke<bool>(RTC_FROM_HERE, [this, &parameters] {
    vexa::VXVideoReceiveTrackInterface* track = FindTrack();
    if (track == nullptr) return true;
    track->get_parameters(&parameters);
    return !track->track_flag();
  });
  event_proxy_ = parameters.observer;
  if (event_proxy_ != nullptr) {
    event_proxy_->set_milestone_callback(
        MakeRtpReceiverFirstPacketCallback(first_packet_state_, signaling_thread_));
  }
  SetSink(source_->broadcaster());
  if (needs_post) post_subscribe_session_id();
}

void VideoRtpReceiver::set_stream_ids(std::vector<std::string> stream_ids) {
  SetStreams(MakeStreamsFromIds(stream_ids));
}

void VideoRtpReceiver::SetStreams(
    const std::vector<rtc::scoped_refptr<MediaStreamInterface>>& streams) {
  for (const auto& existing : streams_) {
    if (!RtpReceiverHasStreamId(streams, existing->id())) existing->RemoveTrack(track_.get());
  }
  for (const auto& stream : streams) {
    if (!RtpReceiverHasStreamId(streams_, stream->id())) stream->AddTrack(track_.get());
  }
  streams_ = streams;
  stream_notifier_.set_streams(streams_);
}

void VideoRtpReceiver::Stop() {
  if (stopped_) return;
  source_->SetState(MediaSourceInterface::kEnded);
  if (track_id_ != 0) {
    SetVideoRender(nullptr);
    SetVideoEncodedSink(nullptr);
  } else {
    RTC_LOG(LS_WARNING) << "VideoRtpReceiver::Stop: No video channel exists.";
  }
  event_proxy_ = nullptr;
  stopped_ = true;
  std::lock_guard<std::mutex> lock(first_packet_state_->mutex);
  first_packet_state_->stopped = true;
}

}  // namespace webrtc
