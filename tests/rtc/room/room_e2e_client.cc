// One client of the two-client room test: the real video engine, joined to a
// room through the local test service, driven by commands on stdin and
// reporting its callbacks as lines on stdout. The join carries the offer the
// engine's session multiplexer makes in advance.
//
//   room_e2e_client <http_port> <https_port> <room_id> <user_id>
//
// Room id "-" joins no room. Commands: "room <text>", "user <uid> <text>",
// "leave", "quit"; outside rooms "login <token>", "logout", "params <signature>
// <url>", "status <uid>", "msg <uid> <text>", "server <text>", "probe",
// "stopprobe". End of input counts as "quit"; the process also ends by itself
// after two minutes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "corvane/rtc_room.h"
#include "corvane/rtc_room_event_handler.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado::testing {
void AllowLoopbackIce();
}

namespace {

using namespace vedodado;

std::mutex g_out_mutex;
void Emit(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

const char* Text(const char* s) { return s ? s : ""; }

class EngineEvents : public IRTCVideoEventHandler {
 public:
  void OnConnectionStateChanged(int state) override { Emit("conn " + std::to_string(state)); }
  void OnLoginResult(const char* uid, int error, int) override {
    Emit("login " + std::string(Text(uid)) + " " + std::to_string(error));
  }
  void OnLogout() override { Emit("logout"); }
  void OnSetServerParams(int error) override { Emit("params " + std::to_string(error)); }
  void OnGetPeerOnlineStatus(const char* peer, int status) override {
    Emit("status " + std::string(Text(peer)) + " " + std::to_string(status));
  }
  void OnUserMessageReceivedOutsideRoom(const char* uid, const char* message) override {
    Emit("rtmmsg " + std::string(Text(uid)) + " " + Text(message));
  }
  void OnUserMessageSendResultOutsideRoom(int64_t, int error) override {
    Emit("rtmresult " + std::to_string(error));
  }
  void OnServerMessageSendResult(int64_t, int error, const ServerMessageData* data) override {
    Emit("serverresult " + std::to_string(error) + " " +
         std::string(data && data->message ? data->message : ""));
  }
  void OnNetworkDetectionResult(int type, int quality, int, double, int, int) override {
    Emit("probe " + std::to_string(type) + " " + std::to_string(quality));
  }
  void OnNetworkDetectionStopped(int reason) override {
    Emit("probestopped " + std::to_string(reason));
  }
};

class RoomEvents : public IRTCRoomEventHandler {
 public:
  void OnRoomStateChanged(const char*, const char* uid, int state, const char*) override {
    Emit("state " + std::string(Text(uid)) + " " + std::to_string(state));
  }
  void OnLeaveRoom(const RoomStatistics*) override { Emit("left"); }
  void OnUserJoined(const UserInfo* info, int) override {
    Emit("joined " + std::string(info ? Text(info->uid) : ""));
  }
  void OnUserLeave(const char* uid, int reason) override {
    Emit("leave " + std::string(Text(uid)) + " " + std::to_string(reason));
  }
  void OnRoomMessageReceived(const char* uid, const char* message) override {
    Emit("roommsg " + std::string(Text(uid)) + " " + Text(message));
  }
  void OnUserMessageReceived(const char* uid, const char* message) override {
    Emit("usermsg " + std::string(Text(uid)) + " " + Text(message));
  }
  void OnRoomMessageSendResult(int64_t, int error) override {
    Emit("roomresult " + std::to_string(error));
  }
  void OnUserMessageSendResult(int64_t, int error) override {
    Emit("userresult " + std::to_string(error));
  }
};

// Prints the interrupt state of the signaling channel ("interrupt 1" when
// the connection manager finds no data for its threshold, "interrupt 0" when
// it recovers); the public API has no callback of its own for it.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::shared_ptr<EngineContext> context) : context_(std::move(context)) {
    SubscribeEvent(
        kBusEventConnectionState,
        [](const BusEvent& event) {
          std::shared_ptr<int32_t> kind = GetArg<int32_t>(event, "sig_name");
          if (!kind || *kind != 9 || event.args().size() < 2 || !event.args()[1].second) return;
          std::shared_ptr<bool> interrupted = event.args()[1].second->Value<bool>();
          if (interrupted) Emit(std::string("interrupt ") + (*interrupted ? "1" : "0"));
        },
        kName, context_);
  }
  ~InterruptWatch() { UnsubscribeEvent(kBusEventConnectionState, kName, context_); }

