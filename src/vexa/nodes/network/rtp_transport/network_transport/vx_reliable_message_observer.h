#pragma once

// Joins one reliable message channel of the peer connection to the media
// engine: outgoing messages are wrapped in a JSON envelope {"type", "data"},
// incoming ones unwrapped and handed to the installed handler.

#include <functional>
#include <string>

namespace vexa {

// The transport layer's channel.
class VXReliableMessageChannel {
 public:
  using Completion = std::function<void(bool)>;
  using MessageCallback = std::function<void(const std::string& text)>;

  virtual ~VXReliableMessageChannel() = default;
  virtual bool send(const std::string& text, Completion completion) = 0;
  // An empty callable removes the callback.
  virtual void set_message_callback(MessageCallback callback) = 0;
};

class VXReliableMessageObserver {
 public:
  using MessageHandler = std::function<void(const std::string& type, const std::string& data)>;

  // Installs itself on the channel when there is one. The channel must
  // outlive the observer or be detached first.
  explicit VXReliableMessageObserver(VXReliableMessageChannel* channel);
  ~VXReliableMessageObserver();
  VXReliableMessageObserver(const VXReliableMessageObserver&) = delete;
  VXReliableMessageObserver& operator=(const VXReliableMessageObserver&) = delete;

  // False only when no channel is bound.
  bool send_reliable_message(const std::string& type_name, const std::string& data);
  void on_channel_message(const std::string& text);

  bool has_message_handler() const { return static_cast<bool>(message_handler_); }
  void set_message_handler(MessageHandler handler) { message_handler_ = std::move(handler); }

 private:
  VXReliableMessageChannel* channel_;
  MessageHandler message_handler_;
};

}  // namespace vexa
