// The probe update tool's core over the fake client table of the performance meter's tests with
// scripted probes on map 133: the connection rules, the firmware and FPGA updates by the block
// and the sector method, their checks and questions, and the end of a process by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/core/Process.h"
#include "tests/support/TempDir.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/tools/probeupdate/UpdCore.h"
#include "zan/tools/tests/PerfFakes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records the log with colours, the boxes with captions, and answers questions (OK by default).
class UpdScriptUi : public upd_ui {
 public:
  std::vector<std::pair<std::string, upd_color>> lines;
  std::vector<std::pair<std::string, std::string>> boxes;
  // Taken from the front, one for each box that offers Cancel. An empty queue answers OK, so a
  // test queues an answer just for the question it wants declined.
  std::deque<bool> answers;
  int steps = 0, repaints = 0;

  void Log(const std::string& text, upd_color color) override { lines.emplace_back(text, color); }
  bool MessageBox(const std::string& text, const std::string& caption, bool okCancel) override {
    // The box is recorded before the answer is looked up, so a declined question still counts as
    // shown; the "declined" case depends on that.
    boxes.emplace_back(text, caption);
    // A box with OK alone returns here and takes nothing from the queue, which keeps the queued
    // answers lined up with the real questions.
    if (!okCancel || answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void ProgressRange(int, int) override {}
  void ProgressStep(int) override {}
  void ProgressPos(int) override {}
  void ProgressStepIt() override { ++steps; }
  void Repaint() override { ++repaints; }

  // Text and colour must both match a whole line; a part of a line, or the right text in another
  // colour, does not count.
  bool Logged(const std::string& text, upd_color color) const {
    return std::find(lines.begin(), lines.end(), std::make_pair(text, color)) != lines.end();
  }
  bool Boxed(const std::string& text) const {
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.first == text; });
  }
};

// Builds a firmware image that is erased (0xFF) except for its first 0x600 bytes and the trailer
// at 0xFFF0. In 512-byte blocks, the data lies at 0x0000, 0x0200 and 0x0400 and the signature in
// the block at 0xFE00, so four of the blocks hold something to send.
Bytes UpdImage(const std::string& version, uint16_t signature, uint8_t fill, uint8_t core = 0xFF) {
  Bytes image(UPD_IMAGE_SIZE, 0xFF);
  std::fill(image.begin(), image.begin() + 0x600, fill);  // two blocks and a part of a third
  // Zeroes the whole version field first: "V4.2.07" fills seven of the eight bytes, and the eighth
  // must end the text instead of holding the fill byte.
  std::fill_n(image.begin() + 8, 8, 0);
  std::copy(version.begin(), version.end(), image.begin() + 8);
  // The signature is stored low byte first, independent of the host's byte order.
  image[0xFFF0] = static_cast<uint8_t>(signature);
  image[0xFFF1] = static_cast<uint8_t>(signature >> 8);
  image[0xFFF4] = core;
  return image;
}

// A probe's firmware on map 133, as far as the tool sees it.
struct UpdFakeProbe {
  // The configuration block that the tool reads. The tests use byte 0 for flags, 4 to 7 for the
  // probe's id, 8 to 11 for the FPGA revision, 16 for the probe's revision, 20 and 28 for the boot
  // and update versions, 36 for a name and 51 for the core type.
  uint8_t config[52] = {};
  uint8_t control[24] = {};
  // Goes into the expected unlock word. Changing it in a test makes the probe reject the word the
  // tool computes.
  uint32_t constant = JOU_PROBE_UNLOCK_CONSTANT;
  bool unlocked = false;
  // The flash areas, indexed by the number a command carries: 1 takes the main firmware, 2 the
  // FPGA image and 3 the alternate firmware. They start out erased.
  Bytes areas[4] = {Bytes(UPD_IMAGE_SIZE, 0xFF), Bytes(UPD_IMAGE_SIZE, 0xFF), Bytes(UPD_IMAGE_SIZE, 0xFF),
                    Bytes(UPD_IMAGE_SIZE, 0xFF)};
  // The two transfer buffers: block collects the 512-byte pieces of the block method at their
  // offsets, sent collects the 16-byte pieces of the sector method in order of arrival.
  Bytes block, sent;
  bool blockOpen = false;
  uint32_t sector = 0;
  std::vector<uint32_t> trace;  // the command addresses
  // Command writes per address, counted before the lock is checked, so a refused command is
  // counted as well. Reads and control writes are not.
  std::map<uint32_t, int> counts;
  // The area number of each finished block transfer, in order. The sector method leaves no entry,
  // so this also tells which method was used.
  std::vector<uint32_t> finishes;
  // Runs at the end of a restart, so a test can let the probe come back changed, for example with
  // a lower revision.
  std::function<void(UpdFakeProbe&)> onRestart;

