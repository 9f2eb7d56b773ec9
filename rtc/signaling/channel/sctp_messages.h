// Wire forms of the SCTP data channel: the data-channel establishment
// messages (OPEN and ACK), the payload protocol identifiers, and the SCTP
// stack's notifications. Every reader checks lengths before it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vedodado {

// Message kinds of SctpReceiveParams / SctpSendParams::type.
enum SctpMessageType : int32_t {
  kSctpMessageControl = 1,
  kSctpMessageText = 2,
  kSctpMessageBinary = 3,
};

// Payload protocol identifiers.
enum SctpPayloadProtocol : uint32_t {
  kPpidControl = 50,
  kPpidTextLast = 51,
  kPpidBinaryPartial = 52,
  kPpidBinaryLast = 53,
  kPpidTextPartial = 54,
  kPpidTextEmpty = 56,
  kPpidBinaryEmpty = 57,
};

// The identifier a message of `type` and `size` bytes is sent with; 0 for an
// unknown type. Empty text and binary messages travel as one zero byte with
// the "empty" identifiers.
uint32_t PpidForMessage(int32_t type, size_t size);
// The message type of a received identifier; 0 for one we do not accept.
int32_t MessageTypeForPpid(uint32_t ppid);
// Whether a message with this identifier stands for an empty payload.
bool IsEmptyPpid(uint32_t ppid);

// How a data channel is opened.
enum class OpenHandshakeRole {
  kOpener,  // sends OPEN, takes ACK
  kAcker,   // answers an OPEN with ACK
  kNone,    // negotiated out of band
};

struct SctpDataChannelInit {
  bool reliable = false;
  bool ordered = true;
  int32_t max_retransmit_time = -1;
  int32_t max_retransmits = -1;
  std::string protocol;
  bool negotiated = false;
  int32_t id = -1;
  OpenHandshakeRole open_handshake_role = OpenHandshakeRole::kOpener;
};

constexpr uint8_t kDataChannelOpenMessageType = 0x03;
constexpr uint8_t kDataChannelAckMessageType = 0x02;

bool IsOpenMessage(const uint8_t* data, size_t size);
bool IsOpenAckMessage(const uint8_t* data, size_t size);
// Reads an OPEN message into `label` and `init` (ordering and reliability
// fields; the rest of `init` is left as given). False on a malformed message.
bool ParseDataChannelOpenMessage(const uint8_t* data, size_t size, std::string* label,
                                 SctpDataChannelInit* init);
// Writes the OPEN message for a channel; false when label or protocol do not
// fit the 16-bit length fields.
bool WriteDataChannelOpenMessage(const std::string& label, const SctpDataChannelInit& init,
                                 std::vector<uint8_t>* out);
std::vector<uint8_t> WriteDataChannelOpenAckMessage();

// What the SCTP stack told the transport in one notification.
struct SctpNotificationEvent {
  enum Kind {
    kIgnored,
    kAssociationUp,
    kAssociationDown,
    kIncomingStreamsReset,  // the peer reset these streams towards us
    kOutgoingStreamsReset,  // our reset of these streams completed
  };
  Kind kind = kIgnored;
  std::vector<uint16_t> streams;
};
// Reads one notification; kIgnored for anything unknown or malformed.
SctpNotificationEvent ParseSctpNotification(const uint8_t* data, size_t size);

}  // namespace vedodado
