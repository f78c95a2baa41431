// The communication-device command layer against the scripted test device: what each command
// sends byte for byte, the chunking, the result rules with the validity set, the reply checks and
// the device's life cycle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "components/targintf/tests/TestCommDev.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/header/tests/HostFakes.h"
#include "framework/seclist/SectionList.h"
#include "interfaces/ZEBDataUtils.h"
#include "targintf/common/CommDevCommonProtHandler.h"
#include "targintf/common/ZEBTargInitCmdList.h"
#include "tests/support/ComponentRegistryTest.h"

namespace {

using platform::ComPtr;
using Bytes = std::vector<BYTE>;

// Checks the communication-device protocol layer by running its calls against a test device that
// records each command and answers from queues of prepared replies. A test opens the device and a
// channel, queues status codes and bytes for a command code, makes the call and then compares the
// recorded parameters and data, the results and the reported errors. The channel sizes have to be
// in place before the channel is opened, because the layer takes its chunk limits from them at
// that moment. Replies are used up in the order they were queued, and a command without one
// succeeds with no data.
KRV_DEFINE_GUID(kProtHandlerTestComponent, "6B0E2F41-93C5-4D7A-8E21-0F4A6C3B9D58");

// Transfers take 5000 ms plus 100000 per width code plus one per unit, so a time-out shows its
// arguments.
class CTestProtHandler : public CCommDevCommonProtHandler {
 public:
  // The result shows both arguments as long as the count stays below 100000: width code 4 with one
  // unit gives 405001. Commands that do not use this calculation show a plain 1000 in the tests.
  DWORD GetTransferTimeout(DWORD width, DWORD count) override { return 5000 + width * 100000 + count; }
};

// A layout written field by field, little endian.
struct Le {
  Bytes b;
  // Takes the low 16 bits only and puts the low byte first. Returning the object lets a whole
  // layout be written as one chain.
  Le& u16(DWORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  // The low half goes first, so 0x12345678 becomes the bytes 78 56 34 12.
  Le& u32(DWORD v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Le& raw(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

// Accepts every command code, so the tests can use codes freely and look only at how the list is
// sent.
class CTestCmdList : public CZEBTargInitCmdList {
 public:
  BOOL IsCmdSupported(DWORD) const override { return TRUE; }
};

class CommDevHandler : public ComponentRegistryTest {
 protected:
  // Declared before the handler, which is given its helper, and so destroyed after it.
  hostfakes::CRecordingDiag diag{&kProtHandlerTestComponent};
  CTestProtHandler handler;
  ComPtr<ITestCommDevScript> device;
  // Borrowed from the device and valid only as long as the device reference above is held.
  CTestCommDevScript* script = nullptr;

  // Both libraries have to be registered before a test creates objects from them: the first
  // provides the test device, the second the utilities behind Flags.
  void SetUp() override {
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestcommdev.so"), nullptr) << registry_.error;
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry_.error;
  }
  // Creates the device and opens a channel of these sizes.
  void Open(ULONG maxCommand = 2000, ULONG maxReply = 4096) {
    // The assertions end only this helper, not the calling test, so a failed open shows up again
    // in whatever the test does next.
    ASSERT_TRUE(handler.CreateCommDev(&diag.helper, kTestCommDevProgId, nullptr)) << diag.LastError();
    ASSERT_EQ(handler.GetCommDev()->QueryInterface(IID_PPV_ARGS(&device)), S_OK);
    script = device->Script();
    // The sizes are set between creating the device and opening the channel, because later changes
    // take effect only when the channel is opened again.
    script->channelInfo[1] = maxCommand;
    script->channelInfo[2] = maxReply;
    ASSERT_TRUE(handler.OpenChannel(3, 0x10)) << diag.LastError();
  }
  // Adds to the end of the queue for this command code, so several calls describe the answers to
  // successive chunks.
  void Reply(ULONG code, HRESULT status, Bytes bytes = {}) { script->replies[code].push_back({status, bytes}); }
  std::vector<ULONG> Codes() const {
    std::vector<ULONG> codes;
    for (const auto& c : script->commands) codes.push_back(c.code);
    return codes;
  }
  // Returns the texts in the order they were reported, which lets a test check the number and the
  // order of messages in one comparison.
  std::vector<std::string> Errors() {
    std::vector<std::string> texts;
    for (const auto& info : diag.errors->pushed) {
      platform::Bstr text;
      info->GetDescription(&text);
      texts.push_back(text.Utf8());
    }
    return texts;
  }
  // Creates a flag array with all bits clear. On failure it records the failed expectation and
  // returns null.
  ComPtr<IZEBFlagArray> Flags(ULONG bits) {
    CZEBUtilitiesWrapper utilities;
    ComPtr<IUnknown> object;
    ComPtr<IZEBFlagArray> flags;
    EXPECT_TRUE(utilities.Create() && utilities.CreateObject(&object, "ZEB.FlagArray", nullptr));
    if (object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&flags)))) {
      EXPECT_EQ(flags->InitFlags(bits, 0), S_OK);
    }
    return flags;
  }
  static std::vector<int> SetBits(IZEBFlagArray* flags, ULONG bits) {
    std::vector<int> set;
    for (ULONG i = 0; i < bits; ++i) {
      // Compares with S_OK because SUCCEEDED would also count S_FALSE as a set flag.
      if (flags->TestFlag(i) == S_OK) set.push_back(static_cast<int>(i));
    }
    return set;
  }
};

// ---------------------------------------------------------------- byte layouts

struct LayoutCase {
  // One call and everything it must leave behind: the command code, the parameter bytes, the
  // separate data bytes and the time-out. The replies are queued before the call, and an empty
  // list means that plain success is enough.
  const char* name;
  std::function<BOOL(CTestProtHandler&)> call;
  ULONG code;
  Bytes params, data;
  DWORD timeout;
  std::vector<std::pair<HRESULT, Bytes>> replies;  // to the command's code
};

// Runs each call once and compares the command byte for byte with the expected layout. The
// expected bytes are written out by hand, so a change of field order or width in the handler
// cannot go unnoticed.
TEST_F(CommDevHandler, SendsEachCommandInTheFirmwareLayout) {
  const Bytes three{0xA1, 0xB2, 0xC3};
  const DWORD sync[5] = {1, 2, 3, 4, 0xFFFFFFFF};
  const LayoutCase cases[] = {
      {"WriteValue with bit 29",
       [](auto& h) {
         // Bit 29 of the width argument is sent as bit 15 of the width word, so 0x20000002 becomes
         // 0x8002. The second argument is cut to 16 bits: 0x10005 goes out as 5.
         BOOL ok = FALSE;
         return h.WriteValue(0x20000002, 0x10005, 0x1000, 0xAB, 0xFF, &ok);
       },
       0x114,
       Le().u16(0x8002).u16(1).u16(5).u16(0).u32(0x1000).u32(0xAB).u32(0xFF).b,
       {},
       1000,
       {}},
      {"WriteValues without masks",
       [](auto& h) {
         // With a null mask pointer each entry is sent with the mask 0xFFFFFFFF. This call takes
         // the transfer time-out even for one value, 405001, while WriteValue uses 1000.
         const DWORD a[] = {0x10}, v[] = {0x22};
         BOOL ok = FALSE;
         return h.WriteValues(0x20000004, 1, 1, a, v, nullptr, nullptr, &ok);
       },
       0x114,
       Le().u16(0x8004).u16(1).u16(1).u16(0).u32(0x10).u32(0x22).u32(0xFFFFFFFF).b,
       {},
       5000 + 400000 + 1,
       {}},
      {"ReadValue drops bit 29",
       [](auto& h) {
         // Reads have no counterpart to the write flag, so 0x20000004 is sent as plain 4. The
         // address travels in the data part and not behind the header.
         DWORD v;
         BOOL ok;
         return h.ReadValue(0x20000004, 2, 0x2000, &v, &ok);
       },
       0x115,
       Le().u16(4).u16(1).u16(2).u16(0).b,
       Le().u32(0x2000).b,
       1000,
       {{S_OK, Le().u32(7).b}}},
      {"WriteBlock",
       [&](auto& h) {
         // Block writes drop bit 29 as well: the width word is 1 and not 0x8001.
         BOOL ok;
         return h.WriteBlock(0x20000001, 3, 0x3000, 3, three.data(), nullptr, &ok);
       },
       0x120,
       Le().u32(0x3000).u32(0).u16(3).u16(1).u16(3).b,
       three,
       5000 + 100000 + 3,
       {}},
      {"ReadBlock",
       [](auto& h) {
         // Block time-outs count bytes with width code 1 whatever the access width is: four bytes
         // read with width 2 give 105004.
         BYTE b[4];
         BOOL ok;
         return h.ReadBlock(2, 1, 0x4000, 4, b, nullptr, &ok);
       },
       0x121,
       Le().u32(0x4000).u32(0).u16(4).u16(2).u16(1).b,
       {},
       5000 + 100000 + 4,
       {{S_OK, Bytes(4, 9)}}},
      {"FillMemory",
       [](auto& h) { return h.FillMemory(0x20000004, 1, 0x5000, 16, 0xDEADBEEF); },
       0x122,
       Le().u32(0x5000).u32(0).u32(0xDEADBEEF).u32(16).u16(4).u16(1).b,
       {},
       5000 + 400000 + 16,
       {}},
      {"CopyMemory",
       [](auto& h) { return h.CopyMemory(2, 0x100, 0x200, 0x40); },
       0x123,
       Le().u32(0x100).u32(0).u32(0x200).u32(0).u32(0x40).u16(2).b,
       {},
       5000 + 100000 + 0x40,
       {}},
      {"CalcCrc16",
       [](auto& h) {
         // The command carries the polynomial 0x6003 along with the range, and the length has only
         // 16 bits.
         WORD crc;
         return h.CalcCrc16(1, 0x6000, 0x1234, &crc);
       },
       0x124,
       Le().u32(0x6000).u32(0).u16(0x1234).u16(1).u16(0x6003).b,
       {},
       5000 + 100000 + 0x1234,
       {{S_OK, {1, 2}}}},
      {"FamilyControl1", [](auto& h) { return h.FamilyControl1(); }, 0x130, Le().u16(0x8000).u16(0).b, {}, 1000, {}},
      {"FamilyControl2",
       [](auto& h) {
         // The three family controls share command 0x130 and differ in their first word. The value
         // goes into the data part, and the second word counts it: 1 here, 0 for the control that
         // has no value.
         BOOL v;
         return h.FamilyControl2(7, &v);
       },
       0x130,
       Le().u16(1).u16(1).b,
       Le().u32(7).b,
       1000,
       {}},
      {"FamilyControl3",
       [](auto& h) { return h.FamilyControl3(9); },
       0x130,
       Le().u16(2).u16(1).b,
       Le().u32(9).b,
       1000,
       {}},
      {"time measurement on",
       [](auto& h) { return h.EnableTimeMeasurement(TRUE); },
       0x131,
       Le().u32(0).u16(1).b,
       {},
       1000,
       {}},
      {"time measurement off",
       [](auto& h) { return h.EnableTimeMeasurement(FALSE); },
       0x131,
       Le().u32(0).u16(2).b,
       {},
       1000,
       {}},
      {"PrepareTimeMeasurement",
       [](auto& h) { return h.PrepareTimeMeasurement(0x55); },
       0x131,
       Le().u32(0x55).u16(4).b,
       {},
       1000,
       {}},
      {"ReadTimeMeasurement",
       [](auto& h) {
         // All time measurement calls use command 0x131 and are told apart by the last word: 1
         // switches on, 2 off, 3 reads, 4 prepares and 5 reads the time base.
         DWORD t;
         return h.ReadTimeMeasurement(0, &t);
       },
       0x131,
       Le().u32(0).u16(3).b,
       {},
       1000,
       {{S_OK, Le().u32(1).b}}},
      {"ReadTimeMeasurement flagged",
       [](auto& h) {
         // A first argument of 1 sets bit 15 of the sub-command, turning 3 into 0x8003.
         DWORD t;
         return h.ReadTimeMeasurement(1, &t);
       },
       0x131,
       Le().u32(0).u16(0x8003).b,
       {},
       1000,
       {{S_OK, Le().u32(1).b}}},
      {"ReadTimeBase",
       [](auto& h) {
         DWORD t;
         return h.ReadTimeBase(&t);
       },
       0x131,
       Le().u32(0).u16(5).b,
       {},
       1000,
       {{S_OK, Le().u32(1).b}}},
      {"SetSwBreakpoint",
       [](auto& h) {
         // The address is sent twice, as parameter and as data, and the reply must hold two 32-bit
         // values.
         DWORD s, t;
         return h.SetSwBreakpoint(0x700, &s, &t);
       },
       0x133,
       Le().u32(0x700).b,
       Le().u32(0x700).b,
       1000,
       {{S_OK, Le().u32(0xBE00).u32(1).b}}},
      {"ClearSwBreakpoint",
       [](auto& h) {
         // Here the reply is a single 16-bit word, unlike the eight bytes that come back when a
         // breakpoint is set.
         DWORD s;
         return h.ClearSwBreakpoint(0x700, 0xBEEF, &s);
       },
       0x134,
       Le().u32(0x700).u32(0xBEEF).b,
       Le().u32(0x700).b,
       1000,
       {{S_OK, Le().u16(1).b}}},
      {"WriteUserStream",
       [&](auto& h) {
         // The device answers with the number of bytes it took, as 16 bits, which may be less than
         // was offered.
         DWORD w;
         return h.WriteUserStream(2, 3, three.data(), &w);
       },
       0x141,
       Le().u16(2).u16(3).b,
       three,
       1000,
       {{S_OK, Le().u16(3).b}}},
      {"ReadUserStream",
       [](auto& h) {
         // The 8 is an upper limit. An empty reply is a success with no bytes read.
         BYTE b[8];
         DWORD r;
         return h.ReadUserStream(2, 8, b, &r);
       },
       0x142,
       Le().u16(2).u16(8).b,
       {},
       1000,
       {{S_OK, {}}}},
      {"SetSyncConfig",
       [&](auto& h) { return h.SetSyncConfig(sync); },
       0x160,
       Le().u32(1).u32(2).u32(3).u32(4).u32(0xFFFFFFFF).b,
       {},
       1000,
       {}},
      {"WriteInitCommands",
       [](auto& h) {
         // The command starts with the number of entries and the index of the first one. Each
         // entry then takes 16 bytes: code, parameter count and three 32-bit parameters, with the
         // unused ones sent as zero.
         CTestCmdList list;
         list.AddCmd({7, 1, {500, 0, 0}});
         list.AddCmd({1, 2, {0x40000000, 0x12, 0}});
         return h.WriteInitCommands(list);
       },
       0x102,
       Le().u16(2).u16(0).u16(7).u16(1).u32(500).u32(0).u32(0).u16(1).u16(2).u32(0x40000000).u32(0x12).u32(0).b,
       {},
       1000,
       {}},
  };
  Open();
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the record first makes the size check below count only the commands of this case,
    // so an extra command fails the test.
    script->commands.clear();
    for (const auto& [status, bytes] : c.replies) Reply(c.code, status, bytes);
    EXPECT_TRUE(c.call(handler)) << diag.LastError();
    ASSERT_EQ(script->commands.size(), 1u);
    const auto& sent = script->commands[0];
    EXPECT_EQ(sent.code, c.code);
    // The 5 is the channel number returned by the device on opening, not the 3 passed to
    // OpenChannel.
    EXPECT_EQ(sent.channel, 5);
    EXPECT_EQ(sent.params, c.params);
    EXPECT_EQ(sent.data, c.data);
    EXPECT_EQ(handler.GetLastCmd(), c.code);
    EXPECT_EQ(handler.GetLastTimeout(), c.timeout);
  }
  // The check command leaves the diagnostics as they were.
  script->commands.clear();
  EXPECT_TRUE(handler.CheckConnection());
  ASSERT_EQ(Codes(), std::vector<ULONG>{0x105});
  EXPECT_TRUE(script->commands[0].params.empty());
  // The last command is still 0x102 from the final table row, although 0x105 has just been sent.
  EXPECT_EQ(handler.GetLastCmd(), 0x102u);
  EXPECT_TRUE(Errors().empty());
}

// Follows a download through its good path with and without a boot section, a failing chunk and a
// table that does not fit. The channel is opened again whenever the command size changes.
TEST_F(CommDevHandler, WritesSectionsWithAndWithoutBootSection) {
  Open();
  SectionList::CSectionList boot, main;
  const Bytes loader{1, 2, 3, 4, 5}, code1(40, 0x5A), code2{9, 8, 7};
  boot.AddSection(0xC000, 5, loader.data(), SectionList::ADD_SEPARATE);
  main.AddSection(0x8000, 40, code1.data(), SectionList::ADD_SEPARATE);
  main.AddSection(0x9000, 3, code2.data(), SectionList::ADD_SEPARATE);
  // Uses the same polynomial, 0x6003, that the section table announces in its second word.
  auto crc = [](const Bytes& b) { return CZEBCRCCalculator(0x6003).CalcBlock(static_cast<ULONG>(b.size()), b.data()); };

  ASSERT_TRUE(handler.WriteSections(boot, main)) << diag.LastError();
  // First the table of all sections goes out, then one data command for each section that fits
  // into a single chunk.
  ASSERT_EQ(Codes(), (std::vector<ULONG>{0x100, 0x101, 0x101, 0x101}));
  // After the count and the polynomial each section has its address, size and checksum. The boot
  // section comes first and is marked by bit 15 of its size, so 5 becomes 0x8005.
  EXPECT_EQ(script->commands[0].params, Le().u16(3)
                                            .u16(0x6003)
                                            .u32(0xC000)
                                            .u16(0x8005)
                                            .u16(crc(loader))
                                            .u32(0x8000)
                                            .u16(40)
                                            .u16(crc(code1))
                                            .u32(0x9000)
                                            .u16(3)
                                            .u16(crc(code2))
                                            .b);
  // The mark belongs to the table only; the data command carries the plain size 5.
  EXPECT_EQ(script->commands[1].params, Le().u32(0xC000).u16(5).b);
  EXPECT_EQ(script->commands[1].data, loader);
  EXPECT_EQ(script->commands[3].params, Le().u32(0x9000).u16(3).b);

  // Without a boot section the block keeps its size; its last 8 bytes are zero.
  script->commands.clear();
  SectionList::CSectionList none;
  ASSERT_TRUE(handler.WriteSections(none, main));
  ASSERT_EQ(Codes(), (std::vector<ULONG>{0x100, 0x101, 0x101}));
  // With two sections the table takes 4 + 2 * 8 = 20 bytes, and the 8 zero bytes bring it to the
  // 28 it has with a boot section.
  EXPECT_EQ(script->commands[0].params, Le().u16(2)
                                            .u16(0x6003)
                                            .u32(0x8000)
                                            .u16(40)
                                            .u16(crc(code1))
                                            .u32(0x9000)
                                            .u16(3)
                                            .u16(crc(code2))
                                            .raw(Bytes(8, 0))
                                            .b);

  // A section's data goes in chunks of the maximum command size less 6; a failing chunk ends it.
  script->commands.clear();
  // A limit of 34 leaves 28 data bytes per chunk, so the 40-byte section goes out as 28 and 12.
  // The 28-byte table still fits.
  script->channelInfo[1] = 34;
  ASSERT_TRUE(handler.OpenChannel(3, 0x10));
  Reply(0x101, S_OK);
  // The second chunk of the first section fails, so the section at 0x9000 is never started.
  Reply(0x101, 0x8004);
  EXPECT_FALSE(handler.WriteSections(none, main));
  ASSERT_EQ(Codes(), (std::vector<ULONG>{0x100, 0x101, 0x101}));
  EXPECT_EQ(script->commands[2].params, Le().u32(0x8000 + 28).u16(12).b);
  EXPECT_EQ(diag.LastError(), "Failed to download monitor to target !");

  // A table the command cannot carry is refused before anything is sent.
  script->commands.clear();
  // The table needs its 28 bytes even without a boot section, which is more than the 20 allowed
  // now.
  script->channelInfo[1] = 20;
  ASSERT_TRUE(handler.OpenChannel(3, 0x10));
  EXPECT_FALSE(handler.WriteSections(none, main));
  EXPECT_TRUE(script->commands.empty());
  EXPECT_EQ(diag.LastError(), "Invalid function argument ! Please report !");
}

TEST_F(CommDevHandler, ReadsSectionsAndChecksTheTable) {
  // The reply size of 24 limits the section reads: 30 bytes come in as 24 and 6.
  Open(2000, 24);
  Reply(0x103, S_OK, Le().u16(2).u16(0x6003).u32(0x100).u16(30).u16(0).u32(0x200).u16(4).u16(0).b);
  Bytes first(30);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<BYTE>(i);
  Reply(0x104, S_OK, Bytes(first.begin(), first.begin() + 24));
  Reply(0x104, S_OK, Bytes(first.begin() + 24, first.end()));
  Reply(0x104, S_OK, {0xAA, 0xBB, 0xCC, 0xDD});
  SectionList::CSectionList list;
  // This section is there to show that ReadSections replaces the contents of the list: afterwards
  // only the two from the table are left.
  list.AddSection(0x9999, 1, nullptr, SectionList::ADD_SEPARATE);
  ASSERT_TRUE(handler.ReadSections(list)) << diag.LastError();
  ASSERT_EQ(list.GetSectionCount(), 2u);
  EXPECT_EQ(Bytes(list.GetSectionByIndex(0)->GetBuffer(0, FALSE), list.GetSectionByIndex(0)->GetBuffer(0, FALSE) + 30),
            first);
  EXPECT_EQ(list.GetSectionByIndex(1)->GetBuffer(0, FALSE)[3], 0xDD);
  // Entry 0 is the table request and entry 1 the first chunk, so this is the second chunk of the
  // first section.
  EXPECT_EQ(script->commands[2].params, Le().u32(0x100 + 24).u16(6).b);
  EXPECT_EQ(handler.GetLastCmd(), 0u);  // the section reads leave the diagnostics alone

  // An entry count the reply does not hold is a protocol error; nothing is read past the reply.
  script->commands.clear();
  // The count claims two entries, which would need 20 bytes, but the reply has only 12.
  Reply(0x103, S_OK, Le().u16(2).u16(0x6003).u32(0x100).u16(20).u16(0).b);
  EXPECT_FALSE(handler.ReadSections(list));
  EXPECT_EQ(Codes(), std::vector<ULONG>{0x103});
  EXPECT_EQ(diag.LastError(), "Communication device protocol error ! Please report !");
}

// ---------------------------------------------------------------- chunking

TEST_F(CommDevHandler, ChunksToAMaximumCommandSizeOf48) {
  Open(48, 4096);
  // A value read takes 8 header bytes and 4 per address, so (48 - 8) / 4 = 10 addresses fit into
  // one command. The reply limit of 4096 is not what restricts it.
  EXPECT_EQ(handler.GetMaxReadValues(), 10u);

  const DWORD addresses[5] = {0, 4, 8, 12, 16}, values[5] = {10, 11, 12, 13, 14};
  BOOL ok = FALSE;
  // The five entries go out as 2, 2 and 1. Each chunk repeats the header with its own count, and
  // the missing masks are filled in anew.
  ASSERT_TRUE(handler.WriteValues(2, 0, 5, addresses, values, nullptr, nullptr, &ok));
  EXPECT_TRUE(ok);
  ASSERT_EQ(Codes(), (std::vector<ULONG>{0x114, 0x114, 0x114}));
  EXPECT_EQ(script->commands[1].params,
            Le().u16(2).u16(2).u16(0).u16(0).u32(8).u32(12).u32(~0u).u32(12).u32(13).u32(~0u).b);
  EXPECT_EQ(script->commands[2].params, Le().u16(2).u16(1).u16(0).u16(0).u32(16).u32(14).u32(~0u).b);

  script->commands.clear();
  Bytes block(80);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i);
  // The header takes 14 bytes, which leaves 34 of 48 for data: 80 bytes become 34, 34 and 12, and
  // the address moves on by 34 each time.
  ASSERT_TRUE(handler.WriteBlock(1, 0, 0x1000, 80, block.data(), nullptr, &ok));
  ASSERT_EQ(Codes(), (std::vector<ULONG>{0x120, 0x120, 0x120}));
  EXPECT_EQ(script->commands[1].params, Le().u32(0x1000 + 34).u32(0).u16(34).u16(1).u16(0).b);
  EXPECT_EQ(script->commands[1].data, Bytes(block.begin() + 34, block.begin() + 68));
  EXPECT_EQ(script->commands[2].data.size(), 12u);

