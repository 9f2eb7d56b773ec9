// RtmKitImplBase: real-time messages outside rooms. Every call reaches the
// real-time messaging manager (component 27) on the worker queue; message
// sends answer a new message id at once, shared with the rooms' user
// messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class EngineContext;
class RtmManager;

class RtmKitImplBase : public OwnerGuard {
 public:
  explicit RtmKitImplBase(std::shared_ptr<EngineContext> context);
  ~RtmKitImplBase() override;
  RtmKitImplBase(const RtmKitImplBase&) = delete;
  RtmKitImplBase& operator=(const RtmKitImplBase&) = delete;

  int Login(const char* token, const char* uid);
  void Logout();
  void UpdateLoginToken(const char* token);
  void SetServerParams(const char* signature, const char* url);
  void GetPeerOnlineStatus(const char* peer_user_id);
  int64_t SendUserMessageOutsideRoom(const char* uid, const char* message, int32_t config);
  int64_t SendUserBinaryMessageOutsideRoom(const char* uid, int32_t length,
                                           const uint8_t* message, int32_t config);
  int64_t SendServerMessage(const char* message);
  int64_t SendServerBinaryMessage(int32_t length, const uint8_t* message);

 private:
  // Reported under an empty session key: the messaging kit serves no room.
  void Report(int32_t api_id, const std::string& params);
  void PostToManager(std::function<void(RtmManager&)> work);

  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado
