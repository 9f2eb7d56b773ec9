#include "src/vexa/core/vx_node_factory.h"

#include <cstdint>

namespace vexa {

size_t VXFactoryNameHash::operator()(std::string_view name) const {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

void register_factory(VXNodeFactoryMap* map, const std::string& name,
                      std::unique_ptr<VXNodeFactory> factory) {
  if (map == nullptr) return;
  (*map)[name] = std::move(factory);
}

VXNodeFactory* find_factory(const VXNodeFactoryMap* map, const std::string& name) {
  if (map == nullptr) return nullptr;
  auto it = map->find(name);
  return it == map->end() ? nullptr : it->second.get();
}

}  // namespace vexa
