// The MCD library in-process against LOMA on krvsim's Cortex-M4 board: opening servers (by
// name, through the broker, with a password), their configuration text, the system, device and
// core queries, cores over a stub connection, and the answers to bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zan/mcd/CoreConBc.h"
#include "zan/mcd/McdZanCores.h"
#include "zan/mcd/include/mcd_api.h"
#include "zan/mcd/include/mcd_zan.h"
#include "zan/mcd/tests/McdLomaRig.h"

namespace {

// Drives the MCD entry points against a live LOMA and checks return codes, output records and
// error texts together. The fixture brings the library up after the rig's board and broker and
// takes it down before them; starting LOMA is left to each test, because the configuration differs
// and one test leaves the start to the broker. Data flows from an opened server to the core
// records queried from it, and from a record to an opened core. Handles are released in the
// reverse order, core before server. Errors are read through a null core, straight after the call
// that failed.
constexpr const char* kAccHw = "ZAN JTAG SIM SIMJ0001";

mcd_error_info_st LomaLibraryError() {
  mcd_error_info_st e{};
  mcd_qry_error_info_f(nullptr, &e);
  return e;
}

// Asks twice: a zero length with no buffer yields the size needed, terminator included, and the
// second call fills a buffer of that size. Returning through c_str() drops the terminator, so the
// result is one shorter than the reported length.
std::string LomaConfig(const mcd_server_st* server) {
  uint32_t length = 0;
  EXPECT_EQ(mcd_qry_server_config_f(server, &length, nullptr), 0u);
  std::string text(length, '\0');
  EXPECT_EQ(mcd_qry_server_config_f(server, &length, text.data()), 0u);
  return text.c_str();
}

// A connection that opens and closes and does nothing else.
class LomaStubCon : public CCoreConBc {
 public:
  // Static because the library creates the connection through the creator, so the test has no
  // instance to ask. The count therefore outlives a connection and has to be zeroed before it is
  // used.
  static inline int opened = 0;
  // Reports success without touching the port, so opening a core can be tested apart from any real
  // debug connection.
  mcd_return_et Open(zan_port*, const uint32_t*, uint32_t) override {
    ++opened;
    ClearError();
    return MCD_RET_ACT_NONE;
  }
};

class McdLoma : public McdLomaRig {
 protected:
  // A failed ASSERT in the base SetUp only leaves that function, hence the check before the
  // library is initialised on a rig that did not come up.
  void SetUp() override {
    McdLomaRig::SetUp();
    if (HasFatalFailure()) return;
    mcd_api_version_st v{1, 1, "SPRINT Release"};
    mcd_impl_version_info_st impl{};
    ASSERT_EQ(mcd_initialize_f(&v, &impl), 0u) << LomaLibraryError().error_str;
  }
  // The library lets go of its connections before the rig ends LOMA and the broker. The creator is
  // set outside the fixture object, so it is cleared here for each test; otherwise a stub would
  // still be in place for the next one.
  void TearDown() override {
    mcd_exit_f();
    mcd_zan_set_core_con_creator(MCD_ZAN_CORE_CORTEX, nullptr);
    McdLomaRig::TearDown();
  }
  mcd_return_et Open(const std::string& config, mcd_server_st** server, const char* systemKey = "") {
    return mcd_open_server_f(systemKey, config.c_str(), server);
  }
};

}  // namespace

