/*
 * Turns a page's script message into JSON text and passes it to the page route under the calling
 * window's label.
 */
#include "shell/gtk/bridge_calls.hpp"

#include <string>
#include <string_view>

#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/main_thread_check.hpp"
#include "shell/gtk/script_reply.hpp"
#include "shell/gtk/web_window.hpp"

namespace quarn::shell::gtk {

BridgeCalls::BridgeCalls(PageRoute& route, std::shared_ptr<MainThreadQueue> queue)
    : route_(route), queue_(std::move(queue)) {}

void BridgeCalls::answer(WebWindow& caller, JSCValue* message, WebKitScriptMessageReply* reply) {
  QUARN_MAIN_THREAD_ONLY();
  CharPtr json(jsc_value_to_json(message, 0));
  // A message with no JSON form goes on as empty text. The reply factory captures locals by
  // reference, so it works only during this call.
  route_.answer(caller.label(), json ? std::string_view(json.get()) : std::string_view(),
                [&](const std::string& command) {
                  return make_script_reply(queue_, reply, jsc_value_get_context(message), command);
                });
}

}  // namespace quarn::shell::gtk
