// The main demo: creates the video engine, creates a room, joins it, prints
// every callback that arrives, leaves, and takes everything down again.
//
//   corvane_demo [app_id] [room_id] [user_id] [token] [wait_seconds] [service_host]
//
// service_host ("address:port") names the HTTPS front that answers access and
// configuration requests; scripts/demo starts the local service for it. The
// join completes once signaling is connected and the offer made in advance is
// there; when no room state arrives within the wait, the demo says what it
// reached and still shuts down cleanly.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <string>

#include "corvane/rtc_room.h"
#include "corvane/rtc_room_event_handler.h"
#include "corvane/rtc_version.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"

namespace {

using vedodado::IRTCRoomEventHandler;
using vedodado::IRTCVideoEventHandler;

const char* Text(const char* text) { return text ? text : ""; }

// OnRoomStateChanged reports 0 for a successful join, a negative code
// otherwise.
constexpr int kRoomStateJoined = 0;

// Callbacks arrive on the engine's callback thread; printing is serialised.
std::mutex g_print_mutex;
#define DEMO_PRINT(...)                                    \
  do {                                                     \
    std::lock_guard<std::mutex> print_lock(g_print_mutex); \
    std::printf(__VA_ARGS__);                              \
    std::fflush(stdout);                                   \
  } while (0)

const char* ConnectionStateName(int state) {
  switch (state) {
    case vedodado::kConnectionStateDisconnected: return "disconnected";
    case vedodado::kConnectionStateConnecting: return "connecting";
    case vedodado::kConnectionStateConnected: return "connected";
    case vedodado::kConnectionStateReconnecting: return "reconnecting";
    case vedodado::kConnectionStateReconnected: return "reconnected";
    case vedodado::kConnectionStateLost: return "lost";
    case vedodado::kConnectionStateFailed: return "failed";
    default: return "unknown";
  }
}

class EngineEvents : public IRTCVideoEventHandler {
 public:
  std::atomic<int> log_reports{0};
  void OnWarning(int warn) override {
    DEMO_PRINT("[engine] OnWarning %d (%s)\n", warn, getErrorDescription(warn));
  }
  void OnError(int err) override {
    DEMO_PRINT("[engine] OnError %d (%s)\n", err, getErrorDescription(err));
  }
  void OnConnectionStateChanged(int state) override {
    DEMO_PRINT("[engine] OnConnectionStateChanged state=%d (%s)\n", state,
               ConnectionStateName(state));
    std::lock_guard<std::mutex> lock(mutex_);
    last_state_ = state;
  }
  int last_connection_state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_state_;
  }

 private:
  std::mutex mutex_;
  int last_state_ = 0;  // nothing reported yet

 public:
  void OnNetworkTypeChanged(int type) override {
    DEMO_PRINT("[engine] OnNetworkTypeChanged type=%d\n", type);
  }
  void OnCreateRoomStateChanged(const char* room_id, int error_code) override {
    DEMO_PRINT("[engine] OnCreateRoomStateChanged room=%s code=%d\n", Text(room_id), error_code);
  }
  // The engine's log lines reach the application too: counted, not printed.
  void OnLogReport(const char* /*log_type*/, const char* /*log_content*/) override {
    log_reports.fetch_add(1);
  }
  void OnAudioRouteChanged(int route) override {
    DEMO_PRINT("[engine] OnAudioRouteChanged route=%d\n", route);
  }
  void OnSysStats(const vedodado::SysStats* /*stats*/) override {
    DEMO_PRINT("[engine] OnSysStats\n");
  }
  void OnLocalAudioStateChanged(int state, int error) override {
    DEMO_PRINT("[engine] OnLocalAudioStateChanged state=%d error=%d\n", state, error);
  }
  void OnLocalVideoStateChanged(int stream_index, int state, int error) override {
    DEMO_PRINT("[engine] OnLocalVideoStateChanged stream=%d state=%d error=%d\n", stream_index,
               state, error);
  }
  void OnLoginResult(const char* uid, int error_code, int elapsed) override {
    DEMO_PRINT("[engine] OnLoginResult uid=%s code=%d elapsed=%d\n", Text(uid), error_code,
               elapsed);
  }
  void OnCloudProxyConnected(int interval) override {
    DEMO_PRINT("[engine] OnCloudProxyConnected interval=%d\n", interval);
  }
};

