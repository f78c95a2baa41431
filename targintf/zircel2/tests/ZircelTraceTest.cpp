// The level-2 trace part of the core over a port double that records its 32-bit path-1
// accesses: the routing of each controller class, the source kept and the port's level-2 flag,
// the choice of the class from the controller description, and the start address.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/base/tests/FakeTargetInfo.h"
#include "platform/com/Com.h"
#include "targintf/zircel2/Trace.h"
#include "targintf/zircel2/ZircelPort.h"

namespace {

// The register addresses in the expected logs build on these two bases: kScu + 0x50 reads
// F0000550, kScu + 0x40 reads F0000540, and kVgl + 0x7C reads F010007C. Changing a base here means
// changing the log strings below, which spell the sums out.
constexpr DWORD kScu = 0xF0000500, kVgl = 0xF0100000;

// Records every access as "W<path> <width> <address> <value> <mask>" or "R<path> <address>";
// reads answer `words`, addresses in `failing` fail.
class CTraceRecordingPort final : public CZircelPort {
 public:
  CTraceRecordingPort() : CZircelPort(nullptr, nullptr, nullptr) { SetBaseAddresses(0xF8810000, kScu, 0, kVgl); }
  ~CTraceRecordingPort() = default;

  // Holds successful Read and Write calls in call order, so comparing it with a full list checks
  // order and count as well as content. The path prints in decimal, the width in hex.
  std::vector<std::string> log;
  std::map<DWORD, DWORD> words;
  std::set<DWORD> failing;

  void SetStart(DWORD address) { m_dwLastStartAddress = address; }

  int Write(DWORD path, DWORD width, DWORD address, DWORD value, DWORD mask, BOOL) override {
    // A failing address returns before the log and `words` are touched, so a refused access leaves
    // no trace in either.
    if (failing.count(address)) return kMemFailed;
    log.push_back(Text("W%lu %lX %08lX %08lX %08lX", path, width, address, value, mask));
    // Stores the whole value whatever the mask says; a later read of the same address returns it,
    // which lets a test chain two read-modify-write calls. An address never written or seeded
    // reads as 0.
    words[address] = value;
    return kMemOk;
  }
  int Read(DWORD path, DWORD, DWORD address, DWORD* value) override {
    if (failing.count(address)) return kMemFailed;
    log.push_back(Text("R%lu %08lX", path, address));
    *value = words[address];
    return kMemOk;
  }

