// What the host asks of every view server (initialise with the debug server and a storage,
// version, title, error text, settings, help) on top of a few hooks a concrete view server
// overrides; the view's status-bar panes (texts, tool tips, widths); and the view-server events
// (frame title, status bar, tool tips, reposition) fired to the host's dispatch sinks.
//
// The three string ids name string resources of the module that defines the concrete view
// server (the module of its class's code).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/base/storage/LegacyStorage.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/commands/VariantArgs.h"
#include "platform/com/ConnectionPoint.h"

// The view-server events (a dispatch interface).
KRV_DEFINE_GUID(DIID_ZebViewSrvEvents, "6D8D3E55-33BA-4241-9DAC-9B2D89064C1D");
enum : DISPID {
  DISPID_ZEBVIEWSRV_FRAMETITLE = 1,       // [title]
  DISPID_ZEBVIEWSRV_STATUSBAR = 2,        // [by reference: pane texts, then pane widths]
  DISPID_ZEBVIEWSRV_STATUSBARTIPS = 3,    // [by reference: pane tool tips]
  DISPID_ZEBVIEWSRV_REPOSITIONFRAME = 4,  // four numbers
};
// The one event of a view-server frame: its window closes.
enum : DISPID { DISPID_ZEBVIEWSRVFRAME_CLOSE = 1 };

class CZebBasicViewSrvIntf {
 public:
  CZebBasicViewSrvIntf() = default;
  // Not copyable: the storage object is owned.
  CZebBasicViewSrvIntf(const CZebBasicViewSrvIntf&) = delete;
  CZebBasicViewSrvIntf& operator=(const CZebBasicViewSrvIntf&) = delete;
  virtual ~CZebBasicViewSrvIntf();

  // Keeps the debug server (no reference), attaches the host's storage (an IStorage), then runs
  // ZebViewSrvDocInit, ZebViewSrvDefDocModifyState and ZebViewSrvInit; the last one's result.
  HRESULT Init(IUnknown* debugServer, IUnknown* storage);
  // ZebViewSrvDocCleanup and ZebViewSrvCleanup, then the storage goes; the cleanup's result.
  HRESULT Cleanup();
  // The string resources of the ids; E_INVALIDARG for a null output, id 0 or a missing string.
  HRESULT GetVersion(BSTR* version);
  HRESULT GetViewSrvTitle(BSTR* title);
  // The caption, ":\n" and the last error text, which is cleared; S_FALSE (output untouched)
  // without an error text.
  HRESULT GetErrorInfo(BSTR* text);
  // The hooks' results do not count: S_OK.
  HRESULT StoreSettings();
  HRESULT RestoreSettings();
  // The debug server without a reference.
  HRESULT GetDbgServer(IUnknown** server);
  HRESULT HelpFunc(UINT helpId) { return ZebViewSrvHelpFunc(helpId); }
  // Keeps the function server (no reference), its interface id (zero for null) and the value.
  HRESULT InitFuncServerIntf(IUnknown* server, const GUID* iid, DWORD value);

  IUnknown* GetDbgSrvIntf() const { return m_pDbgServer; }
  Win32Ext::CStorage& GetStg() { return m_stg; }
  BOOL GetIDString(std::string& version);
  void DeleteStorageObject();

 protected:
  // Shows the module's help for the id: S_OK, or E_FAIL when none could be shown.
  virtual HRESULT ZebViewSrvHelpFunc(UINT helpId);
  virtual HRESULT ZebViewSrvCleanup() { return S_OK; }
  virtual HRESULT ZebViewSrvStoreSettings() { return S_OK; }
  virtual HRESULT ZebViewSrvRestoreSettings() { return S_OK; }
  virtual HRESULT ZebViewSrvInit() { return S_OK; }
  virtual void ZebViewSrvDocCleanup() {}
  virtual void ZebViewSrvDocInit() {}
  virtual HRESULT ZebInitFuncServerIntf() { return S_OK; }
  virtual void ZebViewSrvDefDocModifyState() = 0;

  // The string of the module that holds the concrete view server; FALSE when missing.
  BOOL LoadResString(UINT id, std::string& text) const;

  UINT m_nVersionStrId = 0;
  UINT m_nErrorCaptionStrId = 0;
  UINT m_nTitleStrId = 0;
  std::string m_strErrorText;
  std::unique_ptr<CStorage> m_pStorageObj;
  Win32Ext::CStorage m_stg;
  IUnknown* m_pDbgServer = nullptr;
  IUnknown* m_pFuncServer = nullptr;
  GUID m_funcServerIid{};
  DWORD m_funcServerValue = 0xFFFFFFFF;
};

