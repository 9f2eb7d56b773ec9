#include "src/vexa/engine/webrtc/pc/rtp_sender.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "src/vexa/engine/track/vx_track.h"
#include "src/vexa/engine/track/vx_track_config.h"
#include "src/vexa/engine/track/vx_track_observer_proxy.h"
#include "src/vexa/engine/webrtc/pc/rtp_random_id.h"
#include "src/vexa/engine/webrtc/pc/rtp_track_lookup.h"
#include "src/vexa/webrtc_impl/webrtc/pc/dtmf_sender.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_encoding_aliases.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {

bool UnimplementedRtpParameterHasValue(const RtpParameters& parameters) {
  if (!parameters.mid.empty()) return true;
  for (size_t i = 0; i < parameters.encodings.size(); ++i) {
    const RtpEncodingParameters& e = parameters.encodings[i];
    if (e.codec_payload_type || e.fec || e.rtx || e.dtx || e.ptime ||
        e.scale_resolution_down_by || e.scale_framerate_down_by ||
        !e.rid.empty() || !e.dependency_rids.empty()) {
      return true;
    }
    // `!(x == 1.0)` so that a NaN counts as different.
    if (i > 0 && (!(e.bitrate_priority == kDefaultBitratePriority) ||
                  !(e.network_priority == kDefaultBitratePriority))) {
      return true;
    }
  }
  return false;
}

RTCError CheckRtpParametersInvalidModificationAndValues(
    const RtpParameters& old_parameters, const RtpParameters& parameters) {
  if (parameters.encodings.size() != old_parameters.encodings.size()) {
    return LogAndReturnError(
        RTCError(RTCErrorType::INVALID_MODIFICATION,
                 "Attempted to set RtpParameters with different encoding count"));
  }
  if (!(parameters.rtcp == old_parameters.rtcp)) {
    return LogAndReturnError(
        RTCError(RTCErrorType::INVALID_MODIFICATION,
                 "Attempted to set RtpParameters with modified RTCP parameters"));
  }
  if (!(parameters.header_extensions == old_parameters.header_extensions)) {
    return LogAndReturnError(
        RTCError(RTCErrorType::INVALID_MODIFICATION,
                 "Attempted to set RtpParameters with modified header extensions"));
  }
  for (size_t i = 0; i < parameters.encodings.size(); ++i) {
    const RtpEncodingParameters& e = parameters.encodings[i];
    if (e.ssrc != old_parameters.encodings[i].ssrc) {
      return LogAndReturnError(
          RTCError(RTCErrorType::INVALID_MODIFICATION,
                   "Attempted to set RtpParameters with modified SSRC"));
    }
    // `!(x > 0)` so that a NaN is refused too.
    if (!(e.bitrate_priority > 0)) {
      return LogAndReturnError(RTCError(
          RTCErrorType::INVALID_RANGE,
          "Attempted to set RtpParameters bitrate_priority to an invalid number. "
          "bitrate_priority must be > 0."));
    }
    if (e.max_bitrate_bps && e.min_bitrate_bps &&
        *e.max_bitrate_bps < *e.min_bitrate_bps) {
      return LogAndReturnError(RTCError(
          RTCErrorType::INVALID_RANGE,
          "Attempted to set RtpParameters min bitrate larger than max bitrate."));
    }
    if (e.num_temporal_layers &&
        (*e.num_temporal_layers < 1 || *e.num_temporal_layers > 4)) {
      return LogAndReturnError(RTCError(
          RTCErrorType::INVALID_RANGE,
          "Attempted to set RtpParameters num_temporal_layers to an invalid number."));
    }
    if (i > 0 && e.num_temporal_layers != parameters.encodings[i - 1].num_temporal_layers) {
      return LogAndReturnError(RTCError(
          RTCErrorType::INVALID_MODIFICATION,
          "Attempted to set RtpParameters num_temporal_layers at encoding layer i: " +
              std::to_string(i) + " to a different value than other encoding layers."));
    }
  }
  return RTCError::OK();
}

}  // namespace webrtc

// ---------------------------------------------------------------------------
// Senders.

