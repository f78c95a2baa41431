/*
 * Builds the FLTK windows and lets them drive the meter's core. The constructor makes the main,
 * select, password, key and clock windows and installs the alert and dispatch functions of
 * perf_state, through which the core calls back; the help and information windows are made at
 * their first showing. Callbacks run while events are dispatched and set flags or call core
 * functions, and ShowFields and ShowOutputs copy the state to the widgets. The dialogs share the
 * done and ok flags of Widgets, so one runs at a time. perf_meter_main sets the order: defaults,
 * main window, connect, run loop.
 */
#include "zan/tools/PerfWindows.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "platform/resources/Resources.h"

namespace {

constexpr int kProgramIcon = 101;
constexpr Fl_Align kAbove = FL_ALIGN_TOP_LEFT;

// The closing line of the help text.
const char* const kToolkitCredit = "Windows drawn with FLTK, the Fast Light Tool Kit (www.fltk.org)\n";

// A window callback or a button's user data: the windows and, for inputs and rows, an index.
struct PerfHook {
  PerfFltkUi* ui = nullptr;
  int index = 0;
};

Fl_Input* PerfLabelledInput(int x, int y, int w, int h, const char* label) {
  auto* in = new Fl_Input(x, y, w, h, label);
  in->align(kAbove);
  return in;
}

Fl_Output* PerfLabelledOutput(int x, int y, int w, int h, const char* label, Fl_Align align = kAbove) {
  auto* out = new Fl_Output(x, y, w, h, label);
  out->align(align);
  return out;
}

void PerfSetOutput(Fl_Output* out, const std::string& text) {
  // An equal text is skipped, because setting it would reset the cursor and selection in an output
  // that is written again and again.
  if (std::strcmp(out->value() ? out->value() : "", text.c_str()) != 0) out->value(text.c_str());
}

Fl_Text_Display* PerfTextDisplay(int x, int y, int w, int h, Fl_Text_Buffer* buffer) {
  auto* display = new Fl_Text_Display(x, y, w, h);
  display->buffer(buffer);
  display->textfont(FL_COURIER);
  return display;
}

}  // namespace

struct PerfFltkUi::Widgets {
  // Main window.
  Fl_Input* fields[6] = {};
  // Callbacks hold pointers to these hooks, so Widgets must outlive the windows.
  PerfHook field_hooks[6];
  Fl_Output* outputs[PERF_NUM_OUTPUTS] = {};
  // Select window.
  Fl_Input* host = nullptr;
  Fl_Output* rows[PERF_MAX_ENTRIES] = {};
  PerfHook row_hooks[PERF_MAX_ENTRIES];
  // Dialogs: the one running, and how it ended.
  bool done = false;
  bool ok = false;
  Fl_Output* password_server = nullptr;
  Fl_Input* claim = nullptr;
  Fl_Input* unlock = nullptr;
  Fl_Output* key_device = nullptr;
  Fl_Multiline_Input* key_text = nullptr;
  Fl_Output* clock_current = nullptr;
  Fl_Input* clock_new = nullptr;
  perf_clock* clock = nullptr;
};

// The meter and its state must outlive this object, whose address the state's functions capture
// until the destructor clears them. FL_NORMAL_SIZE is set before the building, as a widget takes
// its text size when it is created.
PerfFltkUi::PerfFltkUi(perf_meter& m) : meter_(m), w_(new Widgets) {
  meter_.ui = this;
  // Labels and fields in the 8-point dialog font's 11 pixels, the size the windows' pixel places
  // were laid out for (the toolkit's own 14 cuts labels such as "Host Computer:").
  FL_NORMAL_SIZE = 11;
  BuildMain();
  BuildSelect();
  BuildPasswords();
  BuildDeviceKey();
  BuildClock();
  perf_state& s = *meter_.state;
  s.alert = [this](const std::string& text) { Alert(text); };
  s.dispatch = [this](double seconds) {
    ShowOutputs();
    Dispatch(seconds);
  };
  ShowFields();
}

