#pragma once
// Owning handles for GLib-style objects, so no path forgets an unref. Main thread only for
// GTK and WebKit objects; the GLib values (GError, strings, variants) are thread-agnostic.
#include <glib-object.h>

#include <memory>

namespace quarn::shell::gtk {

// Calls `Free` on the held pointer; one type per kind of object, so the owner stays one pointer.
template <class T, auto Free>
struct FreeWith {
  void operator()(T* object) const { Free(object); }
};
// Owns `T*` and gives it back with `Free`. Every GLib type the backend frees has an alias below
// (or next to its only user, for the WebKit types).
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<T, Free>>;

// Holds one reference to a GObject (take the floating reference with `adopt_sink`).
template <class T>
using ObjectPtr = Owned<T, g_object_unref>;

template <class T>
[[nodiscard]] ObjectPtr<T> adopt(T* object) {
  return ObjectPtr<T>(object);
}
template <class T>
[[nodiscard]] ObjectPtr<T> adopt_sink(T* object) {
  return ObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}
template <class T>
[[nodiscard]] ObjectPtr<T> add_ref(T* object) {
  return ObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

using ErrorPtr = Owned<GError, g_error_free>;
// A block from g_malloc, such as the array g_variant_get_strv returns (its strings are borrowed).
template <class T>
using MallocPtr = Owned<T, g_free>;
using CharPtr = MallocPtr<gchar>;
using VariantPtr = Owned<GVariant, g_variant_unref>;
using VariantIterPtr = Owned<GVariantIter, g_variant_iter_free>;
using BytesPtr = Owned<GBytes, g_bytes_unref>;
using UriPtr = Owned<GUri, g_uri_unref>;

// Collects a GError out-parameter: `call(..., error.out())`.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  GError** out() { return &error_; }
  ~ErrorSlot() { (void)ErrorPtr(error_); }
  [[nodiscard]] explicit operator bool() const { return error_ != nullptr; }
  [[nodiscard]] const char* message() const { return error_ ? error_->message : ""; }
  [[nodiscard]] bool matches(GQuark domain, int code) const {
    return g_error_matches(error_, domain, code);
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace quarn::shell::gtk
