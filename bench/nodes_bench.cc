// Buffers pushed through a chain of media nodes, and engine-message dispatch
// cost per subscriber.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_node.h"

namespace vexa {
namespace {

// Passes every buffer on to its first output port; the last one drops it.
class Relay : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    VXOutputPort* out = first_output_port();
    return out ? out->push_buffer(std::move(buffer)) : kVXFlowOk;
  }
};

void BM_PushThroughFiveNodes(benchmark::State& state) {
  std::vector<std::unique_ptr<Relay>> chain;
  for (int i = 0; i < 5; ++i) chain.push_back(std::make_unique<Relay>());
  for (int i = 0; i + 1 < 5; ++i) chain[i]->link_to({}, chain[i + 1].get(), {}, kVXLinkPush);
  for (auto& node : chain) node->set_state(kVXStateReady);
  VXOutputPort* head = chain[0]->request_new_output_port({});
  VXInputPort* entry = chain[0]->request_new_input_port({});
  VXNode::connect_ports(head, entry);
  for (auto _ : state) {
    head->push_buffer(std::make_unique<VXBuffer>(kVXBufferRtp));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushThroughFiveNodes);

class Counter : public VXMessageHandler {
 public:
  bool handle_message(const VXMessage&) override { return ++count > 0; }
  int64_t count = 0;
};

void BM_DispatchPerSubscriber(benchmark::State& state) {
  VXMessageManager manager;
  std::vector<Counter> handlers(static_cast<size_t>(state.range(0)));
  for (auto& h : handlers) {
    VXMessageFilter filter(1002);
    filter.add_key(3, VXMessageValue::from_u32(7));
    manager.subscribe(&h, filter);
  }
  // Subscriptions for other types that the dispatch walks past.
  std::vector<Counter> others(16);
  for (size_t i = 0; i < others.size(); ++i) {
    manager.subscribe(&others[i], VXMessageFilter(static_cast<int32_t>(2000 + i)));
  }
  VXMessage message(1002);
  message.set_u32(3, 7).set_bool(1012, true);
  for (auto _ : state) benchmark::DoNotOptimize(manager.dispatch(message));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DispatchPerSubscriber)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