// The state's functions are cleared first, since they capture this object. Each window deletes its
// children; the help and information windows may still be null. The buffers go after the displays
// attached to them, and w_ last, because callbacks point into it.
PerfFltkUi::~PerfFltkUi() {
  meter_.state->alert = nullptr;
  meter_.state->dispatch = nullptr;
  for (Fl_Double_Window* w :
       {main_window, select_window, password_window, key_window, clock_window, help_window, info_window})
    delete w;
  // The displays go with their windows; their buffers stay ours.
  delete help_text_;
  delete info_text_;
  delete w_;
}

void PerfFltkUi::BuildMain() {
  main_window = new Fl_Double_Window(610, 286, "ZAN Perfmeter");
  main_window->callback(
      [](Fl_Widget* w, void* ui) {
        // Only sets flags and hides the window, which is deleted in the destructor, so code that
        // is still running can go on writing to its widgets.
        perf_state& s = *static_cast<PerfFltkUi*>(ui)->meter_.state;
        s.running = 0;
        s.quit = 1;
        w->hide();
      },
      this);
  auto* help = new Fl_Button(485, 6, 120, 24, "Help");
  help->callback([](Fl_Widget*, void* ui) { static_cast<PerfFltkUi*>(ui)->ShowHelp(); }, this);
  auto* info = new Fl_Button(485, 30, 120, 24, "Device Info");
  info->callback(
      [](Fl_Widget*, void* p) {
        auto* ui = static_cast<PerfFltkUi*>(p);
        // The main window is up before a device is connected, so there may be no port yet.
        if (ui->meter_.state->port) ui->DeviceInfoOfPort(ui->meter_.state->port);
      },
      this);
  Fl_Input** f = w_->fields;
  f[PERF_FIELD_ADDRESS] = PerfLabelledInput(5, 26, 112, 24, "Address");
  f[PERF_FIELD_ADDRESS]->tooltip("Address needs to be natural word aligned for target architecture");
  f[PERF_FIELD_MAP] = PerfLabelledInput(130, 26, 48, 24, "Address Map");
  f[PERF_FIELD_ACCESS] = PerfLabelledInput(230, 26, 48, 24, "Access Type");
  f[PERF_FIELD_ACCESS]->tooltip("Values: R, W, RW or WR");
  f[PERF_FIELD_BLOCK] = PerfLabelledInput(5, 76, 112, 24, "Bytes per Block");
  f[PERF_FIELD_LISTS] = PerfLabelledInput(130, 76, 48, 24, "Pipelined Lists");
  f[PERF_FIELD_TRANSACTION] = PerfLabelledInput(230, 76, 48, 24, "Bytes per Transaction");
  for (int i = 0; i < 6; ++i) {
    w_->field_hooks[i] = PerfHook{this, i};
    // The check runs when the input is left after an edit.
    f[i]->when(FL_WHEN_RELEASE);
    f[i]->callback(
        [](Fl_Widget*, void* p) {
          auto* hook = static_cast<PerfHook*>(p);
          hook->ui->InputLeft(hook->index);
        },
        &w_->field_hooks[i]);
  }
  auto* start = new Fl_Button(5, 116, 173, 44, "Start");
  start->callback([](Fl_Widget*, void* ui) { perf_start(*static_cast<PerfFltkUi*>(ui)->meter_.state); }, this);
  auto* stop = new Fl_Button(182, 116, 96, 24, "Stop");
  stop->callback([](Fl_Widget*, void* ui) { static_cast<PerfFltkUi*>(ui)->meter_.state->running = 0; }, this);
  auto* clear = new Fl_Button(282, 116, 96, 24, "Clear");
  clear->callback(
      [](Fl_Widget*, void* p) {
        auto* ui = static_cast<PerfFltkUi*>(p);
        perf_clear_results(*ui->meter_.state);
        ui->ShowOutputs();
      },
      this);
  w_->outputs[0] = PerfLabelledOutput(382, 116, 96, 24, "Test Iterations");

  static const char* const kRows[PERF_NUM_STATS] = {" Single Transaction List", " Multi Transaction List",
                                                    " Block Access List", " Turnaround Time"};
  static const char* const kUnits[PERF_NUM_STATS] = {nullptr, " [transactions/sec]", " [kBytes/sec]", " [\xC2\xB5sec]"};
  static const char* const kColumns[3] = {"Average", "Minimum", "Maximum"};
  // Output 0 is the iteration count, so row r and column c have index 1 + 3r + c: row 2, column 1
  // is output 8, at x 282 and y 225.
  for (int r = 0; r < PERF_NUM_STATS; ++r) {
    const int y = 165 + 30 * r;
    auto* row = new Fl_Group(5, y, 473, 24, kRows[r]);
    row->box(FL_ENGRAVED_FRAME);
    row->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    for (int c = 0; c < 3; ++c) {
      // Row 0 uses its labels for the column names, so its unit gets a separate box; the other
      // rows put theirs to the right of the last output.
      const char* label = r == 0 ? kColumns[c] : c == 2 ? kUnits[r] : nullptr;
      w_->outputs[1 + 3 * r + c] =
          PerfLabelledOutput(182 + 100 * c, y, 96, 24, label, r == 0 ? kAbove : FL_ALIGN_RIGHT);
    }
    row->end();
  }
  auto* unit = new Fl_Box(481, 165, 130, 24, "[transactions/sec]");
  unit->box(FL_ENGRAVED_FRAME);
  main_window->end();
}

