// Two users on one board: two krvhost program runs on the same JTAG board, the second started at
// the same moment as the first or at a later point of the first's job. The device access server
// serves one program at a time: the first job's image is exact, and the second either ran after
// it (its image then exact) or was refused as "in use"; never both failed, and never a flash that
// holds neither image. And the board lost under a running flash driver ends the job at once.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/mainjob/ShippedBoard.h"
#include "tests/support/ProcessRig.h"

namespace shipped_test {
namespace {

// When the second run starts: with the first (`shows` null), or once the board's state line
// shows a text, or (`past`) once it has shown the text and no longer does.
struct Offset {
  const char* name;
  const char* shows;
  bool past;
};

constexpr const char* kErasing = " drv_running=SectorErase";

// A point before the first's connect (the probe opened, say) does not make the first the one that
// gets the board: the same moment stands for all of them.
constexpr Offset kOffsets[] = {
    {"the same moment", nullptr, false},
    {"the first's flash driver erases", kErasing, false},
    {"the first's flash driver has erased", kErasing, true},
};

class SharedBoardTest : public ShippedBoardTest {
 protected:
  // Whether the board's state line shows `text` now.
  bool Shows(const char* text) { return Control("state").find(text) != std::string::npos; }

  // Starts krvsim on the generated board with a slow sector erase (2 s), so that another run's
  // connect, or the board's loss, can meet the flash driver at work: a copy of the board's file
  // beside the driver image the build wrote.
  void StartSlowBoard() {
    const std::string boardFile = Share() + "/sim/" + Name() + ".ini";
    std::string board = mainjob_test::ReadFile(boardFile);
    const size_t erase = board.find("\nsector_erase_ms=");
    ASSERT_NE(erase, std::string::npos) << boardFile;
    board.replace(erase + 1, board.find('\n', erase + 1) - erase - 1, "sector_erase_ms=2000");
    const size_t image = board.find("\nimage=");
    ASSERT_NE(image, std::string::npos) << boardFile;
    board.insert(image + 7, Share() + "/sim/");
    const std::string slowBoard = root_.Path() + "/" + Name() + "-slow-erase.ini";
    std::ofstream(slowBoard) << board;
    StartBoard(slowBoard);
  }

  HostResult ProgramIn(const std::string& folder, const std::string& image) {
    std::filesystem::create_directories(folder);
    return krvtest::RunProgramIn({KRV_BIN_DIR "/krvhost", "-t", Cfg(), "program", image}, folder);
  }
};

TEST_P(SharedBoardTest, OneJobAtATime) {
  ASSERT_NO_FATAL_FAILURE(StartSlowBoard());
  uint32_t base = 0;
  const std::string before = FlashDump(&base);
  ASSERT_FALSE(before.empty());
  uint32_t lowest = 0;
  ObjcopyImage(base + static_cast<uint32_t>(before.size()), &lowest);
  // Two small images of the same addresses (where the board's example starts), each a pattern of
  // its own.
  constexpr size_t kSize = 4096, kRecord = 128;
  std::string images[2], paths[2];
  for (int k = 0; k < 2; ++k) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    for (size_t at = 0; at < kSize; at += kRecord) {
      std::vector<uint8_t> bytes(kRecord);
      for (size_t i = 0; i < kRecord; ++i) bytes[i] = static_cast<uint8_t>((at + i) * (k ? 7 : 13) + (k ? 0x5A : 0x21));
      images[k].append(bytes.begin(), bytes.end());
      records.emplace_back(lowest + static_cast<uint32_t>(at), std::move(bytes));
    }
    paths[k] = root_.Path() + "/image" + std::to_string(k) + ".hex";
    std::ofstream(paths[k]) << mainjob_test::IntelHexText(records);
  }
  const size_t first = lowest - base;

  int pair = 0;
  for (const Offset& offset : kOffsets) {
    SCOPED_TRACE(std::string("second run started when ") + offset.name);
    // The images change places from pair to pair, so the flash never holds the first's image from
    // the pair before.
    const int a = pair % 2, b = 1 - a;
    const std::string folder = root_.Path() + "/pair" + std::to_string(pair++);

    HostResult runs[2];
    std::thread firstRun, secondRun;
    std::atomic<int> ready{0};
    std::atomic<bool> firstDone{false};
    if (!offset.shows) {
      // Both runs leave together once both threads stand ready.
      auto go = [&](int k, int image) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        runs[k] = ProgramIn(folder + "/" + std::to_string(k), paths[image]);
      };
      firstRun = std::thread(go, 0, a);
      secondRun = std::thread(go, 1, b);
    } else {
      firstRun = std::thread([&] {
        runs[0] = ProgramIn(folder + "/0", paths[a]);
        firstDone = true;
      });
      // The second leaves when the board shows the point, or when the first has ended before it.
      krvtest::WaitFor(
          [&, shown = false]() mutable {
            if (firstDone) return true;
            const bool now = Shows(offset.shows);
            shown = shown || now;
            return offset.past ? shown && !now : now;
          },
          60000);
      secondRun = std::thread([&] { runs[1] = ProgramIn(folder + "/1", paths[b]); });
    }
    firstRun.join();
    secondRun.join();

