// The throwing wrappers of the target interface and the target information database against
// fakes that record the arguments they are given and answer what a test sets; the storage
// signature test against the storage handler's ini backing.
#include "framework/header/ZEBTargetWrappers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "interfaces/ZEBArmTrace.h"
#include "platform/core/Module.h"
#include "tests/support/TempDir.h"

using platform::ComPtr;
using platform::Variant;

namespace {

// What the fakes were handed: one text per call.
std::string Describe(const VARIANT& v) {
  // The prefix tells the kinds apart, so a number sent as text fails a comparison. 32-bit values
  // print as signed: 0xD0000000 appears as -805306368. Kinds not listed give their number, which
  // makes an unexpected one visible in the failure message.
  switch (v.vt) {
    case VT_EMPTY:
      return "empty";
    case VT_I4:
      return "i4:" + std::to_string(v.lVal);
    case VT_BSTR:
      return "bstr:" + platform::BstrToUtf8(v.bstrVal);
    case VT_UNKNOWN:
      return "unknown";
    default:
      return "vt" + std::to_string(v.vt);
  }
}

// A setup dialog and a trigger dialog that the target interface fake may offer.
class CSetupDlg : public platform::ObjectRoot, public IZEBTargIntfSetupDlg, public IZEBTargIntfTriggerDlg {
 public:
  // One object answers for both dialogs, so a test can offer them together through the fake target
  // interface.
  BEGIN_COM_MAP(CSetupDlg)
    COM_INTERFACE_ENTRY(IZEBTargIntfSetupDlg)
    COM_INTERFACE_ENTRY(IZEBTargIntfTriggerDlg)
  END_COM_MAP()
  std::string call;
  HRESULT ShowSetupDlg(HWND parent, LONG modal, LONG connected, LONG* result) override {
    // Only whether a parent window was given is recorded, since a handle value could not be
    // compared with fixed text.
    call = std::string(parent ? "window" : "null") + " " + std::to_string(modal) + " " + std::to_string(connected);
    *result = 42;
    return S_OK;
  }
  HRESULT ShowTriggerDialog(HWND parent, LONG* changed) override {
    call = std::string("trigger ") + (parent ? "window" : "null");
    *changed = 1;
    return S_OK;
  }
};

// The target interface's automation face: every call is recorded; `answer` is the HRESULT of
// every member, `read` the value ReadMem hands out.
class CFakeTargIntf : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBTargIntf> {
 public:
  // The last entry passes a query that the entries above do not answer on to `furtherFaces`. While
  // that pointer is null such a query ends in E_NOINTERFACE, so a test can add interfaces to the
  // object in the middle of its run.
  BEGIN_COM_MAP(CFakeTargIntf)
    COM_INTERFACE_ENTRY(DIZEBTargIntf)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBTargIntf)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(furtherFaces.Get())
  END_COM_MAP()

  std::vector<std::string> calls;
  HRESULT answer = S_OK;
  VARIANT_BOOL flag = VARIANT_TRUE;
  Variant read{int32_t{0x12345678}};
  ComPtr<IUnknown> handed;       // what GetPravCfg and GetCoreInfo hand out
  ComPtr<IUnknown> furtherFaces; // answers the further interfaces when set

