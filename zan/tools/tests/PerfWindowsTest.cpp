// The performance meter's FLTK windows through their widgets (under Xvfb): the layout of every
// window, the input checks, and the meter against LOMA's DummyDevice, krvsim's probe, a LOMA
// with a password and a scripted locked device; and the program zan_perfmeter itself.
#include <cstdlib>
#include <memory>

#include "platform/resources/Resources.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "zan/client/tests/ApiPeer.h"
#include "zan/server/tests/LomaTestClient.h"
#include "zan/tools/PerfWindows.h"
#include "zan/tools/tests/PerfFakes.h"
#include "zan/tools/tests/PerfUiDriver.h"
#include "tests/support/OutsideTool.h"

// Last: the toolkit's and Xlib's macros (None, Status, ...) would clash with the headers above.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>
#include <X11/Xlib.h>

using perfui::At;
using perfui::Find;
using perfui::Press;
using perfui::Type;
using perfui::Value;

namespace {

// The windows with alerts recorded instead of shown.
class RecordingUi : public PerfFltkUi {
 public:
  using PerfFltkUi::PerfFltkUi;
  // Kept in the order raised and not reset by the class, so a test that compares the whole vector
  // also checks that no other alert came; one that looks at a single step clears it first.
  std::vector<std::string> alerts;
  // Counted before the real window is run, so a question that ends in a refused text counts as
  // well as one that ends in a key.
  int key_asks = 0;
  void Alert(const std::string& text) override { alerts.push_back(text); }
  bool AskDeviceKey(const std::string& device, std::string& text) override {
    ++key_asks;
    return PerfFltkUi::AskDeviceKey(device, text);
  }
};

// The program runs under xvfb-run where it is installed (CMakeLists.txt).
#define PERF_NEED_DISPLAY()                                                                 \
  do {                                                                                      \
    KRV_NEED_TOOL(perf_display_available(), "an X display: xvfb-run (xvfb)");                \
  } while (0)

// A meter with its windows.
struct Meter {
  // Declared before m, whose state pointer refers to it, and therefore destroyed after it. The
  // order of these three members matters.
  perf_state state;
  perf_meter m;
  std::unique_ptr<RecordingUi> ui;
  // The state pointer is set before the windows are built from m, so nothing they do while being
  // built can meet it unset.
  Meter() {
    m.state = &state;
    ui = std::make_unique<RecordingUi>(m);
  }
  // The windows go first, while the meter and state they were built on still exist. The wait of
  // zero seconds then handles pending toolkit events without blocking, so that they do not run
  // into the next test.
  ~Meter() {
    ui.reset();
    Fl::wait(0);
  }
  Fl_Widget* Main(const char* label) { return Find(ui->main_window, label); }
  // Row r of the select window: its output and its Select button.
  Fl_Widget* Row(int r) { return At(ui->select_window, 8, 68 + 24 * r, 296, 24); }
  // Uses the same vertical step as Row: for row 2 both lie at y = 68 + 24 * 2 = 116. The row must
  // be a real one, so scripts wait until RowOf gives 0 or more before they press.
  Fl_Widget* SelectButton(int r) { return At(ui->select_window, 348, 68 + 24 * r, 84, 24, "Select"); }
  // The row showing `name`; -1 when none.
  int RowOf(const std::string& name) {
    // The first match wins. An empty row reads as an empty text, so searching for an empty name
    // would find the first unused row.
    for (int r = 0; r < PERF_MAX_ENTRIES; ++r)
      if (Value(Row(r)) == name) return r;
    return -1;
  }
  // A cleared output is empty text, which atoi turns into 0, so "cleared" and "no iteration yet"
  // read the same here. Tests that need the difference look at the text itself.
  int Iterations() { return std::atoi(Value(Main("Test Iterations")).c_str()); }
  // The twelve figure outputs.
  std::vector<std::string> Figures() {
    std::vector<std::string> v;
    for (int r = 0; r < PERF_NUM_STATS; ++r)
      for (int c = 0; c < 3; ++c) {
        std::vector<Fl_Widget*> all;
        perfui::Widgets(ui->main_window, all);
        for (Fl_Widget* w : all)
          if (w->x() == 182 + 100 * c && w->y() == 165 + 30 * r && w->w() == 96) v.push_back(Value(w));
      }
    return v;
  }
};

// Expects the text display to be the window's first child. A different child or a display without
// a buffer gives an empty string, so a comparison with the expected text fails instead of
// crashing.
std::string DisplayedText(Fl_Double_Window* window) {
  auto* display = dynamic_cast<Fl_Text_Display*>(window->child(0));
  if (display == nullptr || display->buffer() == nullptr) return "";
  // The buffer hands out a malloc'ed copy that belongs to the caller, so it is copied into the
  // string and released with free, not delete.
  char* text = display->buffer()->text();
  std::string s = text;
  std::free(text);
  return s;
}

// One expected widget. Positions count from the window's corner, also for widgets inside a group,
// as FLTK keeps them.
struct Place {
  int x, y, w, h;
  const char* label;
};

// Checks title, size and the listed places; a widget that is not listed goes unnoticed. The
// assertion on a null window returns from this helper alone, and the calling test runs on.
void ExpectLayout(Fl_Double_Window* window, const char* title, int w, int h, const std::vector<Place>& places) {
  ASSERT_NE(window, nullptr) << title;
  EXPECT_EQ(perfui::Label(window), title);
  EXPECT_EQ(window->w(), w) << title;
  EXPECT_EQ(window->h(), h) << title;
  // An expectation for each place, not an assertion, so one run names all the widgets that are
  // missing or moved.
  for (const Place& p : places)
    EXPECT_NE(At(window, p.x, p.y, p.w, p.h, p.label), nullptr)
        << title << ": \"" << p.label << "\" at " << p.x << ", " << p.y << ", " << p.w << " x " << p.h;
}

}  // namespace

TEST(PerfWindows, EveryWindowAsLaidOut) {
  PERF_NEED_DISPLAY();
  Meter meter;
  RecordingUi& ui = *meter.ui;
  ExpectLayout(ui.main_window, "ZAN Perfmeter", 610, 286,
               {{485, 6, 120, 24, "Help"},
                {485, 30, 120, 24, "Device Info"},
                {5, 26, 112, 24, "Address"},
                {130, 26, 48, 24, "Address Map"},
                {230, 26, 48, 24, "Access Type"},
                {5, 76, 112, 24, "Bytes per Block"},
                {130, 76, 48, 24, "Pipelined Lists"},
                {230, 76, 48, 24, "Bytes per Transaction"},
                {5, 116, 173, 44, "Start"},
                {182, 116, 96, 24, "Stop"},
                {282, 116, 96, 24, "Clear"},
                {382, 116, 96, 24, "Test Iterations"},
                {5, 165, 473, 24, " Single Transaction List"},
                {5, 195, 473, 24, " Multi Transaction List"},
                {5, 225, 473, 24, " Block Access List"},
                {5, 255, 473, 24, " Turnaround Time"},
                {182, 165, 96, 24, "Average"},
                {282, 165, 96, 24, "Minimum"},
                {382, 165, 96, 24, "Maximum"},
                {481, 165, 130, 24, "[transactions/sec]"},
                {182, 195, 96, 24, ""},
                {282, 225, 96, 24, ""},
                {382, 195, 96, 24, " [transactions/sec]"},
                {382, 225, 96, 24, " [kBytes/sec]"},
                {382, 255, 96, 24, " [\xC2\xB5sec]"}});
  EXPECT_STREQ(meter.Main("Address")->tooltip(), "Address needs to be natural word aligned for target architecture");
  EXPECT_STREQ(meter.Main("Access Type")->tooltip(), "Values: R, W, RW or WR");
  for (const char* label : {"Address", "Address Map", "Access Type", "Bytes per Block", "Pipelined Lists",
                            "Bytes per Transaction", "Test Iterations", "Average"})
    EXPECT_EQ(meter.Main(label)->align(), FL_ALIGN_TOP_LEFT) << label;
  EXPECT_EQ(meter.Main(" Turnaround Time")->align(), FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
  EXPECT_EQ(meter.Main(" [kBytes/sec]")->align(), FL_ALIGN_RIGHT);

  std::vector<Place> select = {{4, 4, 428, 51, ""},
                               {108, 4, 196, 24, "Host Computer:"},
                               {308, 4, 124, 24, "Change"},
                               {308, 28, 124, 24, "Start ZAN Server"}};
  for (int i = 0; i < PERF_MAX_ENTRIES; ++i) {
    // Rows are 24 apart while each frame is 48 high, so neighbouring frames overlap: row 0 spans y
    // 68 to 116 and row 1 starts at 92.
    const int y = 68 + 24 * i;
    select.insert(select.end(),
                  {{8, y, 424, 48, ""}, {8, y, 296, 24, ""}, {308, y, 40, 24, "Info"}, {348, y, 84, 24, "Select"}});
  }
  ExpectLayout(ui.select_window, "ZAN Device Select", 438, 266, select);
  ExpectLayout(ui.password_window, "ZAN Server Passwords", 220, 195,
               {{10, 25, 200, 24, "Please enter for Server:"},
                {10, 75, 200, 24, "Claim Password:"},
                {10, 125, 200, 24, "Unlock Password:"},
                {10, 160, 99, 24, "Ok"},
                {111, 160, 99, 24, "Abort"}});
  ExpectLayout(ui.key_window, "ZAN Device Key", 220, 180,
               {{10, 25, 205, 24, "Please enter key for Device:"},
                {10, 55, 200, 75, ""},
                {10, 143, 98, 24, "Ok"},
                {110, 143, 98, 24, "Abort"}});
  auto* key = perfui::Input(At(ui.key_window, 10, 55, 200, 75));
  EXPECT_EQ(key->textfont(), FL_COURIER);
  // The default text is four words on four lines, the form in which the window takes a key.
  EXPECT_STREQ(key->value(), "0x00000000\n0x00000000\n0x00000000\n0x00000000");
  ExpectLayout(ui.clock_window, "ZAN Access HW Control", 220, 180,
               {{10, 25, 205, 24, "Current clock frequency [MHz]:"},
                {10, 75, 200, 24, "New frequency [MHz]:"},
                {10, 143, 98, 24, "Update"},
                {110, 143, 98, 24, "Ok"}});
  EXPECT_EQ(perfui::Input(Find(ui.clock_window, "New frequency [MHz]:"))->textfont(), FL_COURIER);

  EXPECT_EQ(ui.help_window, nullptr);  // built on first use
  Press(meter.Main("Help"));
  ExpectLayout(ui.help_window, "ZAN Perfmeter Help", 410, 630, {{5, 5, 400, 620, ""}});
  const std::string help = DisplayedText(ui.help_window);
  // Searching backwards from position 0 can match at the very start and nowhere else, so this
  // tests that the help begins with the fixed text.
  EXPECT_EQ(help.rfind(PERF_HELP_TEXT, 0), 0u);
  // The search starts behind the fixed text, so a mention of the toolkit inside it would not
  // satisfy the check; it has to be in what is appended.
  EXPECT_NE(help.find("FLTK", std::strlen(PERF_HELP_TEXT)), std::string::npos);
  EXPECT_EQ(dynamic_cast<Fl_Text_Display*>(ui.help_window->child(0))->textfont(), FL_COURIER);
  ui.ShowDeviceInfo("Device DummyDevice\n");
  ExpectLayout(ui.info_window, "ZAN Device Info", 440, 500, {{5, 5, 430, 490, ""}});
  EXPECT_EQ(DisplayedText(ui.info_window), "Device DummyDevice\n");

  // One screenshot of each window.
  const std::pair<Fl_Double_Window*, const char*> shots[] = {
      {ui.main_window, "perf-main"},       {ui.select_window, "perf-select"}, {ui.password_window, "perf-passwords"},
      {ui.key_window, "perf-device-key"},  {ui.clock_window, "perf-clock"},   {ui.help_window, "perf-help"},
      {ui.info_window, "perf-device-info"}};
  // Each window is hidden again before the next is shown, so that they do not pile up over one
  // another in the pictures.
  for (const auto& [window, name] : shots) {
    window->show();
    perfui::SaveShot(window, name);
    window->hide();
  }
}

// Every label is measured in the font it is drawn with: one left of its field fits between the
// field and what encloses it, one above or right fits before the window's right edge.
void ExpectLabelsFit(Fl_Group* group, Fl_Window* window) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* w = group->child(i);
    const char* label = w->label();
    // A label drawn inside its widget is left out, because the bounds below are those of labels
    // standing outside their field.
    if (label != nullptr && *label != '\0' && !(w->align() & FL_ALIGN_INSIDE)) {
      // fl_width measures in the current font, so the label's own font and size have to be
      // selected first.
      fl_font(w->labelfont(), w->labelsize());
      const int width = static_cast<int>(fl_width(label));
      // A group's x counts from the window, like that of its children, and can serve as the left
      // bound. A window's own x is its place on the screen, so for direct children the bound is 0.
      const int left = group == window ? 0 : group->x();
      // FL_ALIGN_TOP_LEFT contains the left bit too, so the top and bottom bits must be clear
      // before a label counts as standing to the left. "Address" at x = 5 in the 610 wide main
      // window is above its field and may be up to 605 wide.
      if ((w->align() & (FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_BOTTOM)) == FL_ALIGN_LEFT)
        EXPECT_LE(width, w->x() - left) << label;
      else
        EXPECT_LE(width, window->w() - w->x()) << label;
    }
    // The inner group becomes the new left bound, while the window is passed on unchanged for the
    // right one.
    if (Fl_Group* inner = w->as_group()) ExpectLabelsFit(inner, window);
  }
}

