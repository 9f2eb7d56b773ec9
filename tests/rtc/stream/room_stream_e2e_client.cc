// One client of the two-client room streams test: the real video engine,
// joined to a room through the local test service, publishing and
// subscribing through the public room calls. Its rooms' publishers and
// subscribers are the engine's own, negotiating on its session multiplexer
// and peer connection; only the media manager is a double (it makes the
// media streams and registers the local ones with the multiplexer).
//
//   room_stream_e2e_client <http_port> <https_port> <room_id> <user_id>
//
// Commands: "publish", "unpublish", "subscribe <uid>", "unsubscribe <uid>",
// "mux", "leave", "quit". End of input counts as "quit"; the process also
// ends by itself after two minutes. Lines printed: those of the room events
// of the other end-to-end clients, and "published <uid>", "streamadd <uid>",
// "streamremove <uid>", "subscribed <state> <uid>", "mux <streams>
// <remote description 0|1>", "done".
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "corvane/rtc_room.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/room/quill_rtc_room.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/mux_registering_media_manager.h"
#include "tests/rtc/room/e2e_client_support.h"
#include "tests/rtc/stream/e2e_stream_client_support.h"

namespace {

using namespace vedodado;
using testing::ClientText;
using testing::EmitClientLine;

class StreamEngineEvents : public testing::E2eEngineEvents {
 public:
  void OnConnectionStateChanged(int state) override {
    EmitClientLine("conn " + std::to_string(state));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      testing::E2eClientArguments(argc, argv, "http_port https_port room_id user_id");
  if (args.empty()) return 2;
  const std::string& room_id = args[2];
  const std::string& user_id = args[3];

  StreamEngineEvents engine_events;
  IRTCVideo* engine = testing::CreateE2eEngine(args[0], args[1], &engine_events);
  if (!engine) return 1;
  std::shared_ptr<EngineContext> context = static_cast<VedodADOVideo*>(engine)->context();
  auto media = std::make_shared<testing::MuxRegisteringMediaManager>(context);
  RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE, [&] {
    context->SetComponent<StreamMediaManager>(kComponentMediaManager, media);
  });

  testing::E2eStreamRoomEvents room_events;
  IRTCRoom* room = testing::JoinE2eRoom(engine, room_id, user_id, &room_events,
                                        testing::E2eManualStreamsConfig());
  if (!room) {
    DestroyVideoEngine();
    return 1;
  }

  std::string command;
  std::string rest;
  while (testing::ReadE2eCommand(command, rest)) {
    if (command == "publish") {
      room->PublishStream(kMediaStreamAudio | kMediaStreamVideo);
    } else if (command == "unpublish") {
      // The public room call only mutes the publication; the older room
      // call withdraws it.
      if (auto* proxy = dynamic_cast<RtcRoomProxy*>(room)) proxy->Unpublish();
    } else if (command == "subscribe") {
      room->SubscribeStream(rest.c_str(), kMediaStreamAudio | kMediaStreamVideo);
    } else if (command == "unsubscribe") {
      room->UnsubscribeStream(rest.c_str(), kMediaStreamAudio | kMediaStreamVideo);
    } else if (command == "mux") {
      testing::PrintE2eMuxState(context);
    } else if (command == "leave") {
      room->LeaveRoom();
    }
  }
  room->DestroyRoom();
  DestroyVideoEngine();
  SetLogCallback(nullptr);
  EmitClientLine("done");
  return 0;
}
