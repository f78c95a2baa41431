// Records the events an object fires on one dispatch event interface: "id" for an event without
// arguments, with several or with one object, "id:argument" for one short (its number) or one text,
// with the thread each came on. A hook may run inside the handler.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "tests/support/SimProcess.h"

namespace krvtest {

struct DispatchEventLog {
  std::mutex mutex;
  std::vector<std::string> seen;
  std::vector<std::thread::id> threads;
  std::function<void(DISPID)> hook;
  platform::ComPtr<IDispatch> sink;
  DWORD cookie = 0;
  platform::ComPtr<IUnknown> source;
  IID iid{};

  DispatchEventLog() = default;
  DispatchEventLog(const DispatchEventLog&) = delete;
  DispatchEventLog& operator=(const DispatchEventLog&) = delete;
  ~DispatchEventLog() { Stop(); }

  // False when the object does not take a sink for `events`.
  bool Advise(IUnknown* object, REFIID events) {
    if (platform::CreateDispatchSink(
            events,
            [this](DISPID id, DISPPARAMS* params) {
              std::string text = std::to_string(id);
              if (params && params->cArgs == 1) {
                const VARIANT& v = params->rgvarg[0];
                if (v.vt == VT_I2) text += ":" + std::to_string(v.iVal);
                else if (v.vt == VT_BSTR) text += ":" + platform::Variant(v).ToUtf8();
              }
              {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(text);
                threads.push_back(std::this_thread::get_id());
              }
              if (hook) hook(id);
              return S_OK;
            },
            &sink) != S_OK ||
        platform::Advise(object, sink.Get(), events, &cookie) != S_OK)
      return false;
    source = object;
    iid = events;
    return true;
  }
  void Stop() {
    if (source) platform::Unadvise(source.Get(), iid, &cookie);
    source = nullptr;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(seen, {});
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
  // Waits up to `ms` for an event that starts with `prefix`.
  bool WaitForPrefix(const std::string& prefix, unsigned ms = 20000) {
    return WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
        },
        ms);
  }
  // Waits up to `ms` for exactly this event.
  bool WaitForEvent(const std::string& event, unsigned ms = 20000) {
    return WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return std::find(seen.begin(), seen.end(), event) != seen.end();
        },
        ms);
  }
  // Waits up to `ms` for n events.
  bool WaitForCount(size_t n, unsigned ms = 10000) {
    return WaitFor([&] { return Count() >= n; }, ms);
  }
};

}  // namespace krvtest