namespace webrtc {
namespace {

// Shared by both sender kinds; changed only on the signaling thread.
int g_rtp_sender_attachment_counter = 0;

int NextRtpSenderAttachmentId() { return ++g_rtp_sender_attachment_counter; }

// Media kinds of the observer proxies.
constexpr uint32_t kRtpSenderAudioKind = 1;
constexpr uint32_t kRtpSenderVideoKind = 2;

// Tri-state setting in a 32-bit field of the video send record.
constexpr int32_t kRtpSenderSettingAbsent = 0;
constexpr int32_t kRtpSenderSettingFalse = 1;
constexpr int32_t kRtpSenderSettingTrue = 2;

int32_t RtpSenderSettingCode(std::optional<bool> value) {
  if (!value) return kRtpSenderSettingAbsent;
  return *value ? kRtpSenderSettingTrue : kRtpSenderSettingFalse;
}

std::optional<bool> RtpSenderSettingValue(int32_t code) {
  if (code == kRtpSenderSettingTrue) return true;
  if (code == kRtpSenderSettingFalse) return false;
  return std::nullopt;
}

RtpParameters RtpSenderInitialParameters() {
  RtpParameters parameters;
  parameters.encodings.emplace_back();
  return parameters;
}

// Logs "<message> (<type>)" at error level and returns the error.
RTCError RtpSenderFail(RTCErrorType type, std::string message) {
  return LogAndReturnError(RTCError(type, std::move(message)));
}

// The engine's first-packet callback, shared by both kinds: tells the local
// track, on the signaling thread, unless the sender stopped or has none.
// `cleared_source` (video) is cleared under the state's mutex.
std::function<void(int64_t)> MakeRtpSenderFirstPacketCallback(
    std::shared_ptr<RtpSenderFirstPacketState> state, rtc::Thread* signaling_thread,
    VideoTrackSourceInterface** cleared_source) {
  return [state = std::move(state), signaling_thread, cleared_source](int64_t time) {
    rtc::scoped_refptr<MediaStreamTrackInterface> track;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (!state->stopped) track = state->track;
      if (cleared_source != nullptr) *cleared_source = nullptr;
    }
    if (!track) return;
    if (signaling_thread == nullptr || signaling_thread->IsCurrent()) {
      track->OnFristPacketReceived(time);
      return;
    }
    // Posted: the engine calls this under the observer proxy's mutex, which
    // the signaling thread may be waiting for.
    signaling_thread->PostTask([state, time] {
      rtc::scoped_refptr<MediaStreamTrackInterface> current;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->stopped) current = state->track;
      }
      if (current) current->OnFristPacketReceived(time);
    });
  };
}

}  // namespace

std::optional<bool> VideoSendScreencast(const vexa::VXVideoSendParameters& parameters) {
  return RtpSenderSettingValue(parameters.small_a);
}

std::optional<bool> VideoSendDenoising(const vexa::VXVideoSendParameters& parameters) {
  return RtpSenderSettingValue(parameters.small_b);
}

// ---- encryptor adaptors ----

namespace {

// Encrypts `frame` into a new block of the encryptor's maximal size; null
// when the frame is no plain byte block or the encryptor refuses.
std::shared_ptr<vexa::VXMemory> EncryptRtpSenderFrame(FrameEncryptorInterface* encryptor,
                                                      cricket::MediaType media_type,
                                                      uint32_t ssrc,
                                                      const std::shared_ptr<vexa::VXMemory>& frame) {
  if (encryptor == nullptr || !frame || frame->byte_memory() == nullptr) return nullptr;
  const vexa::VXByteMemory* plain = frame->byte_memory();
  std::span<const uint8_t> bytes(plain->data(), plain->data() ? plain->size() : 0);
  auto out = std::make_shared<vexa::VXByteMemory>(
      encryptor->GetMaxCiphertextByteSize(media_type, bytes.size()));
  size_t written = 0;
  const int status = encryptor->Encrypt(media_type, ssrc, {}, bytes,
                                        std::span<uint8_t>(out->data(), out->capacity()),
                                        &written);
  if (status != 0 || written > out->capacity()) return nullptr;
  out->set_size(written);
  return out;
}

bool RtpSenderCarriesStream(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

AudioSenderEncryptorAdaptor::AudioSenderEncryptorAdaptor(
    std::vector<std::string> stream_ids, rtc::scoped_refptr<FrameEncryptorInterface> encryptor,
    RtpSenderInterface* sender)
    : stream_ids_(std::move(stream_ids)), encryptor_(std::move(encryptor)), sender_(sender) {}

std::shared_ptr<vexa::VXMemory> AudioSenderEncryptorAdaptor::on_audio_stream_encyption(
    const std::string& stream_id, std::shared_ptr<vexa::VXMemory> frame) {
  if (!RtpSenderCarriesStream(stream_ids_, stream_id)) {
    RTC_LOG(LS_WARNING)
        << "AudioSenderEncryptorAdaptor::on_audio_stream_encyption: No stream_id exists";
    return nullptr;
  }
  return EncryptRtpSenderFrame(encryptor_.get(), cricket::MEDIA_TYPE_AUDIO, sender_->ssrc(),
                               frame);
}

VideoSenderEncryptorAdaptor::VideoSenderEncryptorAdaptor(
    std::vector<std::string> stream_ids, rtc::scoped_refptr<FrameEncryptorInterface> encryptor,
    RtpSenderInterface* sender)
    : stream_ids_(std::move(stream_ids)), encryptor_(std::move(encryptor)), sender_(sender) {}

std::shared_ptr<vexa::VXMemory> VideoSenderEncryptorAdaptor::on_video_stream_encyption(
    const std::string& stream_id, std::shared_ptr<vexa::VXMemory> frame) {
  if (!RtpSenderCarriesStream(stream_ids_, stream_id)) {
    RTC_LOG(LS_WARNING)
        << "VideoSenderEncryptorAdaptor::on_video_stream_encyption: No stream_id exists";
    return nullptr;
  }
  return EncryptRtpSenderFrame(encryptor_.get(), cricket::MEDIA_TYPE_VIDEO, sender_->ssrc(),
                               frame);
}

// ---- LocalAudioSinkAdapter ----

LocalAudioSinkAdapter::~LocalAudioSinkAdapter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_ != nullptr) sink_->OnClose();
}

