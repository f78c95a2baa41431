// The workspace's comm-device manager "KRV.CommDevManager.4.5" as krvhost provides it: the
// target manager needs one to initialise, and the communication devices themselves lie outside
// the suite. It initialises, keeps its registered clients and knows no device.
#include "host/commdev/CommDevManager.h"

#include <map>

#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"

namespace {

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
  HRESULT GetCommDev(VARIANT, IUnknown** device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    return S_FALSE;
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
