/*
 * Opens the listening sockets and serves them, with their connections and the serial line, from a
 * single poll() loop. Accepted sockets are non-blocking. Run polls, lets the model catch up with
 * time, has Receive drain each readable connection into its input buffer and pass that to the
 * handler for its kind, and has Send push out what the handler queued. Handlers end a connection
 * only by setting `closing`; Run closes the socket once its output is gone. Listen must succeed
 * before StartLine and Run mean anything, and the destructor closes whatever is still open.
 */
#include "sim/Server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/IniFile.h"

namespace sim {

namespace {

int ListenOn(const std::string& spec, std::string* bound, std::string* error) {
  size_t colon = spec.rfind(':');
  uint64_t port;
  // `port` has no value until ParseNumber succeeds, so the range check has to stay last in this
  // chain.
  if (colon == std::string::npos || !ParseNumber(spec.substr(colon + 1), &port) || port > 65535) {
    *error = "address " + spec + ": expected HOST:PORT";
    return -1;
  }
  std::string host = spec.substr(0, colon);
  // inet_pton takes only numeric addresses, so this one name is translated by hand.
  if (host == "localhost") host = "127.0.0.1";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "address " + spec + ": not an IPv4 address";
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  // Lets a restarted simulator bind its port again while old connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    *error = "cannot listen on " + spec + ": " + strerror(errno);
    // The message above is built before this close, which could overwrite errno.
    if (fd >= 0) close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  *bound = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
  return fd;
}

}  // namespace

Server::~Server() {
  // A Connection holds its descriptor as a plain int, so erasing or destroying one does not close
  // the socket.
  for (Connection& c : connections_) close(c.fd);
  if (ftdiFd_ >= 0) close(ftdiFd_);
  if (controlFd_ >= 0) close(controlFd_);
  if (hdlFd_ >= 0) close(hdlFd_);
  if (commdevFd_ >= 0) close(commdevFd_);
  if (usbFd_ >= 0) close(usbFd_);
}

// Stops at the first failure and leaves the sockets opened so far in their members, where the
// destructor finds them. An option the board cannot serve is refused before its port is opened.
bool Server::Listen(const std::string& ftdi, const std::string& control, std::string* error, const std::string& hdl,
                    const std::string& commdev, const std::string& usb) {
  ftdiFd_ = ListenOn(ftdi, &ftdiAddr_, error);
  if (ftdiFd_ < 0) return false;
  controlFd_ = ListenOn(control, &controlAddr_, error);
  if (controlFd_ < 0) return false;
  if (!commdev.empty()) {
    if (!model_.board.commdev.present) return *error = "--commdev needs a board with [commdev]", false;
    commdevFd_ = ListenOn(commdev, &commdevAddr_, error);
    if (commdevFd_ < 0) return false;
  }
  if (!usb.empty()) {
    if (model_.usb.Count() == 0) return *error = "--usb needs a board with a [box] section", false;
    usbFd_ = ListenOn(usb, &usbAddr_, error);
    if (usbFd_ < 0) return false;
  }
  if (model_.serial.Present() && model_.serial.Setup().carrier == SerialSetup::Carrier::Pty) {
    serialLine_ = std::make_unique<SerialLine>(model_.serial, model_.trace);
    if (!serialLine_->Open(error)) return false;
  }
  // An empty `hdl` ends the function here with success, so any further optional listener has to be
  // opened above this line.
  if (hdl.empty()) return true;
  if (!model_.HasQlk()) return *error = "--hdl needs a board with the QLK wire ([qlk] dir=...)", false;
  hdlFd_ = ListenOn(hdl, &hdlAddr_, error);
  return hdlFd_ >= 0;
}

std::string Server::StartLine() const {
  return "krvsim ftdi=" + ftdiAddr_ + " control=" + controlAddr_ + (hdlFd_ >= 0 ? " hdl=" + hdlAddr_ : "") +
         (commdevFd_ >= 0 ? " commdev=" + commdevAddr_ : "") + (usbFd_ >= 0 ? " usb=" + usbAddr_ : "") +
         (serialLine_ ? " serial=" + serialLine_->Path() : "");
}

void Server::Accept(int listener, Kind kind) {
  // A client may be gone again by now; a failed accept is dropped and the next poll reports the
  // listener anew if need be.
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  int one = 1;
  // Answers are small, so they should not wait to be merged with later data.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  connections_.push_back(Connection{fd, kind, {}, {}, false, nullptr, nullptr});
  // Taken after the push_back, which may move the vector's elements.
  Connection& c = connections_.back();
  if (kind == Kind::CommDev) c.commdev = std::make_unique<CommDevLink>(model_);
  if (kind == Kind::Hdl) {
    c.hdl = std::make_unique<HdlSession>(model_.qlk, [this](bool hold) { model_.SetHdlReset(hold); }, model_.trace);
    const std::string greeting = HdlSession::Greeting();
    // The greeting ends in a NUL like each HDL answer. It leaves on the next round of Run, which
    // asks for POLLOUT because `out` is not empty.
    c.out.assign(greeting.begin(), greeting.end());
    c.out.push_back(0);
  }
  model_.trace.Log(kind == Kind::Hdl       ? Layer::Qlk
                   : kind == Kind::CommDev ? Layer::CommDev
                   : kind == Kind::Usb     ? Layer::Usb
                                           : Layer::Bridge,
                   "%s connection %d accepted",
                   kind == Kind::Control   ? "control"
                   : kind == Kind::Hdl     ? "HDL"
                   : kind == Kind::CommDev ? "commdev"
                   : kind == Kind::Usb     ? "USB bridge"
                                           : "bridge",
                   fd);
}

// HDL commands end at a NUL or a line end, or where the client stopped sending: everything that
// waited on the socket has been read, and the client waits for its answer.
void Server::ReceiveHdl(Connection& c) {
  // `start` is the first byte not yet consumed. With "a\r\n\nb" on an open connection, "a" runs
  // without its CR, the empty line is skipped, and "b" runs as the unterminated rest.
  size_t start = 0;
  auto answer = [&](const std::string& text) {
    c.out.insert(c.out.end(), text.begin(), text.end());
    c.out.push_back(0);
  };
  for (size_t i = 0; i < c.in.size(); ++i) {
    if (c.in[i] != 0 && c.in[i] != '\n') continue;
    std::string command(c.in.begin() + static_cast<std::ptrdiff_t>(start), c.in.begin() + static_cast<std::ptrdiff_t>(i));
    if (!command.empty() && command.back() == '\r') command.pop_back();
    if (!command.empty()) answer(c.hdl->Execute(command));
    start = i + 1;
  }
  if (start < c.in.size()) {
    std::string command(c.in.begin() + static_cast<std::ptrdiff_t>(start), c.in.end());
    // Receive sets `closing` before it calls here, so a rest cut off by the disconnect is logged
    // instead of run. Terminated commands ahead of it have already been executed.
    if (c.closing) model_.trace.Log(Layer::Qlk, "HDL: connection closed after an unfinished command of %zu bytes", command.size());
    else answer(c.hdl->Execute(command));
  }
  c.in.clear();
}

// Reads until the socket would block, then dispatches once on everything gathered. Input that came
// just before the peer closed is therefore still handled, and its answers are still queued.
void Server::Receive(Connection& c) {
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.in.insert(c.in.end(), buf, buf + n);
      continue;
    }
    // A return of 0 means the peer has stopped sending; errno counts only for negative results.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.closing = true;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (c.kind == Kind::Hdl) {
    ReceiveHdl(c);
  } else if (c.kind == Kind::Usb) {
    if (!model_.usb.Process(c.fd, c.in, c.out)) c.closing = true;
  } else if (c.kind == Kind::CommDev) {
    if (!c.commdev->Process(c.in, c.out)) c.closing = true;
  } else if (c.kind == Kind::Control) {
    // Control input is split at newlines. An unfinished line stays in `in` and is completed by a
    // later call.
    size_t start = 0;
    for (;;) {
      auto nl = std::find(c.in.begin() + static_cast<std::ptrdiff_t>(start), c.in.end(), '\n');
      if (nl == c.in.end()) break;
      std::string line(c.in.begin() + static_cast<std::ptrdiff_t>(start), nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = static_cast<size_t>(nl - c.in.begin()) + 1;
      std::string answer = control_.Execute(line) + "\n";
      c.out.insert(c.out.end(), answer.begin(), answer.end());
      // Lines behind `quit` in the same buffer are not executed.
      if (control_.QuitRequested()) break;
    }
    // Consumed lines are removed in one erase after the loop, so `start` stays valid as an index
    // throughout it.
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(start));
    if (c.in.size() > kMaxControlLine) c.closing = true;
  } else if (!model_.bridge.Process(c.fd, c.in, c.out)) {
    c.closing = true;
  }
}