TEST(PerfWindows, LabelsFitInTheirWindows) {
  PERF_NEED_DISPLAY();
  Meter meter;
  RecordingUi& ui = *meter.ui;
  // The help and info windows are not in the list: each holds one text display without a label,
  // and the help window does not exist before its first use.
  for (Fl_Double_Window* window :
       {ui.main_window, ui.select_window, ui.password_window, ui.key_window, ui.clock_window}) {
    SCOPED_TRACE(window->label());
    ExpectLabelsFit(window, window);
  }
}

TEST(PerfWindows, InputsAreCheckedWhenLeft) {
  PERF_NEED_DISPLAY();
  Meter meter;
  RecordingUi& ui = *meter.ui;
  // The fields need valid starting values, since each case below edits one input and leaves the
  // others as they are.
  perf_set_defaults(meter.state);
  ui.ShowFields();
  ui.ShowMain(nullptr);
  const struct {
    const char* input;
    const char* typed;
    const char* shown;  // afterwards
    const char* alert;  // "" none
  } cases[] = {
      {"Address", "0x1004", "", "Only 32 bit 8 byte aligned values"},
      {"Address", "0x1008", "0x00001008", ""},
      {"Address Map", "64", "0", "Only values between 0 and 63"},
      {"Access Type", "X", "R", "Only R, W, RW and WR"},
      {"Access Type", "wr", "WR", ""},
      {"Bytes per Block", "1030", "1024", "Values only multiple of 8 up to 1024"},
      {"Bytes per Transaction", "3", "4", "Values only 1, 2, 4 or 8"},
      {"Pipelined Lists", "17", "1", "Only values between 1 and 16"},
  };
  for (const auto& c : cases) {
    // The meter is made to look busy, with an output on the screen, before each case. On an idle
    // and empty meter the checks for stopping and clearing would pass without proving anything.
    meter.state.running = 1;
    meter.state.outputs[0] = "7";
    ui.ShowOutputs();
    ui.alerts.clear();
    Type(meter.Main(c.input), c.typed);
    EXPECT_EQ(Value(meter.Main(c.input)), c.shown) << c.input << " " << c.typed;
    // An empty alert text in the table stands for an empty list, so an accepted value must raise
    // no alert at all.
    EXPECT_EQ(ui.alerts, *c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{}) << c.typed;
    EXPECT_EQ(meter.state.running, 0) << c.typed;  // every check stops and clears
    EXPECT_EQ(Value(meter.Main("Test Iterations")), "") << c.typed;
  }
  // The suffix turns on block-only measuring while the number before it is read as usual, and the
  // field keeps the suffix. Typing the plain number turns the mode off again.
  Type(meter.Main("Bytes per Block"), "1024bo");
  EXPECT_EQ(meter.state.block_only, 1);
  EXPECT_EQ(meter.state.block_bytes, 1024u);
  EXPECT_EQ(Value(meter.Main("Bytes per Block")), "1024bo");
  Type(meter.Main("Bytes per Block"), "1024");
  EXPECT_EQ(meter.state.block_only, 0);
  // Leaving an input without an edit checks nothing.
  ui.alerts.clear();
  Fl::focus(meter.Main("Address"));
  Fl::focus(ui.main_window);
  EXPECT_TRUE(ui.alerts.empty());
}