class RoomEvents : public IRTCRoomEventHandler {
 public:
  void OnRoomStateChanged(const char* room_id, const char* uid, int state,
                          const char* extra_info) override {
    DEMO_PRINT("[room] OnRoomStateChanged room=%s user=%s state=%d extra=%s\n", Text(room_id),
               Text(uid), state, Text(extra_info));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_state_ = state;
      if (state == kRoomStateJoined) joined_ = true;
    }
    changed_.notify_all();
  }
  void OnStreamStateChanged(const char* room_id, const char* uid, int state,
                            const char* extra_info) override {
    DEMO_PRINT("[room] OnStreamStateChanged room=%s user=%s state=%d extra=%s\n", Text(room_id),
               Text(uid), state, Text(extra_info));
  }
  void OnLeaveRoom(const vedodado::RoomStatistics* /*stats*/) override {
    DEMO_PRINT("[room] OnLeaveRoom\n");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left_ = true;
    }
    changed_.notify_all();
  }
  void OnWarning(int warn) override {
    DEMO_PRINT("[room] OnWarning %d (%s)\n", warn, getErrorDescription(warn));
  }
  void OnError(int err) override {
    DEMO_PRINT("[room] OnError %d (%s)\n", err, getErrorDescription(err));
  }
  void OnTokenWillExpire() override { DEMO_PRINT("[room] OnTokenWillExpire\n"); }
  void OnUserJoined(const vedodado::UserInfo* /*user_info*/, int elapsed) override {
    DEMO_PRINT("[room] OnUserJoined elapsed=%d\n", elapsed);
  }
  void OnUserLeave(const char* uid, int reason) override {
    DEMO_PRINT("[room] OnUserLeave user=%s reason=%d\n", Text(uid), reason);
  }
  void OnStreamAdd(const vedodado::StreamInfo* /*stream*/) override {
    DEMO_PRINT("[room] OnStreamAdd\n");
  }
  void OnStreamRemove(const vedodado::StreamInfo* /*stream*/, int reason) override {
    DEMO_PRINT("[room] OnStreamRemove reason=%d\n", reason);
  }
  void OnRoomMessageReceived(const char* uid, const char* message) override {
    DEMO_PRINT("[room] OnRoomMessageReceived user=%s message=%s\n", Text(uid), Text(message));
  }
  void OnUserMessageReceived(const char* uid, const char* message) override {
    DEMO_PRINT("[room] OnUserMessageReceived user=%s message=%s\n", Text(uid), Text(message));
  }
  void OnUserMessageSendResult(int64_t msgid, int error) override {
    DEMO_PRINT("[room] OnUserMessageSendResult id=%lld error=%d\n",
               static_cast<long long>(msgid), error);
  }
  void OnRoomMessageSendResult(int64_t msgid, int error) override {
    DEMO_PRINT("[room] OnRoomMessageSendResult id=%lld error=%d\n",
               static_cast<long long>(msgid), error);
  }

  // Waits until the join succeeded (true) or the time runs out.
  bool WaitForJoined(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return joined_; });
  }
  bool WaitForLeave(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return left_; });
  }
  int last_state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_state_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int last_state_ = 1;  // nothing reported yet
  bool joined_ = false;
  bool left_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string app_id = argc > 1 ? argv[1] : "corvane-demo-app";
  const std::string room_id = argc > 2 ? argv[2] : "demo-room";
  const std::string user_id = argc > 3 ? argv[3] : "demo-user";
  const std::string token = argc > 4 ? argv[4] : "demo-token";
  const int wait_seconds = argc > 5 ? std::atoi(argv[5]) : 3;
  const std::string service_host = argc > 6 ? argv[6] : "";
  // The service answers access and configuration requests on one front.
  const std::string parameters =
      service_host.empty() ? std::string()
                           : "{\"access_hosts\":[\"" + service_host + "\"],\"config_hosts\":[\"" +
                                 service_host + "\"]}";

  DEMO_PRINT("CorvaneRTC %s\n", getSDKVersion());

  EngineEvents engine_events;
  vedodado::IRTCVideo* engine = createRTCVideo(
      app_id.c_str(), &engine_events, parameters.empty() ? nullptr : parameters.c_str());
  if (!engine) {
    DEMO_PRINT("createRTCVideo failed\n");
    return 1;
  }
  DEMO_PRINT("video engine created for app %s%s%s\n", app_id.c_str(),
             service_host.empty() ? "" : ", service at ", service_host.c_str());

  RoomEvents room_events;
  vedodado::IRTCRoom* room = engine->createRTCRoom(room_id.c_str());
  if (!room) {
    DEMO_PRINT("createRTCRoom(%s) failed\n", room_id.c_str());
    destroyRTCVideo();
    return 1;
  }
  room->SetRtcRoomEventHandler(&room_events);
  DEMO_PRINT("room %s created\n", room_id.c_str());

  vedodado::JoinUserInfo user;
  user.user_id = user_id.c_str();
  user.extra_info = "{\"client\":\"corvane_demo\"}";
  vedodado::JoinRoomConfig config;
  const int join_result = room->joinRoom(token.c_str(), user, config);
  DEMO_PRINT("joinRoom(user %s) -> %d\n", user_id.c_str(), join_result);

  if (join_result == 0) {
    if (room_events.WaitForJoined(std::chrono::seconds(wait_seconds))) {
      DEMO_PRINT("joined room %s\n", room_id.c_str());
      DEMO_PRINT(
          "note: publishing waits for the media, audio and video managers, which this build "
          "does not have yet\n");
    } else {
      const int connection = engine_events.last_connection_state();
      DEMO_PRINT("no join within %d s: connection state %d (%s), %s\n", wait_seconds, connection,
                 ConnectionStateName(connection),
                 room_events.last_state() == 1 ? "no room state reported"
                                               : "the join did not succeed");
      if (connection != vedodado::kConnectionStateConnected &&
          connection != vedodado::kConnectionStateReconnected) {
        DEMO_PRINT("signaling did not reach the connected state\n");
      }
    }
  }

  room->LeaveRoom();
  DEMO_PRINT("leaveRoom\n");
  if (room_events.WaitForLeave(std::chrono::seconds(2))) DEMO_PRINT("left room %s\n", room_id.c_str());

  room->DestroyRoom();
  DEMO_PRINT("room destroyed\n");
  destroyRTCVideo();
  DEMO_PRINT("video engine destroyed (%d engine log lines reached OnLogReport)\n",
             engine_events.log_reports.load());
  return 0;
}
