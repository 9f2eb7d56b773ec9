// The join request and the session multiplexer's own offer made in advance.
#include <gtest/gtest.h>

#include <string>

#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/signaling/signaling_requests.h"
#include "tests/rtc/media/session_mux_doubles.h"
#include "tests/rtc/room/room_test_support.h"

namespace vedodado {
namespace {

using testing::RoomTestEngine;

class RoomAdvanceOfferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    factory_ = rtc::scoped_refptr<mux_test::ScriptedPcFactory>(
        new rtc::RefCountedObject<mux_test::ScriptedPcFactory>());
    auto wrapper = std::make_shared<PeerConnectionFactoryWrapper>(engine_.context());
    wrapper->SetFactory(factory_.get());
    engine_.context()->SetComponent<PeerConnectionFactoryWrapper>(kComponentPeerConnectionFactory,
                                                                  wrapper);
    engine_.RunOnWorker([this] {
      CreatePCSessionMux(engine_.context());
      StartPCSessionMux(engine_.context());
    });
  }
  void TearDown() override {
    engine_.RunOnWorker([this] {
      StopPCSessionMux(engine_.context());
      DestroyPCSessionMux(engine_.context());
    });
  }
  // Signaling connects without anyone handing the rooms an offer.
  void Connect() {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(int32_t{2}))
        .AddArg("conn_id", MakeBusArg(std::string("conn-1")));
    event.Post(engine_.context());
    engine_.Flush();
  }
  void Settle() {
    engine_.Flush();
    engine_.Flush();
  }

  RoomTestEngine engine_;
  rtc::scoped_refptr<mux_test::ScriptedPcFactory> factory_;
};

TEST_F(RoomAdvanceOfferTest, FailedAdvanceOfferSendsNoJoinAndTheNextOfferDoes) {
  Connect();
  RtcRoomProxy* room = engine_.CreateRoom("room-a");
  JoinUserInfo user{"user-1", ""};
  ASSERT_EQ(0, room->joinRoom("token", user, JoinRoomConfig{}));
  Settle();
  ASSERT_NE(factory_->last(), nullptr);
  ASSERT_TRUE(factory_->last()->FailOffer("no codecs"));
  Settle();
  EXPECT_TRUE(engine_.Requests("joinRoom").empty());

  // The peer connection is made anew; its offer lets the room join.
  engine_.RunOnWorker([this] { GetPCSessionMux(engine_.context())->RecreateIfStarted(); });
  ASSERT_TRUE(factory_->last()->SucceedOffer(mux_test::OfferText("5")));
  Settle();
  auto joins = engine_.Requests("joinRoom");
  ASSERT_EQ(1u, joins.size());
  auto* request = static_cast<signaling::JoinRoomRequest*>(joins[0].get());
  EXPECT_NE(request->sdpInfo.sdp.find("a=mid:audio"), std::string::npos);
  room->DestroyRoom();
}

TEST_F(RoomAdvanceOfferTest, ReconnectionRemakesThePeerConnectionWithTheNewConnectionId) {
  ASSERT_TRUE(factory_->last()->SucceedOffer(mux_test::OfferText("2")));
  Settle();
  Connect();
  ASSERT_EQ(1u, factory_->made.size());  // a first connection keeps the offer
  EXPECT_EQ(std::vector<std::string>{"conn-1"}, factory_->last()->conn_ids);
  BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
  event.AddArg("sig_name", MakeBusArg(int32_t{3}))
      .AddArg("conn_id", MakeBusArg(std::string("conn-2")));
  event.Post(engine_.context());
  Settle();
  ASSERT_EQ(2u, factory_->made.size());
  EXPECT_EQ(1, factory_->made[0]->close_calls);
  EXPECT_EQ("conn-2", factory_->configurations.back().conn_id);
  EXPECT_EQ(1u, factory_->last()->offers.size());
}

}  // namespace
}  // namespace vedodado
