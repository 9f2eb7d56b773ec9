#pragma once

// Observers of media objects, and Notifier<T>: the base that keeps them.

#include <list>

namespace webrtc {

class ObserverInterface {
 public:
  virtual void OnChanged() = 0;

 protected:
  virtual ~ObserverInterface() = default;
};

class NotifierInterface {
 public:
  virtual void RegisterObserver(ObserverInterface* observer) = 0;
  virtual void UnregisterObserver(ObserverInterface* observer) = 0;

  virtual ~NotifierInterface() = default;
};

// Implements NotifierInterface over T. Observers are called in registration
// order on the thread that fires; an observer may unregister itself (or
// another) from inside OnChanged. Registering twice calls it twice.
template <class T>
class Notifier : public T {
 public:
  Notifier() = default;

  void RegisterObserver(ObserverInterface* observer) override {
    if (observer != nullptr) observers_.push_back(observer);
  }

  void UnregisterObserver(ObserverInterface* observer) override {
    for (auto it = observers_.begin(); it != observers_.end();) {
      if (*it == observer) {
        it = observers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void FireOnChanged() {
    // A copy: observers may unregister while being called.
    std::list<ObserverInterface*> observers = observers_;
    for (ObserverInterface* observer : observers) {
      if (IsRegistered(observer)) observer->OnChanged();
    }
  }

 protected:
  bool IsRegistered(ObserverInterface* observer) const {
    for (ObserverInterface* o : observers_) {
      if (o == observer) return true;
    }
    return false;
  }

  std::list<ObserverInterface*> observers_;
};

}  // namespace webrtc