void LocalAudioSinkAdapter::OnData(const void* audio_data, int bits_per_sample, int sample_rate,
                                   size_t number_of_channels, size_t number_of_frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_ != nullptr) {
    sink_->OnData(audio_data, bits_per_sample, sample_rate, number_of_channels, number_of_frames);
  }
}

void LocalAudioSinkAdapter::SetSink(Sink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
}

// ---- AudioRtpSender ----

rtc::scoped_refptr<AudioRtpSender> AudioRtpSender::Create(
    rtc::Thread* worker_thread, const std::string& id, vexa::VXMediaEngineInterface* media_engine) {
  return rtc::scoped_refptr<AudioRtpSender>(
      new rtc::RefCountedObject<AudioRtpSender>(worker_thread, id, media_engine));
}

AudioRtpSender::AudioRtpSender(rtc::Thread* worker_thread, const std::string& id,
                               vexa::VXMediaEngineInterface* media_engine)
    : worker_thread_(worker_thread),
      id_(id),
      init_parameters_(RtpSenderInitialParameters()),
      media_engine_(media_engine),
      first_packet_state_(std::make_shared<RtpSenderFirstPacketState>()),
      observer_proxy_(std::make_shared<vexa::VXSendTrackObserverProxy>(kRtpSenderAudioKind)) {
  rtc::Thread* signaling = rtc::Thread::Current();
  rtc::scoped_refptr<DtmfSender> dtmf = DtmfSender::Create(signaling, this);
  if (dtmf) dtmf_sender_proxy_ = DtmfSenderProxy::Create(signaling, dtmf);
  sink_adapter_ = std::make_unique<LocalAudioSinkAdapter>();
  observer_proxy_->set_milestone_callback(
      MakeRtpSenderFirstPacketCallback(first_packet_state_, signaling, nullptr));
}

AudioRtpSender::~AudioRtpSender() {
  destroyed_signal_();
  Stop();
  observer_proxy_->set_milestone_callback(nullptr);
  observer_proxy_->set_observer(nullptr);
  observer_proxy_->set_rtp_observer(nullptr);
}

vexa::VXAudioSendTrackInterface* AudioRtpSender::FindTrack() const {
  vexa::VXTrackLookupInterface* lookup = vexa::TrackLookupOf(media_engine_);
  vexa::VXAudioSendTrackInterface* track =
      lookup != nullptr ? lookup->find_audio_send_track(track_id_) : nullptr;
  if (track == nullptr) RTC_LOG(LS_ERROR) << "audio send track not found, id:" << track_id_;
  return track;
}

void AudioRtpSender::DetachTrack() {
  track_->RemoveSink(sink_adapter_.get());
  track_->UnregisterObserver(this);
}

bool AudioRtpSender::SetTrack(MediaStreamTrackInterface* track) {
  TRACE_EVENT0("webrtc", "AudioRtpSender::SetTrack");
  if (stopped_) {
    RTC_LOG(LS_ERROR) << "SetTrack can't be called on a stopped RtpSender";
    return false;
  }
  if (track != nullptr && track->kind() != MediaStreamTrackInterface::kAudioKind) {
    RTC_LOG(LS_ERROR) << "SetTrack called on audio RtpSender with " << track->kind() << " track";
    return false;
  }
  rtc::scoped_refptr<AudioTrackInterface> old_track = track_;
  if (old_track) DetachTrack();
  const bool was_sending = old_track && track_id_ != 0;
  track_ = static_cast<AudioTrackInterface*>(track);
  {
    std::lock_guard<std::mutex> lock(first_packet_state_->mutex);
    first_packet_state_->track = track_;
  }
  if (track_) {
    cached_track_enabled_ = track_->enabled();
    track_->RegisterObserver(this);
    track_->AddSink(sink_adapter_.get());
  }
  if (track_ && track_id_ != 0) {
    SetAudioSend();
  } else if (was_sending) {
    ClearAudioSend();
  }
  attachment_id_ = track_ ? NextRtpSenderAttachmentId() : 0;
  return true;
}

rtc::scoped_refptr<MediaStreamTrackInterface> AudioRtpSender::track() const { return track_; }