// One long scenario on a single open server: the later queries need the handle and records
// obtained earlier, so the steps can't be reordered freely.
TEST_F(McdLoma, OpensByNameDescribesTheCoreAndRefusesASecondOpen) {
  ASSERT_NO_FATAL_FAILURE(StartLoma());
  mcd_server_st* server = nullptr;
  // With McdExitIfLastClient=false, closing the server further down leaves the LOMA process
  // running, and the rig ends it.
  const std::string config = "McdServerName=\"LOMA\" McdAccHw=\"" + std::string(kAccHw) +
                             "\" McdAccHw.Frequency=1000000 McdExitIfLastClient=false";
  ASSERT_EQ(Open(config, &server), 0u) << LomaLibraryError().error_str;
  EXPECT_STREQ(server->host, "localhost");

  // The report lines in their order.
  std::istringstream lines(LomaConfig(server));
  std::vector<std::string> got;
  // Keeps the part before the equals sign, so "McdAccHw.Frequency=1000000" becomes
  // "McdAccHw.Frequency". A line without one is kept whole and would show up in the comparison.
  for (std::string line; std::getline(lines, line);) got.push_back(line.substr(0, line.find('=')));
  const std::vector<std::string> order = {"McdHostName",     "McdServerName",       "McdExitIfLastClient",
                                          "McdAccHw",        "McdAccHw.AutoDetect", "McdAccHw.DeviceId",
                                          "McdAccHw.Device", "McdAccHw.Frequency",  "McdAccHw.PostRstDelay"};
  EXPECT_EQ(got, order) << LomaConfig(server);
  // The line end in the search text pins the end of the value, so a longer number starting with
  // these digits would not match.
  EXPECT_NE(LomaConfig(server).find("McdAccHw.DeviceId=0x0411F083\n"), std::string::npos);
  EXPECT_NE(LomaConfig(server).find("McdExitIfLastClient=false\n"), std::string::npos);

  mcd_server_st* again = nullptr;
  // The same text that has just succeeded is refused while its server is open; the first handle
  // stays usable for the rest of the test.
  EXPECT_EQ(Open(config, &again), 3u);
  EXPECT_EQ(LomaLibraryError().error_code, MCD_ERR_USAGE);
  EXPECT_STREQ(LomaLibraryError().error_str, "Server is already running");

  // Systems, devices and cores.
  uint32_t n = 1;
  mcd_core_con_info_st system{};
  // The count goes in as the room in the array and comes out as the number of records. With zero
  // and no array, as for the devices below, only the number is returned.
  ASSERT_EQ(mcd_qry_systems_f(0, &n, &system), 0u);
  EXPECT_EQ(n, 1u);
  EXPECT_STREQ(system.system, "Real HW");
  n = 0;
  EXPECT_EQ(mcd_qry_devices_f(&system, 0, &n, nullptr), 0u);
  EXPECT_EQ(n, 1u);
  mcd_core_con_info_st cores[2]{};
  // Room for two with one core present: the count must come back as 1, not as the room offered.
  n = 2;
  ASSERT_EQ(mcd_qry_cores_f(&system, 0, &n, cores), 0u);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(cores[0].core, "Core 0: Cortex M4");
  EXPECT_EQ(cores[0].core_type, 40u);
  EXPECT_EQ(cores[0].device_type, 0x0411F083u);
  EXPECT_STREQ(cores[0].acc_hw, kAccHw);
  EXPECT_EQ(std::to_string(cores[0].server_port), std::to_string(loma.port));

  // The core opens and closes; a port no server has.
  mcd_core_st* core = nullptr;
  ASSERT_EQ(mcd_open_core_f(&cores[0], &core), 0u) << LomaLibraryError().error_str;
  EXPECT_EQ(mcd_close_core_f(core), 0u);
  core = nullptr;
  mcd_core_con_info_st elsewhere = cores[0];
  // Only the port differs from a record that has just opened, so the error can come from nothing
  // else. The core pointer was nulled first to show that a failed open leaves it alone.
  elsewhere.server_port = 1;
  EXPECT_EQ(mcd_open_core_f(&elsewhere, &core), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "ZAN Server not found");
  EXPECT_EQ(core, nullptr);
  mcd_core_con_info_st unnamed = cores[0];
  // Changing the name alone leads to an index error, so the core's index is taken from text of the
  // form "Core 0: Cortex M4".
  std::strcpy(unnamed.core, "CPU zero");
  EXPECT_EQ(mcd_open_core_f(&unnamed, &core), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "Core index too high");

  // The configuration text: a short buffer, a foreign host, the same host.
  uint32_t length = 1;
  char one[1] = {'x'};
  // A buffer that is too short still gets an empty string, and the length is raised to the size
  // needed.
  EXPECT_EQ(mcd_qry_server_config_f(server, &length, one), 3u);
  EXPECT_EQ(one[0], 0);
  EXPECT_STREQ(LomaLibraryError().error_str, "String to return is longer than the given character array");
  EXPECT_EQ(length, LomaConfig(server).size() + 1);
  EXPECT_EQ(mcd_set_server_config_f(server, "McdHostName=\"elsewhere\""), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "Can't change host (McdHostName) with this function");
  EXPECT_EQ(mcd_set_server_config_f(server, "McdHostName=\"localhost\" McdAccHw.DeviceId=0x10"), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "McdAccHw.Device and McdAccHw.DeviceId need to be set concurrently");
  EXPECT_EQ(mcd_set_server_config_f(server, "McdHostName=\"localhost\""), 0u) << LomaLibraryError().error_str;

  // The running servers with their access hardware.
  mcd_server_info_st info[2]{};
  n = 2;
  ASSERT_EQ(mcd_qry_servers_f("localhost", TRUE, 0, &n, info), 0u);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(info[0].server, "LOMA");
  EXPECT_STREQ(info[0].acc_hw, kAccHw);

  EXPECT_EQ(mcd_close_server_f(server), 0u);
  n = 0;
  // With the server closed the same query still succeeds and finds no cores; an empty result is
  // not an error.
  EXPECT_EQ(mcd_qry_cores_f(&system, 0, &n, nullptr), 0u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(mcd_close_server_f(server), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "No valid server");
}

TEST_F(McdLoma, AnOpenCoreKeepsItsServerOpen) {
  // Must be set before the core is opened, as that is when the connection is created. The cast
  // makes the lambda return the base pointer instead of LomaStubCon*.
  mcd_zan_set_core_con_creator(MCD_ZAN_CORE_CORTEX, [] { return static_cast<CCoreConBc*>(new LomaStubCon); });
  ASSERT_NO_FATAL_FAILURE(StartLoma());
  mcd_server_st* server = nullptr;
  ASSERT_EQ(Open("McdExitIfLastClient=false", &server), 0u) << LomaLibraryError().error_str;
  mcd_core_con_info_st filter{}, record{};
  uint32_t n = 1;
  // A zeroed filter record names no system or core and still finds LOMA's one core.
  ASSERT_EQ(mcd_qry_cores_f(&filter, 0, &n, &record), 0u);
  ASSERT_EQ(n, 1u);
  mcd_core_st* core = nullptr;
  LomaStubCon::opened = 0;
  ASSERT_EQ(mcd_open_core_f(&record, &core), 0u) << LomaLibraryError().error_str;
  EXPECT_EQ(LomaStubCon::opened, 1);
  EXPECT_STREQ(core->core_con_info->core, "Core 0: Cortex M4");
  zan_port* port = nullptr;
  ASSERT_EQ(mcd_zan_get_zan_port_f(core, &port), 0u);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->device->id0, 0x0411F083u);

  // The refusal leaves the server open and its handle valid: once the core is closed, the same
  // call succeeds.
  EXPECT_EQ(mcd_close_server_f(server), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "Cores are connected over this server");
  EXPECT_EQ(mcd_close_core_f(core), 0u);
  EXPECT_EQ(mcd_close_server_f(server), 0u) << LomaLibraryError().error_str;
}