  UpdFakeProbe(uint32_t id, unsigned revision, const char* boot = "V1.6.00", const char* update = "V4.0.00") {
    config[0] = 0x02;
    std::memcpy(config + 4, &id, 4);
    config[16] = static_cast<uint8_t>(revision);
    std::strncpy(reinterpret_cast<char*>(config + 20), boot, 8);
    std::strncpy(reinterpret_cast<char*>(config + 28), update, 8);
    // Fifteen bytes from offset 36 end at byte 50, so the core type in byte 51 stays 0 unless a
    // test sets it.
    std::strncpy(reinterpret_cast<char*>(config + 36), "SIM CORE", 15);
  }
  uint32_t Id() const {
    uint32_t id;
    std::memcpy(&id, config + 4, 4);
    return id;
  }
  // A restart locks the probe again. The tool therefore has to unlock it once more before the next
  // flash command, for instance between the main and the alternate image.
  void Restart() {
    unlocked = false;
    blockOpen = false;
    sector = 0;
    if (onRestart) onRestart(*this);
  }
  // Plays the probe's side of one exchange and returns the error word, 0 for success. It looks at
  // the first entry of the list and refuses other maps. Reads and control writes work on a locked
  // probe; the flash commands do not.
  zan_error_word Handle(zan_list* list) {
    zan_transaction& t = list->entries[0];
    if (t.map != UPD_MAP) return ZAN_ERR_DEVICE_ACCESS;
    auto* data = static_cast<uint8_t*>(t.data);
    // Operation 8 copies from the probe into the caller's buffer; whatever else arrives is handled
    // as a write.
    if (t.operation == 8) {
      if (t.address == UPD_CONFIG_ADDRESS)
        std::memcpy(data, config, t.count);
      else if (t.address == UPD_CONTROL_ADDRESS)
        std::memcpy(data, control, t.count);
      else
        return ZAN_ERR_DEVICE_DATA;
      return 0;
    }
    if (t.address == UPD_CONTROL_ADDRESS) {
      std::memcpy(control, data, t.count);
      uint32_t word;
      std::memcpy(&word, control + 4, 4);
      const uint32_t id = Id();
      // The expected word is the id rotated left by 7 bits, XORed with the inverted id and the
      // constant. For id 0xC0FFEE the rotation gives 0x607FF700 and the inverse is 0xFF3F0011,
      // together 0x9F40F711 before the constant goes in. Each control write sets the flag anew, so
      // a wrong word also locks an open probe.
      unlocked = word == (((id << 7) | (id >> 25)) ^ ~id ^ constant);
      return 0;
    }
    trace.push_back(t.address);
    ++counts[t.address];
    // The first four data bytes serve as the argument, such as the area number; shorter data
    // leaves it 0.
    uint32_t arg = 0;
    if (t.count >= 4) std::memcpy(&arg, data, 4);
    // Accepted even while locked, so this test has to stand before the check of the lock.
    if (t.address == 0x100) return 0;
    if (t.address == 0) return ZAN_ERR_DEVICE_ACCESS;
    if (!unlocked) return ZAN_ERR_DEVICE_ACCESS;
    switch (t.address) {
      case 0xF000:
        return 0;
      case 0xF100:
        // Choosing an area also drops the bytes collected so far; otherwise a second image would
        // be appended to the first.
        sector = arg, sent.clear();
        return 0;
      case 0xF200:
        std::fill(areas[sector].begin(), areas[sector].end(), 0xFF);
        return 0;
      case 0xF300:
        sent.insert(sent.end(), data, data + 16);
        return 0;
      case 0xF400:
        // Programming can only clear bits, as in real flash. Over erased 0xFF bytes the AND yields
        // the data itself; without the erase before it, old and new content would mix and the area
        // comparison would fail.
        for (size_t i = 0; i < sent.size() && i < UPD_IMAGE_SIZE; ++i) areas[sector][i] &= sent[i];
        return 0;
      case 0xF600:
        // The first four bytes of the FPGA image become the revision that the probe reports from
        // then on.
        if (sector == 2) std::memcpy(config + 8, areas[2].data(), 4);
        Restart();
        return 0;
      case 0xF800:
        // Below revision 7 the block method is refused, which leaves the sector method for such
        // probes.
        if (config[16] < 7) return ZAN_ERR_DEVICE_ACCESS;
        // The buffer starts erased, so a block that is never sent ends up as 0xFF. This is what
        // lets the tool leave out erased blocks and still produce the complete image.
        block.assign(UPD_IMAGE_SIZE, 0xFF);
        blockOpen = true;
        return 0;
      // The data holds a 16-bit offset at byte 2 and 512 bytes of content from byte 4, so the
      // blocks may arrive in any order and with gaps.
      case 0xF900: {
        uint16_t offset;
        std::memcpy(&offset, data + 2, 2);
        std::memcpy(block.data() + offset, data + 4, 512);
        return 0;
      }
      case 0xFA00:
        finishes.push_back(arg);
        // The whole area is replaced at once, with no separate erase and no AND as in the sector
        // method.
        areas[arg] = block;
        // The probe now reports the version text found at offset 8 of the new image, so a later
        // read of the configuration shows the update.
        if (arg == 1 || arg == 0) std::memcpy(config + 28, block.data() + 8, 8);
        if (arg == 2) std::memcpy(config + 8, block.data(), 4);
        Restart();
        return ZAN_ERR_DEVICE_ACCESS;  // the probe leaves before it answers
    }
    return ZAN_ERR_DEVICE_ACCESS;
  }
};