void AudioRtpSender::SetAudioSource(const std::shared_ptr<qae::QuillAudioInputStream>& source) {
  audio_source_ = source;
}

rtc::scoped_refptr<DtlsTransportInterface> AudioRtpSender::dtls_transport() const {
  return dtls_transport_;
}

void AudioRtpSender::set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface> transport) {
  dtls_transport_ = std::move(transport);
}

void AudioRtpSender::SetObserver(RtpRemoteReceivedObserverInterface* observer) {
  observer_proxy_->set_rtp_observer(observer);
}

void AudioRtpSender::SetEventObserver(SenderEventObserver* observer) {
  observer_proxy_->set_observer(observer);
}

uint32_t AudioRtpSender::ssrc() const {
  return worker_thread_->Invoke<uint32_t>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::AudioRtpSender::ssrc"), [this]() -> uint32_t {
        vexa::VXAudioSendTrackInterface* track = FindTrack();
        return track != nullptr ? track->ssrc() : 0;
      });
}

std::vector<RtpEncodingParameters> AudioRtpSender::init_send_encodings() const {
  return init_parameters_.encodings;
}

void AudioRtpSender::set_stream_ids(const std::vector<std::string>& stream_ids) {
  stream_ids_ = stream_ids;
}

void AudioRtpSender::set_init_send_encodings(const std::vector<RtpEncodingParameters>& encodings) {
  init_parameters_.encodings = encodings;
}

void AudioRtpSender::set_extra_send_encodings(const std::vector<RtpEncodingParameters>& encodings) {
  init_parameters_.second_encodings = encodings;
}

RtpParameters AudioRtpSender::GetParameters() {
  if (stopped_) return RtpParameters();
  if (track_id_ == 0) {
    RtpParameters copy = init_parameters_;
    last_transaction_id_ = CreateRandomUuid();
    copy.transaction_id = *last_transaction_id_;
    return copy;
  }
  return worker_thread_->Invoke<RtpParameters>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::AudioRtpSender::GetParameters"), [this] {
        vexa::VXAudioSendParameters record;
        vexa::VXAudioSendTrackInterface* track = FindTrack();
        if (track != nullptr && track->get_parameters(&record) != 0) {
          RTC_LOG(LS_ERROR) << "track parameters not found";
        }
        RtpParameters copy = record.rtp_parameters;
        last_transaction_id_ = CreateRandomUuid();
        copy.transaction_id = *last_transaction_id_;
        return copy;
      });
}

RTCError AudioRtpSender::SetParameters(const RtpParameters& parameters) {
  TRACE_EVENT0("webrtc", "AudioRtpSender::SetParameters");
  if (stopped_) return RTCError(RTCErrorType::INVALID_STATE);
  if (!last_transaction_id_) {
    return RtpSenderFail(RTCErrorType::INVALID_STATE,
                         "Failed to set parameters since getParameters() has never been called "
                         "on this sender");
  }
  if (parameters.transaction_id != *last_transaction_id_) {
    return RtpSenderFail(RTCErrorType::INVALID_MODIFICATION,
                         "Failed to set parameters since the transaction_id doesn't match the "
                         "last value returned from getParameters()");
  }
  if (UnimplementedRtpParameterHasValue(parameters)) {
    return RtpSenderFail(RTCErrorType::UNSUPPORTED_PARAMETER,
                         "Attempted to set an unimplemented parameter of RtpParameters.");
  }
  if (track_id_ == 0) {
    // A refused change is reported to the caller; the check has logged it.
    RTCError check = CheckRtpParametersInvalidModificationAndValues(init_parameters_, parameters);
    if (!check.ok()) return check;
    init_parameters_ = parameters;
    return RTCError::OK();
  }
  return worker_thread_->Invoke<RTCError>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::AudioRtpSender::SetParameters"), [&] {
        vexa::VXAudioSendTrackInterface* track = FindTrack();
        const int code = track != nullptr ? track->update_rtp_parameters(parameters) : 1;
        last_transaction_id_.reset();
        if (code == 0) return RTCError::OK();
        return RtpSenderFail(RTCErrorType::INTERNAL_ERROR,
                             "failed to set parameters with error " + std::to_string(code));
      });
}

rtc::scoped_refptr<DtmfSenderInterface> AudioRtpSender::GetDtmfSender() const {
  return dtmf_sender_proxy_;
}

void AudioRtpSender::SetFrameEncryptor(rtc::scoped_refptr<FrameEncryptorInterface> encryptor) {
  frame_encryptor_ = std::move(encryptor);
  if (track_id_ != 0 && !stopped_) {
    encryptor_adaptor_ =
        std::make_shared<AudioSenderEncryptorAdaptor>(stream_ids_, frame_encryptor_, this);
  }
}

rtc::scoped_refptr<FrameEncryptorInterface> AudioRtpSender::GetFrameEncryptor() const {
  return frame_encryptor_;
}

