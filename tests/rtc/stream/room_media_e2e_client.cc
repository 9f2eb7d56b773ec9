// One client of the two-client media test: the real video engine, joined to
// a room through the local test service, publishing and subscribing audio
// through the public room calls. Its audio travels as external encoded
// frames: the engine's audio input and output are set to the external
// stream nodes ("AESI", "AESO"); the media manager double (made by the
// engine from the installed maker) registers the local media streams with
// the session multiplexer and is the engine's media-transport handler, and
// an audio engine double answers the codec list (Opus).
//
//   room_media_e2e_client <http_port> <https_port> <room_id> <user_id>
//
// Commands: "publish", "unpublish", "subscribe <uid>", "unsubscribe <uid>",
// "mux", "feed <file>" (pushes the frames of the file, one payload in hex
// per line, every 20 ms into the last local stream's audio input), "leave",
// "quit". End of input counts as "quit"; the process also ends by itself
// after two minutes. Lines printed: those of the room events of the other
// end-to-end clients, and "published <uid>", "streamadd <uid>",
// "streamremove <uid>", "subscribed <state> <uid>", "mux <streams> <remote
// description 0|1>", "fed <pushed> <refused>", "firstpacket", "aeso <hex>"
// (each non-empty payload the external output pulls), "done".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/rtc_room.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/room/quill_rtc_room.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/media/vx_media_transport_proxy.h"
#include "tests/fakes/codec_list_audio_engine.h"
#include "tests/fakes/external_audio_media_manager.h"
#include "tests/rtc/room/e2e_client_support.h"
#include "tests/rtc/stream/e2e_stream_client_support.h"
#include "webrtc/api/peer_connection_interface.h"

using namespace vedodado;
using testing::EmitClientLine;

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      testing::E2eClientArguments(argc, argv, "http_port https_port room_id user_id");
  if (args.empty()) return 2;
  const std::string& room_id = args[2];
  const std::string& user_id = args[3];

  std::shared_ptr<testing::ExternalAudioMediaManager>& made =
      testing::InstallE2eAudioMediaManager();

  testing::E2eEngineEvents engine_events;
  IRTCVideo* engine = testing::CreateE2eEngine(args[0], args[1], &engine_events);
  if (!engine) return 1;
  std::shared_ptr<EngineContext> context = static_cast<VedodADOVideo*>(engine)->context();
  std::shared_ptr<testing::ExternalAudioMediaManager> media =
      testing::OpenE2eAudioTransport(context, made);
  if (!media) {
    DestroyVideoEngine();
    return 1;
  }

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
      room->PublishStream(kMediaStreamAudio);
    } else if (command == "unpublish") {
      if (auto* proxy = dynamic_cast<RtcRoomProxy*>(room)) proxy->Unpublish();
    } else if (command == "subscribe") {
      room->SubscribeStream(rest.c_str(), kMediaStreamAudio);
    } else if (command == "unsubscribe") {
      room->UnsubscribeStream(rest.c_str(), kMediaStreamAudio);
    } else if (command == "mux") {
      testing::PrintE2eMuxState(context);
    } else if (command == "feed") {
      const std::vector<std::string> ids = media->local_stream_ids();
      testing::FeedE2eAudioFrames(context, ids.empty() ? std::string() : ids.back(), rest);
    } else if (command == "leave") {
      room->LeaveRoom();
    }
  }
  room->DestroyRoom();
  DestroyVideoEngine();
  SetLogCallback(nullptr);
  SetStreamMediaManagerMaker(nullptr);
  media.reset();
  made.reset();
  EmitClientLine("done");
  return 0;
}