  script->commands.clear();
  DWORD reads[25], got[25] = {};
  for (DWORD i = 0; i < 25; ++i) reads[i] = 0x2000 + 4 * i;
  // The reply values encode chunk size and position, so that misplaced results show. The first two
  // chunks both count from 0xA00, hence got[9] is 0xA09 and got[10] is 0xA00 again; got[24] is
  // 0x504 from the chunk of five.
  for (DWORD n : {10u, 10u, 5u}) {
    Le reply;
    for (DWORD i = 0; i < n; ++i) reply.u32(0x100 * n + i);
    Reply(0x115, S_OK, reply.b);
  }
  ASSERT_TRUE(handler.ReadValues(4, 0, 25, reads, got, nullptr, &ok)) << diag.LastError();
  ASSERT_EQ(script->commands.size(), 3u);
  EXPECT_EQ(script->commands[1].params, Le().u16(4).u16(10).u16(0).u16(0).b);
  EXPECT_EQ(script->commands[2].data.size(), 5u * 4);
  EXPECT_EQ(script->commands[2].data[0], 0x50);  // 0x2000 + 4 * 20
  EXPECT_EQ(got[9], 0xA09u);
  EXPECT_EQ(got[10], 0xA00u);
  EXPECT_EQ(got[24], 0x504u);
  // Only the last chunk, with its five values, determines the time-out recorded here.
  EXPECT_EQ(handler.GetLastTimeout(), 5000u + 400000 + 5);