void AudioRtpSender::SetTrackId(uint32_t track_id) {
  TRACE_EVENT0("webrtc", "AudioRtpSender::SetSsrc");
  if (stopped_ || track_id == track_id_) return;
  if (track_ && track_id_ != 0) ClearAudioSend();
  track_id_ = track_id;
  if (track_ && track_id_ != 0) SetAudioSend();
}

void AudioRtpSender::SetAudioSend() {
  if (track_id_ == 0) {
    RTC_LOG(LS_ERROR) << "SetAudioSend: No audio channel exists";
    return;
  }
  const bool enabled = track_->enabled();
  worker_thread_->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::AudioRtpSender::SetAudioSend"), [this, enabled] {
        vexa::VXAudioSendTrackInterface* track = FindTrack();
        if (track != nullptr) track->set_mute(!enabled);
      });
}

void AudioRtpSender::ClearAudioSend() {
  if (track_id_ == 0) return;
  worker_thread_->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::AudioRtpSender::ClearAudioSend"), [this] {
        vexa::VXAudioSendTrackInterface* track = FindTrack();
        if (track != nullptr) track->set_mute(false);
      });
}

void AudioRtpSender::OnChanged() {
  TRACE_EVENT0("webrtc", "AudioRtpSender::OnChanged");
  if (!track_) return;
  const bool enabled = track_->enabled();
  if (enabled == cached_track_enabled_) return;
  cached_track_enabled_ = enabled;
  if (track_id_ != 0) SetAudioSend();
}

bool AudioRtpSender::CanInsertDtmf() {
  if (track_id_ == 0) {
    RTC_LOG(LS_ERROR) << "CanInsertDtmf: Sender does not have track_id";
    return false;
  }
  return worker_thread_->Invoke<bool>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::AudioRtpSender::CanInsertDtmf"), [] { return false; });
}

bool AudioRtpSender::InsertDtmf(int /*code*/, int /*duration*/) {
  if (track_id_ == 0) {
    RTC_LOG(LS_ERROR) << "InsertDtmf: Sender does not have track_id";
    return false;
  }
  const bool inserted = worker_thread_->Invoke<bool>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::AudioRtpSender::InsertDtmf"), [] { return false; });
  if (!inserted) RTC_LOG(LS_ERROR) << "Failed to insert DTMF to channel";
  return inserted;
}

void AudioRtpSender::Stop() {
  TRACE_EVENT0("webrtc", "AudioRtpSender::Stop");
  if (stopped_) return;
  if (track_) {
    DetachTrack();
    if (track_id_ != 0) ClearAudioSend();
  }
  track_id_ = 0;
  stopped_ = true;
  std::lock_guard<std::mutex> lock(first_packet_state_->mutex);
  first_packet_state_->stopped = true;
}

void AudioRtpSender::FillSendParameters(vexa::VXTrackParameters* parameters) {
  auto* record = dynamic_cast<vexa::VXAudioSendParameters*>(parameters);
  if (record == nullptr) return;
  RtpParameters rtp;
  rtp.encodings = init_parameters_.encodings;
  rtp.degradation_preference = init_parameters_.degradation_preference;
  init_parameters_.encodings.clear();
  record->rtp_parameters = std::move(rtp);
  record->observer = observer_proxy_;
  record->input_stream = audio_source_;
}

// ---- VideoRtpSender ----

rtc::scoped_refptr<VideoRtpSender> VideoRtpSender::Create(
    rtc::Thread* worker_thread, const std::string& id, vexa::VXMediaEngineInterface* media_engine) {
  return rtc::scoped_refptr<VideoRtpSender>(
      new rtc::RefCountedObject<VideoRtpSender>(worker_thread, id, media_engine));
}

VideoRtpSender::VideoRtpSender(rtc::Thread* worker_thread, const std::string& id,
                               vexa::VXMediaEngineInterface* media_engine)
    : worker_thread_(worker_thread),
      id_(id),
      init_parameters_(RtpSenderInitialParameters()),
      media_engine_(media_engine),
      first_packet_state_(std::make_shared<RtpSenderFirstPacketState>()),
      observer_proxy_(std::make_shared<vexa::VXSendTrackObserverProxy>(kRtpSenderVideoKind)) {
  observer_proxy_->set_milestone_callback(MakeRtpSenderFirstPacketCallback(
      first_packet_state_, rtc::Thread::Current(), &track_source_));
}

VideoRtpSender::~VideoRtpSender() {
  Stop();
  observer_proxy_->set_milestone_callback(nullptr);
  observer_proxy_->set_observer(nullptr);
  observer_proxy_->set_rtp_observer(nullptr);
}

vexa::VXVideoSendTrackInterface* VideoRtpSender::FindTrack() const {
  vexa::VXTrackLookupInterface* lookup = vexa::TrackLookupOf(media_engine_);
  return lookup != nullptr ? lookup->find_video_send_track(track_id_) : nullptr;
}

