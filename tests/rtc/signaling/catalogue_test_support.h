// Helpers shared by the catalogue tests.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "rtc/signaling/signaling_json.h"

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

// The parsed text; a text that does not parse fails the test.
inline Json::Value ParseOrFail(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJson(text, value)) << text;
  return value;
}

}  // namespace vedodado::signaling::catalogue_test
