// The MCD library's frame in-process, without a server: initialisation and its records, the
// error texts, the key grammar of configuration strings, core counts and names over the device
// table, the core handle entries and the thread guard of the core-level exports.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/mcd/CoreConBc.h"
#include "zan/mcd/McdZanCores.h"
#include "zan/mcd/McdZanServers.h"
#include "zan/mcd/McdZanState.h"
#include "zan/mcd/include/mcd_zan.h"

namespace {

// The struct is zeroed and strncpy copies at most size - 1 characters, so the author stays
// terminated even if it fills the field.
mcd_api_version_st Version(const char* author, uint16_t major = 1, uint16_t minor = 1) {
  mcd_api_version_st v{};
  v.v_api_major = major;
  v.v_api_minor = minor;
  std::strncpy(v.author, author, sizeof v.author - 1);
  return v;
}

// A null core asks for the library's own error record instead of a core's. Reading it does not
// clear it: the tests call this twice after one failure and expect the code first and the matching
// text second.
mcd_error_info_st LibraryError() {
  mcd_error_info_st e{};
  mcd_qry_error_info_f(nullptr, &e);
  return e;
}

// A client-library port as the library reads it, without a server behind it.
struct FrameFakePort {
  uint32_t state = ZAN_PORT_STATE_CONNECTED;
  zan_server_info server{};
  uint8_t type = ZAN_PORT_JTAG, instance = 0, sel = 0;
  zan_device_info device{};
  // The port holds pointers to the sibling members above, so those must be declared first, and a
  // copy of the struct would still point into the original. Keep the object where it was built for
  // as long as a core uses its port.
  zan_port port{nullptr, &state, &server, &type, &instance, &sel, &device, ""};
  explicit FrameFakePort(uint32_t id) { device.id0 = id; }
};

class McdFrame : public ::testing::Test {
 protected:
  // The library state and the creator are process-wide. The exit returns the library to
  // uninitialised, which the tests that start without an initialise call depend on, and the null
  // creator removes the blocking connection the guard test installs.
  void TearDown() override {
    mcd_exit_f();
    mcd_zan_set_core_con_creator(MCD_ZAN_CORE_CORTEX, nullptr);
  }
  // Initialised for the records only: no client library, as the entry tests need.
  void InitVersionOnly() {
    mcd_api_version_st v = Version("SPRINT Release");
    mcd_impl_version_info_st impl{};
    // The third argument, 1, asks for the records only, so the client library table stays null. A
    // failed ASSERT here leaves only this helper, not the calling test.
    ASSERT_EQ(mcd_zan_initialize_f(&v, &impl, 1), 0u);
  }
};

}  // namespace

TEST_F(McdFrame, InitialisationChecksTheAuthorOnlyAndOnce) {
  // Version 7.9 differs from the 1.1 the library reports for itself; it must still be accepted,
  // because only the author text is compared.
  mcd_api_version_st v = Version("SPRINT Release", 7, 9);
  mcd_impl_version_info_st impl{};
  EXPECT_EQ(mcd_initialize_f(&v, &impl), 0u);
  EXPECT_EQ(LibraryError().error_code, 0u);
  // A second call while initialised is refused as a usage error, even with the same good
  // arguments.
  EXPECT_EQ(mcd_initialize_f(&v, &impl), 3u);
  EXPECT_EQ(LibraryError().error_code, MCD_ERR_USAGE);
  EXPECT_STREQ(LibraryError().error_str, "MCD API not used properly");
  // Without this exit the next call would fail with the usage error and never reach the author
  // check.
  mcd_exit_f();

  // One trailing blank is enough to be refused: the author must match exactly.
  mcd_api_version_st blank = Version("SPRINT Release ");
  EXPECT_EQ(mcd_initialize_f(&blank, &impl), 3u);
  EXPECT_EQ(LibraryError().error_code, 0x10000000u);
  EXPECT_STREQ(LibraryError().error_str, "Unknown API version author (\"SPRINT Release\" required)");
  // A wrong author leaves the library uninitialised.
  EXPECT_EQ(mcd_initialize_f(&v, &impl), 0u);
}