// Joins the tool's state to a fake client table, scripted probes and a recording dialog. Tests add
// a server and its probes, run an update through Firmware or Fpga, then compare the probe's areas
// and counters with the log and the boxes.
class UpdCore : public ::testing::Test {
 public:
  perftest::FakeApi fake;
  UpdScriptUi ui;
  upd_state s;
  // The position in this list is the port instance a probe answers for. Holding them by pointer
  // keeps the references returned by Probe valid while more are added, until the list is cleared.
  std::vector<std::unique_ptr<UpdFakeProbe>> probes;
  TempDir dir;
  std::vector<uint32_t> sleeps;
  std::vector<std::string> killed;
  int startsAsked = 0;
  int serversAfterStart = -1;  // the poll after which a started server shows; -1 never

  // The functions put into the client table capture nothing, so they reach the running fixture
  // through this pointer. It is set in the constructor and cleared in the destructor, which allows
  // one fixture at a time.
  static UpdCore*& Current() {
    static UpdCore* t = nullptr;
    return t;
  }
  UpdCore() {
    Current() = this;
    fake.table.table_version = 3;
    // Sleeps are recorded and not slept: tests can count the pauses, and forty polls of 100 ms
    // take no real time.
    fake.table.sleep_ms = [](uint32_t ms) { Current()->sleeps.push_back(ms); };
    // The port's instance selects the probe. A port with no probe behind it answers with an access
    // error, as in the case with one port and no probe. The result is ORed into the caller's error
    // word, so an error already there is kept.
    fake.table.exchange_list = [](zan_port* p, zan_list* list, zan_error_word* e) {
      const unsigned instance = perftest::FakeApi::Of(p).instance;
      auto& all = Current()->probes;
      *e |= instance < all.size() ? all[instance]->Handle(list) : ZAN_ERR_DEVICE_ACCESS;
    };
    fake.table.get_zan_startable_servers = [](const char*, zan_server_list* list, zan_error_word*) {
      *list = zan_server_list{};
      list->count = 1;
      zan_set_text(list->servers[0].name, "JTAG over Sorbin");
    };
    // Starting is merely counted. No server appears unless the test adds one, so the waiting can
    // be tested with and without success.
    fake.table.start_server = [](const zan_server_info*, uint32_t, zan_error_word*) { ++Current()->startsAsked; };
    s.ui = &ui;
    s.loader = [this](zan_error_word&) { return &fake.table; };
    // Records the name and reports success without touching a real process. Assigning a new
    // upd_state drops this hook along with the loader and the dialog, so the tests that do so must
    // set them again.
    s.kill = [this](uint32_t, const std::string& name) {
      killed.push_back(name);
      return 0;
    };
    s.settings.wait_ms = 5;
  }
  ~UpdCore() override { Current() = nullptr; }

