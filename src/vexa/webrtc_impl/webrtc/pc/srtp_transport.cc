#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"

#include <openssl/crypto.h>

#include <string>
#include <string_view>
#include <utility>

#include "p2p/base/dtls_transport_internal.h"
#include "rtc/util/base64.h"
#include "webrtc/media/base/rtp_utils.h"
#include "webrtc/pc/srtp_session.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"
#include "webrtc/rtc_base/time_utils.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {
namespace {

constexpr std::string_view kSrtpInlinePrefix = "inline:";

// "inline:" + strict Base64 of exactly `out->size()` bytes.
bool ParseSrtpInlineKey(const std::string& key_params, std::vector<uint8_t>* out) {
  if (key_params.compare(0, kSrtpInlinePrefix.size(), kSrtpInlinePrefix) != 0) return false;
  const std::string_view text = std::string_view(key_params).substr(kSrtpInlinePrefix.size());
  std::string decoded = vedodado::Base64DecodeStrict(text);
  // The strict decoder stops at a fault: the round trip proves there was none.
  const bool ok = decoded.size() == out->size() && vedodado::Base64Encode(decoded) == text;
  if (ok) std::copy(decoded.begin(), decoded.end(), out->begin());
  OPENSSL_cleanse(decoded.data(), decoded.size());
  return ok;
}

void SrtpTransportWipe(std::vector<uint8_t>* key) {
  OPENSSL_cleanse(key->data(), key->size());
  key->clear();
}

RTCError SrtpTransportRefuse(RTCErrorType type, const std::string& message) {
  RTC_LOG(LS_ERROR) << message << " (" << ToString(type) << ")";
  return RTCError(type, message);
}

}  // namespace

SrtpTransport::SrtpTransport(bool rtcp_mux_enabled) : RtpTransport(rtcp_mux_enabled) {}

SrtpTransport::~SrtpTransport() {
  ResetSessions();
  SrtpTransportWipe(&send_key_);
  SrtpTransportWipe(&recv_key_);
}

RTCError SrtpTransport::SetSrtpSendKey(const cricket::CryptoParams& params) {
  return SetSdesKey(true, params);
}

RTCError SrtpTransport::SetSrtpReceiveKey(const cricket::CryptoParams& params) {
  return SetSdesKey(false, params);
}

RTCError SrtpTransport::SetSdesKey(bool send, const cricket::CryptoParams& params) {
  std::optional<cricket::CryptoParams>& mine = send ? send_params_ : recv_params_;
  const std::optional<cricket::CryptoParams>& other = send ? recv_params_ : send_params_;
  if (mine) {
    return SrtpTransportRefuse(RTCErrorType::UNSUPPORTED_OPERATION,
                               send ? "Setting the SRTP send key twice is currently unsupported."
                                    : "Setting the SRTP receive key twice is currently "
                                      "unsupported.");
  }
  if (other && other->cipher_suite != params.cipher_suite) {
    return SrtpTransportRefuse(RTCErrorType::UNSUPPORTED_OPERATION,
                               "The send key and receive key must have the same cipher suite.");
  }
  const int suite = rtc::SrtpCryptoSuiteFromName(params.cipher_suite);
  if (suite == rtc::kSrtpInvalidCryptoSuite) {
    return RTCError(RTCErrorType::INVALID_PARAMETER, "Invalid SRTP crypto suite");
  }
  int key_len = 0;
  int salt_len = 0;
  if (!rtc::GetSrtpKeyAndSaltLengths(suite, &key_len, &salt_len)) {
    return RTCError(RTCErrorType::INVALID_PARAMETER,
                    std::string(send ? "Could not get lengths for crypto suite(s): send "
                                       "cipher_suite "
                                     : "Could not get lengths for crypto suite(s): recv "
                                       "cipher_suite ") +
                        std::to_string(suite));
  }
  std::vector<uint8_t> key(static_cast<size_t>(key_len + salt_len), 0);
  if (!ParseSrtpInlineKey(params.key_params, &key)) {
    SrtpTransportWipe(&key);
    return RTCError(RTCErrorType::INVALID_PARAMETER, "Failed to parse the crypto key params");
  }
  std::vector<uint8_t>& stored = send ? send_key_ : recv_key_;
  SrtpTransportWipe(&stored);
  stored = std::move(key);
  (send ? send_cipher_suite_ : recv_cipher_suite_) = suite;
  if (send_cipher_suite_ && recv_cipher_suite_) {
    if (!SetRtpParams(*send_cipher_suite_, send_key_.data(), static_cast<int>(send_key_.size()),
                      {}, *recv_cipher_suite_, recv_key_.data(),
                      static_cast<int>(recv_key_.size()), {})) {
      return RTCError(RTCErrorType::INVALID_PARAMETER, "Failed to set the crypto key params");
    }
  }
  mine = params;
  return RTCError::OK();
}

