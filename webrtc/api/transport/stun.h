// STUN messages and attributes (RFC 5389 / RFC 8489) with the ICE
// attributes (RFC 8445) and the extensions the ICE transport speaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webrtc/rtc_base/socket_address.h"

namespace cricket {

enum StunMessageType : uint16_t {
  STUN_BINDING_REQUEST = 0x0001,
  STUN_BINDING_INDICATION = 0x0011,
  STUN_BINDING_RESPONSE = 0x0101,
  STUN_BINDING_ERROR_RESPONSE = 0x0111,
  TURN_ALLOCATE_REQUEST = 0x0003,
  TURN_ALLOCATE_RESPONSE = 0x0103,
  TURN_ALLOCATE_ERROR_RESPONSE = 0x0113,
  TURN_REFRESH_REQUEST = 0x0004,
  TURN_REFRESH_RESPONSE = 0x0104,
  TURN_REFRESH_ERROR_RESPONSE = 0x0114,
  TURN_SEND_INDICATION = 0x0016,
  TURN_DATA_INDICATION = 0x0017,
  TURN_CREATE_PERMISSION_REQUEST = 0x0008,
  TURN_CREATE_PERMISSION_RESPONSE = 0x0108,
  TURN_CREATE_PERMISSION_ERROR_RESPONSE = 0x0118,
  TURN_CHANNEL_BIND_REQUEST = 0x0009,
  TURN_CHANNEL_BIND_RESPONSE = 0x0109,
  TURN_CHANNEL_BIND_ERROR_RESPONSE = 0x0119,
};

enum StunAttributeType : uint16_t {
  STUN_ATTR_MAPPED_ADDRESS = 0x0001,
  STUN_ATTR_USERNAME = 0x0006,
  STUN_ATTR_MESSAGE_INTEGRITY = 0x0008,
  STUN_ATTR_ERROR_CODE = 0x0009,
  STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000a,
  STUN_ATTR_CHANNEL_NUMBER = 0x000c,
  STUN_ATTR_LIFETIME = 0x000d,
  STUN_ATTR_XOR_PEER_ADDRESS = 0x0012,
  STUN_ATTR_DATA = 0x0013,
  STUN_ATTR_REALM = 0x0014,
  STUN_ATTR_NONCE = 0x0015,
  STUN_ATTR_XOR_RELAYED_ADDRESS = 0x0016,
  STUN_ATTR_REQUESTED_TRANSPORT = 0x0019,
  STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
  STUN_ATTR_PRIORITY = 0x0024,
  STUN_ATTR_USE_CANDIDATE = 0x0025,
  STUN_ATTR_SOFTWARE = 0x8022,
  STUN_ATTR_ALTERNATE_SERVER = 0x8023,
  STUN_ATTR_FINGERPRINT = 0x8028,
  STUN_ATTR_ICE_CONTROLLED = 0x8029,
  STUN_ATTR_ICE_CONTROLLING = 0x802A,
  STUN_ATTR_NOMINATION = 0xC001,
  STUN_ATTR_NETWORK_INFO = 0xC057,
  STUN_ATTR_STANDBY_LINK = 0xC062,
  STUN_ATTR_RETRANSMIT_COUNT = 0xFF00,
};

enum StunAttributeValueType {
  STUN_VALUE_UNKNOWN,
  STUN_VALUE_ADDRESS,
  STUN_VALUE_XOR_ADDRESS,
  STUN_VALUE_UINT32,
  STUN_VALUE_UINT64,
  STUN_VALUE_BYTE_STRING,
  STUN_VALUE_ERROR_CODE,
  STUN_VALUE_UINT16_LIST,
};

enum StunErrorCode {
  STUN_ERROR_TRY_ALTERNATE = 300,
  STUN_ERROR_BAD_REQUEST = 400,
  STUN_ERROR_UNAUTHORIZED = 401,
  STUN_ERROR_UNKNOWN_ATTRIBUTE = 420,
  STUN_ERROR_STALE_CREDENTIALS = 430,
  STUN_ERROR_FORBIDDEN = 403,
  STUN_ERROR_ALLOCATION_MISMATCH = 437,
  STUN_ERROR_STALE_NONCE = 438,
  STUN_ERROR_WRONG_CREDENTIALS = 441,
  STUN_ERROR_UNSUPPORTED_PROTOCOL = 442,
  STUN_ERROR_ALLOCATION_QUOTA_REACHED = 486,
  STUN_ERROR_ROLE_CONFLICT = 487,
  STUN_ERROR_SERVER_ERROR = 500,
  STUN_ERROR_INSUFFICIENT_CAPACITY = 508,
  STUN_ERROR_GLOBAL_FAILURE = 600,
};

extern const char STUN_ERROR_REASON_BAD_REQUEST[];    // "Bad Request"
extern const char STUN_ERROR_REASON_UNAUTHORIZED[];   // "Unauthorized"
extern const char STUN_ERROR_REASON_ROLE_CONFLICT[];  // "Role Conflict"
extern const char STUN_ERROR_REASON_SERVER_ERROR[];   // "Server Error"

constexpr uint32_t kStunMagicCookie = 0x2112A442;
constexpr size_t kStunHeaderSize = 20;
constexpr size_t kStunTransactionIdLength = 12;
constexpr size_t kStunMessageIntegritySize = 20;
constexpr uint32_t kStunFingerprintXor = 0x5354554E;

class StunMessage;

// One attribute. The value is kept decoded; padding bytes read from the wire
// are kept so a parsed message writes back byte for byte.
class StunAttribute {
 public:
  virtual ~StunAttribute() = default;

