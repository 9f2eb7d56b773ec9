#include "webrtc/api/transport/stun.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstring>

namespace cricket {

const char STUN_ERROR_REASON_BAD_REQUEST[] = "Bad Request";
const char STUN_ERROR_REASON_UNAUTHORIZED[] = "Unauthorized";
const char STUN_ERROR_REASON_ROLE_CONFLICT[] = "Role Conflict";
const char STUN_ERROR_REASON_SERVER_ERROR[] = "Server Error";

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
}
void Set16(std::string* out, size_t at, uint16_t v) {
  (*out)[at] = static_cast<char>(v >> 8);
  (*out)[at + 1] = static_cast<char>(v & 0xFF);
}

std::string HmacSha1(const std::string& key, const uint8_t* data, size_t len) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data, len, md, &md_len))
    return std::string();
  return std::string(reinterpret_cast<char*>(md), md_len);
}

uint32_t Crc32(const uint8_t* data, size_t len) {
  uLong crc = crc32(0L, Z_NULL, 0);
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(len)));
}

// Walks the attributes of a raw message whose header was checked; calls
// `visit(type, offset_of_attribute, value_len)` until it returns false.
// Returns false when an attribute runs past the end.
template <typename F>
bool WalkAttributes(const uint8_t* data, size_t size, F visit) {
  size_t pos = kStunHeaderSize;
  while (pos + 4 <= size) {
    uint16_t type = Get16(data + pos);
    uint16_t len = Get16(data + pos + 2);
    size_t padded = (static_cast<size_t>(len) + 3) & ~size_t{3};
    if (padded > size - pos - 4) return false;
    if (!visit(type, pos, len)) return true;
    pos += 4 + padded;
  }
  return pos == size;
}

bool HeaderLooksValid(const uint8_t* data, size_t size) {
  if (size < kStunHeaderSize || (size % 4) != 0) return false;
  if ((data[0] & 0xC0) != 0) return false;
  if (Get16(data + 2) + kStunHeaderSize != size) return false;
  return Get32(data + 4) == kStunMagicCookie;
}

}  // namespace

std::unique_ptr<StunAttribute> StunAttribute::Create(uint16_t type) {
  switch (GetStunAttributeValueType(type)) {
    case STUN_VALUE_ADDRESS:
      return std::make_unique<StunAddressAttribute>(type);
    case STUN_VALUE_XOR_ADDRESS:
      return std::make_unique<StunXorAddressAttribute>(type);
    case STUN_VALUE_UINT32:
      return std::make_unique<StunUInt32Attribute>(type);
    case STUN_VALUE_UINT64:
      return std::make_unique<StunUInt64Attribute>(type);
    case STUN_VALUE_ERROR_CODE:
      return std::make_unique<StunErrorCodeAttribute>(type);
    case STUN_VALUE_UINT16_LIST:
      return std::make_unique<StunUInt16ListAttribute>(type);
    case STUN_VALUE_BYTE_STRING:
    case STUN_VALUE_UNKNOWN:
      return std::make_unique<StunByteStringAttribute>(type);
  }
  return nullptr;
}