bool SrtpTransport::IsSrtpActive() const { return send_session_ && recv_session_; }

bool SrtpTransport::IsWritable(bool rtcp) const {
  return IsSrtpActive() && RtpTransport::IsWritable(rtcp);
}

bool SrtpTransport::SetRtpParams(int send_cs, const uint8_t* send_key, int send_key_len,
                                 const std::vector<int>& send_extension_ids, int recv_cs,
                                 const uint8_t* recv_key, int recv_key_len,
                                 const std::vector<int>& recv_extension_ids) {
  const bool new_sessions = !send_session_;
  bool ok;
  if (new_sessions) {
    send_session_ = std::make_unique<cricket::SrtpSession>();
    recv_session_ = std::make_unique<cricket::SrtpSession>();
    if (external_auth_enabled_) send_session_->EnableExternalAuth();
    ok = send_key_len >= 0 && recv_key_len >= 0 &&
         send_session_->SetSend(send_cs, send_key, static_cast<size_t>(send_key_len),
                                send_extension_ids) &&
         recv_session_->SetRecv(recv_cs, recv_key, static_cast<size_t>(recv_key_len),
                                recv_extension_ids);
  } else {
    ok = send_key_len >= 0 && recv_key_len >= 0 &&
         send_session_->UpdateSend(send_cs, send_key, static_cast<size_t>(send_key_len),
                                   send_extension_ids) &&
         recv_session_->UpdateRecv(recv_cs, recv_key, static_cast<size_t>(recv_key_len),
                                   recv_extension_ids);
  }
  if (!ok) {
    ResetParams();
    return false;
  }
  RTC_LOG(LS_INFO) << "SRTP " << (new_sessions ? "activated" : "updated")
                   << " with negotiated parameters: send cipher_suite " << send_cs
                   << " recv cipher_suite " << recv_cs;
  MaybeUpdateWritableState();
  return true;
}

bool SrtpTransport::SetRtcpParams(int send_cs, const uint8_t* send_key, int send_key_len,
                                  const std::vector<int>& send_extension_ids, int recv_cs,
                                  const uint8_t* recv_key, int recv_key_len,
                                  const std::vector<int>& recv_extension_ids) {
  if (send_rtcp_session_ || recv_rtcp_session_) {
    RTC_LOG(LS_ERROR) << "Tried to set SRTCP Params when filter already active";
    return false;
  }
  if (send_key_len < 0 || recv_key_len < 0) return false;
  send_rtcp_session_ = std::make_unique<cricket::SrtpSession>();
  if (!send_rtcp_session_->SetSend(send_cs, send_key, static_cast<size_t>(send_key_len),
                                   send_extension_ids)) {
    return false;
  }
  recv_rtcp_session_ = std::make_unique<cricket::SrtpSession>();
  if (!recv_rtcp_session_->SetRecv(recv_cs, recv_key, static_cast<size_t>(recv_key_len),
                                   recv_extension_ids)) {
    return false;
  }
  RTC_LOG(LS_INFO) << "SRTCP activated with negotiated parameters: send cipher_suite " << send_cs
                   << " recv cipher_suite " << recv_cs;
  MaybeUpdateWritableState();
  return true;
}

void SrtpTransport::ResetSessions() {
  send_session_.reset();
  recv_session_.reset();
  send_rtcp_session_.reset();
  recv_rtcp_session_.reset();
}

void SrtpTransport::ResetParams() {
  ResetSessions();
  MaybeUpdateWritableState();
  RTC_LOG(LS_INFO) << "The params in SRTP transport are reset.";
}

void SrtpTransport::ResetParamsWithoutNotify() {
  ResetSessions();
  RTC_LOG(LS_INFO) << "The params in SRTP transport are reset without notify state.";
}

void SrtpTransport::MaybeUpdateWritableState() {
  const bool writable = IsWritable(true) && IsWritable(false);
  if (writable != writable_) {
    writable_ = writable;
    SignalWritableState(writable_);
  }
}

void SrtpTransport::EnableExternalAuth() { external_auth_enabled_ = true; }

