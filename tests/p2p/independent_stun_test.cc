// Our channel's binding request, parsed and answered by an independent STUN
// implementation (aioice from the distribution).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "p2p/base/p2p_transport_channel.h"
#include "p2p/client/basic_port_allocator.h"
#include "tests/fakes/fake_network_manager.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

std::string ReadLine(FILE* f) {
  char buf[512];
  if (!fgets(buf, sizeof(buf), f)) return std::string();
  std::string line(buf);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

TEST(IndependentStunTest, AioiceAnswersOurBindingRequest) {
  rtc::AutoThread thread;
  corvane_test::FakeNetworkManager nm;
  nm.AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
  BasicPortAllocator allocator(&nm);
  allocator.AllowLoopbackNetworksForTesting();
  allocator.set_flags(PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_RELAY |
                      PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_ENABLE_SHARED_SOCKET);
  P2PTransportChannel channel("data", 1, &allocator);
  channel.SetIceRole(ICEROLE_CONTROLLING);
  const uint64_t tiebreaker = CreateRandomUint64();
  channel.SetIceTiebreaker(tiebreaker);
  IceParameters local(CreateRandomIceString(16), CreateRandomIceString(24), false);
  channel.SetIceParameters(local);
  IceParameters remote(CreateRandomIceString(8), CreateRandomIceString(24), false);

  std::string cmd = std::string("/usr/bin/python3 '") + CORVANE_STUN_PEER_SCRIPT + "' '" +
                    remote.ufrag + "' '" + remote.pwd + "' '" + local.ufrag + "'";
  FILE* peer = popen(cmd.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  const std::string port_line = ReadLine(peer);
  ASSERT_FALSE(port_line.empty()) << "the STUN peer did not start (python3-aioice missing?)";
  const int port = std::stoi(port_line);

  channel.MaybeStartGathering();
  channel.SetRemoteIceParameters(remote);
  Candidate c(1, UDP_PROTOCOL_NAME, rtc::SocketAddress("127.0.0.1", port), 2130706431,
              remote.ufrag, remote.pwd, LOCAL_PORT_TYPE, 0, "py");
  channel.AddRemoteCandidate(c);

  int64_t deadline = rtc::TimeMillis() + 15000;
  while (!channel.writable() && rtc::TimeMillis() < deadline) thread.ProcessMessages(5);
  const std::string result = ReadLine(peer);
  const int status = pclose(peer);
  EXPECT_EQ(status, 0) << result;
  ASSERT_EQ(result.rfind("OK ", 0), 0u) << result;
  EXPECT_NE(result.find("username=" + remote.ufrag + ":" + local.ufrag), std::string::npos)
      << result;
  EXPECT_NE(result.find("controlling=" + std::to_string(tiebreaker)), std::string::npos) << result;
  // Our channel accepted the answer: the pair became writable and selected.
  EXPECT_TRUE(channel.writable());
  ASSERT_NE(channel.selected_connection(), nullptr);
  EXPECT_EQ(channel.selected_connection()->remote_candidate().address().port(), port);
}

}  // namespace
}  // namespace cricket
