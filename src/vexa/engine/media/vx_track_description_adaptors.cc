#include "src/vexa/engine/media/vx_track_description_adaptors.h"

#include <algorithm>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/media/vx_codec_adaptors.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_extension.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

constexpr int32_t kTrackDescAudio = 1;
constexpr int32_t kTrackDescVideo = 2;

// The partner of `ssrc` in a group of `semantics` whose first SSRC it is.
bool TrackDescPartner(const cricket::StreamParams& params, const char* semantics, uint32_t ssrc,
                      uint32_t* partner) {
  for (const cricket::SsrcGroup& group : params.ssrc_groups) {
    if (group.semantics == semantics && group.ssrcs.size() >= 2 && group.ssrcs[0] == ssrc) {
      *partner = group.ssrcs[1];
      return true;
    }
  }
  return false;
}

void TrackDescApplyStreamParams(VXTrackStreamInfo& track,
                                const VXRemoteTrackDescription& description, bool ssrcs) {
  const cricket::StreamParams& params = description.stream_params;
  track.cname = params.cname;
  if (description.fec_mode == 1) {
    track.fec_groups_off = 0;
  } else {
    track.fec_groups_off = 1;
    track.fec_ssrcs.clear();
  }
  if (ssrcs && params.has_ssrcs()) {
    track.primary_ssrcs = primary_ssrcs_of(params);
    // The per-layer SSRC list the network nodes send and demultiplex with.
    if (track.media_ssrcs.size() < track.primary_ssrcs.size()) {
      track.media_ssrcs.resize(track.primary_ssrcs.size(), 0);
    }
    for (size_t i = 0; i < track.primary_ssrcs.size(); ++i) {
      track.media_ssrcs[i] = static_cast<int32_t>(track.primary_ssrcs[i]);
    }
    if (track.fec_groups_off == 0) {
      track.fec_ssrcs.clear();
      for (uint32_t primary : track.primary_ssrcs) {
        uint32_t partner = 0;
        track.fec_ssrcs.push_back(
            TrackDescPartner(params, cricket::kFecFrSsrcGroupSemantics, primary, &partner)
                ? partner
                : primary + 1);
      }
    }
    for (uint32_t primary : track.primary_ssrcs) {
      uint32_t partner = 0;
      if (TrackDescPartner(params, cricket::kFidSsrcGroupSemantics, primary, &partner)) {
        track.rtx_ssrcs[primary] = partner;
      }
    }
  }
  track.rtp_extensions.clear();
  for (const webrtc::RtpExtension& extension :
       filter_rtp_extensions(description.rtp_extensions, track.media_type)) {
    track.rtp_extensions.push_back({RtpExtensionTypeFromUri(extension.uri), extension.id});
  }
}

bool TrackDescHasFrameDescriptor59(const VXTrackStreamInfo& track) {
  return std::any_of(track.rtp_extensions.begin(), track.rtp_extensions.end(),
                     [](const VXRtpMeta::ExtensionMapping& m) {
                       return m.type == kRtpExtFrameDescriptor && m.id == 59;
                     });
}

std::vector<VXRtpCodecEntry> TrackDescEntries(const std::vector<cricket::VideoCodec>& codecs) {
  std::vector<VXRtpCodecEntry> entries;
  for (const cricket::VideoCodec& codec : codecs) {
    VXRtpCodecEntry entry;
    entry.payload_type = static_cast<uint8_t>(codec.id);
    entry.name = codec.name;
    entry.parameters = codec.params;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool TrackDescSameEntries(const std::vector<VXRtpCodecEntry>& a,
                          const std::vector<VXRtpCodecEntry>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.payload_type == y.payload_type && x.name == y.name &&
                  x.parameters == y.parameters;
         });
}

void TrackDescReceiveSsrc(VXTrackStreamInfo& track, const cricket::StreamParams& params) {
  track.ssrc = params.first_ssrc();
  // The receive nodes (demultiplexing, recovery, RTCP) name the stream by it.
  track.media_ssrc = track.ssrc;
  if (track.fec_ssrcs.empty()) {
    track.fec_ssrcs.push_back(track.ssrc + 1);
  } else {
    track.fec_ssrcs[0] = track.ssrc + 1;
  }
}

