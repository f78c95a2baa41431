// Registers by name for views and scripts inside a debugger host. The host's register service
// answers first; a name it does not know but the controller information describes is read from
// or written to memory at the register's address, width/8 bytes.
//
//   ComPtr<CRegister> reg;  platform::CreateInstance(&reg);
//   reg->SetClientSite(site);   // memory access, controller information and register service
//   VARIANT value;  reg->IRegister2::GetRegister(u"PSW", &value);
#pragma once

#include <string>

#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBMemAccess.h"

class CRegister : public platform::ObjectRoot, public IRegister, public IRegister2, public IConfig {
 public:
  BEGIN_COM_MAP(CRegister)
  COM_INTERFACE_ENTRY(IRegister)
  COM_INTERFACE_ENTRY(IRegister2)
  COM_INTERFACE_ENTRY(IConfig)
  END_COM_MAP()
  DECLARE_NOT_AGGREGATABLE(CRegister)

  CRegister() = default;
  CRegister(const CRegister& other) = default;
  CRegister& operator=(const CRegister& other) = default;

  // Lets the services go, then asks the site for memory access, the controller information and
  // the register service. S_OK.
  HRESULT SetClientSite(IServiceProvider* site) override;

  // The buffer holds as many bytes as the register is wide. E_FAIL for a name neither the
  // register service nor the controller information knows.
  HRESULT GetRegister(LPCOLESTR name, BYTE* buffer) override;
  HRESULT SetRegister(LPCOLESTR name, const BYTE* buffer) override;
  // Up to 32 bits VT_UI4, up to 64 bits VT_UI8 (a register the controller information does not
  // describe counts as 32 bits wide); a wider register E_INVALIDARG. A positive success code of
  // the read is returned with the variant untouched.
  HRESULT GetRegister(LPCOLESTR name, VARIANT* value) override;
  // The value converted to the register's width.
  HRESULT SetRegister(LPCOLESTR name, VARIANT value) override;

 private:
  // The width in bits that the controller information describes; 0 when it does not.
  ULONG DescribedWidth(const std::string& name);
  // Where the register service does not know the name: the address and width of the
  // controller information; FALSE when it does not describe the register.
  BOOL Describe(const std::string& name, ULONG& address, ULONG& width, BOOL& addressFound);
  // TRUE with the register service's identifier of a name it knows.
  BOOL ServiceId(LPCOLESTR name, ULONG& id);
  // The address and width of a described register; logs a name the controller does not
  // describe. FALSE without an address.
  BOOL Locate(const std::string& name, ULONG& address, ULONG& width);

  platform::ComPtr<IZebMemAccess> m_pMemAccess;
  platform::ComPtr<IZEBRegisterService> m_pRegService;
  platform::ComPtr<IZEBControllerInfo> m_pCtrlInfo;
};
