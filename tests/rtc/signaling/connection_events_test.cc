#include "rtc/signaling/connection_events.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/log_capture.h"

namespace vedodado {
namespace {

class ReportRecorder {
 public:
  ReportRecorder() {
    SetConnectionReportSink([this](const std::shared_ptr<EngineContext>&, const ConnectionReport& r) {
      std::lock_guard<std::mutex> lock(mu_);
      reports_.push_back(r);
    });
  }
  ~ReportRecorder() { SetConnectionReportSink(nullptr); }
  std::vector<ConnectionReport> Of(const std::string& operation) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<ConnectionReport> out;
    for (auto& r : reports_) {
      if (r.operation == operation) out.push_back(r);
    }
    return out;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_.size();
  }

 private:
  std::mutex mu_;
  std::vector<ConnectionReport> reports_;
};

class ConnectionEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.connect_session_id = "session";
    ConnectionRecord record;
    record.conn_id = "c1";
    record.attempt_id = "attempt";
    record.node_ip = "10.0.0.7";
    record.start_time = 1000;
    record.srtp = true;
    record.msg_key_size = 24;
    record.proxy_server = "proxy";
    state_.records["c1"] = record;
  }
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (auto& r : reports_.Of("ReportRtcPreIce")) {
      out.push_back(IceConnectEventKindName(std::stoul(r.Arg("kind"))) + "/" + r.Arg("elapsed") +
                    "/" + r.Arg("total_elapsed"));
    }
    return out;
  }

  testing::LogCapture log_;
  ReportRecorder reports_;
  ConnectionLogState state_;
};

TEST(ConnectionEventNames, TablesAndOutOfRange) {
  EXPECT_EQ(ConnectionEventKindName(0), "connecting");
  EXPECT_EQ(ConnectionEventKindName(14), "cloud_proxy_start_change");
  EXPECT_EQ(ConnectionEventKindName(15), "");
  EXPECT_EQ(IceConnectEventKindName(13), "request_blocked");
  EXPECT_EQ(IceConnectionStateName(6), "CLOSED");
  EXPECT_EQ(IceConnectionStateName(-1), "");
  EXPECT_EQ(DataChannelStateName(3), "DATACHANNEL_CLOSED");
  EXPECT_EQ(DtlsStateName(4), "DTLS_FAILED");
  EXPECT_EQ(GetAccessEventTypeName(5), "quic response");
  EXPECT_EQ(GetAccessEventTypeName(6), "");
}

TEST_F(ConnectionEventsTest, PreConnectionEventLineAndReport) {
  LogConnectionEvent(nullptr, state_, kConnEventConnecting, "connecting", 0);
  auto lines = log_.Matching("pre connection event: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "pre connection event: connecting, conn_session_id: session, is_cache: 0, elapse: 0, "
            "message: connecting");
  EXPECT_EQ(lines[0].tag, "Conn");
  auto r = reports_.Of("ReportRtcPreConnection");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].event_id, 12);
  EXPECT_EQ(r[0].Arg("kind"), "0");
  EXPECT_EQ(r[0].Arg("connect_session_id"), "session");
}

TEST_F(ConnectionEventsTest, IceStatesRaiseEventsOnlyWhenLeavingChecking) {
  LogICEState(nullptr, state_, "c1", 1, "CHECKING", 1100);
  LogICEState(nullptr, state_, "c1", 2, "CONNECTED", 1250);
  EXPECT_EQ(Events(), std::vector<std::string>{"ice_connected/250/250"});
  EXPECT_EQ(state_.records["c1"].ice_connected_time, 1250);
  auto states = reports_.Of("ReportRtcPreIceState");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].Arg("state"), "1");
  EXPECT_EQ(states[1].Arg("state"), "2");
  EXPECT_EQ(states[1].Arg("message"), "CONNECTED");

  LogICEState(nullptr, state_, "c1", 1, "CHECKING", 1300);
  LogICEState(nullptr, state_, "c1", 3, "COMPLETED", 1400);
  LogICEState(nullptr, state_, "c1", 5, "DISCONNECTED", 1500);
  EXPECT_EQ(Events().size(), 1u);
  LogICEState(nullptr, state_, "c1", 1, "CHECKING", 1600);
  LogICEState(nullptr, state_, "c1", 4, "FAILED", 1700);
  EXPECT_EQ(Events().back(), "ice_failed/700/700");
  EXPECT_EQ(log_.Matching("ICE connect state, ip: 10.0.0.7, state: FAILED, message: FAILED").size(),
            1u);
}

