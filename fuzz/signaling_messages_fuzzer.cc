// Signaling frames after the channel has decoded them: the connection
// manager matches replies to the requests it sent, takes node changes and
// control messages, answers what asks for a reply and hands the rest on.
// The harness brings a manager up to a current channel through its own
// wiring (access answer, ICE up, connectivity answered), sends a few
// requests that wait for replies, and then delivers frames made from the
// input, encoded with the channel's key: types the manager acts on,
// sequences of the requests it sent, payloads with the members it reads.
#include <fuzzer/FuzzedDataProvider.h>
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "rtc/signaling/config_stores.h"
#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/signaling_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/fake_http_post_client.h"
#include "tests/fakes/fake_ice_channel.h"
#include "webrtc/rtc_base/logging.h"

namespace {

using namespace vedodado;

constexpr char kAccessPath[] = "/dispatch/v1/AccessInfo?Action=GetAccessInfo";
constexpr char kKey[] = "AAAAAAAAAAAAAAAAAAAAAA==";

class QuietObserver : public ConnectionManagerObserver {
 public:
  void OnConnecting() override {}
  void OnReconnecting() override {}
  void OnConnected(const std::string&) override {}
  void OnReconnected(const std::string&) override {}
  void OnDisconnected(uint32_t) override {}
  void OnConnectionFailed() override {}
  void OnP2PStopped() override {}
  void OnP2PEnabled() override {}
  void OnP2PDisabled() override {}
  void OnNetworkInfo(const std::string&) override {}
  void OnSignalingMessage(const std::string&, const std::string&, int32_t) override {}
  void OnPush(const std::shared_ptr<RtmMessage>&) override {}
  void RequestConfig() override {}
  void OnInterruptStateChanged(bool) override {}
};

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

Json::Value Node(FuzzedDataProvider& in) {
  Json::Value node(Json::objectValue);
  Json::Value address(Json::objectValue);
  address["ip"] = in.ConsumeBool() ? "10.0.0." + std::to_string(in.ConsumeIntegral<uint8_t>())
                                   : in.ConsumeRandomLengthString(20);
  node["publicIPs"].append(address);
  node["mediaID"] = in.ConsumeRandomLengthString(8);
  node["msgKey"] = in.ConsumeBool() ? kKey : in.ConsumeRandomLengthString(30);
  node["iceConfig"]["srtp"] = in.ConsumeBool();
  return node;
}

// A value for a member the manager reads: mostly of the type it expects.
Json::Value Value(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return Json::Value(in.ConsumeIntegral<int32_t>());
    case 1:
      return Json::Value(in.ConsumeBool());
    case 2:
      return Json::Value(Json::arrayValue);
    case 3:
      return Json::Value(Json::objectValue);
    default:
      return Json::Value(in.ConsumeRandomLengthString(24));
  }
}

std::string Payload(FuzzedDataProvider& in, const std::string& type) {
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) return in.ConsumeRandomLengthString(64);
  Json::Value root(Json::objectValue);
  if (type == "nodeChange") {
    const int nodes = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < nodes; ++i) root["nodes"].append(Node(in));
    if (in.ConsumeBool()) {
      static const char* const kStatus[] = {"StrictCheckRefused", "NodeOffline", "Other"};
      root["reason"]["serverStatus"] = in.PickValueInArray(kStatus);
      root["reason"]["detail"].append(in.ConsumeRandomLengthString(8));
    }
    if (in.ConsumeBool()) root["ttl"] = in.ConsumeIntegral<int32_t>();
  }
  static const char* const kKeys[] = {"messageId", "roomId",   "sessionId", "code",
                                      "message",   "clientId", "type",      "body"};
  const int members = in.ConsumeIntegralInRange<int>(0, 5);
  for (int i = 0; i < members; ++i) {
    const std::string key = in.ConsumeIntegralInRange<int>(0, 5) != 0
                                ? in.PickValueInArray(kKeys)
                                : in.ConsumeRandomLengthString(8);
    root[key] = in.ConsumeBool() ? Json::Value(in.ConsumeRandomLengthString(24)) : Value(in);
  }
  return Compact(root);
}

