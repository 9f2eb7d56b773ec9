#pragma once

// Keeps the transceivers of one engine peer connection and creates, finds
// and removes the RTP senders and receivers in them, under Unified Plan
// (a transceiver per track) and Plan B (one audio and one video transceiver,
// appended by the peer connection right after it made the manager, collect
// every sender and receiver). Senders and receivers are built with the media
// engine and bound to its tracks by engine track id. Every operation runs on
// the peer connection's signaling thread; the manager takes no lock.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/webrtc/pc/rtp_transceiver.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtp_parameters.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace webrtc {

namespace quill {

// One layer of a video track; each member initialises the encoding member of
// the same name.
struct TrackInitLayer {
  std::optional<int> max_bitrate;
  std::optional<int> option_a;
  std::optional<int> layer_slot_0;
  std::optional<int> layer_slot_1;
  std::optional<int> layer_slot_4;
  std::optional<int> layer_slot_5;
  std::optional<int> layer_slot_6;
  bool active = true;
  std::optional<int> layer_slot_7;
  std::optional<int> layer_slot_2;
  std::optional<int> layer_slot_3;
  std::optional<bool> flag_a;
  std::optional<bool> flag_b;
  std::string extra_text;
  std::optional<int> option_b;
  std::optional<int> encoding_mode;
  std::optional<int> option_c;  // carried only from extra layers
  std::optional<bool> flag_c;   // carried only under Plan B
};

// The audio m-line mode comes first of the three values.
using AudioMlineMode = std::array<uint8_t, 3>;

struct TrackInitParameters {
  std::vector<TrackInitLayer> layers;
  std::vector<TrackInitLayer> extra_layers;
  std::optional<AudioMlineMode> audio_mline_mode;
};

}  // namespace quill

