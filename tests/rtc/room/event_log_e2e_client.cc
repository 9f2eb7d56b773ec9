// The client of the event-log join test: the real video engine joins a room
// through the local test service, leaves it, and writes every event-log
// record that its event reporter hands to the log SDK to a file, one
// "<event id> <hex bytes>" line per record. A double of the log SDK stands
// behind the reporter's hand-off; a double supplies the offer made in
// advance once signaling first connects (no session multiplexer yet).
//
//   event_log_e2e_client <http_port> <https_port> <room_id> <user_id> <records>
//
// Commands: "leave", "quit". End of input counts as "quit"; the process also
// ends by itself after two minutes.
#include <chrono>
#include <cstdint>
#include <fstream>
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
#include "tests/fakes/log_transfer_recorder.h"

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

// Stands in for the session multiplexer: whenever signaling connects or
// reconnects it hands the rooms a fresh offer made in advance, as the
// multiplexer does after its session reset. The offer goes through the worker
// queue, behind the clean-up with which the rooms drop the previous one.
class AdvanceOfferDouble {
 public:
  explicit AdvanceOfferDouble(std::shared_ptr<EngineContext> context)
      : context_(std::move(context)) {
    std::weak_ptr<EngineContext> weak = context_;
    SubscribeEvent(
        kBusEventConnectionState,
        [weak](const BusEvent& event) {
          std::shared_ptr<int32_t> kind = GetArg<int32_t>(event, "sig_name");
          std::shared_ptr<std::string> id = GetArg<std::string>(event, "conn_id");
          if (!kind || !id || (*kind != 2 && *kind != 3)) return;
          std::shared_ptr<EngineContext> context = weak.lock();
          if (!context) return;
          std::shared_ptr<TaskQueue> queue = context->GetWorkerQueue().lock();
          if (!queue) return;
          const std::string connection_id = *id;
          queue->PostTask(VD_FROM_HERE, [weak, connection_id] {
            std::shared_ptr<EngineContext> context = weak.lock();
            if (!context) return;
            if (auto manager = GetRoomConfigManager(context)) {
              manager->OnSdpOfferCreateInAdvance(0, "v=0\r\n", connection_id);
              Emit("offer");
            }
          });
        },
        kName, context_);
  }
  ~AdvanceOfferDouble() { UnsubscribeEvent(kBusEventConnectionState, kName, context_); }

 private:
  static constexpr const char* kName = "room_e2e_advance_offer";
  std::shared_ptr<EngineContext> context_;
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
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s http_port https_port room_id user_id records\n", argv[0]);
    return 2;
  }
  const std::string http_port = argv[1];
  const std::string https_port = argv[2];
  const std::string room_id = argv[3];
  const std::string user_id = argv[4];
  const std::string records_path = argv[5];
  auto log_sdk = std::make_shared<vedodado::testing::LogTransferRecorder>();
  SetLogTransferBackend(log_sdk);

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
  auto offer = std::make_unique<AdvanceOfferDouble>(static_cast<VedodADOVideo*>(engine)->context());
  auto interrupts = std::make_unique<InterruptWatch>(static_cast<VedodADOVideo*>(engine)->context());

  RoomEvents room_events;
  IRTCRoom* room = engine->createRTCRoom(room_id.c_str());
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

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    if (line == "leave") room->LeaveRoom();
  }
  room->DestroyRoom();
  interrupts.reset();
  offer.reset();
  DestroyVideoEngine();
  SetLogCallback(nullptr);
  {
    static const char kHexDigits[] = "0123456789abcdef";
    std::ofstream out(records_path);
    for (const auto& record : log_sdk->Records()) {
      if (!record.stored) continue;
      std::string hex;
      for (unsigned char c : record.bytes) {
        hex.push_back(kHexDigits[c >> 4]);
        hex.push_back(kHexDigits[c & 15]);
      }
      out << record.event_id << " " << hex << "\n";
    }
  }
  SetLogTransferBackend(nullptr);
  Emit("done");
  return 0;
}
