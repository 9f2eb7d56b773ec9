#include "tests/rtc/media/link_signaling_manager.h"

#include <utility>

#include "rtc/signaling/config_stores.h"
#include "rtc/signaling/signaling_manager.h"
#include "rtc/signaling/signaling_manager_http.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/fake_ice_connection_manager.h"

namespace vedodado::testing {

struct LinkSignalingManager::State {
  std::shared_ptr<EngineContext> context;
  std::shared_ptr<SignalingManager> manager;
};

LinkSignalingManager::LinkSignalingManager(std::shared_ptr<EngineContext> context,
                                           std::shared_ptr<fakes::FakeConnectionState> state)
    : state_(std::make_unique<State>()) {
  state_->context = std::move(context);
  state_->manager = std::make_shared<SignalingManager>(
      state_->context, nullptr, std::make_unique<fakes::FakeConnectionFactory>(std::move(state)),
      nullptr, nullptr);
  state_->manager->InitSignalingManager();
  state_->manager->Startup();
  state_->manager->GetSignalingQueue()->PostTaskAndWait(VD_FROM_HERE, [] {});
  state_->context->SetComponent<SignalingManager>(kComponentSignalingManager, state_->manager);
}

LinkSignalingManager::~LinkSignalingManager() {
  state_->context->RemoveComponent(kComponentSignalingManager);
  state_->manager->Stop();
  state_->manager->Shutdown();
}

bool LinkSignalingManager::connected() const {
  return state_->manager->GetConnectionManager() != nullptr;
}

}  // namespace vedodado::testing
