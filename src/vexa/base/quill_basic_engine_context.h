// Per-engine context: a handle into the process-wide ContextRegistry, whose
// ComponentTable holds the engine's shared components by small integer id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class EventBus;
class TaskQueue;

// A type-erased shared component together with the type it was registered
// as. Reading it back as another type gives an empty reference, so register
// a component as the type its id stands for (upcast first).
class ComponentRef {
 public:
  ComponentRef() = default;
  template <typename T>
  static ComponentRef Of(std::shared_ptr<T> object) {
    ComponentRef ref;
    ref.type_ = &typeid(T);
    ref.object_ = std::move(object);
    return ref;
  }
  template <typename T>
  std::shared_ptr<T> As() const {
    if (!object_ || !type_ || *type_ != typeid(T)) return {};
    return std::static_pointer_cast<T>(object_);
  }
  const std::shared_ptr<void>& object() const { return object_; }
  explicit operator bool() const { return static_cast<bool>(object_); }

 private:
  std::shared_ptr<void> object_;
  const std::type_info* type_ = nullptr;
};

// The components of one engine.
class ComponentTable {
 public:
  explicit ComponentTable(uint64_t handle) : handle_(handle) {}
  ComponentTable(const ComponentTable&) = delete;
  ComponentTable& operator=(const ComponentTable&) = delete;

  uint64_t handle() const { return handle_; }
  ComponentRef Get(int32_t id);
  bool Has(int32_t id);
  // Set and Remove release the previous component after the guard is free.
  void Set(int32_t id, ComponentRef component);
  void Remove(int32_t id);

 private:
  const uint64_t handle_;
  RWGuard guard_;
  std::map<int32_t, ComponentRef> components_;
};

// Process-wide registry of live engines' tables; never destroyed.
class ContextRegistry {
 public:
  static ContextRegistry& Instance();

  // A new handle (1, 2, ... never reused) with an empty table.
  uint64_t Create();
  std::shared_ptr<ComponentTable> Find(uint64_t handle);
  // Drops a context: unregisters it, then releases components 0..41 in
  // increasing id order, each outside every guard.
  void Remove(uint64_t handle);
  size_t Count();
  // Table of the engine created last among those still registered.
  std::shared_ptr<ComponentTable> Latest();
  // Calls the callable for each table in increasing handle order while the
  // registry's shared side is held: it must not create or remove contexts.
  void ForEach(const std::function<void(const std::shared_ptr<ComponentTable>&)>& callable);
  // First table (by handle) whose component `id` is that very object.
  std::shared_ptr<ComponentTable> FindTableHolding(int32_t id, const void* object);
  ComponentRef GetSiblingComponent(int32_t id, const void* object, int32_t sibling_id);

 private:
  ContextRegistry() = default;

  RWGuard guard_;
  uint64_t last_handle_ = 0;
  std::map<uint64_t, std::shared_ptr<ComponentTable>> tables_;
};

class EngineContext {
 public:
  // A new context with a new handle and an empty table.
  EngineContext();
  // A context for an existing handle; copies the app id from component 1.
  explicit EngineContext(uint64_t handle);
  EngineContext(const EngineContext& other);
  EngineContext& operator=(const EngineContext& other);

  uint64_t handle() const { return handle_; }
  // Stores the id and registers a shared copy as component 1.
  void SetAppId(const std::string& app_id);
  std::string GetAppId() const;

  // Creates the worker queue "rtc_worker_queue" (component 4) and the event
  // bus (component 7) when absent.
  void Init();
  // Drains and stops the worker queue and disables and clears the bus;
  // removes components 4 and 7. Nothing happens without component 4.
  void Shutdown();

  ComponentRef GetComponent(int32_t id) const;
  template <typename T>
  std::shared_ptr<T> GetComponentAs(int32_t id) const {
    return GetComponent(id).As<T>();
  }
  bool HasComponent(int32_t id) const;
  void SetComponent(int32_t id, ComponentRef component);
  template <typename T>
  void SetComponent(int32_t id, std::shared_ptr<T> component) {
    SetComponent(id, ComponentRef::Of<T>(std::move(component)));
  }
  void RemoveComponent(int32_t id);

  // The worker queue, cached while it lives; callers lock it for each use.
  std::weak_ptr<TaskQueue> GetWorkerQueue();

 private:
  std::shared_ptr<ComponentTable> Table() const;

  uint64_t handle_ = 0;
  mutable std::mutex mutex_;  // guards the fields below
  std::string app_id_;
  std::weak_ptr<EventBus> event_bus_;
  std::weak_ptr<TaskQueue> worker_queue_;
};

}  // namespace vedodado
