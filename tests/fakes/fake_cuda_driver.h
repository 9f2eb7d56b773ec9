// Test access to the stand-in CUDA driver (fake_cuda_driver.c): loads the
// same library the code under test loads and reads what it recorded.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

namespace corvane_test {

class FakeCudaDriver {
 public:
  explicit FakeCudaDriver(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) return;
    count_ = reinterpret_cast<int (*)()>(dlsym(handle_, "fake_cuda_destroyed_count"));
    at_ = reinterpret_cast<void* (*)(int)>(dlsym(handle_, "fake_cuda_destroyed_at"));
    reset_ = reinterpret_cast<void (*)()>(dlsym(handle_, "fake_cuda_reset"));
    freed_count_ = reinterpret_cast<int (*)()>(dlsym(handle_, "fake_cuda_freed_count"));
    freed_context_at_ =
        reinterpret_cast<void* (*)(int)>(dlsym(handle_, "fake_cuda_freed_context_at"));
    freed_ptr_at_ =
        reinterpret_cast<unsigned long long (*)(int)>(dlsym(handle_, "fake_cuda_freed_ptr_at"));
    current_ = reinterpret_cast<void* (*)()>(dlsym(handle_, "fake_cuda_current"));
    if (reset_) reset_();
  }
  ~FakeCudaDriver() {
    if (handle_) dlclose(handle_);
  }
  FakeCudaDriver(const FakeCudaDriver&) = delete;
  FakeCudaDriver& operator=(const FakeCudaDriver&) = delete;

  bool loaded() const {
    return handle_ && count_ && at_ && reset_ && freed_count_ && freed_context_at_ &&
           freed_ptr_at_ && current_;
  }

  struct Free {
    void* context;  // the context current when the memory was freed
    unsigned long long device_ptr;
    bool operator==(const Free& other) const {
      return context == other.context && device_ptr == other.device_ptr;
    }
  };

  // Device memory freed since construction, in order.
  std::vector<Free> freed() const {
    std::vector<Free> out;
    if (!loaded()) return out;
    for (int i = 0; i < freed_count_(); ++i) out.push_back({freed_context_at_(i), freed_ptr_at_(i)});
    return out;
  }

  // The driver's current context (null when none is pushed).
  void* current() const { return loaded() ? current_() : nullptr; }

  // Contexts destroyed since construction, in order.
  std::vector<void*> destroyed() const {
    std::vector<void*> out;
    if (!loaded()) return out;
    for (int i = 0; i < count_(); ++i) out.push_back(at_(i));
    return out;
  }

 private:
  void* handle_;
  int (*count_)() = nullptr;
  void* (*at_)(int) = nullptr;
  void (*reset_)() = nullptr;
  int (*freed_count_)() = nullptr;
  void* (*freed_context_at_)(int) = nullptr;
  unsigned long long (*freed_ptr_at_)(int) = nullptr;
  void* (*current_)() = nullptr;
};

}  // namespace corvane_test
