#include "shell/gtk/script_reply.hpp"

#include <atomic>

#include "base/result.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread_ptr.hpp"

namespace quarn::shell::gtk {
namespace {

using ReplyRef = MainThreadPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using ContextRef = MainThreadPtr<JSCContext, g_object_unref>;
using ValuePtr = ObjectPtr<JSCValue>;

// Owns the WebKit reply until it is answered. The slot may be dropped by any thread; its
// references are only touched, and given back, on the main thread. (A Reply dropped unanswered
// completes itself with the refusal, so the slot is always answered while the loop runs.)
class ReplySlot {
 public:
  ReplySlot(const std::shared_ptr<MainThreadQueue>& queue, WebKitScriptMessageReply* reply,
            JSCContext* context)
      : reply_(queue, webkit_script_message_reply_ref(reply)),
        context_(queue, JSC_CONTEXT(g_object_ref(context))) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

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
  ReplyRef reply_;
  ContextRef context_;
  std::atomic<bool> finished_{false};
};

}  // namespace

Reply make_script_reply(std::shared_ptr<MainThreadQueue> queue, WebKitScriptMessageReply* reply,
                        JSCContext* context, std::string command) {
  auto slot = std::make_shared<ReplySlot>(queue, reply, context);
  return Reply(
      [slot, queue](Result<Json> result) {
        queue->run_here_or_enqueue([slot, result = std::move(result)] { slot->finish(result); });
      },
      std::move(command));
}

}  // namespace quarn::shell::gtk