  // (48 - 20) / 16: one init command a command; the following ones are continuations.
  script->commands.clear();
  CTestCmdList list;
  list.AddCmd({7, 1, {1, 0, 0}});
  list.AddCmd({7, 1, {2, 0, 0}});
  ASSERT_TRUE(handler.WriteCommandList(list, 0x102));
  ASSERT_EQ(Codes(), (std::vector<ULONG>{0x102, 0x102}));
  // The second word is the index of the first entry in this command, 1 for the continuation, where
  // the first command has 0.
  EXPECT_EQ(script->commands[1].params, Le().u16(1).u16(1).u16(7).u16(1).u32(2).u32(0).u32(0).b);
}

// ---------------------------------------------------------------- results

TEST_F(CommDevHandler, PartlyFailedBlockAppendsItsValidityAndReadsOn) {
  // The 48 bytes are read in three chunks of 16, and only the middle one fails partly.
  Open(2000, 16);
  Reply(0x121, S_OK, Bytes(16, 1));
  Reply(0x121, 0x8009, Bytes(16, 2));
  Reply(0x121, S_OK, Bytes(16, 3));
  // The answer to the validity request repeats the count, 16, and then gives the bits. In 0x8001
  // the bits 0 and 15 are set.
  Reply(0x132, S_OK, Le().u16(16).u16(0x8001).u32(0).b);
  auto flags = Flags(48);
  BYTE buffer[48] = {};
  BOOL ok = TRUE;
  ASSERT_TRUE(handler.ReadBlock(1, 0, 0x100, 48, buffer, flags.Get(), &ok)) << diag.LastError();
  // A partly failed read with a validity set returns success and reports the failure through this
  // flag only.
  EXPECT_FALSE(ok);
  // The validity of a chunk is requested directly after it and before the next read, since it
  // refers to the last transfer.
  EXPECT_EQ(Codes(), (std::vector<ULONG>{0x121, 0x121, 0x132, 0x121}));
  EXPECT_EQ(script->commands[2].params, Le().u16(16).b);
  // The bits are entered at the chunk's own offset: 16 + 0 and 16 + 15. The flags of the two good
  // chunks stay clear.
  EXPECT_EQ(SetBits(flags.Get(), 48), (std::vector<int>{16, 31}));
  EXPECT_EQ(buffer[47], 3);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(handler.GetExpBytes(), 16u);  // the third chunk

  // Without a validity set the partial failure is reported.
  script->commands.clear();
  Reply(0x121, 0x8009, Bytes(16, 2));
  // There is nowhere to put the validity now, so no 0x132 follows and the remaining chunks are not
  // read.
  EXPECT_FALSE(handler.ReadBlock(1, 0, 0x100, 48, buffer, nullptr, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(Codes(), std::vector<ULONG>{0x121});
  EXPECT_EQ(diag.LastError(), "Operation has failed partly !");
}

// Shows for each kind of bad or partial answer what the caller gets: the return value, at most one
// message and the kept result code.
TEST_F(CommDevHandler, ResultRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<ULONG, CTestCommDevScript::Reply>> replies;
    // Some calls fold their output parameters into the returned value, so the expected result
    // covers these as well.
    std::function<BOOL(CTestProtHandler&, IZEBFlagArray*)> call;
    BOOL result;
    const char* message;  // nullptr: none
    // Replies that arrive with a good status but do not fit the request leave this at 0, because
    // no error code came from the device.
    DWORD lastResult;
  };
  const Case cases[] = {
      {"ReadValue partly failed",
       {{0x115, {0x8009, {}}}},
       [](auto& h, auto*) {
         // For a read, a partial failure is a valid answer: the call succeeds and clears the
         // validity output, without a message.
         DWORD v = 0;
         BOOL valid = TRUE;
         return h.ReadValue(4, 0, 0x100, &v, &valid) && !valid;
       },
       TRUE,
       nullptr,
       0x8009},
      {"WriteValue partly failed",
       {{0x114, {0x8009, {}}}},
       [](auto& h, auto*) {
         // For a write, the same code is an error. The expression is FALSE only if the call failed
         // and also left ok at its starting value 7.
         BOOL ok = 7;
         return h.WriteValue(4, 0, 0x100, 1, ~0u, &ok) || ok != 7;
       },
       FALSE,
       "Operation has failed partly !",
       0x8009},
      {"FamilyControl2 partly failed",
       {{0x130, {0x8009, {}}}},
       [](auto& h, auto*) {
         // This control does both: it succeeds with the validity cleared like a read, and it
         // reports the partial failure like a write.
         BOOL valid = TRUE;
         return h.FamilyControl2(1, &valid) && !valid;
       },
       TRUE,
       "Operation has failed partly !",
       0x8009},
      {"code without text",
       {{0x122, {0x801C, {}}}},
       [](auto& h, auto*) { return h.FillMemory(4, 0, 0, 1, 0); },
       FALSE,
       nullptr,
       0x801C},
      {"count echo differs",
       {{0x121, {0x8009, Bytes(8)}}, {0x132, {S_OK, Le().u16(7).u16(0).u32(0).b}}},
       [](auto& h, auto* f) {
         // Eight bytes were read but the validity answer speaks of 7. The handler then sets 0x800D
         // itself, as the device answered that request with success.
         BYTE b[8];
         BOOL ok;
         return h.ReadBlock(1, 0, 0, 8, b, f, &ok);
       },
       FALSE,
       "Invalid function argument ! Please report !",
       0x800D},
      {"bitmap shorter than its count",
       {{0x115, {0x8009, {}}}, {0x132, {S_OK, Le().u16(30).u16(0).b}}},
       [](auto& h, auto* f) {
         // Thirty flags need two 16-bit words, and the reply brings only one after the count.
         DWORD a[30] = {}, v[30];
         BOOL ok;
         return h.ReadValues(4, 0, 30, a, v, f, &ok);
       },
       FALSE,
       "Communication device protocol error ! Please report !",
       0},
      {"value read of the wrong size",
       {{0x115, {S_OK, Bytes(2)}}},
       [](auto& h, auto*) {
         // One value has to come back as four bytes; two are refused rather than filled up.
         DWORD v;
         BOOL valid;
         return h.ReadValue(4, 0, 0, &v, &valid);
       },
       FALSE,
       "Communication device protocol error ! Please report !",
       0},
      {"user stream reply longer than asked",
       {{0x142, {S_OK, Bytes(9)}}},
       [](auto& h, auto*) {
         // Nine bytes would overrun the caller's buffer of 8, so the reply is refused.
         BYTE b[8];
         DWORD read;
         return h.ReadUserStream(1, 8, b, &read);
       },
       FALSE,
       "Communication device protocol error ! Please report !",
       0},
      {"user stream accepts less",
       {{0x141, {S_OK, Le().u16(1).b}}},
       [](auto& h, auto*) {
         // Taking fewer bytes than offered is normal for a stream. The caller has to look at the
         // count and send the rest again.
         const BYTE b[3] = {1, 2, 3};
         DWORD written = 0;
         return h.WriteUserStream(1, 3, b, &written) && written == 1;
       },
       TRUE,
       nullptr,
       0},
      {"user stream accepts more than sent",
       {{0x141, {S_OK, Le().u16(4).b}}},
       [](auto& h, auto*) {
         // A device cannot take 4 bytes out of 3, so this count is treated as a protocol error.
         const BYTE b[3] = {1, 2, 3};
         DWORD written = 0;
         return h.WriteUserStream(1, 3, b, &written);
       },
       FALSE,
       "Communication device protocol error ! Please report !",
       0},
      {"time base of the wrong size",
       {{0x131, {S_OK, Bytes(2)}}},
       [](auto& h, auto*) {
         // Unlike the other size checks, this one fails without a message.
         DWORD v;
         return h.ReadTimeBase(&v);
       },
       FALSE,
       nullptr,
       0},
      {"hanging firmware",
       {{0x160, {0x40400, {}}}},
       [](auto& h, auto*) {
         // The status 0x40400 is turned into a time-out message here, and the last result stays 0.
         // An attached device is treated differently, as a later test shows.
         const DWORD w[5] = {};
         return h.SetSyncConfig(w);
       },
       FALSE,
       "Communication device protocol timeout ! Please report !",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own handler and device, so leftover replies and result codes cannot carry
    // over. The diagnostics are shared and therefore cleared.
    CTestProtHandler fresh;
    diag.errors->pushed.clear();
    ASSERT_TRUE(fresh.CreateCommDev(&diag.helper, kTestCommDevProgId, nullptr));
    ComPtr<ITestCommDevScript> dev;
    ASSERT_EQ(fresh.GetCommDev()->QueryInterface(IID_PPV_ARGS(&dev)), S_OK);
    ASSERT_TRUE(fresh.OpenChannel(1, 0));
    for (const auto& [code, reply] : c.replies) dev->Script()->replies[code].push_back(reply);
    // 64 flags are enough for the largest request in the table, 30 values.
    auto flags = Flags(64);
    EXPECT_EQ(c.call(fresh, flags.Get()), c.result);
    const auto texts = Errors();
    if (c.message) {
      // Compares the whole list, so a second message fails the case as well.
      EXPECT_EQ(texts, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(texts.empty()) << texts.front();
    }
    EXPECT_EQ(fresh.GetLastResult(), c.lastResult);
  }
}

TEST_F(CommDevHandler, RefusesWhatCannotBeSent) {
  Open();
  CTestCmdList empty;
  // An empty list has nothing to send and counts as done.
  EXPECT_TRUE(handler.WriteCommandList(empty, 0x102));
  WORD crc = 0;
  // The length field has 16 bits, so 0x10000 is the first length that does not fit; cutting it
  // would have asked for 0 bytes.
  EXPECT_FALSE(handler.CalcCrc16(0, 0, 0x10000, &crc));
  EXPECT_TRUE(script->commands.empty());
  EXPECT_EQ(Errors(), std::vector<std::string>{"Invalid function argument ! Please report !"});
}

TEST_F(CommDevHandler, WrongReplySizeWithALostDeviceReportsBoth) {
  Open();
  // Eight bytes answer a request for one 32-bit value. Both sizes are kept for the diagnostics,
  // and the caller's value stays untouched.
  Reply(0x115, S_OK, Bytes(8));
  script->lost = true;
  DWORD value = 0;
  BOOL valid = FALSE;
  EXPECT_FALSE(handler.ReadValue(4, 0, 0, &value, &valid));
  // The protocol error comes first, then the state of the device is checked and its loss is added
  // as a second message.
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Communication device protocol error ! Please report !",
                                                "Connection to communication device lost !"}));
  EXPECT_EQ(handler.GetExpBytes(), 4u);
  EXPECT_EQ(handler.GetRetBytes(), 8u);
  EXPECT_EQ(value, 0u);

  // A layer without a device fails the same way.
  diag.errors->pushed.clear();
  // Closing drops the handler's device, while the fixture still holds its own reference, so script
  // stays usable.
  handler.Close();
  EXPECT_FALSE(handler.FamilyControl1());
  EXPECT_EQ(Errors().size(), 2u);
}

