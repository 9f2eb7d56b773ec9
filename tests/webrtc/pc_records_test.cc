#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "webrtc/api/notifier.h"
#include "webrtc/api/peer_connection_factory_proxy.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/peer_connection_proxy.h"
#include "webrtc/api/rtc_error.h"
#include "webrtc/api/rtc_event_log/rtc_event_log.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {
namespace {

TEST(RTCError, TypeNamesAndLogForm) {
  const char* const names[] = {"NONE",          "UNSUPPORTED_OPERATION", "UNSUPPORTED_PARAMETER",
                               "INVALID_PARAMETER", "INVALID_RANGE",     "SYNTAX_ERROR",
                               "INVALID_STATE", "INVALID_MODIFICATION",  "NETWORK_ERROR",
                               "RESOURCE_EXHAUSTED", "INTERNAL_ERROR"};
  for (int i = 0; i <= 10; ++i) {
    const auto type = static_cast<RTCErrorType>(i);
    EXPECT_STREQ(ToString(type), names[i]);
    const RTCError error(type, "text");
    EXPECT_EQ(error.ok(), i == 0);
    EXPECT_EQ(error.ToLogString(), std::string("text (") + names[i] + ")");
  }
  EXPECT_STREQ(ToString(static_cast<RTCErrorType>(11)), "UNKNOWN");
  EXPECT_STREQ(ToString(static_cast<RTCErrorType>(-1)), "UNKNOWN");
}

TEST(RTCError, ErrorOrHoldsExactlyOne) {
  RTCErrorOr<std::unique_ptr<int>> value(std::make_unique<int>(5));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value.MoveValue(), 5);

  RTCErrorOr<int> error(RTCError(RTCErrorType::INVALID_STATE, "closed"));
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(error.error().type(), RTCErrorType::INVALID_STATE);
  EXPECT_STREQ(error.error().message(), "closed");

  // An "error" of type NONE holds no value either: it is not a success.
  RTCErrorOr<int> none{RTCError::OK()};
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.error().type(), RTCErrorType::INTERNAL_ERROR);
}

class CountingObserver : public ObserverInterface {
 public:
  void OnChanged() override {
    ++calls;
    if (on_changed) on_changed();
  }
  int calls = 0;
  std::function<void()> on_changed;
};

class Source : public Notifier<NotifierInterface> {
 public:
  using Notifier::FireOnChanged;
};

TEST(Notifier, ObserversMayUnregisterWhileCalled) {
  Source source;
  CountingObserver first, second, third;
  source.RegisterObserver(&first);
  source.RegisterObserver(&second);
  source.RegisterObserver(&third);
  source.RegisterObserver(nullptr);  // ignored
  // The first removes itself and the second; the third is still called.
  first.on_changed = [&] {
    source.UnregisterObserver(&first);
    source.UnregisterObserver(&second);
  };
  source.FireOnChanged();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(third.calls, 1);
  source.FireOnChanged();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(third.calls, 2);
}

// A tracer that traces the "webrtc" category only.
struct Recorded {
  char phase;
  std::string name;
};
std::vector<Recorded>* g_events = nullptr;
unsigned char g_webrtc_on = 1;
const unsigned char* CategoryEnabled(const char* category) {
  return std::string(category) == "webrtc" ? &g_webrtc_on : nullptr;
}
void AddEvent(char phase, const unsigned char*, const char* name) {
  g_events->push_back({phase, name});
}

int g_name_evaluations = 0;
const char* CountedName() {
  ++g_name_evaluations;
  return "Counted";
}

void TracedCall(const char* category_is_webrtc) {
  if (std::string(category_is_webrtc) == "yes") {
    TRACE_EVENT0("webrtc", "AudioRtpSender::SetParameters");
    TRACE_EVENT_INSTANT0("webrtc", CountedName());
  } else {
    TRACE_EVENT0("other", "Ignored");
    TRACE_EVENT_INSTANT0("other", CountedName());
  }
}

TEST(TraceEvent, OnlyTracedCategoriesRecordAndSitesSeeANewTracer) {
  std::vector<Recorded> events;
  g_events = &events;
  g_name_evaluations = 0;
  // Before any tracer: nothing, and the names are not evaluated.
  TracedCall("yes");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(g_name_evaluations, 0);
  EXPECT_FALSE(TRACE_EVENT_CATEGORY_ENABLED("webrtc"));

  SetupEventTracer(&CategoryEnabled, &AddEvent);
  TracedCall("yes");
  TracedCall("no");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].phase, 'B');
  EXPECT_EQ(events[0].name, "AudioRtpSender::SetParameters");
  EXPECT_EQ(events[1].phase, 'I');
  EXPECT_EQ(events[2].phase, 'E');
  EXPECT_EQ(events[2].name, "AudioRtpSender::SetParameters");
  EXPECT_EQ(g_name_evaluations, 1);

  // The tracer switches the category off through its byte.
  g_webrtc_on = 0;
  TracedCall("yes");
  EXPECT_EQ(events.size(), 3u);
  g_webrtc_on = 1;

  SetupEventTracer(nullptr, nullptr);
  TracedCall("yes");
  EXPECT_EQ(events.size(), 3u);
  g_events = nullptr;
}

class CountingOutput : public RtcEventLogOutput {
 public:
  explicit CountingOutput(int* destroyed) : destroyed_(destroyed) {}
  ~CountingOutput() override { ++*destroyed_; }
  bool IsActive() const override { return true; }
  bool Write(const std::string&) override { return true; }
  int* destroyed_;
};

TEST(RtcEventLogNull, RefusesAndDropsTheOutput) {
  int destroyed = 0;
  RtcEventLogNull log;
  EXPECT_FALSE(log.StartLogging(std::make_unique<CountingOutput>(&destroyed),
                                RtcEventLog::kImmediateOutput));
  EXPECT_EQ(destroyed, 1);
  log.StopLogging();
}

TEST(RTCConfiguration, EveryFieldTakesPartInEquality) {
  using Config = PeerConnectionInterface::RTCConfiguration;
  const Config base;
  struct Case {
    const char* field;
    std::function<void(Config&)> change;
  };
  const Case cases[] = {
      {"servers password", [](Config& c) { c.servers.push_back({}); c.servers[0].password = "p"; }},
      {"type", [](Config& c) { c.type = PeerConnectionInterface::kRelay; }},
      {"pool size", [](Config& c) { c.ice_candidate_pool_size = 1; }},
      {"regather range", [](Config& c) { c.ice_regather_interval_range = PeerConnectionInterface::PortRange{1, 2}; }},
      {"crypto options", [](Config& c) { c.crypto_options = CryptoOptions(); }},
      {"receive buffer", [](Config& c) { c.socket_receive_buffer_size = 1; }},
      {"nat64 flag", [](Config& c) { c.nat64_translation_enabled = true; }},
      {"nat64 prefix", [](Config& c) { c.nat64_prefix = "64:ff9b::"; }},
      {"conn id", [](Config& c) { c.conn_id = "c1"; }},
      {"engine field", [](Config& c) { c.unreliable_writable_mode = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Config changed = base;
    c.change(changed);
    EXPECT_FALSE(changed == base);
  }
  EXPECT_TRUE(Config() == base);
}

}  // namespace
}  // namespace webrtc
