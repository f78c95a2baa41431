// GUI control handlers: an ActiveX control that a component puts into a host toolbar, described
// by a static entry and inserted into (and removed from) the host's GUI frame by its handler.
// CBasicGUICtrlHndlIntfImpl<T> is the handler's COM face (IZEBGUICtrlItem, IOleCommandTarget);
// CDefaultGUICtrlHndl serves the entries that name no handler of their own.
#pragma once

#include "framework/commands/BasicOleTarCmdHndl.h"
#include "framework/commands/BasicOleTarCmdHndlIntfImpl.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "platform/com/ErrorInfo.h"

// One control of a component's table, which ends at the entry whose toolbar category is -1.
struct tagOleGuiCtrlEntry {
  UINT nStringResId;   // two texts separated by a line feed
  LONG nToolbarCat;    // -1 ends the table
  LONG nWidth;         // in the toolbar
  const CLSID* pClsid;
  // Makes the handler object (its COM face); null: the default handler.
  HRESULT (*pfnCreate)(REFIID iid, void** out);
};

class CBasicGUICtrlHndl {
 public:
  CBasicGUICtrlHndl() : m_nLocalId(ZebAllocateLocalIds(2) + 1) {}
  CBasicGUICtrlHndl(const CBasicGUICtrlHndl&) = default;
  CBasicGUICtrlHndl& operator=(const CBasicGUICtrlHndl&) = default;
  virtual ~CBasicGUICtrlHndl() = default;

  virtual BOOL InitEntry(const tagOleGuiCtrlEntry* entry) {
    m_pEntry = entry;
    return TRUE;
  }
  virtual BOOL AddGUICtrlItemEntry(IUnknown* frame) {
    m_bInserted = FALSE;
    m_pGuiFrame = frame;
    return AddGUICtrlItemEntryInternal();
  }
  virtual BOOL RemoveGUICtrlItemEntry() {
    const BOOL result = m_bInserted ? RemoveGUICtrlItemEntryInternal() : TRUE;
    m_pGuiFrame = nullptr;
    return result;
  }
  virtual BOOL PostAddGUICtrlItemEntry(tagGUIInitOrderEntry) { return FALSE; }
  virtual BOOL PreRemoveGUICtrlItemEntry(tagGUIInitOrderEntry) { return FALSE; }
  virtual void SetOwnSrvUnk(IUnknown* owner) { m_pOwnSrv = owner; }
  virtual HRESULT ExecGlobalCmdEvent(GBLOLEGUICMDS) { return OLECMDERR_E_UNKNOWNGROUP; }
  virtual BOOL CanCtrlLoaded() { return TRUE; }
  virtual ULONG GetActualTBCat() { return m_pEntry ? static_cast<ULONG>(m_pEntry->nToolbarCat) : 0; }
  virtual LONG GetActualTBWidth() { return m_pEntry ? m_pEntry->nWidth : 0; }

  ULONG GetLocalID() const { return m_nLocalId; }
  BOOL IsInserted() const { return m_bInserted; }
  IUnknown* GetOwnSrvUnk() const { return m_pOwnSrv; }

 protected:
  // Inserts the control and sets its texts (the entry's string: first part, line feed, second
  // part); the inserted flag tells whether the frame took the control.
  BOOL AddGUICtrlItemEntryInternal();
  BOOL RemoveGUICtrlItemEntryInternal();

 private:
  int m_bInserted = FALSE;
  const tagOleGuiCtrlEntry* m_pEntry = nullptr;
  IUnknown* m_pGuiFrame = nullptr;
  IUnknown* m_pOwnSrv = nullptr;
  ULONG m_nLocalId;  // a local id of its own from the process-wide counter
};

// The handler for entries without a handler of their own.
class CDefaultGUICtrlHndl : public CBasicGUICtrlHndl {};

// The COM face of a GUI control handler T. InitCtrlEntry keeps the inverted answer the container
// relies on: E_FAIL when the handler accepted the entry, S_OK when it refused it. No exception
// crosses the interfaces (E_UNEXPECTED).
template <class T>
class CBasicGUICtrlHndlIntfImpl : public platform::ObjectRoot, public IZEBGUICtrlItem, public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CBasicGUICtrlHndlIntfImpl)
    COM_INTERFACE_ENTRY(IZEBGUICtrlItem)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()
  virtual ~CBasicGUICtrlHndlIntfImpl() = default;

  // E_POINTER without out; E_NOINTERFACE (and the object gone) when it does not answer iid.
  static HRESULT CreateInstance(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    platform::ComPtr<CBasicGUICtrlHndlIntfImpl> object;
    HRESULT hr = platform::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    return object->QueryInterface(iid, out);
  }

  T& Handler() { return m_handler; }

  HRESULT put_ItemOwner(IUnknown* owner) override {
    return Face([&] { return m_handler.SetOwnSrvUnk(owner), S_OK; });
  }
  HRESULT InitCtrlEntry(const tagOleGuiCtrlEntry* entry) override {
    return Face([&] { return m_handler.InitEntry(entry) ? E_FAIL : S_OK; });
  }
  HRESULT AddGUIOLECtrlItemEntry(IUnknown* frame) override {
    return Face([&] { return m_handler.AddGUICtrlItemEntry(frame) ? S_OK : E_FAIL; });
  }
  HRESULT RemoveGUIOLECtrlItemEntry() override {
    return Face([&] { return m_handler.RemoveGUICtrlItemEntry() ? S_OK : E_FAIL; });
  }
  HRESULT PostAddGUIOLECtrlItemEntry(tagGUIInitOrderEntry order) override {
    return Face([&] { return m_handler.PostAddGUICtrlItemEntry(order) ? S_OK : E_FAIL; });
  }
  HRESULT PreRemoveGUIOLECtrlItemEntry(tagGUIInitOrderEntry order) override {
    return Face([&] { return m_handler.PreRemoveGUICtrlItemEntry(order) ? S_OK : E_FAIL; });
  }

  // The global GUI command group marks every command supported and goes to the handler's
  // global command event; other groups go to _QueryStatus and _Exec.
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override {
    return Face([&]() -> HRESULT {
      if (group && *group == CMDGROUP_ZebGlobalGUI) {
        if (!commands && count) return E_POINTER;
        for (ULONG i = 0; i < count; ++i) commands[i].cmdf |= OLECMDF_SUPPORTED;
        return S_OK;
      }
      return _QueryStatus(group, count, commands, text);
    });
  }
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override {
    return Face([&]() -> HRESULT {
      if (group && *group == CMDGROUP_ZebGlobalGUI) return m_handler.ExecGlobalCmdEvent(static_cast<GBLOLEGUICMDS>(id));
      return _Exec(group, id, option, in, out);
    });
  }

 protected:
  virtual HRESULT _QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) { return OLECMDERR_E_UNKNOWNGROUP; }
  virtual HRESULT _Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) { return OLECMDERR_E_UNKNOWNGROUP; }

 private:
  template <class F>
  HRESULT Face(F&& body) {
    auto lock = LockObject();
    return zebcmd::GuardedFace("GUI control handler", std::forward<F>(body));
  }

  T m_handler;
};
