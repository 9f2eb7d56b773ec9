#pragma once

// The interfaces through which the video jitter-buffer components (NACK
// module, packet buffer, reference finder, frame buffer) report to the node
// that owns them. Components hold them as plain, non-owning pointers.
//
// Calls arrive as follows: `SendNack` and `RequestKeyFrame` may come while the
// NACK module holds its own lock; `OnReceivedFrame` comes after the packet
// buffer released its lock; `OnCompleteFrame` comes on the pushing thread
// while the owner serialises the reference finder.

#include <cstdint>
#include <memory>
#include <vector>

namespace vexa {

namespace video_coding {
class VXNetRtpFrameObject;
class VXNetEncodedFrame;
}  // namespace video_coding

class NackSender {
 public:
  // Sequence numbers, oldest first.
  virtual void SendNack(const std::vector<uint16_t>& sequence_numbers) = 0;
  virtual ~NackSender() = default;
};

class KeyFrameRequestSender {
 public:
  // `prefer_fir`: ask for a FIR (true) or a PLI (false).
  virtual void RequestKeyFrame(bool prefer_fir) = 0;
  virtual ~KeyFrameRequestSender() = default;
};

class RevFrameAckSender {
 public:
  virtual void SendFrameAck(int32_t flag_a, bool flag_b, const std::vector<uint16_t>& frame_ids,
                            int32_t stream_index) = 0;
  virtual void SendFrameAckUpTo(uint16_t seq_num, int32_t flag_a, bool flag_b,
                                const std::vector<uint16_t>& frame_ids, int32_t stream_index) = 0;
  virtual ~RevFrameAckSender() = default;
};

namespace video_coding {

class OnReceivedFrameCallback {
 public:
  virtual ~OnReceivedFrameCallback() = default;
  virtual void OnReceivedFrame(std::unique_ptr<VXNetRtpFrameObject> frame) = 0;
};

class OnCompleteFrameCallback {
 public:
  virtual ~OnCompleteFrameCallback() = default;
  virtual void OnCompleteFrame(std::unique_ptr<VXNetRtpFrameObject> frame) = 0;
};

}  // namespace video_coding
}  // namespace vexa
