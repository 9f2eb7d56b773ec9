#pragma once

// webrtc::SrtpTransport: the RTP transport with SRTP (RFC 3711). Sends are
// protected in place and refused while no keys are set; received packets
// are unprotected in place, and a packet that fails is dropped and counted
// (never passed on in the clear). Keys come from SDES crypto attributes
// (SetSrtpSendKey/SetSrtpReceiveKey), from a transport that holds its own,
// or from DTLS-SRTP (DtlsSrtpTransport). Keys never reach a log.
//
// Network thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"

namespace cricket {
class SrtpSession;
}

namespace webrtc {

class SrtpTransport : public RtpTransport {
 public:
  // Shortest interval between two unprotect-failure log lines.
  static constexpr int64_t kFailureLogIntervalMs = 1000;

  explicit SrtpTransport(bool rtcp_mux_enabled);
  ~SrtpTransport() override;

  RTCError SetSrtpSendKey(const cricket::CryptoParams& params) override;
  RTCError SetSrtpReceiveKey(const cricket::CryptoParams& params) override;
  bool IsWritable(bool rtcp) const override;
  bool SendRtpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                     int flags) override;
  bool SendRtcpPacket(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                      int flags) override;
  bool IsSrtpActive() const override;

  // Keys are the master key followed by the master salt.
  bool SetRtpParams(int send_cs, const uint8_t* send_key, int send_key_len,
                    const std::vector<int>& send_extension_ids, int recv_cs,
                    const uint8_t* recv_key, int recv_key_len,
                    const std::vector<int>& recv_extension_ids);
  bool SetRtcpParams(int send_cs, const uint8_t* send_key, int send_key_len,
                     const std::vector<int>& send_extension_ids, int recv_cs,
                     const uint8_t* recv_key, int recv_key_len,
                     const std::vector<int>& recv_extension_ids);
  void ResetParams();
  void ResetParamsWithoutNotify();

  void EnableExternalAuth();
  bool IsExternalAuthEnabled() const { return external_auth_enabled_; }
  bool IsExternalAuthActive() const;
  bool GetRtpAuthParams(uint8_t** key, int* key_len, int* tag_len);
  bool GetSrtpOverhead(int* srtp_overhead) const;

  bool ProtectRtp(void* data, int in_len, int max_len, int* out_len);
  bool ProtectRtcp(void* data, int in_len, int max_len, int* out_len);
  bool UnprotectRtp(void* data, int in_len, int* out_len);
  bool UnprotectRtcp(void* data, int in_len, int* out_len);

  int srtp_failure_count() const { return srtp_failure_count_; }
  int srtcp_failure_count() const { return srtcp_failure_count_; }
  void set_content_name(const std::string& name) { content_name_ = name; }
  void CacheRtpAbsSendTimeHeaderExtension(int id) { rtp_abs_sendtime_extn_id_ = id; }
  int rtp_abs_sendtime_extn_id() const { return rtp_abs_sendtime_extn_id_; }

 protected:
  void MaybeUpdateWritableState();
  void OnNetworkRouteChanged(std::optional<rtc::NetworkRoute> route) override;
  void OnRtpPacketReceived(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us) override;
  void OnRtcpPacketReceived(rtc::CopyOnWriteBuffer packet, int64_t packet_time_us) override;
  void OnWritableState(rtc::PacketTransportInternal* transport) override;

 private:
  RTCError SetSdesKey(bool send, const cricket::CryptoParams& params);
  bool SendRtpInner(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                    int flags);
  bool SendRtcpInner(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                     int flags);
  bool SendProcessed(rtc::CopyOnWriteBuffer* packet, const rtc::PacketOptions& options,
                     int flags, bool rtcp);
  void ResetSessions();
  // Whether a failure line may be written now (at most one a second).
  bool FailureLogDue();

  std::string content_name_;
  std::unique_ptr<cricket::SrtpSession> send_session_;
  std::unique_ptr<cricket::SrtpSession> recv_session_;
  std::unique_ptr<cricket::SrtpSession> send_rtcp_session_;
  std::unique_ptr<cricket::SrtpSession> recv_rtcp_session_;
  std::optional<cricket::CryptoParams> send_params_;
  std::optional<cricket::CryptoParams> recv_params_;
  std::optional<int> send_cipher_suite_;
  std::optional<int> recv_cipher_suite_;
  std::vector<uint8_t> send_key_;
  std::vector<uint8_t> recv_key_;
  bool writable_ = false;
  bool external_auth_enabled_ = false;
  int rtp_abs_sendtime_extn_id_ = -1;
  int srtp_failure_count_ = 0;
  int srtcp_failure_count_ = 0;
  int64_t last_failure_log_ms_ = -1;
};

}  // namespace webrtc
