#pragma once

// Resource managers: each fetches, keeps and hands out the files of one
// downloadable resource (a model of the media engine, for example), and the
// factory that makes them (engine component 34). Their operations may be
// called on any thread; outcomes arrive through callbacks, possibly on the
// manager's own threads.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/vx_resource_version.h"
#include "src/vexa/core/vx_resource_config_model.h"

namespace vexa {

// Results of the managers' operations and callbacks.
enum VXResourceManagerErrorCode : int32_t {
  kVXResourceOk = 0,
  kVXResourceRequestFailed = -1,
  kVXResourceListMalformed = -2,
  kVXResourceBadPath = -3,
  kVXResourceNotListed = -4,
  kVXResourceCancelled = -5,
  kVXResourcePending = -10,
  kVXResourceRegisterFailed = -11,
  kVXResourceNoOutcome = -12,
  kVXResourceNoLocalCopy = -13,
  kVXResourceNoSpace = -14,
  kVXResourceMoveFailed = -21,
};

// Called once per outcome: the local path, a message and 0 on success; an
// empty path, the last message and a negative code on failure.
using ResourceCallback =
    std::function<void(const std::string& path, const std::string& message,
                       VXResourceManagerErrorCode code)>;

class VXResourceManager {
 public:
  virtual ~VXResourceManager() = default;
  // Binds the manager to a resource (kind 0 "model", 1 "compent", 2
  // "testresource") with the storage policy it takes over; asks the service
  // for the resource's file list without waiting for it.
  virtual int32_t Init(const std::string& name, int32_t kind,
                       std::unique_ptr<VXResourceConfigInterface> policy,
                       bool test_environment) = 0;
  // Waits at most `timeout_ms` for the file's path.
  virtual int32_t GetResource(const VXResourceVersion& version,
                              const std::map<std::string, std::string>& params, std::string* path,
                              std::string* message, int32_t timeout_ms) = 0;
  // Asks for the file; the outcome arrives through `callback`. Answers
  // kVXResourcePending.
  virtual int32_t RequestResource(const VXResourceVersion& version,
                                  const std::map<std::string, std::string>& params,
                                  ResourceCallback callback, int32_t timeout_ms) = 0;
  virtual int32_t GetLocalResourcePath(const VXResourceVersion& version,
                                       const std::map<std::string, std::string>& params,
                                       std::string& path, std::string& message) = 0;
  virtual int32_t ParseResourcePath(const std::string& path,
                                    std::map<std::string, std::string>& params,
                                    std::vector<std::string>& versions) = 0;
  virtual int32_t Cancel() = 0;
};

// Makes resource managers bound to the engine's resource service; every call
// makes a new manager, owned by the caller, which calls Init before use.
class VXResourceManagerFactory {
 public:
  virtual ~VXResourceManagerFactory() = default;
  virtual void CreateResourceManager(std::unique_ptr<VXResourceManager>* manager) = 0;
};

// Binds `manager` to a model the way every model request does: kind 0, with
// older files of the model dropped as newer ones arrive.
inline int32_t InitModelResourceManager(VXResourceManager& manager, const std::string& model_name,
                                        bool test_environment) {
  return manager.Init(model_name, 0,
                      std::make_unique<VXResourceConfigModelAutoUpgradeAndRollDelete>(),
                      test_environment);
}

// The parameters every model request asks with.
inline const std::map<std::string, std::string>& ModelRequestParameters() {
  static const std::map<std::string, std::string> parameters = {{"complexity", "1"}};
  return parameters;
}

}  // namespace vexa
