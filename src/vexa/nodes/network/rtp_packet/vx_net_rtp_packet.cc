#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

constexpr size_t kHeaderIndex = 0;
constexpr size_t kPayloadIndex = 1;
constexpr size_t kPaddingIndex = 2;

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t ReadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void WriteBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void WriteBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A byte memory, zero-filled unless the caller overwrites it at once; null
// when it cannot be allocated.
std::shared_ptr<VXByteMemory> NewZeroedMemory(size_t capacity, size_t filled_by_caller = 0) {
  auto memory = std::make_shared<VXByteMemory>(capacity);
  if (memory->data() == nullptr) return nullptr;
  if (capacity > filled_by_caller) {
    std::memset(memory->data() + filled_by_caller, 0, capacity - filled_by_caller);
  }
  return memory;
}

}  // namespace

bool RtpOutOfMemoryOccurrenceLogged(uint64_t n) {
  if (n < 16) return true;
  if (n <= 32) return n % 16 == 0;
  return n % 32 == 0;
}

void LogRtpPacketOutOfMemory() {
  static std::atomic<uint64_t> occurrences{0};
  const uint64_t n = occurrences.fetch_add(1, std::memory_order_relaxed);
  if (RtpOutOfMemoryOccurrenceLogged(n)) RTC_LOG(LS_ERROR) << "out of memory in rtp-packt";
}

VXNetRtpPacket::VXNetRtpPacket() : VXNetRtpPacket(VXRtpExtensionMap()) {}

VXNetRtpPacket::VXNetRtpPacket(const VXRtpExtensionMap& extensions, size_t capacity)
    : buffer_(std::make_unique<VXBuffer>(kVXBufferRtp)) {
  auto header = NewZeroedMemory(kHeaderMemoryCapacity);
  if (!header) {
    LogRtpPacketOutOfMemory();
    buffer_.reset();
    return;
  }
  header->data()[0] = 0x80;
  header->set_size(kFixedHeaderSize);
  buffer_->add_memory(std::move(header));
  VXRtpMeta* m = buffer_->rtp_meta();
  m->extension_map = extensions;
  m->capacity = capacity;
}

VXNetRtpPacket::VXNetRtpPacket(std::unique_ptr<VXBuffer> buffer) : buffer_(std::move(buffer)) {
  if (buffer_ && (buffer_->rtp_meta() == nullptr || header_memory() == nullptr)) buffer_.reset();
}

VXNetRtpPacket::~VXNetRtpPacket() = default;

void VXNetRtpPacket::Drop() { buffer_.reset(); }

VXByteMemory* VXNetRtpPacket::memory(size_t index) const {
  if (!buffer_) return nullptr;
  VXMemory* m = buffer_->memory_at(index);
  return m ? m->byte_memory() : nullptr;
}

VXByteMemory* VXNetRtpPacket::header_memory() const { return memory(kHeaderIndex); }

void VXNetRtpPacket::ReplaceMemory(size_t index, VXMemoryRef memory) {
  std::vector<VXMemoryRef> memories = buffer_->take_memories();
  if (index < memories.size()) {
    memories[index] = std::move(memory);
  } else {
    memories.push_back(std::move(memory));
  }
  for (auto& m : memories) buffer_->add_memory(std::move(m));
}

VXByteMemory* VXNetRtpPacket::MakeExclusive(size_t index) {
  if (!buffer_ || index >= buffer_->memory_count()) return nullptr;
  VXMemoryRef slot = buffer_->memory_slot(index);
  VXByteMemory* current = slot ? slot->byte_memory() : nullptr;
  if (current == nullptr) return nullptr;
  // The slot copy above holds one reference of its own.
  if (slot.use_count() <= 2) return current;
  auto copy = NewZeroedMemory(current->capacity(), current->size());
  if (!copy) {
    LogRtpPacketOutOfMemory();
    Drop();
    return nullptr;
  }
  if (current->size() != 0) std::memcpy(copy->data(), current->data(), current->size());
  copy->set_size(current->size());
  ReplaceMemory(index, copy);
  return copy.get();
}

