/*
 * Reads and writes registers by name through services taken from a host site. The byte-buffer
 * methods do the work: they try the register service and, when that fails, use the controller
 * information to find an address and go through memory access. The VARIANT methods wrap them,
 * converting between a number and little-endian bytes in a zeroed scratch buffer. SetClientSite
 * has to come first, since without services the lookups fail.
 */
#include "framework/targdata/Register.h"

#include <algorithm>
#include <cstring>

#include "framework/base/system/Log.h"
#include "framework/targdata/ControllerInfo.h"
#include "platform/core/Text.h"

namespace {

// A lookup may succeed and still leave this value, so ServiceId tests for it besides the result
// code.
constexpr ULONG kUnknownRegister = 0xFFFFFFFFu;
// The largest register the service may fill when the width is not described.
constexpr size_t kScratchBytes = 64;

std::string Narrow(LPCOLESTR name) { return name ? platform::Utf16ToUtf8(name) : std::string(); }

template <class I>
void AskService(IServiceProvider* site, platform::ComPtr<I>& out) {
  site->QueryService(platform::IidOf<I>(), IID_PPV_ARGS(&out));
}

}  // namespace

HRESULT CRegister::SetClientSite(IServiceProvider* site) {
  m_pMemAccess = nullptr;
  m_pCtrlInfo = nullptr;
  m_pRegService = nullptr;
  if (site) {
    AskService(site, m_pMemAccess);
    AskService(site, m_pCtrlInfo);
    AskService(site, m_pRegService);
  }
  return S_OK;
}

BOOL CRegister::Describe(const std::string& name, ULONG& address, ULONG& width, BOOL& addressFound) {
  CControllerInfo info;
  info.Init(m_pCtrlInfo.Get());
  SpecialFunctionRegisterTag reg;
  if (!info.SFRegister(name, reg)) return FALSE;
  width = reg.GetWidth();
  // A described register without an address still returns TRUE, because the VARIANT methods need
  // just its width.
  addressFound = info.SFRegisterAddress(name, address);
  return TRUE;
}

ULONG CRegister::DescribedWidth(const std::string& name) {
  ULONG address = 0, width = 0;
  BOOL found = FALSE;
  return Describe(name, address, width, found) ? width : 0;
}

BOOL CRegister::ServiceId(LPCOLESTR name, ULONG& id) {
  id = kUnknownRegister;
  return m_pRegService && SUCCEEDED(m_pRegService->LookupRegister(name, &id)) && id != kUnknownRegister;
}

BOOL CRegister::Locate(const std::string& name, ULONG& address, ULONG& width) {
  BOOL found = FALSE;
  if (!Describe(name, address, width, found)) {
    Log(LOGLEVEL_ERROR, "could not get register information for register %s", name.c_str());
    return FALSE;
  }
  return found;
}

HRESULT CRegister::GetRegister(LPCOLESTR name, BYTE* buffer) {
  if (!name || !buffer) return E_POINTER;
  HRESULT hr = E_FAIL;
  ULONG id = 0;
  // A register the service knows but fails to read also goes on to the memory route.
  if (ServiceId(name, id)) {
    hr = m_pRegService->ReadRegister(id, buffer);
    if (SUCCEEDED(hr)) return hr;
  }
  ULONG address = 0, width = 0;
  // Returns the service's own error if it was asked, otherwise the initial E_FAIL.
  if (!Locate(Narrow(name), address, width)) return hr;
  return m_pMemAccess ? m_pMemAccess->Read(address, width / 8, buffer) : E_UNEXPECTED;
}

HRESULT CRegister::SetRegister(LPCOLESTR name, const BYTE* buffer) {
  if (!name || !buffer) return E_POINTER;
  HRESULT hr = E_FAIL;
  ULONG id = 0;
  if (ServiceId(name, id)) {
    hr = m_pRegService->WriteRegister(id, buffer);
    if (SUCCEEDED(hr)) return hr;
  }
  const std::string text = Narrow(name);
  ULONG address = 0, width = 0;
  if (Locate(text, address, width)) {
    // The first word of the value, from no more bytes than the register has.
    ULONG first = 0;
    // A 16-bit register copies two bytes and the upper half of the logged word stays 0.
    std::memcpy(&first, buffer, std::min<size_t>(sizeof first, width / 8));
    Log(LOGLEVEL_DETAIL, "%s: 0x%08X\n", text.c_str(), first);
    // From here on the result of the memory write replaces that of the service.
    hr = m_pMemAccess ? m_pMemAccess->Write(address, width / 8, buffer) : E_UNEXPECTED;
  }
  if (FAILED(hr)) Log(LOGLEVEL_ERROR, "unable to set register: %s", text.c_str());
  return hr;
}

HRESULT CRegister::GetRegister(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  ULONG width = DescribedWidth(Narrow(name));
  if (width == 0) width = 32;
  if (width > 64) return E_INVALIDARG;
  BYTE buffer[kScratchBytes] = {};
  const HRESULT hr = GetRegister(name, buffer);
  if (hr != S_OK) return hr;
  ULONGLONG number = 0;
  // Lowest byte first: 34 12 followed by zeros becomes 0x1234. Bytes the read did not fill are
  // zero, so narrow registers come out zero-extended.
  for (size_t i = 0; i < 8; ++i) number |= static_cast<ULONGLONG>(buffer[i]) << (8 * i);
  // Frees what the variant held, so the caller must pass an initialised one. It is reached only
  // after a successful read.
  VariantClear(value);
  if (width <= 32) {
    value->vt = VT_UI4;
    value->ulVal = static_cast<ULONG>(number);
  } else {
    value->vt = VT_UI8;
    value->ullVal = number;
  }
  return hr;
}

HRESULT CRegister::SetRegister(LPCOLESTR name, VARIANT value) {
  if (!name) return E_POINTER;
  ULONG width = DescribedWidth(Narrow(name));
  if (width == 0) width = 32;
  if (width > 64) return E_INVALIDARG;
  platform::Variant number;
  HRESULT hr = VariantChangeType(&number, &value, 0, VT_UI8);
  if (FAILED(hr)) {
    // -1 does not fit VT_UI8 but converts here, and ullVal then reads the same eight bytes as all
    // ones.
    hr = VariantChangeType(&number, &value, 0, VT_I8);  // negative numbers as their bits
    if (FAILED(hr)) return hr;
  }
  BYTE buffer[kScratchBytes] = {};
  // The mirror of the read: 0x1234 is stored as 34 12, and a narrower register takes the low
  // bytes.
  for (size_t i = 0; i < 8; ++i) buffer[i] = static_cast<BYTE>(number.ullVal >> (8 * i));
  return SetRegister(name, buffer);
}