TEST_F(McdFrame, VersionOnlyFillsTheRecordAndLoadsNothing) {
  mcd_api_version_st v = Version("SPRINT Release");
  mcd_impl_version_info_st impl;
  // The pattern makes bytes the library leaves alone visible, which a zeroed record would hide.
  std::memset(&impl, 0xAA, sizeof impl);
  ASSERT_EQ(mcd_zan_initialize_f(&v, &impl, 1), 0u);
  EXPECT_EQ(impl.v_api.v_api_major, 1);
  EXPECT_EQ(impl.v_api.v_api_minor, 1);
  EXPECT_STREQ(impl.v_api.author, "SPRINT Release");
  // "SPRINT Release" has 14 characters, so index 14 holds the terminator and everything from 15 on
  // must still carry the pattern: the library writes the text without padding the field.
  for (size_t i = 15; i < sizeof impl.v_api.author; ++i) EXPECT_EQ(uint8_t(impl.v_api.author[i]), 0xAA) << i;
  EXPECT_EQ(impl.v_imp_major, 1);
  EXPECT_EQ(impl.v_imp_minor, 7);
  EXPECT_EQ(impl.v_imp_build, 0);
  EXPECT_STREQ(impl.vendor, "Quendra Technologies");
  // The date text has 11 characters; comparing 12 checks its terminator as well.
  EXPECT_EQ(std::string(impl.date, 12), std::string("Aug  9 2013", 12));
  // The value 1 is a marker that is never dereferenced. Finding null afterwards proves the call
  // wrote the pointer, which a null start could not show. The server pointer below uses the same
  // trick and shows that a failing open also writes null.
  const zan_api_table* table = reinterpret_cast<const zan_api_table*>(1);
  EXPECT_EQ(mcd_zan_get_zan_lib_f(&table), 0u);
  EXPECT_EQ(table, nullptr);
  // Initialised without a table: whatever needs the client library answers 257.
  mcd_server_st* server = reinterpret_cast<mcd_server_st*>(1);
  EXPECT_EQ(mcd_open_server_f("", nullptr, &server), 3u);
  EXPECT_EQ(server, nullptr);
  EXPECT_EQ(LibraryError().error_code, MCD_ERR_USAGE);
  uint32_t n = 0;
  EXPECT_EQ(mcd_qry_servers_f("localhost", TRUE, 0, &n, nullptr), 3u);
  EXPECT_EQ(LibraryError().error_code, MCD_ERR_USAGE);
}

TEST_F(McdFrame, UninitialisedLibraryAndTraceExports) {
  const zan_api_table* table = nullptr;
  EXPECT_EQ(mcd_zan_get_zan_lib_f(&table), 3u);
  EXPECT_STREQ(LibraryError().error_str, "MCD API not used properly");
  mcd_server_st* server = nullptr;
  EXPECT_EQ(mcd_open_server_f("", nullptr, &server), 3u);
  EXPECT_EQ(LibraryError().error_code, MCD_ERR_USAGE);
  // On entry the count is the room in the array, on return the number of records filled. This
  // query succeeds even before initialisation, with 0 records.
  uint32_t n = 3;
  mcd_core_con_info_st records[3];
  EXPECT_EQ(mcd_qry_systems_f(0, &n, records), 0u);
  EXPECT_EQ(n, 0u);
  // All the pointers are null, yet the expected answer is "unimplemented" and not a parameter
  // error.
  EXPECT_EQ(mcd_read_trace_f(nullptr, 0, 0, nullptr, 0, nullptr), 3u);
  EXPECT_EQ(LibraryError().error_code, MCD_ERR_FN_UNIMPLEMENTED);
  EXPECT_STREQ(LibraryError().error_str, "Function is not implemented");
  EXPECT_EQ(mcd_qry_traces_f(nullptr, 0, nullptr, nullptr), 3u);
}