void VXNetRtpPacket::CopyFrom(const VXNetRtpPacket& other) {
  if (!buffer_ || &other == this) return;
  if (!other.buffer_) {
    Drop();
    return;
  }
  auto copy = other.buffer_->clone();
  *copy->rtp_meta() = *other.buffer_->rtp_meta();
  copy->set_meta_id(other.buffer_->meta_id());
  copy->set_meta_sub_id(other.buffer_->meta_sub_id());
  buffer_ = std::move(copy);
}

size_t VXNetRtpPacket::Cc() const {
  const VXByteMemory* h = header_memory();
  return h ? (h->data()[0] & 0x0F) : 0;
}

uint8_t VXNetRtpPacket::PayloadType() const { return meta() ? meta()->payload_type : 0; }
uint16_t VXNetRtpPacket::SequenceNumber() const { return meta() ? meta()->sequence_number : 0; }
uint32_t VXNetRtpPacket::Timestamp() const { return meta() ? meta()->rtp_timestamp : 0; }
uint32_t VXNetRtpPacket::Ssrc() const { return meta() ? meta()->ssrc : 0; }

bool VXNetRtpPacket::Marker() const {
  const VXByteMemory* h = header_memory();
  return h && h->size() >= 2 && (h->data()[1] & 0x80) != 0;
}

void VXNetRtpPacket::SetPayloadType(uint8_t pt) {
  VXByteMemory* h = MakeExclusive(kHeaderIndex);
  if (!h) return;
  meta()->payload_type = pt & 0x7F;
  h->data()[1] = static_cast<uint8_t>((h->data()[1] & 0x80) | (pt & 0x7F));
}

void VXNetRtpPacket::SetSequenceNumber(uint16_t seq) {
  VXByteMemory* h = MakeExclusive(kHeaderIndex);
  if (!h) return;
  meta()->sequence_number = seq;
  WriteBe16(h->data() + 2, seq);
}

void VXNetRtpPacket::SetTimestamp(uint32_t ts) {
  VXByteMemory* h = MakeExclusive(kHeaderIndex);
  if (!h) return;
  meta()->rtp_timestamp = ts;
  WriteBe32(h->data() + 4, ts);
}

void VXNetRtpPacket::SetSsrc(uint32_t ssrc) {
  VXByteMemory* h = MakeExclusive(kHeaderIndex);
  if (!h) return;
  meta()->ssrc = ssrc;
  WriteBe32(h->data() + 8, ssrc);
}

void VXNetRtpPacket::SetMarker(bool marker) {
  VXByteMemory* h = MakeExclusive(kHeaderIndex);
  if (!h) return;
  if (marker) {
    h->data()[1] |= 0x80;
  } else {
    h->data()[1] &= 0x7F;
  }
}

std::vector<uint32_t> VXNetRtpPacket::Csrcs() const {
  std::vector<uint32_t> csrcs;
  const VXByteMemory* h = header_memory();
  if (!h) return csrcs;
  const size_t cc = Cc();
  for (size_t i = 0; i < cc && 16 + 4 * i <= h->size(); ++i) {
    csrcs.push_back(ReadBe32(h->data() + 12 + 4 * i));
  }
  return csrcs;
}

bool VXNetRtpPacket::SetCsrcs(const std::vector<uint32_t>& csrcs) {
  if (csrcs.size() > kMaxCsrcs) return false;
  VXByteMemory* h = MakeExclusive(kHeaderIndex);
  if (!h) return false;
  // A fresh header memory always has room for 15 CSRCs (200 bytes).
  if (h->capacity() < kFixedHeaderSize + 4 * csrcs.size()) return false;
  h->set_size(kFixedHeaderSize + 4 * csrcs.size());
  h->data()[0] = static_cast<uint8_t>((h->data()[0] & 0xF0) | csrcs.size());
  for (size_t i = 0; i < csrcs.size(); ++i) WriteBe32(h->data() + 12 + 4 * i, csrcs[i]);
  return true;
}

int VXNetRtpPacket::IdOf(int32_t type) const {
  const VXRtpMeta* m = meta();
  if (!m) return 0;
  for (const auto& mapping : m->extension_map) {
    if (mapping.type == type) return (mapping.id > 0 && mapping.id < 256) ? mapping.id : 0;
  }
  return 0;
}

VXConstExtensionView VXNetRtpPacket::FindExtension(int32_t type) const {
  const int id = IdOf(type);
  if (id == 0) return {};
  const VXByteMemory* h = header_memory();
  for (const auto& e : meta()->extensions) {
    if (e.id != id) continue;
    if (e.length == 0 || static_cast<size_t>(e.offset) + e.length > h->size()) return {};
    return {h->data() + e.offset, e.length};
  }
  return {};
}