template <typename CodecT>
void TrackDescReceiveFeedback(VXTrackStreamInfo& track, const std::vector<CodecT>& codecs,
                              bool video) {
  for (const CodecT& codec : codecs) {
    if (codec.HasTransportCc()) {
      track.use_transport_cc = true;
      track.fb_transport_cc = true;
    }
    if (codec.HasNack()) track.fb_nack = true;
    if (codec.HasRrtr()) track.fb_rrtr = true;
    if (video && codec.HasSysFeedback()) track.fb_sys_feedback = true;
    if (video && codec.HasFrameAck()) track.fb_frame_ack = true;
  }
}

void TrackDescSelectAudio(VXGlobalContext& context, VXAudioSendInfo& send,
                          VXTrackStreamInfo& track,
                          const std::vector<cricket::AudioCodec>& codecs) {
  const VXAudioSendCodecConfig config =
      AudioSendCodecConfigFromSettings(context.settings().audio_send);
  if (!select_audio_codec(config, send, track, codecs)) {
    RTC_LOG(LS_WARNING) << "No vallid audio codec selected";
  }
}

}  // namespace

std::vector<uint32_t> primary_ssrcs_of(const cricket::StreamParams& params) {
  if (const cricket::SsrcGroup* sim = params.get_ssrc_group(cricket::kSimSsrcGroupSemantics)) {
    return sim->ssrcs;
  }
  if (params.has_ssrcs()) return {params.first_ssrc()};
  return {};
}

std::vector<webrtc::RtpExtension> filter_rtp_extensions(
    const std::vector<webrtc::RtpExtension>& extensions, int32_t media_type) {
  if (media_type != kTrackDescAudio && media_type != kTrackDescVideo) return extensions;
  std::vector<webrtc::RtpExtension> kept;
  for (const webrtc::RtpExtension& extension : extensions) {
    const bool supported = media_type == kTrackDescAudio
                               ? webrtc::IsAudioExtensionUri(extension.uri)
                               : webrtc::IsVideoExtensionUri(extension.uri);
    if (!supported) {
      RTC_LOG(LS_WARNING) << "Unsupported RTP extension: " << extension.ToText();
      continue;
    }
    kept.push_back(extension);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const webrtc::RtpExtension& a, const webrtc::RtpExtension& b) {
                     if (a.encrypt != b.encrypt) return a.encrypt;
                     return a.uri < b.uri;
                   });
  kept.erase(std::unique(kept.begin(), kept.end(),
                         [](const webrtc::RtpExtension& a, const webrtc::RtpExtension& b) {
                           return a.uri == b.uri && a.encrypt == b.encrypt;
                         }),
             kept.end());
  // Only the first present of the three send-time extensions.
  const char* const priority[] = {webrtc::RtpExtension::kTransportSequenceNumberUri,
                                  webrtc::RtpExtension::kAbsSendTimeUri,
                                  webrtc::RtpExtension::kTimestampOffsetUri};
  for (const char* uri : priority) {
    if (webrtc::FindExtensionByUri(kept, uri) == nullptr) continue;
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const webrtc::RtpExtension& e) {
                                return e.uri != uri &&
                                       std::any_of(std::begin(priority), std::end(priority),
                                                   [&](const char* p) { return e.uri == p; });
                              }),
               kept.end());
    break;
  }
  return kept;
}

int apply_audio_send_description(VXGlobalContext& context, int32_t track_id,
                                 const VXRemoteTrackDescription& description) {
  VXTrackStreamInfo* track = context.find_track_info(track_id);
  VXAudioSendInfo* send = context.find_audio_send_info(track_id);
  if (!track || !send) return 0;
  track->is_send = true;
  track->media_type = kTrackDescAudio;
  TrackDescApplyStreamParams(*track, description, true);
  track->description_id = description.description_id;
  track->rtx_payload_types = build_rtx_payload_map(description.audio_codecs);
  update_payload_types(*track, description.audio_codecs);
  send->codecs = description.audio_codecs;
  TrackDescSelectAudio(context, *send, *track, description.audio_codecs);
  return 0;
}