  HRESULT GetVersionText(BSTR* out) override { return Text("GetVersionText", "V1.0", out); }
  HRESULT Connect(VARIANT option, VARIANT_BOOL* done) override { return Flag("Connect " + Describe(option), done); }
  HRESULT Disconnect(VARIANT reserved) override { return Plain("Disconnect " + Describe(reserved)); }
  HRESULT IsConnected(VARIANT_BOOL* out) override { return Flag("IsConnected", out); }
  HRESULT WriteMem(VARIANT address, VARIANT value, VARIANT width, VARIANT_BOOL* done) override {
    return Flag("WriteMem " + Describe(address) + " " + Describe(value) + " " + Describe(width), done);
  }
  HRESULT ReadMem(VARIANT address, VARIANT width, VARIANT* value) override {
    calls.push_back("ReadMem " + Describe(address) + " " + Describe(width));
    // On failure the caller's variant is left alone, so the wrapper has to bring an initialised
    // one.
    if (SUCCEEDED(answer)) read.CopyTo(value);
    return answer;
  }
  HRESULT WriteSections(IUnknown* list, LONG mode, VARIANT option, VARIANT_BOOL* done) override {
    return Flag(std::string("WriteSections ") + (list ? "list " : "null ") + std::to_string(mode) + " " +
                    Describe(option),
                done);
  }
  HRESULT GetUserAppPC(VARIANT* pc) override {
    calls.push_back("GetUserAppPC");
    // Unlike ReadMem, the value is handed out even when `answer` is a failure, which shows whether
    // the wrapper ignores it then.
    read.CopyTo(pc);
    return answer;
  }
  HRESULT GetPravCfg(IUnknown** out) override {
    calls.push_back("GetPravCfg");
    *out = nullptr;
    if (handed) handed.CopyTo(out);
    return answer;
  }
  HRESULT GetCoreInfo(IDispatch** out) override {
    calls.push_back("GetCoreInfo");
    *out = nullptr;
    return answer;
  }
  HRESULT GetName(BSTR* out) override { return Text("GetName", "ZircTarg", out); }

 private:
  HRESULT Plain(std::string call) {
    calls.push_back(std::move(call));
    return answer;
  }
  // Records the call, then hands out `flag`, or false when `answer` is a failure. S_FALSE counts
  // as success here, as SUCCEEDED tests only the sign.
  HRESULT Flag(std::string call, VARIANT_BOOL* out) {
    calls.push_back(std::move(call));
    *out = SUCCEEDED(answer) ? flag : VARIANT_FALSE;
    return answer;
  }
  // On success the caller owns the new string; on failure it gets a null one.
  HRESULT Text(std::string call, const char* text, BSTR* out) {
    calls.push_back(std::move(call));
    *out = SUCCEEDED(answer) ? platform::AllocBstr(text) : nullptr;
    return answer;
  }
};

// The direct interface of the target interface, as much as the wrapper reaches of it.
class CDirectTargIntf : public platform::ObjectRoot, public IZEBTargIntf {
 public:
  BEGIN_COM_MAP(CDirectTargIntf)
    COM_INTERFACE_ENTRY(IZEBTargIntf)
  END_COM_MAP()
  std::string call;
// Expands to a whole function body, so the members this fake does not serve need one line each. It
// is undefined again right after them.
#define KRV_NOT(...) { return E_NOTIMPL; }
  HRESULT GetName(BSTR*, BSTR*) override KRV_NOT()
  HRESULT GetVersion(IZEBVersionInfo**, BSTR*) override KRV_NOT()
  HRESULT ShowAbout(HWND) override KRV_NOT()
  HRESULT SetLogLevel(ULONG, IZEBLogSink*) override KRV_NOT()
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override KRV_NOT()
  HRESULT ShowSetup(HWND, LONG*) override KRV_NOT()
  HRESULT QueryCapabilities(ULONG, ULONG*, ULONG*) override KRV_NOT()
  HRESULT Init(VARIANT, VARIANT, IUnknown*) override KRV_NOT()
  HRESULT Cleanup() override KRV_NOT()
  HRESULT IsInitialized() override KRV_NOT()
  HRESULT RestoreSettings() override KRV_NOT()
  HRESULT StoreSettings() override KRV_NOT()
  HRESULT BeginCmdSequence() override KRV_NOT()
  HRESULT EndCmdSequence() override KRV_NOT()
  HRESULT ShowDiagSetup(HWND) override KRV_NOT()
  HRESULT Test_IZEBComponent() override KRV_NOT()
  HRESULT GetConnectionState(BSTR*, LONG*) override KRV_NOT()
  HRESULT Connect(LONG, ULONG*) override KRV_NOT()
  HRESULT Disconnect(LONG) override KRV_NOT()
  HRESULT GetTargetVersion(BSTR*) override KRV_NOT()
  HRESULT TestConnection(ULONG*) override KRV_NOT()
  HRESULT ResetTarget(ULONG*) override KRV_NOT()
  HRESULT ExecSpecialCmd(BSTR) override KRV_NOT()
  HRESULT WriteMem(ULONG, ULONG, ULONG, ULONG) override KRV_NOT()
  HRESULT ReadMem(ULONG, ULONG, ULONG*) override KRV_NOT()
  HRESULT ModifyMem(ULONG, ULONG, ULONG, ULONG) override KRV_NOT()
  HRESULT WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) override KRV_NOT()
  HRESULT ReadMemMulti(ULONG, ULONG, const ULONG*, ULONG*, IZEBFlagArray*) override KRV_NOT()
  HRESULT ModifyMemMulti(ULONG, ULONG, ULONG, const ULONG*, ULONG, IUnknown*) override KRV_NOT()