TEST_F(McdFrame, ErrorTextsAndBoundedRecords) {
  const std::vector<std::pair<uint32_t, const char*>> texts = {
      {0, "No error occurred"},
      {256, "Function is not implemented"},
      {257, "MCD API not used properly"},
      {258, "Parameter passed is not correct"},
      {512, "Connection error between client and server"},
      {513, "Operation timed out"},
      {3840, "General error"},
      {4096, "String to return is longer than the given character array"},
      {4352, "Could not start server"},
      {4353, "Server is locked"},
      {6400, "No device access (power-down, reset active, etc.)"},
      {6401, "Device is locked"},
      {8448, "Read failure for a transaction of the txlist"},
      {8449, "Write failure for a transaction of the txlist"},
      {8450, "Other error (no R/W failure) for a transaction of the txlist"},
      {12800, "Could not create trigger"},
      {12801, "Could not access trigger information"},
      {5185, "Unknown MCD error code"},
  };
  for (const auto& [code, text] : texts) {
    // Given a code alone, the library looks up the text itself. 5185, the last row, is a code
    // without an entry and gets the fallback text.
    mcd_zan_set_error(code);
    EXPECT_STREQ(LibraryError().error_str, text) << code;
    EXPECT_EQ(LibraryError().return_status, 3u);
  }
  // This code also has no standard text, but it yields an empty string where 5185 yields the
  // "unknown" text.
  mcd_zan_set_error(0x10000001);
  EXPECT_STREQ(LibraryError().error_str, "");
  const std::string longText(400, 'x');
  // A caller's own text replaces the standard one for 3840 and is cut from 400 to 255 characters.
  mcd_zan_set_error(3840, longText.c_str());
  EXPECT_EQ(std::strlen(LibraryError().error_str), 255u);
}

TEST(McdKeys, Grammar) {
  struct Case {
    const char* key;
    std::string config;
    bool found;
    std::string value;
  };
  // Up to 64 blanks are accepted on either side of the equals sign; with 65 the key counts as not
  // found.
  const std::string blanks64(64, ' '), blanks65(65, ' ');
  // The first place where the name occurs decides. Searching McdAccHw in a string that starts with
  // McdAccHw.Device fails, as a dot follows the name there, although a proper McdAccHw= comes
  // later; in the reverse order it is found. An empty value counts as not found, an unclosed quote
  // runs to the end of the string, and 300 characters are cut to 255.
  const std::vector<Case> cases = {
      {"McdHostName", "McdHostName=box", true, "box"},
      {"McdHostName", "McdHostName \t\r\n= \"a b\" x", true, "a b"},
      {"McdHostName", "McdHostName" + blanks64 + "=" + blanks64 + "v", true, "v"},
      {"McdHostName", "McdHostName" + blanks65 + "=v", false, ""},
      {"McdHostName", "McdHostName=" + blanks65 + "v", false, ""},
      {"McdHostName", "McdHostName=\"open to the end", true, "open to the end"},
      {"McdHostName", "McdHostName=\"\"", false, ""},
      {"McdHostName", "McdHostName=", false, ""},
      {"McdHostName", "McdHostName:x", false, ""},
      {"McdAccHw", "McdAccHw.Device=\"d\" McdAccHw=\"probe\"", false, ""},
      {"McdAccHw", "McdAccHw=\"probe\" McdAccHw.Device=\"d\"", true, "probe"},
      {"McdAccHw.Device", "McdAccHw.DeviceId=5 McdAccHw.Device=\"d\"", false, ""},
      {"McdServerKey", "McdServerKey=" + std::string(300, 'k'), true, std::string(255, 'k')},
  };
  for (const Case& c : cases) {
    char value[MCD_ZAN_VALUE_LEN];
    EXPECT_EQ(mcd_zan_find_key(c.key, c.config.c_str(), value), c.found) << c.config;
    // This also runs for keys that are not found, where the buffer, uninitialised before the call,
    // must come back as an empty string.
    EXPECT_EQ(std::string(value), c.value) << c.config;
  }
  // The result has three values: 1, 0, and -1 for a missing key or an unrecognised word. Case is
  // ignored, "true" may sit inside a longer word, and it wins when both words are present.
  EXPECT_EQ(mcd_zan_get_bool("B", "B=isTrue"), 1);
  EXPECT_EQ(mcd_zan_get_bool("B", "B=FALSE"), 0);
  EXPECT_EQ(mcd_zan_get_bool("B", "B=\"true false\""), 1);
  EXPECT_EQ(mcd_zan_get_bool("B", "B=yes"), -1);
  EXPECT_EQ(mcd_zan_get_bool("B", "A=true"), -1);
  uint32_t n = 0;
  EXPECT_TRUE(mcd_zan_get_number("N", "N=0x1F", &n));
  EXPECT_EQ(n, 0x1Fu);
  EXPECT_TRUE(mcd_zan_get_number("N", "N=1000000", &n));
  EXPECT_EQ(n, 1000000u);
  EXPECT_FALSE(mcd_zan_get_number("N", "N=fast", &n));
}