// The DummyDevice of LOMA: selection, measuring, the input rules and the end by closing.
class PerfWindowsOnLoma : public apipeer::LomaFixture {
 protected:
  // The display is checked before the base fixture sets anything up, so a machine without one does
  // no server work first.
  void SetUp() override {
    PERF_NEED_DISPLAY();
    apipeer::LomaFixture::SetUp();
  }
};

// The script is prepared first and carried out while perf_meter_main runs. Its steps either wait,
// by returning false until a condition holds, or act once; each builds on the state the step
// before it left, so their order cannot be changed.
TEST_F(PerfWindowsOnLoma, MeasuresStopsClearsAndEndsWithTheMainWindow) {
  Meter meter;
  RecordingUi& ui = *meter.ui;
  perf_state& s = meter.state;
  const std::string warning =
      "With this Access Type the tool will write to the address range.\nPress Start again to continue";
  // Makes a waiting step. The count is captured by copy, because the returned function outlives
  // this call, and the meter by reference, because it is read anew at each try.
  auto iterations = [&](int n) { return [&, n] { return meter.Iterations() >= n; }; };
  // Turns an action into a step that is done after one run. The action itself returns void, which
  // the ASSERT_NE in the last step requires, as it leaves its function with a plain return.
  auto act = [](std::function<void()> f) {
    return [f] {
      f();
      return true;
    };
  };
  perfui::Script script;
  script.Then([&] { return meter.RowOf("DummyDevice") >= 0; })
      .Then(act([&] {
        perfui::SaveShot(ui.select_window, "perf-select-loma");
        Press(meter.SelectButton(meter.RowOf("DummyDevice")));
      }))
      .Then([&] { return perfui::Label(ui.main_window).rfind("Perfmeter DummyDevice", 0) == 0; })
      .Then(act([&] {
        Type(meter.Main("Address"), "0x100");
        Press(meter.Main("Start"));
      }))
      .Then(iterations(3))
      .Then(act([&] {
        // Three iterations are complete by now, so all four lines must have an average, a minimum
        // and a maximum.
        for (const std::string& f : meter.Figures()) EXPECT_NE(f, "");
        EXPECT_EQ(meter.Figures().size(), 12u);
        perfui::SaveShot(ui.main_window, "perf-main-measuring");
        Press(meter.Main("Stop"));
        // Checked in the same step as the press, so the stop has to take effect at once and not at
        // the next round of the event loop.
        EXPECT_EQ(s.running, 0);
      }))
      .Then(act([&] {
        Press(meter.Main("Clear"));
        EXPECT_EQ(meter.Iterations(), 0);
        for (const std::string& f : meter.Figures()) EXPECT_EQ(f, "");
        Press(meter.Main("Start"));
      }))
      .Then(iterations(1))
      .Then(act([&] {
        // Changing an input stops and clears.
        Type(meter.Main("Pipelined Lists"), "2");
        EXPECT_EQ(s.running, 0);
        EXPECT_EQ(Value(meter.Main("Test Iterations")), "");
        EXPECT_EQ(Value(meter.Main("Average")), "");
        // A writing access type needs two presses of Start: the first one just raises the warning
        // and leaves the meter stopped, the second one runs. The check of the alerts after the end
        // shows that the warning came once.
        Type(meter.Main("Access Type"), "W");
        Press(meter.Main("Start"));
        EXPECT_EQ(ui.alerts, std::vector<std::string>{warning});
        EXPECT_EQ(s.running, 0);
        Press(meter.Main("Start"));
        EXPECT_EQ(s.running, 1);
      }))
      .Then(iterations(1))
      .Then(act([&] {
        Press(meter.Main("Stop"));
        Press(meter.Main("Device Info"));
        ASSERT_NE(ui.info_window, nullptr);
        EXPECT_TRUE(ui.info_window->shown());
        // The window's text is compared with the text made afresh from the same open port. The
        // meter was stopped above, so no measurement is going on meanwhile.
        EXPECT_EQ(DisplayedText(ui.info_window), perf_port_info_text(api, s.port));
        Press(ui.main_window);  // closing
      }));
  script.Start();
  // Blocks until the script's last step closes the main window, which counts as a normal end with
  // result 0. The loader function hands over the fixture's table, so meter and test work through
  // the same one.
  EXPECT_EQ(perf_meter_main(ui, meter.m, nullptr, [&](zan_error_word&) { return api; }), 0);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(ui.key_asks, 0);
  EXPECT_EQ(ui.alerts, std::vector<std::string>{warning});
  EXPECT_EQ(s.access, ZAN_TRA_W);
  // The port can still be open after the meter's main function has returned, so the test closes it
  // before the fixture ends.
  if (s.port) {
    zan_error_word e = 0;
    api->close_port(s.port, &e);
  }
}