StunAttributeValueType GetStunAttributeValueType(uint16_t type) {
  switch (type) {
    case STUN_ATTR_MAPPED_ADDRESS:
    case STUN_ATTR_ALTERNATE_SERVER:
      return STUN_VALUE_ADDRESS;
    case STUN_ATTR_XOR_MAPPED_ADDRESS:
    case STUN_ATTR_XOR_PEER_ADDRESS:
    case STUN_ATTR_XOR_RELAYED_ADDRESS:
      return STUN_VALUE_XOR_ADDRESS;
    case STUN_ATTR_LIFETIME:
    case STUN_ATTR_CHANNEL_NUMBER:
    case STUN_ATTR_REQUESTED_TRANSPORT:
    case STUN_ATTR_PRIORITY:
    case STUN_ATTR_FINGERPRINT:
    case STUN_ATTR_NOMINATION:
    case STUN_ATTR_NETWORK_INFO:
    case STUN_ATTR_RETRANSMIT_COUNT:
      return STUN_VALUE_UINT32;
    case STUN_ATTR_ICE_CONTROLLED:
    case STUN_ATTR_ICE_CONTROLLING:
      return STUN_VALUE_UINT64;
    case STUN_ATTR_USERNAME:
    case STUN_ATTR_MESSAGE_INTEGRITY:
    case STUN_ATTR_DATA:
    case STUN_ATTR_REALM:
    case STUN_ATTR_NONCE:
    case STUN_ATTR_USE_CANDIDATE:
    case STUN_ATTR_SOFTWARE:
    case STUN_ATTR_STANDBY_LINK:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_ERROR_CODE:
      return STUN_VALUE_ERROR_CODE;
    case STUN_ATTR_UNKNOWN_ATTRIBUTES:
      return STUN_VALUE_UINT16_LIST;
    default:
      return STUN_VALUE_UNKNOWN;
  }
}

// ---- address ----

StunAddressAttribute::StunAddressAttribute(uint16_t type, const rtc::SocketAddress& addr)
    : StunAttribute(type), address_(addr) {}

uint16_t StunAddressAttribute::length() const {
  return address_.family() == AF_INET6 ? 20 : 8;
}

namespace {

bool ReadAddress(const uint8_t* data, size_t len, const uint8_t* mask16, uint16_t port_mask,
                 rtc::SocketAddress* out) {
  if (len < 4) return false;
  uint8_t family = data[1];
  uint16_t port = Get16(data + 2) ^ port_mask;
  if (family == 0x01) {
    if (len != 8) return false;
    in_addr a;
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = data[4 + i] ^ (mask16 ? mask16[i] : 0);
    std::memcpy(&a, b, 4);
    *out = rtc::SocketAddress(rtc::IPAddress(a), port);
    return true;
  }
  if (family == 0x02) {
    if (len != 20) return false;
    in6_addr a;
    uint8_t b[16];
    for (int i = 0; i < 16; ++i) b[i] = data[4 + i] ^ (mask16 ? mask16[i] : 0);
    std::memcpy(&a, b, 16);
    *out = rtc::SocketAddress(rtc::IPAddress(a), port);
    return true;
  }
  return false;
}

void WriteAddress(std::string* out, const rtc::SocketAddress& addr, const uint8_t* mask16,
                  uint16_t port_mask) {
  const rtc::IPAddress& ip = addr.ipaddr();
  bool v6 = ip.family() == AF_INET6;
  out->push_back(0);
  out->push_back(v6 ? 0x02 : 0x01);
  Put16(out, static_cast<uint16_t>(addr.port() ^ port_mask));
  uint8_t b[16] = {};
  if (v6) {
    in6_addr a = ip.ipv6_address();
    std::memcpy(b, &a, 16);
  } else {
    in_addr a = ip.ipv4_address();
    std::memcpy(b, &a, 4);
  }
  size_t n = v6 ? 16 : 4;
  for (size_t i = 0; i < n; ++i) out->push_back(static_cast<char>(b[i] ^ (mask16 ? mask16[i] : 0)));
}

void XorMask(const StunMessage& owner, uint8_t mask[16]) {
  mask[0] = 0x21;
  mask[1] = 0x12;
  mask[2] = 0xA4;
  mask[3] = 0x42;
  const std::string& id = owner.transaction_id();
  for (size_t i = 0; i < 12; ++i) mask[4 + i] = i < id.size() ? static_cast<uint8_t>(id[i]) : 0;
}

}  // namespace

bool StunAddressAttribute::Read(const uint8_t* data, size_t len, const StunMessage&) {
  return ReadAddress(data, len, nullptr, 0, &address_);
}

void StunAddressAttribute::Write(std::string* out, const StunMessage&) const {
  WriteAddress(out, address_, nullptr, 0);
}

bool StunXorAddressAttribute::Read(const uint8_t* data, size_t len, const StunMessage& owner) {
  uint8_t mask[16];
  XorMask(owner, mask);
  return ReadAddress(data, len, mask, 0x2112, &address_);
}