TEST(McdCoreNames, OverTheDeviceTable) {
  struct Case {
    uint32_t id;
    uint32_t cores;
    std::vector<std::string> names;
    std::vector<uint32_t> ids;
    uint32_t type;
  };
  // The leading hex digit of the id matters: 0x0150C083, 0x2150C083 and 0x1150C083 differ only
  // there, yet their core ids differ, and for the last one core 1 is a 1.6E instead of a 1.6P.
  const std::vector<Case> cases = {
      {0x0110C083, 1, {"Core 0: Zircel 1.3"}, {0xAC005}, 0x0361},
      {0x0121C083, 1, {"Core 0: Zircel 1.3.1"}, {0xAC006}, 0x0361},
      {0x0130C083, 1, {"Core 0: Zircel 1.3.1"}, {0xAC007}, 0x0361},
      {0x0140C083, 1, {"Core 0: Zircel 1.6"}, {0xC0C003}, 0x0361},
      {0x0150C083,
       3,
       {"Core 0: CPU0 Zircel 1.6E", "Core 1: CPU1 Zircel 1.6P", "Core 2: CPU2 Zircel 1.6P"},
       {0xB7C002, 0xC0C012, 0xC0C012},
       0x0361},
      {0x2150C083,
       3,
       {"Core 0: CPU0 Zircel 1.6E", "Core 1: CPU1 Zircel 1.6P", "Core 2: CPU2 Zircel 1.6P"},
       {0xB7C001, 0xC0C011, 0xC0C011},
       0x0361},
      {0x1150C083,
       3,
       {"Core 0: CPU0 Zircel 1.6E", "Core 1: CPU1 Zircel 1.6E", "Core 2: CPU2 Zircel 1.6P"},
       {0xB7C000, 0xB7C000, 0xC0C010},
       0x0361},
      {0x0151C083, 2, {"Core 0: CPU0 Zircel 1.6E", "Core 1: CPU1 Zircel 1.6P"}, {0xB7C002, 0xC0C012}, 0x0361},
      {0x0152C083,
       3,
       {"Core 0: CPU0 Zircel 1.6P", "Core 1: CPU1 Zircel 1.6P", "Core 2: CPU2 Zircel 1.6P"},
       {0xC0C011, 0xC0C011, 0xC0C011},
       0x0361},
      {0x0170C083, 1, {"Core 0: CPU0 Zircel 1.6E"}, {0xB7C002}, 0x0361},
      {0x0201D083, 1, {"Core 0: OstrelV2"}, {785}, 0x0363},
      {0x0502A083, 1, {"Core 0: OstrelV2"}, {786}, 0x0363},
      {0x0301E083, 1, {"Core 0: Bravel"}, {0}, 0x0364},
      {0x0402F083, 1, {"Core 0: Cortex M0"}, {0}, 40},
      {0x0411F083, 1, {"Core 0: Cortex M4"}, {0}, 40},
      {0x4BB11477, 1, {"Core 0: Cortex M0"}, {0}, 40},
      {0x4BA01477, 1, {"Core 0: Cortex M4"}, {0}, 40},
  };
  for (const Case& c : cases) {
    // This must be an ASSERT: a count larger than expected would index past the end of names and
    // ids below.
    ASSERT_EQ(mcd_zan_cores_of_device(c.id), c.cores) << std::hex << c.id;
    for (uint32_t n = 0; n < c.cores; ++n) {
      mcd_core_con_info_st r{};
      mcd_zan_name_core(c.id, n, &r);
      EXPECT_STREQ(r.core, c.names[n].c_str()) << std::hex << c.id;
      EXPECT_EQ(r.core_id, c.ids[n]) << std::hex << c.id;
      EXPECT_EQ(r.core_type, c.type) << std::hex << c.id;
      EXPECT_EQ(mcd_zan_core_type_of(c.id, n), c.type) << std::hex << c.id;
    }
  }
  // Counts without names, and devices without cores.
  EXPECT_EQ(mcd_zan_cores_of_device(0x0101C083), 1u);  // derivative 0: one core, no name
  mcd_core_con_info_st r{};
  mcd_zan_name_core(0x0101C083, 0, &r);
  EXPECT_STREQ(r.core, "");
  EXPECT_EQ(r.core_type, 0u);
  EXPECT_EQ(mcd_zan_cores_of_device(0x0175C083), 0u);  // derivative 75
  EXPECT_EQ(mcd_zan_cores_of_device(0x0180C083), 0u);  // outside the derivative list
  EXPECT_EQ(mcd_zan_cores_of_device(ZAN_DUMMY_DEVICE_ID0), 0u);
  // Every part of the device table the library knows gets a count that matches its family.
  size_t rows = 0;
  const ZanDeviceRow* table = zan_device_rows(&rows);
  for (size_t i = 0; i < rows; ++i)
    if (table[i].family != ZAN_FAMILY_ZIRCEL) {
      EXPECT_EQ(mcd_zan_cores_of_device(table[i].id), 1u) << std::hex << table[i].id;
    }
}

