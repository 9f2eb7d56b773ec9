// Set-up shared by the end-to-end client processes: the real video engine
// pointed at the local test service on 127.0.0.1, its log on stderr, one
// line on stdout per callback, and a watchdog so that a client never
// outlives a test that has gone away.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corvane/rtc_room.h"
#include "corvane/rtc_room_event_handler.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado::testing {

void AllowLoopbackIce();

// Prints one line on stdout at once, whole, from any thread.
inline void EmitClientLine(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

inline const char* ClientText(const char* s) { return s ? s : ""; }

// The engine's event handler of a client. Once an engine exists the log
// report holds the process's log callback and the engine's log lines arrive
// here; they go to stderr beside the client's other logs.
class E2eEngineEvents : public IRTCVideoEventHandler {
 public:
  void OnLogReport(const char* type, const char* content) override {
    std::fprintf(stderr, "%s %s\n", ClientText(type), ClientText(content));
  }
};

// The arguments after the program's name when there are as many as `usage`
// names (one word each); otherwise prints the usage and answers none.
inline std::vector<std::string> E2eClientArguments(int argc, char** argv,
                                                   const std::string& usage) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t names = 1;
  for (char c : usage) names += c == ' ' ? 1 : 0;
  if (args.size() != names) {
    std::fprintf(stderr, "usage: %s %s\n", argv[0], usage.c_str());
    return {};
  }
  return args;
}

// Ends the process after two minutes, sends the engine's log to stderr
// (which the test keeps in a file when a wait fails), lets ICE use the
// loopback address and answers the engine parameters that lead to the
// service's ports.
inline std::string PrepareE2eClient(const std::string& http_port, const std::string& https_port) {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::minutes(2));
    std::_Exit(3);
  }).detach();
  SetMinLogLevel(kLogInfo);
  SetLogCallback([](int32_t level, const std::string& tag, const SourceLocation&,
                    const std::string& function, const std::string& text) {
    std::fprintf(stderr, "%s %s %s %s\n", LogLevelLetter(level), tag.c_str(), function.c_str(),
                 text.c_str());
  });
  AllowLoopbackIce();
  return "{\"rtc.debug_access_host\":\"127.0.0.1:" + http_port +
         "\",\"access_hosts\":[\"127.0.0.1:" + https_port + "\"],\"config_hosts\":[\"127.0.0.1:" +
         https_port + "\"]}";
}

// Prepares the process as above and makes the engine for the service's
// ports with `events` as its handler; prints "error engine" and answers
// null when it makes none.
inline IRTCVideo* CreateE2eEngine(const std::string& http_port, const std::string& https_port,
                                  IRTCVideoEventHandler* events) {
  const std::string parameters = PrepareE2eClient(http_port, https_port);
  IRTCVideo* engine = CreateVideoEngine("e2e-app", events, parameters.c_str());
  if (!engine) EmitClientLine("error engine");
  return engine;
}

// Prints the room callbacks the tests wait for.
class E2eRoomEvents : public IRTCRoomEventHandler {
 public:
  void OnRoomStateChanged(const char*, const char* uid, int state, const char*) override {
    EmitClientLine("state " + std::string(ClientText(uid)) + " " + std::to_string(state));
  }
  void OnLeaveRoom(const RoomStatistics*) override { EmitClientLine("left"); }
  void OnUserJoined(const UserInfo* info, int) override {
    EmitClientLine("joined " + std::string(info ? ClientText(info->uid) : ""));
  }
  void OnUserLeave(const char* uid, int reason) override {
    EmitClientLine("leave " + std::string(ClientText(uid)) + " " + std::to_string(reason));
  }
  void OnRoomMessageReceived(const char* uid, const char* message) override {
    EmitClientLine("roommsg " + std::string(ClientText(uid)) + " " + ClientText(message));
  }
  void OnUserMessageReceived(const char* uid, const char* message) override {
    EmitClientLine("usermsg " + std::string(ClientText(uid)) + " " + ClientText(message));
  }
  void OnRoomMessageSendResult(int64_t, int error) override {
    EmitClientLine("roomresult " + std::to_string(error));
  }
  void OnUserMessageSendResult(int64_t, int error) override {
    EmitClientLine("userresult " + std::to_string(error));
  }
};

// Adds the stream callbacks the publish and subscribe tests wait for.
class E2eStreamRoomEvents : public E2eRoomEvents {
 public:
  void OnStreamAdd(const StreamInfo* stream) override {
    EmitClientLine("streamadd " + std::string(stream ? ClientText(stream->user_id) : ""));
  }
  void OnStreamRemove(const StreamInfo* stream, int) override {
    EmitClientLine("streamremove " + std::string(stream ? ClientText(stream->user_id) : ""));
  }
  void OnStreamPublishSucceed(const char* user_id, bool) override {
    EmitClientLine("published " + std::string(ClientText(user_id)));
  }
  void OnStreamSubscribed(int state, const char* user_id, const SubscribeInfo*) override {
    EmitClientLine("subscribed " + std::to_string(state) + " " + ClientText(user_id));
  }
};

// Makes the room, hands it the event handler and joins it as `user_id`,
// printing "join <result>"; prints "error room" and answers null when the
// engine makes no room.
inline IRTCRoom* JoinE2eRoom(IRTCVideo* engine, const std::string& room_id,
                             const std::string& user_id, IRTCRoomEventHandler* events,
                             const JoinRoomConfig& config = JoinRoomConfig()) {
  IRTCRoom* room = engine->createRTCRoom(room_id.c_str());
  if (!room) {
    EmitClientLine("error room");
    return nullptr;
  }
  room->SetRtcRoomEventHandler(events);
  JoinUserInfo user;
  user.user_id = user_id.c_str();
  EmitClientLine("join " + std::to_string(room->joinRoom("e2e-token", user, config)));
  return room;
}

// A join that neither publishes nor subscribes by itself: the test's
// commands do both.
inline JoinRoomConfig E2eManualStreamsConfig() {
  JoinRoomConfig config;
  config.auto_publish = false;
  config.auto_subscribe_audio = false;
  config.auto_subscribe_video = false;
  return config;
}

// Reads the next "command rest" line the test writes on standard input;
// false at "quit" or at its end.
inline bool ReadE2eCommand(std::string& command, std::string& rest) {
  std::string line;
  if (!std::getline(std::cin, line) || line == "quit") return false;
  const size_t space = line.find(' ');
  command = line.substr(0, space);
  rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  return true;
}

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
          if (interrupted) EmitClientLine(std::string("interrupt ") + (*interrupted ? "1" : "0"));
        },
        kName, context_);
  }
  ~InterruptWatch() { UnsubscribeEvent(kBusEventConnectionState, kName, context_); }

 private:
  static constexpr const char* kName = "room_e2e_interrupt_watch";
  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado::testing
