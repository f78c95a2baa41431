// A memory device of a controller in the target manager's workspace: name, description and
// enabled flag, recorded in the workspace and announced on _DZEBMemDevEvents.
#pragma once

#include <string>

#include "components/targintf/targman/DummyWrappers.h"
#include "components/targintf/targman/TargManSupport.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "platform/com/ConnectionPoint.h"

class CoTargetManager;
class CoMcu;
class CZEBDiagHelper;
class CZEBStorageWrapper;

// One device as a COM object. Its CoMcu creates it, calls Init once, keeps one reference in its
// list and calls Cleanup before releasing it; clients may hold references beyond that, so methods
// must cope with cleared pointers.
class CoMemDev : public platform::ObjectRoot,
                 public IZEBMemDev,
                 public platform::DispatchImpl<DIZEBMemDev>,
                 public platform::ConnectionPointContainerImpl {
 public:
  // IDispatch is answered through DIZEBMemDev, the interface that carries the dispatch table.
  BEGIN_COM_MAP(CoMemDev)
    COM_INTERFACE_ENTRY(IZEBMemDev)
    COM_INTERFACE_ENTRY(DIZEBMemDev)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBMemDev)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  enum : DISPID { kOnCleanup = 1, kOnEnabled = 2, kOnDisabling = 3 };

  // Covers a device released without Cleanup; after an explicit one the manager is null and no
  // second event is fired.
  ~CoMemDev() { Cleanup(); }

  BOOL Init(CoTargetManager* manager, CoMcu* mcu, IUnknown* description);
  void Cleanup();
  void LoadEntry(CZEBStorageWrapper& key);
  BOOL SaveEntry(CZEBStorageWrapper& key);
  bool HasName(const std::string& name) const { return m_strName == name; }
  DIZEBMemDev* Dispatch() { return this; }

  HRESULT IsValid(VARIANT_BOOL* valid) override;
  HRESULT GetMcu(IDispatch** mcu) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetFullName(BSTR* name) override;
  HRESULT GetInfo(IDispatch** info) override;
  HRESULT GetEnabled(VARIANT_BOOL* enabled) override;
  HRESULT PutEnabled(VARIANT_BOOL enabled) override;
  HRESULT IsOnChip(VARIANT_BOOL* onChip) override;
  HRESULT HasDummy(VARIANT_BOOL* has) override;
  HRESULT GetDummyMemDev(IDispatch** dummy) override;

 private:
  CoTargetManager* m_pManager = nullptr;
  CZEBDiagHelper* m_pDiag = nullptr;
  // Plain pointer to the owner without a reference, since the owner already holds one on this
  // device; Cleanup sets it to null.
  CoMcu* m_pMcu = nullptr;
  CZEBMemDevInfoWrapper m_info;
  std::string m_strName;
  // FALSE until Init reads the description; written under the locks in PutEnabled.
  BOOL m_bEnabled = FALSE;
  CZEBDummyMemDevWrapper m_dummy;
  platform::DispEventSource m_events{this, DIID__DZEBMemDevEvents};
};
