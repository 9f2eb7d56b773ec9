// The pipelines' global-context steps: the decode pipeline registers the
// payload types of its video-receive record and stores its decode-side
// object there; the transport pipeline takes its thread priority from the
// configured setting.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "src/vexa/engine/config/vx_engine_configure.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "src/vexa/engine/pipelines/vx_video_decode_pipeline.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

using Registration = std::tuple<int, int32_t, std::map<std::string, std::string>>;

class PayloadRecordingJitterBuffer : public VXNode, public VXNetVideoJitterBufferService {
 public:
  explicit PayloadRecordingJitterBuffer(std::vector<Registration>* journal) : journal_(journal) {}
  void register_payload_type(uint8_t payload_type, int32_t codec_kind,
                             const std::map<std::string, std::string>& parameters) override {
    journal_->emplace_back(payload_type, codec_kind, parameters);
  }

 private:
  std::vector<Registration>* journal_;
};

class JitterBufferFactory : public VXNodeFactory {
 public:
  explicit JitterBufferFactory(std::vector<Registration>* journal) : journal_(journal) {}
  std::unique_ptr<VXNode> create(VXNodeConfig*) override {
    return std::make_unique<PayloadRecordingJitterBuffer>(journal_);
  }

 private:
  std::vector<Registration>* journal_;
};

TEST(GlobalContextWiringTest, DecodePipelineRegistersTheRecordsPayloadTypes) {
  std::vector<Registration> journal;
  VXNodeFactoryMap factories;
  register_factory(&factories, "video_jitterbuffer", std::make_unique<JitterBufferFactory>(&journal));
  VXMessageManager manager;
  VXGlobalContext context;
  context.add_video_recv_stream(8, true);
  VXVideoRecvInfo* recv = context.find_video_recv_info(8);
  recv->codecs.push_back({96, "H264", {{"packetization-mode", "1"}}});
  recv->codecs.push_back({100, "QuillVC1", {}});
  recv->codecs.push_back({101, "red", {}});

  auto config = std::make_shared<VXVideoDecodePipelineConfig>();
  config->pipeline_id = 8;
  config->decode_context = std::make_shared<int>(5);
  VXVideoDecodePipeline pipeline(&factories, &context, "d", &manager, config);
  const std::vector<Registration> want = {
      {96, 3, {{"packetization-mode", "1"}}}, {100, 4, {}}, {101, 0, {}}};
  EXPECT_EQ(want, journal);
  EXPECT_EQ(config->decode_context, recv->decode_context);

  journal.clear();
  auto other = std::make_shared<VXVideoDecodePipelineConfig>();
  other->pipeline_id = 9;
  VXVideoDecodePipeline unregistered(&factories, &context, "e", &manager, other);
  EXPECT_TRUE(journal.empty()) << "no record for the stream: nothing registered";
}

TEST(GlobalContextWiringTest, TransportPriorityComesFromTheAppliedConfiguration) {
  VXNodeFactoryMap empty;
  VXMessageManager manager;
  VXGlobalContext context;
  VXNetTransportPipeline net(&empty, &context, "net", &manager, nullptr, nullptr, nullptr);
  net.update_send_side_params();
  EXPECT_EQ(-100, net.applied_priority());
  EngineConfigure config;
  ASSERT_EQ(0, config.ParseFull(R"({"VNM":{"rtx_fec":{"transport_thread_priority":2}}})"));
  EngineConfigure::Apply(config, context);
  net.update_send_side_params();
  EXPECT_EQ(2, net.applied_priority());
  EXPECT_EQ(2, net.post_packet_thread()->priority());
}

}  // namespace
}  // namespace vexa
