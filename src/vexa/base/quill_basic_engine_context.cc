#include "src/vexa/base/quill_basic_engine_context.h"

#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {

// ComponentTable ------------------------------------------------------------

ComponentRef ComponentTable::Get(int32_t id) {
  RWGuard::SharedScope scope(&guard_);
  auto it = components_.find(id);
  return it == components_.end() ? ComponentRef() : it->second;
}

bool ComponentTable::Has(int32_t id) {
  RWGuard::SharedScope scope(&guard_);
  return components_.count(id) != 0;
}

void ComponentTable::Set(int32_t id, ComponentRef component) {
  ComponentRef previous = Get(id);
  {
    RWGuard::Scope scope(&guard_);
    components_[id] = std::move(component);
  }
  // `previous` is released here, outside the guard.
}

void ComponentTable::Remove(int32_t id) {
  ComponentRef previous = Get(id);
  {
    RWGuard::Scope scope(&guard_);
    components_.erase(id);
  }
}

// ContextRegistry -----------------------------------------------------------

ContextRegistry& ContextRegistry::Instance() {
  static ContextRegistry* registry = new ContextRegistry();
  return *registry;
}

uint64_t ContextRegistry::Create() {
  RWGuard::Scope scope(&guard_);
  const uint64_t handle = ++last_handle_;
  tables_[handle] = std::make_shared<ComponentTable>(handle);
  return handle;
}

std::shared_ptr<ComponentTable> ContextRegistry::Find(uint64_t handle) {
  RWGuard::SharedScope scope(&guard_);
  auto it = tables_.find(handle);
  return it == tables_.end() ? nullptr : it->second;
}

void ContextRegistry::Remove(uint64_t handle) {
  std::shared_ptr<ComponentTable> table = Find(handle);
  if (!table) return;
  {
    RWGuard::Scope scope(&guard_);
    tables_.erase(handle);
  }
  for (int32_t id = 0; id <= kMaxComponentId; ++id) table->Remove(id);
}

size_t ContextRegistry::Count() {
  RWGuard::SharedScope scope(&guard_);
  return tables_.size();
}

std::shared_ptr<ComponentTable> ContextRegistry::Latest() {
  RWGuard::SharedScope scope(&guard_);
  return tables_.empty() ? nullptr : tables_.rbegin()->second;
}

void ContextRegistry::ForEach(
    const std::function<void(const std::shared_ptr<ComponentTable>&)>& callable) {
  if (!callable) return;
  RWGuard::SharedScope scope(&guard_);
  for (const auto& entry : tables_) callable(entry.second);
}

std::shared_ptr<ComponentTable> ContextRegistry::FindTableHolding(int32_t id, const void* object) {
  RWGuard::SharedScope scope(&guard_);
  for (const auto& entry : tables_) {
    ComponentRef component = entry.second->Get(id);
    if (component.object() && component.object().get() == object) return entry.second;
  }
  return nullptr;
}

ComponentRef ContextRegistry::GetSiblingComponent(int32_t id, const void* object,
                                                  int32_t sibling_id) {
  std::shared_ptr<ComponentTable> table = FindTableHolding(id, object);
  return table ? table->Get(sibling_id) : ComponentRef();
}

// EngineContext -------------------------------------------------------------

EngineContext::EngineContext() : handle_(ContextRegistry::Instance().Create()) {}

EngineContext::EngineContext(uint64_t handle) : handle_(handle) {
  if (std::shared_ptr<ComponentTable> table = Table()) {
    if (std::shared_ptr<std::string> app_id = table->Get(kComponentAppId).As<std::string>()) {
      app_id_ = *app_id;
    }
  }
}

EngineContext::EngineContext(const EngineContext& other) : handle_(other.handle_) {
  std::lock_guard<std::mutex> lock(other.mutex_);
  app_id_ = other.app_id_;
  event_bus_ = other.event_bus_;
  worker_queue_ = other.worker_queue_;
}