TEST(McdCoreNames, DeviceKey) {
  // The array starts uninitialised, so the zero check after the empty text shows that all four
  // words are written.
  uint32_t key[4];
  mcd_zan_device_key("", key);
  EXPECT_EQ(key[0] | key[1] | key[2] | key[3], 0u);
  mcd_zan_device_key("0x12 0x34", key);
  EXPECT_EQ(key[0], 0x12u);
  EXPECT_EQ(key[1], 0x34u);
  EXPECT_EQ(key[2], 0u);
  // Text that is not a list of numbers is treated as a password and must give the same three words
  // as zan_password_key; the fourth word stays 0.
  mcd_zan_device_key("secret", key);
  uint32_t expected[3];
  zan_password_key("secret", 3, expected);
  EXPECT_EQ(key[0], expected[0]);
  EXPECT_EQ(key[2], expected[2]);
  EXPECT_EQ(key[3], 0u);
}

TEST_F(McdFrame, EntriesRefuseUnknownDevicesAndRunOut) {
  InitVersionOnly();
  // The dummy id has no cores, so it is refused before any index could matter.
  FrameFakePort dummy(ZAN_DUMMY_DEVICE_ID0);
  mcd_core_st* core = nullptr;
  EXPECT_EQ(mcd_zan_alloc_core(nullptr, &dummy.port, true, -1, &core), 3u);
  EXPECT_STREQ(LibraryError().error_str, "Device unknown by core access library");

  FrameFakePort cortex(0x0411F083);
  // This device has one core, so index 1 is already past the end.
  EXPECT_EQ(mcd_zan_alloc_core(nullptr, &cortex.port, false, 1, &core), 3u);
  EXPECT_STREQ(LibraryError().error_str, "Core index too high");
  // Without a client library the Cortex-M connection cannot read the access hardware.
  EXPECT_EQ(mcd_zan_alloc_core(nullptr, &cortex.port, false, 0, &core), 3u);
  EXPECT_STREQ(LibraryError().error_str, "ZAN Error 0x00000100");
  // Nor can the 32-bit family's.
  FrameFakePort zircel(0x0150C083);
  EXPECT_EQ(mcd_zan_alloc_core(nullptr, &zircel.port, false, 0, &core), 3u);
  EXPECT_STREQ(LibraryError().error_str, "ZAN Error 0x00000100");
  // The failed attempts above must not keep an entry; otherwise the loop below would run out
  // before its 256th allocation.
  EXPECT_EQ(mcd_zan_lib().entriesUsed, 0u);

  // With true and index -1 the same port succeeds although opening core 0 on it just failed, so
  // the table can be filled without a working connection.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(mcd_zan_alloc_core(nullptr, &cortex.port, true, -1, &core), 0u) << i;
  EXPECT_EQ(mcd_zan_alloc_core(nullptr, &cortex.port, true, -1, &core), 3u);
  EXPECT_EQ(LibraryError().error_code, 3840u);
  EXPECT_STREQ(LibraryError().error_str, "Maximum number of core connections (256) already open");
}

