// The workspace's comm-device manager "KRV.CommDevManager.4.5" as krvhost provides it: the
// target manager needs one to initialise, and the communication devices themselves lie outside
// the suite. It initialises and keeps its registered clients; it knows no device, except that
// with KRV_COMMDEV_SIM set it hands out the stand-in device over krvsim's link.
#include "host/commdev/CommDevManager.h"

#include <cstdlib>
#include <map>

#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/Runtime.h"

namespace {

// The communication device krvsim's link stands behind (components/commdev).
constexpr const char* kSimCommDevProgId = "ZEB.UBQ3CommDev.4.5";

class CoHostCommDevManager : public platform::ObjectRoot,
                             public platform::NoTypeInfo<DIZEBCommDevManager>,
                             public IZEBCommDevManager {
 public:
  BEGIN_COM_MAP(CoHostCommDevManager)
    COM_INTERFACE_ENTRY(DIZEBCommDevManager)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCommDevManager)
    COM_INTERFACE_ENTRY(IZEBCommDevManager)
  END_COM_MAP()

  // Called through the vtable only: no names, no late-bound calls.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT Initialize(VARIANT_BOOL, VARIANT_BOOL* ok) override {
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT GetCommDevInfo(IDispatch** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    return S_FALSE;
  }
  // With krvsim's communication-device link named (KRV_COMMDEV_SIM), every key gets a new
  // stand-in device of the "UBQ3" row; else there is none.
  HRESULT GetCommDev(VARIANT, IUnknown** device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    const char* link = std::getenv("KRV_COMMDEV_SIM");
    if (!link || !*link) return S_FALSE;
    const HRESULT hr =
        platform::CreateInstanceByProgId(kSimCommDevProgId, nullptr, IID_IUnknown, reinterpret_cast<void**>(device));
    return SUCCEEDED(hr) && *device ? S_OK : S_FALSE;
  }
  // Nothing to choose from: cancelled.
  HRESULT SelectCommDev(VARIANT, BSTR, LONG, BSTR* chosen) override {
    if (chosen) *chosen = nullptr;
    return S_FALSE;
  }
  HRESULT CheckCommDev(BSTR, VARIANT_BOOL* ok) override {
    if (ok) *ok = VARIANT_FALSE;
    return S_FALSE;
  }
  HRESULT GetDisplayName(BSTR name, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = name ? SysAllocString(name) : nullptr;
    return S_OK;
  }

  HRESULT RegisterClient(LONG flag, IUnknown* client, DWORD* cookie) override {
    if (!client || !cookie) return E_POINTER;
    auto lock = LockObject();
    *cookie = ++m_lastCookie;
    m_clients[*cookie] = flag;
    return S_OK;
  }
  HRESULT UnregisterClient(DWORD cookie) override {
    auto lock = LockObject();
    return m_clients.erase(cookie) ? S_OK : E_INVALIDARG;
  }
  HRESULT GetCallObject(ULONG, ULONG, IZEBCommDevManagerCall** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    return S_FALSE;
  }
  HRESULT GetProtocolText(ULONG, ULONG, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return S_FALSE;
  }

 private:
  // The registered clients (kept without a reference) by cookie, with their flag.
  std::map<DWORD, LONG> m_clients;
  DWORD m_lastCookie = 0;
};

}  // namespace

HRESULT CreateHostCommDevManager(IUnknown* outer, REFIID iid, void** object) {
  return platform::Creator<CoHostCommDevManager>::CreateInstance(outer, iid, object);
}