// ---------------------------------------------------------------- life cycle

TEST_F(CommDevHandler, CreatedDevicesAreInitialisedAndCleanedUp) {
  auto config = hostfakes::Make<hostfakes::CErrorSink>();
  // The driver can be named by its program identifier or by a class identifier in braces.
  for (const char* name : {kTestCommDevProgId, "{C51E2A7D-0B4F-4E6A-9D3C-8A1F7B2E6D40}"}) {
    SCOPED_TRACE(name);
    CTestProtHandler h;
    ASSERT_TRUE(h.CreateCommDev(&diag.helper, name, config.Get())) << diag.LastError();
    ComPtr<ITestCommDevScript> dev;
    ASSERT_EQ(h.GetCommDev()->QueryInterface(IID_PPV_ARGS(&dev)), S_OK);
    // The script stays reachable after Close because dev holds its own reference, which allows the
    // clean-up count to be checked.
    CTestCommDevScript* s = dev->Script();
    EXPECT_EQ(s->inits, 1);
    EXPECT_EQ(s->initSetupType, VT_UNKNOWN | VT_BYREF);
    EXPECT_TRUE(s->gotErrorSink);
    EXPECT_TRUE(s->gotLogSink);
    EXPECT_EQ(s->logLevel, 100u);
    EXPECT_EQ(dev->SinkCount(), 1);
    EXPECT_TRUE(h.IsDeviceOwned());
    // For a device it created itself, the handler runs the clean-up, disconnects its event sink
    // and gives up its reference.
    h.Close();
    EXPECT_EQ(s->cleanups, 1);
    EXPECT_EQ(dev->SinkCount(), 0);
    EXPECT_EQ(h.GetCommDev(), nullptr);
  }
  EXPECT_TRUE(Errors().empty());

  CTestProtHandler unknown;
  EXPECT_FALSE(unknown.CreateCommDev(&diag.helper, "KRV.NoSuchCommDev.4.5", nullptr));
  EXPECT_EQ(diag.LastError(),
            "Failed to load communication device driver 'KRV.NoSuchCommDev.4.5' !\n"
            "Please check installation !");
  CTestProtHandler failing;
  // This device can be created but refuses its initialisation, which has its own message so that a
  // missing driver and a bad configuration can be told apart.
  EXPECT_FALSE(failing.CreateCommDev(&diag.helper, kInitFailingCommDevProgId, nullptr));
  EXPECT_EQ(diag.LastError(), "Failed to initialize communication device driver !\nPlease check configuration !");
}

