// SOCKS version 5 messages (RFC 1928, user name and password method of
// RFC 1929): builders for what the client sends, and bounds-checked parsers
// for what the proxy and its UDP relay send back. No sockets here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtc {
namespace socks5 {

inline constexpr uint8_t kVersion = 5;
inline constexpr uint8_t kAuthVersion = 1;
inline constexpr uint8_t kMethodNoAuth = 0;
inline constexpr uint8_t kMethodUserPassword = 2;
inline constexpr uint8_t kAtypIpv4 = 1;
inline constexpr uint8_t kAtypDomain = 3;
inline constexpr uint8_t kAtypIpv6 = 4;
inline constexpr uint8_t kCmdConnect = 1;
inline constexpr uint8_t kCmdBind = 2;
inline constexpr uint8_t kCmdUdpAssociate = 3;
inline constexpr size_t kUdpHeaderIpv4 = 10;
inline constexpr size_t kUdpHeaderIpv6 = 22;
inline constexpr size_t kMaxFieldLength = 255;

// A byte buffer that overwrites its content with zeros whenever the storage
// is released or replaced; holds credentials.
class ZeroingBuffer {
 public:
  explicit ZeroingBuffer(size_t reserve = 0);
  ZeroingBuffer(const ZeroingBuffer&) = delete;
  ZeroingBuffer& operator=(const ZeroingBuffer&) = delete;
  ~ZeroingBuffer();

  // False (content unchanged) when memory runs out.
  bool Append(const void* data, size_t size);
  bool AppendByte(uint8_t byte) { return Append(&byte, 1); }
  // Zeros the content and empties the buffer (capacity is kept).
  void Clear();

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

 private:
  bool Grow(size_t needed);
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Overwrites a string's characters with zeros (before it is released).
void SecureWipe(std::string& s);

// 05 01 00 without credentials, 05 02 00 02 with a user name.
std::vector<uint8_t> BuildGreeting(bool offer_user_password);

// 01 ULEN user PLEN password. False when either field is longer than 255
// bytes or memory runs out; `out` is cleared then.
bool BuildAuthRequest(std::string_view user, std::string_view password, ZeroingBuffer* out);

// Address part of a request: ATYP, DST.ADDR, DST.PORT.
struct RequestAddress {
  uint8_t atyp = kAtypIpv4;
  uint8_t addr[16] = {};  // 4 bytes for ATYP 1, 16 for ATYP 4
  std::string host;       // ATYP 3
  uint16_t port = 0;
};
// 05 CMD 00 ATYP DST.ADDR DST.PORT. False when a host name is empty or longer
// than 255 bytes, or the address type is unknown.
bool BuildCommandRequest(uint8_t cmd, const RequestAddress& dst, std::vector<uint8_t>* out);

// Two-byte replies: the method reply (VER METHOD) and the authentication
// reply (VER STATUS). False when fewer than two bytes are present.
struct TwoByteReply {
  uint8_t version = 0;
  uint8_t value = 0;
};
bool ParseTwoByteReply(const uint8_t* data, size_t size, TwoByteReply* out);

// The reply to a command: VER REP RSV ATYP BND.ADDR BND.PORT.
enum class CommandReplyStatus {
  kOk,                // complete; `consumed` bytes belong to the reply
  kShortHeader,       // fewer than 4 bytes
  kRejected,          // VER is not 5 or REP is not 0
  kIpv4Incomplete,    // ATYP 1 with address or port missing
  kAddressIncomplete, // ATYP 3 or 4 with length, name, address or port missing
  kBadAddressType,    // ATYP other than 1, 3 and 4
};
struct CommandReply {
  uint8_t version = 0;
  uint8_t rep = 0;
  uint8_t atyp = 0;
  uint8_t addr[16] = {};
  std::string host;
  uint16_t port = 0;
  size_t consumed = 0;
};
CommandReplyStatus ParseCommandReply(const uint8_t* data, size_t size, CommandReply* out);

// The UDP request header (RSV FRAG ATYP DST.ADDR DST.PORT) of datagrams
// exchanged with the relay, checked in this order.
enum class UdpHeaderStatus {
  kOk,
  kTooShort,          // fewer than 10 bytes
  kIllegalFormat,     // RSV, FRAG, ATYP unreadable
  kBadRsv,            // RSV not 0
  kIllegalIpv4,       // 4 address bytes unreadable
  kTooShortIpv6,      // ATYP 4 and fewer than 22 bytes
  kIllegalIpv6,       // 16 address bytes unreadable
  kBadAddressType,    // ATYP neither 1 nor 4
  kIllegalPort,       // port unreadable
};
struct UdpHeader {
  uint16_t rsv = 0;
  uint8_t frag = 0;
  uint8_t atyp = 0;
  uint8_t addr[16] = {};
  uint16_t port = 0;
  size_t header_size = 0;  // 10 or 22
};
UdpHeaderStatus ParseUdpHeader(const uint8_t* data, size_t size, UdpHeader* out);

// Writes RSV 0, FRAG 0, ATYP and the address and port into `out`, which has
// room for 10 (ATYP 1) or 22 (ATYP 4) bytes. Returns the header size.
size_t WriteUdpHeader(bool ipv4, const uint8_t* addr, uint16_t port, uint8_t* out);

}  // namespace socks5
}  // namespace rtc