// The panes of a view's status bar: a text, a tool tip and a width each (-1: the host's
// default). A negative pane index raises CInvalidArgException.
class CZebViewSrvBasicStatusBar {
 public:
  virtual ~CZebViewSrvBasicStatusBar() = default;

  // Replaces all pane texts; a pane's width is the given one when the width list has one,
  // else -1; tool tips of panes that stay are kept.
  BOOL SetStatusBar(const std::vector<std::string>& texts, const std::vector<LONG>* widths, BOOL update);
  // The setters of one pane make the panes up to it (empty, width -1) first.
  BOOL SetStatusBar(int pane, const char* text, BOOL update);
  BOOL SetStatusBarTooltipText(int pane, const char* text, BOOL update);
  BOOL SetStatusBarWidth(int pane, LONG width, BOOL update);
  // printf-style; no change is signalled.
  BOOL FormatStatusBar(int pane, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Removes all panes and signals both changes.
  void CleanStatusBar();
  // Signal a change of texts and widths, or of tool tips.
  void UpdateBarEntries();
  void UpdateTipEntries();

  int GetPaneCount() const { return static_cast<int>(m_texts.size()); }
  const std::string& GetPaneText(int pane) const { return m_texts.at(static_cast<size_t>(pane)); }
  const std::string& GetPaneTip(int pane) const { return m_tips.at(static_cast<size_t>(pane)); }
  LONG GetPaneWidth(int pane) const { return m_widths.at(static_cast<size_t>(pane)); }

 protected:
  virtual void _SignalChanges() {}
  // Non-zero when the change was signalled; else _SignalChanges is called.
  virtual int _SignalUpdateBasicChanges() { return 0; }
  virtual int _SignalUpdateTipChanges() { return 0; }

  // Makes the panes up to pane; FALSE (panes unchanged) when memory runs out.
  BOOL AllocEntry(int pane);

  std::vector<std::string> m_texts;
  std::vector<std::string> m_tips;
  std::vector<LONG> m_widths;
};

// A status bar that signals its changes as value lists: texts then widths (VT_I4), or the tool
// tips.
class CZebViewSrvEventStatusBar : public CZebViewSrvBasicStatusBar {
 protected:
  void _SignalChanges() override;
  int _SignalUpdateBasicChanges() override;
  int _SignalUpdateTipChanges() override;
  virtual void FireStatusBarChanged(CVariantArray& values) = 0;
  virtual void FireStatusBarTooltipsChanged(CVariantArray& values) = 0;
};

// The view-server events fired through a connection point of the view server (the sinks are
// dispatch sinks).
class CZEBMfcViewSrvEventsConnPoint : public CZebViewSrvEventStatusBar {
 public:
  explicit CZEBMfcViewSrvEventsConnPoint(platform::DispEventSource* point) : m_pConnPoint(point) {}

  void SetHostFrameTitle(const char* title) { FireFrameTitleChanged(title); }
  void FireFrameTitleChanged(const char* title);
  // The four values in the order given (the last is argument 0 of the parameter block).
  void FireNotifyRepositionFrame(LONG a, LONG b, LONG c, LONG d);
  // The list travels by reference as the command-argument form: a safe array of VARIANTs, or an
  // empty VARIANT for an empty list.
  void FireStatusBarChanged(CVariantArray& values) override;
  void FireStatusBarTooltipsChanged(CVariantArray& values) override;

 protected:
  platform::DispEventSource* m_pConnPoint;

 private:
  void FireList(DISPID id, CVariantArray& values);
};

// The view-server implementation with its events, for view servers that are controls.
class CZebViewSrvIntf : public CZebBasicViewSrvIntf, public CZEBMfcViewSrvEventsConnPoint {
 public:
  explicit CZebViewSrvIntf(platform::DispEventSource* point) : CZEBMfcViewSrvEventsConnPoint(point) {}
};

// The event of a view-server frame.
class CZEBMfcViewSrvFrameIntfEventsConnPoint {
 public:
  explicit CZEBMfcViewSrvFrameIntfEventsConnPoint(platform::DispEventSource* point) : m_pConnPoint(point) {}
  void FireNotifyFrameWindowClose();

 protected:
  platform::DispEventSource* m_pConnPoint;
};

// The interface of a view server's frame.
class VBasicViewSrvFrameIntf {
 public:
  VBasicViewSrvFrameIntf() = default;
  VBasicViewSrvFrameIntf(const VBasicViewSrvFrameIntf&) = default;
  VBasicViewSrvFrameIntf& operator=(const VBasicViewSrvFrameIntf&) = default;
  virtual ~VBasicViewSrvFrameIntf() = default;
  // The frame's window is about to close.
  virtual void OnViewSrvFrameClose() = 0;
};