    const std::string flash = FlashDump(&base).substr(first, kSize);
    const bool ok[2] = {runs[0].code == 0, runs[1].code == 0};
    const std::string said = "first: exit " + std::to_string(runs[0].code) + "\n" + runs[0].out + runs[0].err +
                             "\nsecond: exit " + std::to_string(runs[1].code) + "\n" + runs[1].out + runs[1].err;
    EXPECT_TRUE(ok[0] || ok[1]) << "both failed\n" << said;
    for (int k = 0; k < 2; ++k)
      if (!ok[k]) {
        EXPECT_NE(runs[k].err.find("in use by another program"), std::string::npos) << said;
        // The lines after the cause add to it; none names another cause.
        EXPECT_EQ(runs[k].err.find("No JTAG ZAN"), std::string::npos) << said;
      }
    const bool holdsA = flash == images[a], holdsB = flash == images[b];
    EXPECT_TRUE(holdsA || holdsB) << "the flash holds neither image\n" << said;
    if (ok[0] && ok[1]) {
      // The runs followed one another; from an offset on, the second ran after the first.
      if (offset.shows) EXPECT_TRUE(holdsB) << said;
    } else {
      EXPECT_TRUE(ok[0] ? holdsA : holdsB) << "the successful job's image is not exact\n" << said;
      if (offset.shows) EXPECT_TRUE(ok[0]) << "the first job was broken\n" << said;
    }
  }
}

// The board lost while its flash driver erases (krvsim killed): the job fails at once as a failed
// driver command, not after the driver's time-out spent polling a device that no longer answers.
using BoardLostTest = SharedBoardTest;

TEST_P(BoardLostTest, BoardLostDuringTheDriverEndsTheWait) {
  ASSERT_NO_FATAL_FAILURE(StartSlowBoard());
  HostResult run;
  std::atomic<bool> done{false};
  std::thread job([&] {
    run = ProgramIn(root_.Path() + "/lost", Demo());
    done = true;
  });
  // Lost while the driver erases.
  const bool erasing = krvtest::WaitFor([&] { return done || Shows(kErasing); }, 60000);
  const bool endedBefore = done;
  sim_.Stop();
  job.join();
  ASSERT_TRUE(erasing && !endedBefore) << "the job ended before the board was lost\n" << run.out << run.err;
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_EQ(run.err.find("No response from FLASH driver"), std::string::npos) << run.err;
}

// A second program on a board whose job the first runs is refused in one line that reads the same on
// every family (only what serves the first differs), with no line after it naming another cause;
// on the JTAG boards the same holds once the broker has died.
using SecondUserTest = SharedBoardTest;

TEST_P(SecondUserTest, ASecondUserHearsTheTargetIsInUse) {
  ASSERT_NO_FATAL_FAILURE(StartSlowBoard());
  const bool serial = !sim_.serialPath.empty();
  for (const bool brokerDead : {false, true}) {
    if (brokerDead && serial) break;
    SCOPED_TRACE(brokerDead ? "the broker died while the first program holds the board" : "the broker runs");
    HostResult first;
    std::atomic<bool> done{false};
    std::thread job([&] {
      first = ProgramIn(root_.Path() + (brokerDead ? "/first-nobroker" : "/first"), Demo());
      done = true;
    });
    const bool erasing = krvtest::WaitFor([&] { return done || Shows(kErasing); }, 60000);
    // The first holds the board for as long as the second takes to be refused (on a loaded machine
    // the refusal after the broker's death, which starts a broker and a server that meets the
    // first's, takes longer than the board's own erase): its next sector erases run 10 s each (half
    // the host's time-out) until the second has ended, and then at the board's time again.
    const bool hold = !serial;
    if (hold) EXPECT_EQ(Control("fault drv-slow SectorErase 10000"), "ok");
    if (brokerDead) {
      const uint32_t broker = krvtest::BrokerPid(broker_.port);
      EXPECT_NE(broker, 0u);
      if (broker != 0) kill(static_cast<pid_t>(broker), SIGKILL);
    }
    const HostResult second = ProgramIn(root_.Path() + (brokerDead ? "/second-nobroker" : "/second"), Demo());
    const bool firstStillRan = !done;
    if (hold) EXPECT_EQ(Control("fault drv-slow SectorErase off"), "ok");
    job.join();
    ASSERT_TRUE(erasing && firstStillRan) << "the first job ended before the second was refused\n"
                                          << first.out << first.err << second.out << second.err;
    EXPECT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_NE(second.code, 0) << second.out << second.err;
    const std::string holder = serial       ? "the serial port COM"
                               : brokerDead ? "the ZAN server LOMA on this host"
                                            : "the ZAN server LOMA on port ";
    const size_t line = second.err.find("The target is in use by another program: " + holder);
    ASSERT_NE(line, std::string::npos) << second.err;
    EXPECT_EQ(krvtest::LineCount(second.err.substr(line, second.err.find('\n', line) - line + 1)), 1u);
    EXPECT_NE(second.err.find(" serves no other program until that program has ended !", line), std::string::npos)
        << second.err;
    for (const char* other : {"No JTAG ZAN", "Port error", "Failed enumerate", "not responding"})
      EXPECT_EQ(second.err.find(other), std::string::npos) << other << " contradicts the cause\n" << second.err;
  }
}

std::vector<Row> Boards(const std::vector<std::string>& names) {
  std::vector<Row> rows;
  for (const Row& row : Rows())
    if (std::find(names.begin(), names.end(), row.board) != names.end()) rows.push_back(row);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Shared, SharedBoardTest, ::testing::ValuesIn(Boards({"cm-sim", "zr2-multi"})), PrintRow);
INSTANTIATE_TEST_SUITE_P(SecondUser, SecondUserTest,
                         ::testing::ValuesIn(Boards({"cm-sim", "zr2-multi", "pemrel", "skiff-ostrelx",
                                                     "skiff-sarna-pin", "skiff-fennic-pin"})),
                         PrintRow);
INSTANTIATE_TEST_SUITE_P(Lost, BoardLostTest, ::testing::ValuesIn(Boards({"cm-sim", "zr2-multi", "skiff-ostrelx"})),
                         PrintRow);

}  // namespace
}  // namespace shipped_test