 private:
  static constexpr const char* kName = "room_e2e_interrupt_watch";
  std::shared_ptr<EngineContext> context_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s http_port https_port room_id user_id\n", argv[0]);
    return 2;
  }
  const std::string http_port = argv[1];
  const std::string https_port = argv[2];
  const std::string room_id = argv[3];
  const std::string user_id = argv[4];

  // Never outlive a test that has gone away.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::minutes(2));
    std::_Exit(3);
  }).detach();

  // The engine's log goes to stderr, which the test keeps in a file next to
  // it when a wait fails.
  SetMinLogLevel(kLogInfo);
  SetLogCallback([](int32_t level, const std::string& tag, const SourceLocation&,
                    const std::string& function, const std::string& text) {
    std::fprintf(stderr, "%s %s %s %s\n", LogLevelLetter(level), tag.c_str(), function.c_str(),
                 text.c_str());
  });
  vedodado::testing::AllowLoopbackIce();
  const std::string parameters = "{\"rtc.debug_access_host\":\"127.0.0.1:" + http_port +
                                 "\",\"access_hosts\":[\"127.0.0.1:" + https_port +
                                 "\"],\"config_hosts\":[\"127.0.0.1:" + https_port + "\"]}";
  EngineEvents engine_events;
  IRTCVideo* engine = CreateVideoEngine("e2e-app", &engine_events, parameters.c_str());
  if (!engine) {
    Emit("error engine");
    return 1;
  }
  auto interrupts = std::make_unique<InterruptWatch>(static_cast<VedodADOVideo*>(engine)->context());

  RoomEvents room_events;
  IRTCRoom* room = nullptr;
  if (room_id != "-") {
    room = engine->createRTCRoom(room_id.c_str());
    if (!room) {
      Emit("error room");
      DestroyVideoEngine();
      return 1;
    }
    room->SetRtcRoomEventHandler(&room_events);
    JoinUserInfo user;
    user.user_id = user_id.c_str();
    JoinRoomConfig config;
    Emit("join " + std::to_string(room->joinRoom("e2e-token", user, config)));
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    const size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    const size_t inner = rest.find(' ');
    const std::string first = rest.substr(0, inner);
    const std::string second = inner == std::string::npos ? std::string() : rest.substr(inner + 1);
    if (command == "login") {
      Emit("loginrc " + std::to_string(engine->login(rest.c_str(), user_id.c_str())));
    } else if (command == "logout") {
      engine->logout();
    } else if (command == "params") {
      engine->setServerParams(first.c_str(), second.c_str());
    } else if (command == "status") {
      engine->getPeerOnlineStatus(rest.c_str());
    } else if (command == "msg") {
      engine->sendUserMessageOutsideRoom(first.c_str(), second.c_str(), 0);
    } else if (command == "server") {
      engine->sendServerMessage(rest.c_str());
    } else if (command == "probe") {
      Emit("probestart " + std::to_string(engine->startNetworkDetection(true, 500, true, 500)));
    } else if (command == "stopprobe") {
      engine->stopNetworkDetection();
    }
    if (!room) continue;
    if (line == "leave") {
      room->LeaveRoom();
    } else if (line.rfind("room ", 0) == 0) {
      room->SendRoomMessage(line.substr(5).c_str());
    } else if (line.rfind("user ", 0) == 0) {
      const std::string rest = line.substr(5);
      const size_t space = rest.find(' ');
      if (space == std::string::npos) continue;
      room->SendUserMessage(rest.substr(0, space).c_str(), rest.substr(space + 1).c_str(), 0);
    }
  }
  if (room) room->DestroyRoom();
  interrupts.reset();
  DestroyVideoEngine();
  SetLogCallback(nullptr);
  Emit("done");
  return 0;
}
