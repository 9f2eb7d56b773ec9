#include "src/vexa/base/webrtc/rtc_base/socks5_wire.h"

#include <string.h>  // explicit_bzero

#include <cstdlib>
#include <cstring>

namespace rtc {
namespace socks5 {
namespace {

// Sequential reader that never reads past the end.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t remaining() const { return size_ - pos_; }
  size_t position() const { return pos_; }
  bool ReadU8(uint8_t* v) {
    if (remaining() < 1) return false;
    *v = data_[pos_++];
    return true;
  }
  bool ReadU16(uint16_t* v) {
    if (remaining() < 2) return false;
    *v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool ReadBytes(uint8_t* out, size_t n) {
    if (remaining() < n) return false;
    if (n > 0) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool ReadString(std::string* out, size_t n) {
    if (remaining() < n) return false;
    out->assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v & 0xff));
}

}  // namespace

ZeroingBuffer::ZeroingBuffer(size_t reserve) {
  if (reserve > 0) Grow(reserve);
}

ZeroingBuffer::~ZeroingBuffer() {
  if (data_ != nullptr) {
    explicit_bzero(data_, capacity_);
    std::free(data_);
  }
}

bool ZeroingBuffer::Grow(size_t needed) {
  size_t capacity = capacity_ == 0 ? 64 : capacity_;
  while (capacity < needed) capacity *= 2;
  auto* fresh = static_cast<uint8_t*>(std::malloc(capacity));
  if (fresh == nullptr) return false;
  if (data_ != nullptr) {
    if (size_ > 0) std::memcpy(fresh, data_, size_);
    explicit_bzero(data_, capacity_);
    std::free(data_);
  }
  data_ = fresh;
  capacity_ = capacity;
  return true;
}

bool ZeroingBuffer::Append(const void* data, size_t size) {
  if (size == 0) return true;
  if (size_ + size > capacity_ && !Grow(size_ + size)) return false;
  std::memcpy(data_ + size_, data, size);
  size_ += size;
  return true;
}

void ZeroingBuffer::Clear() {
  if (data_ != nullptr) explicit_bzero(data_, capacity_);
  size_ = 0;
}

void SecureWipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

std::vector<uint8_t> BuildGreeting(bool offer_user_password) {
  if (offer_user_password) return {kVersion, 2, kMethodNoAuth, kMethodUserPassword};
  return {kVersion, 1, kMethodNoAuth};
}

bool BuildAuthRequest(std::string_view user, std::string_view password, ZeroingBuffer* out) {
  out->Clear();
  if (user.size() > kMaxFieldLength || password.size() > kMaxFieldLength) return false;
  const bool ok = out->AppendByte(kAuthVersion) &&
                  out->AppendByte(static_cast<uint8_t>(user.size())) &&
                  out->Append(user.data(), user.size()) &&
                  out->AppendByte(static_cast<uint8_t>(password.size())) &&
                  out->Append(password.data(), password.size());
  if (!ok) out->Clear();
  return ok;
}

bool BuildCommandRequest(uint8_t cmd, const RequestAddress& dst, std::vector<uint8_t>* out) {
  std::vector<uint8_t> msg = {kVersion, cmd, 0x00, dst.atyp};
  switch (dst.atyp) {
    case kAtypIpv4:
      msg.insert(msg.end(), dst.addr, dst.addr + 4);
      break;
    case kAtypIpv6:
      msg.insert(msg.end(), dst.addr, dst.addr + 16);
      break;
    case kAtypDomain:
      if (dst.host.empty() || dst.host.size() > kMaxFieldLength) return false;
      msg.push_back(static_cast<uint8_t>(dst.host.size()));
      msg.insert(msg.end(), dst.host.begin(), dst.host.end());
      break;
    default:
      return false;
  }
  PutU16(&msg, dst.port);
  *out = std::move(msg);
  return true;
}

bool ParseTwoByteReply(const uint8_t* data, size_t size, TwoByteReply* out) {
  Reader r(data, size);
  return r.ReadU8(&out->version) && r.ReadU8(&out->value);
}

CommandReplyStatus ParseCommandReply(const uint8_t* data, size_t size, CommandReply* out) {
  Reader r(data, size);
  uint8_t rsv = 0;
  if (!r.ReadU8(&out->version) || !r.ReadU8(&out->rep) || !r.ReadU8(&rsv) ||
      !r.ReadU8(&out->atyp)) {
    return CommandReplyStatus::kShortHeader;
  }
  if (out->version != kVersion || out->rep != 0) return CommandReplyStatus::kRejected;
  switch (out->atyp) {
    case kAtypIpv4:
      if (!r.ReadBytes(out->addr, 4) || !r.ReadU16(&out->port)) {
        return CommandReplyStatus::kIpv4Incomplete;
      }
      break;
    case kAtypDomain: {
      uint8_t len = 0;
      if (!r.ReadU8(&len) || !r.ReadString(&out->host, len) || !r.ReadU16(&out->port)) {
        return CommandReplyStatus::kAddressIncomplete;
      }
      break;
    }
    case kAtypIpv6:
      if (!r.ReadBytes(out->addr, 16) || !r.ReadU16(&out->port)) {
        return CommandReplyStatus::kAddressIncomplete;
      }
      break;
    default:
      return CommandReplyStatus::kBadAddressType;
  }
  out->consumed = r.position();
  return CommandReplyStatus::kOk;
}

UdpHeaderStatus ParseUdpHeader(const uint8_t* data, size_t size, UdpHeader* out) {
  if (size < kUdpHeaderIpv4) return UdpHeaderStatus::kTooShort;
  Reader r(data, size);
  if (!r.ReadU16(&out->rsv) || !r.ReadU8(&out->frag) || !r.ReadU8(&out->atyp)) {
    return UdpHeaderStatus::kIllegalFormat;
  }
  if (out->rsv != 0) return UdpHeaderStatus::kBadRsv;
  if (out->atyp == kAtypIpv4) {
    if (!r.ReadBytes(out->addr, 4)) return UdpHeaderStatus::kIllegalIpv4;
    out->header_size = kUdpHeaderIpv4;
  } else if (out->atyp == kAtypIpv6) {
    if (size < kUdpHeaderIpv6) return UdpHeaderStatus::kTooShortIpv6;
    if (!r.ReadBytes(out->addr, 16)) return UdpHeaderStatus::kIllegalIpv6;
    out->header_size = kUdpHeaderIpv6;
  } else {
    return UdpHeaderStatus::kBadAddressType;
  }
  if (!r.ReadU16(&out->port)) return UdpHeaderStatus::kIllegalPort;
  return UdpHeaderStatus::kOk;
}

size_t WriteUdpHeader(bool ipv4, const uint8_t* addr, uint16_t port, uint8_t* out) {
  const size_t addr_size = ipv4 ? 4 : 16;
  out[0] = 0;
  out[1] = 0;
  out[2] = 0;
  out[3] = ipv4 ? kAtypIpv4 : kAtypIpv6;
  std::memcpy(out + 4, addr, addr_size);
  out[4 + addr_size] = static_cast<uint8_t>(port >> 8);
  out[5 + addr_size] = static_cast<uint8_t>(port & 0xff);
  return 6 + addr_size;
}

}  // namespace socks5
}  // namespace rtc