void PerfFltkUi::BuildSelect() {
  select_window = new Fl_Double_Window(438, 266, "ZAN Device Select");
  // The window stays up here; perf_select_device sees the closed flag after the dispatch and hides
  // it.
  select_window->callback(
      [](Fl_Widget*, void* ui) { perf_select_close(static_cast<PerfFltkUi*>(ui)->meter_.selection); }, this);
  auto* top = new Fl_Group(4, 4, 428, 51);
  top->box(FL_ENGRAVED_FRAME);
  w_->host = new Fl_Input(108, 4, 196, 24, "Host Computer:");
  auto* change = new Fl_Button(308, 4, 124, 24, "Change");
  change->callback(
      [](Fl_Widget*, void* p) {
        auto* ui = static_cast<PerfFltkUi*>(p);
        perf_select_change(ui->meter_.selection, ui->w_->host->value());
      },
      this);
  auto* server = new Fl_Button(308, 28, 124, 24, "Start ZAN Server");
  // Uses the host last taken by Change, not a name still being typed.
  server->callback(
      [](Fl_Widget*, void* ui) { perf_start_server_program(static_cast<PerfFltkUi*>(ui)->meter_.selection.host); },
      this);
  top->end();
  for (int i = 0; i < PERF_MAX_ENTRIES; ++i) {
    const int y = 68 + 24 * i;
    w_->row_hooks[i] = PerfHook{this, i};
    auto* row = new Fl_Group(8, y, 424, 48);
    row->box(FL_ENGRAVED_FRAME);
    w_->rows[i] = new Fl_Output(8, y, 296, 24);
    auto* info = new Fl_Button(308, y, 40, 24, "Info");
    info->callback(
        [](Fl_Widget*, void* p) {
          auto* hook = static_cast<PerfHook*>(p);
          perf_selection& sel = hook->ui->meter_.selection;
          // The port is looked up at the press, since a refresh replaces the ports of the list.
          if (sel.ports[hook->index]) hook->ui->DeviceInfoOfPort(sel.ports[hook->index]);
        },
        &w_->row_hooks[i]);
    auto* select = new Fl_Button(348, y, 84, 24, "Select");
    select->callback(
        [](Fl_Widget*, void* p) {
          auto* hook = static_cast<PerfHook*>(p);
          perf_select_pick(hook->ui->meter_.selection, hook->index);
        },
        &w_->row_hooks[i]);
    row->end();
  }
  select_window->end();
}