TEST_F(ConnectionEventsTest, DataChannelOpenedAndClosedBeforeOpening) {
  state_.records["c1"].ice_connected_time = 1200;
  state_.records["c2"] = state_.records["c1"];
  state_.records["c2"].conn_id = "c2";
  LogDataChannelState(nullptr, state_, "c1", 0, 1250);
  LogDataChannelState(nullptr, state_, "c1", 3, 1300);
  LogDataChannelState(nullptr, state_, "c2", 0, 1250);
  LogDataChannelState(nullptr, state_, "c2", 1, 1400);
  LogDataChannelState(nullptr, state_, "c2", 3, 1500);
  EXPECT_EQ(Events(), (std::vector<std::string>{"datachannel_closed/100/300",
                                                "datachannel_opened/200/400"}));
  EXPECT_EQ(state_.records["c2"].datachannel_open_time, 1400);
  auto states = reports_.Of("ReportRtcPreIceState");
  ASSERT_EQ(states.size(), 5u);
  EXPECT_EQ(states[1].Arg("state"), "10");
  EXPECT_EQ(states[3].Arg("state"), "8");
}

TEST_F(ConnectionEventsTest, DtlsTimesAndHandshakeError) {
  LogDtlsTransportState(nullptr, state_, "c1", 1, 1100);
  LogDtlsTransportState(nullptr, state_, "c1", 2, 1180);
  LogDtlsHandshakeError(nullptr, state_, "c1", 1200);
  LogDtlsTransportState(nullptr, state_, "c1", 4, 1300);
  LogDtlsTransportState(nullptr, state_, "c1", 3, 1400);
  EXPECT_EQ(Events(), (std::vector<std::string>{"dtls_connecting/100/100", "dtls_connected/80/180",
                                                "dtls_handshake_error/100/200",
                                                "dtls_failed/0/300"}));
  auto pre = reports_.Of("ReportRtcPreIce");
  EXPECT_EQ(pre[2].Arg("message"), "dtls_handshake_error");
  EXPECT_TRUE(reports_.Of("ReportRtcPreIceState").empty());
  EXPECT_EQ(log_.Matching("ICE state, ip: 10.0.0.7, state: DTLS_CLOSED").size(), 1u);
}

TEST_F(ConnectionEventsTest, OnlyIceStartCarriesTheConnectionDetails) {
  state_.strict_check = true;
  LogICEConnectEvent(nullptr, state_, state_.records["c1"], kIceEventStart, "{}", 0, 0);
  LogICEConnectEvent(nullptr, state_, state_.records["c1"], kIceEventTimeout, "timeout", 5, 5);
  auto lines = log_.Matching("ICE connect event, ip: ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text,
            "ICE connect event, ip: 10.0.0.7, event: ice_start, elapse: 0, is_cache: 0, "
            "is_reconnect: 0, is_dtls: 1, is_sdes: 0, srtp_profile: 1, "
            "data_channel_msg_key_size: 24, proxy_server: proxy, msg: {}");
  EXPECT_EQ(lines[1].text, "ICE connect event, ip: 10.0.0.7, event: timeout, elapse: 5, msg: timeout");
  auto r = reports_.Of("ReportRtcPreIce");
  EXPECT_EQ(r[0].Arg("check_mode"), "1");
  EXPECT_EQ(r[0].Arg("secure"), "1");
  EXPECT_EQ(r[0].Arg("group_connection_id"), "attempt");
}

