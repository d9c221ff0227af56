#include "shell/gtk/script_reply.hpp"

#include <atomic>

#include "base/result.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread_ptr.hpp"
#include "shell/messages.hpp"

namespace quarn::shell::gtk {
namespace {

using ReplyRef = MainThreadPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using ContextRef = MainThreadPtr<JSCContext, g_object_unref>;
using ValuePtr = ObjectPtr<JSCValue>;

// Owns the WebKit reply until it is answered. The slot may be dropped by any thread; its
// references are only touched, and given back, on the main thread.
class ReplySlot {
 public:
  ReplySlot(const std::shared_ptr<MainThreadQueue>& queue, WebKitScriptMessageReply* reply,
            JSCContext* context, std::string command)
      : queue_(queue),
        reply_(queue, webkit_script_message_reply_ref(reply)),
        context_(queue, JSC_CONTEXT(g_object_ref(context))),
        command_(std::move(command)) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  ~ReplySlot() {
    if (finished_.load()) return;
    // Never answered: refuse the call on the main thread, ahead of the releases the members
    // queue next. When the loop has stopped the page is gone with it.
    queue_->run_here_or_enqueue(
        [reply = reply_.get(), text = shell::messages::no_result(command_)] {
          webkit_script_message_reply_return_error_message(reply, text.c_str());
        });
  }

  // Main thread.
  void finish(const Result<Json>& result) {
    if (finished_.exchange(true)) return;
    if (result) {
      auto json = result->dump(-1, ' ', false, Json::error_handler_t::replace);
      ValuePtr value(jsc_value_new_from_json(context_.get(), json.c_str()));
      if (!value) value.reset(jsc_value_new_null(context_.get()));
      webkit_script_message_reply_return_value(reply_.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_.get(), result.error().c_str());
    }
    reply_.reset();
    context_.reset();
  }

 private:
  std::shared_ptr<MainThreadQueue> queue_;
  ReplyRef reply_;
  ContextRef context_;
  std::string command_;
  std::atomic<bool> finished_{false};
};

}  // namespace

Reply make_script_reply(std::shared_ptr<MainThreadQueue> queue, WebKitScriptMessageReply* reply,
                        JSCContext* context, std::string command) {
  auto slot = std::make_shared<ReplySlot>(queue, reply, context, std::move(command));
  return Reply([slot, queue](Result<Json> result) {
    queue->run_here_or_enqueue([slot, result = std::move(result)] { slot->finish(result); });
  });
}

}  // namespace quarn::shell::gtk