VXExtensionView VXNetRtpPacket::AllocateExtension(int32_t type, size_t length) {
  if (length < 1 || length > 255) return {};
  const int id = IdOf(type);
  if (id == 0) return {};
  return AllocateById(static_cast<uint8_t>(id), length);
}

void VXNetRtpPacket::WriteBlockLength() {
  VXByteMemory* h = header_memory();
  VXRtpMeta* m = meta();
  const size_t base = 16 + 4 * Cc();
  const size_t words = (m->extensions_size + 3) / 4;
  const size_t end = base + 4 * words;
  const size_t used = base + m->extensions_size;
  const size_t old_size = h->size();
  h->set_size(end);
  WriteBe16(h->data() + base - 2, static_cast<uint16_t>(words));
  const size_t zero_to = std::min(std::max(end, old_size), h->capacity());
  if (zero_to > used) std::memset(h->data() + used, 0, zero_to - used);
}

bool VXNetRtpPacket::RegrowHeader(size_t size) {
  VXByteMemory* old = header_memory();
  auto grown = NewZeroedMemory(size + 3);
  if (!grown) {
    LogRtpPacketOutOfMemory();
    Drop();
    return false;
  }
  std::memcpy(grown->data(), old->data(), std::min(old->size(), size));
  grown->set_size(size);
  // The payload and padding memories stay: dropping the padding would leave
  // the P bit set over missing bytes.
  ReplaceMemory(kHeaderIndex, std::move(grown));
  return true;
}

VXExtensionView VXNetRtpPacket::AllocateById(uint8_t id, size_t length) {
  VXByteMemory* h = header_memory();
  if (!h) return {};
  VXRtpMeta* m = meta();
  for (const auto& e : m->extensions) {
    if (e.id != id) continue;
    if (e.length != length) return {};
    h = MakeExclusive(kHeaderIndex);
    if (!h) return {};
    return {h->data() + e.offset, e.length};
  }
  if (buffer_->memory_count() > 1 && m->payload_size != 0) {
    RTC_LOG(LS_ERROR) << "Can't add new extension id " << static_cast<int>(id)
                      << " after payload was set.";
    return {};
  }
  const bool two_byte_needed = id > 14 || length == 0 || length > 16;
  const size_t cc = Cc();
  const size_t base = 16 + 4 * cc;
  const bool has_block = (h->data()[0] & 0x10) != 0;
  bool two_byte = two_byte_needed;
  if (has_block) {
    if (h->size() < base) return {};
    const uint16_t profile = ReadBe16(h->data() + base - 4);
    two_byte = profile == kTwoByteProfile;
    if (!two_byte && two_byte_needed) {
      if (h->capacity() < 4 * cc + 18 + m->extensions.size() + m->extensions_size + length) {
        return {};
      }
      h = MakeExclusive(kHeaderIndex);
      if (!h) return {};
      std::vector<uint8_t> block;
      block.reserve(m->extensions_size + 2 * m->extensions.size());
      for (auto& e : m->extensions) {
        const size_t data_at = e.offset;
        block.push_back(e.id);
        block.push_back(e.length);
        e.offset = static_cast<uint16_t>(base + block.size());
        block.insert(block.end(), h->data() + data_at, h->data() + data_at + e.length);
      }
      WriteBe16(h->data() + base - 4, kTwoByteProfile);
      if (!block.empty()) std::memcpy(h->data() + base, block.data(), block.size());
      m->extensions_size = block.size();
      WriteBlockLength();
      two_byte = true;
    }
  }
  h = MakeExclusive(kHeaderIndex);
  if (!h) return {};
  const size_t element_header = two_byte ? 2 : 1;
  const size_t start = m->extensions_size;
  m->extensions_size += element_header + length;
  // The block ends on a word boundary; a parsed header memory may lack room
  // for the rounding even when the element itself fits.
  const size_t needed = (base + m->extensions_size + 3) / 4 * 4;
  if (h->capacity() < needed) {
    if (!RegrowHeader(needed)) return {};
    h = header_memory();
  }
  WriteBlockLength();
  if (!has_block) {
    h->data()[0] |= 0x10;
    WriteBe16(h->data() + base - 4, two_byte ? kTwoByteProfile : kOneByteProfile);
  }
  uint8_t* element = h->data() + base + start;
  if (two_byte) {
    element[0] = id;
    element[1] = static_cast<uint8_t>(length);
  } else {
    element[0] = static_cast<uint8_t>((id << 4) | (length - 1));
  }
  const size_t offset = base + start + element_header;
  std::memset(h->data() + offset, 0, length);
  m->extensions.push_back({id, static_cast<uint8_t>(length), static_cast<uint16_t>(offset)});
  return {h->data() + offset, length};
}

