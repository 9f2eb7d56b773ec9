// RTCServerCommandExecutor: carries out the commands the server sends a
// client of a room in the push "onPushClientConfig". "UpdateClientConfig"
// asks the server for the client configuration ("getClientConfig");
// "SetVideoEncoderConfig" edits the video encode profiles of the local
// publication. A command that cannot be carried out becomes an error event
// (code 10010); nothing reaches the application or the server.
//
// One per core room, owned by it; all calls run on the worker queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "src/vexa/base/alive_guard.h"

namespace Json {
class Value;
}

namespace vedodado {

class EngineContext;
class RTCRoom;

namespace signaling {
struct OnPushClientConfigEvent;
}  // namespace signaling

class RTCServerCommandExecutor : public OwnerGuard {
 public:
  static constexpr int32_t kCommandFailureCode = 10010;

  RTCServerCommandExecutor(std::shared_ptr<EngineContext> context, RTCRoom* room);
  ~RTCServerCommandExecutor() override;
  RTCServerCommandExecutor(const RTCServerCommandExecutor&) = delete;
  RTCServerCommandExecutor& operator=(const RTCServerCommandExecutor&) = delete;

  void OnSignalingPushClientConfigEvent(const signaling::OnPushClientConfigEvent& push);

 private:
  void HandleUpdateClientConfig(const Json::Value& command);
  void HandleSetVideoEncoderConfig(const Json::Value& command);
  void ReportCommandFailure(const std::string& command, const std::string& reason);
  std::string SessionKey() const;

  std::shared_ptr<EngineContext> context_;
  std::map<std::string, std::function<void(const Json::Value&)>> commands_;
  RTCRoom* room_;
};

}  // namespace vedodado
