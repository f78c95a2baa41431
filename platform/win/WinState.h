// The process-wide state of the window layer, shared by its own files only: the window table,
// the classes and the per-thread queues, all under one lock. Window procedures are never called
// with the lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/Window.h"

namespace platform::win {

using Clock = std::chrono::steady_clock;

struct WindowClassRecord {
  std::string name;
  std::string menuName;
  WNDCLASSA wc{};
  ATOM atom = 0;
};

// A handle fits in 31 bits, as the host platform's handles keep 32 significant bits and the
// automation members carry parent windows as LONG: the slot in the low 16 bits, the generation
// (1 to 0x7FFF, wrapping past 0) above it. Slot 0 is never used, so no handle is 0.
constexpr uint32_t kHandleSlotBits = 16;
constexpr size_t kHandleSlots = size_t{1} << kHandleSlotBits;
constexpr uint32_t kHandleGenerationMask = 0x7FFFu;

inline uint32_t NextHandleGeneration(uint32_t generation) {
  const uint32_t next = (generation + 1) & kHandleGenerationMask;
  return next == 0 ? 1 : next;
}

struct WindowRecord {
  uint32_t generation = 0;
  bool alive = false;
  bool destroying = false;
  bool messageOnly = false;
  std::string className;
  WNDPROC proc = nullptr;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  HWND parent = nullptr;
  HWND owner = nullptr;
  RECT rect{};  // in the parent's client coordinates (screen coordinates at top level)
  bool defaultPlace = false;  // a top-level window made at CW_USEDEFAULT, not moved by the program since
  LONG_PTR userData = 0;
  LONG_PTR dialogResult = 0;
  LONG_PTR dialogUser = 0;
  HINSTANCE instance = nullptr;
  DWORD thread = 0;
  std::vector<HWND> children;
};

// A message sent from one thread to a window of another, waiting for its answer.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD sender;
  LRESULT result = 0;
  bool done = false;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapseMs;
  TIMERPROC function;
  Clock::time_point due;
};

struct ThreadQueue {
  DWORD thread = 0;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  std::condition_variable cv;
  platform::ThreadWaitHook hook;
  // The message from another thread being handled now (InSendMessage, ReplyMessage).
  std::vector<std::shared_ptr<SentMessage>> handling;
  HWND focus = nullptr;
};

struct State {
  std::mutex lock;
  std::vector<WindowRecord> windows{1};  // slot 0 is never used: no handle is 0
  std::vector<size_t> freeSlots;
  std::vector<WindowClassRecord> classes;
  ATOM nextAtom = 0xC000;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::vector<std::string> registeredMessages;
  UINT_PTR nextThreadTimerId = 1;
};

State& GetState();

// With the lock held: the record of a live handle, else null.
WindowRecord* Find(State& s, HWND hwnd);
// With the lock held: the calling thread's queue, made on first use.
ThreadQueue& CurrentQueue(State& s);
// With the lock held: a thread's queue, or null when the thread has none.
ThreadQueue* QueueOf(State& s, DWORD thread);
// With the lock held: tells a queue's thread that something arrived.
void Wake(ThreadQueue& queue);
// With the lock held: drops the timers and the posted messages of a window being destroyed.
void ForgetWindow(State& s, HWND hwnd, DWORD thread);

}  // namespace platform::win
