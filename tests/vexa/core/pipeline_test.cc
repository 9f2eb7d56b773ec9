#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/vexa/core/vx_pipeline.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

using V = VXMessageValue;

struct Journal {
  std::vector<std::string> lines;
};

// A child whose hook answers a scripted code per target state.
class Child : public VXNode {
 public:
  Child(Journal* journal, std::map<int32_t, int32_t> answers = {})
      : journal_(journal), answers_(std::move(answers)) {}
  int32_t on_state_change(int32_t from, int32_t to) override {
    journal_->lines.push_back(name() + ":" + VXNodeStateName(from) + ">" + VXNodeStateName(to));
    auto it = answers_.find(to);
    return it == answers_.end() ? 0 : it->second;
  }
  bool handle_message(const VXMessage& m) override {
    journal_->lines.push_back(name() + " got " + std::to_string(m.type()));
    return true;
  }

 private:
  Journal* journal_;
  std::map<int32_t, int32_t> answers_;
};

class CountingFactory : public VXNodeFactory {
 public:
  CountingFactory(Journal* journal, int* destroyed) : journal_(journal), destroyed_(destroyed) {}
  ~CountingFactory() override { ++*destroyed_; }
  std::unique_ptr<VXNode> create(VXNodeConfig*) override {
    return std::make_unique<Child>(journal_);
  }

 private:
  Journal* journal_;
  int* destroyed_;
};

TEST(CompositeStateTest, ResultsFollowTheChildren) {
  corvane_test::RtcLogCapture log;
  struct Case {
    std::vector<std::map<int32_t, int32_t>> children;
    int32_t result;
    int infos;
    int warnings;
  };
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{{}, {}}, 0, 0, 0},
      {{{{kVXStateReady, 1}}}, 1, 0, 1},
      {{{{kVXStateReady, 2}}}, 2, 1, 0},
      {{{{kVXStateReady, 2}}, {{kVXStateReady, 1}}}, 1, 1, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Journal journal;
    VXCompositeNode composite(nullptr, nullptr, "comp");
    for (const auto& answers : cases[i].children) {
      composite.add_node(std::make_unique<Child>(&journal, answers));
    }
    const int infos = log.Count(rtc::LS_INFO, "state change return Async");
    const int warnings = log.Count(rtc::LS_WARNING, "state change return Failed");
    EXPECT_EQ(composite.set_state(kVXStateReady), cases[i].result) << i;
    EXPECT_EQ(composite.composite_state(), kVXStateReady) << i << ": recorded even on failure";
    EXPECT_EQ(log.Count(rtc::LS_INFO, "state change return Async") - infos, cases[i].infos) << i;
    EXPECT_EQ(log.Count(rtc::LS_WARNING, "state change return Failed") - warnings,
              cases[i].warnings)
        << i;
  }
}

TEST(CompositeStateTest, PlayingToNullPausesEveryChildFirst) {
  corvane_test::RtcLogCapture log;
  Journal journal;
  VXCompositeNode composite(nullptr, nullptr, "comp");
  composite.add_node(std::make_unique<Child>(&journal, std::map<int32_t, int32_t>{{kVXStatePaused, 1}}));
  composite.children()[0]->set_name("c");
  ASSERT_EQ(composite.set_state(kVXStateReady), 0);
  ASSERT_EQ(composite.set_state(kVXStatePlaying), 0);
  journal.lines.clear();
  EXPECT_EQ(composite.set_state(kVXStateNull), 0);
  // The child refuses kPaused twice (the composite's step and its own), and is
  // still asked for kNull.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"c:kPlaying>kPaused", "c:kPlaying>kPaused",
                                                     "c:kPaused>kNull"}));
  EXPECT_EQ(composite.composite_state(), kVXStateNull);
  EXPECT_EQ(composite.set_state(kVXStatePaused), 1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "composite(comp) state from kNull to kPaused, illegal operation"),
            1);
}

