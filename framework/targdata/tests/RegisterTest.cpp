// Registers by name: the host's register service first, then the controller information with
// the memory access of CMemTargetIntf2 over a fake target interface.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "framework/base/tests/FakeDataUtils.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/targdata/MemTargetIntf.h"
#include "framework/targdata/Register.h"
#include "tests/support/FakeDebuggerHost.h"

using platform::ComPtr;
using FakeReg = fakes::CFakeControllerInfo::Register;

namespace {

// The host's register service: "R0" (id 5, 4 bytes) and "R1" (id 6, answers a positive code).
class CFakeRegisterService : public platform::ObjectRoot, public IZEBRegisterService {
 public:
  BEGIN_COM_MAP(CFakeRegisterService)
  COM_INTERFACE_ENTRY(IZEBRegisterService)
  END_COM_MAP()
  HRESULT LookupRegister(LPCOLESTR name, ULONG* id) override {
    // An unknown name still answers S_OK and is told only by the identifier 0xFFFFFFFF. A caller
    // that looked at the HRESULT alone would never go on to the controller information.
    const std::string text = platform::Utf16ToUtf8(name);
    *id = text == "R0" ? 5 : text == "R1" ? 6 : 0xFFFFFFFF;
    return S_OK;
  }
  // Four bytes are copied whatever the identifier, so the buffer must hold at least four. For "R1"
  // the buffer is filled too, but the result is S_FALSE.
  HRESULT ReadRegister(ULONG id, BYTE* buffer) override {
    std::memcpy(buffer, &r0, 4);
    return id == 6 ? S_FALSE : S_OK;
  }
  // The identifier is ignored: there is one stored value, and a write under any identifier
  // replaces it.
  HRESULT WriteRegister(ULONG, const BYTE* buffer) override {
    std::memcpy(&r0, buffer, 4);
    return S_OK;
  }
  ULONG r0 = 0x11223344;
};

// GetErrorInfo takes the error object off the thread, so a second call without a new error returns
// an empty string.
std::string ThreadErrorText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  platform::Bstr text;
  info->GetDescription(&text);
  return text.Utf8();
}

// A private registry with nothing in it: the memory access goes without a flag array.
class RegisterTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&site_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&target_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&memory_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&info_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&service_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&reg_), S_OK);
    memory_->SetClientSite(target_.Get());
    // Memory starts at 0x1000 and byte i holds 0xA0 + i, so a value tells its address: 0xA4 lies
    // at 0x1004 and 0xB0 at 0x1010.
    target_->base = 0x1000;
    target_->memory.assign(64, 0);
    for (BYTE i = 0; i < 64; ++i) target_->memory[i] = static_cast<BYTE>(0xA0 + i);
    // Each entry gives a name, a width in bits and an address. WIDE is wider than the number
    // interface accepts, and NOWHERE stands for a register without a usable address.
    info_->registers = {FakeReg{"PSW", 16, 0x1004, {}, {}}, FakeReg{"W64", 64, 0x1010, {}, {}},
                        FakeReg{"WIDE", 128, 0x1020, {}, {}}, FakeReg{"NOWHERE", 32, 0xFFFFFFFF, {}, {}}};
    site_->Offer(IID_IZebMemAccess, static_cast<IZebMemAccess*>(memory_.Get()));
    site_->Offer(IID_IZEBControllerInfo, static_cast<IZEBControllerInfo*>(info_.Get()));
    site_->Offer(IID_IZEBRegisterService, service_->GetUnknown());
    // Comes after the offers, so all services are there whenever the register object asks for
    // them.
    ASSERT_EQ(reg_->SetClientSite(site_.Get()), S_OK);
  }
  // Both interfaces have GetRegister and SetRegister; the cast picks the byte buffer form here and
  // the VARIANT form in Numbers.
  IRegister* Bytes() { return static_cast<IRegister*>(reg_.Get()); }
  IRegister2* Numbers() { return static_cast<IRegister2*>(reg_.Get()); }

  ComPtr<fakes::CFakeServiceProvider> site_;
  ComPtr<fakes::CFakeTargIntf> target_;
  ComPtr<CMemTargetIntf2> memory_;
  ComPtr<fakes::CFakeControllerInfo> info_;
  ComPtr<CFakeRegisterService> service_;
  ComPtr<CRegister> reg_;
};

TEST_F(RegisterTest, TheServiceFirstThenMemory) {
  BYTE buffer[8] = {};
  ASSERT_EQ(Bytes()->GetRegister(u"R0", buffer), S_OK);
  ULONG r0 = 0;
  std::memcpy(&r0, buffer, 4);
  EXPECT_EQ(r0, 0x11223344u);
  // The service's answer ended the search, so memory was not touched.
  EXPECT_TRUE(target_->calls.empty());

  // Not known to the service, described by the controller: width/8 bytes at its address.
  std::memset(buffer, 0, sizeof buffer);
  ASSERT_EQ(Bytes()->GetRegister(u"PSW", buffer), S_OK);
  EXPECT_EQ(target_->calls.back(), "ReadBlock 3 0x1004 0x2 noflags");
  EXPECT_EQ(buffer[0], 0xA4);
  EXPECT_EQ(buffer[1], 0xA5);
  // Still zero from the memset: 16 bits store two bytes and no more.
  EXPECT_EQ(buffer[2], 0);

  const BYTE word[2] = {0x34, 0x12};
  ASSERT_EQ(Bytes()->SetRegister(u"PSW", word), S_OK);
  EXPECT_EQ(target_->calls.back(), "WriteBlock 3 0x1004 0x2");
  EXPECT_EQ(target_->memory[4], 0x34);
  EXPECT_EQ(target_->memory[5], 0x12);
  // The neighbour at 0x1006 keeps its first value, 0xA0 + 6, so the write stopped after two bytes.
  EXPECT_EQ(target_->memory[6], 0xA6);
}

