#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "rtc/util/logsdk/src/log_server_messages.pb.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "rtc/util/logsdk/src/md5.h"
#include "rtc/util/logsdk/src/upload/upload_messages.h"
#include "rtc/util/logsdk/src/upload/upload_service.h"
#include "rtc/util/logsdk/src/upload/websocket_client.h"
#include "tests/fakes/http_test_server.h"
#include "tests/fakes/scoped_temp_dir.h"
#include "tests/fakes/test_pki.h"

namespace vedodado {
namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

TEST(UploadFramesTest, TextReceiptAndRecordFramesHaveTheirBytes) {
  EXPECT_EQ(Hex(BuildTextMessage(0, "abc", "d1")), "0100000e0000000007" "0000" "616263" "6431");
  EXPECT_EQ(Hex(BuildRecoveryReceipt(258)), "0100000d0000000009" "00000102");
  EXPECT_EQ(Hex(BuildFrame(RECORDS, 7, std::string("\x00\x05xy", 4))), "0100000d0000000702" "00057879");
  UploadFrameHeader h;
  std::string body;
  EXPECT_FALSE(ServerMessageBody(std::string(8, '\0'), &h, &body));
  // A length beyond the message is cut at its end; one below 9 is refused.
  ASSERT_TRUE(ServerMessageBody(BuildFrame(SERVER_TIME, 0, "12345678").substr(0, 13), &h, &body));
  EXPECT_EQ(body, "1234");
  std::string tiny = BuildFrame(ACK, 3, "");
  tiny[3] = 2;
  EXPECT_FALSE(ServerMessageBody(tiny, &h, &body));
}

TEST(Md5Test, Rfc1321VectorsAndIncrementalDigests) {
  struct Case {
    const char* text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.text), c.hex) << c.text;
  Md5 md5;
  md5.Update(std::string(60, 'q'));
  std::string first = md5.HexDigest();
  md5.Update("tail");
  EXPECT_EQ(first, Md5Hex(std::string(60, 'q')));
  EXPECT_EQ(md5.HexDigest(), Md5Hex(std::string(60, 'q') + "tail"));
}

TEST(ServerMessagesTest, ParsesTheWireFormsTheServerSends) {
  ConfigFromServer config;
  ASSERT_TRUE(config.ParseFromString(std::string("\x0a\x00", 2)));
  EXPECT_TRUE(config.has_rtc_app_id());
  ASSERT_TRUE(config.ParseFromString(std::string("\x12\x03\x08\xe8\x07", 5)));
  ASSERT_EQ(config.event_deny_configs().count(1000), 1u);
  EXPECT_EQ(config.event_deny_configs().at(1000).deny_type(), EventDenyConfig::EVENT);
  ASSERT_TRUE(config.ParseFromString(std::string("\x18\x00", 2)));
  EXPECT_TRUE(config.has_event_batch_count());
  LogRecovery recovery;
  EXPECT_FALSE(recovery.ParseFromString(std::string("\x4a\x01\xff", 3)));
  EXPECT_TRUE(recovery.ParseFromString(std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x50\x01", 13)));
  EXPECT_EQ(recovery.job_id(), -1);
  EXPECT_FALSE(recovery.ParseFromString(std::string("\x00", 1)));
}

TEST(UploadServiceTest, HandshakeValuesAndHosts) {
  std::set<int> values;
  for (int i = 0; i < 50; ++i) {
    int value = std::stoi(UploadService::MakeHandshakeRandom());
    EXPECT_GE(value, 10000);
    EXPECT_LE(value, 99998);
    values.insert(value);
  }
  // Drawn from a CSPRNG, not reseeded from the clock: one second gives many values.
  EXPECT_GT(values.size(), 40u);
  std::string host;
  EXPECT_TRUE(UploadService::ExtractHost("wss://log.example.net:443/report", &host));
  EXPECT_EQ(host, "log.example.net:443");
  EXPECT_FALSE(UploadService::ExtractHost("wss://nohostpath", &host));
  EXPECT_EQ(WebSocketClient::ProxyUri({"10.0.0.1", 3128, "", ""}), "http://10.0.0.1:3128");
  EXPECT_EQ(WebSocketClient::ProxyUri({"http://p", 80, "", ""}), "http://p:80");
}

TEST(WebSocketClientTest, RefusesBadUrisAndSendsNothingBeforeOpen) {
  WebSocketClient client;
  EXPECT_FALSE(client.Connect("ws://127.0.0.1:1/report"));  // plain websockets are refused
  EXPECT_FALSE(client.Connect("wss:///report"));
  EXPECT_FALSE(client.Send("x"));
  EXPECT_TRUE(client.Close(""));
  EXPECT_EQ(client.state(), 0);
}

TEST(WebSocketClientTest, ServerThatCannotBeVerifiedFailsTheConnection) {
  corvane_test::ScopedTempDir dir;
  fakes::TestPki trusted;
  fakes::TestPki stranger("Stranger Root");
  ASSERT_TRUE(trusted.valid() && stranger.valid());
  ASSERT_TRUE(trusted.WriteCaFile(dir.path() + "/ca.pem"));
  setenv("SSL_CERT_FILE", (dir.path() + "/ca.pem").c_str(), 1);
  struct Case {
    const char* name;
    fakes::TestCertificate cert;
  } cases[] = {
      {"unknown root", stranger.Issue({}, {"127.0.0.1"})},
      {"other address", trusted.Issue({}, {"127.0.0.2"})},
      {"expired", trusted.Issue({}, {"127.0.0.1"}, true)},
  };
  for (const Case& c : cases) {
    fakes::HttpTestServer server({false, true, c.cert.cert_pem, c.cert.key_pem},
                                 [](const std::string&) { return fakes::HttpTestServer::Ok(""); });
    ASSERT_TRUE(server.Start());
    WebSocketClient client;
    std::atomic<int> failed{0};
    std::atomic<int> opened{0};
    client.SetOnFail([&](int32_t) { failed++; });
    client.SetOnOpen([&](int32_t) { opened++; });
    ASSERT_TRUE(client.Connect("wss://127.0.0.1:" + std::to_string(server.port()) + "/report"));
    for (int i = 0; i < 500 && failed.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(failed.load(), 1) << c.name;
    EXPECT_EQ(opened.load(), 0) << c.name;
    EXPECT_EQ(client.state(), 4) << c.name;
  }
}

TEST(RecordPayloadTest, EventIdIsSixteenBitBigEndian) {
  EXPECT_EQ(Hex(BuildRecordPayload(0x10203, "z")), "02037a");
}

}  // namespace
}  // namespace vedodado
