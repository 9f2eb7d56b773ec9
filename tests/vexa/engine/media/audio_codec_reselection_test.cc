// A "changecodec" request reaches a running audio send pipeline: the next
// encoded frame clears the request and the context's codec selection (as the
// media engine installs it) picks the new codec from the codecs offered for
// the track; frames of the old codec then mismatch and ask the input stream
// for the new format.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/audio/qae/quill_audio_stream.h"
#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/media/vx_codec_adaptors.h"
#include "src/vexa/engine/pipelines/vx_audio_send_pipeline.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

class ReselectFormatStream : public qae::QuillAudioInputStream {
 public:
  int set_mute(bool) override { return 0; }
  int update_stream_format(const qae::QuillAudioStreamFormat& f) override {
    formats.push_back(std::to_string(f.codec_type) + "/" + std::to_string(f.sample_rate) + "/" +
                      std::to_string(f.channel_num));
    return 0;
  }
  std::vector<std::string> formats;
};

class ReselectCollector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    codecs.push_back(buffer->audio_stream_meta()->codec_id);
    return kVXFlowOk;
  }
  std::vector<uint32_t> codecs;
};

qae::QuillAudioEncodedFrame ReselectFrame(int32_t codec, int32_t rate, const uint8_t* data,
                                          size_t size) {
  qae::QuillAudioEncodedFrame frame;
  frame.data = data;
  frame.size = size;
  frame.format.codec_type = codec;
  frame.format.sample_rate = rate;
  frame.format.channel_num = 1;
  frame.format.bitrate_bps = 32000;  // the record's target: no format request
  return frame;
}

TEST(AudioCodecReselectionTest, ChangeCodecRequestSwitchesTheRunningSendPipeline) {
  struct Case {
    const char* name;
    bool installed;                        // the engine's selection present
    std::vector<cricket::AudioCodec> offered;
    int32_t codec_after;                   // the record's codec after the request
    uint8_t payload_type_after;
    bool none_selected_logged;
  };
  const cricket::AudioCodec opus(111, "opus", 48000, 2);
  const cricket::AudioCodec pcma(8, "PCMA", 8000, 1);
  const cricket::AudioCodec cn(13, "CN", 8000, 1);
  const std::vector<Case> cases = {
      {"PCMA offered", true, {opus, pcma}, 10002, 8, false},
      {"nothing usable offered", true, {cn}, 10001, 111, true},
      {"no selection installed", false, {opus, pcma}, 10001, 111, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane_test::RtcLogCapture log;
    VXNodeFactoryMap factories;
    VXMessageManager manager;
    VXGlobalContext context;
    if (c.installed) install_audio_codec_selection(context);
    context.add_audio_send_stream(4);
    VXAudioSendInfo* record = context.find_audio_send_info(4);
    record->codecs = c.offered;
    record->payload_type = 111;
    auto config = std::make_shared<VXAudioSendPipelineConfig>();
    config->pipeline_id = 4;
    VXAudioSendPipeline pipeline(&factories, &context, "s", &manager, config);
    VXBAInputSink* sink = pipeline.input_sink();
    ASSERT_NE(sink, nullptr);
    ReselectCollector collector;
    collector.set_state(kVXStateReady);
    VXNode::connect_ports(sink->output_port(), collector.request_new_input_port({}));
    ReselectFormatStream stream;
    const uint8_t payload[] = {9, 8, 7};

    // The server asks for PCMA; the running opus frame takes the request.
    context.change_audio_codec(10002);
    EXPECT_TRUE(record->codec_changed.load());
    EXPECT_EQ(sink->on_encoded_frame(&stream, ReselectFrame(10001, 48000, payload, 3)), 0);
    EXPECT_FALSE(record->codec_changed.load());
    EXPECT_EQ(log.Count(rtc::LS_INFO, "audio codec need to fallback by message from config server"),
              1);
    EXPECT_EQ(record->audio_enc_params.enc_codec_type, c.codec_after);
    EXPECT_EQ(record->payload_type, c.payload_type_after);
    EXPECT_EQ(log.Count(rtc::LS_WARNING, "No vallid audio codec selected"),
              c.none_selected_logged ? 1 : 0);

    // The next opus frame matches only when the codec stayed.
    const bool switched = c.codec_after != 10001;
    EXPECT_EQ(sink->on_encoded_frame(&stream, ReselectFrame(10001, 48000, payload, 3)),
              switched ? -1 : 0);
    if (switched) {
      ASSERT_EQ(stream.formats.size(), 1u);
      EXPECT_EQ(stream.formats[0], "10002/8000/1") << "the stream is asked for PCMA";
      // PCMA frames now pass.
      EXPECT_EQ(sink->on_encoded_frame(&stream, ReselectFrame(10002, 8000, payload, 3)), 0);
      EXPECT_EQ(collector.codecs, (std::vector<uint32_t>{10001, 10002}));
    } else {
      EXPECT_TRUE(stream.formats.empty());
      EXPECT_EQ(collector.codecs, (std::vector<uint32_t>{10001, 10001}));
    }
  }
}

}  // namespace
}  // namespace vexa