  // The default version 1.16 is one that connects without asking for the server to be stopped. The
  // port count should match the probes added, unless a mismatch is what the test wants.
  perftest::FakeServer& Server(uint8_t major = 1, uint8_t minor = 16, int ports = 1) {
    perftest::FakeServer& server = fake.AddServer("JTAG over Sorbin");
    server.info.server_version[0] = major;
    server.info.server_version[1] = minor;
    server.info.port_count[ZAN_PORT_USB] = static_cast<uint8_t>(ports);
    return server;
  }
  UpdFakeProbe& Probe(uint32_t id = 0xC0FFEE, unsigned revision = 7) {
    probes.push_back(std::make_unique<UpdFakeProbe>(id, revision));
    return *probes.back();
  }
  // A container: header, block 1 the main image, 2 and 3 FPGA images, 4 the alternate.
  std::string Container(const std::string& name, const Bytes& main, const Bytes& fpga1, const Bytes& fpga2,
                        const Bytes* alternate, uint8_t fpgaBits = 3) {
    Bytes file(32, 0);
    const uint32_t w[2] = {UPD_CONTAINER_WORD0, UPD_CONTAINER_WORD1};
    std::memcpy(file.data(), w, 8);
    // Byte 10 carries the FPGA bits and byte 11 tells whether block 4 is a real alternate image.
    file[10] = fpgaBits;
    file[11] = alternate ? 1 : 0;
    // Without an alternate the main image is repeated as block 4, so the file keeps its size and
    // just the header byte tells the two kinds apart.
    for (const Bytes* b : {&main, &fpga1, &fpga2, alternate ? alternate : &main})
      file.insert(file.end(), b->begin(), b->end());
    return dir.Write(name, std::string(file.begin(), file.end()));
  }
  std::string Plain(const std::string& name, const Bytes& content) {
    return dir.Write(name, std::string(content.begin(), content.end()));
  }
  // Runs a whole firmware update on the current state. Connecting and unlocking are left to the
  // tool, so a test needs no upd_connect before it.
  void Firmware(const std::string& path) {
    s.firmware_selected = true;
    s.firmware_path = path;
    upd_firmware_update(s);
  }
  void Fpga(const std::string& path) {
    s.fpga_selected = true;
    s.fpga_path = path;
    upd_fpga_update(s);
  }
};

TEST_F(UpdCore, ConnectionFindsUnlocksAndChoosesTheProbe) {
  Server();
  UpdFakeProbe& p = Probe();
  ASSERT_TRUE(upd_connect(s, false, UPD_KIND_DEFAULT, true));
  EXPECT_TRUE(s.connected);
  EXPECT_TRUE(p.unlocked);
  EXPECT_EQ(s.port_type, ZAN_PORT_USB);  // the box server offers its probes as type 4
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 500u), 4);
  EXPECT_FALSE(s.stop_server);
  // Connected: a second call does nothing; with the reconnect flag it reads and unlocks again.
  p.unlocked = false;
  // The test has cleared the probe's flag behind the tool's back. That it stays false shows the
  // second call sent no unlock word.
  ASSERT_TRUE(upd_connect(s, false, UPD_KIND_DEFAULT, true));
  EXPECT_FALSE(p.unlocked);
  ASSERT_TRUE(upd_connect(s, true, UPD_KIND_DEFAULT, true));
  EXPECT_TRUE(p.unlocked);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(UpdCore, ServerVersionsPortsAndProbeChoice) {
  struct Case {
    uint8_t major, minor;
    int ports, probes;
    uint32_t wantedId;
    const char* box;  // null: connects
    bool stopFlag;
  } cases[] = {
      {1, 2, 1, 1, 0, "(15) ZAN server version missmatch", false},
      {1, 3, 1, 1, 0, nullptr, true},
      {1, 7, 1, 1, 0, nullptr, true},
      {1, 16, 1, 1, 0, nullptr, false},
      {1, 16, 0, 0, 0, "(14) ZAN server port missmatch", false},
      {1, 16, 2, 2, 0, "Not able to identify device, please update one by one!", false},
      {1, 16, 2, 2, 0x200, nullptr, false},
      {1, 16, 1, 0, 0, "No device found, check connection!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " ports " + std::to_string(c.ports));
    fake.servers.clear();
    probes.clear();
    ui.boxes.clear();
    // A state left connected by the case before would make upd_connect return at once, so each
    // case starts with a new one.
    s = upd_state{};
    s.ui = &ui;
    s.loader = [this](zan_error_word&) { return &fake.table; };
    s.settings.probe_id = c.wantedId;
    Server(c.major, c.minor, c.ports);
    // The ids are 0x100 and 0x200, so the case that asks for 0x200 proves the choice goes by id
    // and does not simply take the first probe.
    for (int i = 0; i < c.probes; ++i) Probe(0x100 * (i + 1));
    const bool ok = upd_connect(s, false, UPD_KIND_DEFAULT, true);
    EXPECT_EQ(ok, c.box == nullptr);
    if (c.box) {
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0], std::make_pair(std::string(c.box), std::string(UPD_CAPTION)));
    } else {
      EXPECT_EQ(upd_config_probe_id(s), c.wantedId ? c.wantedId : 0x100u);
      EXPECT_EQ(s.stop_server, c.stopFlag);
      EXPECT_EQ(s.version_17, c.minor == 7);
    }
  }
}

