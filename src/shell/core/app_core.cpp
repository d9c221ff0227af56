#include "shell/core/app_core.hpp"

#include <iostream>

#include "base/exit_status.hpp"
#include "base/result.hpp"
#include "shell/core/main_thread_check.hpp"
#include "shell/core/window_configs.hpp"
#include "shell/messages.hpp"

namespace quarn::shell {

AppCore::AppCore(Handlers handlers, Context context, std::shared_ptr<MainThreadQueue> queue,
                 std::unique_ptr<BlockingPool> pool)
    : handlers_(std::move(handlers)),
      context_(std::move(context)),
      queue_(std::move(queue)),
      pool_(std::move(pool)),
      shared_(std::make_shared<SharedHandle>(*this, queue_, state_, pool_)),
      route_(context_, handlers_.dispatcher, *this, *this) {}

AppCore::~AppCore() {
  shared_->end();
  queue_->stop();
  pool_->shutdown();
}

int AppCore::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  // Work handed over meanwhile, from here or from before, runs once the application is ready.
  queue_->hold();
  run_loop_impl();
  queue_->stop();
  pool_->shutdown();
  // Once the queue refuses work no shared handle's call waits for this thread: this returns as
  // soon as the calls in progress are done, and none reaches the backend from here on.
  shared_->end();
  tear_down_impl();
  return end_status_.value_or(0);
}

void AppCore::start_up() {
  QUARN_CORE_MAIN_THREAD_ONLY(*queue_);
  if (auto checked = check_window_configs(context().windows); !checked) {
    end_start_up(std::string(messages::setup_failed) + checked.error());
    return;
  }
  if (auto created = create_windows_impl(); !created) {
    end_start_up(std::string(messages::setup_failed) + created.error());
    return;
  }
  if (handlers_.setup) {
    Result<void> result;
    try {
      result = handlers_.setup(*this);
    } catch (...) {
      result = fail(messages::setup_threw);
    }
    if (!result) {
      end_start_up(std::string(messages::setup_failed) + std::string(messages::setup_hook_failed) +
                   result.error());
      return;
    }
  }
  RunEvent ready;
  ready.kind = RunEvent::Kind::ready;
  notify_run_event(ready);
  queue_->release();
}

// A start-up that failed before the application ran: one line, status 101, no exit event.
void AppCore::end_start_up(std::string_view line) {
  std::cerr << line << std::endl;
  end_status_ = fatal_exit_status;
  queue_->stop();
  end_loop_impl();
}

void AppCore::request_exit(int status) {
  // Always through the loop, also on the main thread: the handler never runs inside a caller.
  queue_->enqueue([this, status] { exit_requested(status); });
}

// The only way the loop ends once the application runs.
void AppCore::exit_requested(int status) {
  QUARN_CORE_MAIN_THREAD_ONLY(*queue_);
  RunEvent request;
  request.kind = RunEvent::Kind::exit_requested;
  request.exit_status = status;
  notify_run_event(request);
  if (request.held()) return;  // dropped; a later request asks again
  end_status_ = status;
  queue_->stop();
  RunEvent exit;
  exit.kind = RunEvent::Kind::exit;
  exit.exit_status = status;
  notify_run_event(exit);
  end_loop_impl();
}

void AppCore::notify_run_event(RunEvent& event) {
  if (!on_run_event_) return;
  try {
    on_run_event_(*this, event);
  } catch (...) {
    // The event stands as the handler left it.
  }
}

Result<void> AppCore::emit(std::string_view event, const Json& payload) {
  bool taken = queue_->run_here_or_enqueue([this, event = std::string(event), payload] {
    deliver_event_impl(std::nullopt, event, payload);
  });
  if (!taken) return fail(messages::loop_stopped);
  return {};
}

std::shared_ptr<Window> AppCore::window(std::string_view label) {
  // A handle after the end could only fail: there is none.
  if (!queue_->accepting()) return nullptr;
  return window_impl(label);
}

bool AppCore::window_close_requested(Window& window) {
  QUARN_CORE_MAIN_THREAD_ONLY(*queue_);
  WindowEvent event;
  event.kind = WindowEvent::Kind::close_requested;
  notify_window_event(window, event);
  return event.close_refused();
}

void AppCore::window_changed(Window& window, WindowEvent::Kind kind) {
  QUARN_CORE_MAIN_THREAD_ONLY(*queue_);
  WindowEvent event;
  event.kind = kind;
  notify_window_event(window, event);
}

void AppCore::notify_window_event(Window& window, WindowEvent& event) {
  if (!handlers_.window_events) return;
  try {
    handlers_.window_events(*this, window, event);
  } catch (...) {
    // The event stands as the handler left it.
  }
}

}  // namespace quarn::shell