bool VXNetRtpPacket::GetMid(std::string& mid) const {
  return GetRtpExtension<TextExtensionOf<kRtpExtMid>>(*this, mid);
}

bool VXNetRtpPacket::GetRepairedRsid(std::string& rsid) const {
  return GetRtpExtension<TextExtensionOf<kRtpExtRepairedRtpStreamId>>(*this, rsid);
}

bool VXNetRtpPacket::GetRsid(std::string& rsid) const {
  return GetRtpExtension<TextExtensionOf<kRtpExtRtpStreamId>>(*this, rsid);
}

bool VXNetRtpPacket::GetFrameMarkingExtension(FrameMarkingInfo& info) const {
  const VXConstExtensionView view = FindExtension(kRtpExtFrameMarking);
  return !view.empty() && FrameMarkingExtension::Parse(view.data, view.size, info);
}

bool VXNetRtpPacket::GetFrameDescriptor(FrameMarkingInfo& info) const {
  const VXConstExtensionView view = FindExtension(kRtpExtFrameDescriptor);
  return !view.empty() && FrameDescriptorExtension::Parse(view.data, view.size, info);
}

bool VXNetRtpPacket::GetFrameMarking(FrameMarkingInfo& info) const {
  if (GetFrameDescriptor(info)) {
    info.end_of_frame = Marker() ? 1 : 0;
    return true;
  }
  info = FrameMarkingInfo();
  return GetFrameMarkingExtension(info);
}

uint8_t* VXNetRtpPacket::SetPayloadSize(size_t size) {
  if (!buffer_) return nullptr;
  VXRtpMeta* m = meta();
  if (m->payload_offset != 0) return nullptr;
  if (buffer_->memory_count() < 2) {
    auto payload = NewZeroedMemory(size);
    if (!payload) {
      LogRtpPacketOutOfMemory();
      Drop();
      return nullptr;
    }
    payload->set_size(size);
    buffer_->add_memory(std::move(payload));
  } else if (size > m->payload_size) {
    return nullptr;
  }
  m->payload_size = size;
  VXByteMemory* p = MakeExclusive(kPayloadIndex);
  if (!p) return nullptr;
  return p->data() + m->payload_offset;
}

uint8_t* VXNetRtpPacket::AllocatePayload(size_t size) {
  if (!buffer_) return nullptr;
  if (buffer_->memory_count() > 1) {
    std::vector<VXMemoryRef> memories = buffer_->take_memories();
    buffer_->add_memory(std::move(memories[kHeaderIndex]));
    meta()->payload_size = 0;
    meta()->payload_offset = 0;
    // The padding memory went with the payload.
    if (VXByteMemory* h = MakeExclusive(kHeaderIndex)) h->data()[0] &= static_cast<uint8_t>(~0x20);
    if (!buffer_) return nullptr;
  }
  return SetPayloadSize(size);
}

size_t VXNetRtpPacket::payload_size() const {
  if (!buffer_ || buffer_->memory_count() < 2) return 0;
  return meta()->payload_size;
}

const uint8_t* VXNetRtpPacket::payload() const {
  const VXByteMemory* p = memory(kPayloadIndex);
  return p ? p->data() + meta()->payload_offset : nullptr;
}

size_t VXNetRtpPacket::padding_size() const {
  const VXByteMemory* p = memory(kPaddingIndex);
  return p ? p->size() : 0;
}

size_t VXNetRtpPacket::header_size() const {
  const VXByteMemory* h = header_memory();
  return h ? h->size() : 0;
}

size_t VXNetRtpPacket::capacity() const { return meta() ? meta()->capacity : 0; }