bool SrtpTransport::IsExternalAuthActive() const {
  if (!send_session_) {
    RTC_LOG(LS_WARNING) << "Failed to check IsExternalAuthActive: SRTP not active";
    return false;
  }
  return send_session_->IsExternalAuthActive();
}

bool SrtpTransport::GetRtpAuthParams(uint8_t** key, int* key_len, int* tag_len) {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_WARNING) << "Failed to GetRtpAuthParams: SRTP not active";
    return false;
  }
  return send_session_->GetRtpAuthParams(key, key_len, tag_len);
}

bool SrtpTransport::GetSrtpOverhead(int* srtp_overhead) const {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_WARNING) << "Failed to GetSrtpOverhead: SRTP not active";
    return false;
  }
  *srtp_overhead = send_session_->GetSrtpOverhead();
  return true;
}

bool SrtpTransport::ProtectRtp(void* data, int in_len, int max_len, int* out_len) {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_WARNING) << "Failed to ProtectRtp: SRTP not active";
    return false;
  }
  return send_session_->ProtectRtp(data, in_len, max_len, out_len);
}

bool SrtpTransport::ProtectRtcp(void* data, int in_len, int max_len, int* out_len) {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_WARNING) << "Failed to ProtectRtcp: SRTP not active";
    return false;
  }
  cricket::SrtpSession* session = send_rtcp_session_ ? send_rtcp_session_.get()
                                                     : send_session_.get();
  return session->ProtectRtcp(data, in_len, max_len, out_len);
}

bool SrtpTransport::UnprotectRtp(void* data, int in_len, int* out_len) {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_WARNING) << "Failed to UnprotectRtp: SRTP not active";
    return false;
  }
  return recv_session_->UnprotectRtp(data, in_len, out_len);
}

bool SrtpTransport::UnprotectRtcp(void* data, int in_len, int* out_len) {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_WARNING) << "Failed to UnprotectRtcp: SRTP not active";
    return false;
  }
  cricket::SrtpSession* session = recv_rtcp_session_ ? recv_rtcp_session_.get()
                                                     : recv_session_.get();
  return session->UnprotectRtcp(data, in_len, out_len);
}

bool SrtpTransport::SendRtpPacket(rtc::CopyOnWriteBuffer* packet,
                                  const rtc::PacketOptions& options, int flags) {
  if (packet_processor()) return SendProcessed(packet, options, flags, false);
  return SendRtpInner(packet, options, flags);
}

bool SrtpTransport::SendRtcpPacket(rtc::CopyOnWriteBuffer* packet,
                                   const rtc::PacketOptions& options, int flags) {
  if (packet_processor()) return SendProcessed(packet, options, flags, true);
  return SendRtcpInner(packet, options, flags);
}

bool SrtpTransport::SendProcessed(rtc::CopyOnWriteBuffer* packet,
                                  const rtc::PacketOptions& options, int flags, bool rtcp) {
  auto wrapped =
      std::make_unique<vexa::VXNetRtpTransportPacket>(*packet, options, flags, rtcp, 0);
  std::vector<std::unique_ptr<vexa::VXNetRtpTransportPacket>> out =
      packet_processor()->process_outgoing(std::move(wrapped));
  bool ok = true;
  for (auto& p : out) {
    if (!p) continue;
    const bool sent = p->is_rtcp() ? SendRtcpInner(p->buffer(), options, flags)
                                   : SendRtpInner(p->buffer(), options, flags);
    ok = sent && ok;
  }
  return ok;
}

bool SrtpTransport::SendRtpInner(rtc::CopyOnWriteBuffer* packet,
                                 const rtc::PacketOptions& options, int flags) {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_ERROR) << "Failed to send the packet because SRTP transport is inactive.";
    return false;
  }
  TRACE_EVENT0("webrtc", "SRTP Encode");
  rtc::PacketOptions updated_options = options;
  const size_t len = packet->size();
  // Room for the tag behind the packet (growing the size keeps the bytes
  // libsrtp writes there); protection works in place.
  packet->SetSize(len + static_cast<size_t>(send_session_->GetSrtpOverhead()));
  int out_len = 0;
  if (!ProtectRtp(packet->MutableData(), static_cast<int>(len),
                  static_cast<int>(packet->size()), &out_len)) {
    packet->SetSize(len);
    int seq_num = -1;
    uint32_t ssrc = 0;
    cricket::GetRtpSeqNum(packet->cdata(), len, &seq_num);
    cricket::GetRtpSsrc(packet->cdata(), len, &ssrc);
    RTC_LOG(LS_ERROR) << "Failed to protect RTP packet: size=" << len << ", seqnum=" << seq_num
                      << ", SSRC=" << ssrc;
    return false;
  }
  packet->SetSize(static_cast<size_t>(out_len));
  // Protected packets pass beside DTLS.
  return SendPacket(false, packet, updated_options, flags | cricket::PF_SRTP_BYPASS);
}

