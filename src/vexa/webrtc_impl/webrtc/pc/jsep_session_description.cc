#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"

#include <vector>

#include "src/vexa/webrtc_impl/webrtc/pc/sdp_writer.h"

namespace webrtc {

const char* SdpTypeToString(SdpType type) {
  switch (type) {
    case SdpType::kOffer: return "offer";
    case SdpType::kPrAnswer: return "pranswer";
    case SdpType::kAnswer: return "answer";
    case SdpType::kRollback: return "rollback";
  }
  return "";
}

bool JsepIceCandidate::ToString(std::string* out) const {
  if (out == nullptr) return false;
  *out = WriteSdpCandidate(candidate_);
  return true;
}

size_t JsepCandidateCollection::remove(const cricket::Candidate& candidate) {
  const size_t before = candidates_.size();
  std::erase_if(candidates_, [&candidate](const JsepIceCandidate& c) {
    return c.candidate().MatchesForRemoval(candidate);
  });
  return before - candidates_.size();
}

size_t JsepSessionDescription::RemoveCandidates(
    const std::vector<cricket::Candidate>& candidates) {
  size_t removed = 0;
  if (!description_) return 0;
  for (const cricket::Candidate& candidate : candidates) {
    const auto& contents = description_->contents();
    for (size_t i = 0; i < contents.size() && i < candidate_collection_.size(); ++i) {
      if (contents[i].name == candidate.transport_name()) {
        removed += candidate_collection_[i].remove(candidate);
      }
    }
  }
  return removed;
}

bool JsepCandidateCollection::HasCandidate(const JsepIceCandidate& candidate) const {
  for (const JsepIceCandidate& c : candidates_) {
    if (c.sdp_mid() == candidate.sdp_mid() &&
        c.sdp_mline_index() == candidate.sdp_mline_index() &&
        c.candidate().IsEquivalent(candidate.candidate())) {
      return true;
    }
  }
  return false;
}

JsepSessionDescription::JsepSessionDescription(const JsepSessionDescription& other)
    : type_(other.type_),
      session_id_(other.session_id_),
      session_version_(other.session_version_),
      description_(other.description_ ? other.description_->Clone() : nullptr),
      candidate_collection_(other.candidate_collection_) {}

bool JsepSessionDescription::Initialize(std::unique_ptr<cricket::SessionDescription> description,
                                        const std::string& session_id,
                                        const std::string& session_version) {
  if (!description) return false;
  session_id_ = session_id;
  session_version_ = session_version;
  description_ = std::move(description);
  candidate_collection_.assign(description_->contents().size(), JsepCandidateCollection());
  return true;
}

std::unique_ptr<JsepSessionDescription> JsepSessionDescription::Clone() const {
  return std::make_unique<JsepSessionDescription>(*this);
}

bool JsepSessionDescription::AddCandidate(const IceCandidateInterface* candidate_interface) {
  if (!description_ || candidate_interface == nullptr) return false;
  const IceCandidateInterface& candidate = *candidate_interface;
  size_t index = 0;
  const auto& contents = description_->contents();
  const int mline = candidate.sdp_mline_index();
  if (mline >= 0 && static_cast<size_t>(mline) < contents.size() &&
      contents[static_cast<size_t>(mline)].name == candidate.sdp_mid()) {
    index = static_cast<size_t>(mline);
  } else if (!candidate.sdp_mid().empty()) {
    bool found = false;
    for (size_t i = 0; i < contents.size(); ++i) {
      if (contents[i].name == candidate.sdp_mid()) {
        index = i;
        found = true;
        break;
      }
    }
    if (!found) return false;
  } else {
    if (candidate.sdp_mline_index() < 0) return false;
    index = static_cast<size_t>(candidate.sdp_mline_index());
  }
  if (index >= contents.size() || index >= candidate_collection_.size()) return false;
  cricket::Candidate updated = candidate.candidate();
  const cricket::TransportInfo* info = description_->GetTransportInfoByName(contents[index].name);
  if (info != nullptr) {
    if (updated.username().empty()) updated.set_username(info->description.ice_ufrag);
    if (updated.password().empty()) updated.set_password(info->description.ice_pwd);
  }
  JsepIceCandidate stored(contents[index].name, static_cast<int>(index), updated);
  if (candidate_collection_[index].HasCandidate(stored)) return true;
  candidate_collection_[index].add(stored);
  return true;
}

bool JsepSessionDescription::ToString(std::string* out) const {
  if (!description_ || out == nullptr) return false;
  *out = WriteSdpText(*this);
  return !out->empty();
}

bool JsepSessionDescription::GetIceCredentials(std::string* ufrag, std::string* pwd) const {
  if (!description_ || ufrag == nullptr || pwd == nullptr) return false;
  for (const cricket::ContentInfo& content : description_->contents()) {
    const cricket::TransportDescription* t =
        description_->GetTransportDescriptionByName(content.name);
    if (t == nullptr) continue;
    if (!t->ice_ufrag.empty()) *ufrag = t->ice_ufrag;
    if (!t->ice_pwd.empty()) *pwd = t->ice_pwd;
  }
  return true;
}

bool JsepSessionDescription::GetDtlsFingerprint(std::string* algorithm,
                                                std::string* fingerprint) const {
  if (!description_ || algorithm == nullptr || fingerprint == nullptr) return false;
  for (const cricket::ContentInfo& content : description_->contents()) {
    const cricket::TransportDescription* t =
        description_->GetTransportDescriptionByName(content.name);
    if (t == nullptr || !t->identity_fingerprint) continue;
    *algorithm = t->identity_fingerprint->algorithm;
    *fingerprint = t->identity_fingerprint->GetRfc4572Fingerprint();
  }
  return true;
}

std::vector<std::string> JsepSessionDescription::GetCryptoLines() const {
  std::vector<std::string> lines;
  if (!description_ || description_->contents().empty()) return lines;
  const cricket::MediaContentDescription* media =
      description_->contents()[0].media_description();
  if (media == nullptr) return lines;
  for (const cricket::CryptoParams& crypto : media->cryptos()) {
    lines.push_back(WriteCryptoAttribute(crypto));
  }
  return lines;
}

bool JsepSessionDescription::operator==(const JsepSessionDescription& other) const {
  if (type_ != other.type_ || session_id_ != other.session_id_ ||
      session_version_ != other.session_version_ ||
      candidate_collection_ != other.candidate_collection_) {
    return false;
  }
  if (!description_ || !other.description_) return !description_ && !other.description_;
  return *description_ == *other.description_;
}

}  // namespace webrtc