TEST_F(ConnectionEventsTest, UnknownConnectionsAreNeitherLoggedNorReported) {
  LogICEState(nullptr, state_, "gone", 2, "CONNECTED", 1);
  LogDataChannelState(nullptr, state_, "gone", 1, 1);
  LogDtlsTransportState(nullptr, state_, "gone", 1, 1);
  LogDtlsHandshakeError(nullptr, state_, "gone", 1);
  LogNodeChange(nullptr, state_, "gone", "Busy", "{}");
  EXPECT_EQ(reports_.Count(), 0u);
  EXPECT_TRUE(log_.Matching("ICE").empty());
  LogNodeChange(nullptr, state_, "c1", "Busy", "{\"x\":1}");
  auto lines = log_.Matching("event: nodechange");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kLogWarning);
  EXPECT_EQ(lines[0].text,
            "ICE connect event, ip: 10.0.0.7, event: nodechange, reason: Busy, content: {\"x\":1}");
  EXPECT_EQ(reports_.Of("ReportRtcNodeChange").at(0).Arg("reason"), "Busy");
}

TEST_F(ConnectionEventsTest, GetAccessEventsAndPhases) {
  AccessRequestInfo request;
  request.id = "req";
  request.connect_session_id = "batch";
  request.host = "access.example";
  request.url = "https://access.example/dispatch/v1/AccessInfo?Action=GetAccessInfo";
  request.proxy_host = "proxy.example";
  LogGetAccessEvent(nullptr, state_, request, 200, "{\"code\":200}", 35, 1);
  EXPECT_EQ(log_.Matching("Get access event, type: ").at(0).text,
            "Get access event, type: http response, elapse: 35, code: 200, url: " + request.url +
                ", message: {\"code\":200}");
  auto access = reports_.Of("ReportRtcGetAccess").at(0);
  EXPECT_EQ(access.Arg("group_config_id"), "batch");
  EXPECT_EQ(access.Arg("config_id"), "req");
  const struct {
    int32_t phase;
    const char* proxy_phase;
  } phases[] = {{0, "0"}, {4, "0"}, {9, "1"}, {10, "4"}, {11, "5"}, {12, "6"}};
  for (const auto& p : phases) {
    LogHttpGetAccessPhase(nullptr, state_, request, p.phase, 7, "m");
    EXPECT_EQ(reports_.Of("ReportRtcGetAccessPhase").back().Arg("proxy_phase"), p.proxy_phase)
        << p.phase;
  }
  EXPECT_EQ(reports_.Of("ReportRtcGetAccessPhase").back().Arg("proxy_server"), "proxy.example");
  EXPECT_EQ(log_.Matching("Get access phase, url: ").at(0).text,
            "Get access phase, url: " + request.url + ", phase: dns resolved, elapse: 7, message: m");
}

TEST_F(ConnectionEventsTest, SignalingErrorsAndFeedbackUseTheSignalingTag) {
  LogSignalingMsgError(nullptr, 11, "not json");
  LogSignalingSendFeedback(nullptr, "{\"feedbackInfo\":[]}");
  auto error = log_.Matching("Signaling message error, reason: 11, content: not json");
  ASSERT_EQ(error.size(), 1u);
  EXPECT_EQ(error[0].tag, "Signaling");
  EXPECT_EQ(error[0].level, kLogError);
  EXPECT_EQ(reports_.Of("ReportRtcSignalingMsgError").at(0).Arg("reason"), "11");
  auto feedback = log_.Matching("Signaling message send feedback, feedback: ");
  ASSERT_EQ(feedback.size(), 1u);
  EXPECT_EQ(feedback[0].level, kLogWarning);
  EXPECT_EQ(reports_.Of("ReportRtcSignalingSendFeedback").at(0).Arg("message"),
            "{\"feedbackInfo\":[]}");
}

}  // namespace
}  // namespace vedodado