bool SrtpTransport::SendRtcpInner(rtc::CopyOnWriteBuffer* packet,
                                  const rtc::PacketOptions& options, int flags) {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_ERROR) << "Failed to send the packet because SRTP transport is inactive.";
    return false;
  }
  TRACE_EVENT0("webrtc", "SRTP Encode");
  const size_t len = packet->size();
  cricket::SrtpSession* session = send_rtcp_session_ ? send_rtcp_session_.get()
                                                     : send_session_.get();
  packet->SetSize(len + static_cast<size_t>(session->GetSrtcpOverhead()));
  int out_len = 0;
  if (!ProtectRtcp(packet->MutableData(), static_cast<int>(len),
                   static_cast<int>(packet->size()), &out_len)) {
    packet->SetSize(len);
    int type = -1;
    cricket::GetRtcpType(packet->cdata(), len, &type);
    RTC_LOG(LS_ERROR) << "Failed to protect RTCP packet: size=" << len << ", type=" << type;
    return false;
  }
  packet->SetSize(static_cast<size_t>(out_len));
  return SendPacket(true, packet, options, flags | cricket::PF_SRTP_BYPASS);
}

bool SrtpTransport::FailureLogDue() {
  const int64_t now = rtc::TimeMillis();
  if (last_failure_log_ms_ >= 0 && now - last_failure_log_ms_ < kFailureLogIntervalMs) {
    return false;
  }
  last_failure_log_ms_ = now;
  return true;
}

void SrtpTransport::OnRtpPacketReceived(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us) {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_WARNING) << "Inactive SRTP transport received an RTP packet. Drop it.";
    return;
  }
  TRACE_EVENT0("webrtc", "SRTP Decode");
  const int len = static_cast<int>(packet.size());
  int out_len = 0;
  if (!UnprotectRtp(packet.MutableData(), len, &out_len)) {
    if (FailureLogDue()) {
      int seq_num = -1;
      uint32_t ssrc = 0;
      cricket::GetRtpSeqNum(packet.cdata(), packet.size(), &seq_num);
      cricket::GetRtpSsrc(packet.cdata(), packet.size(), &ssrc);
      RTC_LOG(LS_ERROR) << "Failed to unprotect RTP packet: size=" << len
                        << ", seqnum=" << seq_num << ", SSRC=" << ssrc
                        << ", previous failure count: " << srtp_failure_count_;
    }
    ++srtp_failure_count_;
    SignalSrtpUnprotectFailed(srtp_failure_count_);
    return;
  }
  packet.SetSize(static_cast<size_t>(out_len));
  DemuxPacket(std::move(packet), packet_time_us);
}

void SrtpTransport::OnRtcpPacketReceived(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us) {
  if (!IsSrtpActive()) {
    RTC_LOG(LS_WARNING) << "Inactive SRTP transport received an RTCP packet. Drop it.";
    return;
  }
  TRACE_EVENT0("webrtc", "SRTP Decode");
  const int len = static_cast<int>(packet.size());
  int out_len = 0;
  if (!UnprotectRtcp(packet.MutableData(), len, &out_len)) {
    if (FailureLogDue()) {
      int type = -1;
      cricket::GetRtcpType(packet.cdata(), packet.size(), &type);
      RTC_LOG(LS_ERROR) << "Failed to unprotect RTCP packet: size=" << len << ", type=" << type
                        << ", previous failure count: " << srtcp_failure_count_;
    }
    ++srtcp_failure_count_;
    SignalSrtcpUnprotectFailed(srtcp_failure_count_);
    return;
  }
  packet.SetSize(static_cast<size_t>(out_len));
  SignalRtcpPacketReceived(&packet, packet_time_us);
}

void SrtpTransport::OnNetworkRouteChanged(std::optional<rtc::NetworkRoute> route) {
  if (route) {
    int overhead = 0;
    if (IsSrtpActive() && GetSrtpOverhead(&overhead)) route->packet_overhead += overhead;
  }
  SignalNetworkRouteChanged(std::move(route));
}

void SrtpTransport::OnWritableState(rtc::PacketTransportInternal* /*transport*/) {
  SignalWritableState(IsWritable(true) && IsWritable(false));
}

}  // namespace webrtc