TEST_F(UpdCore, AMissingServerIsStartedAndWaitedForAtMostFourSeconds) {
  // The server never shows: 40 polls of 100 ms, then message (2).
  EXPECT_FALSE(upd_connect(s, false, UPD_KIND_DEFAULT, true));
  EXPECT_EQ(startsAsked, 1);
  // 40 polls of 100 ms make the four seconds.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100u), 40);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].first, "(2) ZAN server not found - check ZAN Installation");

  // It shows after the third poll.
  sleeps.clear();
  ui.boxes.clear();
  Probe();
  fake.table.sleep_ms = [](uint32_t ms) {
    UpdCore& t = *Current();
    t.sleeps.push_back(ms);
    // The sleep just recorded is part of the count, so the server appears during the third poll.
    // Testing for equality adds it once, not again on later sleeps.
    if (ms == 100 && std::count(t.sleeps.begin(), t.sleeps.end(), 100u) == 3) t.Server();
  };
  EXPECT_TRUE(upd_connect(s, false, UPD_KIND_DEFAULT, true));
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100u), 3);
  EXPECT_TRUE(ui.boxes.empty());

  // No library: message (1).
  upd_state none;
  none.ui = &ui;
  none.loader = [](zan_error_word&) { return nullptr; };
  // Uses a state of its own, because the fixture's is connected by now and would never reach the
  // loader.
  EXPECT_FALSE(upd_connect(none, false, UPD_KIND_DEFAULT, true));
  EXPECT_EQ(ui.boxes.back().first, "(1) ZAN_API not found - check ZAN Installation");
}

TEST_F(UpdCore, BlockMethodSkipsErasedBlocksAndWritesTheAlternate) {
  Server();
  UpdFakeProbe& p = Probe();
  const Bytes main = UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x11),
              alt = UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x22);
  Firmware(Container("fw.img", main, Bytes(UPD_IMAGE_SIZE, 0xFF), Bytes(UPD_IMAGE_SIZE, 0xFF), &alt));
  EXPECT_TRUE(s.success);
  // The main image goes first, then the alternate. The probe restarts and locks itself after each
  // finish, so the second entry also proves that the tool connected and unlocked again, and that
  // it took the error answer to a finish as normal.
  EXPECT_EQ(p.finishes, (std::vector<uint32_t>{1, 3}));
  // The complete image matches although four blocks were sent, since the left-out ones are erased
  // in the probe's buffer too.
  EXPECT_EQ(p.areas[1], main);
  EXPECT_EQ(p.areas[3], alt);
  EXPECT_EQ(p.counts[0xF900], 2 * 4);  // three data blocks and the signature block of each image
  EXPECT_EQ(p.counts[0xF300], 0);
  // Each finish takes 100 steps with a sleep of 80 ms, so two images give 200 of both.
  EXPECT_EQ(ui.steps, 200);  // the finish's progress, twice
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 80u), 200);
  EXPECT_TRUE(ui.Logged("Firmware update is started.", UPD_NAVY));
  EXPECT_TRUE(ui.Logged("Update file:         fw.img", UPD_BLACK));
  EXPECT_TRUE(ui.Logged("Update to version:   V4.2.07", UPD_BLACK));
  EXPECT_TRUE(ui.Logged("Firmware update succeeded", UPD_GREEN));
  EXPECT_TRUE(ui.Logged("Close connection.", UPD_GREY));
  EXPECT_TRUE(ui.Boxed("Continue Update?"));
  EXPECT_TRUE(ui.Boxed("Firmware successfully updated"));
  EXPECT_EQ(upd_color_rgb(UPD_GREEN).green, 96);
}

