// The media engine's first-frame events reach the stream's frame trace:
// send events become the send trace's milestones and success, receive events
// the receive trace's; a trace that is gone is not touched.
#include "rtc/stats/frame_trace_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtc/stats/recv_frame_trace.h"
#include "rtc/stats/send_frame_trace.h"
#include "rtc/stats/stats_event_reports.h"

namespace vedodado {
namespace {

// "<event> media=<type> id=<id>[ remote=<id>][ ok=<success>]".
std::string FrameTraceEventText(FirstFrameEvent event, const FirstFrameInfo& info) {
  static const char* const kNames[] = {"first_frame",       "first_frame_encoded",
                                       "encode_first_frame", "send_first_packet",
                                       "recv_first_packet",  "recv_first_frame",
                                       "decode_first_frame"};
  std::string text = kNames[static_cast<int32_t>(event)];
  if (info.stage) text += " stage=" + std::to_string(*info.stage);
  if (info.media_type) text += " media=" + std::to_string(*info.media_type);
  if (info.event_session_id) text += " id=" + std::to_string(*info.event_session_id);
  if (info.remote_event_session_id) {
    text += " remote=" + std::to_string(*info.remote_event_session_id);
  }
  if (info.success) text += " ok=" + std::to_string(*info.success);
  return text;
}

class FrameTraceEventsTest : public ::testing::Test {
 protected:
  FrameTraceEventsTest() {
    SetFirstFrameSink([this](const std::shared_ptr<EngineContext>&, FirstFrameEvent event,
                             const std::string&, const FirstFrameInfo& info) {
      reports.push_back(FrameTraceEventText(event, info));
    });
  }
  ~FrameTraceEventsTest() override { SetFirstFrameSink(nullptr); }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(reports);
    return out;
  }
  std::vector<std::string> reports;
};

std::unique_ptr<webrtc::SenderEvent> FrameTraceSendEvent(int32_t kind, uint16_t id) {
  auto event = std::make_unique<webrtc::SenderSessionEvent>(kind, 100);
  event->event_session_id = id;
  return event;
}

std::unique_ptr<webrtc::ReceiverEventObserver::ReceiverEvent> FrameTraceReceiveEvent(int32_t kind,
                                                                           uint16_t remote,
                                                                           uint16_t local) {
  auto event = std::make_unique<webrtc::FirstFrameDecodedEvent>(kind, 100);
  event->event_session_id = remote;
  event->subscribe_event_session_id = local;
  return event;
}

TEST_F(FrameTraceEventsTest, SendEventsBecomeTheSendTraceMilestonesAndSuccess) {
  RoomSendFrameTrace trace(nullptr, "room", "sess", "me", false);
  trace.SetLogin(true);
  trace.SetAudioEnabled(true);
  trace.SetVideoEnabled(true);
  trace.Build();
  Take();
  bool present = true;
  SendFrameTraceEvents events([&]() { return present ? &trace : nullptr; });
  struct Row {
    uint32_t media_kind;
    int32_t event_kind;
    std::vector<std::string> reports;
  };
  const Row rows[] = {
      {2, webrtc::kFirstFrameCaptured, {"encode_first_frame media=1 id=1"}},
      {2, webrtc::kFirstFrameEncoded, {"first_frame_encoded media=1 id=1"}},
      {2, webrtc::kFirstPacketSent, {"send_first_packet media=1 id=1"}},
      {1, webrtc::kFirstPacketSent, {"send_first_packet media=0 id=1"}},
      {2, webrtc::kFirstFrameSent, {"first_frame stage=1 media=1 id=1 ok=1"}},
      // Not a first-frame event of the trace.
      {2, webrtc::kActiveLayers, {}},
      {2, webrtc::kFirstRtpFeedback, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event_kind);
    events.on_event(row.media_kind, FrameTraceSendEvent(row.event_kind, 1));
    EXPECT_EQ(Take(), row.reports);
  }
  EXPECT_FALSE(trace.video_running());
  EXPECT_TRUE(trace.audio_running());
  // A milestone with id 0 reports nothing; a trace that is gone is not used.
  events.on_event(2, FrameTraceSendEvent(webrtc::kFirstPacketSent, 0));
  EXPECT_TRUE(Take().empty());
  present = false;
  events.on_event(1, FrameTraceSendEvent(webrtc::kFirstFrameSent, 1));
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(trace.audio_running());
  // The plain base record carries no session id: ignored.
  present = true;
  events.on_event(1, std::make_unique<webrtc::SenderEvent>(webrtc::kFirstFrameSent, 5));
  EXPECT_TRUE(trace.audio_running());
}

TEST_F(FrameTraceEventsTest, ReceiveEventsBecomeTheReceiveTraceMilestonesAndSuccess) {
  RoomRecvFrameTrace trace(nullptr, "room", "sess", "alice", false);
  trace.SetLogin(true);
  trace.SetRemoteAudioUnmuted(true);
  trace.SetAudioEnabled(true);
  trace.SetVideoEnabled(true);
  trace.SetStreamId("s1");
  trace.Build(kRecvBeginPublish);
  Take();
  ASSERT_TRUE(trace.video_running());
  RecvFrameTraceEvents events([&]() { return &trace; });
  struct Row {
    int32_t event_kind;
    std::vector<std::string> reports;
  };
  // Remote id 7 (the publisher's), local id 1 (the subscription's).
  const Row rows[] = {
      {webrtc::kFirstPacketReceived, {"recv_first_packet media=1 id=1 remote=7"}},
      {webrtc::kFirstKeyFrameReceived, {"recv_first_frame media=1 id=1 remote=7"}},
      {webrtc::kFirstFrameWillDecode, {}},
      {webrtc::kFirstFrameDecoded,
       {"decode_first_frame media=1 id=1 remote=7", "first_frame stage=3 media=1 id=1 remote=7 ok=1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event_kind);
    events.on_event(2, FrameTraceReceiveEvent(row.event_kind, 7, 1));
    EXPECT_EQ(Take(), row.reports);
  }
  EXPECT_FALSE(trace.video_running());
  EXPECT_EQ(trace.video_remote_id(), 7);
  // A frame decoded on an external surface ends the audio attempt as well.
  auto surface = std::make_unique<webrtc::FirstExternalSurfaceFrameDecodedEvent>(
      webrtc::kFirstExternalSurfaceFrameDecoded, 100);
  surface->event_session_id = 9;
  surface->subscribe_event_session_id = 1;
  ASSERT_TRUE(trace.audio_running());
  events.on_event(1, std::move(surface));
  EXPECT_FALSE(trace.audio_running());
  EXPECT_EQ(trace.audio_remote_id(), 9);
}

}  // namespace
}  // namespace vedodado
