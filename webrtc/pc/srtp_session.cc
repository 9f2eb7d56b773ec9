#include "webrtc/pc/srtp_session.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"

namespace cricket {
namespace {

constexpr int kSrtpSessionRtpHeaderLen = 12;
constexpr int kSrtpSessionRtcpHeaderLen = 8;

// Policy of one suite; false for a suite the session does not offer.
bool SrtpPolicyForSuite(int crypto_suite, srtp_policy_t* policy) {
  srtp_profile_t profile;
  switch (crypto_suite) {
    case rtc::kSrtpAes128CmSha1_80:
      profile = srtp_profile_aes128_cm_sha1_80;
      break;
    case rtc::kSrtpAes128CmSha1_32:
      profile = srtp_profile_aes128_cm_sha1_32;
      break;
    case rtc::kSrtpAeadAes128Gcm:
      profile = srtp_profile_aead_aes_128_gcm;
      break;
    case rtc::kSrtpAeadAes256Gcm:
      profile = srtp_profile_aead_aes_256_gcm;
      break;
    default:
      return false;
  }
  return srtp_crypto_policy_set_from_profile_for_rtp(&policy->rtp, profile) ==
             srtp_err_status_ok &&
         srtp_crypto_policy_set_from_profile_for_rtcp(&policy->rtcp, profile) ==
             srtp_err_status_ok;
}

}  // namespace

bool InitSrtpLibrary() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    const srtp_err_status_t err = srtp_init();
    ready = err == srtp_err_status_ok;
    if (!ready) RTC_LOG(LS_ERROR) << "Failed to init SRTP, err=" << static_cast<int>(err);
  });
  return ready;
}

SrtpSession::SrtpSession() = default;

SrtpSession::~SrtpSession() {
  if (session_) srtp_dealloc(session_);
}

bool SrtpSession::SetSend(int crypto_suite, const uint8_t* key, size_t len,
                          const std::vector<int>& extension_ids) {
  return SetKey(ssrc_any_outbound, crypto_suite, key, len, extension_ids);
}

bool SrtpSession::SetRecv(int crypto_suite, const uint8_t* key, size_t len,
                          const std::vector<int>& extension_ids) {
  return SetKey(ssrc_any_inbound, crypto_suite, key, len, extension_ids);
}

bool SrtpSession::UpdateSend(int crypto_suite, const uint8_t* key, size_t len,
                             const std::vector<int>& extension_ids) {
  return UpdateKey(ssrc_any_outbound, crypto_suite, key, len, extension_ids);
}

bool SrtpSession::UpdateRecv(int crypto_suite, const uint8_t* key, size_t len,
                             const std::vector<int>& extension_ids) {
  return UpdateKey(ssrc_any_inbound, crypto_suite, key, len, extension_ids);
}

bool SrtpSession::SetKey(int type, int crypto_suite, const uint8_t* key, size_t len,
                         const std::vector<int>& extension_ids) {
  if (session_) {
    RTC_LOG(LS_ERROR) << "Failed to create SRTP session: SRTP session already created";
    return false;
  }
  return DoSetKey(type, crypto_suite, key, len, extension_ids, false);
}

bool SrtpSession::UpdateKey(int type, int crypto_suite, const uint8_t* key, size_t len,
                            const std::vector<int>& extension_ids) {
  if (!session_) {
    RTC_LOG(LS_ERROR) << "Failed to update non-existing SRTP session";
    return false;
  }
  return DoSetKey(type, crypto_suite, key, len, extension_ids, true);
}

bool SrtpSession::DoSetKey(int type, int crypto_suite, const uint8_t* key, size_t len,
                           const std::vector<int>& extension_ids, bool update) {
  if (!InitSrtpLibrary()) return false;
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  if (!SrtpPolicyForSuite(crypto_suite, &policy)) {
    RTC_LOG(LS_WARNING) << "Failed to create SRTP session: unsupported cipher_suite "
                        << crypto_suite;
    return false;
  }
  int key_len = 0;
  int salt_len = 0;
  if (!rtc::GetSrtpKeyAndSaltLengths(crypto_suite, &key_len, &salt_len) || key == nullptr ||
      len != static_cast<size_t>(key_len + salt_len)) {
    RTC_LOG(LS_WARNING) << "Failed to create SRTP session: invalid key";
    return false;
  }
  policy.ssrc.type = static_cast<srtp_ssrc_type_t>(type);
  policy.ssrc.value = 0;
  policy.key = const_cast<uint8_t*>(key);
  policy.window_size = kReplayWindowSize;
  // Retransmissions reuse sequence numbers on the send side.
  policy.allow_repeat_tx = 1;
  std::vector<int> ids(extension_ids);
  if (!ids.empty()) {
    policy.enc_xtn_hdr = ids.data();
    policy.enc_xtn_hdr_count = static_cast<int>(ids.size());
  }
  policy.next = nullptr;

  srtp_err_status_t err;
  if (update) {
    if (crypto_suite != crypto_suite_) {
      // libsrtp keeps the stream's cipher on update: a new suite is a new session.
      srtp_t fresh = nullptr;
      err = srtp_create(&fresh, &policy);
      if (err == srtp_err_status_ok) {
        srtp_dealloc(session_);
        session_ = fresh;
      }
    } else {
      err = srtp_update(session_, &policy);
    }
  } else {
    err = srtp_create(&session_, &policy);
    if (err != srtp_err_status_ok) session_ = nullptr;
  }
  if (err != srtp_err_status_ok) {
    RTC_LOG(LS_ERROR) << "Failed to " << (update ? "update" : "create")
                      << " SRTP session, err=" << static_cast<int>(err);
    return false;
  }
  crypto_suite_ = crypto_suite;
  rtp_auth_tag_len_ = policy.rtp.auth_tag_len;
  rtcp_auth_tag_len_ = policy.rtcp.auth_tag_len;
  return true;
}