#undef KRV_NOT
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown*) override {
    // Reads the first byte, so a test must pass at least one.
    call = "WriteBlock " + std::to_string(mode) + " " + std::to_string(start) + " " + std::to_string(count) + " " +
           std::to_string(data[0]);
    // A success code other than S_OK, which the wrapper has to turn into FALSE without raising.
    return S_FALSE;
  }
  HRESULT ReadBlock(ULONG, ULONG, ULONG count, BYTE* data, IZEBFlagArray*) override {
    // Rising values from 1 let a test see from the last byte that the whole count was filled.
    for (ULONG i = 0; i < count; ++i) data[i] = static_cast<BYTE>(i + 1);
    return S_OK;
  }
};

// The wrapper is declared after the fake and so destroyed first, which lets it release its
// reference while the test still holds the object.
class TargIntfWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&fake_), S_OK);
    ASSERT_TRUE(wrapper_.Attach(static_cast<DIZEBTargIntf*>(fake_.Get())));
  }
  // Gives an empty text before the first call, because back() on an empty vector is undefined.
  std::string Last() const { return fake_->calls.empty() ? "" : fake_->calls.back(); }

  ComPtr<CFakeTargIntf> fake_;
  CZEBTargIntfWrapper2 wrapper_;
};

// The missing object is noticed before the arguments are used, so the null pointers passed here do
// no harm.
TEST_F(TargIntfWrapperTest, EmptyWrapperRaisesUnexpected) {
  CZEBTargIntfWrapper2 empty;
  std::string text;
  DWORD value = 0;
  const std::vector<std::function<void()>> calls = {
      [&] { empty.GetVersionText(text); }, [&] { empty.IsConnected(); },
      [&] { empty.ReadMem(0u, value); },   [&] { empty.GetPravCfg(nullptr); },
      [&] { empty.ShowSetupDlg(nullptr); }, [&] { empty.WriteBlock(3, 0, 1, nullptr, nullptr); }};
  for (const auto& call : calls) EXPECT_EQ(ThrownBy(call), E_UNEXPECTED);
  EXPECT_FALSE(empty.Attach(nullptr));
}

// Texts travel as strings, numbers as 32-bit integers and left out options as empty variants. The
// fake's record of each call shows what arrived on the other side.
TEST_F(TargIntfWrapperTest, ArgumentsTravelAsVariantsOfTheirKind) {
  EXPECT_TRUE(wrapper_.Connect("Reset"));
  EXPECT_EQ(Last(), "Connect bstr:Reset");
  EXPECT_TRUE(wrapper_.Connect(2));
  EXPECT_EQ(Last(), "Connect i4:2");
  wrapper_.Disconnect();
  EXPECT_EQ(Last(), "Disconnect empty");
  // The value is cut to the width before it is sent: 0x1FF becomes 255. The last argument is a
  // width code, 1 for a byte, 2 for a word and 3 for a double word, and not a byte count.
  EXPECT_TRUE(wrapper_.WriteByte(0x100, 0x1FF));
  EXPECT_EQ(Last(), "WriteMem i4:256 i4:255 i4:1");
  // 0x12345 keeps its low 16 bits, 0x2345, which is 9029.
  EXPECT_TRUE(wrapper_.WriteWord(0x100, 0x12345));
  EXPECT_EQ(Last(), "WriteMem i4:256 i4:9029 i4:2");
  // Unsigned values keep their bit pattern in the signed variant, so a high address and 0xFFFFFFFF
  // are recorded as negative numbers.
  EXPECT_TRUE(wrapper_.WriteDword(0xD0000000, 0xFFFFFFFF));
  EXPECT_EQ(Last(), "WriteMem i4:-805306368 i4:-1 i4:3");
  EXPECT_TRUE(wrapper_.WriteMem("counter", 7));
  EXPECT_EQ(Last(), "WriteMem bstr:counter i4:7 empty");
  // The fake itself stands in for a section list, since only a non-null object matters to the
  // record.
  EXPECT_TRUE(wrapper_.WriteSections(static_cast<DIZEBTargIntf*>(fake_.Get()), 3));
  EXPECT_EQ(Last(), "WriteSections list 3 empty");
  std::string version;
  wrapper_.GetVersionText(version);
  EXPECT_EQ(version, "V1.0");
}

