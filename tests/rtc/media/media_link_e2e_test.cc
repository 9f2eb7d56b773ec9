// The media path on the signaling channel, end to end: a client process
// (the real engine) joins a room through the local test service on
// 127.0.0.1 over an SDES or a DTLS-SRTP channel; its session multiplexer's
// peer connection builds the media sections' stack over that channel's link,
// keyed with the link's SRTP keys, which the service derives (SDES) or
// exports from its own side of the DTLS handshake as well; packets that fail
// to unprotect are dropped and counted.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/child_process.h"
#include "tests/rtc/room/e2e_service_support.h"

#ifndef MEDIA_LINK_E2E_CLIENT
#error "MEDIA_LINK_E2E_CLIENT names the client program"
#endif

namespace vedodado {
namespace {

using testing::AdminJson;
using testing::ChildProcess;
using testing::StartLocalService;
using testing::Transcript;

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class MediaLinkEndToEndTest : public testing::LocalServiceTest {
 protected:
  MediaLinkEndToEndTest() : LocalServiceTest("media_link_e2e") {}
  void SetUp() override {
    service_ = std::make_unique<ChildProcess>();
    info_ = StartLocalService(*service_, {"--state-dir", state_dir_, "--trace", trace_});
    ASSERT_TRUE(info_.isObject()) << "the service printed no port line";
  }
  void TearDown() override {
    if (client_) client_->Terminate();
    if (service_) service_->Terminate();
    if (HasFailure()) return;
    RemoveServiceFiles();
  }
  Json::Value AdminCall(const std::string& path, const std::string& body) {
    return AdminJson(info_["admin_port"].asInt(), "POST", path, body);
  }
  void StartClient(const std::string& user) {
    client_ = std::make_unique<ChildProcess>();
    const std::string log = "media_link_e2e_" + user + "_" + std::to_string(getpid()) + ".log";
    logs_.push_back(log);
    ASSERT_TRUE(testing::StartServiceClient(*client_, MEDIA_LINK_E2E_CLIENT, info_,
                                            {"media-link", user}, log));
  }

  std::unique_ptr<ChildProcess> service_;
  std::unique_ptr<ChildProcess> client_;
};

TEST_F(MediaLinkEndToEndTest, SectionsRideTheSdesChannelWithTheKeysBothSidesDerive) {
  ASSERT_FALSE(AdminCall("/admin/scenario",
                         R"({"iceConfig":{"srtp":true,"sdes":true,"transportTCP":false,)"
                         R"("tcpOnly":false}})")
                   .isNull());
  StartClient("alice");
  ASSERT_EQ("state alice 0", client_->WaitForLine("state alice 0")) << Transcript(*client_);

  ASSERT_TRUE(client_->Send("link"));
  const std::string line = client_->WaitForLine("link ", true);
  const std::vector<std::string> words = Words(line);
  ASSERT_EQ(words.size(), 6u) << line << "\n" << Transcript(*client_);
  EXPECT_EQ(words[1], "1") << "writable: the channel is connected";
  EXPECT_EQ(words[2], "new") << "an SDES channel runs without a DTLS handshake";
  EXPECT_EQ(words[3], "1") << "the link's keys";
  EXPECT_EQ(words[4], "srtp") << "keyed at creation from the link";

  const Json::Value service_side = AdminCall("/admin/media_link", R"({"user":"alice"})");
  ASSERT_TRUE(service_side.isObject());
  EXPECT_TRUE(service_side["sdes"].asBool());
  ASSERT_EQ(service_side["digest"].asString().size(), 64u) << service_side.toStyledString();
  EXPECT_EQ(words[5], service_side["digest"].asString()) << "the same key material";

  // Packets with a tag the keys do not make are dropped and counted.
  EXPECT_EQ(AdminCall("/admin/media_link/forge", R"({"user":"alice","count":3})")["sent"].asInt(),
            3);
  std::string fails;
  for (int i = 0; i < 100 && fails != "fails 3"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t from = client_->Lines().size();
    ASSERT_TRUE(client_->Send("fails"));
    fails = client_->WaitForLineFrom(from, "fails ", true);
  }
  EXPECT_EQ(fails, "fails 3") << Transcript(*client_);

  // The signaling channel went on: a second report finds the same stack.
  ASSERT_TRUE(client_->Send("link"));
  ASSERT_TRUE(client_->Send("quit"));
  EXPECT_EQ("done", client_->WaitForLine("done")) << Transcript(*client_);
  int links = 0;
  for (const auto& l : client_->Lines()) links += l == line ? 1 : 0;
  EXPECT_EQ(links, 2) << Transcript(*client_);
}

TEST_F(MediaLinkEndToEndTest, SectionsOnADtlsSrtpChannelUseTheKeysTheServiceExports) {
  ASSERT_FALSE(AdminCall("/admin/scenario",
                         R"({"iceConfig":{"srtp":true,"sdes":false,"transportTCP":false,)"
                         R"("tcpOnly":false}})")
                   .isNull());
  // The channel's signaling rides the DTLS link: joining proves the
  // handshake and the certificate check of the service's fingerprint.
  StartClient("carol");
  ASSERT_EQ("state carol 0", client_->WaitForLine("state carol 0")) << Transcript(*client_);

  ASSERT_TRUE(client_->Send("link"));
  const std::vector<std::string> words = Words(client_->WaitForLine("link ", true));
  ASSERT_EQ(words.size(), 6u) << Transcript(*client_);
  EXPECT_EQ(words[1], "1");
  EXPECT_EQ(words[2], "connected");
  EXPECT_EQ(words[3], "1");
  // The link is connected before the section exists: its exported keys
  // install at creation, without a second handshake.
  EXPECT_EQ(words[4], "srtp");

  const Json::Value service_side = AdminCall("/admin/media_link", R"({"user":"carol"})");
  ASSERT_TRUE(service_side.isObject());
  EXPECT_FALSE(service_side["sdes"].asBool());
  EXPECT_EQ(service_side["dtls"].asString(), "connected") << service_side.toStyledString();
  EXPECT_NE(service_side["srtp_profile"].asInt(), 0);
  // The service kept the client's certificate digest (SHA-256, RFC 4572 text).
  EXPECT_EQ(service_side["peer_fingerprint"].asString().size(), 95u);
  ASSERT_EQ(service_side["digest"].asString().size(), 64u);
  EXPECT_EQ(words[5], service_side["digest"].asString()) << "the same exported key material";

  EXPECT_EQ(AdminCall("/admin/media_link/forge", R"({"user":"carol","count":2})")["sent"].asInt(),
            2);
  std::string fails;
  for (int i = 0; i < 100 && fails != "fails 2"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t from = client_->Lines().size();
    ASSERT_TRUE(client_->Send("fails"));
    fails = client_->WaitForLineFrom(from, "fails ", true);
  }
  EXPECT_EQ(fails, "fails 2") << Transcript(*client_);
  ASSERT_TRUE(client_->Send("quit"));
  EXPECT_EQ("done", client_->WaitForLine("done")) << Transcript(*client_);
}

TEST_F(MediaLinkEndToEndTest, DtlsLinkWithAnotherCertificateThanAnnouncedIsRefused) {
  ASSERT_FALSE(AdminCall("/admin/scenario",
                         R"({"iceConfig":{"srtp":true,"sdes":false,"transportTCP":false,)"
                         R"("tcpOnly":false}})")
                   .isNull());
  ASSERT_EQ(AdminCall("/admin/media_link/announce", R"({"fingerprint":"other"})")["fingerprint"]
                .asString(),
            "other");
  StartClient("erin");
  // The client checks the service's certificate against the access answer
  // and ends the handshake: the service's side of the link fails.
  Json::Value failed;
  for (int i = 0; i < 100 && failed.isNull(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Json::Value links =
        AdminJson(info_["admin_port"].asInt(), "GET", "/admin/media_link/links", "")["links"];
    for (const Json::Value& link : links) {
      if (link["dtls"].asString() == "failed") failed = link;
    }
  }
  ASSERT_FALSE(failed.isNull()) << Transcript(*client_);
  EXPECT_FALSE(failed["dtls_error"].asString().empty());
  EXPECT_EQ(failed["user"].asString(), "") << "no signaling crossed the refused link";
  for (const std::string& line : client_->Lines()) EXPECT_NE(line, "state erin 0");
}

TEST_F(MediaLinkEndToEndTest, ChannelWithoutSrtpOrSdesCarriesPlainRtp) {
  // The service's default scenario: the access answer chooses neither.
  StartClient("bob");
  ASSERT_EQ("state bob 0", client_->WaitForLine("state bob 0")) << Transcript(*client_);
  ASSERT_TRUE(client_->Send("link"));
  EXPECT_EQ("link 1 new 0 plain -", client_->WaitForLine("link ", true)) << Transcript(*client_);
  const Json::Value service_side = AdminCall("/admin/media_link", R"({"user":"bob"})");
  EXPECT_FALSE(service_side["sdes"].asBool());
  EXPECT_EQ(service_side["digest"].asString(), "");
  ASSERT_TRUE(client_->Send("quit"));
  EXPECT_EQ("done", client_->WaitForLine("done")) << Transcript(*client_);
}

}  // namespace
}  // namespace vedodado
