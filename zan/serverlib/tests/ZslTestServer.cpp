// A device access server built on the server library over memory-backed test ports:
//   zsl_test_server [-jtag N] [-no-dummy] [-anonymous] [-queue BYTES] [-key W0,W1,W2] [-listen ADDR]
//                   [-hdl CORES] [-hdl-name NAME] [-hdl-fail N]
// -hdl adds one port of the simulator type over the HDL simulator's debug model with that many cores
// (HdlSimulatorPort.h); -hdl-name replaces its hardware record's name "HDL Simulator"; -hdl-fail
// makes its next N mailbox writes fail ("N after M": once M more have gone through).
// It writes its log to standard output and ends with the start's error as its exit status; an
// option without its value ends it at once with status 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zan/common/ZanHost.h"
#include "zan/serverlib/ZslServer.h"
#include "zan/serverlib/tests/HdlSimulatorPort.h"
#include "zan/serverlib/tests/MemoryDevicePort.h"

int main(int argc, char** argv) {
  int jtag = 1;
  uint32_t queue = 4600;
  uint32_t key[4] = {};
  zan_server_buffer buffer;
  int hdlCores = 0;
  std::string hdlName = "HDL Simulator";
  std::string hdlFault;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "-jtag" || arg == "-queue" || arg == "-listen" || arg == "-hdl" ||
                            arg == "-hdl-name" || arg == "-hdl-fail" || arg == "-key";
    if (takesValue && i + 1 >= argc) {
      std::fprintf(stderr, "zsl_test_server: %s needs a value\n", arg.c_str());
      return 2;
    }
    const char* next = takesValue ? argv[++i] : "";
    if (arg == "-jtag")
      jtag = std::atoi(next);
    else if (arg == "-no-dummy") buffer.no_dummy_device = 1;
    else if (arg == "-anonymous") buffer.anonymous_registration = 1;
    else if (arg == "-queue")
      queue = static_cast<uint32_t>(std::strtoul(next, nullptr, 0));
    else if (arg == "-listen")
      buffer.listen_address = next;
    else if (arg == "-hdl")
      hdlCores = std::atoi(next);
    else if (arg == "-hdl-name")
      hdlName = next;
    else if (arg == "-hdl-fail")
      hdlFault = std::string("hdl-fail ") + next;
    else if (arg == "-key" && std::sscanf(next, "%i,%i,%i", reinterpret_cast<int*>(&key[0]),
                                          reinterpret_cast<int*>(&key[1]), reinterpret_cast<int*>(&key[2])) != 3)
      return std::fprintf(stderr, "zsl_test_server: -key needs W0,W1,W2\n"), 2;
  }
  zan_set_text(buffer.info.name, "ZSL Test Server");
  zan_set_text(buffer.info.vendor, ZAN_VENDOR_NAME);
  zan_set_text(buffer.info.date, "Jan 31 2011");
  buffer.info.server_version[0] = 3;
  buffer.info.server_version[1] = 5;
  buffer.info.api_version[0] = 4;
  std::vector<std::unique_ptr<zsltest::MemoryDevice>> devices;
  std::vector<zan_port_executor*> executors;
  for (int i = 0; i < jtag; ++i) {
    devices.push_back(std::make_unique<zsltest::MemoryDevice>());
    executors.push_back(zan_port_executor_new(&devices.back()->port, -1, 1));
  }
  buffer.ports[ZAN_PORT_JTAG].instances = static_cast<uint8_t>(jtag);
  buffer.ports[ZAN_PORT_JTAG].executors = executors.empty() ? nullptr : executors.data();
  std::unique_ptr<zsltest::HdlSimulatorDevice> hdl;
  zan_port_executor* hdlExecutor = nullptr;
  if (hdlCores > 0) {
    sim::HdlDebugModel::Options options;
    options.cores = static_cast<unsigned>(hdlCores);
    hdl = std::make_unique<zsltest::HdlSimulatorDevice>(options, hdlName);
    std::string why;
    if (!hdlFault.empty() && !hdl->model.Fault(hdlFault, &why)) std::printf("-hdl-fail: %s\n", why.c_str());
    hdlExecutor = zan_port_executor_new(&hdl->port, -1, 1);
    buffer.ports[ZAN_PORT_SIMULATOR].instances = 1;
    buffer.ports[ZAN_PORT_SIMULATOR].executors = &hdlExecutor;
  }
  zan_error_word error = 0;
  zan_server_state* server = zan_server_new(buffer, argv[0], key, queue, stdout, &error);
  if (error == 0) zan_server_run(server, &error);
  zan_error_word ignored = 0;
  zan_server_delete(server, &ignored);
  return zan_exit_status(error);
}