bool VideoRtpSender::SetTrack(MediaStreamTrackInterface* track) {
  TRACE_EVENT0("webrtc", "VideoRtpSender::SetTrack");
  if (stopped_) {
    RTC_LOG(LS_ERROR) << "SetTrack can't be called on a stopped RtpSender";
    return false;
  }
  if (track != nullptr && track->kind() != MediaStreamTrackInterface::kVideoKind) {
    RTC_LOG(LS_ERROR) << "SetTrack called on video RtpSender with " << track->kind() << " track";
    return false;
  }
  rtc::scoped_refptr<VideoTrackInterface> old_track = track_;
  if (old_track) old_track->UnregisterObserver(this);
  const bool was_sending = old_track && track_id_ != 0;
  track_ = static_cast<VideoTrackInterface*>(track);
  {
    std::lock_guard<std::mutex> lock(first_packet_state_->mutex);
    first_packet_state_->track = track_;
    track_source_ = track_ ? track_->GetSource() : nullptr;
  }
  if (track_) {
    cached_content_hint_ = static_cast<int>(track_->content_hint());
    track_->RegisterObserver(this);
  }
  if (track_ && track_id_ != 0) {
    SetVideoSend();
  } else if (was_sending) {
    ClearVideoSend();
  }
  attachment_id_ = track_ ? NextRtpSenderAttachmentId() : 0;
  return true;
}

rtc::scoped_refptr<MediaStreamTrackInterface> VideoRtpSender::track() const { return track_; }

bool VideoRtpSender::SetVideoEncodedSource(
    std::shared_ptr<vexa::VXVideoEncodedSourceInterface> source) {
  // The source type is the media manager's record; a null source logs -1.
  RTC_LOG(LS_INFO) << "set video send type with external type:" << (source ? 0 : -1);
  if (track_id_ != 0) return false;
  encoded_source_ = std::move(source);
  return true;
}

void VideoRtpSender::SetVideoSource(std::shared_ptr<vexa::VXVideoCaptureInterface> source) {
  video_source_ = std::move(source);
}

void VideoRtpSender::SetVideoEncoder(std::shared_ptr<vexa::VXVideoEncoder> encoder) {
  video_encoder_ = std::move(encoder);
}

void VideoRtpSender::SetHWDeviceContext(std::shared_ptr<vexa::VXHWDeviceContext> context) {
  hw_device_context_ = std::move(context);
}

rtc::scoped_refptr<DtlsTransportInterface> VideoRtpSender::dtls_transport() const {
  return dtls_transport_;
}

void VideoRtpSender::set_dtls_transport(rtc::scoped_refptr<DtlsTransportInterface> transport) {
  dtls_transport_ = std::move(transport);
}

void VideoRtpSender::SetObserver(RtpRemoteReceivedObserverInterface* observer) {
  observer_proxy_->set_rtp_observer(observer);
}

void VideoRtpSender::SetEventObserver(SenderEventObserver* observer) {
  observer_proxy_->set_observer(observer);
}

uint32_t VideoRtpSender::ssrc() const {
  return worker_thread_->Invoke<uint32_t>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VideoRtpSender::ssrc"), [this]() -> uint32_t {
        vexa::VXVideoSendTrackInterface* track = FindTrack();
        return track != nullptr ? track->ssrc() : 0;
      });
}

std::vector<RtpEncodingParameters> VideoRtpSender::init_send_encodings() const {
  return init_parameters_.encodings;
}

void VideoRtpSender::set_stream_ids(const std::vector<std::string>& stream_ids) {
  stream_ids_ = stream_ids;
}

void VideoRtpSender::set_init_send_encodings(const std::vector<RtpEncodingParameters>& encodings) {
  init_parameters_.encodings = encodings;
}

void VideoRtpSender::set_extra_send_encodings(const std::vector<RtpEncodingParameters>& encodings) {
  init_parameters_.second_encodings = encodings;
}

RtpParameters VideoRtpSender::GetParameters() {
  if (stopped_) return RtpParameters();
  if (track_id_ == 0) {
    RtpParameters copy = init_parameters_;
    last_transaction_id_ = CreateRandomUuid();
    copy.transaction_id = *last_transaction_id_;
    return copy;
  }
  return worker_thread_->Invoke<RtpParameters>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VideoRtpSender::GetParameters"), [this] {
        vexa::VXVideoSendParameters record;
        vexa::VXVideoSendTrackInterface* track = FindTrack();
        if (track == nullptr) {
          RTC_LOG(LS_ERROR) << "track not found";
        } else if (track->get_parameters(&record) != 0) {
          RTC_LOG(LS_ERROR) << "get track parameters failed";
        }
        RtpParameters copy = record.rtp_parameters;
        last_transaction_id_ = CreateRandomUuid();
        copy.transaction_id = *last_transaction_id_;
        return copy;
      });
}