// The fake answers 0x12345678 to every read, so the narrowing is done by the wrapper: 0x78 for a
// byte and 0x5678 for a word.
TEST_F(TargIntfWrapperTest, ReadsNarrowToTheirWidthAndRefuseNonNumbers) {
  EXPECT_EQ(wrapper_.ReadByte(0x10), 0x78);
  EXPECT_EQ(Last(), "ReadMem i4:16 i4:1");
  EXPECT_EQ(wrapper_.ReadWord(0x10), 0x5678);
  EXPECT_EQ(wrapper_.ReadDword(0x10), 0x12345678u);
  EXPECT_EQ(wrapper_.ReadMem("symbol"), 0x12345678u);
  EXPECT_EQ(Last(), "ReadMem bstr:symbol empty");
  BYTE byte = 0;
  EXPECT_TRUE(wrapper_.ReadByte(0x10, byte));
  EXPECT_EQ(byte, 0x78);

  fake_->read = Variant("not a number");
  // The two forms treat a value that does not convert differently: the one that returns the value
  // raises E_FAIL, while the one with an out parameter answers false and leaves the variable at
  // 99, even with the throw flag on.
  EXPECT_EQ(ThrownBy([&] { wrapper_.ReadDword(0x10); }), E_FAIL);
  DWORD value = 99;
  EXPECT_FALSE(wrapper_.ReadDword(0x10, value));
  EXPECT_EQ(value, 99u);
  EXPECT_EQ(wrapper_.GetUserAppPC(), 0u);  // VN: 0 when it does not convert
  // A double just below 2 to the 32nd is too large for a signed 32-bit integer, so the conversion
  // has to go to an unsigned one.
  fake_->read = Variant(4294967295.0);
  EXPECT_EQ(wrapper_.GetUserAppPC(), 0xFFFFFFFFu);
}

TEST_F(TargIntfWrapperTest, ResultRulesWithAndWithoutTheThrowFlag) {
  fake_->answer = S_FALSE;  // a member answering S_FALSE never raises
  ComPtr<IDispatch> core;
  EXPECT_FALSE(wrapper_.GetCoreInfo(&core));
  std::string name = "kept";
  // S_FALSE passes as success in the fake, which therefore does hand out "ZircTarg"; the wrapper
  // has to drop that text.
  EXPECT_FALSE(wrapper_.GetName(name));  // SBo: copied only on S_OK
  EXPECT_EQ(name, "kept");

  fake_->answer = E_ACCESSDENIED;
  EXPECT_EQ(ThrownBy([&] { wrapper_.IsConnected(); }), E_ACCESSDENIED);
  EXPECT_EQ(ThrownBy([&] { wrapper_.ReadMem(0u); }), E_ACCESSDENIED);
  // With the flag off the same failures turn into neutral answers: false, 0 or an empty text.
  wrapper_.SetThrow(FALSE);
  EXPECT_FALSE(wrapper_.IsConnected());
  EXPECT_EQ(wrapper_.ReadMem(0u), 0u);
  std::string version = "old";
  // Unlike GetName above, this one overwrites the caller's text even when the member fails.
  wrapper_.GetVersionText(version);
  EXPECT_EQ(version, "");  // the member's out value, empty
  // The fake hands out 0x12345678 together with the failure, so the 0 is the wrapper's own answer.
  EXPECT_EQ(wrapper_.GetUserAppPC(), 0u);
}

