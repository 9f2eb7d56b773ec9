#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "rtc/engine/startup_tables.h"
#include "rtc/media/pixel_conversion_shaders.h"
#include "rtc/media/room_reason_tables.h"

namespace vedodado {
namespace {

TEST(StartupTablesTest, RoomReasons) {
  EXPECT_TRUE(IsRoomKickReason("userDuplicateLogin"));
  EXPECT_TRUE(IsRoomKickReason("roomDissolvedByAdmin"));
  EXPECT_FALSE(IsRoomKickReason("kickedByAdmin"));
  EXPECT_FALSE(IsRoomKickReason("userduplicatelogin"));

  const struct {
    const char* reason;
    std::optional<int32_t> leave_code, user_reason, unpublish;
  } cases[] = {
      {"userDuplicateLogin", -1004, std::nullopt, std::nullopt},
      {"roomDissolvedByAdmin", -1011, std::nullopt, std::nullopt},
      {"kickedByAdmin", -1006, 3, std::nullopt},
      {"onUserTokenDidExpire", -1009, 1, std::nullopt},  // same as connectionLost
      {"userLeave", std::nullopt, 0, std::nullopt},
      {"connectionLost", std::nullopt, 1, std::nullopt},
      {"roleChanged", std::nullopt, 2, std::nullopt},
      {"client unpublished", std::nullopt, std::nullopt, 0},
      {"publish failed", std::nullopt, std::nullopt, 1},
      {"stream removed", std::nullopt, std::nullopt, 2},
      {"client disconnected", std::nullopt, std::nullopt, 3},
      {"client republish", std::nullopt, std::nullopt, 4},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(RoomLeaveCode(c.reason), c.leave_code);
    EXPECT_EQ(UserLeaveReason(c.reason), c.user_reason);
    EXPECT_EQ(UnpublishReason(c.reason), c.unpublish);
  }
}

TEST(StartupTablesTest, NetworkAndPeerToPeerNames) {
  EXPECT_EQ(NetworkTypeName(-1), "NetworkTypeUnknown");
  EXPECT_EQ(NetworkTypeName(0), "NetworkTypeDisconnected");
  EXPECT_EQ(NetworkTypeName(2), "NetworkTypeWIFI");
  EXPECT_EQ(NetworkTypeName(6), "NetworkTypeMobile5G");
  EXPECT_EQ(NetworkTypeName(7), std::nullopt);
  EXPECT_EQ(NetworkTypeName(-2), std::nullopt);

  EXPECT_EQ(P2PRestartReasonName(0), "unknown");
  EXPECT_EQ(P2PRestartReasonName(5), "start_failed");
  EXPECT_EQ(P2PRestartReasonName(6), "unknown");
  EXPECT_EQ(P2PStopReasonName(0), "user_cancel");
  EXPECT_EQ(P2PStopReasonName(5), "wrong_encryption");
  EXPECT_EQ(P2PStopReasonName(10), "peer_restart");
  EXPECT_EQ(P2PStopReasonName(11), "unknown");
  EXPECT_EQ(P2PStopReasonName(-1), "unknown");
  EXPECT_EQ(P2PStopReasonName(12), "unknown");
}

TEST(StartupTablesTest, TranscodingNamesAndRegistries) {
  EXPECT_EQ(TranscodingControlStatusName(0), "kControlMessagerStatusInited");
  EXPECT_EQ(TranscodingControlStatusName(2), "kControlMessagerStatusExecute");
  EXPECT_EQ(TranscodingControlStatusName(3), std::nullopt);
  EXPECT_EQ(kTranscodeEventNames[1], "TranscodeStoped");
  EXPECT_EQ(kTranscodingControlProtocolVersion, "2.0");
  TranscodingRegistry& server = ServerTranscodingRegistry();
  TranscodingRegistry& local = LocalTranscodingRegistry();
  EXPECT_NE(&server, &local);
  server.Set("task", "stream");
  EXPECT_EQ(server.Find("task"), "stream");
  EXPECT_EQ(local.Find("task"), std::nullopt);
  EXPECT_TRUE(server.Erase("task"));
  EXPECT_EQ(server.Size(), 0u);
}

TEST(StartupTablesTest, PixelShaders) {
  const struct {
    int32_t in, out;
    int32_t conversion;
    const char* must_contain;
  } cases[] = {
      {3, 1, 0, ".bgra"},           {4, 1, 0, ".bgra"},
      {5, 1, 1, "u_outputSize"},    {6, 1, 1, "u_inputTexture3"},
      {7, 1, 1, "chroma.a"},        {1, 1, 0, "texture2D(u_inputTexture1, textureCoordinate);"},
      {8, 1, 0, "samplerExternalOES"}, {9, 1, 0, "texture2D(u_inputTexture1, textureCoordinate);"},
      {1, 7, 1, "2.0 / 3.0"},       {1, 6, 1, "5.0 / 6.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + "->" + std::to_string(c.out));
    const PixelShaderEntry* e = FindPixelShader(c.in, c.out);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->uses_conversion, c.conversion);
    const std::string source = e->fragment_source;
    EXPECT_NE(source.find(c.must_contain), std::string::npos);
    EXPECT_NE(source.find("varying vec2 textureCoordinate"), std::string::npos);
    EXPECT_NE(source.find("u_inputTexture1"), std::string::npos);
    for (const char* uniform : {"u_rangeMin", "u_rangeMax", "u_yuvMat", "u_outputSize"}) {
      EXPECT_EQ(source.find(uniform) != std::string::npos, c.conversion == 1) << uniform;
    }
  }
  EXPECT_EQ(FindPixelShader(2, 1), nullptr);
  EXPECT_EQ(FindPixelShader(1, 5), nullptr);
  size_t count = 0;
  for (const PixelShaderEntry* e = PixelShaderTable(); e->fragment_source; ++e) ++count;
  EXPECT_EQ(count, 10u);
  const std::string vertex = PixelShaderVertexSource();
  for (const char* name : {"attPosition", "attUV", "u_vertMatrix", "u_texMatrix"}) {
    EXPECT_NE(vertex.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace vedodado
