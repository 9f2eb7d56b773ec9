#pragma once

// cricket::SrtpSession: one direction's SRTP and SRTCP context (RFC 3711)
// on libsrtp 2. A send session protects, a receive session unprotects; both
// work in place on the caller's buffer. Header extensions whose ids are
// given at keying are encrypted too (RFC 6904).
//
// The library is initialised once per process (InitSrtpLibrary, called by
// the first session) and never shut down. A session is used by one thread
// at a time (its transport's network thread). Keys are never logged.

#include <cstddef>
#include <cstdint>
#include <vector>

struct srtp_ctx_t_;

namespace cricket {

// Initialises libsrtp once for the process; true when it is ready.
bool InitSrtpLibrary();

class SrtpSession {
 public:
  SrtpSession();
  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  // Keys a new session: `key` is the master key followed by the master salt,
  // exactly as long as the suite needs (rtc::GetSrtpKeyAndSaltLengths).
  // False for an unknown suite, a wrong length or a session already keyed.
  bool SetSend(int crypto_suite, const uint8_t* key, size_t len,
               const std::vector<int>& extension_ids);
  bool SetRecv(int crypto_suite, const uint8_t* key, size_t len,
               const std::vector<int>& extension_ids);
  // Re-keys a keyed session of the same direction (srtp_update).
  bool UpdateSend(int crypto_suite, const uint8_t* key, size_t len,
                  const std::vector<int>& extension_ids);
  bool UpdateRecv(int crypto_suite, const uint8_t* key, size_t len,
                  const std::vector<int>& extension_ids);

  // Protect in place; `max_len` is the buffer's capacity, which must leave
  // room for the trailer. `index` gets the packet's 48-bit SRTP index.
  bool ProtectRtp(void* data, int in_len, int max_len, int* out_len);
  bool ProtectRtp(void* data, int in_len, int max_len, int* out_len, int64_t* index);
  bool ProtectRtcp(void* data, int in_len, int max_len, int* out_len);
  // Unprotect in place; false (buffer contents undefined) on any failure:
  // bad tag, replay, malformed packet, unkeyed session.
  bool UnprotectRtp(void* data, int in_len, int* out_len);
  bool UnprotectRtcp(void* data, int in_len, int* out_len);

  // Bytes added to an RTP packet by protection; 0 before keying.
  int GetSrtpOverhead() const { return rtp_auth_tag_len_; }
  int GetSrtcpOverhead() const { return session_ ? rtcp_auth_tag_len_ + kSrtcpIndexLen : 0; }
  int crypto_suite() const { return crypto_suite_; }
  bool keyed() const { return session_ != nullptr; }

  // libsrtp 2 as packaged has no hook for authenticating RTP outside the
  // session: external authentication never becomes active and there are
  // no authentication parameters to hand out.
  void EnableExternalAuth() { external_auth_enabled_ = true; }
  bool IsExternalAuthEnabled() const { return external_auth_enabled_; }
  bool IsExternalAuthActive() const { return false; }
  bool GetRtpAuthParams(uint8_t** key, int* key_len, int* tag_len);

  // Replay window of receive sessions (packets).
  static constexpr unsigned long kReplayWindowSize = 1024;
  static constexpr int kSrtcpIndexLen = 4;

 private:
  bool SetKey(int type, int crypto_suite, const uint8_t* key, size_t len,
              const std::vector<int>& extension_ids);
  bool UpdateKey(int type, int crypto_suite, const uint8_t* key, size_t len,
                 const std::vector<int>& extension_ids);
  bool DoSetKey(int type, int crypto_suite, const uint8_t* key, size_t len,
                const std::vector<int>& extension_ids, bool update);

  srtp_ctx_t_* session_ = nullptr;
  int crypto_suite_ = 0;
  int rtp_auth_tag_len_ = 0;
  int rtcp_auth_tag_len_ = 0;
  bool external_auth_enabled_ = false;
};

}  // namespace cricket