size_t VXNetRtpPacket::size() const { return header_size() + payload_size() + padding_size(); }

size_t VXNetRtpPacket::FreeCapacity() const {
  const size_t used = size();
  return capacity() > used ? capacity() - used : 0;
}

bool VXNetRtpPacket::SetPadding(size_t padding) {
  if (!buffer_ || padding > 255) return false;
  if (buffer_->memory_count() < 2 && SetPayloadSize(0) == nullptr) return false;
  if (header_size() + payload_size() + padding > capacity()) return false;
  VXByteMemory* pad = memory(kPaddingIndex);
  if (pad == nullptr || pad->capacity() < padding) {
    auto fresh = NewZeroedMemory(padding);
    if (!fresh) {
      LogRtpPacketOutOfMemory();
      Drop();
      return false;
    }
    pad = fresh.get();
    ReplaceMemory(kPaddingIndex, std::move(fresh));
  } else {
    pad = MakeExclusive(kPaddingIndex);
    if (!pad) return false;
  }
  pad->set_size(padding);
  VXByteMemory* h = MakeExclusive(kHeaderIndex);
  if (!h) return false;
  if (padding > 0) {
    std::memset(pad->data(), 0, padding);
    pad->data()[padding - 1] = static_cast<uint8_t>(padding);
    h->data()[0] |= 0x20;
  } else {
    h->data()[0] &= static_cast<uint8_t>(~0x20);
  }
  return true;
}

const VXByteMemory* VXNetRtpPacket::HeaderMemory() const { return header_memory(); }
const VXByteMemory* VXNetRtpPacket::PayloadMemory() const { return memory(kPayloadIndex); }
const VXByteMemory* VXNetRtpPacket::PaddingMemory() const { return memory(kPaddingIndex); }
VXByteMemory* VXNetRtpPacket::WritableHeaderMemory() { return MakeExclusive(kHeaderIndex); }
VXByteMemory* VXNetRtpPacket::WritablePayloadMemory() { return MakeExclusive(kPayloadIndex); }

uint8_t* VXNetRtpPacket::ExtendHeader(size_t extra) {
  VXByteMemory* h = MakeExclusive(kHeaderIndex);
  if (!h) return nullptr;
  const size_t old_size = h->size();
  if (h->capacity() < old_size + extra) {
    auto grown = NewZeroedMemory(old_size + extra + 3);
    if (!grown) {
      LogRtpPacketOutOfMemory();
      Drop();
      return nullptr;
    }
    std::memcpy(grown->data(), h->data(), old_size);
    h = grown.get();
    ReplaceMemory(kHeaderIndex, std::move(grown));
  }
  h->set_size(old_size + extra);
  return h->data() + old_size;
}

void VXNetRtpPacket::SetPayloadMemory(std::shared_ptr<VXByteMemory> memory, size_t offset,
                                      size_t size) {
  if (!buffer_) return;
  ReplaceMemory(kPayloadIndex, std::move(memory));
  meta()->payload_offset = offset;
  meta()->payload_size = size;
}

uint8_t VXNetRtpPacket::HeaderAt(size_t offset) const {
  const VXByteMemory* h = header_memory();
  return (h && offset < h->size()) ? h->data()[offset] : 0;
}

bool VXNetRtpPacket::SetHeaderAt(size_t offset, uint8_t value) {
  const VXByteMemory* current = header_memory();
  if (!current || offset >= current->size()) return false;
  VXByteMemory* h = MakeExclusive(kHeaderIndex);
  if (!h) return false;
  h->data()[offset] = value;
  return true;
}

size_t VXNetRtpPacket::CopyTo(uint8_t* destination, size_t room) const {
  const size_t total = size();
  if (!buffer_ || destination == nullptr || total > room) return 0;
  const VXByteMemory* h = header_memory();
  std::memcpy(destination, h->data(), h->size());
  size_t at = h->size();
  const size_t payload_bytes = payload_size();
  if (payload_bytes != 0) {
    std::memcpy(destination + at, payload(), payload_bytes);
    at += payload_bytes;
  }
  if (const VXByteMemory* pad = memory(kPaddingIndex); pad && pad->size() != 0) {
    std::memcpy(destination + at, pad->data(), pad->size());
    at += pad->size();
  }
  return at;
}

