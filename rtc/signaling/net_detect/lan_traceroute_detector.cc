#include "rtc/signaling/net_detect/lan_traceroute_detector.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "rtc/signaling/net_detect/net_detect_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kLanTracerouteDetectorConnTag[] = "Conn";
constexpr int32_t kDetectMethodTraceroute = 3;
constexpr uint32_t kBusEventNetTxQosQuality = 0x10028;

int64_t LanTracerouteDetectorSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16. A text that is no dotted IPv4
// address counts as outside.
bool IsPrivateIpv4(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  const uint32_t a = ntohl(address.s_addr);
  return (a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8;
}

std::string HopsText(const std::vector<TracerouteHop>& hops) {
  if (hops.empty()) return std::string();
  Json::Value list(Json::arrayValue);
  for (const TracerouteHop& hop : hops) {
    Json::Value item(Json::objectValue);
    item["avg_rtt"] = FormatFixed2(hop.avg_rtt);
    item["index"] = static_cast<Json::UInt>(hop.index);
    item["ip"] = hop.ip;
    item["last_rtt"] = FormatFixed2(hop.last_rtt);
    item["loss_rate"] = FormatFixed2(hop.loss_rate);
    item["max_rtt"] = FormatFixed2(hop.max_rtt);
    item["min_rtt"] = FormatFixed2(hop.min_rtt);
    item["sent_packets"] = static_cast<Json::UInt>(hop.sent_packets);
    list.append(item);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, list) + "\n";
}

}  // namespace

std::string FormatFixed2(float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
  return text;
}

LANTracerouteDetector::LANTracerouteDetector(std::shared_ptr<EngineContext> context,
                                             const LanNetDetectInfo& config,
                                             const std::string& target)
    : LANTracerouteDetector(std::move(context), config, target, &IcmpEcho) {}

LANTracerouteDetector::LANTracerouteDetector(std::shared_ptr<EngineContext> context,
                                             const LanNetDetectInfo& config,
                                             const std::string& target, IcmpEchoFunction echo)
    : context_(std::move(context)),
      config_(config),
      target_(target),
      echo_(std::move(echo)),
      listener_name_(ListenerNameOf(this)) {
  if (config_.enable_net_detect) Start();
  OwnerToken token = GetHandle();
  SubscribeEvent(
      kBusEventNetTxQosQuality,
      [token](const BusEvent& event) {
        OwnerAccess access = token.Lock();
        if (access) access.As<LANTracerouteDetector>()->OnNetTxQosQuality(event);
      },
      listener_name_, context_);
}

LANTracerouteDetector::~LANTracerouteDetector() {
  stop_.store(true);
  UnsubscribeEvent(kBusEventNetTxQosQuality, listener_name_, context_);
  // No listener call runs or starts a run past this point.
  Invalidate();
  if (worker_.joinable()) worker_.join();
  context_.reset();
}

void LANTracerouteDetector::Start() {
  if (running_.exchange(true)) return;
  if (worker_.joinable()) {
    stop_.store(true);
    worker_.join();
    stop_.store(false);
  }
  worker_ = std::thread([this] { RunTraceroute(); });
}

void LANTracerouteDetector::OnNetTxQosQuality(const BusEvent& event) {
  std::shared_ptr<int32_t> quality = GetArg<int32_t>(event, "net_tx_qos_quality");
  if (!quality) return;
  if (*quality >= config_.net_detect_qos_threshold) Start();
}

void LANTracerouteDetector::RunTraceroute() {
  const std::string config_id = GenerateRandomId();
  const int64_t t0 = LanTracerouteDetectorSteadyMs();
  LogDetectBegin(config_id);
  int32_t code = 0;
  std::string reason;
  std::vector<TracerouteHop> hops;
  bool halt = false;
  const uint32_t max_ttl = static_cast<uint32_t>(config_.net_detect_max_ttl);
  for (uint32_t ttl = 1; ttl <= max_ttl && !halt; ++ttl) {
    TracerouteHop hop;
    uint32_t lost = 0;
    uint32_t answered = 0;
    float sum = 0.0f;
    for (int32_t k = 1; k <= config_.net_detect_send_packets; ++k) {
      IcmpEchoResult result;
      const int32_t r = echo_ ? echo_(target_, result, IcmpEchoRequest::WithTtl(static_cast<int32_t>(ttl)))
                              : -1;
      result.error[sizeof(result.error) - 1] = '\0';
      result.address[sizeof(result.address) - 1] = '\0';
      if (r < 0 || stop_.load()) {
        code = -1;
        reason = r < 0 ? std::string(result.error) : std::string();
        halt = true;
        break;
      }
      if (result.lost != 0) {
        ++lost;
      } else {
        const std::string address = result.address;
        if (!IsPrivateIpv4(address)) {
          halt = true;
          break;
        }
        ++answered;
        sum += result.rtt;
        hop.ip = address;
        hop.min_rtt = hop.min_rtt == 0.0f ? result.rtt : std::min(result.rtt, hop.min_rtt);
        hop.max_rtt = std::max(result.rtt, hop.max_rtt);
        hop.avg_rtt = sum / static_cast<float>(answered);
        hop.last_rtt = result.rtt;
      }
      if (k == 3 && lost == 3) {
        halt = true;
        if (ttl == 1) {
          code = -1;
          reason = "Packets lost consecutively more than three times";
        }
        break;
      }
    }
    hop.index = static_cast<int32_t>(ttl);
    hop.sent_packets = lost + answered;
    hop.loss_rate = hop.sent_packets == 0
                        ? 0.0f
                        : static_cast<float>(lost) / static_cast<float>(lost + answered);
    if (!halt) hops.push_back(hop);
  }
  const int64_t elapsed = LanTracerouteDetectorSteadyMs() - t0;
  LogDetectEnd(config_id, code, reason, HopsText(hops), elapsed);
  running_.exchange(false);
}

void LANTracerouteDetector::LogDetectBegin(const std::string& config_id) {
  ReportRtcNetDetectEvent(context_, kDetectMethodTraceroute, target_, 1, config_id, config_id, 0,
                          "", "", 0);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::LANTracerouteDetector::LogDetectBegin", kLanTracerouteDetectorConnTag)
      << "LAN Net detect request, detect_method: traceroute, host: " << target_
      << ", config_id: " << config_id;
}

void LANTracerouteDetector::LogDetectEnd(const std::string& config_id, int32_t code,
                                         const std::string& reason, const std::string& result,
                                         int64_t elapsed_ms) {
  const std::string text = code == 0 ? std::string("Detect Succeed!") : reason;
  ReportRtcNetDetectEvent(context_, kDetectMethodTraceroute, target_, 2, config_id, config_id,
                          code, text, result, elapsed_ms);
  LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::LANTracerouteDetector::LogDetectEnd", kLanTracerouteDetectorConnTag)
      << "LAN Net detect response, detect_method: traceroute, host: " << target_
      << ", config_id: " << config_id << ", code: " << code << ", reason: " << text
      << ", elapse: " << elapsed_ms << ", result: " << result;
}

}  // namespace vedodado