// The dialogs end through their buttons; closing one counts as the given button.
void PerfFltkUi::BuildPasswords() {
  password_window = new Fl_Double_Window(220, 195, "ZAN Server Passwords");
  password_window->set_modal();
  w_->password_server = PerfLabelledOutput(10, 25, 200, 24, "Please enter for Server:");
  // Passwords are secrets: the inputs hide what is typed.
  w_->claim = PerfLabelledInput(10, 75, 200, 24, "Claim Password:");
  w_->claim->input_type(FL_SECRET_INPUT);
  w_->unlock = PerfLabelledInput(10, 125, 200, 24, "Unlock Password:");
  w_->unlock->input_type(FL_SECRET_INPUT);
  auto* ok = new Fl_Button(10, 160, 99, 24, "Ok");
  auto* abort = new Fl_Button(111, 160, 99, 24, "Abort");
  password_window->end();
  // A lambda without captures converts to the plain function pointer that FLTK takes, so the flags
  // are reached through the user data. done ends RunModal's loop and ok tells which button did it.
  Fl_Callback* ends_ok = [](Fl_Widget*, void* w) {
    static_cast<Widgets*>(w)->done = true;
    static_cast<Widgets*>(w)->ok = true;
  };
  Fl_Callback* ends_abort = [](Fl_Widget*, void* w) {
    static_cast<Widgets*>(w)->done = true;
    static_cast<Widgets*>(w)->ok = false;
  };
  ok->callback(ends_ok, w_);
  abort->callback(ends_abort, w_);
  password_window->callback(ends_abort, w_);
}

void PerfFltkUi::BuildDeviceKey() {
  key_window = new Fl_Double_Window(220, 180, "ZAN Device Key");
  key_window->set_modal();
  w_->key_device = PerfLabelledOutput(10, 25, 205, 24, "Please enter key for Device:");
  w_->key_text = new Fl_Multiline_Input(10, 55, 200, 75);
  w_->key_text->textfont(FL_COURIER);
  // AskDeviceKey writes its caller's text over this before each showing.
  w_->key_text->value(PERF_DEVICE_KEY_TEXT);
  auto* ok = new Fl_Button(10, 143, 98, 24, "Ok");
  auto* abort = new Fl_Button(110, 143, 98, 24, "Abort");
  key_window->end();
  Fl_Callback* ends_ok = [](Fl_Widget*, void* w) {
    static_cast<Widgets*>(w)->done = true;
    static_cast<Widgets*>(w)->ok = true;
  };
  Fl_Callback* ends_abort = [](Fl_Widget*, void* w) {
    static_cast<Widgets*>(w)->done = true;
    static_cast<Widgets*>(w)->ok = false;
  };
  ok->callback(ends_ok, w_);
  abort->callback(ends_abort, w_);
  key_window->callback(ends_abort, w_);
}

void PerfFltkUi::BuildClock() {
  clock_window = new Fl_Double_Window(220, 180, "ZAN Access HW Control");
  clock_window->set_modal();
  w_->clock_current = PerfLabelledOutput(10, 25, 205, 24, "Current clock frequency [MHz]:");
  w_->clock_new = PerfLabelledInput(10, 75, 200, 24, "New frequency [MHz]:");
  w_->clock_new->textfont(FL_COURIER);
  auto* update = new Fl_Button(10, 143, 98, 24, "Update");
  // Does not set done, so the dialog stays open and several frequencies can be tried. The current
  // value is read back from the clock after perf_set_clock.
  update->callback(
      [](Fl_Widget*, void* p) {
        auto* w = static_cast<Widgets*>(p);
        if (w->clock == nullptr) return;
        perf_set_clock(*w->clock, w->clock_new->value());
        PerfSetOutput(w->clock_current, w->clock->current);
      },
      w_);
  auto* ok = new Fl_Button(110, 143, 98, 24, "Ok");
  clock_window->end();
  // Closing acts as Ok.
  Fl_Callback* ends = [](Fl_Widget*, void* w) {
    static_cast<Widgets*>(w)->done = true;
    static_cast<Widgets*>(w)->ok = true;
  };
  ok->callback(ends, w_);
  clock_window->callback(ends, w_);
}

// The text goes in as an argument, so a percent sign in it is not read as a format. The call
// returns once the box is closed, and events are handled meanwhile.
void PerfFltkUi::Alert(const std::string& text) { fl_alert("%s", text.c_str()); }

// Can return at the first event, before the time is over, so callers must not count on a full
// delay.
void PerfFltkUi::Dispatch(double seconds) { Fl::wait(seconds); }

void PerfFltkUi::ShowSelectWindow(const std::string& host) {
  w_->host->value(host.c_str());
  select_window->show();
}

