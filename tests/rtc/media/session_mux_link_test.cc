// The session multiplexer hands its peer connection the pre-ICE transport
// factory over the engine's signaling manager: a media section asks the
// current connection for its link with the multiplexer's connection id.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "p2p/base/dtls_transport.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"
#include "tests/fakes/fake_ice_connection_manager.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "tests/rtc/media/link_signaling_manager.h"
#include "tests/rtc/media/session_mux_doubles.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

class SessionMuxLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_shared<EngineContext>();
    context_->Init();
    CreateRoomConfigManager(context_);
    auto wrapper = std::make_shared<PeerConnectionFactoryWrapper>(context_);
    factory_ = rtc::scoped_refptr<mux_test::ScriptedPcFactory>(
        new rtc::RefCountedObject<mux_test::ScriptedPcFactory>());
    wrapper->SetFactory(factory_.get());
    context_->SetComponent<PeerConnectionFactoryWrapper>(kComponentPeerConnectionFactory, wrapper);
    OnWorker([this] {
      CreatePCSessionMux(context_);
      mux_ = GetPCSessionMux(context_);
    });
  }
  void TearDown() override {
    OnWorker([this] {
      StopPCSessionMux(context_);
      mux_.reset();
      DestroyPCSessionMux(context_);
    });
    signaling_.reset();
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
  }
  void OnWorker(std::function<void()> task) {
    RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, std::move(task));
  }
  std::shared_ptr<webrtc::PreIceTransportFactory> StartMux(const std::string& conn_id) {
    OnWorker([this, conn_id] {
      mux_->SetConnId(conn_id);
      mux_->Start();
    });
    EXPECT_EQ(factory_->pre_ice_factories.size(), 1u);
    return factory_->pre_ice_factories.empty() ? nullptr : factory_->pre_ice_factories.back();
  }

  rtc::AutoThread thread_;
  std::shared_ptr<EngineContext> context_;
  rtc::scoped_refptr<mux_test::ScriptedPcFactory> factory_;
  std::shared_ptr<PCSessionMux> mux_;
  std::unique_ptr<testing::LinkSignalingManager> signaling_;
};

TEST_F(SessionMuxLinkTest, SectionsAskTheCurrentConnectionForItsLink) {
  auto state = std::make_shared<fakes::FakeConnectionState>();
  state->connection_id = "conn-7";
  state->media_link = std::make_shared<cricket::DtlsTransport>(
      std::make_unique<corvane_test::InMemoryIceTransport>("link", 1, &thread_),
      webrtc::CryptoOptions());
  signaling_ = std::make_unique<testing::LinkSignalingManager>(context_, state);
  ASSERT_TRUE(signaling_->connected());

  std::shared_ptr<webrtc::PreIceTransportFactory> pre_ice = StartMux("conn-7");
  ASSERT_NE(pre_ice, nullptr);
  std::shared_ptr<cricket::DtlsTransportInternal> view = pre_ice->CreateDtlsTransport(
      pre_ice->CreateIceTransport("audio", 1), webrtc::CryptoOptions(), "conn-7");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->transport_name(), "audio");
  EXPECT_EQ(view->get_ice_transport()->transport_name(), "audio");
  EXPECT_EQ(state->media_link_requests, std::vector<std::string>{"conn-7"});
  // The view is not the link: dropping it leaves the link to its channel.
  EXPECT_NE(view.get(), state->media_link.get());
  view.reset();
  EXPECT_EQ(state->media_link.use_count(), 1);

  // A request with a stale connection id gets nothing.
  EXPECT_EQ(pre_ice->CreateDtlsTransport(pre_ice->CreateIceTransport("audio", 1),
                                         webrtc::CryptoOptions(), "conn-6"),
            nullptr);
}

TEST_F(SessionMuxLinkTest, WithoutSignalingManagerTheFactoryAnswersEmpty) {
  std::shared_ptr<webrtc::PreIceTransportFactory> pre_ice = StartMux("conn-7");
  ASSERT_NE(pre_ice, nullptr);
  EXPECT_EQ(pre_ice->CreateDtlsTransport(pre_ice->CreateIceTransport("audio", 1),
                                         webrtc::CryptoOptions(), "conn-7"),
            nullptr);
  EXPECT_EQ(pre_ice->GetIceRole(), cricket::ICEROLE_CONTROLLING);
  EXPECT_EQ(pre_ice->GetReliableMessageSource(), nullptr);
}

TEST_F(SessionMuxLinkTest, TheSignalingHalfValueIsHalfTheConnectionsRoundTrip) {
  auto state = std::make_shared<fakes::FakeConnectionState>();
  state->connection_id = "conn-7";
  signaling_ = std::make_unique<testing::LinkSignalingManager>(context_, state);
  StartMux("conn-7");
  for (const auto& [rtt, half] : std::vector<std::pair<int32_t, int>>{
           {0, 0}, {40, 20}, {7, 3}, {-3, -1}}) {
    SCOPED_TRACE(rtt);
    {
      std::lock_guard<std::mutex> lock(state->mu);
      state->rtt_ms = rtt;
    }
    int value = -100;
    OnWorker([&] { value = mux_->GetSignalingHalfValue(); });
    EXPECT_EQ(value, half);
  }
  // Once the manager is gone the value is 0.
  signaling_.reset();
  int value = -100;
  OnWorker([&] { value = mux_->GetSignalingHalfValue(); });
  EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace vedodado
