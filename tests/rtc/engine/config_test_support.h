// Engines as the factory makes them, reduced to what the configuration
// registry sees: a context, its registry (with the parameter text applied
// before the engine object exists) and the engine object as component 0.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "rtc/engine/engine_parameters.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "tests/fakes/scoped_temp_dir.h"

namespace vedodado::test {

struct TestEngine {
  std::shared_ptr<EngineContext> context;
  std::shared_ptr<VedodAdoConfig> config;
};

// Creates an engine: registry, parameters, app id and creation time, then
// the hook (still at creation time), then the engine object.
inline TestEngine MakeTestEngine(const std::string& app_id = "app",
                                 const char* parameters = nullptr,
                                 const std::function<void(VedodAdoConfig&)>& at_creation = {},
                                 bool register_engine = true) {
  TestEngine engine;
  engine.context = std::make_shared<EngineContext>();
  engine.context->SetAppId(app_id);
  VedodAdoConfig::Create(engine.context);
  engine.config = GetEngineConfig(engine.context);
  if (parameters != nullptr) EngineParameters::Instance().SetParameters(parameters, engine.config);
  engine.config->SetAppId(app_id);
  engine.config->SetCreateTime(1700000000000);
  if (at_creation) at_creation(*engine.config);
  if (register_engine) {
    engine.context->SetComponent<int>(kComponentEngine, std::make_shared<int>(0));
  }
  return engine;
}

// The factory's destruction: drop the registry, release the context and,
// when no context is left, the process-wide values.
inline void DestroyTestEngine(TestEngine& engine) {
  if (!engine.context) return;
  VedodAdoConfig::Destroy(engine.context);
  ContextRegistry::Instance().Remove(engine.context->handle());
  if (ContextRegistry::Instance().Count() == 0) VedodAdoConfig::ClearGlobals();
  engine.context.reset();
  engine.config.reset();
}

// Isolates the persistent cache in a temporary registry hive.
class ScopedCacheSandbox {
 public:
  ScopedCacheSandbox() {
    platform::SetRegistryRoot(dir_.path());
    basic::PersistentCache::SetStorage(nullptr);
    basic::PersistentCache::ClearMemoryForTesting();
    basic::PersistentCache::SetDefaultExpireDays(14.0);
  }
  ~ScopedCacheSandbox() {
    basic::PersistentCache::SetStorage(nullptr);
    basic::PersistentCache::ClearMemoryForTesting();
    basic::PersistentCache::SetDefaultExpireDays(14.0);
    platform::SetRegistryRoot("");
  }
  const std::string& path() const { return dir_.path(); }

 private:
  corvane_test::ScopedTempDir dir_;
};

}  // namespace vedodado::test
