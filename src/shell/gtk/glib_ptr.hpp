#pragma once
// Owning handles for GLib-style objects, so no path forgets an unref. Main thread only for
// GTK and WebKit objects; the GLib values (GError, strings, variants) are thread-agnostic.
#include <glib-object.h>

#include <memory>

namespace quarn::shell::gtk {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Holds one reference to a GObject (take the floating reference with `adopt_sink`).
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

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

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct CharFree {
  void operator()(gchar* text) const { g_free(text); }
};
using CharPtr = std::unique_ptr<gchar, CharFree>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

// Collects a GError out-parameter: `call(..., error.out())`.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  GError** out() { return &error_; }
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }
  [[nodiscard]] explicit operator bool() const { return error_ != nullptr; }
  [[nodiscard]] const char* message() const { return error_ ? error_->message : ""; }
  [[nodiscard]] bool matches(GQuark domain, int code) const {
    return g_error_matches(error_, domain, code);
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace quarn::shell::gtk
