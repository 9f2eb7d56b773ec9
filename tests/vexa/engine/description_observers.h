// Observers of description calls that record each outcome: "ok", or the
// error's type and message.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webrtc/api/jsep.h"
#include "webrtc/api/rtc_error.h"

namespace vedodado::testing {

// "<error type> <message>", as the recording observers keep a failure.
inline std::string DescriptionErrorText(const webrtc::RTCError& error) {
  return std::string(webrtc::ToString(error.type())) + " " + error.message();
}

// Records the outcomes of set calls; `Observer` is the set observer's
// interface.
template <typename Observer>
class RecordingSetOutcomes : public Observer {
 public:
  void OnSuccess() override { results.push_back("ok"); }
  void OnFailure(webrtc::RTCError error) override {
    results.push_back(DescriptionErrorText(error));
  }
  std::vector<std::string> results;
};

// Records the outcomes of create calls and keeps the last description made.
class RecordingCreateObserver : public webrtc::CreateSessionDescriptionObserver {
 public:
  void OnSuccess(webrtc::SessionDescriptionInterface* desc) override {
    description.reset(desc);
    results.push_back("ok");
  }
  void OnFailure(webrtc::RTCError error) override {
    results.push_back(DescriptionErrorText(error));
  }
  std::unique_ptr<webrtc::SessionDescriptionInterface> description;
  std::vector<std::string> results;
};

}  // namespace vedodado::testing