namespace {

// A connection whose Run waits until the test lets it go.
class FrameBlockingCon : public CCoreConBc {
 public:
  // The library creates the connection through the creator function, so the test never holds the
  // object. Static members let both sides reach the same lock and flags; they outlive each
  // instance, so the test resets them before use.
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool running = false, release = false;

  // Succeeds without touching the port, so the core opens with no client library present.
  mcd_return_et Open(zan_port*, const uint32_t*, uint32_t) override {
    ClearError();
    return MCD_RET_ACT_NONE;
  }
  mcd_return_et Run(mcd_bool_t) override {
    std::unique_lock<std::mutex> lock(m);
    running = true;
    cv.notify_all();
    // The wait gives up the mutex, which lets the test see running and later set release. The
    // predicate covers spurious wake-ups and a release that was set before the wait began.
    cv.wait(lock, [] { return release; });
    // Leaves a recognisable error on the connection, so the test can tell it apart from the
    // guard's own message.
    return SetError("ran", 0x10000002);
  }
};

}  // namespace

TEST_F(McdFrame, GuardLetsOneCallerAtATimeAndReportsCollisionsOnce) {
  InitVersionOnly();
  // Must come before the allocation, which is when the connection object is created.
  mcd_zan_set_core_con_creator(MCD_ZAN_CORE_CORTEX, [] { return static_cast<CCoreConBc*>(new FrameBlockingCon); });
  FrameFakePort cortex(0x0411F083);
  mcd_core_st* core = nullptr;
  ASSERT_EQ(mcd_zan_alloc_core(nullptr, &cortex.port, false, 0, &core), 0u);
  FrameBlockingCon::running = FrameBlockingCon::release = false;
  std::thread first([&] { EXPECT_EQ(mcd_run_f(core, FALSE), 3u); });
  {
    std::unique_lock<std::mutex> lock(FrameBlockingCon::m);
    // Only once Run is known to be inside the connection do the calls below surely overlap with
    // it; without this wait they could get in first and succeed or block.
    ASSERT_TRUE(
        FrameBlockingCon::cv.wait_for(lock, std::chrono::seconds(10), [] { return FrameBlockingCon::running; }));
  }
  mcd_core_state_st state{};
  EXPECT_EQ(mcd_qry_state_f(core, &state), 3u);  // refused, no collision noted
  mcd_error_info_st e{};
  // The error query returns while the other thread is still inside Run, so it does not wait for
  // the running call.
  mcd_qry_error_info_f(core, &e);
  EXPECT_STRNE(e.error_str, "Functions for this core called by different threads");
  EXPECT_EQ(mcd_stop_f(core, FALSE), 3u);  // refused, collision noted
  {
    std::lock_guard<std::mutex> lock(FrameBlockingCon::m);
    // Setting the flag under the mutex keeps the change from falling between the waiter's check
    // and its sleep, where the notification would be lost.
    FrameBlockingCon::release = true;
  }
  FrameBlockingCon::cv.notify_all();
  // After the join Run has finished and stored its "ran" error, so the two queries below have a
  // fixed outcome: the collision is reported first and once, then the connection's own error,
  // which the collision did not overwrite.
  first.join();
  mcd_qry_error_info_f(core, &e);
  EXPECT_EQ(e.error_code, MCD_ERR_USAGE);
  EXPECT_STREQ(e.error_str, "Functions for this core called by different threads");
  mcd_qry_error_info_f(core, &e);
  EXPECT_STREQ(e.error_str, "ran");
  // The table answers these itself.
  uint32_t payload = 0;
  EXPECT_EQ(mcd_qry_max_payload_size_f(core, &payload), 0u);
  EXPECT_EQ(payload, 16384u);
  EXPECT_EQ(mcd_qry_device_description_f(core, nullptr, nullptr), 3u);
  EXPECT_EQ(mcd_close_core_f(core), 0u);
  EXPECT_EQ(mcd_run_f(core, FALSE), 3u);  // a closed handle
  // The closed handle no longer has a record of its own, so the refusal is read from the library's
  // record.
  EXPECT_EQ(LibraryError().error_code, MCD_ERR_PARAM);
}

