/*
 * Drives an HDL simulator over a TCP connection with text commands, in place of a probe's command
 * buffer. Operations that need the simulator send their command while they are being queued and
 * wait for its answer, so Execute sends nothing and only reports. Command is the one path for this
 * traffic: it leaves the answer in answer_text_, from which telegrams decode their result records.
 * A failed exchange closes the connection and sets broken_, which the next Execute turns into an
 * error, because the queueing calls themselves return JQX_OK. Connect must succeed before commands
 * can reach the simulator.
 */
#include "zan/probe/JqxDevAccHdlSim.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "zan/common/ZanSocket.h"

// The hand-over between the connection thread and the caller. The thread connects; the caller
// waits a bounded time for the socket. A caller that gave up leaves `abandoned` set, and the
// thread then closes what it connected. `busy` keeps two connects from overlapping.
struct CJqxDevAccHdlSim::ConnectState {
  std::mutex m;
  std::condition_variable cv;
  bool busy = false;
  bool done = false;
  bool abandoned = false;
  int fd = -1;
};

CJqxDevAccHdlSim::~CJqxDevAccHdlSim() { Close(); }

zan_error_word CJqxDevAccHdlSim::Connect(const zan_sim_host& host) {
  Close();
  host_ = host;
  host_.host[sizeof host_.host - 1] = 0;
  if (!connect_) connect_ = std::make_shared<ConnectState>();
  std::shared_ptr<ConnectState> state = connect_;
  {
    std::lock_guard<std::mutex> lock(state->m);
    // After a timeout `busy` stays set until the abandoned thread ends, so an early retry fails
    // here.
    if (state->busy) return ZAN_ERR_FATAL;  // a connect is still under way
    state->busy = true;
    state->done = false;
    state->abandoned = false;
    state->fd = -1;
  }
  const std::string name = host_.host;
  const uint32_t port = host_.port;
  // The thread captures copies and the shared state, never `this`, so the device object may be
  // destroyed while the connect is still running.
  std::thread([state, name, port] {
    int fd = port <= 0xFFFF ? zan_connect_tcp(name.c_str(), static_cast<uint16_t>(port)) : -1;
    std::lock_guard<std::mutex> lock(state->m);
    if (state->abandoned) {
      if (fd >= 0) zan_close_socket(fd);
    } else {
      state->fd = fd;
      state->done = true;
    }
    state->busy = false;
    state->cv.notify_all();
  }).detach();

  int fd = -1;
  {
    std::unique_lock<std::mutex> lock(state->m);
    // The predicate covers a thread that finished before the wait began. Since `abandoned` is set
    // under the same lock, exactly one side ends up owning the socket.
    if (!state->cv.wait_for(lock, std::chrono::milliseconds(2000), [&] { return state->done; })) {
      state->abandoned = true;
      return ZAN_ERR_TIMEOUT;
    }
    fd = state->fd;
    state->fd = -1;
  }
  if (fd < 0) return ZAN_ERR_FATAL;
  const int one = 1, sendBuffer = static_cast<int>(kAnswerSize);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  fd_ = fd;
  broken_ = false;
  // The greeting must be one complete text that welcomes us.
  if (!ReceiveAnswer(answerTimeoutMs_) || answer_text_.find("Welcome!") == std::string::npos) {
    Break();
    // The failure is returned directly, so it must not show up again in the next Execute.
    broken_ = false;
    return ZAN_ERR_FATAL;
  }
  if (!Command("release")) {
    broken_ = false;
    return ZAN_ERR_FATAL;
  }
  return 0;
}

void CJqxDevAccHdlSim::Break() {
  zan_close_socket(fd_);
  answer_text_.clear();
  broken_ = true;
}

bool CJqxDevAccHdlSim::ReceiveAnswer(int timeoutMs) {
  answer_text_.clear();
  if (fd_ < 0) return false;
  // One answer is one text and its NUL; nothing may follow the NUL.
  char buf[kAnswerSize];
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got < sizeof buf) {
    // The deadline covers the whole answer, so data trickling in cannot extend the wait.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left < 0 || !zan_wait_readable(fd_, left)) return false;
    ssize_t n = recv(fd_, buf + got, sizeof buf - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
    const void* nul = std::memchr(buf, 0, got);
    if (nul) {
      size_t length = static_cast<size_t>(static_cast<const char*>(nul) - buf);
      // For "ok" plus NUL, got is 3 and length is 2, which passes; a fourth byte would fail the
      // answer.
      if (length + 1 != got) return false;
      answer_text_.assign(buf, length);
      return true;
    }
  }
  return false;
}

bool CJqxDevAccHdlSim::Command(const std::string& text) {
  if (fd_ < 0) return false;
  bool ok = zan_send_all(fd_, text.data(), text.size()) && ReceiveAnswer(answerTimeoutMs_);
  std::printf("%s\n%s\n", text.c_str(), answer_text_.c_str());
  std::fflush(stdout);
  // Answers carry no identifier, so after a failure a late one could be taken for the next
  // command's; dropping the connection prevents that.
  if (!ok) Break();
  return ok;
}

void CJqxDevAccHdlSim::Close() {
  if (fd_ >= 0) Command("release");
  zan_close_socket(fd_);
  answer_text_.clear();
  // Cleared last, because a failing "release" sets it through Break.
  broken_ = false;
}

uint32_t CJqxDevAccHdlSim::ClockDivisor(uint32_t, uint32_t* divisor) {
  if (divisor) *divisor = 0;
  return kClock;
}