RTCError VideoRtpSender::SetParameters(const RtpParameters& parameters) {
  TRACE_EVENT0("webrtc", "VideoRtpSender::SetParameters");
  if (stopped_) return RTCError(RTCErrorType::INVALID_STATE);
  if (!last_transaction_id_) {
    return RtpSenderFail(RTCErrorType::INVALID_STATE,
                         "Failed to set parameters since getParameters() has never been called "
                         "on this sender");
  }
  if (parameters.transaction_id != *last_transaction_id_) {
    return RtpSenderFail(RTCErrorType::INVALID_MODIFICATION,
                         "Failed to set parameters since the transaction_id doesn't match the "
                         "last value returned from getParameters()");
  }
  if (UnimplementedRtpParameterHasValue(parameters)) {
    return RtpSenderFail(RTCErrorType::UNSUPPORTED_PARAMETER,
                         "Attempted to set an unimplemented parameter of RtpParameters.");
  }
  if (track_id_ == 0) {
    // A refused change is reported to the caller; the check has logged it.
    RTCError check = CheckRtpParametersInvalidModificationAndValues(init_parameters_, parameters);
    if (!check.ok()) return check;
    init_parameters_ = parameters;
    return RTCError::OK();
  }
  return worker_thread_->Invoke<RTCError>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VideoRtpSender::SetParameters"), [&] {
        vexa::VXVideoSendTrackInterface* track = FindTrack();
        if (track == nullptr) {
          return RtpSenderFail(RTCErrorType::INTERNAL_ERROR,
                               "track not found, id:" + std::to_string(track_id_));
        }
        const int code = track->update_rtp_parameters(parameters);
        last_transaction_id_.reset();
        if (code == 0) return RTCError::OK();
        return RtpSenderFail(RTCErrorType::INTERNAL_ERROR,
                             "failed to set parameters with error " + std::to_string(code));
      });
}

rtc::scoped_refptr<DtmfSenderInterface> VideoRtpSender::GetDtmfSender() const {
  RTC_LOG(LS_ERROR) << "Tried to get DTMF sender from video sender";
  return nullptr;
}

void VideoRtpSender::SetFrameEncryptor(rtc::scoped_refptr<FrameEncryptorInterface> encryptor) {
  frame_encryptor_ = std::move(encryptor);
  if (track_id_ != 0 && !stopped_) {
    encryptor_adaptor_ =
        std::make_shared<VideoSenderEncryptorAdaptor>(stream_ids_, frame_encryptor_, this);
  }
}

rtc::scoped_refptr<FrameEncryptorInterface> VideoRtpSender::GetFrameEncryptor() const {
  return frame_encryptor_;
}

void VideoRtpSender::set_publish_event_session_id(uint16_t session_id) {
  publish_event_session_id_ = session_id;
  post_publish_session_id();
}

void VideoRtpSender::post_publish_session_id() {
  if (track_id_ == 0) return;
  worker_thread_->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VideoRtpSender::post_publish_session_id"), [this] {
        vexa::VXVideoSendTrackInterface* track = FindTrack();
        if (track == nullptr) {
          RTC_LOG(LS_ERROR) << "video send track not found, id:" << track_id_;
          return;
        }
        track->set_publish_event_session_id(publish_event_session_id_);
      });
}

bool VideoRtpSender::UpdateVideoEncodingMode(quill::VideoEncodingMode mode) {
  if (track_id_ == 0) {
    RTC_LOG(LS_WARNING) << "UpdateVideoEncodingMode: No video channel exists";
    return false;
  }
  TRACE_EVENT0("webrtc", "VideoRtpSender::UpdateVideoEncodingMode");
  RTC_LOG(LS_INFO) << "UpdateVideoEncodingMode: " << static_cast<int>(mode);
  return worker_thread_->Invoke<bool>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VideoRtpSender::UpdateVideoEncodingMode"), [&] {
        vexa::VXVideoSendParameters record;
        vexa::VXVideoSendTrackInterface* track = FindTrack();
        if (track == nullptr) {
          RTC_LOG(LS_ERROR) << "video send track not found, id:" << track_id_;
          return false;
        }
        if (track->get_parameters(&record) != 0) {
          RTC_LOG(LS_ERROR) << "track parameters not found";
          return false;
        }
        const DegradationPreference preference = (mode == 3 || mode == 4)
                                                     ? DegradationPreference::MAINTAIN_FRAMERATE
                                                     : DegradationPreference::MAINTAIN_RESOLUTION;
        record.rtp_parameters.degradation_preference = preference;
        for (RtpEncodingParameters& encoding : record.rtp_parameters.encodings) {
          encoding_alias::encoding_mode(encoding) = static_cast<int>(preference);
        }
        const int code = track->update_rtp_parameters(record.rtp_parameters);
        if (code == 0) return true;
        RTC_LOG(LS_ERROR) << "failed to set parameters with error: " << code;
        return false;
      });
}

