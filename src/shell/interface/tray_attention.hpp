#pragma once
// Whether the tray icon asks for the person's attention (StatusNotifierItem "NeedsAttention",
// shown with the attention image) or stands as usual. The app sets it from any thread; the tray
// icon, once created, follows it. Before that, and without a tray, the wish is only kept.
#include <functional>
#include <mutex>

namespace quarn::shell {

class TrayAttention {
 public:
  // Any thread. The follower hears of a change on the calling thread; an unchanged wish is not
  // passed on.
  void set(bool wanted);
  [[nodiscard]] bool wanted() const;

  // For the backend that shows the icon. `follower` is called at once with the current wish and
  // then with every change, on the thread that made it, never twice at the same time. An empty
  // follower stops the following; once this returns, the old follower is no longer called.
  void follow(std::function<void(bool wanted)> follower);

 private:
  mutable std::mutex mutex_;
  bool wanted_ = false;
  std::function<void(bool)> follower_;
};

}  // namespace quarn::shell
