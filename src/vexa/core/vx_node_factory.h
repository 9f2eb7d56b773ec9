#pragma once

// Node factories and the map pipelines create their nodes from by name.
// The map is built once by its owner and then only read.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vexa {

class VXNode;
class VXNodeConfig;

class VXNodeFactory {
 public:
  virtual ~VXNodeFactory() = default;
  // A new node of this factory's kind, or null. `config` may be ignored.
  virtual std::unique_ptr<VXNode> create(VXNodeConfig* config) = 0;
};

// 64-bit FNV-1a over the name's bytes; names compare exactly.
struct VXFactoryNameHash {
  size_t operator()(std::string_view name) const;
};

using VXNodeFactoryMap =
    std::unordered_map<std::string, std::unique_ptr<VXNodeFactory>, VXFactoryNameHash>;

// Inserts, or replaces (and destroys) the factory registered under `name`.
void register_factory(VXNodeFactoryMap* map, const std::string& name,
                      std::unique_ptr<VXNodeFactory> factory);
VXNodeFactory* find_factory(const VXNodeFactoryMap* map, const std::string& name);


}  // namespace vexa