TEST_F(UpdCore, SectorMethodAndTheFallbackAfterARevisionDrop) {
  const Bytes main = UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x33),
              alt = UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x44);
  const Bytes erased(UPD_IMAGE_SIZE, 0xFF);
  {
    Server();
    UpdFakeProbe& p = Probe(0xC0FFEE, 6);
    p.config[0] = 0;  // no update area: no restarts around the open, the boot firmware counts
    std::strcpy(reinterpret_cast<char*>(p.config + 20), "V4.0.00");
    Firmware(Container("fw.img", main, erased, erased, nullptr));
    EXPECT_TRUE(s.success);
    // 4096 pieces of 16 bytes are 65536 bytes: the sector method sends the whole image, erased
    // stretches included.
    EXPECT_EQ(p.counts[0xF300], 4096);
    EXPECT_EQ(p.areas[1], main);
    EXPECT_TRUE(p.finishes.empty());
    EXPECT_TRUE(ui.Logged("Updating firmware......", UPD_GREEN));
    EXPECT_TRUE(ui.Logged("Firmware update succeeded.", UPD_GREEN));
    EXPECT_TRUE(ui.Boxed("Flash update successfully finished"));
    EXPECT_FALSE(killed.empty());  // revision 6 ends the server process
  }
  fake.servers.clear();
  probes.clear();
  s = upd_state{};
  s.ui = &ui;
  s.loader = [this](zan_error_word&) { return &fake.table; };
  s.kill = [](uint32_t, const std::string&) { return 0; };
  Server();
  UpdFakeProbe& p = Probe(0xC0FFEE, 7);
  p.config[0] = 0;
  std::strcpy(reinterpret_cast<char*>(p.config + 20), "V4.0.00");
  // The probe returns from the first finish with revision 6. The tool has to read the
  // configuration again and switch methods, as the block method would now be refused.
  p.onRestart = [](UpdFakeProbe& probe) { probe.config[16] = 6; };
  Firmware(Container("fw.img", main, erased, erased, &alt));
  EXPECT_TRUE(s.success);
  EXPECT_EQ(p.finishes, (std::vector<uint32_t>{1}));
  EXPECT_EQ(p.areas[1], main);
  EXPECT_EQ(p.areas[3], alt);
  // One image's worth of pieces: the alternate went by the sector method, the main image by the
  // block method.
  EXPECT_EQ(p.counts[0xF300], 4096);
  EXPECT_TRUE(ui.Logged("Updating alternate firmware......", UPD_GREEN));
}

// Each case changes one thing about a good update and names the outcome: success or not, the areas
// finished and a message. Where several checks would apply, the expected message also fixes their
// order, so moving a check in the tool can break a case here.
TEST_F(UpdCore, FirmwareChecksAndQuestions) {
  const Bytes erased(UPD_IMAGE_SIZE, 0xFF);
  const Bytes good = UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x55);
  struct Case {
    const char* name;
    Bytes main;
    bool alternate;
    std::function<void(upd_settings&, UpdFakeProbe&)> setup;
    bool success;
    std::vector<uint32_t> finishes;
    const char* message;  // a box or a log line that must show
  } cases[] = {
      {"no alternate without header bit", good, false, nullptr, true, {1}, "Firmware update succeeded"},
      {"nogel", good, true, [](upd_settings& g, UpdFakeProbe&) { g.nogel = true; }, true, {1}, nullptr},
      {"1601: below V4.0.00 before any signature check",
       UpdImage("V1.6.01", 0, 0x55),
       false,
       nullptr,
       false,
       {},
       "Update requires at least firmware version V4.0.00!"},
      {"unsigned image above 1601",
       UpdImage("V4.6.02", 0, 0x55),
       false,
       nullptr,
       false,
       {},
       "Not a valid update file!"},
      {"boot signature without -boot",
       UpdImage("V4.6.02", UPD_SIGNATURE_BOOT, 0x55),
       false,
       nullptr,
       false,
       {},
       "Not a valid update file!"},
      {"core byte for another probe",
       UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x55, 7),
       false,
       [](upd_settings&, UpdFakeProbe& p) { p.config[51] = 5; },
       false,
       {},
       "No valid update file for this device!"},
      {"core byte 0xFF", good, false, [](upd_settings&, UpdFakeProbe& p) { p.config[51] = 5; }, true, {1}, nullptr},
      {"core type 0", UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x55, 7), false, nullptr, true, {1}, nullptr},
      {"qnd standard",
       UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x55, 7),
       false,
       [](upd_settings& g, UpdFakeProbe& p) {
         // The image's core byte is 7 and the probe's is 5, which would be refused without this
         // setting.
         g.standard = true;
         p.config[51] = 5;
       },
       true,
       {1},
       nullptr},
      {"new version below 4000",
       UpdImage("V3.9.99", UPD_SIGNATURE_UPDATE, 0x55),
       false,
       nullptr,
       false,
       {},
       "Update requires at least firmware version V4.0.00!"},
      {"new version 1004",
       UpdImage("V1.0.04", UPD_SIGNATURE_UPDATE, 0x55),
       false,
       nullptr,
       false,
       {},
       "Update requires at least firmware version V1.0.05!"},
      {"current below 4000",
       good,
       false,
       [](upd_settings&, UpdFakeProbe& p) { std::strcpy(reinterpret_cast<char*>(p.config + 28), "V3.0.00"); },
       false,
       {},
       "Update requires forced batch execution!"},
      {"forced without bit 6",
       good,
       false,
       [](upd_settings& g, UpdFakeProbe& p) {
         // Force takes version V3.0.00, 3000 and thus below 4000, past the demand for a forced
         // run, so it is the following check that stops the update.
         g.force = true;
         std::strcpy(reinterpret_cast<char*>(p.config + 28), "V3.0.00");
       },
       false,
       {},
       "Update not possible due to hardware incompatibility!"},
      {"batch, no update required",
       UpdImage("V4.0.00", UPD_SIGNATURE_UPDATE, 0x55),
       false,
       [](upd_settings& g, UpdFakeProbe&) { g.batch = true; },
       true,
       {},
       "No update required!"},
      {"batch forced updates anyway",
       UpdImage("V4.0.00", UPD_SIGNATURE_UPDATE, 0x55),
       false,
       [](upd_settings& g, UpdFakeProbe&) { g.batch = g.force = true; },
       true,
       {1},
       nullptr},
      {"declined", good, false, [](upd_settings&, UpdFakeProbe&) {}, false, {}, "Continue Update?"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.servers.clear();
    probes.clear();
    // Assigned in place, so pointers to the dialog stay good while its log, boxes and queued
    // answers are emptied.
    ui = UpdScriptUi{};
    s = upd_state{};
    s.ui = &ui;
    s.loader = [this](zan_error_word&) { return &fake.table; };
    s.kill = [](uint32_t, const std::string&) { return 0; };
    Server();
    UpdFakeProbe& p = Probe();
    // Must come after the new state and the new probe, since it changes both.
    if (c.setup) c.setup(s.settings, p);
    if (std::string(c.name) == "declined") ui.answers = {false};
    const Bytes before = p.areas[1];
    const Bytes alt = UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x66);
    Firmware(Container("c.img", c.main, erased, erased, c.alternate ? &alt : nullptr));
    EXPECT_EQ(s.success, c.success);
    EXPECT_EQ(p.finishes, c.finishes);
    if (c.message) {
      // Some messages come as a box and others as a green or red line; either will do here.
      EXPECT_TRUE(ui.Boxed(c.message) || ui.Logged(c.message, UPD_GREEN) || ui.Logged(c.message, UPD_RED));
    }
    if (!c.success) {
      // A refused update must leave the area as it was, so the checks have to come before any
      // write.
      EXPECT_EQ(p.areas[1], before);
    }
    if (std::string(c.name) == "batch, no update required") {
      EXPECT_EQ(s.exit_code, 0);
      EXPECT_TRUE(ui.Logged("Close connection.", UPD_GREY));
    }
  }
}

