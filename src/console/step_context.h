// What a step of the program needs of the console besides the screen: the boundary where key
// events are taken, Ctrl+Break, the fatal ending, and the list of what every ending closes.
// The link, the timed waits and the picture files see the console only through this, so that
// they do not depend on the screen, the input lines or the key records. Console implements it.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "console/program_end.h"
#include "platform/runtime.h"

namespace kesta {

// Something that must be closed on every way out: the link, a picture file.
class OpenResource {
 public:
  virtual ~OpenResource() = default;
  virtual void close_resource() = 0;
};

class StepContext;

// Keeps a resource on the list that every ending closes, for as long as the registration
// lives. Move-only; an empty registration holds nothing.
class OpenRegistration {
 public:
  OpenRegistration() = default;
  OpenRegistration(StepContext& context, OpenResource& resource);
  ~OpenRegistration() { reset(); }
  OpenRegistration(OpenRegistration&& other) noexcept;
  OpenRegistration& operator=(OpenRegistration&& other) noexcept;
  OpenRegistration(const OpenRegistration&) = delete;
  OpenRegistration& operator=(const OpenRegistration&) = delete;

  // Takes the resource off the list now.
  void reset();

 private:
  StepContext* context_ = nullptr;
  OpenResource* resource_ = nullptr;
};

class StepContext {
 public:
  virtual ~StepContext() = default;

  // Takes a due key event and runs its handler. Runs before every step.
  virtual void step_boundary() = 0;
  // Acts on a remembered Ctrl+Break; called inside every wait.
  virtual void check_break() = 0;
  // True when a key event waits for the next boundary: a timed wait ends its sleep for it.
  virtual bool event_due() const = 0;
  // The program's failure ending: the message on the screen, everything closed, the exit.
  // `note` is one more line for stderr once the terminal is restored.
  [[noreturn]] void fatal_error(std::string_view message, std::string note = {}) {
    end_fatally(message, std::move(note));
    std::abort();  // the compiler cannot see through the virtual call that it never returns
  }
  virtual Runtime& runtime() = 0;

  // Puts `resource` on the list that every ending closes, newest first.
  [[nodiscard]] OpenRegistration keep_open(OpenResource& resource) {
    return OpenRegistration(*this, resource);
  }

 protected:
  [[noreturn]] virtual void end_fatally(std::string_view message, std::string note) = 0;

 private:
  friend class OpenRegistration;
  virtual void add_open(OpenResource& resource) = 0;
  virtual void remove_open(OpenResource& resource) = 0;
};

inline OpenRegistration::OpenRegistration(StepContext& context, OpenResource& resource)
    : context_(&context), resource_(&resource) {
  context_->add_open(resource);
}

inline OpenRegistration::OpenRegistration(OpenRegistration&& other) noexcept
    : context_(other.context_), resource_(other.resource_) {
  other.context_ = nullptr;
  other.resource_ = nullptr;
}

inline OpenRegistration& OpenRegistration::operator=(OpenRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    context_ = other.context_;
    resource_ = other.resource_;
    other.context_ = nullptr;
    other.resource_ = nullptr;
  }
  return *this;
}

inline void OpenRegistration::reset() {
  if (context_ != nullptr) context_->remove_open(*resource_);
  context_ = nullptr;
  resource_ = nullptr;
}

}  // namespace kesta