TEST_F(McdLoma, APasswordServerOpensOnlyWithItsKey) {
  // The password is given twice: in the configuration for LOMA, and to the rig, which derives the
  // key words from it to end the server.
  ASSERT_NO_FATAL_FAILURE(StartLoma("ZAN_SERVER_LISTEN_ADDR any\nZAN_SERVER_PASSWORD s3cret\n", "s3cret"));
  mcd_server_st* server = nullptr;
  EXPECT_EQ(Open("McdServerName=\"LOMA\"", &server), 3u);
  EXPECT_EQ(LomaLibraryError().error_code, MCD_ERR_SERVER_LOCKED);
  EXPECT_STREQ(LomaLibraryError().error_str, "Server is locked");
  ASSERT_EQ(Open("McdServerName=\"LOMA\" McdServerKey=\"s3cret\" McdExitIfLastClient=false", &server), 0u)
      << LomaLibraryError().error_str;
  // The key never comes back in the configuration text.
  EXPECT_EQ(LomaConfig(server).find("s3cret"), std::string::npos);
  EXPECT_EQ(LomaConfig(server).find("McdServerKey"), std::string::npos);
  EXPECT_EQ(mcd_set_server_config_f(server, "McdServerKey=\"other\""), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "Can't change server key (McdServerKey) with this function");
  // The core records keep the keys that open the core later.
  mcd_core_con_info_st filter{}, record{};
  uint32_t n = 1;
  ASSERT_EQ(mcd_qry_cores_f(&filter, 0, &n, &record), 0u);
  EXPECT_STREQ(record.server_key, "s3cret");
  EXPECT_EQ(mcd_close_server_f(server), 0u);
}

