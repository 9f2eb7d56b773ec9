#pragma once

// A session description with its type, origin id and version, and the ICE
// candidates of each media section.

#include <memory>
#include <string>
#include <vector>

#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "webrtc/api/candidate.h"
#include "webrtc/api/jsep.h"

namespace webrtc {

class JsepIceCandidate : public IceCandidateInterface {
 public:
  JsepIceCandidate(std::string sdp_mid, int sdp_mline_index, cricket::Candidate candidate)
      : sdp_mid_(std::move(sdp_mid)),
        sdp_mline_index_(sdp_mline_index),
        candidate_(std::move(candidate)) {}

  std::string sdp_mid() const override { return sdp_mid_; }
  int sdp_mline_index() const override { return sdp_mline_index_; }
  const cricket::Candidate& candidate() const override { return candidate_; }
  bool ToString(std::string* out) const override;

  bool operator==(const JsepIceCandidate& o) const {
    return sdp_mid_ == o.sdp_mid_ && sdp_mline_index_ == o.sdp_mline_index_ &&
           candidate_ == o.candidate_;
  }

 private:
  std::string sdp_mid_;
  int sdp_mline_index_;
  cricket::Candidate candidate_;
};

// The candidates of one media section.
class JsepCandidateCollection : public IceCandidateCollection {
 public:
  size_t count() const override { return candidates_.size(); }
  const JsepIceCandidate* at(size_t index) const override {
    return index < candidates_.size() ? &candidates_[index] : nullptr;
  }
  bool HasCandidate(const JsepIceCandidate& candidate) const;
  void add(const JsepIceCandidate& candidate) { candidates_.push_back(candidate); }
  // Removes every entry that matches for removal; answers how many.
  size_t remove(const cricket::Candidate& candidate);
  bool operator==(const JsepCandidateCollection& other) const {
    return candidates_ == other.candidates_;
  }

 private:
  std::vector<JsepIceCandidate> candidates_;
};

class JsepSessionDescription : public SessionDescriptionInterface {
 public:
  explicit JsepSessionDescription(SdpType type) : type_(type) {}
  JsepSessionDescription(const JsepSessionDescription& other);
  JsepSessionDescription& operator=(const JsepSessionDescription&) = delete;

  // Takes the description; one empty candidate collection per content.
  bool Initialize(std::unique_ptr<cricket::SessionDescription> description,
                  const std::string& session_id, const std::string& session_version);
  std::unique_ptr<JsepSessionDescription> Clone() const;
  std::unique_ptr<SessionDescriptionInterface> CloneInterface() const override { return Clone(); }

  SdpType GetType() const override { return type_; }
  std::string session_id() const override { return session_id_; }
  std::string session_version() const override { return session_version_; }
  const cricket::SessionDescription* description() const override { return description_.get(); }
  cricket::SessionDescription* description() override { return description_.get(); }

  // Adds to the section named by the candidate's MID, else by its index;
  // missing credentials come from that section's transport. False when no
  // such section exists; a candidate already present is not added again.
  bool AddCandidate(const IceCandidateInterface* candidate) override;
  size_t RemoveCandidates(const std::vector<cricket::Candidate>& candidates) override;
  size_t number_of_mediasections() const override { return candidate_collection_.size(); }
  const JsepCandidateCollection* candidates(size_t mediasection_index) const override {
    return mediasection_index < candidate_collection_.size()
               ? &candidate_collection_[mediasection_index]
               : nullptr;
  }

  // The SDP text; false when there is no description or no destination.
  bool ToString(std::string* out) const override;
  // Engine read-outs, each false/empty without a description.
  bool GetIceCredentials(std::string* ufrag, std::string* pwd) const;
  bool GetDtlsFingerprint(std::string* algorithm, std::string* fingerprint) const;
  std::vector<std::string> GetCryptoLines() const;

  bool operator==(const JsepSessionDescription& other) const;

 private:
  SdpType type_;
  std::string session_id_;
  std::string session_version_;
  std::unique_ptr<cricket::SessionDescription> description_;
  std::vector<JsepCandidateCollection> candidate_collection_;
};

}  // namespace webrtc
