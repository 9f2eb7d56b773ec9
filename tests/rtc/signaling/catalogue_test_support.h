// Helpers shared by the catalogue tests.
#pragma once

#include <memory>

namespace vedodado::signaling::catalogue_test {

// A request with the common fields set: room "r1", session "s1", event
// session "e1", elapse 7.
template <typename Request>
std::shared_ptr<Request> WithCommon() {
  auto request = std::make_shared<Request>();
  request->roomId = "r1";
  request->sessionId = "s1";
  request->eventSessionId = "e1";
  request->elapse = 7;
  return request;
}

}  // namespace vedodado::signaling::catalogue_test
