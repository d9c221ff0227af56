#include "shell/tray_attention.hpp"

namespace quarn::shell {

// The follower runs under the lock, so that follow() returning means the old one is done.
void TrayAttention::set(bool wanted) {
  std::lock_guard lock(mutex_);
  if (wanted == wanted_) return;
  wanted_ = wanted;
  if (follower_) follower_(wanted_);
}

bool TrayAttention::wanted() const {
  std::lock_guard lock(mutex_);
  return wanted_;
}

void TrayAttention::follow(std::function<void(bool)> follower) {
  std::lock_guard lock(mutex_);
  follower_ = std::move(follower);
  if (follower_) follower_(wanted_);
}

}  // namespace quarn::shell
