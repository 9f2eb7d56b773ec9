// The media engine's first-frame events of one stream, handed on to the
// stream's frame trace. A published stream's sender events become the send
// trace's milestones (first frame captured: the encoder starts; first frame
// encoded; first packet sent) and its success (first frame sent); a
// subscribed stream's receiver events become the receive trace's milestones
// (first packet, first frame, first frame decoded) and, with the decoded
// frame, its success. The trace is looked up through the finder at every
// event, so a trace the failure-report manager has dropped is never
// touched (the finder answers null). Events arrive on the thread the
// engine's event hub posts to; the finder and the trace are used there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "webrtc/api/rtp_event_observer.h"

namespace vedodado {

class RoomRecvFrameTrace;
class RoomSendFrameTrace;

class SendFrameTraceEvents : public webrtc::SenderEventObserver {
 public:
  using Finder = std::function<RoomSendFrameTrace*()>;
  explicit SendFrameTraceEvents(Finder finder) : finder_(std::move(finder)) {}
  // `media_kind` 1 audio, 2 video (the trace's types).
  void on_event(uint32_t media_kind, std::unique_ptr<SenderEvent> event) override;

 private:
  Finder finder_;
};

class RecvFrameTraceEvents : public webrtc::ReceiverEventObserver {
 public:
  using Finder = std::function<RoomRecvFrameTrace*()>;
  explicit RecvFrameTraceEvents(Finder finder) : finder_(std::move(finder)) {}
  void on_event(uint32_t media_kind, std::unique_ptr<ReceiverEvent> event) override;

 private:
  Finder finder_;
};

}  // namespace vedodado