void StunXorAddressAttribute::Write(std::string* out, const StunMessage& owner) const {
  uint8_t mask[16];
  XorMask(owner, mask);
  WriteAddress(out, address_, mask, 0x2112);
}

// ---- integers, bytes, error code, list ----

bool StunUInt32Attribute::Read(const uint8_t* data, size_t len, const StunMessage&) {
  if (len != 4) return false;
  bits_ = Get32(data);
  return true;
}
void StunUInt32Attribute::Write(std::string* out, const StunMessage&) const { Put32(out, bits_); }

bool StunUInt64Attribute::Read(const uint8_t* data, size_t len, const StunMessage&) {
  if (len != 8) return false;
  bits_ = (static_cast<uint64_t>(Get32(data)) << 32) | Get32(data + 4);
  return true;
}
void StunUInt64Attribute::Write(std::string* out, const StunMessage&) const {
  Put32(out, static_cast<uint32_t>(bits_ >> 32));
  Put32(out, static_cast<uint32_t>(bits_));
}

bool StunByteStringAttribute::Read(const uint8_t* data, size_t len, const StunMessage&) {
  bytes_.assign(reinterpret_cast<const char*>(data), len);
  return true;
}
void StunByteStringAttribute::Write(std::string* out, const StunMessage&) const {
  out->append(bytes_);
}

StunErrorCodeAttribute::StunErrorCodeAttribute(uint16_t type, int code, const std::string& reason)
    : StunAttribute(type),
      class_(static_cast<uint8_t>(code / 100)),
      number_(static_cast<uint8_t>(code % 100)),
      reason_(reason) {}

bool StunErrorCodeAttribute::Read(const uint8_t* data, size_t len, const StunMessage&) {
  if (len < 4) return false;
  class_ = data[2] & 0x07;
  number_ = data[3];
  reason_.assign(reinterpret_cast<const char*>(data + 4), len - 4);
  return true;
}
void StunErrorCodeAttribute::Write(std::string* out, const StunMessage&) const {
  out->push_back(0);
  out->push_back(0);
  out->push_back(static_cast<char>(class_ & 0x07));
  out->push_back(static_cast<char>(number_));
  out->append(reason_);
}

bool StunUInt16ListAttribute::Read(const uint8_t* data, size_t len, const StunMessage&) {
  if (len % 2 != 0) return false;
  values_.clear();
  for (size_t i = 0; i < len; i += 2) values_.push_back(Get16(data + i));
  return true;
}
void StunUInt16ListAttribute::Write(std::string* out, const StunMessage&) const {
  for (uint16_t v : values_) Put16(out, v);
}

// ---- message ----

StunMessage::StunMessage() : StunMessage(0) {}
StunMessage::StunMessage(uint16_t type) : type_(type), transaction_id_(GenerateTransactionId()) {}
StunMessage::StunMessage(uint16_t type, const std::string& transaction_id) : type_(type) {
  if (!SetTransactionID(transaction_id)) transaction_id_ = GenerateTransactionId();
}
StunMessage::~StunMessage() = default;

bool StunMessage::SetTransactionID(const std::string& id) {
  if (id.size() != kStunTransactionIdLength) return false;
  transaction_id_ = id;
  return true;
}

std::string StunMessage::TransactionIdHex() const {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : transaction_id_) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

size_t StunMessage::length() const {
  size_t len = 0;
  for (const auto& a : attrs_) len += 4 + ((static_cast<size_t>(a->length()) + 3) & ~size_t{3});
  return len;
}

const StunAttribute* StunMessage::GetAttribute(uint16_t type) const {
  for (const auto& a : attrs_) {
    if (a->type() == type) return a.get();
  }
  return nullptr;
}

const StunAddressAttribute* StunMessage::GetAddress(uint16_t type) const {
  const StunAttribute* a = GetAttribute(type);
  if (!a) return nullptr;
  if (a->value_type() != STUN_VALUE_ADDRESS && a->value_type() != STUN_VALUE_XOR_ADDRESS)
    return nullptr;
  return static_cast<const StunAddressAttribute*>(a);
}