void FuzzConnectionManager(FuzzedDataProvider& in) {
  static std::shared_ptr<TaskQueue>* const queue = [] {
    auto* q =
        new std::shared_ptr<TaskQueue>(std::make_shared<TaskQueue>(-1, "rtc_signaling_queue"));
    (*q)->Start();
    return q;
  }();
  auto on_queue = [](std::function<void()> task) {
    (*queue)->PostTaskAndWait(VD_FROM_HERE, std::move(task));
  };
  SignalingContext context;
  context.SetAppId("fuzz");
  context.SetCustomAccessHosts({"a.test"});
  ConfigInfoStore store("fuzz_signaling_messages");
  fakes::FakePostFactory http;
  auto registry = std::make_shared<fakes::FakeChannelRegistry>();
  QuietObserver observer;
  std::unique_ptr<ICEConnectionManager> manager;
  ConnectionManagerDeps deps;
  deps.signaling_context = &context;
  deps.config_info_store = &store;
  deps.signaling_queue = *queue;
  deps.http_client_factory = &http;
  on_queue([&] {
    ConnectionManagerParts parts;
    parts.channel_factory = std::make_unique<fakes::FakeChannelFactory>(registry);
    manager = std::make_unique<ICEConnectionManager>(deps, std::move(parts));
    manager->SetObserver(&observer);
    manager->Start();
  });

  // Up to a current channel whose connectivity check was answered.
  Json::Value answer(Json::objectValue);
  answer["code"] = 200;
  answer["ttl"] = 600;
  Json::Value node(Json::objectValue);
  Json::Value address(Json::objectValue);
  address["ip"] = "10.0.0.1";
  node["publicIPs"].append(address);
  node["mediaID"] = "m1";
  node["msgKey"] = kKey;
  node["iceConfig"]["srtp"] = in.ConsumeBool();
  answer["nodes"].append(node);
  for (const auto& post : http.Open(kAccessPath)) http.Answer(post, 200, Compact(answer));
  on_queue([] {});
  std::vector<std::shared_ptr<fakes::FakeIceChannel>> channels = registry->All();
  if (!channels.empty()) {
    std::shared_ptr<fakes::FakeIceChannel> channel = channels[0];
    channel->RaiseIce(kIceConnectionChecking);
    channel->RaiseIce(kIceConnectionConnected);
    on_queue([] {});
    std::vector<SignalingFrame> checks = channel->SentOfType("CheckConnectivity");
    if (!checks.empty() && in.ConsumeIntegralInRange<int>(0, 7) != 0) {
      SignalingFrame reply;
      reply.kind = 3;
      reply.is_reply = true;
      reply.sequence = checks.back().sequence;
      reply.type = "CheckConnectivity-res";
      reply.payload = "{\"code\":200}";
      channel->Deliver(reply);
      on_queue([] {});
    }
    // Requests that wait for their replies.
    const int requests = in.ConsumeIntegralInRange<int>(0, 3);
    on_queue([&] {
      for (int i = 0; i < requests; ++i) {
        manager->SendSignalingMsg(
            "joinRoom", "{\"n\":1}", [](const std::string&) {}, 0, nullptr);
      }
    });
    std::vector<uint64_t> sequences;
    for (const SignalingFrame& sent : channel->SentFrames()) {
      if (sent.needs_reply) sequences.push_back(sent.sequence);
    }

    static const char* const kTypes[] = {
        "nodeChange",   "connectionControlMessage", "onInternalCustomMessage",
        "rtm",          "userDisconnection",        "onPushClientConfig",
        "joinRoom-res", "CheckConnectivity-res"};
    for (int i = 0; i < 24 && in.remaining_bytes() > 0; ++i) {
      SignalingFrame frame;
      frame.kind = in.ConsumeIntegralInRange<int32_t>(1, 6);
      frame.compressed = in.ConsumeBool();
      frame.encrypted = in.ConsumeBool();
      frame.is_reply = in.ConsumeIntegralInRange<int>(0, 3) == 0;
      frame.needs_reply = !frame.is_reply && in.ConsumeBool();
      frame.sequence = !sequences.empty() && in.ConsumeBool()
                           ? sequences[in.ConsumeIntegralInRange<size_t>(0, sequences.size() - 1)]
                           : in.ConsumeIntegral<uint32_t>();
      frame.type = in.ConsumeIntegralInRange<int>(0, 7) != 0 ? in.PickValueInArray(kTypes)
                                                             : in.ConsumeRandomLengthString(16);
      frame.payload =
          frame.type == "rtm" ? in.ConsumeRandomLengthString(200) : Payload(in, frame.type);
      if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        channel->DeliverBytes(in.ConsumeRandomLengthString(128));
      } else {
        channel->Deliver(frame);
      }
    }
    on_queue([] {});
  }
  on_queue([&] {
    manager->Stop();
    manager.reset();
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  SetMinLogLevel(kLogNone);
  // The access caches persist through the registry: into a folder of this
  // run, never the user's own.
  static char folder[] = "/tmp/fuzz_signaling_messages.XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  platform::SetRegistryRoot(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FuzzConnectionManager(in);
  return 0;
}
