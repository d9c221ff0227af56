#pragma once
// Application-wide values, one per type, kept until the application ends. Values are registered
// on the main thread before any reader exists; lookups are safe from any thread.
#include <any>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace quarn::shell {

class ManagedState {
 public:
  // Registers a value of type T built from `args`. Returns false, and keeps the first value,
  // when a value of that type is registered already.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = values_.try_emplace(typeid(T));
    if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return inserted;
  }

  // The registered value of type T, or null when none is.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace quarn::shell
