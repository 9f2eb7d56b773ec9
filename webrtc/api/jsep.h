#pragma once

// The JSEP interfaces: a session description with its ICE candidates, one
// ICE candidate of a media section, and the observers of creating and
// setting descriptions. The implementations are the session-description
// layer's (webrtc::JsepSessionDescription, webrtc::JsepIceCandidate).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "webrtc/api/candidate.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/rtc_base/ref_count.h"

namespace cricket {
class SessionDescription;
}

namespace webrtc {

// A rollback discards the pending offer of its side.
enum class SdpType { kOffer = 0, kPrAnswer = 1, kAnswer = 2, kRollback = 3 };
// "offer", "pranswer", "answer", "rollback".
const char* SdpTypeToString(SdpType type);

class IceCandidateInterface {
 public:
  virtual ~IceCandidateInterface() = default;
  virtual std::string sdp_mid() const = 0;
  virtual int sdp_mline_index() const = 0;
  virtual const cricket::Candidate& candidate() const = 0;
  // "candidate:..." with the ufrag extension; false without a destination.
  virtual bool ToString(std::string* out) const = 0;
};

// The candidates of one media section.
class IceCandidateCollection {
 public:
  virtual ~IceCandidateCollection() = default;
  virtual size_t count() const = 0;
  virtual const IceCandidateInterface* at(size_t index) const = 0;
};

class SessionDescriptionInterface {
 public:
  virtual ~SessionDescriptionInterface() = default;
  virtual std::unique_ptr<SessionDescriptionInterface> CloneInterface() const = 0;
  virtual cricket::SessionDescription* description() = 0;
  virtual const cricket::SessionDescription* description() const = 0;
  virtual std::string session_id() const = 0;
  virtual std::string session_version() const = 0;
  virtual SdpType GetType() const = 0;
  std::string type() const { return SdpTypeToString(GetType()); }
  // Adds to the section the candidate names; false when there is none.
  virtual bool AddCandidate(const IceCandidateInterface* candidate) = 0;
  // Removes the candidates matching these (by section name = transport
  // name); answers how many were removed.
  virtual size_t RemoveCandidates(const std::vector<cricket::Candidate>& /*candidates*/) {
    return 0;
  }
  virtual size_t number_of_mediasections() const = 0;
  virtual const IceCandidateCollection* candidates(size_t mediasection_index) const = 0;
  // The SDP text; false when there is no description or no destination.
  virtual bool ToString(std::string* out) const = 0;
};

// Receives the result of creating an offer or an answer, on the signaling
// thread, after the call that asked for it has returned.
class CreateSessionDescriptionObserver : public rtc::RefCountInterface {
 public:
  // Takes the description.
  virtual void OnSuccess(SessionDescriptionInterface* desc) = 0;
  virtual void OnFailure(RTCError error) = 0;

 protected:
  ~CreateSessionDescriptionObserver() override = default;
};

class SetSessionDescriptionObserver : public rtc::RefCountInterface {
 public:
  virtual void OnSuccess() = 0;
  virtual void OnFailure(RTCError error) = 0;

 protected:
  ~SetSessionDescriptionObserver() override = default;
};

}  // namespace webrtc
