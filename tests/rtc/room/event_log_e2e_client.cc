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
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "corvane/rtc_room.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_sdk_recorder.h"
#include "tests/rtc/room/e2e_client_support.h"

namespace {

using namespace vedodado;
using testing::EmitClientLine;

class EngineEvents : public testing::E2eEngineEvents {
 public:
  void OnConnectionStateChanged(int state) override {
    EmitClientLine("conn " + std::to_string(state));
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
              EmitClientLine("offer");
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      testing::E2eClientArguments(argc, argv, "http_port https_port room_id user_id records");
  if (args.empty()) return 2;
  const std::string& room_id = args[2];
  const std::string& user_id = args[3];
  const std::string& records_path = args[4];
  auto log_sdk = std::make_shared<vedodado::testing::LogSdkRecorder>();
  SetLogSdkBackend(log_sdk);

  EngineEvents engine_events;
  IRTCVideo* engine = testing::CreateE2eEngine(args[0], args[1], &engine_events);
  if (!engine) return 1;
  std::shared_ptr<EngineContext> context = static_cast<VedodADOVideo*>(engine)->context();
  auto offer = std::make_unique<AdvanceOfferDouble>(context);
  auto interrupts = std::make_unique<testing::InterruptWatch>(context);

  testing::E2eRoomEvents room_events;
  IRTCRoom* room = testing::JoinE2eRoom(engine, room_id, user_id, &room_events);
  if (!room) {
    DestroyVideoEngine();
    return 1;
  }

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
  SetLogSdkBackend(nullptr);
  EmitClientLine("done");
  return 0;
}
