#include "shell/gtk/script_reply.hpp"

#include <atomic>

#include "shell/gtk/messages.hpp"

namespace quarn::shell::gtk {
namespace {

// Owns the WebKit reply until it is answered. Its references are only touched on the main thread.
class ReplySlot {
 public:
  ReplySlot(std::shared_ptr<MainThreadQueue> loop, WebKitScriptMessageReply* reply,
            JSCContext* context, std::string command)
      : loop_(std::move(loop)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        command_(std::move(command)) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  ~ReplySlot() {
    if (finished_.load()) return;
    // Never answered: refuse the call on the main thread. When the loop has stopped the page is
    // gone with it, and the references are left to the end of the process.
    loop_->run_here_or_enqueue(
        [reply = reply_, context = context_, text = messages::no_result(command_)] {
          webkit_script_message_reply_return_error_message(reply, text.c_str());
          webkit_script_message_reply_unref(reply);
          g_object_unref(context);
        });
  }

  // Main thread.
  void finish(const CallResult& result) {
    if (finished_.exchange(true)) return;
    if (result) {
      auto json = result->dump(-1, ' ', false, Json::error_handler_t::replace);
      JSCValue* value = jsc_value_new_from_json(context_, json.c_str());
      if (!value) value = jsc_value_new_null(context_);
      webkit_script_message_reply_return_value(reply_, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    }
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

 private:
  std::shared_ptr<MainThreadQueue> loop_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string command_;
  std::atomic<bool> finished_{false};
};

}  // namespace

Reply make_script_reply(std::shared_ptr<MainThreadQueue> loop, WebKitScriptMessageReply* reply,
                        JSCContext* context, std::string command) {
  auto slot = std::make_shared<ReplySlot>(loop, reply, context, std::move(command));
  return Reply([slot, loop](CallResult result) {
    loop->run_here_or_enqueue([slot, result = std::move(result)] { slot->finish(result); });
  });
}

}  // namespace quarn::shell::gtk