TEST_F(RegisterTest, UnknownNamesAndMissingServices) {
  BYTE buffer[4] = {};
  // Clears an error object that may be left on this thread, so the text read below belongs to the
  // next call.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(Bytes()->GetRegister(u"NONE", buffer), E_FAIL);
  EXPECT_EQ(ThreadErrorText(), "could not get register information for register NONE");
  EXPECT_EQ(Bytes()->SetRegister(u"NONE", buffer), E_FAIL);
  EXPECT_EQ(ThreadErrorText(), "unable to set register: NONE");
  // Described without an address: the first step's result.
  EXPECT_EQ(Bytes()->GetRegister(u"NOWHERE", buffer), E_FAIL);
  EXPECT_TRUE(target_->calls.empty());

  // A site without memory access.
  ComPtr<fakes::CFakeServiceProvider> bare;
  ASSERT_EQ(platform::CreateInstance(&bare), S_OK);
  bare->Offer(IID_IZEBControllerInfo, static_cast<IZEBControllerInfo*>(info_.Get()));
  ASSERT_EQ(reg_->SetClientSite(bare.Get()), S_OK);
  // The register is described, but the site cannot reach memory. Only failure is checked, not a
  // certain code.
  EXPECT_FALSE(SUCCEEDED(Bytes()->GetRegister(u"PSW", buffer)));
  EXPECT_EQ(reg_->SetClientSite(nullptr), S_OK);
  // A null site takes away the register service too: "R0", which worked before, now fails.
  EXPECT_EQ(Bytes()->GetRegister(u"R0", buffer), E_FAIL);
}

TEST_F(RegisterTest, NumbersByWidth) {
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(Numbers()->GetRegister(u"PSW", &value), S_OK);
  EXPECT_EQ(value.vt, VT_UI4);
  // The bytes 0xA4 and 0xA5 are taken with the lowest address as the least significant, which
  // gives 0xA5A4.
  EXPECT_EQ(value.ulVal, 0xA5A4u);

  // A 64-bit register: VT_UI8, and nothing beyond its eight bytes is read (ASan watches the
  // buffer).
  ASSERT_EQ(Numbers()->GetRegister(u"W64", &value), S_OK);
  EXPECT_EQ(value.vt, VT_UI8);
  EXPECT_EQ(value.ullVal, 0xB7B6B5B4B3B2B1B0ull);
  EXPECT_EQ(target_->calls.back(), "ReadBlock 3 0x1010 0x8 noflags");
  EXPECT_EQ(Numbers()->GetRegister(u"WIDE", &value), E_INVALIDARG);

  // The service's positive code comes back with the variant untouched.
  VariantClear(&value);
  // A type that none of the reads above delivers, so any store into the variant would show.
  value.vt = VT_I2;
  value.iVal = 7;
  EXPECT_EQ(Numbers()->GetRegister(u"R1", &value), S_FALSE);
  EXPECT_EQ(value.vt, VT_I2);

  // Writes convert the value to the width.
  platform::Variant big(static_cast<uint64_t>(0x0102030405060708ull));
  ASSERT_EQ(Numbers()->SetRegister(u"W64", big), S_OK);
  EXPECT_EQ(target_->calls.back(), "WriteBlock 3 0x1010 0x8");
  // The least significant byte, 0x08, goes to 0x1010 and the most significant, 0x01, to 0x1017.
  EXPECT_EQ(target_->memory[0x10], 0x08);
  EXPECT_EQ(target_->memory[0x17], 0x01);
  // Text is converted as a decimal number: 4660 is 0x1234, stored as 0x34 and then 0x12.
  EXPECT_EQ(Numbers()->SetRegister(u"PSW", platform::Variant("4660")), S_OK);
  EXPECT_EQ(target_->memory[4], 0x34);
  EXPECT_EQ(target_->memory[5], 0x12);
  // A negative value is accepted for a four-byte register and keeps its bit pattern. "R0" belongs
  // to the service, so the result is looked up there.
  EXPECT_EQ(Numbers()->SetRegister(u"R0", platform::Variant(int32_t{-1})), S_OK);
  EXPECT_EQ(service_->r0, 0xFFFFFFFFu);
  EXPECT_EQ(Numbers()->SetRegister(u"WIDE", big), E_INVALIDARG);
  EXPECT_FALSE(SUCCEEDED(Numbers()->SetRegister(u"PSW", platform::Variant("not a number"))));
}

}  // namespace