bool SrtpSession::ProtectRtp(void* data, int in_len, int max_len, int* out_len) {
  if (!session_) {
    RTC_LOG(LS_WARNING) << "Failed to protect SRTP packet: no SRTP Session";
    return false;
  }
  // libsrtp writes the tag right after the packet.
  if (data == nullptr || in_len < kSrtpSessionRtpHeaderLen ||
      max_len < in_len + rtp_auth_tag_len_) {
    RTC_LOG(LS_WARNING) << "Failed to protect SRTP packet: The buffer length " << max_len
                        << " is less than the needed " << in_len + rtp_auth_tag_len_;
    return false;
  }
  int len = in_len;
  const srtp_err_status_t err = srtp_protect(session_, data, &len);
  if (err != srtp_err_status_ok) {
    RTC_LOG(LS_WARNING) << "Failed to protect SRTP packet, err=" << static_cast<int>(err);
    return false;
  }
  *out_len = len;
  return true;
}

bool SrtpSession::ProtectRtp(void* data, int in_len, int max_len, int* out_len,
                             int64_t* index) {
  if (!ProtectRtp(data, in_len, max_len, out_len)) return false;
  if (index == nullptr) return true;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const uint32_t ssrc = static_cast<uint32_t>(bytes[8]) << 24 |
                        static_cast<uint32_t>(bytes[9]) << 16 |
                        static_cast<uint32_t>(bytes[10]) << 8 | bytes[11];
  const uint16_t seq = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
  uint32_t roc = 0;
  if (srtp_get_stream_roc(session_, ssrc, &roc) != srtp_err_status_ok) return false;
  *index = static_cast<int64_t>(roc) << 16 | seq;
  return true;
}

bool SrtpSession::ProtectRtcp(void* data, int in_len, int max_len, int* out_len) {
  if (!session_) {
    RTC_LOG(LS_WARNING) << "Failed to protect SRTCP packet: no SRTP Session";
    return false;
  }
  const int needed = in_len + rtcp_auth_tag_len_ + kSrtcpIndexLen;
  if (data == nullptr || in_len < kSrtpSessionRtcpHeaderLen || max_len < needed) {
    RTC_LOG(LS_WARNING) << "Failed to protect SRTCP packet: The buffer length " << max_len
                        << " is less than the needed " << needed;
    return false;
  }
  int len = in_len;
  const srtp_err_status_t err = srtp_protect_rtcp(session_, data, &len);
  if (err != srtp_err_status_ok) {
    RTC_LOG(LS_WARNING) << "Failed to protect SRTCP packet, err=" << static_cast<int>(err);
    return false;
  }
  *out_len = len;
  return true;
}

bool SrtpSession::UnprotectRtp(void* data, int in_len, int* out_len) {
  if (!session_ || data == nullptr || in_len < kSrtpSessionRtpHeaderLen + rtp_auth_tag_len_) {
    return false;
  }
  int len = in_len;
  if (srtp_unprotect(session_, data, &len) != srtp_err_status_ok) return false;
  *out_len = len;
  return true;
}

bool SrtpSession::UnprotectRtcp(void* data, int in_len, int* out_len) {
  if (!session_ || data == nullptr ||
      in_len < kSrtpSessionRtcpHeaderLen + rtcp_auth_tag_len_ + kSrtcpIndexLen) {
    return false;
  }
  int len = in_len;
  if (srtp_unprotect_rtcp(session_, data, &len) != srtp_err_status_ok) return false;
  *out_len = len;
  return true;
}

bool SrtpSession::GetRtpAuthParams(uint8_t** /*key*/, int* /*key_len*/, int* /*tag_len*/) {
  return false;
}

}  // namespace cricket
