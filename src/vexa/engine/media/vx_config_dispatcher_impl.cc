#include "src/vexa/engine/media/vx_config_dispatcher_impl.h"

#include <json/json.h>

#include <cstring>
#include <string>
#include <utility>

#include "src/vexa/base/vx_json.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

VXConfigDispatcherImpl::VXConfigDispatcherImpl(rtc::Thread* notify_thread)
    : notify_thread_(notify_thread), invoker_(std::make_unique<rtc::AsyncInvoker>()) {}

VXConfigDispatcherImpl::~VXConfigDispatcherImpl() { invoker_.reset(); }

void VXConfigDispatcherImpl::add_config_parser(std::shared_ptr<VXConfigParser> parser) {
  if (parser) parsers_.push_back(std::move(parser));
}

void VXConfigDispatcherImpl::add_observer(int32_t type, VXConfigObserver* observer) {
  if (observer == nullptr) return;
  observers_[type].insert(observer);
}

void VXConfigDispatcherImpl::remove_observer(int32_t type, VXConfigObserver* observer) {
  auto it = observers_.find(type);
  if (it == observers_.end()) return;
  it->second.erase(observer);
  if (it->second.empty()) observers_.erase(it);
}

void VXConfigDispatcherImpl::dispatch(const std::string& text) {
  Json::Value root;
  if (!JsonParse(text, root)) {
    RTC_LOG(LS_ERROR) << "Failed Parse VedodADO-Engine";
    return;
  }
  for (const std::shared_ptr<VXConfigParser>& parser : parsers_) {
    const std::vector<VXConfigItem>& items = parser->config_items();
    const int32_t type = parser->config_type();
    VXConfigValueMap values;
    for (const VXConfigItem& item : items) {
      const Json::Value* at = &root;
      bool found = true;
      for (const char* name : item.path) {
        const Json::Value* next =
            (name != nullptr && at->isObject()) ? at->find(name, name + strlen(name)) : nullptr;
        if (next == nullptr) {
          RTC_LOG(LS_VERBOSE) << "json parse skip! no " << (name ? name : "") << " element";
          found = false;
          break;
        }
        at = next;
      }
      if (!found) continue;
      std::optional<VXMessageValue> value;
      if (item.parse) {
        try {
          value = item.parse(*at);
        } catch (...) {
          value.reset();
        }
      }
      if (value) {
        if (!values.emplace(item.key, *value).second) {
          RTC_LOG(LS_ERROR) << "json parsed error, the key duplicate definition :" << item.key;
        }
        continue;
      }
      if (at->empty()) continue;
      if (item.path.empty()) {
        RTC_LOG(LS_ERROR) << "json parsed error, empty path\xEF\xBC\x8Ckey: " << item.key;
      } else {
        RTC_LOG(LS_ERROR) << "json parsed error, invalid data,  " << item.path.back() << ": "
                          << at->toStyledString();
      }
    }
    cache_[type] = values;
    if (!notify_observer(type, values)) return;
  }
}

VXConfigValueMap VXConfigDispatcherImpl::get_config(int32_t type) { return cache_[type]; }

bool VXConfigDispatcherImpl::notify_observer(int32_t type, const VXConfigValueMap& values) {
  if (notify_thread_ == nullptr) return deliver(type, values);
  invoker_->AsyncInvoke<void>(
      RTC_FROM_HERE_WITH_FUNCTION("vexa::VXConfigDispatcherImpl::notify_observer"),
      notify_thread_, [this, type, values] { deliver(type, values); });
  return true;
}

bool VXConfigDispatcherImpl::deliver(int32_t type, const VXConfigValueMap& values) {
  auto it = observers_.find(type);
  if (it == observers_.end()) return true;
  // An observer that removes another one (or itself) during the delivery
  // leaves no dangling iteration: each call is checked against the live set.
  const std::set<VXConfigObserver*> targets = it->second;
  const std::weak_ptr<bool> alive = alive_;
  for (VXConfigObserver* observer : targets) {
    auto live = observers_.find(type);
    if (live == observers_.end() || live->second.count(observer) == 0) continue;
    observer->on_config_update(values);
    if (alive.expired()) return false;
  }
  return true;
}

}  // namespace vexa
