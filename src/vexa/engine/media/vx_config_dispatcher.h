#pragma once

// Turns one JSON configuration document into small typed value maps and hands
// each map to the observers of its configuration type.
//
// A parser declares, for one configuration type, the members it wants (each
// as a path of member names from the root), the key each value is filed under
// and how the JSON value is converted. Observers register per type and get the
// resulting map on every dispatch; the last map of each type is kept.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "src/vexa/base/vx_message.h"

namespace Json {
class Value;
}

namespace vexa {

using VXConfigValueMap = VXMessage::FieldMap;

struct VXConfigItem {
  // Members to descend through from the root; empty: the root itself.
  std::vector<const char*> path;
  int32_t key = 0;
  // Nothing when the JSON value is not acceptable.
  std::function<std::optional<VXMessageValue>(const Json::Value&)> parse;
};

class VXConfigParser {
 public:
  virtual ~VXConfigParser() = default;
  virtual int32_t config_type() const = 0;
  // Evaluated in order; the same list on every call.
  virtual const std::vector<VXConfigItem>& config_items() const = 0;
};

class VXConfigObserver {
 public:
  virtual ~VXConfigObserver() = default;
  // The map is valid for the duration of the call.
  virtual void on_config_update(const VXConfigValueMap& values) = 0;
};

class VXConfigDispatcherInterface {
 public:
  virtual ~VXConfigDispatcherInterface() = default;
  // Duplicates are not detected.
  virtual void add_config_parser(std::shared_ptr<VXConfigParser> parser) = 0;
  // Adding a pointer already registered for the type changes nothing.
  virtual void add_observer(int32_t type, VXConfigObserver* observer) = 0;
  // Unknown types and observers are ignored.
  virtual void remove_observer(int32_t type, VXConfigObserver* observer) = 0;
  virtual void dispatch(const std::string& text) = 0;
  // A copy of the type's last map; a type without one gets an empty entry.
  virtual VXConfigValueMap get_config(int32_t type) = 0;
};

}  // namespace vexa
