// Client wrappers of the target manager's objects (core, controller, target, target manager) and
// of the comm-device manager and its information object, each with a sink for the object's
// dispatch events. A wrapper attaches an object (asking it for the wrapped dispatch interface),
// advises its sink when asked and hands every event of the object's event interface to a handler
// operation by its dispatch identifier (1 to the number of events; the base handlers do nothing,
// other identifiers are ignored). Attach and create failures answer FALSE and record nothing.
#pragma once

#include <string>

#include "framework/header/ZEBWrapperBase.h"
#include "interfaces/ZEBCommDev.h"
#include "interfaces/ZEBTargetManager.h"
#include "platform/com/ComPtr.h"

template <class DI, const GUID& EventIid, int Events>
class ZEBWrapperWithDispEvents : public ZEBWrapperBase<DI> {
 public:
  static constexpr int kEvents = Events;

  ZEBWrapperWithDispEvents() = default;
  ZEBWrapperWithDispEvents(const ZEBWrapperWithDispEvents&) = delete;
  ZEBWrapperWithDispEvents& operator=(const ZEBWrapperWithDispEvents&) = delete;
  ~ZEBWrapperWithDispEvents() override { Release(); }

  // Unadvises and releases the object and its custom interface.
  void Detach() override { Release(); }
  BOOL AttachDispatch(IUnknown* object) { return this->Attach(object); }
  virtual void ReleaseDispatch() { Release(); }

  // Attaches; advises the sink when asked and not yet advised. A failed advise releases again.
  virtual BOOL AttachAndAdvise(IUnknown* object, BOOL advise) {
    if (!this->Attach(object)) return FALSE;
    if (advise && !m_bAdvised && !Advise()) {
      Release();
      return FALSE;
    }
    return TRUE;
  }
  // Creates the object in process by ProgID, then as AttachAndAdvise.
  BOOL CreateAndAdvise(const char* progId, BOOL advise) {
    platform::ComPtr<IUnknown> object;
    CLSID clsid{};
    if (!progId || FAILED(CLSIDFromProgID(platform::Bstr(progId).Get(), &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object))) ||
        !object)
      return FALSE;
    return AttachAndAdvise(object.Get(), advise);
  }
  // TRUE when advised now; FALSE when advised already or the advise failed.
  BOOL AdviseEvents() { return m_bAdvised ? FALSE : Advise(); }
  void UnadviseEvents() {
    if (!m_bAdvised) return;
    m_bAdvised = FALSE;
    if (this->m_pInterface) platform::Unadvise(this->m_pInterface, EventIid, &m_dwCookie);
  }
  BOOL IsAdvised() const { return m_bAdvised; }

 protected:
  // One handler per event, by its dispatch identifier.
  virtual void OnEvent(DISPID, DISPPARAMS*) {}
  // The custom interface, released with the object.
  virtual void ReleaseCustom() {}
  // An event argument (first argument 0) as a boolean: TRUE exactly for VARIANT_TRUE. The target
  // manager's objects send their booleans as 16-bit integers holding -1 or 0.
  static BOOL BoolArg(const DISPPARAMS* params, UINT index) {
    if (!params || index >= params->cArgs) return FALSE;
    const VARIANT& v = params->rgvarg[params->cArgs - 1 - index];
    return (v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE) || (v.vt == VT_I2 && v.iVal == VARIANT_TRUE);
  }

 private:
  class CSink : public IDispatch {
   public:
    explicit CSink(ZEBWrapperWithDispEvents& owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
      if (!object) return E_POINTER;
      if (iid == IID_IUnknown || iid == IID_IDispatch || iid == EventIid) {
        *object = static_cast<IDispatch*>(this);
        return S_OK;
      }
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }
    HRESULT GetTypeInfoCount(UINT* count) override {
      if (count) *count = 0;
      return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
      if (info) *info = nullptr;
      return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
      if (id >= 1 && id <= Events) {
        try {
          m_owner.OnEvent(id, params);
        } catch (...) {
        }
      }
      return S_OK;
    }

   private:
    ZEBWrapperWithDispEvents& m_owner;
  };

  BOOL Advise() {
    if (!this->m_pInterface) return FALSE;
    DWORD cookie = 0;
    if (FAILED(platform::Advise(this->m_pInterface, &m_sink, EventIid, &cookie))) return FALSE;
    m_dwCookie = cookie;
    m_bAdvised = TRUE;
    return TRUE;
  }
  void Release() {
    ReleaseCustom();
    UnadviseEvents();
    ZEBWrapper::ReleaseAndClear(this->m_pInterface);
  }

  CSink m_sink{*this};
  DWORD m_dwCookie = 0;
  BOOL m_bAdvised = FALSE;
};

class CZEBMcuWrapper;
class CZEBTargetWrapper;
class CZEBCommDevInfoWrapper;