class RtpTransmissionManager : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  using TransceiverProxy = RtpTransceiverProxyWithInternal<RtpTransceiver>;
  using SenderProxy = RtpSenderProxyWithInternal<RtpSenderInternal>;
  using ReceiverProxy = RtpReceiverProxyWithInternal<RtpReceiverInternal>;

  RtpTransmissionManager(bool is_unified_plan, rtc::Thread* signaling_thread,
                         rtc::Thread* worker_thread, UsagePattern* usage_pattern,
                         PeerConnectionObserver* observer,
                         vexa::VXMediaEngineInterface* media_engine,
                         std::function<void()> on_negotiation_needed);
  ~RtpTransmissionManager() override;

  // Drops the observer: no notification afterwards.
  void Close();

  RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> AddTrack(
      rtc::scoped_refptr<MediaStreamTrackInterface> track,
      const quill::TrackInitParameters& init_parameters,
      const std::vector<std::string>& stream_ids, const std::optional<uint32_t>& ssrc);
  RTCErrorOr<rtc::scoped_refptr<RtpTransceiverInterface>> AddTransceiver(
      cricket::MediaType media_type, rtc::scoped_refptr<MediaStreamTrackInterface> track,
      const RtpTransceiverInit& init, bool update_negotiation_needed);
  // Plan B: a sender without a track in the first transceiver of the kind;
  // null for a kind other than "audio" and "video".
  rtc::scoped_refptr<RtpSenderInterface> CreateSender(const std::string& kind,
                                                      const std::string& stream_id);
  RTCError RemoveTrack(rtc::scoped_refptr<RtpSenderInterface> sender);

  rtc::scoped_refptr<SenderProxy> CreateSender(cricket::MediaType media_type,
                                               const std::string& id,
                                               rtc::scoped_refptr<MediaStreamTrackInterface> track,
                                               const std::vector<std::string>& stream_ids,
                                               const std::vector<RtpEncodingParameters>& encodings);
  rtc::scoped_refptr<ReceiverProxy> CreateReceiver(cricket::MediaType media_type,
                                                   const std::string& receiver_id);
  rtc::scoped_refptr<TransceiverProxy> CreateAndAddTransceiver(
      rtc::scoped_refptr<SenderProxy> sender, rtc::scoped_refptr<ReceiverProxy> receiver);

  // Plan B local streams.
  void AddAudioTrack(AudioTrackInterface* track, MediaStreamInterface* stream,
                     const std::optional<uint32_t>& ssrc);
  void AddVideoTrack(VideoTrackInterface* track, MediaStreamInterface* stream,
                     const std::optional<uint32_t>& ssrc);
  void RemoveAudioTrack(AudioTrackInterface* track, MediaStreamInterface* stream);
  void RemoveVideoTrack(VideoTrackInterface* track, MediaStreamInterface* stream);

  // Plan B remote senders (`info.kind` above 1 is video).
  void CreateRemoteReceiver(MediaStreamInterface* stream, const vexa::VXTrackInfo& info);
  void RemoveRemoteReceiver(MediaStreamInterface* stream, const vexa::VXTrackInfo& info);
  void OnLocalSenderAdded(const vexa::VXTrackInfo& info);
  void OnLocalSenderRemoved(const vexa::VXTrackInfo& info);

  std::vector<rtc::scoped_refptr<SenderProxy>> GetSendersInternal() const;
  std::vector<rtc::scoped_refptr<ReceiverProxy>> GetReceiversInternal() const;
  std::vector<RtpTransceiver*> GetTransceiversInternal() const;
  const std::vector<rtc::scoped_refptr<TransceiverProxy>>& transceivers() const {
    return transceivers_;
  }
  void AppendTransceiver(rtc::scoped_refptr<TransceiverProxy> transceiver);
  // Stops the transceiver and takes it out of the list.
  void RemoveTransceiver(RtpTransceiver* transceiver);

  rtc::scoped_refptr<SenderProxy> FindSenderForTrack(MediaStreamTrackInterface* track) const;
  rtc::scoped_refptr<SenderProxy> FindSenderById(const std::string& id) const;
  rtc::scoped_refptr<ReceiverProxy> FindReceiverById(const std::string& id) const;
  rtc::scoped_refptr<TransceiverProxy> FindTransceiverBySender(
      rtc::scoped_refptr<RtpSenderInterface> sender) const;
  rtc::scoped_refptr<TransceiverProxy> FindTransceiverByMid(const std::string& mid) const;
  rtc::scoped_refptr<TransceiverProxy> FindTransceiverByMLineIndex(size_t index) const;
  rtc::scoped_refptr<TransceiverProxy> FindFirstTransceiverForAddedTrack(
      rtc::scoped_refptr<MediaStreamTrackInterface> track) const;
  rtc::scoped_refptr<TransceiverProxy> GetAudioTransceiver() const;
  rtc::scoped_refptr<TransceiverProxy> GetVideoTransceiver() const;
  bool HasRtpSender(cricket::MediaType type) const;

 private:
  RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> AddTrackPlanB(
      rtc::scoped_refptr<MediaStreamTrackInterface> track,
      const quill::TrackInitParameters& init_parameters,
      const std::vector<std::string>& stream_ids, const std::optional<uint32_t>& ssrc);
  RTCErrorOr<rtc::scoped_refptr<RtpSenderInterface>> AddTrackUnifiedPlan(
      rtc::scoped_refptr<MediaStreamTrackInterface> track,
      const quill::TrackInitParameters& init_parameters,
      const std::vector<std::string>& stream_ids);
  void OnNegotiationNeeded();
  void NotifyRenegotiationNeeded();
  void NoteUsage(cricket::MediaType media_type);

  const bool is_unified_plan_;
  rtc::Thread* const signaling_thread_;
  rtc::Thread* const worker_thread_;
  UsagePattern* const usage_pattern_;
  PeerConnectionObserver* observer_;
  vexa::VXMediaEngineInterface* const media_engine_;
  std::function<void()> on_negotiation_needed_;
  std::vector<rtc::scoped_refptr<TransceiverProxy>> transceivers_;
};

}  // namespace webrtc
