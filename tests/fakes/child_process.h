// Child processes for the end-to-end tests: the local test service and the
// client programs. Output is read line by line on a thread; the destructor
// closes the child's input and kills what is still running after a grace
// period, so a test never leaves a process behind.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vedodado::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(std::chrono::seconds(10)); }

  // Starts argv[0] with the arguments and the extra environment entries
  // ("NAME=value"); stderr goes to stderr_path when given.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             const std::string& stderr_path = "") {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return false;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The environment is built before the fork: the child only execs.
    std::vector<std::string> env_text(env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      if (!stderr_path.empty()) {
        const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) dup2(err, STDERR_FILENO);
      }
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    reader_ = std::thread([this] { Read(); });
    return true;
  }

  bool Send(const std::string& line) {
    if (in_ < 0) return false;
    const std::string text = line + "\n";
    return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // Waits until a line equal to `line` (or starting with it, when `prefix`)
  // has been printed; answers the line, or empty on timeout.
  std::string WaitForLine(const std::string& line, bool prefix = false,
                          std::chrono::milliseconds limit = std::chrono::seconds(45)) {
    return WaitForLineFrom(0, line, prefix, limit);
  }
  // The same, among the lines printed from index `from` on (see LineCount).
  std::string WaitForLineFrom(size_t from, const std::string& line, bool prefix = false,
                              std::chrono::milliseconds limit = std::chrono::seconds(45)) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    cond_.wait_for(lock, limit, [&] {
      for (size_t i = from; i < lines_.size(); ++i) {
        const std::string& l = lines_[i];
        if (prefix ? l.rfind(line, 0) == 0 : l == line) {
          found = l;
          return true;
        }
      }
      return closed_;
    });
    return found;
  }
  size_t LineCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  // Closes the input, waits up to `grace` for the exit, then kills.
  // Answers the exit status (or -1).
  int Stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    if (in_ >= 0) {
      close(in_);
      in_ = -1;
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + grace;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status = -1;
    }
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
    out_ = -1;
    return status;
  }

  // Asks the child to stop (SIGTERM) and reaps it.
  void Terminate() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    Stop(std::chrono::seconds(5));
  }

 private:
  void Read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(out_, buffer, sizeof(buffer));
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        cond_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    cond_.notify_all();
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> lines_;
  bool closed_ = false;
};

}  // namespace vedodado::testing