TEST_F(TargIntfWrapperTest, HandedObjectsAreAskedForWhatTheCallerNeeds) {
  // Starts from a pointer that is not null, so the check below proves that the wrapper clears it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_FALSE(wrapper_.GetPravCfg(&object));  // nothing handed out
  EXPECT_EQ(object, nullptr);
  ComPtr<CSetupDlg> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  fake_->handed = static_cast<IZEBTargIntfSetupDlg*>(other.Get());
  EXPECT_FALSE(wrapper_.GetPravCfg(&object));  // handed out, but without the interface
  fake_->answer = E_FAIL;
  EXPECT_FALSE(wrapper_.GetSuspendCfg(&object));  // no exception for the member's failure
  // The wrapper was handed a reference and then found the needed interface missing; a count of 2
  // shows that it gave that reference back.
  EXPECT_EQ(fakes::RefCount(static_cast<IZEBTargIntfSetupDlg*>(other.Get())), 2u);  // the test and the fake
}

// The dialogs and the block transfers are reached by asking the attached object for further
// interfaces. The test goes from none, to the dialogs, to the direct interface, always with the
// same wrapper.
TEST_F(TargIntfWrapperTest, FurtherInterfacesOfTheObject) {
  EXPECT_EQ(ThrownBy([&] { wrapper_.ShowSetupDlg(nullptr); }), E_NOINTERFACE);
  EXPECT_EQ(ThrownBy([&] { wrapper_.WriteBlock(3, 0, 1, nullptr, nullptr); }), E_NOINTERFACE);
  wrapper_.SetThrow(FALSE);
  EXPECT_EQ(wrapper_.ShowSetupDlg(nullptr), 0);
  // The direct interface raises its refusal whatever the flag.
  EXPECT_EQ(ThrownBy([&] { wrapper_.WriteBlock(3, 0, 1, nullptr, nullptr); }), E_NOINTERFACE);

  ComPtr<CSetupDlg> dialog;
  ASSERT_EQ(platform::CreateInstance(&dialog), S_OK);
  fake_->furtherFaces = static_cast<IZEBTargIntfSetupDlg*>(dialog.Get());
  // The earlier refusal was not remembered: the wrapper asks again and now finds the dialog.
  EXPECT_EQ(wrapper_.ShowSetupDlg(nullptr), 42);
  // Left out arguments arrive as modal 1 and connected 0.
  EXPECT_EQ(dialog->call, "null 1 0");
  EXPECT_EQ(wrapper_.ShowTriggerDlg(nullptr), 1);
  EXPECT_EQ(dialog->call, "trigger null");

  ComPtr<CDirectTargIntf> direct;
  ASSERT_EQ(platform::CreateInstance(&direct), S_OK);
  fake_->furtherFaces = static_cast<IZEBTargIntf*>(direct.Get());
  const BYTE data[] = {9};
  // The direct interface answers S_FALSE, which gives false and no exception. 0x200 is recorded as
  // 512.
  EXPECT_FALSE(wrapper_.WriteBlock(3, 0x200, 1, data, nullptr));  // S_FALSE
  EXPECT_EQ(direct->call, "WriteBlock 3 512 1 9");
  BYTE buffer[3] = {};
  EXPECT_TRUE(wrapper_.ReadBlock(3, 0, 3, buffer, nullptr));
  EXPECT_EQ(buffer[2], 3);
  EXPECT_EQ(fakes::RefCount(static_cast<IZEBTargIntf*>(direct.Get())), 3u);  // the test, the fake, the wrapper
  // Detach gives up both the direct interface the wrapper had kept and the attached object itself,
  // leaving the fake with the test's reference alone.
  wrapper_.Detach();
  EXPECT_EQ(fakes::RefCount(static_cast<IZEBTargIntf*>(direct.Get())), 2u);
  EXPECT_EQ(fakes::RefCount(static_cast<DIZEBTargIntf*>(fake_.Get())), 1u);
}