int update_audio_send_description(VXGlobalContext& context, int32_t track_id,
                                  const VXRemoteTrackDescription& description) {
  VXTrackStreamInfo* track = context.find_track_info(track_id);
  VXAudioSendInfo* send = context.find_audio_send_info(track_id);
  if (!track || !send) return 0;
  TrackDescApplyStreamParams(*track, description, false);
  if (description.audio_codecs == send->codecs || description.audio_codecs.empty()) return 0;
  track->rtx_payload_types = build_rtx_payload_map(description.audio_codecs);
  update_payload_types(*track, description.audio_codecs);
  TrackDescSelectAudio(context, *send, *track, description.audio_codecs);
  send->codecs = description.audio_codecs;
  return 0;
}

int apply_audio_receive_description(VXGlobalContext& context, int32_t track_id,
                                    const VXRemoteTrackDescription& description) {
  VXTrackStreamInfo* track = context.find_track_info(track_id);
  VXAudioRecvInfo* receive = context.find_audio_recv_info(track_id);
  if (!track || !receive) return 0;
  track->is_send = false;
  track->media_type = kTrackDescAudio;
  TrackDescApplyStreamParams(*track, description, true);
  TrackDescReceiveSsrc(*track, description.stream_params);
  track->rtx_payload_types = build_rtx_payload_map(description.audio_codecs);
  update_payload_types(*track, description.audio_codecs);
  receive->codecs = description.audio_codecs;
  TrackDescReceiveFeedback(*track, description.audio_codecs, false);
  const std::optional<int32_t> channels = context.settings().audio_receive.chn;
  for (const cricket::AudioCodec& codec : description.audio_codecs) {
    if (VXAudioCodecFromName(codec.name) == 0) continue;
    receive->decoder_codecs[static_cast<uint8_t>(codec.id)] =
        make_audio_codec_info(codec, channels);
  }
  return 0;
}

int apply_video_send_description(VXGlobalContext& context, int32_t track_id,
                                 const VXRemoteTrackDescription& description) {
  VXTrackStreamInfo* track = context.find_track_info(track_id);
  VXVideoSendInfo* send = context.find_video_send_info(track_id);
  if (!track || !send) return 0;
  track->is_send = true;
  track->media_type = kTrackDescVideo;
  TrackDescApplyStreamParams(*track, description, true);
  track->rtx_payload_types = build_rtx_payload_map(description.video_codecs);
  const int result = update_payload_types(*track, description.video_codecs);
  send->codecs = TrackDescEntries(description.video_codecs);
  if (TrackDescHasFrameDescriptor59(*track)) send->frame_descriptor_at_create = true;
  return result;
}

int update_video_send_description(VXGlobalContext& context, int32_t track_id,
                                  const VXRemoteTrackDescription& description) {
  VXTrackStreamInfo* track = context.find_track_info(track_id);
  VXVideoSendInfo* send = context.find_video_send_info(track_id);
  if (!track || !send) return 0;
  TrackDescApplyStreamParams(*track, description, false);
  std::vector<VXRtpCodecEntry> entries = TrackDescEntries(description.video_codecs);
  if (!TrackDescSameEntries(entries, send->codecs) && !entries.empty()) {
    track->rtx_payload_types = build_rtx_payload_map(description.video_codecs);
    update_payload_types(*track, description.video_codecs);
    send->codecs = std::move(entries);
  }
  if (TrackDescHasFrameDescriptor59(*track)) send->frame_descriptor_on_update = true;
  return 0;
}

int apply_video_receive_description(VXGlobalContext& context, int32_t track_id,
                                    const VXRemoteTrackDescription& description) {
  VXTrackStreamInfo* track = context.find_track_info(track_id);
  VXVideoRecvInfo* receive = context.find_video_recv_info(track_id);
  if (!track || !receive) return 0;
  track->is_send = false;
  track->media_type = kTrackDescVideo;
  TrackDescApplyStreamParams(*track, description, true);
  TrackDescReceiveFeedback(*track, description.video_codecs, true);
  TrackDescReceiveSsrc(*track, description.stream_params);
  track->rtx_payload_types = build_rtx_payload_map(description.video_codecs);
  update_payload_types(*track, description.video_codecs);
  receive->codecs = TrackDescEntries(description.video_codecs);
  return 0;
}

int set_audio_send_parameters(VXGlobalContext&, int32_t) { return 0; }

}  // namespace vexa