  // From here to Break the overrides give fixed answers and record nothing. An empty log therefore
  // speaks for Read and Write alone, not for list, block or stream calls.
  BOOL Init(DWORD, CZEBStorageWrapper*) override { return TRUE; }
  BOOL Connect(DWORD, DWORD, IUnknown*, BOOL*) override { return TRUE; }
  BOOL DisconnectDevice() override { return TRUE; }
  BOOL Reset(BOOL*) override { return TRUE; }
  BOOL EnablePrav(BOOL, BOOL*) override { return TRUE; }
  BOOL GetTraceStatus(BYTE*) override { return FALSE; }
  BOOL ReadTraceRecords(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  void GetTraceInfo(WORD*) override {}
  BOOL EnableTrace() override { return FALSE; }
  BOOL DisableTrace() override { return FALSE; }
  BOOL WriteStream(DWORD, DWORD, const BYTE*, DWORD*) override { return FALSE; }
  BOOL ReadStream(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  int WriteList(DWORD, DWORD, DWORD, const DWORD*, const DWORD*, const DWORD*, DWORD) override { return 1; }
  int ReadList(DWORD, DWORD, DWORD, const DWORD*, DWORD*, IZEBFlagArray*) override { return 1; }
  int WriteBlock(DWORD, DWORD, DWORD, const BYTE*, IZEBFlagArray*) override { return 1; }
  int ReadBlock(DWORD, DWORD, DWORD, BYTE*, IZEBFlagArray*) override { return 1; }
  int Checksum(DWORD, DWORD, DWORD, DWORD*) override { return 1; }
  void WriteDiagInfo(CZEBStdioFileWrapper&, DWORD) override {}
  BOOL Go(DWORD, DWORD, BOOL, int, DWORD, BOOL, BOOL*) override { return TRUE; }
  BOOL GetRunState(BOOL, DWORD, BOOL*, BOOL*, BOOL*) override { return TRUE; }
  BOOL Break(int) override { return TRUE; }

 private:
  // The cast to unsigned long makes each argument match the %lu and %lX formats, which a variadic
  // call does not check or convert by itself.
  template <class... A>
  static std::string Text(const char* format, A... args) {
    char line[96];
    std::snprintf(line, sizeof line, format, static_cast<unsigned long>(args)...);
    return line;
  }
};

// A core object with the trace part, as the core target interface carries it.
class CTraceTestCore : public platform::ObjectRoot, public CoTrace {
 public:
  BEGIN_COM_MAP(CTraceTestCore)
    COM_INTERFACE_ENTRY(IZebTraceResource)
    COM_INTERFACE_ENTRY(IZrPravL2)
  END_COM_MAP()
};

class ZircelTrace : public ::testing::Test {
 protected:
  ZircelTrace() {
    platform::CreateInstance(&core);
    platform::CreateInstance(&mcu);
    platform::CreateInstance(&description);
    description->mcu = mcu.Get();
    core->SetPort(&port);
  }
  // Runs in the destructor body, while the port and the fakes are still alive; the members go only
  // afterwards.
  ~ZircelTrace() override { core->Exit(); }

  // Init with the controller's "PRAVL2Type" (none: the entry is missing) and "PRAVL2Port".
  void InitType(long type, long pinPort = -1) {
    // Starts from an empty table so that entries of an earlier InitType in the same test cannot
    // linger. A negative argument leaves its entry out, which is how the cases reach the default
    // pin port.
    mcu->numbers.clear();
    if (type >= 0) mcu->numbers["PRAVL2Type"] = static_cast<ULONG>(type);
    if (pinPort >= 0) mcu->numbers["PRAVL2Port"] = static_cast<ULONG>(pinPort);
    core->Init(static_cast<IZEBCoreInfo*>(description.Get()));
    port.log.clear();
  }
  LONG Source() {
    // Starts at a value no test sets, so a GetTraceSource that returned S_OK without storing
    // anything would show.
    LONG source = 99;
    EXPECT_EQ(S_OK, core->GetTraceSource(&source));
    return source;
  }

  // Declared before `core`, hence destroyed after it: the core is handed a plain pointer to this
  // port.
  CTraceRecordingPort port;
  platform::ComPtr<CTraceTestCore> core;
  platform::ComPtr<fakes::CFakeMcuInfo> mcu;
  platform::ComPtr<fakes::CFakeCoreInfo> description;
};

using Log = std::vector<std::string>;

struct RoutingCase {
  const char* name;
  long type, pinPort;
  LONG source;
  DWORD scuWord;  // what the SCU word holds before
  // The complete expected log in order; an additional or missing access fails the case too.
  Log accesses;
};

class ZircelTraceRouting : public ZircelTrace, public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(ZircelTraceRouting, WritesTheRoutingOfTheSource) {
  const RoutingCase& c = GetParam();
  InitType(c.type, c.pinPort);
  // Types 1 and 3 read the word at +0x50 and type 2 the one at +0x40, so both get the seed and the
  // case needs no address of its own.
  port.words[kScu + 0x50] = port.words[kScu + 0x40] = c.scuWord;
  EXPECT_EQ(S_OK, core->SetTraceSource(c.source));
  EXPECT_EQ(c.accesses, port.log);
  EXPECT_EQ(c.source, Source());
}

// Types 1 to 3 read, change and write back one word, keeping its other bits: for Zrkg, seed 1 and
// source 2 give (2 << 1) | 1 = 5, and Zr13 turns 0x100 with source 3 into 0x107. Types 4 to 6
// write without reading. The Zrka pin addresses move by 0x100 per port: port 1 uses F0000D44 and
// the default port 3 uses F0000F44. Without a type the call succeeds with no access.
INSTANTIATE_TEST_SUITE_P(
    EveryClass, ZircelTraceRouting,
    ::testing::Values(RoutingCase{"Zr12", 1, -1, 1, 0xFFFFFFFF, {"R1 F0000550", "W1 3 F0000550 FFF7BFFF FFFFFFFF"}},
                      RoutingCase{"Zr13", 3, -1, 3, 0x00000100, {"R1 F0000550", "W1 3 F0000550 00000107 FFFFFFFF"}},
                      RoutingCase{"Zrkg", 2, -1, 2, 0x00000001, {"R1 F0000540", "W1 3 F0000540 00000005 FFFFFFFF"}},
                      RoutingCase{"Zrkc", 4, -1, 2, 0, {"W1 3 F010007C 00000033 FFFFFFFF"}},
                      RoutingCase{"ZrkaDefaultPort3",
                                  5,
                                  -1,
                                  0,
                                  0,
                                  {"W1 3 F010007C 00000057 FFFFFFFF", "W1 3 F0000F44 0000FFFF FFFFFFFF",
                                   "W1 3 F0000F48 0000FFFF FFFFFFFF", "W1 3 F0000F18 0000FFFF FFFFFFFF"}},
                      RoutingCase{"ZrkaPort1",
                                  5,
                                  1,
                                  3,
                                  0,
                                  {"W1 3 F010007C 000000F5 FFFFFFFF", "W1 3 F0000D44 0000FFFF FFFFFFFF",
                                   "W1 3 F0000D48 0000FFFF FFFFFFFF", "W1 3 F0000D18 0000FFFF FFFFFFFF"}},
                      // No pin block for another port: the control word alone.
                      RoutingCase{"ZrkaPort2", 5, 2, 1, 0, {"W1 3 F010007C 00000055 FFFFFFFF"}},
                      RoutingCase{"Zrkb",
                                  6,
                                  -1,
                                  1,
                                  0,
                                  {"W1 3 F010007C 0000001F FFFFFFFF", "W1 3 F0001110 A0A0A0A0 FFFFFFFF",
                                   "W1 3 F0001114 A0A0A0A0 FFFFFFFF", "W1 3 F0001118 A0A0A0A0 FFFFFFFF",
                                   "W1 3 F000111C A0A0A0A0 FFFFFFFF", "W1 20000003 F0001140 00110001 FFFFFFFF"}},
                      RoutingCase{"NoRouting", -1, -1, 0, 0, {}}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return std::string(info.param.name); });

// Per class: the highest source, and -1 (no access, S_OK) and the source above the range (no
// access, E_FAIL, the source kept) for every class.
TEST_F(ZircelTrace, ReleaseNeedsNoAccessAndASourceAboveTheRangeFailsWithoutOne) {
  const struct {
    long type;
    // Type 1 takes sources 0 and 1, the other types 0 to 3.
    LONG firstOutOfRange;
  } classes[] = {{1, 2}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.type);
    InitType(c.type);
    EXPECT_EQ(S_OK, core->SetTraceSource(-1));
    EXPECT_EQ(E_FAIL, core->SetTraceSource(c.firstOutOfRange));
    // Only -1 means release; a lower number is refused like one that is too high.
    EXPECT_EQ(E_FAIL, core->SetTraceSource(-2));
    EXPECT_TRUE(port.log.empty());
    // The last refused request is what remains, since the source is stored even when the call
    // fails.
    EXPECT_EQ(-2, Source());
  }
}

TEST_F(ZircelTrace, TheLevel2FlagIsSetForSourceZeroOnly) {
  // With no routing class the source and the flag still follow each request, so the flag does not
  // depend on a register access.
  InitType(-1);
  EXPECT_EQ(-1, Source());
  EXPECT_EQ(S_OK, core->SetTraceSource(0));
  EXPECT_TRUE(port.GetLevel2Trace());
  EXPECT_EQ(0, Source());
  EXPECT_EQ(S_OK, core->SetTraceSource(1));
  EXPECT_FALSE(port.GetLevel2Trace());
  InitType(1);
  EXPECT_EQ(E_FAIL, core->SetTraceSource(2));  // above Zr12's range
  EXPECT_FALSE(port.GetLevel2Trace());
  // Now the register read of Zr12 fails. The call reports E_FAIL, yet flag and source take the new
  // value: they follow the request, not its outcome.
  port.failing.insert(kScu + 0x50);
  EXPECT_EQ(E_FAIL, core->SetTraceSource(0));
  EXPECT_TRUE(port.GetLevel2Trace());
  EXPECT_EQ(0, Source());
}

// A later source 0 or 1 routes the new source, not the one left in bit 2.
TEST_F(ZircelTrace, ZrkgClearsBothSourceBitsBetweenSources) {
  InitType(2);
  // Source 2 gives 0xF0 | (2 << 1) | 1 = 0xF5. The next call reads that back and must clear bits 1
  // and 2 before it sets source 0, giving 0xF1; merely or-ing the new source in would leave 0xF5.
  // The upper bits survive both calls.
  port.words[kScu + 0x40] = 0xF0;
  EXPECT_EQ(S_OK, core->SetTraceSource(2));
  EXPECT_EQ(0xF5u, port.words[kScu + 0x40]);
  EXPECT_EQ(S_OK, core->SetTraceSource(0));
  EXPECT_EQ(0xF1u, port.words[kScu + 0x40]);
}

TEST_F(ZircelTrace, AFailingReadWritesNothing) {
  InitType(2);
  port.failing.insert(kScu + 0x40);
  EXPECT_EQ(E_FAIL, core->SetTraceSource(1));
  EXPECT_TRUE(port.log.empty());
  // Reads 1 and not the -1 that Init leaves: a failed routing does not restore the earlier source.
  EXPECT_EQ(1, Source());
}

TEST_F(ZircelTrace, AFailingWriteLeavesTheRestUndone) {
  InitType(6);
  // The third of Zrkb's six writes. The two before it stay in place, with no rollback, and the
  // remaining three are not tried. The control word is 0x17 for source 0, against 0x1F for source
  // 1 in the table above.
  port.failing.insert(0xF0001114);
  EXPECT_EQ(E_FAIL, core->SetTraceSource(0));
  EXPECT_EQ((Log{"W1 3 F010007C 00000017 FFFFFFFF", "W1 3 F0001110 A0A0A0A0 FFFFFFFF"}), port.log);
}

TEST_F(ZircelTrace, InitAgainReleasesTheSourceAndReplacesTheRouting) {
  InitType(5, 1);
  EXPECT_EQ(S_OK, core->SetTraceSource(2));
  const CTraceEnable* first = core->GetTraceEnable();
  ASSERT_NE(nullptr, first);
  // Changes the entry directly instead of through InitType, which would clear the log; the check
  // at the end needs the log to cover the second Init as well.
  mcu->numbers["PRAVL2Type"] = 4;
  core->Init(static_cast<IZEBCoreInfo*>(description.Get()));
  EXPECT_EQ(-1, Source());
  // The replacement is recognised by its class, because the type went from 5 to 4.
  EXPECT_NE(nullptr, dynamic_cast<CTraceEnableZrkc*>(core->GetTraceEnable()));
  EXPECT_EQ(nullptr, dynamic_cast<CTraceEnableZrka*>(core->GetTraceEnable()));
  // The release wrote nothing; Init itself neither.
  EXPECT_EQ((Log{"W1 3 F010007C 00000075 FFFFFFFF", "W1 3 F0000D44 0000FFFF FFFFFFFF",
                 "W1 3 F0000D48 0000FFFF FFFFFFFF", "W1 3 F0000D18 0000FFFF FFFFFFFF"}),
            port.log);
}

// The core lets go of its port and makes a new one on a reconnect: the routing follows, and with
// no port at all (the reconnect failed) it fails without an access.
TEST_F(ZircelTrace, TheRoutingUsesTheCoresCurrentPortOnly) {
  // The routing is created while the core holds `port`, so the later calls show that it asks the
  // core for the port at each use and keeps none from Init.
  InitType(2);
  CTraceRecordingPort rebuilt;
  core->SetPort(nullptr);
  EXPECT_EQ(E_FAIL, core->SetTraceSource(1));
  core->SetPort(&rebuilt);
  EXPECT_EQ(S_OK, core->SetTraceSource(1));
  EXPECT_TRUE(port.log.empty());
  // The new port's word starts at 0, so source 1 gives (1 << 1) | 1 = 3.
  EXPECT_EQ((Log{"R1 F0000540", "W1 3 F0000540 00000003 FFFFFFFF"}), rebuilt.log);
  // `rebuilt` ends with this test body, before the fixture's destructor calls Exit on the core, so
  // the core must not be left pointing at it.
  core->SetPort(&port);
}

TEST_F(ZircelTrace, AnUnreadableDescriptionGivesNoRouting) {
  // Both ways to lack a description, a failing controller object and a null pointer, end with no
  // routing object; a source can still be set afterwards, without an access.
  mcu->failWith = E_FAIL;
  core->Init(static_cast<IZEBCoreInfo*>(description.Get()));
  EXPECT_EQ(nullptr, core->GetTraceEnable());
  core->Init(nullptr);
  EXPECT_EQ(nullptr, core->GetTraceEnable());
  EXPECT_EQ(S_OK, core->SetTraceSource(0));
  EXPECT_TRUE(port.log.empty());
}

TEST_F(ZircelTrace, StartAddressComesFromThePort) {
  // A marker value: after the failed call it must still be 7, as GetStartAddress leaves the output
  // alone when there is no port.
  ULONG address = 7;
  core->SetPort(nullptr);
  EXPECT_EQ(E_FAIL, core->GetStartAddress(&address));
  EXPECT_EQ(7u, address);
  core->SetPort(&port);
  EXPECT_EQ(S_OK, core->GetStartAddress(&address));
  // S_OK alone does not mean that a start was recorded: until one is set, the port's value is
  // 0xFFFFFFFF.
  EXPECT_EQ(0xFFFFFFFFu, address);
  port.SetStart(0x80000100);
  EXPECT_EQ(S_OK, core->GetStartAddress(&address));
  EXPECT_EQ(0x80000100u, address);
}

TEST_F(ZircelTrace, TheCoreAnswersBothInterfaces) {
  platform::ComPtr<IZebTraceResource> trace;
  platform::ComPtr<IZrPravL2> l2;
  ASSERT_EQ(S_OK, core->QueryInterface(platform::IidOf<IZebTraceResource>(), reinterpret_cast<void**>(&trace)));
  // Asks through the first interface rather than the core, so it also checks that a client holding
  // one can reach the other.
  ASSERT_EQ(S_OK, trace->QueryInterface(platform::IidOf<IZrPravL2>(), reinterpret_cast<void**>(&l2)));
  // Starts at 0 so that the -1 must come from the call; no Init has run here, which makes -1 the
  // source of a fresh core.
  LONG source = 0;
  EXPECT_EQ(S_OK, trace->GetTraceSource(&source));
  EXPECT_EQ(-1, source);
}

}  // namespace
