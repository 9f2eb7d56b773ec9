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
#include "tests/rtc/room/e2e_client_support.h"

namespace {

using namespace vedodado;
using testing::ClientText;
using testing::EmitClientLine;

class EngineEvents : public testing::E2eEngineEvents {
 public:
  void OnConnectionStateChanged(int state) override {
    EmitClientLine("conn " + std::to_string(state));
  }
  void OnLoginResult(const char* uid, int error, int) override {
    EmitClientLine("login " + std::string(ClientText(uid)) + " " + std::to_string(error));
  }
  void OnLogout() override { EmitClientLine("logout"); }
  void OnSetServerParams(int error) override { EmitClientLine("params " + std::to_string(error)); }
  void OnGetPeerOnlineStatus(const char* peer, int status) override {
    EmitClientLine("status " + std::string(ClientText(peer)) + " " + std::to_string(status));
  }
  void OnUserMessageReceivedOutsideRoom(const char* uid, const char* message) override {
    EmitClientLine("rtmmsg " + std::string(ClientText(uid)) + " " + ClientText(message));
  }
  void OnUserMessageSendResultOutsideRoom(int64_t, int error) override {
    EmitClientLine("rtmresult " + std::to_string(error));
  }
  void OnServerMessageSendResult(int64_t, int error, const ServerMessageData* data) override {
    EmitClientLine("serverresult " + std::to_string(error) + " " +
                   std::string(data && data->message ? data->message : ""));
  }
  void OnNetworkDetectionResult(int type, int quality, int rtt, double lost_rate, int bitrate,
                                int jitter) override {
    EmitClientLine("probe " + std::to_string(type) + " " + std::to_string(quality));
    EmitClientLine("probemeasure " + std::to_string(type) + " " + std::to_string(quality) + " " +
                   std::to_string(rtt) + " " + std::to_string(lost_rate) + " " +
                   std::to_string(bitrate) + " " + std::to_string(jitter));
  }
  void OnNetworkDetectionStopped(int reason) override {
    EmitClientLine("probestopped " + std::to_string(reason));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      testing::E2eClientArguments(argc, argv, "http_port https_port room_id user_id");
  if (args.empty()) return 2;
  const std::string& room_id = args[2];
  const std::string& user_id = args[3];

  EngineEvents engine_events;
  IRTCVideo* engine = testing::CreateE2eEngine(args[0], args[1], &engine_events);
  if (!engine) return 1;
  auto interrupts =
      std::make_unique<testing::InterruptWatch>(static_cast<VedodADOVideo*>(engine)->context());

  testing::E2eRoomEvents room_events;
  IRTCRoom* room = nullptr;
  if (room_id != "-") {
    room = testing::JoinE2eRoom(engine, room_id, user_id, &room_events);
    if (!room) {
      DestroyVideoEngine();
      return 1;
    }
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
      EmitClientLine("loginrc " + std::to_string(engine->login(rest.c_str(), user_id.c_str())));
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
      EmitClientLine("probestart " +
                     std::to_string(engine->startNetworkDetection(true, 500, true, 500)));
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
  EmitClientLine("done");
  return 0;
}