// ---- the database objects ----

class CFakeCoreInfo : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBCoreInfo> {
 public:
  BEGIN_COM_MAP(CFakeCoreInfo)
    COM_INTERFACE_ENTRY(DIZEBCoreInfo)
  END_COM_MAP()
  std::string call;
  HRESULT GetVisibleName(LONG full, BSTR* out) override {
    // The flag is recorded and also picks the text, so a test sees it both in the call and in the
    // result.
    call = "GetVisibleName " + std::to_string(full);
    *out = platform::AllocBstr(full == 1 ? "Zircel2.CPU0" : "CPU0");
    return S_OK;
  }
  HRESULT QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* out) override {
    // The value is set even for the name that fails, so a 0 seen by a test must come from the
    // wrapper.
    call = "QueryNumEntry " + platform::BstrToUtf8(name) + " " + std::to_string(defaultValue);
    *out = 0x55;
    return name && platform::BstrToUtf8(name) == "Missing" ? E_INVALIDARG : S_OK;
  }
  HRESULT Reserved37(VARIANT key, LONG value) override {
    call = "Reserved37 " + Describe(key) + " " + std::to_string(value);
    return S_FALSE;
  }
};

class CFakeMcuInfo : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBMcuInfo> {
 public:
  BEGIN_COM_MAP(CFakeMcuInfo)
    COM_INTERFACE_ENTRY(DIZEBMcuInfo)
  END_COM_MAP()
  std::string call;
  HRESULT GetCoreInfoEx(VARIANT key, DIZEBCoreInfo** core) override {
    call = "GetCoreInfoEx " + Describe(key);
    *core = nullptr;
    return S_FALSE;
  }
  HRESULT SetIntClock(ULONG clock) override {
    call = "SetIntClock " + std::to_string(clock);
    return S_OK;
  }
};

class CFakeRegInfo : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBRegInfo> {
 public:
  // The address is handed out as the signed 16-bit value -2, as automation has it for 0xFFFE.
  BEGIN_COM_MAP(CFakeRegInfo)
    COM_INTERFACE_ENTRY(DIZEBRegInfo)
  END_COM_MAP()
  HRESULT GetAddress(VARIANT* out) override { return Variant(int16_t{-2}).CopyTo(out); }
  HRESULT IsVolatile(VARIANT_BOOL* out) override {
    *out = VARIANT_TRUE;
    return S_OK;
  }
};