// krvsim's probe on port type 3: the clock dialog before the device is initialised.
class PerfWindowsOnProbe : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  void SetUp() override {
    PERF_NEED_DISPLAY();
    apipeer::LomaFixtureOn<sim::test::SimBoard>::SetUp();
  }
};

TEST_F(PerfWindowsOnProbe, TheClockWindowShowsAndSetsTheProbesClock) {
  Meter meter;
  RecordingUi& ui = *meter.ui;
  // A reference, because the selection is filled while perf_connect runs, after the script has
  // been written.
  perf_selection& sel = meter.m.selection;
  int jtag = -1;
  std::string after_update;
  Fl_Widget* current = Find(ui.clock_window, "Current clock frequency [MHz]:");
  Fl_Widget* typed = Find(ui.clock_window, "New frequency [MHz]:");
  perfui::Script script;
  script
      .Then([&] {
        // Row r of the window belongs to port r of the selection. Asking for a text in the row as
        // well makes sure the port is already displayed before its button is pressed.
        for (int r = 0; r < sel.count; ++r)
          if (*sel.ports[r]->port_type == ZAN_PORT_JTAG && Value(meter.Row(r)) != "") jtag = r;
        return jtag >= 0;
      })
      .Then([&] {
        Press(meter.SelectButton(jtag));
        return true;
      })
      .Then([&] { return ui.clock_window->shown() != 0; })
      .Then([&] {
        EXPECT_EQ(Value(current), "0.4000");
        // A text that is no number must raise the alert and leave the probe's clock as it was,
        // hence the second look at 0.4000.
        Type(typed, "abc");
        Press(Find(ui.clock_window, "Update"));
        EXPECT_EQ(ui.alerts, std::vector<std::string>{"Please enter a float value!"});
        EXPECT_EQ(Value(current), "0.4000");
        Type(typed, "1.5");
        Press(Find(ui.clock_window, "Update"));
        // Kept for later, when the window is closed and the probe has been asked directly for its
        // clock.
        after_update = Value(current);
        perfui::SaveShot(ui.clock_window, "perf-clock-probe");
        Press(Find(ui.clock_window, "Ok"));
        return true;
      });
  script.Start();
  // Returns after the script has pressed Ok in the clock window, as that dialog lies within
  // connecting. On failure the last alert is printed as the reason.
  ASSERT_TRUE(perf_connect(meter.m, [&](zan_error_word&) { return api; }))
      << (ui.alerts.empty() ? "" : ui.alerts.back());
  EXPECT_TRUE(script.Finished());
  EXPECT_FALSE(ui.clock_window->shown());
  // The clock the probe set, read again.
  uint32_t hz = 0;
  // A list with one transaction that reads 4 bytes from the access hardware's own map, not from
  // the device's memory, straight into hz.
  zan_transaction t;
  t.operation = ZAN_TRA_R | ZAN_TRA_WIDTH_32;
  t.map = ZAN_MAP_ACCESS_HW;
  t.count = 4;
  t.address = PERF_JTAG_CLOCK_ADDRESS;
  t.data = &hz;
  zan_list list;
  list.count = 1;
  list.entries = &t;
  zan_error_word e = 0;
  api->exchange_list(meter.state.port, &list, &e);
  ASSERT_EQ(e, 0u);
  EXPECT_EQ(after_update, perf_format_mhz(hz));
  // The probe need not reach exactly 1.5 MHz, so 1.2 to 1.8 MHz is accepted. The exact check is
  // the one before: the window must show what the probe reports and not what was typed.
  EXPECT_NEAR(hz, 1500000.0, 300000.0);
  api->close_port(meter.state.port, &e);
}

