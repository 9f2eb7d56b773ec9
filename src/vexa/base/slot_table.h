// Fixed-size table of shared values addressed by index, for data that many
// threads read and few write. Reads take the guard's shared side, writes its
// exclusive side (writers preferred); values are replaced whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "src/vexa/base/rw_guard.h"

namespace vedodado {

template <typename T>
class SlotTable {
 public:
  using Value = std::shared_ptr<T>;

  explicit SlotTable(uint64_t count) : slots_(count) {}
  explicit SlotTable(std::vector<Value> values) : slots_(std::move(values)) {}
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;

  uint64_t size() const { return slots_.size(); }

  // The slot's value; the factory's result (not stored) when the index is
  // out of range or the slot is empty. The factory runs under the shared
  // side: it must not write to this table.
  Value GetOr(uint64_t index, std::function<Value()> factory) {
    std::function<Value()> make = std::move(factory);
    RWGuard::SharedScope scope(&guard_);
    if (index < slots_.size() && slots_[index]) return slots_[index];
    return make ? make() : Value();
  }

  // The slot's value, or the default when out of range or empty.
  Value Get(uint64_t index, const Value& fallback) {
    RWGuard::SharedScope scope(&guard_);
    if (index < slots_.size() && slots_[index]) return slots_[index];
    return fallback;
  }

  // The value of slot (index modulo N), possibly empty; empty for N = 0.
  Value At(uint64_t index) {
    RWGuard::SharedScope scope(&guard_);
    if (slots_.empty()) return Value();
    return slots_[index % slots_.size()];
  }

  // 0 after storing (an empty value empties the slot); -1 when index >= N.
  int32_t Set(uint64_t index, const Value& value) {
    RWGuard::Scope scope(&guard_);
    if (index >= slots_.size()) return -1;
    if (slots_[index] != value) slots_[index] = value;
    return 0;
  }

 private:
  std::vector<Value> slots_;
  RWGuard guard_;
};

}  // namespace vedodado
