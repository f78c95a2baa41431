// The serial port over a pty pair whose slave is pinned as COM7: line settings as stty reports
// them, transfers both ways, reads with and without time-out, the wait for input, the exclusive
// open, a vanished other end, and the bounded drain on close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "framework/header/SerialPort.h"
#include "platform/core/HResult.h"
#include "platform/registry/Registry.h"
#include "tests/support/ComponentRegistryTest.h"

namespace {

using Clock = std::chrono::steady_clock;

long Milliseconds(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class SerialPortTest : public ComponentRegistryTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, platform::devices::kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "COM7", 0, REG_SZ, reinterpret_cast<const BYTE*>(name_), strlen(name_) + 1),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  // The line settings as stty reports them, asked on the test's own descriptor of the slave (an
  // open of the device would be refused while the port holds it).
  std::string Stty() const {
    const std::string command = "stty -a <&" + std::to_string(slave_);
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      std::array<char, 512> chunk{};
      while (fgets(chunk.data(), chunk.size(), pipe)) text += chunk.data();
      pclose(pipe);
    }
    return " " + text + " ";
  }
  // A word of stty's report, or (with spaces) a phrase in it.
  static bool Has(const std::string& text, const std::string& word) {
    if (word.find(' ') != std::string::npos) return text.find(word) != std::string::npos;
    std::string token;
    for (char c : text + " ") {
      if (c == ' ' || c == '\n' || c == ';') {
        if (token == word) return true;
        token.clear();
      } else {
        token += c;
      }
    }
    return false;
  }
  // Waits (bounded) until the port holds count input bytes.
  static bool WaitInput(CommDev::CSerPortWin32& port, DWORD count) {
    const auto start = Clock::now();
    while (port.GetInputCount() < count) {
      if (Milliseconds(start) > 5000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  int master_ = -1, slave_ = -1;
  char name_[128] = {};
};

TEST_F(SerialPortTest, LineSettingsAsTheSystemSeesThem) {
  CommDev::CSerPortWin32 port;
  ASSERT_TRUE(port.Open(7, 9600, 1000, 1000, 0, 0)) << port.GetLastError();
  struct Step {
    const char* what;
    std::function<int()> change;
    std::vector<const char*> words;
  };
  const Step steps[] = {
      {"open", [] { return TRUE; }, {"speed 9600 baud", "cs8", "-parenb", "-cstopb"}},
      {"115200", [&] { return port.SetBaudRate(115200); }, {"speed 115200 baud", "cs8", "-parenb"}},
      // A pty keeps no parity enable of its own (its driver clears it), so its report shows the
      // kind of parity only.
      {"odd", [&] { return port.SetParity(1); }, {"parodd", "-cmspar"}},
      {"even", [&] { return port.SetParity(2); }, {"-parodd", "-cmspar"}},
      {"mark", [&] { return port.SetParity(3); }, {"parodd", "cmspar"}},
      {"space", [&] { return port.SetParity(4); }, {"-parodd", "cmspar"}},
      {"two stop bits", [&] { return port.SetStopBits(2); }, {"cstopb", "cs8"}},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(step.change()) << step.what;
    const std::string text = Stty();
    for (const char* word : step.words) EXPECT_TRUE(Has(text, word)) << step.what << ": " << word << " in" << text;
  }
  EXPECT_EQ(port.GetBaudRate(), 115200u);
  EXPECT_TRUE(port.SetBaudRate(115200));  // the same rate: nothing to do
  // Open on an open port changes nothing, whatever it is given.
  EXPECT_TRUE(port.Open(7, 300, 10, 10, 0, 0));
  EXPECT_EQ(port.GetBaudRate(), 115200u);
  EXPECT_EQ(port.GetTransferTime(100), (100u * 12000 / 115200) * 2 + 10);
  EXPECT_EQ(port.GetByteTime(), 2u);
  CommDev::COMMPROP properties{};
  EXPECT_TRUE(port.GetProperties(properties));
  // One and a half stop bits with 8 data bits is refused, and the port is closed.
  EXPECT_FALSE(port.SetStopBits(1));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetTransferTime(100), 0u);
  EXPECT_EQ(port.GetByteTime(), 0u);
  EXPECT_TRUE(port.Close());  // harmless when closed
}

// The time allowed for a transfer: twice the time of 12 bits a byte plus 10 ms, counted beyond
// 32 bits in between and held at the largest time when it does not fit.
TEST_F(SerialPortTest, TransferTimesOfLargeCounts) {
  CommDev::CSerPortWin32 port;
  ASSERT_TRUE(port.Open(7, 9600, 1000, 1000, 0, 0)) << port.GetLastError();
  struct Case {
    DWORD baud, count, milliseconds;
  } cases[] = {
      {9600, 1, 12},
      {9600, 100, 260},
      {9600, 357914, 894794},          // count x 12000 passes 32 bits
      {9600, 0xFFFFFFFF, 0xFFFFFFFF},  // about 124 days: the largest time
      {115200, 0xFFFFFFFF, 894784862},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(port.SetBaudRate(c.baud));
    EXPECT_EQ(port.GetTransferTime(c.count), c.milliseconds) << c.count << " bytes at " << c.baud;
  }
}

TEST_F(SerialPortTest, TransfersBothWays) {
  CommDev::CSerPortWin32 port;
  ASSERT_TRUE(port.Open(7, 115200, 1000, 1000, 0, 0));
  std::vector<BYTE> out(65536), in;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<BYTE>(i * 7 + (i >> 8));
  std::thread drain([&] {
    std::vector<BYTE> chunk(4096);
    while (in.size() < out.size()) {
      const ssize_t n = read(master_, chunk.data(), chunk.size());
      if (n <= 0) break;
      in.insert(in.end(), chunk.begin(), chunk.begin() + n);
    }
  });
  DWORD written = 0;
  EXPECT_TRUE(port.Write(static_cast<DWORD>(out.size()), out.data(), &written));
  EXPECT_EQ(written, out.size());
  drain.join();
  EXPECT_EQ(in, out);

  std::thread feed([&] {
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = write(master_, out.data() + done, std::min<size_t>(1000, out.size() - done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  });
  std::vector<BYTE> back(out.size());
  DWORD total = 0;
  while (total < back.size()) {
    DWORD read = 0;
    ASSERT_TRUE(port.Read(static_cast<DWORD>(back.size() - total), back.data() + total, &read, 2000));
    if (read == 0) break;
    total += read;
  }
  feed.join();
  EXPECT_EQ(total, back.size());
  EXPECT_EQ(back, out);
  EXPECT_FALSE(port.Write(0, out.data(), &written));  // count 0
}

TEST_F(SerialPortTest, ReadsWaitsAndTheOtherEnd) {
  CommDev::CSerPortWin32 port;
  ASSERT_TRUE(port.Open(7, 9600, 1000, 1000, 0, 0));
  BYTE buffer[100] = {};
  DWORD read = 99;
  // Time-out 0: only what waits, here nothing.
  EXPECT_TRUE(port.Read(sizeof buffer, buffer, &read, 0));
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(write(master_, "hello", 5), 5);
  ASSERT_TRUE(WaitInput(port, 5));
  EXPECT_TRUE(port.Read(sizeof buffer, buffer, &read, 0));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "hello");
  // A read that times out hands out fewer bytes and succeeds.
  ASSERT_EQ(write(master_, "abc", 3), 3);
  EXPECT_TRUE(port.Read(10, buffer, &read, 30));
  EXPECT_EQ(read, 3u);

  // 100 bytes at 9600 baud: the transfer time is 260 ms; nothing comes.
  const auto start = Clock::now();
  EXPECT_EQ(port.WaitForInput(100, 0), 0u);
  EXPECT_GE(Milliseconds(start), 250);
  EXPECT_GE(port.GetLastWait(), 260u);
  EXPECT_FALSE(port.WaitForRxChar(10));
  ASSERT_EQ(write(master_, "z", 1), 1);
  EXPECT_TRUE(port.WaitForRxChar(2000));
  EXPECT_TRUE(port.Purge(TRUE, TRUE));
  port.SetDTR(TRUE);  // a pty has no modem lines: nothing happens, nothing breaks
  port.SetRTS(FALSE);
  EXPECT_TRUE(port.IsOpen());

  // A second open of the same port is refused while the first holds it.
  CommDev::CSerPortWin32 second;
  EXPECT_FALSE(second.Open(7, 9600, 1000, 1000, 0, 0));
  EXPECT_EQ(second.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(second.IsOpen());

  // The other end goes away: the wait for input ends on it with the broken line as the last
  // error, and the next read fails and closes the port.
  close(master_);
  master_ = -1;
  port.SetLastError(0);
  EXPECT_EQ(port.WaitForInput(100, 60000), 0u);
  EXPECT_EQ(port.GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_FALSE(port.Read(10, buffer, &read, 100));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetLastError(), ERROR_BROKEN_PIPE);
}

TEST_F(SerialPortTest, PortsThatDoNotExist) {
  CommDev::CSerPortWin32 port;
  EXPECT_FALSE(port.Open(250, 9600, 1000, 1000, 0, 0));  // no such number
  EXPECT_EQ(port.GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(port.IsOpen());
  BYTE byte = 0;
  DWORD read = 0;
  EXPECT_FALSE(port.Read(1, &byte, &read, 0));
  EXPECT_FALSE(port.Purge(TRUE, TRUE));
  EXPECT_EQ(port.WaitForInput(1, 10), 0u);
  // A pinned name whose device is gone.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, platform::devices::kSerialPortsKey, 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  const char* gone = "/dev/pts/no-such-pty";
  RegSetValueEx(key, "COM9", 0, REG_SZ, reinterpret_cast<const BYTE*>(gone), strlen(gone) + 1);
  RegCloseKey(key);
  EXPECT_EQ(platform::devices::ComPortPath(9), gone);
  EXPECT_FALSE(port.Open(9, 9600, 1000, 1000, 0, 0));
  EXPECT_EQ(port.GetLastError(), ERROR_FILE_NOT_FOUND);
  // Pinned numbers are kept; the others number the system's serial ttys from the lowest free.
  for (auto& [number, path] : platform::devices::ComPorts()) {
    if (path == name_) {
      EXPECT_EQ(number, 7u);
    }
    EXPECT_GT(number, 0u);
  }
}

TEST_F(SerialPortTest, CloseGivesUndrainedOutputFiveSeconds) {
  CommDev::CSerPortWin32 port;
  ASSERT_TRUE(port.Open(7, 115200, 1000, 1000, 0, 0));
  // Fill the line until it takes no more: nobody reads the other end.
  fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
  // The pty moves data to the other end's buffer in the background: fill until the line has
  // taken nothing for a while.
  std::vector<BYTE> block(4096, 0x55);
  for (int quiet = 0; quiet < 5;) {
    if (write(slave_, block.data(), block.size()) > 0) {
      quiet = 0;
      continue;
    }
    ++quiet;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto start = Clock::now();
  EXPECT_TRUE(port.Close());
  const long waited = Milliseconds(start);
  EXPECT_GE(waited, 5000);
  EXPECT_LT(waited, 15000);
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