TEST(PipelineTest, CreatesNodesByNameAndSharesItsManager) {
  corvane_test::RtcLogCapture log;
  Journal journal;
  int destroyed = 0;
  VXNodeFactoryMap factories;
  register_factory(&factories, "Child", std::make_unique<CountingFactory>(&journal, &destroyed));
  register_factory(&factories, "Child", std::make_unique<CountingFactory>(&journal, &destroyed));
  EXPECT_EQ(destroyed, 1) << "the first factory goes when replaced";
  EXPECT_EQ(factories.size(), 1u);

  VXMessageManager manager;
  VXPipelineConfig config;
  config.pipeline_id = 12;
  config.pipeline_type = kVXPipelineVideoDecode;
  VXPipeline pipeline(&factories, nullptr, "video_decode_pipeline_12", &manager, &config);
  EXPECT_EQ(pipeline.create_node("x", "child", nullptr), nullptr) << "names are case-sensitive";
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "cannot find node factory for name: child"), 1);
  EXPECT_TRUE(pipeline.children().empty());

  const std::string name = VXPipeline::make_sub_node_name("VeSSc", 12, 0);
  EXPECT_EQ(name, "VeSSc12_0");
  EXPECT_EQ(VXPipeline::make_node_name("NTra", 3), "NTra3");
  VXNode* node = pipeline.create_node(name, "Child", nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->name(), "VeSSc12_0");
  EXPECT_EQ(node->handler_name(), "VeSSc12_0");
  EXPECT_EQ(node->pipeline(), &pipeline);
  EXPECT_EQ(node->factory(), factories["Child"].get());
  EXPECT_EQ(node->subscribe(VXMessageFilter(77)), 0) << "subscribes at once through the pipeline";
  EXPECT_EQ(manager.dispatch(VXMessage(77)), 0);
  EXPECT_EQ(journal.lines.back(), "VeSSc12_0 got 77");

  VXMessage message(5);
  message.set_u32(3, 99);
  ASSERT_TRUE(node->fill_message_header(message, true));
  EXPECT_EQ(message.get_u32(3), 99u) << "present keys stay";
  EXPECT_EQ(message.get_u32(8), 2u) << "type 8 is video";
  VXMessage bare(5);
  node->fill_message_header(bare, false);
  EXPECT_EQ(bare.get_u32(3), 12u);
  EXPECT_FALSE(bare.has_key(8));

  pipeline.remove_node(node);
  EXPECT_TRUE(pipeline.children().empty());
  EXPECT_EQ(manager.subscription_count(), 0u) << "a removed node leaves its subscriptions";
  pipeline.remove_node(nullptr);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "node is null"), 1);
}

TEST(PipelineTest, DestructionStopsChildrenAndUnsubscribesThem) {
  Journal journal;
  VXMessageManager manager;
  VXPipelineConfig config;
  config.pipeline_id = 3;
  config.pipeline_type = kVXPipelineAudioSend;
  {
    VXPipeline pipeline(nullptr, nullptr, "p", &manager, &config);
    auto child = std::make_unique<Child>(&journal);
    child->set_name("a");
    VXNode* raw = child.get();
    pipeline.add_node(std::move(child));
    raw->subscribe(VXMessageFilter(1));
    pipeline.set_state(kVXStateReady);
    pipeline.set_state(kVXStatePlaying);
    journal.lines.clear();
  }
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"a:kPlaying>kPaused", "a:kPaused>kNull"}));
  EXPECT_EQ(manager.subscription_count(), 0u);
  EXPECT_EQ(VXMediaKindOfPipelineType(4), 1u);
  EXPECT_EQ(VXMediaKindOfPipelineType(9), 2u);
  EXPECT_EQ(VXMediaKindOfPipelineType(10), 0u);
  EXPECT_EQ(VXMediaKindOfPipelineType(-1), 0u);
}

}  // namespace
}  // namespace vexa
