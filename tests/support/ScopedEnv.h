// Test support: sets (or removes) one environment variable for a scope and puts the earlier value
// back when the scope ends, also when an assertion leaves the test early.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class ScopedEnv {
 public:
  // value nullptr removes the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (saved_) setenv(name_.c_str(), saved_->c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The time zone TZ for a scope: the C library takes the new zone at once and the earlier one
// again at the end.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    tz_.emplace("TZ", zone);
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone() {
    tz_.reset();
    tzset();
  }

 private:
  std::optional<ScopedEnv> tz_;
};
