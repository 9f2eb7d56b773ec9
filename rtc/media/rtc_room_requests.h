// How a room hands its signaling requests to the signaling manager: each is
// a shared request of the signaling catalogue, posted on the engine's event
// bus as event 0x1000C with the argument "request_obj".
#pragma once

#include <memory>
#include <string>

#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_requests.h"

namespace vedodado {

class EngineContext;

inline constexpr const char kRequestObjectArg[] = "request_obj";

using signaling::IsValidJson;
using signaling::JoinRoomRequest;
using signaling::LeaveRoomRequest;
using signaling::SignalingRequestBase;
using signaling::UpdateTokenRequest;
using signaling::UpdateUserAttributesRequest;

// Posts the request as bus event 0x1000C ("request_obj") of the context.
void PostSignalingRequest(const std::shared_ptr<EngineContext>& context,
                          std::shared_ptr<signaling::SignalingRequestBase> request);

// "Bearer <token>", or "Basic " and the Base64 text of app id, room id and
// user id joined by colons when the token is empty.
std::string BuildAuthorizationText(const std::string& app_id, const std::string& room_id,
                                   const std::string& user_id, const std::string& token);

}  // namespace vedodado