// The three database wrappers follow the same result rules as the target interface wrapper:
// S_FALSE gives false, a failure raises its code, and with the flag off it gives 0.
TEST(DatabaseWrapperTest, CoreMcuAndRegisterWrappers) {
  ComPtr<CFakeCoreInfo> core;
  ASSERT_EQ(platform::CreateInstance(&core), S_OK);
  CZEBCoreInfoWrapper2 coreWrapper;
  ASSERT_TRUE(coreWrapper.Attach(static_cast<DIZEBCoreInfo*>(core.Get())));
  std::string name;
  EXPECT_TRUE(coreWrapper.GetVisibleName(1, name));
  EXPECT_EQ(name, "Zircel2.CPU0");
  EXPECT_EQ(coreWrapper.QueryNumEntry("Words", 7), 0x55u);
  EXPECT_EQ(core->call, "QueryNumEntry Words 7");
  EXPECT_EQ(ThrownBy([&] { coreWrapper.QueryNumEntry("Missing", 7); }), E_INVALIDARG);
  coreWrapper.SetThrow(FALSE);
  EXPECT_EQ(coreWrapper.QueryNumEntry("Missing", 7), 0u);  // a quiet failure answers 0
  EXPECT_FALSE(coreWrapper.Reserved37("PSW", 3));
  EXPECT_EQ(core->call, "Reserved37 bstr:PSW 3");
  // S_OK from ThrownBy means that nothing was raised.
  EXPECT_EQ(ThrownBy([&] { coreWrapper.GetWordSize(); }), S_OK);  // not served, quietly 0
  coreWrapper.SetThrow(TRUE);
  // With the flag back on, the same member raises E_NOTIMPL, so the quiet 0 above did hide a
  // failure.
  EXPECT_EQ(ThrownBy([&] { coreWrapper.GetWordSize(); }), E_NOTIMPL);

  ComPtr<CFakeMcuInfo> mcu;
  ASSERT_EQ(platform::CreateInstance(&mcu), S_OK);
  CZEBMcuInfoWrapper2 mcuWrapper;
  ASSERT_TRUE(mcuWrapper.Attach(static_cast<DIZEBMcuInfo*>(mcu.Get())));
  DIZEBCoreInfo* found = nullptr;
  // The key may be a name or an index, and each travels as its own variant kind. No core is found,
  // which is an answer of false and not an error.
  EXPECT_FALSE(mcuWrapper.GetCoreInfoEx("CPU1", &found));
  EXPECT_EQ(mcu->call, "GetCoreInfoEx bstr:CPU1");
  EXPECT_FALSE(mcuWrapper.GetCoreInfoEx(2u, &found));
  EXPECT_EQ(mcu->call, "GetCoreInfoEx i4:2");
  EXPECT_TRUE(mcuWrapper.SetIntClock(20000000));
  EXPECT_EQ(mcu->call, "SetIntClock 20000000");
  CZEBCoreInfoWrapper2 wrongKind;
  // Attach asks the object for the interface it needs, so a controller object is refused by a core
  // wrapper.
  EXPECT_FALSE(wrongKind.Attach(static_cast<DIZEBMcuInfo*>(mcu.Get())));

  ComPtr<CFakeRegInfo> reg;
  ASSERT_EQ(platform::CreateInstance(&reg), S_OK);
  CZEBRegInfoWrapper2 regWrapper;
  ASSERT_TRUE(regWrapper.Attach(static_cast<DIZEBRegInfo*>(reg.Get())));
  // The 16-bit -2 is widened without its sign: 0xFFFE and not 0xFFFFFFFE.
  EXPECT_EQ(regWrapper.GetAddress(), 0xFFFEu);
  EXPECT_TRUE(regWrapper.IsVolatile());
  EXPECT_EQ(ThrownBy([&] { regWrapper.IsReadOnly(); }), E_NOTIMPL);
}

// ---- the storage signature ----

class TargbaseStorageTest : public HandlerFixture {
 protected:
  TempDir files_;
};

// The signature has to match in full and in case: another version, lower case and a shortened text
// are all refused, as is a storage without one.
TEST_F(TargbaseStorageTest, OnlyTheDatabaseSignatureItselfCounts) {
  const std::pair<const char*, BOOL> cases[] = {
      {"ZEB_TARGBASE_1.0", TRUE}, {"ZEB_TARGBASE_2.0", FALSE}, {"zeb_targbase_1.0", FALSE},
      {"ZEB_TARGBAS", FALSE},      {"ZEB_TARGINFO_1.0", FALSE}, {nullptr, FALSE}};
  // Each case gets a file of its own, so a signature written for one case cannot be found by the
  // next.
  int n = 0;
  for (const auto& [signature, expected] : cases) {
    const std::string path = files_.Path() + "/t" + std::to_string(n++) + ".ini";
    CZEBStorageWrapper root;
    ASSERT_EQ(handler_->OpenFile(ZEBStorageIni, platform::Bstr(path).Get(), 1, 0, root), S_OK);
    if (signature) root.WriteString("Signature", signature);
    CZEBStorageWrapper key;
    // The file is new, so the key does not exist yet and has to be created here.
    ASSERT_TRUE(root.OpenKey("Controller.Core", TRUE, key));
    EXPECT_EQ(IsTargbaseStorage(key), expected) << (signature ? signature : "none");  // asked below the root
  }
  CZEBStorageWrapper empty;
  // A wrapper without a storage is answered with false and not treated as an error.
  EXPECT_FALSE(IsTargbaseStorage(empty));
}

}  // namespace