  uint16_t type() const { return type_; }
  virtual StunAttributeValueType value_type() const = 0;
  // Length of the value without padding.
  virtual uint16_t length() const = 0;

  // Reads a value of `len` bytes; false when it is malformed.
  virtual bool Read(const uint8_t* data, size_t len, const StunMessage& owner) = 0;
  // Appends the value (no padding).
  virtual void Write(std::string* out, const StunMessage& owner) const = 0;

  const std::string& padding() const { return padding_; }
  void set_padding(std::string padding) { padding_ = std::move(padding); }

  // A fresh attribute of the class that `type` uses.
  static std::unique_ptr<StunAttribute> Create(uint16_t type);

 protected:
  explicit StunAttribute(uint16_t type) : type_(type) {}

 private:
  uint16_t type_;
  std::string padding_;
};

// MAPPED-ADDRESS style attribute (family, port, address).
class StunAddressAttribute : public StunAttribute {
 public:
  StunAddressAttribute(uint16_t type, const rtc::SocketAddress& addr);
  explicit StunAddressAttribute(uint16_t type) : StunAttribute(type) {}
  StunAttributeValueType value_type() const override { return STUN_VALUE_ADDRESS; }
  uint16_t length() const override;
  bool Read(const uint8_t* data, size_t len, const StunMessage& owner) override;
  void Write(std::string* out, const StunMessage& owner) const override;
  const rtc::SocketAddress& GetAddress() const { return address_; }
  void SetAddress(const rtc::SocketAddress& addr) { address_ = addr; }