uint32_t CJqxDevAccHdlSim::SetClock(uint32_t, uint32_t* divisor) {
  if (divisor) *divisor = 0;
  return JQX_OK;
}

// Returns the pin word last given to QueuePins; the simulator is not asked.
uint32_t CJqxDevAccHdlSim::ReadPins(uint32_t* word) {
  *word = pins_;
  return JQX_OK;
}

void CJqxDevAccHdlSim::BeginBatch() {
  CJqxDevAccFtdi::BeginBatch();
  // Telegrams add their results while being queued, so the old ones must go here and not in
  // Execute.
  results_.clear();
  answer_.clear();
  nextResult_ = 0;
}

uint32_t CJqxDevAccHdlSim::QueueClock(uint32_t, uint32_t* divisor) {
  if (divisor) *divisor = 0;
  return JQX_OK;
}

uint32_t CJqxDevAccHdlSim::QueueWaitClocks(uint32_t count, bool lineFlag) {
  // The count only decides whether to pulse: 2 and 2000 both give the same three pulses.
  if (count < 2 || lineFlag || broken_) return JQX_OK;
  return QueueIdleBits();
}

std::string CJqxDevAccHdlSim::DriveCommand(uint32_t pins) {
  auto level = [&](uint32_t bit) { return (pins >> bit) & 1 ? '1' : '0'; };
  char qlk0, qlk1, porst, testmode;
  // Bit 12 overrides the other pin bits. Without it, 0x322 gives qlk0=1, qlk1=1, porst_n=1 and
  // testmode_n=0.
  if (pins & 0x1000) {
    qlk0 = '1';
    qlk1 = '1';
    porst = 'Z';
    testmode = 'Z';
  } else {
    qlk0 = level(8);
    qlk1 = (pins & 0x20) ? level(9) : 'L';
    porst = level(1);
    testmode = level(2);
  }
  char text[96];
  std::snprintf(text, sizeof text, "drive qlk0=%c qlk1=%c porst_n=%c trst_n=%c testmode_n=%c", qlk0, qlk1, porst, '1',
                testmode);
  return text;
}

uint32_t CJqxDevAccHdlSim::QueuePins(uint32_t pinWord, uint32_t directionWord) {
  // Only changes in bits 1, 2, 5, 6, 8, 9 and 12 of either word cause a new drive command.
  bool changed = ((pinWord ^ pins_) & 0x1366) || ((directionWord ^ second_) & 0x1366);
  pins_ = pinWord;
  second_ = directionWord;
  if (changed) Command(DriveCommand(pinWord));
  return JQX_OK;
}

uint32_t CJqxDevAccHdlSim::QueueTapReset(bool) { return JQX_OK; }

uint32_t CJqxDevAccHdlSim::QueueIdleBits() {
  for (int i = 0; i < 3; ++i) {
    if (!Command("drive qlk0=0 qlk1=Z") || !Command("drive qlk0=1 qlk1=Z")) break;
  }
  return JQX_OK;
}

uint32_t CJqxDevAccHdlSim::Execute() {
  nextResult_ = 0;
  if (broken_) {
    broken_ = false;
    return JQX_E_PROBE;
  }
  return JQX_OK;
}

uint32_t CJqxDevAccHdlSim::QueueSimTelegram(uint32_t low, uint32_t high, uint32_t lengthBits, uint32_t replyBits) {
  uint32_t words = 1, bitsPerWord = 1;
  // 64 reply bits become 2 words of 39 bits, 5 become one word of 12, and 0 becomes one word of 1.
  if (replyBits > 32) {
    words = replyBits / 32;
    bitsPerWord = 39;
  } else if (replyBits > 0) {
    bitsPerWord = replyBits + 7;
  }
  // Bit 1 is the porst_n level. While it is low nothing is sent, and the substitute text holds no
  // "0x", so the reply words decode to 0.
  if (pins_ & 0x2) {
    if ((low & 0x3F) == 0x0F) {
      // The second command overwrites answer_text_, so only its answer is decoded.
      if (Command("qlk_set_timeout 127")) Command("qlk_telegram 0x157F1CF 25 14 1");
    } else {
      char text[96];
      // The low half is padded to eight digits so the halves join correctly: high 1 and low 0x2F
      // give 0x10000002F.
      std::snprintf(text, sizeof text, "qlk_telegram 0x%X%08X %u %u %u", high, low, lengthBits, bitsPerWord, words);
      Command(text);
    }
  } else {
    answer_text_ = "TIMEOUT due to PORST active";
  }

  // Each reply word is the next "0x" number of the answer, 0 when none is left.
  Record r;
  r.kind = RecordKind::SimWords;
  r.bits = words * 64;
  r.replyBits = static_cast<uint16_t>(replyBits > 0xFFFF ? 0xFFFF : replyBits);
  r.offset = answer_.size();
  size_t at = 0;
  for (uint32_t w = 0; w < words; ++w) {
    uint64_t value = 0;
    size_t x = answer_text_.find("0x", at);
    if (x != std::string::npos) {
      at = x + 2;
      while (at < answer_text_.size() && std::isxdigit(static_cast<unsigned char>(answer_text_[at]))) {
        char c = answer_text_[at++];
        value = value << 4 | static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                              : std::tolower(c) - 'a' + 10);
      }
    } else {
      // Moves to the end so that the remaining words also become 0.
      at = answer_text_.size();
    }
    // Each word takes eight bytes, lowest first, matching the 64 bits per word in the record: 0x1F
    // is stored as 1F and seven zero bytes.
    for (int i = 0; i < 8; ++i) answer_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  results_.push_back(r);
  return JQX_OK;
}
