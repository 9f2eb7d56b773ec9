#include "rtc/signaling/config_host_store.h"

#include <json/json.h>

#include <utility>

#include "rtc/signaling/signaling_json.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"

namespace vedodado::signaling {
namespace {
constexpr char kHostListKey[] = "configHostlist";
}  // namespace

ConfigHostStore::ConfigHostStore(std::string key) : key_(std::move(key)) {}

ConfigHostStore::~ConfigHostStore() = default;

bool ConfigHostStore::Load() {
  const std::string text = basic::PersistentCache::GetValue(key_);
  hosts_.clear();
  Json::Value stored;
  if (ParseJson(text, stored) && stored.isObject()) {
    ReadStringList(stored, kHostListKey, hosts_);
  }
  return !text.empty();
}

const std::vector<std::string>& ConfigHostStore::Hosts() const { return hosts_; }

void ConfigHostStore::SetHosts(const std::vector<std::string>& hosts) {
  hosts_ = hosts;
  Store();
}

bool ConfigHostStore::HasHosts() const { return !hosts_.empty(); }

void ConfigHostStore::Clear() {
  hosts_.clear();
  Store();
}

void ConfigHostStore::Store() const {
  Json::Value stored(Json::objectValue);
  stored[kHostListKey] = StringArray(hosts_);
  basic::PersistentCache::SetValue(key_, CompactText(stored), 0, -1);
}

}  // namespace vedodado::signaling
