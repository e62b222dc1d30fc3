#pragma once
// Sets or unsets one environment variable for the life of the object, then
// puts back the value it had, or its absence. Header-only, so that the
// benchmark program can use it too.

#include <cstdlib>
#include <optional>
#include <string>

namespace kalvora::test {

class ScopedEnvironment {
 public:
  // A null `value` unsets the variable.
  ScopedEnvironment(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
    set(value);
  }
  ~ScopedEnvironment() { set(previous_ ? previous_->c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const char* value) {
    if (value) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace kalvora::test