 protected:
  rtc::SocketAddress address_;
};

// XOR-MAPPED-ADDRESS style attribute; XOR with the cookie and the
// transaction id of its message.
class StunXorAddressAttribute : public StunAddressAttribute {
 public:
  StunXorAddressAttribute(uint16_t type, const rtc::SocketAddress& addr)
      : StunAddressAttribute(type, addr) {}
  explicit StunXorAddressAttribute(uint16_t type) : StunAddressAttribute(type) {}
  StunAttributeValueType value_type() const override { return STUN_VALUE_XOR_ADDRESS; }
  bool Read(const uint8_t* data, size_t len, const StunMessage& owner) override;
  void Write(std::string* out, const StunMessage& owner) const override;
};

class StunUInt32Attribute : public StunAttribute {
 public:
  StunUInt32Attribute(uint16_t type, uint32_t value) : StunAttribute(type), bits_(value) {}
  explicit StunUInt32Attribute(uint16_t type) : StunAttribute(type) {}
  StunAttributeValueType value_type() const override { return STUN_VALUE_UINT32; }
  uint16_t length() const override { return 4; }
  bool Read(const uint8_t* data, size_t len, const StunMessage& owner) override;
  void Write(std::string* out, const StunMessage& owner) const override;
  uint32_t value() const { return bits_; }
  void SetValue(uint32_t v) { bits_ = v; }

 private:
  uint32_t bits_ = 0;
};

class StunUInt64Attribute : public StunAttribute {
 public:
  StunUInt64Attribute(uint16_t type, uint64_t value) : StunAttribute(type), bits_(value) {}
  explicit StunUInt64Attribute(uint16_t type) : StunAttribute(type) {}
  StunAttributeValueType value_type() const override { return STUN_VALUE_UINT64; }
  uint16_t length() const override { return 8; }
  bool Read(const uint8_t* data, size_t len, const StunMessage& owner) override;
  void Write(std::string* out, const StunMessage& owner) const override;
  uint64_t value() const { return bits_; }
  void SetValue(uint64_t v) { bits_ = v; }

 private:
  uint64_t bits_ = 0;
};

class StunByteStringAttribute : public StunAttribute {
 public:
  StunByteStringAttribute(uint16_t type, std::string bytes)
      : StunAttribute(type), bytes_(std::move(bytes)) {}
  explicit StunByteStringAttribute(uint16_t type) : StunAttribute(type) {}
  StunAttributeValueType value_type() const override { return STUN_VALUE_BYTE_STRING; }
  uint16_t length() const override { return static_cast<uint16_t>(bytes_.size()); }
  bool Read(const uint8_t* data, size_t len, const StunMessage& owner) override;
  void Write(std::string* out, const StunMessage& owner) const override;
  const std::string& GetString() const { return bytes_; }
  void CopyBytes(const std::string& bytes) { bytes_ = bytes; }

 private:
  std::string bytes_;
};

class StunErrorCodeAttribute : public StunAttribute {
 public:
  StunErrorCodeAttribute(uint16_t type, int code, const std::string& reason);
  explicit StunErrorCodeAttribute(uint16_t type) : StunAttribute(type) {}
  StunAttributeValueType value_type() const override { return STUN_VALUE_ERROR_CODE; }
  uint16_t length() const override { return static_cast<uint16_t>(4 + reason_.size()); }
  bool Read(const uint8_t* data, size_t len, const StunMessage& owner) override;
  void Write(std::string* out, const StunMessage& owner) const override;
  int eclass() const { return class_; }
  int number() const { return number_; }
  int code() const { return class_ * 100 + number_; }
  const std::string& reason() const { return reason_; }

 private:
  uint8_t class_ = 0;
  uint8_t number_ = 0;
  std::string reason_;
};

class StunUInt16ListAttribute : public StunAttribute {
 public:
  explicit StunUInt16ListAttribute(uint16_t type) : StunAttribute(type) {}
  StunAttributeValueType value_type() const override { return STUN_VALUE_UINT16_LIST; }
  uint16_t length() const override { return static_cast<uint16_t>(2 * values_.size()); }
  bool Read(const uint8_t* data, size_t len, const StunMessage& owner) override;
  void Write(std::string* out, const StunMessage& owner) const override;
  const std::vector<uint16_t>& values() const { return values_; }
  void AddType(uint16_t value) { values_.push_back(value); }