std::vector<uint8_t> VXNetRtpPacket::Serialize() const {
  std::vector<uint8_t> bytes(size());
  if (!bytes.empty() && CopyTo(bytes.data(), bytes.size()) != bytes.size()) bytes.clear();
  return bytes;
}

bool VXNetRtpPacket::Parse(const uint8_t* data, size_t length, VXRtpParseError* error) {
  auto refuse = [error](VXRtpParseError reason) {
    if (error) *error = reason;
    return false;
  };
  if (error) *error = VXRtpParseError::kNone;
  if (!buffer_) return refuse(VXRtpParseError::kDroppedPacket);
  if (data == nullptr || length < kFixedHeaderSize) return refuse(VXRtpParseError::kTooShort);
  if ((data[0] >> 6) != 2) return refuse(VXRtpParseError::kBadVersion);
  VXRtpMeta* m = meta();
  m->payload_type = data[1] & 0x7F;
  m->sequence_number = ReadBe16(data + 2);
  m->rtp_timestamp = ReadBe32(data + 4);
  m->ssrc = ReadBe32(data + 8);
  size_t header_length = kFixedHeaderSize + 4 * static_cast<size_t>(data[0] & 0x0F);
  if (length < header_length) return refuse(VXRtpParseError::kCsrcBeyondEnd);
  m->extensions_size = 0;
  m->extensions.clear();
  if (data[0] & 0x10) {
    if (length < header_length + 4) return refuse(VXRtpParseError::kExtensionHeaderBeyondEnd);
    const uint16_t profile = ReadBe16(data + header_length);
    const size_t block_length = 4 * static_cast<size_t>(ReadBe16(data + header_length + 2));
    if (header_length + 4 + block_length > length) {
      return refuse(VXRtpParseError::kExtensionBeyondEnd);
    }
    if (profile != kOneByteProfile && profile != kTwoByteProfile) {
      return refuse(VXRtpParseError::kUnknownProfile);
    }
    const size_t h = profile == kOneByteProfile ? 1 : 2;
    const uint8_t* block = data + header_length + 4;
    size_t p = 0;
    while (p + h < block_length) {
      if (block[p] == 0) {
        ++p;
        continue;
      }
      uint8_t id;
      size_t element_length;
      if (h == 1) {
        id = block[p] >> 4;
        element_length = (block[p] & 0x0F) + 1u;
        if (id == 15) break;
      } else {
        id = block[p];
        element_length = block[p + 1];
      }
      if (p + h + element_length > block_length) break;
      const uint16_t offset = static_cast<uint16_t>(header_length + 4 + p + h);
      auto it = std::find_if(m->extensions.begin(), m->extensions.end(),
                             [id](const VXRtpMeta::Extension& e) { return e.id == id; });
      if (it == m->extensions.end()) {
        m->extensions.push_back({id, static_cast<uint8_t>(element_length), offset});
      } else {
        it->length = static_cast<uint8_t>(element_length);
        it->offset = offset;
      }
      p += h + element_length;
    }
    m->extensions_size = p;
    header_length += 4 + block_length;
  }
  size_t padding = 0;
  if (data[0] & 0x20) {
    padding = data[length - 1];
    if (padding == 0) return refuse(VXRtpParseError::kZeroPadding);
    if (header_length + padding > length) return refuse(VXRtpParseError::kPaddingBeyondEnd);
  }
  m->payload_size = length - header_length - padding;
  m->payload_offset = header_length;
  // Datagrams above the packet's capacity keep their whole payload.
  if (length > m->capacity) m->capacity = length;

  auto header = NewZeroedMemory(length + 3, length);
  if (!header) {
    LogRtpPacketOutOfMemory();
    Drop();
    return refuse(VXRtpParseError::kOutOfMemory);
  }
  std::memcpy(header->data(), data, length);
  header->set_size(header_length);
  auto payload_memory = NewZeroedMemory(std::max(kDefaultCapacity, length), length);
  if (!payload_memory) {
    LogRtpPacketOutOfMemory();
    Drop();
    return refuse(VXRtpParseError::kOutOfMemory);
  }
  std::memcpy(payload_memory->data(), data, length);
  payload_memory->set_size(length);
  buffer_->replace_memory(std::move(header));
  buffer_->add_memory(std::move(payload_memory));
  if (padding != 0) SetPadding(padding);
  return true;
}

}  // namespace vexa
