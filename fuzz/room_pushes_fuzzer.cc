// Pushes of the signaling service into a joined room: the catalogue reads
// the payload into the push's class, the room's dispatcher routes it by room
// and session into the room's handlers, and the server's commands reach the
// command executor. The harness joins a room through the product's wiring
// and writes payloads from the input with the members the pushes read
// (names from the catalogue's vocabulary, values mostly of the fitting
// kind), the room's own id and session id filled in where a push names
// them, and command texts for the executor.
#include <fuzzer/FuzzedDataProvider.h>
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_message.h"
#include "src/vexa/base/quill_basic_log.h"
#include "tests/fakes/scripted_signaling.h"
#include "tests/rtc/room/room_test_support.h"
#include "webrtc/rtc_base/logging.h"

namespace {

using namespace vedodado;

constexpr char kRoom[] = "room-f";

const char* const kKeys[] = {"userId",
                             "streamId",
                             "roomId",
                             "sessionId",
                             "clientId",
                             "userList",
                             "streamList",
                             "attributes",
                             "roomAttributes",
                             "message",
                             "binary",
                             "params",
                             "type",
                             "code",
                             "action",
                             "audiostream",
                             "videostream",
                             "muteaudio",
                             "mutevideo",
                             "enableaudio",
                             "enablevideo",
                             "extaudio",
                             "extvideo",
                             "screen",
                             "videoDescriptions",
                             "width",
                             "height",
                             "framerate",
                             "maxkbps",
                             "trackType",
                             "tag",
                             "role",
                             "reason",
                             "dstRoomId",
                             "userNotifyDisabled",
                             "channelName",
                             "msid",
                             "sourceSSRCs",
                             "config",
                             "video_solutions",
                             "index",
                             "fps",
                             "max_send_kbps",
                             "scale_mode",
                             "encode_preference",
                             "serverMuteAudio",
                             "serverMuteVideo",
                             "audioSyncClientId",
                             "eventType",
                             "time"};

class Generator {
 public:
  Generator(FuzzedDataProvider& in, std::string session) : in_(in), session_(std::move(session)) {}

  Json::Value Object(int depth) {
    Json::Value value(Json::objectValue);
    const int members = in_.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < members && in_.remaining_bytes() > 0; ++i) {
      const std::string key = in_.ConsumeIntegralInRange<int>(0, 7) != 0
                                  ? in_.PickValueInArray(kKeys)
                                  : in_.ConsumeRandomLengthString(10);
      value[key] = Member(key, depth);
    }
    return value;
  }

 private:
  Json::Value Member(const std::string& key, int depth) {
    if (key == "roomId" && in_.ConsumeIntegralInRange<int>(0, 7) != 0) return kRoom;
    if (key == "sessionId" && in_.ConsumeIntegralInRange<int>(0, 7) != 0) return session_;
    if (key == "userId" && in_.ConsumeBool()) return in_.ConsumeBool() ? "me" : "u2";
    if (key == "params" && in_.ConsumeBool()) return Command(depth);
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return Json::Value(in_.ConsumeIntegral<int32_t>());
      case 1:
        return Json::Value(in_.ConsumeIntegral<int64_t>());
      case 2:
        return Json::Value(in_.ConsumeBool());
      case 3:
        return Json::Value(in_.ConsumeFloatingPoint<double>());
      case 4:
        if (depth < 3) {
          Json::Value list(Json::arrayValue);
          const int n = in_.ConsumeIntegralInRange<int>(0, 4);
          for (int i = 0; i < n; ++i) list.append(Object(depth + 1));
          return list;
        }
        return Json::Value(Json::arrayValue);
      case 5:
        return depth < 3 ? Object(depth + 1) : Json::Value(Json::objectValue);
      default:
        return Json::Value(in_.ConsumeRandomLengthString(24));
    }
  }

  // The text of a server command.
  std::string Command(int depth) {
    Json::Value command = depth < 3 ? Object(depth + 1) : Json::Value(Json::objectValue);
    command["type"] = in_.ConsumeBool() ? "SetVideoEncoderConfig" : "UpdateClientConfig";
    if (in_.ConsumeBool()) {
      Json::Value solutions(Json::arrayValue);
      const int n = in_.ConsumeIntegralInRange<int>(0, 4);
      for (int i = 0; i < n; ++i) {
        Json::Value solution(Json::objectValue);
        solution["index"] = in_.ConsumeIntegralInRange<int>(-1, 4);
        for (const char* field :
             {"width", "height", "fps", "max_send_kbps", "scale_mode", "encode_preference"}) {
          if (in_.ConsumeBool()) solution[field] = in_.ConsumeIntegral<int32_t>();
        }
        solutions.append(solution);
      }
      command["config"]["video_solutions"] = solutions;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, command);
  }

  FuzzedDataProvider& in_;
  const std::string session_;
};

// A joined room of a small engine; made again now and then, so that state
// one input leaves behind does not pile up.
struct JoinedRoom {
  JoinedRoom() {
    signaling.Answer("joinRoom", "{\"code\":200,\"clientsDetail\":[],\"streams\":[]}", true);
    engine.ConnectSignaling();
    room = engine.CreateRoom(kRoom);
    room->SetRtcRoomEventHandler(&handler);
    JoinUserInfo user{"me", nullptr};
    room->joinRoom("tok", user, JoinRoomConfig{});
    handler.WaitForStates(1);
    engine.Flush();
    engine.RunOnWorker([this] {
      if (auto core = vedodado::testing::CoreOf(room)) session = core->GetSessionId();
    });
  }

  ~JoinedRoom() {
    if (room) room->DestroyRoom();
    engine.Flush();
  }

  vedodado::testing::RoomTestEngine engine;
  vedodado::testing::ScriptedSignaling signaling{engine.context()};
  vedodado::testing::RecordingRoomHandler handler;
  RtcRoomProxy* room = nullptr;
  std::string session;
};

std::unique_ptr<JoinedRoom>& Joined() {
  static std::unique_ptr<JoinedRoom>* joined = new std::unique_ptr<JoinedRoom>();
  return *joined;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  SetMinLogLevel(kLogNone);
  // Made before the first input: what the engine sets up once for the
  // process (the TLS library's tables) is no leak of an input.
  Joined() = std::make_unique<JoinedRoom>();
  // Pushes are routed only into a joined room with a session.
  if (Joined()->session.empty()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int uses = 0;
  std::unique_ptr<JoinedRoom>& joined = Joined();
  if (++uses % 256 == 0) {
    joined.reset();
    joined = std::make_unique<JoinedRoom>();
  }
  FuzzedDataProvider in(data, size);
  Generator generator(in, joined->session);
  for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) {
    const signaling::PushKind& kind = in.PickValueInArray(signaling::kPushKinds);
    Json::Value payload = generator.Object(0);
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0) {
      payload["roomId"] = kRoom;
      payload["sessionId"] = joined->session;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    joined->signaling.Push(kind.name, Json::writeString(writer, payload));
  }
  joined->engine.Flush();
  return 0;
}