// LOMA is not started by the rig here, so its process is not running at teardown and the rig takes
// its other path, ending what the broker started.
TEST_F(McdLoma, TheBrokerStartsANamedServerAndClosingEndsIt) {
  std::filesystem::create_directories(hub.home.Path() + "/servers/LOMA");
  std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", hub.home.Path() + "/servers/LOMA/LOMA");
  // The temporary stream closes at the end of this statement, so the list is on disk before the
  // broker restarts.
  std::ofstream(hub.home.Path() + "/zanhpas/zan_hub.ids") << "\"LOMA\" \"LOMA\" \"Quendra\" V1.0\n";
  hub.Stop();
  ASSERT_TRUE(hub.Start());  // again, so that it reads the list
  uint32_t n = 0;
  // FALSE asks for servers that can be started: one is listed although none runs yet.
  ASSERT_EQ(mcd_qry_servers_f("localhost", FALSE, 0, &n, nullptr), 0u);
  EXPECT_EQ(n, 1u);
  mcd_server_st* server = nullptr;
  ASSERT_EQ(Open("McdServerName=\"LOMA\"", &server), 0u) << LomaLibraryError().error_str;
  std::vector<zan_server_info> running;
  EXPECT_TRUE(krvtest::BrokerList(hub.port, 1, &running));
  EXPECT_EQ(running.size(), 1u);
  // McdExitIfLastClient is on by default: closing asks the server to end.
  EXPECT_EQ(mcd_close_server_f(server), 0u);
  EXPECT_TRUE(krvtest::WaitFor([&] { return krvtest::BrokerList(hub.port, 1, &running) && running.empty(); }));
}

TEST_F(McdLoma, BadInputGetsItsError) {
  ASSERT_NO_FATAL_FAILURE(StartLoma());
  mcd_server_st* server = nullptr;
  // One pointer is passed to every open in this test, so the null check at the end covers all of
  // these failures.
  EXPECT_EQ(Open("McdServerName=\"NOSUCH\"", &server), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "Could not start server");
  EXPECT_EQ(Open("McdAccHw=\"no such probe\"", &server), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "Could not open Access HW");
  // Unterminated: the name runs to the end of the string.
  EXPECT_EQ(Open("McdServerName=\"LOMA McdExitIfLastClient=false", &server), 3u);
  EXPECT_STREQ(LomaLibraryError().error_str, "Could not start server");
  uint32_t n = 2;
  // No array is accepted only with a count of zero, as a request for the number. With a count of 2
  // it is an error and the count is cleared.
  EXPECT_EQ(mcd_qry_servers_f("localhost", TRUE, 0, &n, nullptr), 3u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(LomaLibraryError().error_code, MCD_ERR_PARAM);
  EXPECT_EQ(mcd_qry_servers_f("localhost", TRUE, 0, nullptr, nullptr), 3u);
  EXPECT_EQ(Open("McdAccHw=" + std::string(300, 'p'), &server), 3u);  // cut to 255, no such probe
  EXPECT_STREQ(LomaLibraryError().error_str, "Could not open Access HW");
  EXPECT_EQ(server, nullptr);
}
