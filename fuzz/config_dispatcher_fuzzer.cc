// Any configuration document through the dispatcher: deep, missing and
// wrongly typed members never crash, every delivered map holds only keys its
// parser declares, and the cache answers what was delivered last.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/vexa/engine/media/vx_config_dispatcher_impl.h"

namespace {

std::optional<vexa::VXMessageValue> AnyInt(const Json::Value& v) {
  if (!v.isIntegral()) return std::nullopt;
  return vexa::VXMessageValue::from_int(v.asInt());
}
std::optional<vexa::VXMessageValue> AnyText(const Json::Value& v) {
  if (!v.isString()) return std::nullopt;
  return vexa::VXMessageValue::from_string(v.asString());
}

class FuzzParser : public vexa::VXConfigParser {
 public:
  int32_t config_type() const override { return 1; }
  const std::vector<vexa::VXConfigItem>& config_items() const override { return items_; }

 private:
  std::vector<vexa::VXConfigItem> items_ = {
      {{"a"}, 1, AnyInt},           {{"a", "b"}, 2, AnyText}, {{"a", "b", "c"}, 3, AnyInt},
      {{}, 4, AnyText},             {{"x"}, 1, AnyText},
  };
};

class Check : public vexa::VXConfigObserver {
 public:
  void on_config_update(const vexa::VXConfigValueMap& values) override {
    for (const auto& entry : values) {
      if (entry.first < 1 || entry.first > 4) std::abort();
    }
    last = values;
  }
  vexa::VXConfigValueMap last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexa::VXConfigDispatcherImpl dispatcher;
  dispatcher.add_config_parser(std::make_shared<FuzzParser>());
  Check check;
  dispatcher.add_observer(1, &check);
  dispatcher.dispatch(std::string(reinterpret_cast<const char*>(data), size));
  if (dispatcher.get_config(1).size() != check.last.size()) std::abort();
  return 0;
}