TEST_F(McdFrame, SystemQueriesWithoutServersAndBadArguments) {
  InitVersionOnly();
  uint32_t n = 1;
  mcd_core_con_info_st records[2];
  EXPECT_EQ(mcd_qry_systems_f(0, &n, records), 0u);
  EXPECT_EQ(n, 0u);
  n = 1;
  // With no systems, start index 1 lies past the end: the call fails but still sets the count to
  // 0.
  EXPECT_EQ(mcd_qry_systems_f(1, &n, records), 3u);
  EXPECT_EQ(n, 0u);
  EXPECT_STREQ(LibraryError().error_str, "Parameter passed is not correct");
  n = 1;
  EXPECT_EQ(mcd_qry_systems_f(0, &n, nullptr), 3u);
  EXPECT_EQ(mcd_qry_systems_f(0, nullptr, records), 3u);
  mcd_core_con_info_st filter{};
  n = 0;
  // A count of 0 with a null array only asks how many there are and is allowed; the same null
  // array with a count of 2 is refused below.
  EXPECT_EQ(mcd_qry_devices_f(&filter, 0, &n, nullptr), 0u);
  EXPECT_EQ(n, 0u);
  n = 2;
  EXPECT_EQ(mcd_qry_cores_f(&filter, 0, &n, nullptr), 3u);
  EXPECT_EQ(LibraryError().error_code, MCD_ERR_PARAM);
  // This server was never handed out by an open call, so both calls below must recognise it as
  // foreign and refuse it.
  mcd_server_st unknown{};
  uint32_t length = 10;
  char text[10];
  EXPECT_EQ(mcd_qry_server_config_f(&unknown, &length, text), 3u);
  EXPECT_EQ(LibraryError().error_code, MCD_ERR_PARAM);
  EXPECT_EQ(mcd_close_server_f(&unknown), 3u);
  EXPECT_STREQ(LibraryError().error_str, "No valid server");
  // The missing result pointer is reported as a parameter error even though there is no client
  // library either, which with a valid pointer gives the usage error; the argument check comes
  // first.
  EXPECT_EQ(mcd_open_server_f("", nullptr, nullptr), 3u);
  EXPECT_EQ(LibraryError().error_code, MCD_ERR_PARAM);
}