void PerfFltkUi::SetSelectRow(int row, const std::string& text) {
  if (row >= 0 && row < PERF_MAX_ENTRIES) PerfSetOutput(w_->rows[row], text);
}

void PerfFltkUi::HideSelectWindow() { select_window->hide(); }

// Resets the flags first, because the dialogs share them; for the same reason one dialog must not
// be opened from another. A window hidden without a button leaves ok false, the same as Abort.
void PerfFltkUi::RunModal(Fl_Double_Window* window) {
  w_->done = false;
  w_->ok = false;
  window->show();
  // A window hidden by other means ends the dialog as closing it does.
  while (!w_->done && window->shown()) Fl::wait();
  window->hide();
}

// The arguments are written only on Ok, so Abort keeps the earlier texts. When no key is required,
// unlock is not written at all: the note stays out of it and a password kept from a locked server
// survives.
bool PerfFltkUi::AskPasswords(const std::string& server, bool key_required, std::string& claim, std::string& unlock) {
  PerfSetOutput(w_->password_server, server);
  w_->claim->value(claim.c_str());
  if (key_required) {
    w_->unlock->input_type(FL_SECRET_INPUT);
    w_->unlock->value(unlock.c_str());
  } else {
    // The note is no secret; a password typed over it is not taken.
    w_->unlock->input_type(FL_NORMAL_INPUT);
    w_->unlock->value("Server is not locked");
  }
  RunModal(password_window);
  if (!w_->ok) return false;
  claim = w_->claim->value();
  if (key_required) unlock = w_->unlock->value();
  return true;
}

// `text` is both the first content and the result, so a text that perf_parse_device_key rejects
// comes back for correction. On Abort it is unchanged.
bool PerfFltkUi::AskDeviceKey(const std::string& device, std::string& text) {
  PerfSetOutput(w_->key_device, device);
  w_->key_text->value(text.c_str());
  RunModal(key_window);
  if (!w_->ok) return false;
  text = w_->key_text->value();
  return true;
}

// The pointer lets Update reach the caller's clock and is cleared afterwards, because the
// reference need not outlast this call.
void PerfFltkUi::RunClockDialog(perf_clock& clock) {
  w_->clock = &clock;
  PerfSetOutput(w_->clock_current, clock.current);
  RunModal(clock_window);
  w_->clock = nullptr;
}

void PerfFltkUi::ShowMain(const Fl_RGB_Image* icon) {
  // FLTK hands the icon to the window system when the window is created, so it is set before
  // show().
  if (icon) main_window->icon(icon);
  main_window->show();
}

// Writes only the inputs that differ from the state, so the cursor stays where it was in the
// others.
void PerfFltkUi::ShowFields() {
  const perf_state& s = *meter_.state;
  for (int i = 0; i < 6; ++i)
    if (std::strcmp(w_->fields[i]->value(), s.fields[i].c_str()) != 0) w_->fields[i]->value(s.fields[i].c_str());
}

void PerfFltkUi::ShowOutputs() {
  const perf_state& s = *meter_.state;
  for (int i = 0; i < PERF_NUM_OUTPUTS; ++i) PerfSetOutput(w_->outputs[i], s.outputs[i]);
}

// Moves the typed text into the state, runs that field's check and writes the state back, so a
// correction made by the check appears in the inputs.
void PerfFltkUi::InputLeft(int field) {
  Fl_Input* in = w_->fields[field];
  // The check's alert takes the focus away again: it must not run the check twice.
  in->clear_changed();
  perf_state& s = *meter_.state;
  s.fields[field] = in->value();
  // Indexed by the PERF_FIELD_ numbers, not by the order on screen, where Pipelined Lists stands
  // before Bytes per Transaction.
  static void (*const checks[6])(perf_state&) = {perf_check_address, perf_check_map,         perf_check_access,
                                                 perf_check_block,   perf_check_transaction, perf_check_lists};
  checks[field](s);
  ShowFields();
  ShowOutputs();
}