EngineContext& EngineContext::operator=(const EngineContext& other) {
  if (this == &other) return *this;
  std::string app_id;
  std::weak_ptr<EventBus> bus;
  std::weak_ptr<TaskQueue> queue;
  {
    std::lock_guard<std::mutex> lock(other.mutex_);
    app_id = other.app_id_;
    bus = other.event_bus_;
    queue = other.worker_queue_;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  handle_ = other.handle_;
  app_id_ = std::move(app_id);
  event_bus_ = std::move(bus);
  worker_queue_ = std::move(queue);
  return *this;
}

std::shared_ptr<ComponentTable> EngineContext::Table() const {
  return ContextRegistry::Instance().Find(handle_);
}

void EngineContext::SetAppId(const std::string& app_id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    app_id_ = app_id;
  }
  if (std::shared_ptr<ComponentTable> table = Table()) {
    table->Set(kComponentAppId, ComponentRef::Of(std::make_shared<std::string>(app_id)));
  }
}

std::string EngineContext::GetAppId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return app_id_;
}

void EngineContext::Init() {
  std::shared_ptr<ComponentTable> table = Table();
  if (!table) return;
  if (!table->Has(kComponentWorkerQueue)) {
    auto queue = std::make_shared<TaskQueue>(-1, "rtc_worker_queue");
    queue->SetEngineContext(handle_);
    table->Set(kComponentWorkerQueue, ComponentRef::Of(queue));
    queue->Start();
    std::lock_guard<std::mutex> lock(mutex_);
    worker_queue_ = queue;
  }
  if (!table->Has(kComponentEventBus)) {
    auto bus = std::make_shared<EventBus>();
    table->Set(kComponentEventBus, ComponentRef::Of(bus));
    bus->SetEnabled(true);
    std::lock_guard<std::mutex> lock(mutex_);
    event_bus_ = bus;
  }
}

void EngineContext::Shutdown() {
  std::shared_ptr<ComponentTable> table = Table();
  if (!table) return;
  if (!table->Has(kComponentWorkerQueue)) return;

  RunOnQueueAndWait(GetWorkerQueue(), VD_FROM_HERE, [this]() {
    if (std::shared_ptr<TaskQueue> queue = GetWorkerQueue().lock()) queue->StopNoWait();
  });

  if (table->Has(kComponentEventBus)) {
    if (std::shared_ptr<EventBus> bus = table->Get(kComponentEventBus).As<EventBus>()) {
      bus->SetEnabled(false);
      bus->ClearListeners();
    }
    table->Remove(kComponentEventBus);
  }

  if (std::shared_ptr<TaskQueue> queue = GetWorkerQueue().lock()) {
    queue->Stop(false);
    table->Remove(kComponentWorkerQueue);
  }
}

ComponentRef EngineContext::GetComponent(int32_t id) const {
  std::shared_ptr<ComponentTable> table = Table();
  return table ? table->Get(id) : ComponentRef();
}

bool EngineContext::HasComponent(int32_t id) const {
  std::shared_ptr<ComponentTable> table = Table();
  return table && table->Has(id);
}

void EngineContext::SetComponent(int32_t id, ComponentRef component) {
  if (std::shared_ptr<ComponentTable> table = Table()) table->Set(id, std::move(component));
}

void EngineContext::RemoveComponent(int32_t id) {
  if (std::shared_ptr<ComponentTable> table = Table()) table->Remove(id);
}

std::weak_ptr<TaskQueue> EngineContext::GetWorkerQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::shared_ptr<TaskQueue> cached = worker_queue_.lock()) return cached;
  }
  std::shared_ptr<TaskQueue> queue = GetComponent(kComponentWorkerQueue).As<TaskQueue>();
  std::lock_guard<std::mutex> lock(mutex_);
  worker_queue_ = queue;
  return queue;
}

}  // namespace vedodado
