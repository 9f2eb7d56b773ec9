#include "rtc/signaling/channel/sctp_messages.h"

#include <cstring>

namespace vedodado {
namespace {

constexpr size_t kOpenHeaderSize = 12;

// Channel types of the OPEN message.
constexpr uint8_t kChannelReliable = 0x00;
constexpr uint8_t kChannelPartialRexmit = 0x01;
constexpr uint8_t kChannelPartialTimed = 0x02;
constexpr uint8_t kUnorderedBit = 0x80;

// Notification types and flags of the SCTP stack's socket interface.
constexpr uint16_t kAssocChange = 0x0001;
constexpr uint16_t kStreamResetEvent = 0x0009;
constexpr uint16_t kCommUp = 0x0001;
constexpr uint16_t kRestart = 0x0003;
constexpr uint16_t kCommLost = 0x0002;
constexpr uint16_t kShutdownComp = 0x0004;
constexpr uint16_t kCantStartAssoc = 0x0005;
constexpr uint16_t kResetIncoming = 0x0001;
constexpr uint16_t kResetOutgoing = 0x0002;
constexpr uint16_t kResetDenied = 0x0004;
constexpr uint16_t kResetFailed = 0x0008;
// Header: type, flags (16 bits each), length (32 bits); then an association
// change holds state and error (16 bits each) at offset 8, a stream reset
// event its association id (32 bits) at 8 and the stream list from 12.
constexpr size_t kNotificationHeaderSize = 8;
constexpr size_t kStreamListOffset = 12;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
template <class T>
T Host(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

}  // namespace

uint32_t PpidForMessage(int32_t type, size_t size) {
  switch (type) {
    case kSctpMessageControl:
      return kPpidControl;
    case kSctpMessageText:
      return size == 0 ? kPpidTextEmpty : kPpidTextLast;
    case kSctpMessageBinary:
      return size == 0 ? kPpidBinaryEmpty : kPpidBinaryLast;
    default:
      return 0;
  }
}

int32_t MessageTypeForPpid(uint32_t ppid) {
  switch (ppid) {
    case kPpidControl:
      return kSctpMessageControl;
    case kPpidTextLast:
    case kPpidTextPartial:
    case kPpidTextEmpty:
      return kSctpMessageText;
    case kPpidBinaryLast:
    case kPpidBinaryPartial:
    case kPpidBinaryEmpty:
      return kSctpMessageBinary;
    default:
      return 0;
  }
}

bool IsEmptyPpid(uint32_t ppid) { return ppid == kPpidTextEmpty || ppid == kPpidBinaryEmpty; }

bool IsOpenMessage(const uint8_t* data, size_t size) {
  return data != nullptr && size >= 1 && data[0] == kDataChannelOpenMessageType;
}

bool IsOpenAckMessage(const uint8_t* data, size_t size) {
  return data != nullptr && size == 1 && data[0] == kDataChannelAckMessageType;
}

bool ParseDataChannelOpenMessage(const uint8_t* data, size_t size, std::string* label,
                                 SctpDataChannelInit* init) {
  if (data == nullptr || size < kOpenHeaderSize || data[0] != kDataChannelOpenMessageType) {
    return false;
  }
  const uint8_t channel_type = data[1];
  const uint32_t reliability = Be32(data + 4);
  const size_t label_length = Be16(data + 8);
  const size_t protocol_length = Be16(data + 10);
  if (size - kOpenHeaderSize < label_length + protocol_length) return false;
  switch (channel_type & ~kUnorderedBit) {
    case kChannelReliable:
    case kChannelPartialRexmit:
    case kChannelPartialTimed:
      break;
    default:
      return false;
  }
  // Reliability values beyond the 32-bit signed range are not a limit we
  // can hold.
  if ((channel_type & ~kUnorderedBit) != kChannelReliable && reliability > 0x7FFFFFFFu) {
    return false;
  }
  const char* text = reinterpret_cast<const char*>(data + kOpenHeaderSize);
  label->assign(text, label_length);
  init->protocol.assign(text + label_length, protocol_length);
  init->ordered = (channel_type & kUnorderedBit) == 0;
  init->max_retransmits = -1;
  init->max_retransmit_time = -1;
  switch (channel_type & ~kUnorderedBit) {
    case kChannelPartialRexmit:
      init->max_retransmits = static_cast<int32_t>(reliability);
      break;
    case kChannelPartialTimed:
      init->max_retransmit_time = static_cast<int32_t>(reliability);
      break;
    default:
      break;
  }
  return true;
}

bool WriteDataChannelOpenMessage(const std::string& label, const SctpDataChannelInit& init,
                                 std::vector<uint8_t>* out) {
  if (label.size() > 0xFFFF || init.protocol.size() > 0xFFFF) return false;
  uint8_t channel_type = kChannelReliable;
  uint32_t reliability = 0;
  if (init.max_retransmits >= 0) {
    channel_type = kChannelPartialRexmit;
    reliability = static_cast<uint32_t>(init.max_retransmits);
  } else if (init.max_retransmit_time >= 0) {
    channel_type = kChannelPartialTimed;
    reliability = static_cast<uint32_t>(init.max_retransmit_time);
  }
  if (!init.ordered) channel_type |= kUnorderedBit;
  out->clear();
  out->reserve(kOpenHeaderSize + label.size() + init.protocol.size());
  out->push_back(kDataChannelOpenMessageType);
  out->push_back(channel_type);
  out->push_back(0);  // priority
  out->push_back(0);
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(reliability >> shift));
  out->push_back(static_cast<uint8_t>(label.size() >> 8));
  out->push_back(static_cast<uint8_t>(label.size()));
  out->push_back(static_cast<uint8_t>(init.protocol.size() >> 8));
  out->push_back(static_cast<uint8_t>(init.protocol.size()));
  out->insert(out->end(), label.begin(), label.end());
  out->insert(out->end(), init.protocol.begin(), init.protocol.end());
  return true;
}

std::vector<uint8_t> WriteDataChannelOpenAckMessage() { return {kDataChannelAckMessageType}; }

SctpNotificationEvent ParseSctpNotification(const uint8_t* data, size_t size) {
  SctpNotificationEvent event;
  if (data == nullptr || size < kNotificationHeaderSize) return event;
  const uint16_t type = Host<uint16_t>(data);
  const uint16_t flags = Host<uint16_t>(data + 2);
  const uint32_t length = Host<uint32_t>(data + 4);
  if (length < kNotificationHeaderSize || length > size) return event;
  if (type == kAssocChange) {
    if (length < kNotificationHeaderSize + 4) return event;
    const uint16_t state = Host<uint16_t>(data + 8);
    if (state == kCommUp || state == kRestart) {
      event.kind = SctpNotificationEvent::kAssociationUp;
    } else if (state == kCommLost || state == kShutdownComp || state == kCantStartAssoc) {
      event.kind = SctpNotificationEvent::kAssociationDown;
    }
    return event;
  }
  if (type == kStreamResetEvent) {
    if (length < kStreamListOffset) return event;
    if ((flags & (kResetDenied | kResetFailed)) != 0) return event;
    if ((flags & kResetIncoming) != 0) {
      event.kind = SctpNotificationEvent::kIncomingStreamsReset;
    } else if ((flags & kResetOutgoing) != 0) {
      event.kind = SctpNotificationEvent::kOutgoingStreamsReset;
    } else {
      return event;
    }
    for (size_t offset = kStreamListOffset; offset + 2 <= length; offset += 2) {
      event.streams.push_back(Host<uint16_t>(data + offset));
    }
  }
  return event;
}

}  // namespace vedodado