// The window and its buffer are made once; closing only hides the window, and the next call shows
// it again.
void PerfFltkUi::ShowHelp() {
  if (help_window == nullptr) {
    help_text_ = new Fl_Text_Buffer;
    help_text_->text((std::string(PERF_HELP_TEXT) + kToolkitCredit).c_str());
    help_window = new Fl_Double_Window(410, 630, "ZAN Perfmeter Help");
    PerfTextDisplay(5, 5, 400, 620, help_text_);
    help_window->end();
  }
  help_window->show();
}

void PerfFltkUi::ShowDeviceInfo(const std::string& text) {
  if (info_window == nullptr) {
    info_text_ = new Fl_Text_Buffer;
    info_window = new Fl_Double_Window(440, 500, "ZAN Device Info");
    PerfTextDisplay(5, 5, 430, 490, info_text_);
    info_window->end();
  }
  info_text_->text(text.c_str());
  info_window->show();
}

void PerfFltkUi::DeviceInfoOfPort(zan_port* port) {
  // During the device selection the state may have no table yet, so the selection's own is used.
  const zan_api_table* api = meter_.state->api ? meter_.state->api : meter_.selection.api;
  if (api) ShowDeviceInfo(perf_port_info_text(api, port));
}

// Opens and drops a connection as a test, because FLTK ends the process when it cannot open the
// display.
bool perf_display_available() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

Fl_RGB_Image* perf_load_icon(HMODULE module) {
  // The icon resource holds an icon file; its largest PNG image is the icon.
  HRSRC info = FindResource(module, MAKEINTRESOURCE(kProgramIcon), RT_GROUP_ICON);
  if (info == nullptr) return nullptr;
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, info)));
  const size_t size = SizeofResource(module, info);
  // Numbers are stored low byte first: the bytes 0x16 0x01 read as 0x0116, 278.
  auto u16 = [&](size_t at) { return static_cast<unsigned>(data[at] | data[at + 1] << 8); };
  auto u32 = [&](size_t at) { return static_cast<size_t>(u16(at) | u16(at + 2) << 16); };
  if (data == nullptr || size < 6 || u16(0) != 0 || u16(2) != 1) return nullptr;
  const size_t count = u16(4);
  size_t best = 0, best_size = 0, best_width = 0;
  // An entry must lie wholly within the data: with 38 bytes, entries 0 and 1 fit (6 + 32 = 38),
  // while entry 2 would need 54.
  for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= size; ++i) {
    const size_t entry = 6 + 16 * i;
    // The width has a single byte, in which 0 means 256.
    const size_t width = data[entry] ? data[entry] : 256;
    const size_t length = u32(entry + 8), offset = u32(entry + 12);
    // Comparing with size - offset avoids adding two numbers from the file: with size 1150 and
    // offset 1000, a length of 200 exceeds 150 and the entry is skipped.
    if (offset > size || length > size - offset || length < 8 || std::memcmp(data + offset, "\x89PNG", 4) != 0)
      continue;
    if (width > best_width) {
      best = offset;
      best_size = length;
      best_width = width;
    }
  }
  if (best_size == 0) return nullptr;
  auto* image = new Fl_PNG_Image(nullptr, data + best, static_cast<int>(best_size));
  // Only the first four bytes of the image were checked above, so decoding can still fail.
  if (image->w() <= 0 || image->h() <= 0 || image->fail()) {
    delete image;
    return nullptr;
  }
  return image;
}

// `ui` must have been built on `m`, as both work on the same state. Returns -1 when no device was
// connected, else the run loop's result.
int perf_meter_main(PerfFltkUi& ui, perf_meter& m, const Fl_RGB_Image* icon, const perf_api_loader& loader) {
  perf_set_defaults(*m.state);
  ui.ShowFields();
  ui.ShowMain(icon);
  if (!perf_connect(m, loader)) {
    // The alerts tell the failures; a selection or key dialog the user closed is told here.
    std::fprintf(stderr, "zan_perfmeter: no device connected: ended (exit code -1)\n");
    return -1;
  }
  ui.ShowFields();
  ui.ShowOutputs();
  // copy_label keeps its own copy; label() would hold a pointer into the temporary string.
  ui.main_window->copy_label(perf_window_title(m.state->port).c_str());
  return perf_run_loop(*m.state);
}