TEST_F(UpdCore, BadInputLeavesTheProbeAsItWas) {
  Server();
  UpdFakeProbe& p = Probe();
  const Bytes erased(UPD_IMAGE_SIZE, 0xFF);
  // A file that cannot be opened.
  Firmware(dir / "missing.img");
  EXPECT_FALSE(s.success);
  EXPECT_TRUE(ui.Boxed("Could not open file: " + (dir / "missing.img")));
  // A probe that refuses the tool's unlock word.
  p.constant ^= 1;
  // With one bit of the constant flipped the unlock word no longer matches, so the probe stays
  // locked and refuses the flash commands.
  Firmware(Container("fw.img", UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x11), erased, erased, nullptr));
  EXPECT_FALSE(s.success);
  EXPECT_TRUE(ui.Boxed("An error occured while opening FLASH! Plug on/off USB device and try again!"));
  EXPECT_TRUE(ui.Logged("Flash opening error!", UPD_RED));
  for (const Bytes& area : p.areas) EXPECT_EQ(area, erased);
}

TEST_F(UpdCore, FpgaUpdates) {
  const Bytes erased(UPD_IMAGE_SIZE, 0xFF);
  Bytes fpga1(UPD_IMAGE_SIZE, 0xFF), fpga2(UPD_IMAGE_SIZE, 0xFF);
  std::fill_n(fpga1.begin(), 700, 0x12);
  std::fill_n(fpga2.begin(), 700, 0x34);
  // These two bytes at 0xFFF0 are set in the second FPGA image alone; the first stays erased
  // there.
  fpga2[0xFFF0] = 0xAF;
  fpga2[0xFFF1] = 0xEB;
  const Bytes main = UpdImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x11);
  struct Case {
    const char* name;
    uint8_t flags;
    unsigned revision;
    std::string file;  // "container" or a plain file name
    size_t size;
    bool success;
    // Expected 16-byte pieces for the sector method, 64 to each 1024 bytes, with the size rounded
    // up: 40000 bytes need 40 units or 2560 pieces. 41985 is one byte more than 41 units, so it
    // takes 42 units or 2688 pieces.
    int sends;
    const char* message;
  } cases[] = {
      {"first generation, container", 0x03, 7, "container", 0, true, 0, "FPGA update succeeded"},
      {"second generation, container", 0x8B, 7, "container", 0, true, 0, "FPGA update succeeded"},
      {"plain second generation", 0x8B, 7, "x_morv3_fpga.bin", 1000, true, 0, "FPGA update succeeded"},
      {"plain for the other generation", 0x03, 7, "MORV3_FPGA.bin", UPD_IMAGE_SIZE, false, 0,
       "Wrong FPGA image file: Rev-2 required"},
      {"no FPGA", 0x02, 7, "container", 0, false, 0, "No FPGA available"},
      {"40000 bytes", 0x01, 6, "MORV2_FPGA.bin", 40000, true, 40 * 64, "Updating FPGA..."},
      {"41985 bytes", 0x01, 6, "MORV2_FPGA.bin", 41985, true, 42 * 64, "Updating FPGA..."},
      {"firmware below 1500", 0x01, 7, "MORV2_FPGA.bin", 100, false, 0, "Firmware update required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.servers.clear();
    probes.clear();
    ui = UpdScriptUi{};
    s = upd_state{};
    s.ui = &ui;
    s.loader = [this](zan_error_word&) { return &fake.table; };
    s.kill = [](uint32_t, const std::string&) { return 0; };
    Server();
    UpdFakeProbe& p = Probe(0xC0FFEE, c.revision);
    p.config[0] = c.flags;
    if (std::string(c.name) == "firmware below 1500") std::strcpy(reinterpret_cast<char*>(p.config + 20), "V1.4.00");
    if (std::string(c.name) == "firmware below 1500") p.config[0] = 0x01;
    // 0x8B has bits of 0x88 set and expects the second image, 0x03 has none and expects the first.
    // The container holds both, so the tool must choose by the probe's flags.
    const bool second = (c.flags & 0x88) != 0;
    std::string path;
    Bytes expected = second ? fpga2 : fpga1;
    if (c.file == "container") {
      path = Container("c.img", main, fpga1, fpga2, nullptr);
    } else {
      Bytes content(c.size, 0x5A);
      path = Plain(c.file, content);
      // A plain file may be shorter than the area; the rest is expected to stay erased.
      expected.assign(UPD_IMAGE_SIZE, 0xFF);
      std::copy(content.begin(), content.end(), expected.begin());
    }
    Fpga(path);
    EXPECT_EQ(s.success, c.success);
    EXPECT_TRUE(ui.Boxed(c.message) || ui.Logged(c.message, UPD_GREEN));
    if (c.success) {
      EXPECT_EQ(p.areas[2], expected);
      EXPECT_EQ(p.counts[0xF300], c.sends);
      // Revision 7 finishes one block transfer into area 2; revision 6 uses the sector method,
      // which records no finish.
      EXPECT_EQ(p.finishes, c.revision >= 7 ? std::vector<uint32_t>{2} : std::vector<uint32_t>{});
      EXPECT_TRUE(ui.Logged("Close connection.", UPD_GREY));
    } else {
      EXPECT_EQ(p.areas[2], erased);
    }
  }
}

