#pragma once

// Small control messages that media nodes of two peers exchange over the
// reliable data path, and their wrapping into engine messages for the local
// graph. The reliable-message node owns transport and framing.

#include <cstdint>
#include <map>
#include <string>

#include "src/vexa/base/vx_message.h"

namespace vexa {

class VXNode;

class ReliableMessageBase {
 public:
  virtual ~ReliableMessageBase() = default;
  virtual int type() const = 0;
  // The payload text for the wire.
  virtual std::string serialize() const = 0;
  // Fills the message from a received payload; false rejects it.
  virtual bool parse(const std::string& payload) = 0;
};

// Type 0: the local decoder supports multiple slices. Sending means "true".
class VXMultiSliceReliableMessage : public ReliableMessageBase {
 public:
  int type() const override { return 0; }
  std::string serialize() const override { return "true"; }
  bool parse(const std::string& payload) override;
  bool value() const { return value_; }

 private:
  bool value_ = false;
};

// Type 1: which sub-videos are wanted and at what rates (received only).
class VXOnDemandBitmaskReliableMessage : public ReliableMessageBase {
 public:
  int type() const override { return 1; }
  std::string serialize() const override { return std::string(); }
  bool parse(const std::string& payload) override;

  uint32_t subvideo_bitmask() const { return subvideo_bitmask_; }
  const std::string& stream_id() const { return stream_id_; }
  const std::map<int, int>& video_index_kbps() const { return video_index_kbps_; }
  const std::map<int, int>& video_index_fps() const { return video_index_fps_; }
  const std::map<int, int>& video_index_subscribers() const { return video_index_subscribers_; }

 private:
  uint32_t subvideo_bitmask_ = 0;
  std::string stream_id_;
  std::map<int, int> video_index_kbps_;
  std::map<int, int> video_index_fps_;
  std::map<int, int> video_index_subscribers_;
};

// Type 2: asks the peer to change its video codec to H.264.
class VXVideoChangeCodecReliableMessage : public ReliableMessageBase {
 public:
  int type() const override { return 2; }
  std::string serialize() const override { return "true"; }
  bool parse(const std::string& payload) override;
  bool value() const { return value_; }

 private:
  bool value_ = false;
};

// Engine message types that carry reliable messages out of the decode node.
inline constexpr int32_t kVXMsgMultiSliceReliable = 3014;
inline constexpr int32_t kVXMsgChangeCodecReliable = 3015;
// Key of the carried message (kind 11 holding a ReliableMessageBase*).
inline constexpr int32_t kVXKeyReliableMessage = 1030;

// Makes `out` a message of `type` from `sender` with key 3 = pipeline id and
// key 1030 = a pointer to `message` (not a copy: valid while `message` is).
VXMessage& to_vx_message(ReliableMessageBase& message, VXMessage& out, uint32_t pipeline_id,
                         VXNode* sender, int32_t type);
// The carried message, or null when key 1030 holds something else.
ReliableMessageBase* reliable_message_of(const VXMessage& message);

}  // namespace vexa
