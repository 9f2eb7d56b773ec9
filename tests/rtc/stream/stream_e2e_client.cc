// One client of the stream end-to-end test: the real video engine, connected
// to the local test service, pushing and playing streams outside any room
// through its public calls (the startPushStream and stopPushStream exports,
// StartPlayPublicStream and StopPlayPublicStream). The media manager and
// the session multiplexer are not part of the engine yet: doubles make the
// media streams and the offers and print each answer they are given.
//
//   stream_e2e_client <http_port> <https_port>
//
// Commands: "push <id> <token>", "stoppush", "play <id>", "stopplay <id>",
// "quit". End of input counts as "quit"; the process also ends by itself
// after two minutes. Lines printed: "ready", "conn <state>",
// "answer <stream id> <sdp>", "unpublish <stream id>",
// "playresult <id> <code>", "done".
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "corvane/rtc_engine_exports.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/stream/rtc_stream_manager.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/stream_media_doubles.h"
#include "tests/rtc/room/e2e_client_support.h"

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

// Prints every answer the stream objects hand to the multiplexer.
class PrintingSessionMux : public testing::FakeStreamSessionMux {
 public:
  void SetRemoteSdp(const std::string& sdp, const std::shared_ptr<StreamIdentity>& identity,
                    int32_t sequence_id, const std::string& peer_connection_id, bool incremental,
                    bool dummy, int32_t track_type) override {
    FakeStreamSessionMux::SetRemoteSdp(sdp, identity, sequence_id, peer_connection_id,
                                       incremental, dummy, track_type);
    EmitClientLine("answer " + identity->stream_id() + " " + sdp);
  }
  void Unpublish(const std::shared_ptr<StreamIdentity>& identity) override {
    FakeStreamSessionMux::Unpublish(identity);
    EmitClientLine("unpublish " + identity->stream_id());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      testing::E2eClientArguments(argc, argv, "http_port https_port");
  if (args.empty()) return 2;
  StreamClientEvents events;
  IRTCVideo* engine = testing::CreateE2eEngine(args[0], args[1], &events);
  if (!engine) return 1;
  std::shared_ptr<EngineContext> context = static_cast<VedodADOVideo*>(engine)->context();
  auto media = std::make_shared<testing::FakeStreamMediaManager>();
  auto mux = std::make_shared<PrintingSessionMux>();
  // The doubles arrive after the engine has started its components: the
  // stream manager's start hook runs again to take them.
  RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE, [&] {
    context->SetComponent<StreamMediaManager>(kComponentMediaManager, media);
    context->SetComponent<StreamSessionMux>(kComponentSessionMux, mux);
    StartRtcStreamManager(context);
  });
  EmitClientLine("ready");

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    if (line.rfind("push ", 0) == 0) {
      const std::string rest = line.substr(5);
      const size_t space = rest.find(' ');
      const std::string id = rest.substr(0, space);
      const std::string token = space == std::string::npos ? "" : rest.substr(space + 1);
      const int result = startPushStream(engine, id.c_str(), token.c_str());
      EmitClientLine("pushcall " + std::to_string(result));
    } else if (line == "stoppush") {
      stopPushStream(engine);
    } else if (line.rfind("play ", 0) == 0) {
      engine->startPlayPublicStream(line.substr(5).c_str());
    } else if (line.rfind("stopplay ", 0) == 0) {
      engine->stopPlayPublicStream(line.substr(9).c_str());
    }
  }
  DestroyVideoEngine();
  SetLogCallback(nullptr);
  EmitClientLine("done");
  return 0;
}