 private:
  std::vector<uint16_t> values_;
};

// Value class of an attribute type; STUN_VALUE_UNKNOWN for types this code
// does not know (they are kept as byte strings).
StunAttributeValueType GetStunAttributeValueType(uint16_t type);

// A STUN message with a magic cookie and a 96-bit transaction id.
class StunMessage {
 public:
  StunMessage();
  explicit StunMessage(uint16_t type);
  StunMessage(uint16_t type, const std::string& transaction_id);
  StunMessage(const StunMessage&) = delete;
  StunMessage& operator=(const StunMessage&) = delete;
  ~StunMessage();

  uint16_t type() const { return type_; }
  void SetType(uint16_t type) { type_ = type; }
  // Length of the attributes part, as written in the header.
  size_t length() const;
  const std::string& transaction_id() const { return transaction_id_; }
  // 12 bytes; false (nothing changed) otherwise.
  bool SetTransactionID(const std::string& id);
  // Lower-case hexadecimal of the transaction id.
  std::string TransactionIdHex() const;

  bool IsRequest() const { return (type_ & 0x0110) == 0x0000; }
  bool IsIndication() const { return (type_ & 0x0110) == 0x0010; }
  bool IsSuccessResponse() const { return (type_ & 0x0110) == 0x0100; }
  bool IsErrorResponse() const { return (type_ & 0x0110) == 0x0110; }

  const StunAttribute* GetAttribute(uint16_t type) const;
  const StunAddressAttribute* GetAddress(uint16_t type) const;
  const StunUInt32Attribute* GetUInt32(uint16_t type) const;
  const StunUInt64Attribute* GetUInt64(uint16_t type) const;
  const StunByteStringAttribute* GetByteString(uint16_t type) const;
  const StunErrorCodeAttribute* GetErrorCode() const;
  // The error code, or 0 without ERROR-CODE.
  int GetErrorCodeValue() const;
  const std::vector<std::unique_ptr<StunAttribute>>& attributes() const {
    return attrs_;
  }

  void AddAttribute(std::unique_ptr<StunAttribute> attr);

  // Appends MESSAGE-INTEGRITY keyed with `key` (a short-term password, or
  // the long-term key of MakeLongTermKey). Add FINGERPRINT afterwards.
  void AddMessageIntegrity(const std::string& key);
  void AddFingerprint();
  // Checks the MESSAGE-INTEGRITY of this message (as written) with `key`.
  bool ValidateMessageIntegrity(const std::string& key) const;

  // Parses a whole message. False (message unusable) when the bytes are not
  // one well-formed STUN message of exactly `size` bytes.
  bool Read(const uint8_t* data, size_t size);
  bool Read(const std::string& bytes) {
    return Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Serialises the message.
  void Write(std::string* out) const;
  std::string Write() const {
    std::string out;
    Write(&out);
    return out;
  }

  // Checks the MESSAGE-INTEGRITY of raw message bytes.
  static bool ValidateMessageIntegrity(const uint8_t* data, size_t size,
                                       const std::string& key);
  // True when `data` is STUN with a valid FINGERPRINT as last attribute.
  static bool ValidateFingerprint(const uint8_t* data, size_t size);
  // Long-term key: MD5(username ":" realm ":" password).
  static std::string MakeLongTermKey(const std::string& username,
                                     const std::string& realm,
                                     const std::string& password);
  // A random 12-byte transaction id.
  static std::string GenerateTransactionId();

 private:
  uint16_t type_ = 0;
  std::string transaction_id_;
  std::vector<std::unique_ptr<StunAttribute>> attrs_;
};

// Random text of `length` characters from the 64-character base64 alphabet,
// drawn from the system's cryptographic generator.
std::string CreateRandomIceString(size_t length);
// A random 64-bit value from the cryptographic generator.
uint64_t CreateRandomUint64();

// Quick test for the STUN header shape (for demultiplexing).
bool IsStunPacket(const uint8_t* data, size_t size);

}  // namespace cricket
