// A small driver of the performance meter's FLTK windows for tests: it finds widgets by label
// or by place, types into inputs and leaves them (so that their checks run), presses buttons,
// reads outputs and saves screenshots as PNG under $KRV_UI_SHOTS. Since the code under test
// runs its own event loops (selection, dialogs, measurement), a test scripts its actions as
// steps that the toolkit runs from inside those loops:
//
//   perfui::Script script;
//   script.Then([&] { return perfui::Value(row) == "DummyDevice"; });   // waits (bounded)
//   script.Then([&] { perfui::Press(select); return true; });
//   script.Start();
//   ... run the code under test; it returns once the script has ended its windows ...
//
// A step that does not complete within its bound fails the test, and the script then closes
// every shown window so that the code under test ends.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>
// After the test framework: the toolkit's headers bring Xlib's macros (None, Status, ...).
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace perfui {

inline std::string Label(const Fl_Widget* w) { return w->label() ? w->label() : ""; }

// Every widget of a window or group, depth first.
inline void Widgets(Fl_Group* g, std::vector<Fl_Widget*>& out) {
  for (int i = 0; i < g->children(); ++i) {
    out.push_back(g->child(i));
    if (Fl_Group* inner = g->child(i)->as_group()) Widgets(inner, out);
  }
}

// The widget with this label; null when none.
inline Fl_Widget* Find(Fl_Group* g, const std::string& label) {
  std::vector<Fl_Widget*> all;
  Widgets(g, all);
  for (Fl_Widget* w : all)
    if (Label(w) == label) return w;
  return nullptr;
}

// The widget at this place and size with this label ("" for none); null when none.
inline Fl_Widget* At(Fl_Group* g, int x, int y, int w, int h, const std::string& label = "") {
  std::vector<Fl_Widget*> all;
  Widgets(g, all);
  for (Fl_Widget* c : all)
    if (c->x() == x && c->y() == y && c->w() == w && c->h() == h && Label(c) == label) return c;
  return nullptr;
}

inline Fl_Input_* Input(Fl_Widget* w) { return dynamic_cast<Fl_Input_*>(w); }

inline std::string Value(Fl_Widget* w) {
  Fl_Input_* in = Input(w);
  return in && in->value() ? in->value() : "";
}

// Takes the focus to the input, replaces its text as typing does and leaves it.
inline void Type(Fl_Widget* w, const std::string& text) {
  Fl_Input_* in = Input(w);
  ASSERT_NE(in, nullptr) << Label(w);
  Fl::focus(in);
  in->replace(0, in->size(), text.c_str());
  Fl::focus(in->window());
}

inline void Press(Fl_Widget* w) {
  ASSERT_NE(w, nullptr);
  w->do_callback();
}

// Saves the window as $KRV_UI_SHOTS/<name>.png; false without the variable.
inline bool SaveShot(Fl_Window* window, const std::string& name) {
  const char* dir = std::getenv("KRV_UI_SHOTS");
  if (dir == nullptr || *dir == 0 || window == nullptr || !window->shown()) return false;
  for (int i = 0; i < 5; ++i) Fl::wait(0.02);
  window->redraw();
  Fl::flush();
  window->make_current();
  const int w = window->w(), h = window->h();
  uchar* rgb = fl_read_image(nullptr, 0, 0, w, h);
  if (rgb == nullptr) return false;
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(rgb + static_cast<size_t>(y) * w * 3), static_cast<size_t>(w) * 3);
  }
  delete[] rgb;
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(&packed[0]), &packed_size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(packed_size);
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    return be32(static_cast<uint32_t>(data.size())) + body +
           be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  const std::string header =
      be32(static_cast<uint32_t>(w)) + be32(static_cast<uint32_t>(h)) + std::string("\x08\x02\0\0\0", 5);
  std::ofstream out(std::string(dir) + "/" + name + ".png", std::ios::binary);
  out << "\x89PNG\r\n\x1a\n" << chunk("IHDR", header) << chunk("IDAT", packed) << chunk("IEND", "");
  return static_cast<bool>(out);
}

// Steps run by the toolkit's event loop, one per dispatch (a check callback, which the toolkit
// runs once each time it waits); each returns true when done (the next one follows in a later
// dispatch) or false to be run again. A timer keeps every wait short meanwhile, so that the
// code under test sees a step's result and the next step gets its turn.
class Script {
 public:
  using Step = std::function<bool()>;
  explicit Script(int bound_ms = 20000) : bound_ms_(bound_ms) {}
  ~Script() {
    Fl::remove_check(Run, this);
    Fl::remove_timeout(Wake, this);
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  Script& Then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  void Start() {
    started_ = Now();
    Fl::add_check(Run, this);
    Fl::add_timeout(0.01, Wake, this);
  }
  bool Finished() const { return steps_.empty(); }

 private:
  std::deque<Step> steps_;
  int bound_ms_;
  int done_ = 0;
  long long started_ = 0;

  static long long Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static void Wake(void* p) { Fl::add_timeout(0.01, Wake, p); }
  static void Run(void* p) {
    auto* self = static_cast<Script*>(p);
    if (self->steps_.empty()) return;
    Step step = self->steps_.front();
    if (step()) {
      self->steps_.pop_front();
      ++self->done_;
      self->started_ = Now();
    } else if (Now() - self->started_ > self->bound_ms_) {
      ADD_FAILURE() << "step " << self->done_ + 1 << " did not complete";
      self->steps_.clear();
      // Closing every window ends the loops of the code under test.
      std::vector<Fl_Window*> shown;
      for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) shown.push_back(w);
      for (Fl_Window* w : shown) w->do_callback();
    }
  }
};

}  // namespace perfui
