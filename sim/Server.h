// krvsim's sockets: the FTDI bridge port and the control port, served by one thread in a poll()
// loop.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "sim/CommDevLink.h"
#include "sim/ControlChannel.h"
#include "sim/HdlPort.h"
#include "sim/Model.h"
#include "sim/SerialLine.h"

namespace sim {

class Server {
 public:
  static constexpr size_t kMaxControlLine = 4U << 20;

  explicit Server(Model& model) : model_(model), control_(model) {}
  ~Server();

  // Addresses are "HOST:PORT" (an IPv4 address or "localhost"; port 0 picks a free one). `hdl`
  // (empty: none) is the HDL simulator's text port on a QLK board, `commdev` (empty: none) the
  // communication device's link on a board with [commdev].
  bool Listen(const std::string& ftdi, const std::string& control, std::string* error, const std::string& hdl = {},
              const std::string& commdev = {}, const std::string& usb = {});
  // "krvsim ftdi=127.0.0.1:P control=127.0.0.1:Q[ hdl=127.0.0.1:R][ commdev=127.0.0.1:R][ usb=127.0.0.1:U]
  // [ serial=PATH]", the line that tells a test the ports (PATH: the serial target's pseudo-terminal).
  std::string StartLine() const;
  // Serves until `quit` on the control channel or until *stop becomes nonzero.
  void Run(const volatile sig_atomic_t* stop);

 private:
  enum class Kind { Bridge, Control, Hdl, CommDev, Usb };
  struct Connection {
    int fd;
    Kind kind;
    std::vector<uint8_t> in, out;
    bool closing = false;
    std::unique_ptr<HdlSession> hdl;
    std::unique_ptr<CommDevLink> commdev;
  };
  void Accept(int listener, Kind kind);
  void ReceiveHdl(Connection& c);
  void Receive(Connection& c);
  void Send(Connection& c);

  Model& model_;
  ControlChannel control_;
  int ftdiFd_ = -1, controlFd_ = -1, hdlFd_ = -1, commdevFd_ = -1, usbFd_ = -1;
  std::string ftdiAddr_, controlAddr_, hdlAddr_, commdevAddr_, usbAddr_;
  std::vector<Connection> connections_;
  std::unique_ptr<SerialLine> serialLine_;  // a board with [serial] on a pseudo-terminal
};

}  // namespace sim
