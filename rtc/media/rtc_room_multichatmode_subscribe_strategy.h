// Subscribe strategies: every decision of a room to receive, change or stop
// a remote stream goes through one of them. The default strategy receives a
// stream while its record wants audio or video; the multi-chat strategy
// subscribes video only, audio arriving as a track the server pushes, and
// applies the audio wish to the subscriber's audio track. Both are
// process-wide and stateless, called on the worker queue with the room.
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

class RTCRoom;
class StreamSubscriber;
struct RemoteStreamRecord;
struct SubscribeConfiguration;

namespace signaling {
struct OnPushTrackEvent;
struct OnRemoveTrackEvent;
}  // namespace signaling

class SubscribeStrategy {
 public:
  virtual ~SubscribeStrategy() = default;
  virtual void OnSignalingTrackPushEvent(RTCRoom* room, const signaling::OnPushTrackEvent& push) = 0;
  virtual void OnSignalingTrackRemoveEvent(RTCRoom* room,
                                           const signaling::OnRemoveTrackEvent& push) = 0;
  virtual void SubscribeStreamById(RTCRoom* room, const std::string& stream_id,
                                   int32_t reason) = 0;
  virtual void ResubscribeUserStream(RTCRoom* room, const std::string& user_id, bool is_screen,
                                     int32_t reason) = 0;
  virtual void ApplyUserStreamFlags(RTCRoom* room, const std::string& user_id, bool is_screen,
                                    int32_t reason) = 0;
  virtual void ApplySubscriberConfig(RTCRoom* room, StreamSubscriber* subscriber) = 0;
  virtual void UnsubscribeStreamById(RTCRoom* room, const std::string& stream_id,
                                     bool force) = 0;
  virtual void RecheckAllSubscriptions(RTCRoom* room) = 0;
};

class DefaultSubscribeStrategy : public SubscribeStrategy {
 public:
  static DefaultSubscribeStrategy* GetInstance();

  void OnSignalingTrackPushEvent(RTCRoom*, const signaling::OnPushTrackEvent&) override {}
  void OnSignalingTrackRemoveEvent(RTCRoom*, const signaling::OnRemoveTrackEvent&) override {}
  void SubscribeStreamById(RTCRoom* room, const std::string& stream_id, int32_t reason) override;
  void ResubscribeUserStream(RTCRoom* room, const std::string& user_id, bool is_screen,
                             int32_t reason) override;
  void ApplyUserStreamFlags(RTCRoom* room, const std::string& user_id, bool is_screen,
                            int32_t reason) override;
  void ApplySubscriberConfig(RTCRoom* room, StreamSubscriber* subscriber) override;
  void UnsubscribeStreamById(RTCRoom* room, const std::string& stream_id, bool force) override;
  void RecheckAllSubscriptions(RTCRoom*) override {}

  virtual void SubscribeRecord(RTCRoom* room, const RemoteStreamRecord& record, int32_t reason);
  virtual void UnsubscribeRecord(RTCRoom* room, const std::string& stream_id);
};

class MultiChatModeSubscribeStrategy : public SubscribeStrategy {
 public:
  static MultiChatModeSubscribeStrategy* GetInstance();

  void OnSignalingTrackPushEvent(RTCRoom* room, const signaling::OnPushTrackEvent& push) override;
  void OnSignalingTrackRemoveEvent(RTCRoom* room,
                                   const signaling::OnRemoveTrackEvent& push) override;
  void SubscribeStreamById(RTCRoom* room, const std::string& stream_id, int32_t reason) override;
  void ResubscribeUserStream(RTCRoom* room, const std::string& user_id, bool is_screen,
                             int32_t reason) override;
  void ApplyUserStreamFlags(RTCRoom* room, const std::string& user_id, bool is_screen,
                            int32_t reason) override;
  void ApplySubscriberConfig(RTCRoom* room, StreamSubscriber* subscriber) override;
  void UnsubscribeStreamById(RTCRoom* room, const std::string& stream_id, bool force) override;
  void RecheckAllSubscriptions(RTCRoom* room) override;

  virtual void SubscribeRecord(RTCRoom* room, const RemoteStreamRecord& record, int32_t reason);
  // With an audio track the wish goes to the track and the subscription
  // keeps audio on.
  virtual void ApplyAudioChoice(SubscribeConfiguration& config, StreamSubscriber* subscriber);
};

}  // namespace vedodado
