// The command target through which a component shows all its command handlers to the host as one
// IOleCommandTarget: every operation forwards to the component's menu-items container
// (IZEBMenuItemsContainer, BasicOleTarCmdObjContainerImpl.h), which the deriving class creates
// and stores with SetContainer. Without a container every operation does nothing and answers
// as documented; nothing raises.
#pragma once

#include "framework/base/storage/LegacyStorage.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/ComPtr.h"

class CBasicOleTarCmdClass {
 public:
  explicit CBasicOleTarCmdClass(const GUID& group) : m_pGroup(&group) {}
  // A copy shares the container with a reference of its own.
  CBasicOleTarCmdClass(const CBasicOleTarCmdClass& other) = default;
  CBasicOleTarCmdClass& operator=(const CBasicOleTarCmdClass& other) = default;
  virtual ~CBasicOleTarCmdClass() = default;

  // E_NOINTERFACE without container or without its IOleCommandTarget.
  virtual HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD commands[], OLECMDTEXT* text);
  virtual HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out);
  // TRUE when the container answers >= 0; FALSE without container.
  virtual BOOL InitGuiFrame(IUnknown* frame, CStorage* storage);
  // InitGuiFrame with the storage given as any object (its IStorage, when it has one); FALSE
  // without a frame.
  BOOL InitGuiFrameWith(IUnknown* frame, IUnknown* storage);
  virtual BOOL CleanupGuiFrame();
  // 0 without container.
  virtual HRESULT StoreSettings();
  virtual void SetOwnSrvUnk(IUnknown* server);
  virtual void SetDelegateSrvUnk(IUnknown* server);
  virtual void SetOwnViewSrvUnk(IUnknown* server);
  // E_NOINTERFACE without container.
  virtual HRESULT AddMenuItem(IUnknown* item);
  virtual HRESULT RemoveMenuItem(IUnknown* item);

  // The container asked for iid; E_NOINTERFACE without container.
  HRESULT GetMenuItemsContainer(const GUID& iid, void** out);
  const GUID* GetGroup() const { return m_pGroup; }

 protected:
  // Stores the container (its IZEBMenuItemsContainer, one reference); FALSE when it has none.
  BOOL SetContainer(IUnknown* container);

  const GUID* m_pGroup;
  platform::ComPtr<IZEBMenuItemsContainer> m_container;
};

// A registration function of a component: called with the register flag.
using _OLECMDTAR_REGMAP_ENTRY = HRESULT (*)(BOOL doRegister);

class COleTarCmdRegistryUpdateClass : public CBasicOleTarCmdClass {
 public:
  using CBasicOleTarCmdClass::CBasicOleTarCmdClass;

  // Calls the table's functions (ended by a null entry) in order with the flag; the first
  // negative result is returned at once. S_OK for a null table or a completed walk.
  static HRESULT InternalUpdateRegistry(BOOL doRegister, const _OLECMDTAR_REGMAP_ENTRY* table);
};