const StunUInt32Attribute* StunMessage::GetUInt32(uint16_t type) const {
  const StunAttribute* a = GetAttribute(type);
  return a && a->value_type() == STUN_VALUE_UINT32 ? static_cast<const StunUInt32Attribute*>(a)
                                                   : nullptr;
}

const StunUInt64Attribute* StunMessage::GetUInt64(uint16_t type) const {
  const StunAttribute* a = GetAttribute(type);
  return a && a->value_type() == STUN_VALUE_UINT64 ? static_cast<const StunUInt64Attribute*>(a)
                                                   : nullptr;
}

const StunByteStringAttribute* StunMessage::GetByteString(uint16_t type) const {
  const StunAttribute* a = GetAttribute(type);
  return a && a->value_type() == STUN_VALUE_BYTE_STRING
             ? static_cast<const StunByteStringAttribute*>(a)
             : nullptr;
}

const StunErrorCodeAttribute* StunMessage::GetErrorCode() const {
  const StunAttribute* a = GetAttribute(STUN_ATTR_ERROR_CODE);
  return a && a->value_type() == STUN_VALUE_ERROR_CODE
             ? static_cast<const StunErrorCodeAttribute*>(a)
             : nullptr;
}

int StunMessage::GetErrorCodeValue() const {
  const StunErrorCodeAttribute* e = GetErrorCode();
  return e ? e->code() : 0;
}

void StunMessage::AddAttribute(std::unique_ptr<StunAttribute> attr) {
  attrs_.push_back(std::move(attr));
}

void StunMessage::AddMessageIntegrity(const std::string& key) {
  auto mi = std::make_unique<StunByteStringAttribute>(STUN_ATTR_MESSAGE_INTEGRITY,
                                                      std::string(kStunMessageIntegritySize, '\0'));
  StunByteStringAttribute* raw = mi.get();
  attrs_.push_back(std::move(mi));
  std::string bytes = Write();
  std::string hmac = HmacSha1(key, reinterpret_cast<const uint8_t*>(bytes.data()),
                              bytes.size() - 4 - kStunMessageIntegritySize);
  raw->CopyBytes(hmac);
}

void StunMessage::AddFingerprint() {
  auto fp = std::make_unique<StunUInt32Attribute>(STUN_ATTR_FINGERPRINT, 0);
  StunUInt32Attribute* raw = fp.get();
  attrs_.push_back(std::move(fp));
  std::string bytes = Write();
  raw->SetValue(Crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 8) ^
                kStunFingerprintXor);
}

bool StunMessage::ValidateMessageIntegrity(const std::string& key) const {
  std::string bytes = Write();
  return ValidateMessageIntegrity(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), key);
}

bool StunMessage::Read(const uint8_t* data, size_t size) {
  attrs_.clear();
  if (!data || !HeaderLooksValid(data, size)) return false;
  type_ = Get16(data);
  transaction_id_.assign(reinterpret_cast<const char*>(data + 8), kStunTransactionIdLength);
  size_t pos = kStunHeaderSize;
  while (pos < size) {
    if (size - pos < 4) return false;
    uint16_t type = Get16(data + pos);
    uint16_t len = Get16(data + pos + 2);
    size_t padded = (static_cast<size_t>(len) + 3) & ~size_t{3};
    if (padded > size - pos - 4) return false;
    std::unique_ptr<StunAttribute> attr = StunAttribute::Create(type);
    if (!attr || !attr->Read(data + pos + 4, len, *this)) return false;
    if (padded != len) {
      attr->set_padding(std::string(reinterpret_cast<const char*>(data + pos + 4 + len),
                                    padded - len));
    }
    attrs_.push_back(std::move(attr));
    pos += 4 + padded;
  }
  return true;
}

