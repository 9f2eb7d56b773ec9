#pragma once

// Builds the media part of offers and answers: one content per requested
// section with codecs, header extensions, stream records, SDES crypto,
// protocol name and transport description, and a BUNDLE group over them.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "src/vexa/webrtc_impl/webrtc/pc/transport_description_factory.h"
#include "webrtc/api/crypto/crypto_options.h"

namespace cricket {

enum class DataChannelKind { kNone = 0, kRtp = 1, kSctp = 2 };

struct SectionTransportOptions {
  bool new_ice_credentials = false;
  bool passive_dtls_role = false;
  bool ice_renomination = false;
};

struct SectionSenderOptions {
  std::string track_id;
  std::vector<std::string> stream_ids;
  std::vector<RidDescription> rids;
  SimulcastLayerList layer_list;
  int layer_count = 1;
  uint32_t content_type = 0;
};

struct MediaSectionOptions {
  MediaSectionOptions() = default;
  MediaSectionOptions(MediaType type, std::string mid, webrtc::RtpTransceiverDirection direction,
                      bool stopped)
      : media_type(type), mid(std::move(mid)), direction(direction), stopped(stopped) {}

  void AddAudioSectionSender(const std::string& track_id,
                             const std::vector<std::string>& stream_ids);
  void AddVideoSectionSender(const std::string& track_id,
                             const std::vector<std::string>& stream_ids,
                             const std::vector<RidDescription>& rids,
                             const SimulcastLayerList& layers, int layer_count);
  void AddDataSectionSender(const std::string& track_id, const std::string& stream_id);

  MediaType media_type = MEDIA_TYPE_AUDIO;
  std::string mid;
  webrtc::RtpTransceiverDirection direction = webrtc::RtpTransceiverDirection::kSendRecv;
  bool stopped = false;
  SectionTransportOptions transport;
  std::vector<SectionSenderOptions> senders;
  std::vector<RidDescription> wanted_rids;
  SimulcastLayerList wanted_layers;
};

struct NegotiationOptions {
  bool HasSectionOfType(MediaType type) const;

  DataChannelKind data_channel_kind = DataChannelKind::kNone;
  bool comfort_noise = true;
  bool rtcp_mux = true;
  bool bundle = false;
  bool mixed_extmap = false;
  std::string cname = "DefaultRtcpCname";
  webrtc::CryptoOptions crypto;
  std::vector<MediaSectionOptions> sections;
  std::vector<IceParameters> ice_credential_pool;
};

// Ids of one range handed out without repeats; ids outside the range pass
// through untouched.
class UsedIdPool {
 public:
  UsedIdPool(int lowest, int highest) : lowest_(lowest), highest_(highest), next_(highest) {}
  // The id the item keeps (its own, or a free one when taken); none when the
  // range is exhausted.
  std::optional<int> Reserve(int id);

 private:
  int lowest_;
  int highest_;
  int next_;
  std::set<int> used_;
};

// Non-zero random 32-bit ids, never one of the seeds or one given before.
class SeededRandomIds {
 public:
  explicit SeededRandomIds(const std::vector<uint32_t>& known)
      : used_(known.begin(), known.end()) {}
  uint32_t Draw();

 private:
  std::set<uint32_t> used_;
};

// Codec negotiation, also used by the builder's list set-up.
std::vector<AudioCodec> NegotiateCodecList(const std::vector<AudioCodec>& local,
                                           const std::vector<AudioCodec>& offered,
                                           bool h264_limits);
std::vector<VideoCodec> NegotiateCodecList(const std::vector<VideoCodec>& local,
                                           const std::vector<VideoCodec>& offered,
                                           bool h264_limits);
std::vector<DataCodec> NegotiateCodecList(const std::vector<DataCodec>& local,
                                          const std::vector<DataCodec>& offered,
                                          bool h264_limits);
template <class C>
std::optional<C> FindCodecMatch(const std::vector<C>& own, const std::vector<C>& other,
                                const C& codec);
template <class C>
const C* FindRtxAssociatedCodec(const std::vector<C>& list, const C& rtx);
void NegotiateFmtpLimit(const std::string& name, const CodecParameterMap& local,
                        const CodecParameterMap& offered, CodecParameterMap* answer);
std::vector<webrtc::RtpExtension> NegotiateHeaderExtensions(
    const std::vector<webrtc::RtpExtension>& local,
    const std::vector<webrtc::RtpExtension>& offered, bool prefer_encrypted);
webrtc::RtpTransceiverDirection NegotiateDirection(webrtc::RtpTransceiverDirection offered,
                                                   webrtc::RtpTransceiverDirection wanted);

// Streams, SDES crypto and transports of a section.
bool AssignSectionStreams(const std::vector<SectionSenderOptions>& senders,
                          const std::string& cname, StreamParamsVec* current_streams,
                          MediaContentDescription* description);
void AddSimulcastDescription(const MediaSectionOptions& section,
                             MediaContentDescription* description);
std::vector<std::string> AudioSdesSuites(const webrtc::CryptoOptions& crypto);
std::vector<std::string> VideoSdesSuites(const webrtc::CryptoOptions& crypto);
std::vector<std::string> DataSdesSuites(const webrtc::CryptoOptions& crypto);
std::optional<CryptoParams> CreateSdesCrypto(int tag, const std::string& suite);
bool CreateSdesCryptos(const std::vector<std::string>& suites,
                       MediaContentDescription* description);
std::optional<CryptoParams> SelectSdesCrypto(const MediaContentDescription& offered, bool bundle,
                                             const webrtc::CryptoOptions& crypto);
void SetTransportProtocol(bool secure_transport, MediaContentDescription* description);
bool UpdateTransportInfoForBundle(const ContentGroup& group, SessionDescription* description);
bool UpdateCryptoParamsForBundle(const ContentGroup& group, SessionDescription* description);

class SessionDescriptionBuilder {
 public:
  explicit SessionDescriptionBuilder(const TransportDescriptionFactory* transport_factory)
      : transport_factory_(transport_factory) {}