// The target manager's core.
class CZEBCoreWrapper : public ZEBWrapperWithDispEvents<DIZEBCore, DIID__DZEBCoreEvents, 14> {
 public:
  ~CZEBCoreWrapper() override { Detach(); }
  BOOL IsConnected() const;
  BOOL IsEnabled() const;
  // TRUE for a core that no other core leads.
  BOOL IsMaster() const;
  // The controller into mcu.
  void GetMcu(CZEBMcuWrapper& mcu) const;
  void GetName(std::string& name) const;
  // The master core into master; FALSE when the core has none.
  BOOL GetMaster(CZEBCoreWrapper& master) const;
  // The core's target interface; null when it has none.
  platform::ComPtr<IDispatch> GetTargIntf() const;
  // IZEBCore.
  // The helper of the core's running InitTargIntf; null outside one.
  platform::ComPtr<IUnknown> GetInitHelper();
  HRESULT WaitForMaster(ULONG timeout);
  HRESULT WaitForSlavesDisconnected(ULONG timeout);
  HRESULT WaitForMasterReset(ULONG timeout);

 protected:
  void ReleaseCustom() override { ZEBWrapper::ReleaseAndClear(m_pCore); }
  IZEBCore* m_pCore = nullptr;
};

// The generic target interface's core wrapper: also asks the core's managed connection path
// (IZEBTargIntfManager) at attach whether the core is managed and monitored.
class CMyCoreWrapper : public CZEBCoreWrapper {
 public:
  ~CMyCoreWrapper() override { Detach(); }
  // FALSE when the core lacks IZEBTargIntfManager; it stays attached then.
  BOOL AttachAndAdvise(IUnknown* core, BOOL advise) override;
  void ReleaseDispatch() override;
  BOOL IsManaged() const { return m_bManaged; }
  BOOL IsMonitored() const { return m_bMonitored; }

 protected:
  void ReleaseCustom() override;

 private:
  IZEBTargIntfManager* m_pManaged = nullptr;
  BOOL m_bManaged = FALSE, m_bMonitored = FALSE;
};

class CZEBMcuWrapper : public ZEBWrapperWithDispEvents<DIZEBMcu, DIID__DZEBMcuEvents, 1> {
 public:
  void GetTarget(CZEBTargetWrapper& target) const;
  // The controller description (DIZEBMcuInfo).
  platform::ComPtr<IDispatch> GetMcuInfo() const;
  // The core of a name into core; FALSE when none matches.
  BOOL GetCore(const char* name, CZEBCoreWrapper& core) const;
};

class CZEBTargetWrapper : public ZEBWrapperWithDispEvents<DIZEBTarget, DIID__DZEBTargetEvents, 3> {
 public:
  platform::ComPtr<IDispatch> GetMcu(LONG index) const;
  platform::ComPtr<IDispatch> GetTargetManager() const;
};

class CZEBTargetManagerWrapper
    : public ZEBWrapperWithDispEvents<DIZEBTargetManager, DIID__DZEBTargetManagerEvents, 8> {
 public:
  platform::ComPtr<IDispatch> GetCommDevManager() const;
};

class CZEBCommDevManagerWrapper
    : public ZEBWrapperWithDispEvents<DIZEBCommDevManager, DIID__DZEBCommDevManagerEvents, 2> {
 public:
  ~CZEBCommDevManagerWrapper() override { Detach(); }
  BOOL Initialize(BOOL full) const;
  // The information object; FALSE when the manager gives none.
  BOOL GetCommDevInfo(CZEBCommDevInfoWrapper& info) const;
  // The device of a name (VT_BSTR) or protocol mask (VT_I8); null when the manager has none.
  platform::ComPtr<IUnknown> GetCommDev(const VARIANT& key) const;
  std::string SelectCommDev(HWND owner, const char* current, LONG flags) const;
  BOOL CheckCommDev(const char* name) const;
  std::string GetDisplayName(const char* name) const;
  // IZEBCommDevManager.
  IZEBCommDevManager* Custom();
  // Registers the client; TRUE on S_OK.
  BOOL RegisterClient(BOOL flag, IUnknown* client, DWORD& cookie);
  void UnregisterClient(DWORD cookie);

 protected:
  void ReleaseCustom() override { ZEBWrapper::ReleaseAndClear(m_pCustom); }

 private:
  IZEBCommDevManager* m_pCustom = nullptr;
};

class CZEBCommDevInfoWrapper
    : public ZEBWrapperWithDispEvents<DIZEBCommDevInfo, DIID__DZEBCommDevInfoEvents, 1> {
 public:
  void Initialize(BOOL full) const;
  void Uninitialize() const;
  void Refresh() const;
  // The text and the name of the listed entry at index: copied into the string and TRUE on S_OK,
  // the string left as it was otherwise.
  BOOL GetEntryText(LONG index, std::string& text) const;
  BOOL GetEntryName(LONG index, std::string& name) const;
  // The name of the device entry at index of a kind.
  std::string GetDeviceName(LONG index, LONG kind) const;
};
