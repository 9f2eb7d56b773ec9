// Feeds arbitrary bytes to the readers of the direct path's messages: the
// direct message, the relayed control message, the start and stop order,
// the candidate text and the log masking of candidate texts.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtc/signaling/p2p/p2p_messages.h"
#include "rtc/signaling/signaling_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vedodado;
  const std::string text(reinterpret_cast<const char*>(data), size);

  P2PDirectMessage direct;
  if (ReadDirectMessage(text, direct)) {
    // What was read writes back as a message of the same kind and attempt.
    P2PDirectMessage again;
    if (!ReadDirectMessage(WriteDirectMessage(direct), again)) std::abort();
    if (again.type != direct.type) std::abort();
    // Ids of printable ASCII (all the engine writes) come back unchanged.
    auto plain = [](const std::string& s) {
      for (char c : s) {
        if (c < 0x20 || c > 0x7e) return false;
      }
      return true;
    };
    if (plain(direct.p2p_session_id) && again.p2p_session_id != direct.p2p_session_id) {
      std::abort();
    }
    if (plain(direct.p2p_connection_id) && again.p2p_connection_id != direct.p2p_connection_id) {
      std::abort();
    }
  }

  Json::Value json;
  if (signaling::ParseJson(text, json)) {
    P2PControlMessage control;
    ReadControlMessage(json, control);
    for (const std::string& candidate : control.candidates) {
      ParseCandidateText(candidate);
      MaskCandidateText(candidate);
    }
    P2PConnectionOrder order;
    ReadConnectionOrder(json, order);
    if (order.order < 0 || order.order > 2) std::abort();
  }

  const cricket::Candidate candidate = ParseCandidateText(text);
  if (!candidate.protocol().empty()) CandidateToText(candidate);
  MaskCandidatesInText(text);
  ReplaceBracketedAddress(text);
  return 0;
}
