// One client of the stream end-to-end test: the real video engine, connected
// to the local test service, pushing and playing streams outside any room
// through its public calls (the startPushStream and stopPushStream exports,
// startPlayPublicStream and stopPlayPublicStream). The stream objects
// negotiate on the engine's own session multiplexer and peer connection;
// only the media manager is a double: it registers the local media streams
// with the multiplexer and is the media-transport handler, so audio enters
// as external encoded frames ("AESI") and leaves through "AESO". An audio
// engine double answers the codec list (Opus).
//
//   stream_e2e_client <http_port> <https_port>
//
// Commands: "push <id> <token>", "stoppush", "play <id>", "stopplay <id>",
// "mux", "feed <file>" (pushes the frames of the file, one payload in hex
// per line, every 20 ms into the last local stream's audio input), "quit".
// End of input counts as "quit"; the process also ends by itself after two
// minutes. Lines printed: "ready", "conn <state>", "pushcall <result>",
// "playresult <id> <code>", "mux <stream ids, comma-separated, or -> <remote
// description 0|1> <SSRC lines of the remote description>", "fed <pushed>
// <refused>", "firstpacket", "aeso <hex>", "done".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/rtc_engine_exports.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/pc_session_mux.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/media/vx_media_transport_proxy.h"
#include "tests/fakes/codec_list_audio_engine.h"
#include "tests/fakes/external_audio_media_manager.h"
#include "tests/rtc/room/e2e_client_support.h"
#include "tests/rtc/stream/e2e_stream_client_support.h"
#include "webrtc/api/peer_connection_interface.h"

namespace {

using namespace vedodado;
using testing::EmitClientLine;

class StreamClientEvents : public testing::E2eEngineEvents {
 public:
  void OnConnectionStateChanged(int state) override {
    EmitClientLine("conn " + std::to_string(state));
  }
  void OnPlayPublicStreamResult(const char* public_stream_id, int error_code) override {
    EmitClientLine("playresult " + std::string(public_stream_id ? public_stream_id : "") + " " +
                   std::to_string(error_code));
  }
};

// The multiplexer's streams, whether its peer connection holds an answer and
// how many SSRC lines that answer names.
void PrintStreamMuxState(const std::shared_ptr<EngineContext>& context) {
  std::string ids;
  bool remote = false;
  int ssrc_lines = 0;
  RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE, [&] {
    std::shared_ptr<PCSessionMux> mux = GetPCSessionMux(context);
    if (!mux) return;
    for (const auto& entry : mux->media_streams()) {
      ids += (ids.empty() ? "" : ",") + entry.first;
    }
    const webrtc::SessionDescriptionInterface* description =
        mux->peer_connection() ? mux->peer_connection()->remote_description() : nullptr;
    std::string text;
    if (description != nullptr && description->ToString(&text)) {
      remote = true;
      std::istringstream lines(text);
      std::string line;
      while (std::getline(lines, line)) {
        if (line.rfind("a=ssrc:", 0) == 0) ++ssrc_lines;
      }
    }
  });
  EmitClientLine("mux " + (ids.empty() ? std::string("-") : ids) + " " + (remote ? "1" : "0") +
                 " " + std::to_string(ssrc_lines));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      testing::E2eClientArguments(argc, argv, "http_port https_port");
  if (args.empty()) return 2;

  std::shared_ptr<testing::ExternalAudioMediaManager>& made =
      testing::InstallE2eAudioMediaManager();

  StreamClientEvents events;
  IRTCVideo* engine = testing::CreateE2eEngine(args[0], args[1], &events);
  if (!engine) return 1;
  std::shared_ptr<EngineContext> context = static_cast<VedodADOVideo*>(engine)->context();
  std::shared_ptr<testing::ExternalAudioMediaManager> media =
      testing::OpenE2eAudioTransport(context, made);
  if (!media) {
    DestroyVideoEngine();
    return 1;
  }
  EmitClientLine("ready");

  std::string command;
  std::string rest;
  while (testing::ReadE2eCommand(command, rest)) {
    if (command == "push") {
      const size_t space = rest.find(' ');
      const std::string id = rest.substr(0, space);
      const std::string token = space == std::string::npos ? "" : rest.substr(space + 1);
      const int result = startPushStream(engine, id.c_str(), token.c_str());
      EmitClientLine("pushcall " + std::to_string(result));
    } else if (command == "stoppush") {
      stopPushStream(engine);
    } else if (command == "play") {
      engine->startPlayPublicStream(rest.c_str());
    } else if (command == "stopplay") {
      engine->stopPlayPublicStream(rest.c_str());
    } else if (command == "mux") {
      PrintStreamMuxState(context);
    } else if (command == "feed") {
      const std::vector<std::string> ids = media->local_stream_ids();
      testing::FeedE2eAudioFrames(context, ids.empty() ? std::string() : ids.back(), rest);
    }
  }
  DestroyVideoEngine();
  SetLogCallback(nullptr);
  SetStreamMediaManagerMaker(nullptr);
  media.reset();
  made.reset();
  EmitClientLine("done");
  return 0;
}