TEST_F(CommDevHandler, AttachedDevicesAreNotCleanedUp) {
  ComPtr<ITestCommDevScript> dev;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCommDev, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dev)), S_OK);
  // A null device is refused, and the message list checked at the end shows that this is not
  // reported.
  EXPECT_FALSE(handler.AttachCommDev(&diag.helper, nullptr));
  ASSERT_TRUE(handler.AttachCommDev(&diag.helper, dev.Get()));
  EXPECT_FALSE(handler.IsDeviceOwned());
  EXPECT_EQ(dev->SinkCount(), 1);
  // Without the abort flag a refused wait is a plain status without text.
  ASSERT_TRUE(handler.OpenChannel(1, 0));
  // The same status gave a time-out message and a last result of 0 for a device created by the
  // handler. Here it is kept as the result and no text is reported.
  dev->Script()->replies[0x130].push_back({0x40400, {}});
  EXPECT_FALSE(handler.FamilyControl1());
  EXPECT_EQ(handler.GetLastResult(), 0x40400u);
  // The device belongs to the caller, so the handler disconnects its sink but does not clean it
  // up. The last result goes back to 0.
  handler.Close();
  EXPECT_EQ(dev->Script()->cleanups, 0);
  EXPECT_EQ(dev->SinkCount(), 0);
  EXPECT_EQ(handler.GetLastResult(), 0u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(CommDevHandler, ChannelsAndTheDeviceVersion) {
  ASSERT_TRUE(handler.CreateCommDev(&diag.helper, kTestCommDevProgId, nullptr));
  ComPtr<ITestCommDevScript> dev;
  ASSERT_EQ(handler.GetCommDev()->QueryInterface(IID_PPV_ARGS(&dev)), S_OK);
  CTestCommDevScript* s = dev->Script();
  // After a failed open the layer stays without a channel, and a later attempt on the same device
  // can still succeed.
  s->openResult = E_FAIL;
  EXPECT_FALSE(handler.OpenChannel(22, 0x03080000));
  EXPECT_EQ(diag.LastError(), "Failed to open communication channel !");
  EXPECT_FALSE(handler.IsChannelOpen());

  s->openResult = S_OK;
  s->serialNumber = 4711;
  s->secondValue = 16000000;
  s->channelInfo[1] = 64;
  s->channelInfo[2] = 128;
  ASSERT_TRUE(handler.OpenChannel(22, 0x03080000));
  EXPECT_EQ(s->opened.back(), (std::vector<ULONG>{22, 0x03080000, 0}));
  EXPECT_EQ(handler.GetChannel(), 5);
  EXPECT_EQ(handler.GetSerialNumber(), 4711u);
  EXPECT_EQ(handler.GetSecondChannelValue(), 16000000u);
  EXPECT_EQ(handler.GetTypeText(), "Test device FW 1.0");
  EXPECT_EQ(handler.GetMaxReadSize(), 128u);
  // Opening a channel is not a protocol command and leaves the last command at 0.
  EXPECT_EQ(handler.GetLastCmd(), 0u);
  // The first call closes channel 5 and the second does nothing, as no channel is open. With TRUE
  // the device is called in any case, then with -1 for the channel.
  handler.CloseChannel(FALSE);
  handler.CloseChannel(FALSE);
  handler.CloseChannel(TRUE);
  EXPECT_EQ(s->closed, (std::vector<LONG>{5, -1}));
  EXPECT_EQ(handler.GetSerialNumber(), 0u);

  s->version[0] = 1, s->version[1] = 2, s->version[2] = 3;
  s->versionText = "V1.2.3";
  diag.errors->pushed.clear();
  // The required version has one byte each for the first two numbers and 16 bits for the third:
  // 0x01020003 is 1.2.3, which the device just meets.
  EXPECT_TRUE(handler.CheckCommDevVersion(0x01020003));
  EXPECT_EQ(handler.GetTypeText(), "V1.2.3");
  EXPECT_FALSE(handler.CheckCommDevVersion(0x01030000));
  EXPECT_EQ(diag.LastError(), "Wrong version of component cdubq.dll !\nVersion 1.3.0 required\nVersion 1.2.3 found");
  s->versionFails = true;
  // If the version cannot be read, the check reports this but returns TRUE, so the caller goes on
  // with the device.
  EXPECT_TRUE(handler.CheckCommDevVersion(0x01030000));
  EXPECT_EQ(diag.LastError(), "Query communication device driver version failed !\nPlease report !!!");
}

TEST_F(CommDevHandler, WritesItsDiagnostics) {
  Open();
  // The status is an error, but four bytes still come with it and are counted as returned in the
  // diagnostics below.
  Reply(0x115, 0x8011, Bytes(4));
  DWORD value;
  BOOL valid;
  EXPECT_FALSE(handler.ReadValue(4, 0, 0, &value, &valid));
  EXPECT_EQ(diag.LastError(), "Target not connected !");
  auto fake = hostfakes::Make<fakes::CFakeStdioFile>();
  CZEBStdioFileWrapper file;
  ASSERT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
  handler.WriteDiagInfo(file);
  // Codes are printed with four hexadecimal digits and sizes in both decimal and hexadecimal. The
  // time-out of 1000 is the fixed one of a single-value read.
  EXPECT_EQ(fake->lines, (std::vector<std::string>{"  LastCmd:      0x0115\n", "  LastResult:   0x8011\n",
                                                   "  ExpBytes:     4 (0x0004)\n", "  RetBytes:     4 (0x0004)\n",
                                                   "  LastTimeout:  1000\n"}));
}

}  // namespace