TEST(UpdTexts, VersionNumbersAndTheFpgaRevision) {
  // The digits are read as one number, so versions can be compared as integers: V4.0.02 becomes
  // 4002, which lies above the limit of 4000.
  EXPECT_EQ(upd_version_number("V4.0.02"), 4002);
  EXPECT_EQ(upd_version_number("V1.6.01"), 1601);
  const uint8_t rev[4] = {0x20, 0x09, 0x04, 0x30};
  // The bytes are shown as hex digits, so 0x20 prints as 20 and not as 32.
  EXPECT_EQ(upd_fpga_revision(rev), "20, 09-04-30");
}

TEST(UpdKillProcess, EndsAProcessOfThisUserByName) {
  TempDir dir;
  // The process id makes the name unique, so the test cannot end some other process that happens
  // to share it.
  const std::string name = "UpdKillTarget" + std::to_string(getpid());
  const std::string program = dir / name;
  std::filesystem::copy_file("/bin/sleep", program);
  // The copy must be executable for the start below to work.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  platform::Process p;
  ASSERT_TRUE(p.Start(program, {"30"}));
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  // The lower-case name still finds the process, so the match ignores case.
  EXPECT_EQ(upd_kill_process(lower), 0);
  // The program would run for 30 seconds, so an end within 5 comes from the kill.
  EXPECT_EQ(p.Wait(5000), WAIT_OBJECT_0);
  // The process has ended, so the same name now gives the code for not found.
  EXPECT_EQ(upd_kill_process(name), 603);
  EXPECT_EQ(upd_kill_process(""), 632);
  // 261 characters are refused with the same code as an empty name, as an invalid name and not as
  // a process that was not found.
  EXPECT_EQ(upd_kill_process(std::string(261, 'x')), 632);
}

}  // namespace