void VideoRtpSender::SetTrackId(uint32_t track_id) {
  TRACE_EVENT0("webrtc", "VideoRtpSender::SetSsrc");
  if (stopped_ || track_id == track_id_) return;
  track_id_ = track_id;
  if (track_id_ == 0) return;
  const bool post = worker_thread_->Invoke<bool>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VideoRtpSender::SetTrackId"), [this] {
        vexa::VXVideoSendTrackInterface* track = FindTrack();
        return track == nullptr || !track->track_flag();
      });
  if (post) post_publish_session_id();
}

void VideoRtpSender::SetVideoSend() {
  if (track_id_ == 0) {
    RTC_LOG(LS_ERROR) << "SetVideoSend: No video track exists";
    return;
  }
  const bool enabled = track_->enabled();
  worker_thread_->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VideoRtpSender::SetVideoSend"), [this, enabled] {
        vexa::VXVideoSendTrackInterface* track = FindTrack();
        if (track == nullptr) {
          RTC_LOG(LS_ERROR) << "video send track not found, id:" << track_id_;
          return;
        }
        track->set_mute(!enabled);
      });
}

void VideoRtpSender::ClearVideoSend() {
  if (track_id_ == 0) {
    RTC_LOG(LS_WARNING) << "SetVideoSend: No video channel exists";
    return;
  }
  worker_thread_->Invoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("webrtc::VideoRtpSender::ClearVideoSend"), [this] {
        vexa::VXVideoSendTrackInterface* track = FindTrack();
        if (track == nullptr) {
          RTC_LOG(LS_ERROR) << "video send track not found, id:" << track_id_;
          return;
        }
        track->set_mute(true);
      });
}

void VideoRtpSender::OnChanged() {
  TRACE_EVENT0("webrtc", "VideoRtpSender::OnChanged");
  if (!track_) return;
  cached_content_hint_ = static_cast<int>(track_->content_hint());
  if (track_id_ != 0) SetVideoSend();
}

void VideoRtpSender::Stop() {
  TRACE_EVENT0("webrtc", "VideoRtpSender::Stop");
  if (stopped_) return;
  if (track_) {
    track_->UnregisterObserver(this);
    if (track_id_ != 0) ClearVideoSend();
  }
  track_id_ = 0;
  stopped_ = true;
  std::lock_guard<std::mutex> lock(first_packet_state_->mutex);
  first_packet_state_->stopped = true;
}

void VideoRtpSender::FillSendParameters(vexa::VXTrackParameters* parameters) {
  auto* record = dynamic_cast<vexa::VXVideoSendParameters*>(parameters);
  if (record == nullptr) return;
  std::vector<RtpEncodingParameters>& ours = init_parameters_.encodings;
  std::vector<RtpEncodingParameters>& theirs = record->rtp_parameters.encodings;
  if (!ours.empty()) {
    const size_t n = std::min(ours.size(), theirs.size());
    for (size_t i = 0; i < n; ++i) {
      // The record keeps its SSRC; our encoding takes it over too.
      ours[i].ssrc = theirs[i].ssrc;
      theirs[i] = ours[i];
    }
    record->rtp_parameters.degradation_preference = init_parameters_.degradation_preference;
  }
  if (!init_parameters_.second_encodings.empty()) {
    record->rtp_parameters.second_encodings = init_parameters_.second_encodings;
  }
  VideoTrackSourceInterface* source = nullptr;
  {
    std::lock_guard<std::mutex> lock(first_packet_state_->mutex);
    source = track_source_;
  }
  // Record fields: capture_object the track's raw source, source the capture
  // source, extra_shared the device context, send_shared the encoder,
  // encoded_source the encoded source; small_a / small_b the screencast and
  // noise-reduction settings.
  if (!video_source_) {
    record->capture_object = source;
  } else {
    record->source = video_source_;
    record->extra_shared = hw_device_context_;
  }
  record->send_shared = video_encoder_;
  record->observer = observer_proxy_;
  std::optional<bool> screencast = VideoSendScreencast(*record);
  if (source != nullptr) {
    screencast = source->is_screencast();
    record->small_b = RtpSenderSettingCode(source->needs_denoising());
  }
  switch (cached_content_hint_) {
    case static_cast<int>(VideoTrackInterface::ContentHint::kFluid):
      screencast = false;
      break;
    case static_cast<int>(VideoTrackInterface::ContentHint::kDetailed):
    case static_cast<int>(VideoTrackInterface::ContentHint::kText):
      screencast = true;
      break;
    default:
      break;
  }
  record->small_a = RtpSenderSettingCode(screencast);
  record->encoded_source = encoded_source_;
}

}  // namespace webrtc