void StunMessage::Write(std::string* out) const {
  out->clear();
  Put16(out, type_);
  Put16(out, static_cast<uint16_t>(length()));
  Put32(out, kStunMagicCookie);
  out->append(transaction_id_);
  for (const auto& a : attrs_) {
    Put16(out, a->type());
    uint16_t len = a->length();
    Put16(out, len);
    size_t before = out->size();
    a->Write(out, *this);
    // A value that came out at a different length than announced would
    // break the framing; pad or cut to the announced length.
    out->resize(before + len, '\0');
    size_t pad = ((static_cast<size_t>(len) + 3) & ~size_t{3}) - len;
    if (a->padding().size() == pad) {
      out->append(a->padding());
    } else {
      out->append(pad, '\0');
    }
  }
}

bool StunMessage::ValidateMessageIntegrity(const uint8_t* data, size_t size,
                                           const std::string& key) {
  if (!data || !HeaderLooksValid(data, size)) return false;
  size_t mi_pos = 0;
  bool found = false;
  bool well_formed = WalkAttributes(data, size, [&](uint16_t type, size_t pos, uint16_t len) {
    if (type == STUN_ATTR_MESSAGE_INTEGRITY) {
      if (len != kStunMessageIntegritySize) return false;
      mi_pos = pos;
      found = true;
      return false;
    }
    return true;
  });
  if (!well_formed || !found) return false;
  std::string copy(reinterpret_cast<const char*>(data), mi_pos);
  Set16(&copy, 2, static_cast<uint16_t>(mi_pos - kStunHeaderSize + 4 + kStunMessageIntegritySize));
  std::string hmac = HmacSha1(key, reinterpret_cast<const uint8_t*>(copy.data()), copy.size());
  if (hmac.size() != kStunMessageIntegritySize) return false;
  return CRYPTO_memcmp(hmac.data(), data + mi_pos + 4, kStunMessageIntegritySize) == 0;
}

bool StunMessage::ValidateFingerprint(const uint8_t* data, size_t size) {
  if (!data || size < kStunHeaderSize + 8 || !HeaderLooksValid(data, size)) return false;
  size_t fp = size - 8;
  if (Get16(data + fp) != STUN_ATTR_FINGERPRINT || Get16(data + fp + 2) != 4) return false;
  // The fingerprint must be the last attribute of a well-formed list.
  bool reaches = false;
  bool ok = WalkAttributes(data, size, [&](uint16_t, size_t pos, uint16_t) {
    if (pos == fp) reaches = true;
    return true;
  });
  if (!ok || !reaches) return false;
  return (Crc32(data, fp) ^ kStunFingerprintXor) == Get32(data + fp + 4);
}

std::string StunMessage::MakeLongTermKey(const std::string& username, const std::string& realm,
                                         const std::string& password) {
  std::string input = username + ":" + realm + ":" + password;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (!EVP_Digest(input.data(), input.size(), md, &md_len, EVP_md5(), nullptr)) return std::string();
  OPENSSL_cleanse(input.data(), input.size());
  return std::string(reinterpret_cast<char*>(md), md_len);
}

std::string StunMessage::GenerateTransactionId() {
  std::string id(kStunTransactionIdLength, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(id.data()), static_cast<int>(id.size())) != 1) {
    // The generator failed; an all-zero id still gets matched by the
    // request manager but is never silently reused as a secret.
    std::memset(id.data(), 0, id.size());
  }
  return id;
}

std::string CreateRandomIceString(size_t length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes(length, '\0');
  if (length && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()),
                           static_cast<int>(length)) != 1) {
    return std::string();
  }
  std::string out(length, 'A');
  for (size_t i = 0; i < length; ++i) out[i] = kAlphabet[static_cast<uint8_t>(bytes[i]) & 63];
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return out;
}

uint64_t CreateRandomUint64() {
  uint64_t v = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof(v)) != 1) return 0;
  return v;
}

bool IsStunPacket(const uint8_t* data, size_t size) {
  return data && size >= kStunHeaderSize && (data[0] & 0xC0) == 0 &&
         Get32(data + 4) == kStunMagicCookie;
}

}  // namespace cricket
