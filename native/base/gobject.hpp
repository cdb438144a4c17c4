#pragma once
// RAII holders for GLib reference-counted objects. No bare unref in logic: every owned GObject,
// GBytes, GError, GVariant, GUri or GLib string lives in one of these.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quendal::base {

template <typename T, auto Ref, auto Unref>
class ref_ptr {
 public:
  ref_ptr() = default;
  // Takes over a reference the caller owns ("transfer full").
  static ref_ptr adopt(T* raw) { return ref_ptr(raw); }
  // Adds a reference of its own ("transfer none").
  static ref_ptr retain(T* raw) {
    if (raw) Ref(raw);
    return ref_ptr(raw);
  }

  ref_ptr(const ref_ptr& other) : raw_(other.raw_) {
    if (raw_) Ref(raw_);
  }
  ref_ptr(ref_ptr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ref_ptr& operator=(ref_ptr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ref_ptr() {
    if (raw_) Unref(raw_);
  }

  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  T* release() { return std::exchange(raw_, nullptr); }

 private:
  explicit ref_ptr(T* raw) : raw_(raw) {}
  T* raw_ = nullptr;
};

inline void object_ref(gpointer object) { g_object_ref(object); }
inline void object_unref(gpointer object) { g_object_unref(object); }

template <typename T>
using g_object_ptr = ref_ptr<T, object_ref, object_unref>;
using g_bytes_ptr = ref_ptr<GBytes, g_bytes_ref, g_bytes_unref>;
using g_variant_ptr = ref_ptr<GVariant, g_variant_ref_sink, g_variant_unref>;
using g_uri_ptr = ref_ptr<GUri, g_uri_ref, g_uri_unref>;

// Memory GLib hands over to be released with g_free (strings above all).
struct g_free_deleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using g_string_ptr = std::unique_ptr<gchar, g_free_deleter>;

// GError has no reference count: a unique owner.
class g_error_holder {
 public:
  g_error_holder() = default;
  g_error_holder(const g_error_holder&) = delete;
  g_error_holder& operator=(const g_error_holder&) = delete;
  ~g_error_holder() { g_clear_error(&error_); }
  GError** out() { return &error_; }
  GError* get() const { return error_; }
  const char* message() const { return error_ ? error_->message : "unknown error"; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

}  // namespace quendal::base