TEST(PerfWindowsPasswords, AWrongPasswordAsksAgainAndTheRightOneOpensTheServer) {
  PERF_NEED_DISPLAY();
  lomatest::Loma loma;
  ASSERT_TRUE(loma.Start("LOMA", "ZAN_SERVER_LISTEN_ADDR any\nZAN_SERVER_PASSWORD s3cret\n"));
  Meter meter;
  RecordingUi& ui = *meter.ui;
  auto* claim = perfui::Input(Find(ui.password_window, "Claim Password:"));
  auto* unlock = perfui::Input(Find(ui.password_window, "Unlock Password:"));
  int shown = 0;
  perfui::Script script;
  // Makes a step that waits for the password window and answers it once. The counter grows just
  // when a window is answered, so it ends as the number of times the user was asked.
  auto answer = [&](const char* password) {
    return [&, password] {
      if (!ui.password_window->shown()) return false;
      ++shown;
      EXPECT_EQ(Value(Find(ui.password_window, "Please enter for Server:")), "LOMA");
      EXPECT_EQ(claim->input_type(), FL_SECRET_INPUT);
      EXPECT_EQ(unlock->input_type(), FL_SECRET_INPUT);
      Type(unlock, password);
      if (shown == 1) perfui::SaveShot(ui.password_window, "perf-passwords-loma");
      Press(Find(ui.password_window, "Ok"));
      return true;
    };
  };
  script.Then(answer("guess")).Then(answer("s3cret")).Then([&] { return meter.RowOf("DummyDevice") >= 0; }).Then([&] {
    Press(ui.select_window);  // closing the select window ends the selection
    return true;
  });
  script.Start();
  // False although the server was opened: the select window was closed without a choice, so no
  // device is connected. The script waits for DummyDevice first, which proves that the second
  // password was accepted.
  EXPECT_FALSE(perf_connect(meter.m, [](zan_error_word& e) { return apipeer::LoadTable(4, &e); }));
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(ui.alerts, std::vector<std::string>{"Wrong passwords. Please retry."});

  // End the server with the key that opened it.
  zan_error_word e = 0;
  const zan_api_table* api = apipeer::LoadTable(4, &e);
  zan_server_list servers;
  api->get_zan_servers("localhost", &servers, &e);
  ASSERT_EQ(servers.count, 1u);
  uint32_t key[4];
  // The script typed the password as the unlock password and left the claim password empty; the
  // key is made from the same pair, otherwise the server would not open.
  perf_password_key("s3cret", "", key);
  zan_port* port = api->open_port(nullptr, &servers.servers[0], key, &e);
  ASSERT_NE(port, nullptr);
  // The server is told to end while the port is still open, since the request goes through it. The
  // wait below then checks that the process ends by itself.
  api->terminate_server(port, 0, &e);
  api->close_port(port, &e);
  EXPECT_EQ(loma.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(PerfWindows, TheDeviceKeyWindowWantsFourNumbers) {
  PERF_NEED_DISPLAY();
  perftest::FakeApi fake;
  perftest::FakeServer& server = fake.AddServer("Srv");
  server.info.port_count[4] = 1;
  // One port on which just device 0 answers, so the select window gets a single row, "Dev 4.0.0".
  server.connect = [](unsigned, unsigned, unsigned d) { return d == 0 ? 0u : ZAN_ERR_DEVICE_ACCESS; };
  // The first and last words are compared, so the key fits only if the numbers arrive in the order
  // typed, with 0x1234 read as hexadecimal and 7 as decimal.
  server.init = [](const uint32_t* k) { return k[0] == 0x1234 && k[3] == 7 ? 0u : ZAN_ERR_DEVICE_LOCKED; };
  Meter meter;
  RecordingUi& ui = *meter.ui;
  Fl_Widget* text = At(ui.key_window, 10, 55, 200, 75);
  perfui::Script script;
  script.Then([&] { return Value(meter.Row(0)) == "Dev 4.0.0"; })
      .Then([&] {
        Press(meter.SelectButton(0));
        return true;
      })
      .Then([&] { return ui.key_window->shown() != 0; })
      .Then([&] {
        EXPECT_EQ(Value(Find(ui.key_window, "Please enter key for Device:")), "Dev 4.0.0");
        EXPECT_EQ(Value(text), PERF_DEVICE_KEY_TEXT);
        // Three numbers are refused before any key is used. The window comes back with the text
        // still in it, so the user can correct it instead of starting over.
        Type(text, "1 2 3");
        Press(Find(ui.key_window, "Ok"));
        return true;
      })
      .Then([&] { return ui.key_window->shown() != 0; })
      .Then([&] {
        EXPECT_EQ(ui.alerts, std::vector<std::string>{"Please enter 4 unsigned integer key values!"});
        EXPECT_EQ(Value(text), "1 2 3");
        Type(text, "0x1234\n0\n0\n7");
        Press(Find(ui.key_window, "Ok"));
        return true;
      });
  script.Start();
  EXPECT_TRUE(perf_connect(meter.m, [&](zan_error_word&) { return &fake.table; }));
  EXPECT_TRUE(script.Finished());
  // One question for the refused text and one for the good key.
  EXPECT_EQ(ui.key_asks, 2);
  EXPECT_FALSE(ui.key_window->shown());
}

// ---- The program ---------------------------------------------------------------------------

namespace {

const std::string kProgram = std::string(KRV_BIN_DIR) + "/zan_perfmeter";

// The top-level X window with this title; 0 when none.
Window PerfFindXWindow(Display* display, Window parent, const char* title) {
  // XQueryTree fills in the root and the parent whether they are wanted or not; just the list of
  // children is used here.
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  // Searches depth first and stops at the first match. Going below the root's children matters
  // under a window manager, which may put a program's window inside a frame of its own.
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::strcmp(name, title) == 0) found = children[i];
      // Both the name and the list of children are allocated by Xlib and have to be given back
      // with XFree.
      XFree(name);
    }
    if (!found) found = PerfFindXWindow(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// Asks the window to close, as a window manager does.
void PerfCloseXWindow(Display* display, Window window) {
  // The closing request is a client message of format 32, so its values go in the long array: the
  // protocol's atom first, then a time stamp. The program receives it as an event and can end in
  // order, unlike when its window is destroyed from outside.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // XSendEvent just queues the request in this connection's buffer; the flush sends it to the X
  // server.
  XFlush(display);
}

}  // namespace

TEST(PerfMeterProgram, WithoutADisplayItEndsWithItsLine) {
  TempDir work;
  platform::Process program;
  program.RedirectOutput(work / "out.txt");
  // The changed environment lasts as long as the lambda. The program takes it over when started,
  // and the tests that follow get DISPLAY back.
  const bool started = [&] {
    ScopedEnv noDisplay("DISPLAY", nullptr);
    return program.Start(kProgram, {}, work.Path());
  }();
  ASSERT_TRUE(started);
  ASSERT_EQ(program.Wait(20000), static_cast<DWORD>(WAIT_OBJECT_0));
  // An exit code of -1 arrives as its low byte, 255.
  EXPECT_EQ(program.ExitCode(), 255u);
  const std::string out = ReadAll(work / "out.txt");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("display"), std::string::npos) << out;
}

TEST(PerfMeterProgram, ClosingTheSelectWindowEndsItWithoutAnAlert) {
  PERF_NEED_DISPLAY();
  krvtest::ProcessRig rig;
  ASSERT_TRUE(rig.StartServer("LOMA")) << rig.error;
  ASSERT_NE(rig.LoadClient("perfmeter test"), nullptr) << rig.error;  // ends LOMA at the end
  TempDir work;
  platform::Process program;
  program.RedirectOutput(work / "out.txt");
  // The sanitizer build's summary of its suppressions is no output of the program.
  const char* lsan = std::getenv("LSAN_OPTIONS");
  // Options already set are kept and the new one is added behind a colon: "a=1" becomes
  // "a=1:print_suppressions=0", while an empty value gets no colon.
  const std::string saved = lsan ? lsan : "";
  const bool started = [&] {
    ScopedEnv options("LSAN_OPTIONS", saved + (saved.empty() ? "" : ":") + "print_suppressions=0");
    return program.Start(kProgram, {}, work.Path());
  }();
  ASSERT_TRUE(started);
  // The test looks at the program from outside, over its own connection to the same display,
  // because the windows belong to another process.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window select = 0;
  // The condition also stores the window it found, and stays an expectation: if none appears
  // within 20 seconds, the test goes on to end the program instead of leaving it running.
  EXPECT_TRUE(krvtest::WaitFor(
      [&] { return (select = PerfFindXWindow(display, DefaultRootWindow(display), "ZAN Device Select")) != 0; },
      20000));
  EXPECT_NE(PerfFindXWindow(display, DefaultRootWindow(display), "ZAN Perfmeter"), 0u);
  if (select) PerfCloseXWindow(display, select);
  XCloseDisplay(display);
  // A program that does not end by itself is terminated, so it cannot outlive the test; the check
  // of its exit code then reports the failure.
  if (program.Wait(20000) != WAIT_OBJECT_0) program.Terminate();
  EXPECT_EQ(program.ExitCode(), 255u);
  // No alert; the line that says why it ended.
  EXPECT_EQ(ReadAll(work / "out.txt"), "zan_perfmeter: no device connected: ended (exit code -1)\n");
}

TEST(PerfMeterProgram, VersionAndIconResources) {
  DWORD handle = 0;
  // The size is asked for first, as the caller provides the memory for the version block. The
  // pointers that VerQueryValue returns point into that block, so it has to live as long as they
  // are used.
  const DWORD size = GetFileVersionInfoSize(kProgram.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfo(kProgram.c_str(), 0, size, block.data()));
  auto text = [&](const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    // A missing entry becomes "(none)", so a failed comparison shows that the string is absent
    // instead of stopping at a null pointer.
    return VerQueryValue(block.data(), path.c_str(), &value, &length) && value ? std::string(static_cast<char*>(value))
                                                                               : std::string("(none)");
  };
  EXPECT_EQ(text("FileDescription"), "ZAN Tool Suite");
  EXPECT_EQ(text("ZAN Release"), "V4.4");
  EXPECT_EQ(text("ZAN API"), "V4.0");
  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValue(block.data(), "\\", &fixed, &length));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  // The version is packed 16 bits each: 3 in the upper half and 6 in the lower give 3.6, and the
  // zero low word makes it 3.6.0.0.
  EXPECT_EQ(info->dwFileVersionMS, (3u << 16) | 6u);
  EXPECT_EQ(info->dwFileVersionLS, 0u);

  // Opened as data under the name the program has on the original (a name without one would
  // be taken for a module's).
  TempDir dir;
  std::filesystem::create_symlink(kProgram, dir / "zan_perfmeter.exe");
  const std::string file = dir / "zan_perfmeter.exe";
  // Loaded as a data file, the program's code is not run; just its resources can be reached, which
  // is enough for the icon.
  HMODULE module = LoadLibraryEx(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  std::unique_ptr<Fl_RGB_Image> icon(perf_load_icon(module));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->w(), 32);
  // Four bytes for each pixel: the icon has to keep its transparency channel.
  EXPECT_EQ(icon->d(), 4);
  FreeLibrary(module);
}
