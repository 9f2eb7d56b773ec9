// The `parameters` JSON entry point, applied process-wide and to an engine's
// registry at creation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "rtc/engine/engine_parameters.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace {

struct Setup {
  Setup() {
    char dir[] = "/tmp/corvane_fuzz_params_XXXXXX";
    if (::mkdtemp(dir) != nullptr) platform::SetRegistryRoot(dir);
    vedodado::SetMinLogLevel(vedodado::kLogNone);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  using vedodado::EngineParameters;
  using vedodado::VedodAdoConfig;
  const std::string text(reinterpret_cast<const char*>(data), size);

  EngineParameters::Instance().SetParameters(text, nullptr);
  (void)EngineParameters::MaskPasswords(text);

  auto context = std::make_shared<vedodado::EngineContext>();
  context->SetAppId("fuzz");
  VedodAdoConfig::Create(context);
  EngineParameters::Instance().SetParameters(text, vedodado::GetEngineConfig(context));

  VedodAdoConfig::Destroy(context);
  vedodado::ContextRegistry::Instance().Remove(context->handle());
  VedodAdoConfig::ClearGlobals();
  vedodado::basic::PersistentCache::SetStorage(nullptr);
  return 0;
}