  void SetAudioCodecLists(const std::vector<AudioCodec>& send,
                          const std::vector<AudioCodec>& receive);
  const std::vector<AudioCodec>& audio_send_codecs() const { return audio_send_codecs_; }
  const std::vector<AudioCodec>& audio_recv_codecs() const { return audio_recv_codecs_; }
  const std::vector<AudioCodec>& audio_sendrecv_codecs() const { return audio_sendrecv_codecs_; }
  const std::vector<AudioCodec>& all_audio_codecs() const { return all_audio_codecs_; }
  void set_audio_header_extensions(const std::vector<webrtc::RtpExtension>& e) {
    audio_extensions_ = e;
  }
  void set_video_codecs(const std::vector<VideoCodec>& codecs) { video_codecs_ = codecs; }
  void set_video_header_extensions(const std::vector<webrtc::RtpExtension>& e) {
    video_extensions_ = e;
  }
  void set_data_codecs(const std::vector<DataCodec>& codecs) { data_codecs_ = codecs; }
  void set_unified_plan(bool v) { unified_plan_ = v; }
  void set_enable_encrypted_header_extensions(bool v) { encrypted_header_extensions_ = v; }
  void set_h264_limits(bool v) { h264_limits_ = v; }
  SdesPolicy sdes_policy() const { return sdes_policy_; }
  void set_sdes_policy(SdesPolicy policy) { sdes_policy_ = policy; }

  // Null on failure (logged).
  std::unique_ptr<SessionDescription> CreateOffer(const NegotiationOptions& options,
                                                  const SessionDescription* current) const;
  std::unique_ptr<SessionDescription> CreateAnswer(const SessionDescription* offer,
                                                   const NegotiationOptions& options,
                                                   const SessionDescription* current) const;

 private:
  struct BuildContext;

  const std::vector<AudioCodec>& AudioCodecsForOffer(webrtc::RtpTransceiverDirection d) const;
  const std::vector<AudioCodec>& AudioCodecsForAnswer(webrtc::RtpTransceiverDirection offered,
                                                      webrtc::RtpTransceiverDirection answer) const;
  bool AddTransportOffer(const std::string& mid, const SectionTransportOptions& options,
                         const SessionDescription* current, SessionDescription* offer,
                         IceCredentialsIterator* credentials) const;
  std::unique_ptr<TransportDescription> TransportAnswerFor(
      const std::string& mid, const SessionDescription* offer,
      const SectionTransportOptions& options, const SessionDescription* current,
      bool require_transport_attributes, IceCredentialsIterator* credentials) const;
  bool OfferSection(const MediaSectionOptions& section, const NegotiationOptions& options,
                    const ContentInfo* current_content, const SessionDescription* current,
                    BuildContext* context, SessionDescription* offer) const;
  bool AnswerSection(const MediaSectionOptions& section, const NegotiationOptions& options,
                     const ContentInfo& offer_content, const SessionDescription* offer,
                     const ContentInfo* current_content, const SessionDescription* current,
                     const TransportInfo* bundle_transport, BuildContext* context,
                     SessionDescription* answer) const;

  bool unified_plan_ = false;
  std::vector<AudioCodec> audio_send_codecs_;
  std::vector<AudioCodec> audio_recv_codecs_;
  std::vector<AudioCodec> audio_sendrecv_codecs_;
  std::vector<AudioCodec> all_audio_codecs_;
  std::vector<webrtc::RtpExtension> audio_extensions_;
  std::vector<VideoCodec> video_codecs_;
  std::vector<webrtc::RtpExtension> video_extensions_;
  std::vector<DataCodec> data_codecs_;
  bool encrypted_header_extensions_ = false;
  SdesPolicy sdes_policy_ = SEC_DISABLED;
  const TransportDescriptionFactory* transport_factory_;
  bool h264_limits_ = false;
};

}  // namespace cricket
