#include "platform/sleep_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace platform {

struct SleepSignalWatcher::State {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  int wake_fd = -1;
  std::atomic<bool> stop{false};
  Callback callback;
  std::thread thread;

  ~State() {
    if (slot) sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  static int OnSignal(sd_bus_message* message, void* user_data, sd_bus_error*) {
    auto* state = static_cast<State*>(user_data);
    int start = 0;
    if (sd_bus_message_read(message, "b", &start) < 0) return 0;
    if (state->callback && !state->stop.load()) state->callback(start != 0);
    return 0;
  }

  static void Run(std::shared_ptr<State> self) {
    while (!self->stop.load()) {
      int r;
      while ((r = sd_bus_process(self->bus, nullptr)) > 0) {
        if (self->stop.load()) return;
      }
      if (r < 0) return;
      const int fd = sd_bus_get_fd(self->bus);
      const int events = sd_bus_get_events(self->bus);
      if (fd < 0 || events < 0) return;
      pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {self->wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) return;
    }
  }
};

SleepSignalWatcher::SleepSignalWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<SleepSignalWatcher> SleepSignalWatcher::Create(Callback callback,
                                                               std::string* why) {
  auto state = std::make_shared<State>();
  state->callback = std::move(callback);
  int r = sd_bus_open_system(&state->bus);
  if (r < 0) {
    if (why) *why = std::string("no system bus: ") + std::strerror(-r);
    return nullptr;
  }
  r = sd_bus_match_signal(state->bus, &state->slot, "org.freedesktop.login1",
                          "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                          "PrepareForSleep", &State::OnSignal, state.get());
  if (r < 0) {
    if (why) *why = std::string("PrepareForSleep match refused: ") + std::strerror(-r);
    return nullptr;
  }
  state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0) {
    if (why) *why = std::string("eventfd: ") + std::strerror(errno);
    return nullptr;
  }
  state->thread = std::thread(&State::Run, state);
  return std::unique_ptr<SleepSignalWatcher>(new SleepSignalWatcher(state));
}

SleepSignalWatcher::~SleepSignalWatcher() {
  state_->stop.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(state_->wake_fd, &one, sizeof(one));
  if (!state_->thread.joinable()) return;
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

}  // namespace platform
