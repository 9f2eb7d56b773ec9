// VXEchoTestProcessor: the engine's echo test. It joins an internal room with
// the application's user id, publishes the local media and subscribes to the
// copy the media server sends back under "<user id>_self", then reports
// result codes through "onEchoTestResult". Each engine owns one; the
// in-testing flag gates the engine calls that would disturb a running test.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/rtc_video_defines.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/room/room_observers.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class RtcRoomProxy;

// startEchoTest return codes.
inline constexpr int32_t kEchoTestInTesting = -1;
inline constexpr int32_t kEchoTestUserInRoom = -2;
inline constexpr int32_t kEchoTestNoMedia = -3;
inline constexpr int32_t kEchoTestInvalidParams = -4;
inline constexpr int32_t kEchoTestRoomRefused = -5;

// onEchoTestResult codes.
enum EchoTestResult : int32_t {
  kEchoTestSuccess = 0,
  kEchoTestTimeout = 1,
  kEchoTestIntervalShort = 2,
  kEchoTestAudioDeviceError = 3,
  kEchoTestVideoDeviceError = 4,
  kEchoTestAudioReceiveError = 5,
  kEchoTestVideoReceiveError = 6,
  kEchoTestInternalError = 7,
};

class VXEchoTestProcessor : public OwnerGuard, public RoomSettingsObserver {
 public:
  explicit VXEchoTestProcessor(std::shared_ptr<EngineContext> context);
  ~VXEchoTestProcessor() override;
  VXEchoTestProcessor(const VXEchoTestProcessor&) = delete;
  VXEchoTestProcessor& operator=(const VXEchoTestProcessor&) = delete;

  int32_t startEchoTest(const EchoTestConfig& config, uint32_t delay_seconds);
  int32_t stopEchoTest();
  bool IsInTesting() const { return in_testing_.load(); }
  int32_t state() const { return state_.load(); }
  // The echo delay a start would use (2..10 s, else 2), in milliseconds.
  static int64_t EchoDelayMs(uint32_t delay_seconds);
  // Room ids the local user is in, from the signaling traffic.
  std::vector<std::string> UserRooms();

#if defined(CORVANE_TEST_HOOKS)
  // Forgets the last stop, so that a test may start again at once.
  static void ResetLastStopForTesting();
#endif

  static constexpr int64_t kTimeoutMs = 60000;
  static constexpr int64_t kMinStopIntervalMs = 5000;

 private:
  void OnSignalingRequest(const BusEvent& event);
  void OnSignalingAck(const BusEvent& event);
  void OnEngineEvent(const BusEvent& event);
  void OnRoomEvent(const BusEvent& event);
  void ReportFailure(int32_t code);
  bool CreateEchoRoom(const std::string& room_id);
  void StartTask();
  // Stops the running test; `first_result` is delivered by the stop task
  // ahead of the results the stop task finds itself.
  int32_t StopTest(std::optional<int32_t> first_result);
  void StopTask(std::optional<int32_t> first_result);
  void TimeoutTask();
  void DeliverResult(int32_t code);
  void SetState(int32_t state);
  void PostGuarded(std::function<void()> task, int64_t delay_ms = 0);
  void StopAndDeliver(int32_t code);

  std::shared_ptr<EngineContext> context_;
  std::string listener_name_;

  std::atomic<bool> in_testing_{false};
  std::atomic<int32_t> state_{0};
  std::atomic<bool> local_audio_seen_{false};
  std::atomic<bool> local_video_seen_{false};
  std::atomic<bool> echo_audio_received_{false};
  std::atomic<bool> echo_video_received_{false};

  // Identities of the running test.
  std::mutex identity_mutex_;
  void* view_ = nullptr;
  std::string room_id_;
  std::string user_id_;
  std::string echo_user_id_;
  std::string token_;
  std::string test_id_;
  bool enable_audio_ = false;
  bool enable_video_ = false;
  uint32_t audio_report_interval_ = 0;
  uint32_t delay_seconds_ = 0;

  RWGuard room_guard_;
  std::unique_ptr<RtcRoomProxy> echo_room_;
  RWGuard room_list_guard_;
  std::vector<std::string> user_rooms_;

  // Snapshot of the media settings taken at the start.
  bool saved_volume_report_enabled_ = false;
  // The encoder list the application stored (newer form), restored at the
  // stop; empty when it stored none.
  std::vector<VideoProfile> saved_encode_profiles_;
};

}  // namespace vedodado
