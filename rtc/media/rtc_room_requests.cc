#include "rtc/media/rtc_room_requests.h"

#include <json/json.h>

#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"

namespace vedodado {

bool IsValidJson(const std::string& text) {
  if (text.empty()) return false;
  try {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value ignored;
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &ignored, &errors);
  } catch (...) {
    return false;
  }
}

void PostSignalingRequest(const std::shared_ptr<EngineContext>& context,
                          std::shared_ptr<SignalingRequestBase> request) {
  if (!context || !request) return;
  BusEvent event(kBusEventSignalingRequest, VD_FROM_HERE);
  event.AddArg(kRequestObjectArg, MakeBusArg(std::move(request)));
  event.Post(context);
}

std::string BuildAuthorizationText(const std::string& app_id, const std::string& room_id,
                                   const std::string& user_id, const std::string& token) {
  return signaling::BuildAuthorization(token, app_id, room_id, user_id);
}

}  // namespace vedodado
