// STUN messages for fuzz targets that drive connectivity checks: the
// attributes come from the input, and the harness fills in what random bytes
// never guess (the magic cookie, the transaction id of the last check sent,
// MESSAGE-INTEGRITY with the local or the remote password, FINGERPRINT).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "webrtc/api/transport/stun.h"

namespace fuzz_support {

using namespace cricket;

struct Credentials {
  std::string local_ufrag;
  std::string local_pwd;
  std::string remote_ufrag;
  std::string remote_pwd;
};

inline void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v & 0xFF));
}
inline void Put32(std::string* out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
}
inline void SetLength(std::string* msg, size_t body) {
  (*msg)[2] = static_cast<char>(body >> 8);
  (*msg)[3] = static_cast<char>(body & 0xFF);
}

inline std::string Username(FuzzedDataProvider& in, const Credentials& c) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return c.local_ufrag + ":" + c.remote_ufrag;
    case 1:
      return c.remote_ufrag + ":" + c.local_ufrag;
    case 2:
      return c.local_ufrag + ":" + in.ConsumeRandomLengthString(12);
    case 3:
      return c.local_ufrag;
    case 4:
      return c.local_ufrag + ":";
    default:
      return in.ConsumeRandomLengthString(40);
  }
}

// One attribute: a known ICE attribute with a fitting or a fuzzed value, or
// any type with any value.
inline void AddAttribute(FuzzedDataProvider& in, const Credentials& c, std::string* body) {
  static constexpr uint16_t kTypes[] = {
      STUN_ATTR_USERNAME,           STUN_ATTR_PRIORITY,        STUN_ATTR_USE_CANDIDATE,
      STUN_ATTR_ICE_CONTROLLED,     STUN_ATTR_ICE_CONTROLLING, STUN_ATTR_XOR_MAPPED_ADDRESS,
      STUN_ATTR_MAPPED_ADDRESS,     STUN_ATTR_ERROR_CODE,      STUN_ATTR_NOMINATION,
      STUN_ATTR_NETWORK_INFO,       STUN_ATTR_STANDBY_LINK,    STUN_ATTR_RETRANSMIT_COUNT,
      STUN_ATTR_UNKNOWN_ATTRIBUTES, STUN_ATTR_SOFTWARE};
  const uint16_t type =
      in.ConsumeBool() ? in.PickValueInArray(kTypes) : in.ConsumeIntegral<uint16_t>();
  std::string value;
  const bool shaped = in.ConsumeBool();
  if (shaped && type == STUN_ATTR_USERNAME) {
    value = Username(in, c);
  } else if (shaped && (type == STUN_ATTR_ICE_CONTROLLED || type == STUN_ATTR_ICE_CONTROLLING)) {
    Put32(&value, in.ConsumeIntegral<uint32_t>());
    Put32(&value, in.ConsumeIntegral<uint32_t>());
  } else if (shaped && (type == STUN_ATTR_XOR_MAPPED_ADDRESS || type == STUN_ATTR_MAPPED_ADDRESS)) {
    const bool v6 = in.ConsumeBool();
    Put16(&value, v6 ? 2 : 1);
    Put16(&value, in.ConsumeIntegral<uint16_t>());
    value += in.ConsumeBytesAsString(v6 ? 16 : 4);
  } else if (shaped && type == STUN_ATTR_ERROR_CODE) {
    const int code = in.ConsumeIntegralInRange<int>(300, 699);
    Put16(&value, 0);
    value.push_back(static_cast<char>(code / 100));
    value.push_back(static_cast<char>(code % 100));
    value += in.ConsumeRandomLengthString(16);
  } else if (shaped) {
    value = in.ConsumeBytesAsString(4);
  } else {
    value = in.ConsumeRandomLengthString(48);
  }
  Put16(body, type);
  Put16(body, static_cast<uint16_t>(value.size()));
  *body += value;
  body->append((4 - value.size() % 4) % 4, '\0');
}

// A STUN message with the cookie, a transaction id and the checks filled in.
inline std::string BuildMessage(FuzzedDataProvider& in, const Credentials& c,
                                const std::string& last_check_id) {
  static constexpr uint16_t kTypes[] = {STUN_BINDING_REQUEST, STUN_BINDING_RESPONSE,
                                        STUN_BINDING_ERROR_RESPONSE, STUN_BINDING_INDICATION};
  const uint16_t type = in.ConsumeIntegralInRange<int>(0, 7) != 0
                            ? in.PickValueInArray(kTypes)
                            : static_cast<uint16_t>(in.ConsumeIntegral<uint16_t>() & 0x3FFF);
  std::string txid;
  if (!last_check_id.empty() && in.ConsumeBool()) {
    txid = last_check_id;
  } else {
    txid = in.ConsumeBytesAsString(kStunTransactionIdLength);
    txid.resize(kStunTransactionIdLength, '\0');
  }
  std::string body;
  const int attributes = in.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < attributes; ++i) AddAttribute(in, c, &body);

  std::string msg;
  Put16(&msg, type);
  Put16(&msg, 0);
  Put32(&msg, kStunMagicCookie);
  msg += txid;
  msg += body;
  // 0: no integrity, 1: the local password, 2: the remote one, 3: a wrong one.
  const int integrity = in.ConsumeIntegralInRange<int>(0, 3);
  if (integrity != 0) {
    const std::string key = integrity == 1 ? c.local_pwd : integrity == 2 ? c.remote_pwd : "wrong";
    SetLength(&msg, msg.size() - kStunHeaderSize + 24);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac, &mac_len);
    Put16(&msg, STUN_ATTR_MESSAGE_INTEGRITY);
    Put16(&msg, 20);
    msg.append(reinterpret_cast<const char*>(mac), 20);
  }
  SetLength(&msg, msg.size() - kStunHeaderSize);
  if (in.ConsumeIntegralInRange<int>(0, 7) != 0) {
    SetLength(&msg, msg.size() - kStunHeaderSize + 8);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(msg.data()), static_cast<uInt>(msg.size()));
    Put16(&msg, STUN_ATTR_FINGERPRINT);
    Put16(&msg, 4);
    Put32(&msg, static_cast<uint32_t>(crc) ^ 0x5354554Eu);
  }
  return msg;
}

}  // namespace fuzz_support