// Sends as much as the socket takes. When it is full the rest stays in `out`, and Run's POLLOUT
// brings control back here.
void Server::Send(Connection& c) {
  while (!c.out.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(c.out.begin(), c.out.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    c.closing = true;
    // Run closes only connections with empty output, so undeliverable bytes must go or the
    // connection would stay forever.
    c.out.clear();
    return;
  }
}

void Server::Run(const volatile sig_atomic_t* stop) {
  constexpr size_t kListeners = 5;  // ftdi, control, hdl, commdev, usb: then the connections
  while (!(stop && *stop)) {
    std::vector<pollfd> fds;
    fds.push_back({ftdiFd_, POLLIN, 0});
    fds.push_back({controlFd_, POLLIN, 0});
    // An unused listener keeps its slot with descriptor -1, which poll ignores, so the fixed
    // indexes below hold.
    fds.push_back({hdlFd_, static_cast<short>(hdlFd_ >= 0 ? POLLIN : 0), 0});
    fds.push_back({commdevFd_, static_cast<short>(commdevFd_ >= 0 ? POLLIN : 0), 0});
    fds.push_back({usbFd_, static_cast<short>(usbFd_ >= 0 ? POLLIN : 0), 0});
    for (const Connection& c : connections_)
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    // The serial line last (a negative descriptor while it waits out a hang-up).
    if (serialLine_) fds.push_back({serialLine_->PollFd(), serialLine_->Events(), 0});
    // The time-out bounds how late a stop request is seen, and lets a driver command end on time.
    int untilDone = model_.driver.MsUntilDone();
    if (const int probeDue = model_.usb.MsUntilDue(); probeDue >= 0 && (untilDone < 0 || probeDue < untilDone))
      untilDone = probeDue;
    if (const int lineDue = serialLine_ ? serialLine_->MsUntilRetry() : -1;
        lineDue >= 0 && (untilDone < 0 || lineDue < untilDone))
      untilDone = lineDue;
    if (const int answerDue = model_.serial.MsUntilDue(); answerDue >= 0 && (untilDone < 0 || answerDue < untilDone))
      untilDone = answerDue;
    int ready = poll(fds.data(), fds.size(), untilDone >= 0 && untilDone < 100 ? untilDone : 100);
    model_.Tick();
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Entry kListeners + i belongs to connection i only for those present when `fds` was built.
    size_t existing = connections_.size();
    if (serialLine_ && fds.back().fd >= 0 && fds.back().revents) serialLine_->Service(fds.back().revents);
    for (size_t i = 0; i < existing; ++i) {
      Connection& c = connections_[i];
      short ev = fds[kListeners + i].revents;
      if (ev & (POLLIN | POLLHUP | POLLERR)) Receive(c);
      // Called without waiting for POLLOUT, so answers made by Receive just now leave in the same
      // round.
      Send(c);
    }
    // Accepting comes after the loop above because a push_back may invalidate its references and a
    // new connection has no poll entry yet.
    if (fds[0].revents & POLLIN) Accept(ftdiFd_, Kind::Bridge);
    if (fds[1].revents & POLLIN) Accept(controlFd_, Kind::Control);
    if (hdlFd_ >= 0 && (fds[2].revents & POLLIN)) Accept(hdlFd_, Kind::Hdl);
    if (commdevFd_ >= 0 && (fds[3].revents & POLLIN)) Accept(commdevFd_, Kind::CommDev);
    if (usbFd_ >= 0 && (fds[4].revents & POLLIN)) Accept(usbFd_, Kind::Usb);
    for (size_t i = 0; i < connections_.size();) {
      Connection& c = connections_[i];
      // Output still queued delays the close. The model is told before close(), since the kernel
      // may give the same number to the next accepted socket.
      if (c.closing && c.out.empty()) {
        if (c.kind == Kind::Bridge) model_.bridge.Disconnected(c.fd);
        if (c.kind == Kind::Usb) {
          model_.usb.Disconnected(c.fd);
          model_.trace.Log(Layer::Usb, "USB bridge connection %d closed", c.fd);
        }
        if (c.kind == Kind::Hdl) model_.trace.Log(Layer::Qlk, "HDL connection %d closed", c.fd);
        if (c.kind == Kind::CommDev) model_.trace.Log(Layer::CommDev, "commdev connection %d closed", c.fd);
        close(c.fd);
        // The next connection moves into slot i, so the index stays put.
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (control_.QuitRequested()) {
      // Let the answer to `quit` go out before the sockets close.
      for (Connection& c : connections_) {
        // In blocking mode Send no longer returns early on a full socket buffer.
        fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) & ~O_NONBLOCK);
        Send(c);
      }
      break;
    }
  }
}

}  // namespace sim
