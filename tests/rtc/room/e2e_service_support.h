// Helpers of the end-to-end tests that drive the local test service: its
// start and clean-up, JSON of its port line and trace, its admin endpoint on
// 127.0.0.1, and the transcript of a client process.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/child_process.h"

#ifndef CORVANE_SOURCE_DIR
#error "CORVANE_SOURCE_DIR is needed to find the test service"
#endif

namespace vedodado::testing {

inline Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return {};
  return value;
}

// One plain HTTP request to the service's admin endpoint; answers the status
// code (-1 when there was none) and the body.
inline int AdminRequest(int port, const std::string& method, const std::string& path,
                        const std::string& body, std::string* answer_body = nullptr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              "Content-Type: application/json\r\nConnection: close\r\n" +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                              body;
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  std::string answer;
  char buffer[1024];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(fd);
  int code = -1;
  if (std::sscanf(answer.c_str(), "HTTP/%*s %d", &code) != 1) return -1;
  if (answer_body) {
    const size_t start = answer.find("\r\n\r\n");
    *answer_body = start == std::string::npos ? std::string() : answer.substr(start + 4);
  }
  return code;
}

inline int AdminPost(int port, const std::string& path, const std::string& body) {
  return AdminRequest(port, "POST", path, body);
}

// The body of an admin request's answer as JSON; null when no answer came.
inline Json::Value AdminJson(int port, const std::string& method, const std::string& path,
                             const std::string& body) {
  std::string answer;
  if (AdminRequest(port, method, path, body, &answer) < 0) return {};
  return ParseJson(answer);
}

// What a client process printed, one indented line each, for the message of
// a failed wait.
inline std::string Transcript(ChildProcess& client) {
  std::string out;
  for (const auto& line : client.Lines()) out += "  " + line + "\n";
  return out;
}

// Starts the local test service with the arguments after its script (the
// lifetime, then `args`); answers its port line, null when it printed none.
inline Json::Value StartLocalService(ChildProcess& service, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(CORVANE_SOURCE_DIR) + "/tests/service/service.py",
                                   "--lifetime", "240"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!service.Start(argv)) return {};
  return ParseJson(service.WaitForLine("{", true, std::chrono::seconds(30)));
}

// Starts a client program against the service whose port line is `info`:
// the program gets the service's ports and then `args`, trusts the service's
// authority, and writes its stderr to `log`.
inline bool StartServiceClient(ChildProcess& client, const std::string& program,
                               const Json::Value& info, const std::vector<std::string>& args,
                               const std::string& log) {
  std::vector<std::string> argv = {program, info["http_port"].asString(),
                                   info["https_port"].asString()};
  argv.insert(argv.end(), args.begin(), args.end());
  return client.Start(argv, {"SSL_CERT_FILE=" + info["ca_file"].asString()}, log);
}

// The entries of the service's trace file, one JSON object a line.
inline std::vector<Json::Value> ServiceTrace(const std::string& trace_path) {
  std::ifstream in(trace_path);
  std::vector<Json::Value> entries;
  std::string line;
  while (std::getline(in, line)) entries.push_back(ParseJson(line));
  return entries;
}

// Frames of the type the service received, in order.
inline std::vector<Json::Value> ReceivedFrames(const std::string& trace_path,
                                               const std::string& type) {
  std::vector<Json::Value> frames;
  for (Json::Value& entry : ServiceTrace(trace_path)) {
    if (entry["dir"].asString() == "in" && entry["type"].asString() == type) {
      frames.push_back(std::move(entry));
    }
  }
  return frames;
}

// Removes the certificates the service made in its state directory, and the
// directory.
inline void RemoveServiceState(const std::string& state_dir) {
  for (const char* file : {"ca.pem", "ca.key", "leaf.pem", "leaf.key"}) {
    std::remove((state_dir + "/" + file).c_str());
  }
  rmdir(state_dir.c_str());
}

// A test fixture beside the local service: the service's trace and state
// folder and the clients' logs are named after `prefix` and this process;
// RemoveServiceFiles() removes them (the tests keep them when they fail).
class LocalServiceTest : public ::testing::Test {
 protected:
  explicit LocalServiceTest(const std::string& prefix)
      : trace_(prefix + "_trace_" + std::to_string(getpid()) + ".jsonl"),
        state_dir_(prefix + "_state_" + std::to_string(getpid())) {}

  void RemoveServiceFiles() {
    std::remove(trace_.c_str());
    for (const auto& log : logs_) std::remove(log.c_str());
    RemoveServiceState(state_dir_);
  }
  int Admin(const std::string& path, const std::string& body) {
    return AdminPost(info_["admin_port"].asInt(), path, body);
  }

  Json::Value info_;
  std::vector<std::string> logs_;
  const std::string trace_;
  const std::string state_dir_;
};

// Opus-shaped 20 ms frames in hex: a CELT-only, one-frame table of contents
// byte (so the jitter buffer finds no in-band redundancy in them), then
// contents of distinct sizes and bytes.
inline std::vector<std::string> E2eAudioTestPayloads(int count) {
  static const char kDigits[] = "0123456789abcdef";
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string hex = "f8";
    const int size = 20 + (i * 7) % 60;
    for (int b = 0; b < size; ++b) {
      const int value = (i * 31 + b * 13 + 5) & 0xFF;
      hex += kDigits[value >> 4];
      hex += kDigits[value & 15];
    }
    out.push_back(hex);
  }
  return out;
}

}  // namespace vedodado::testing
