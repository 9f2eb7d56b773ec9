// The signaling client configuration reader over arbitrary text (the
// configuration service's answer and the cached copy). A text the reader
// takes must write back to a text that reads to the same record, and each
// section's own reader must agree with the whole reader.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "rtc/signaling/signaling_client_config.h"

namespace {

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

template <typename Section>
void CheckSection(const Json::Value& root, const char* key, const Section& from_whole) {
  Section fresh;
  fresh.FromJson(root.isObject() ? root[key] : Json::Value());
  if (Compact(fresh.ToJson()) != Compact(from_whole.ToJson())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vedodado::SignalingClientConfig record;
  if (!vedodado::SignalingClientConfig::Parse(record, text)) return 0;
  const std::string written = vedodado::SignalingClientConfig::ToJson(record);
  vedodado::SignalingClientConfig again;
  if (!vedodado::SignalingClientConfig::Parse(again, written)) std::abort();
  if (vedodado::SignalingClientConfig::ToJson(again) != written) std::abort();

  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return 0;
  CheckSection(root, "clientTimeoutConfig", record.client_timeout_config);
  CheckSection(root, "sctp", record.sctp);
  CheckSection(root, "kcp", record.kcp);
  CheckSection(root, "ice", record.ice);
  CheckSection(root, "p2pSwitchConfig", record.p2p_switch_config);
  CheckSection(root, "interruptStateConfig", record.interrupt_state_config);
  CheckSection(root, "transportStatsFreq", record.transport_stats_freq);
  CheckSection(root, "netDetectInfo", record.net_detect_info);
  CheckSection(root, "lanNetDetectInfo", record.lan_net_detect_info);
  vedodado::MultiLinkConfig multi_link;
  if (root.isObject()) multi_link.FromJson(root["multi_link"]);
  if (multi_link != record.multi_link) std::abort();
  return 0;
}
