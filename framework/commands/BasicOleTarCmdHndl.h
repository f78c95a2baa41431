// The command handler of a framework component: a static command map and a command group answer
// the host's status queries and execution requests, and put the map's menu and toolbar items and
// script resources into the host's GUI frame.
//
//   class CMyCmds : public CBasicOleTarCmdHndl {
//    public:
//     CMyCmds() { InitObjMap(FALSE); }
//     HRESULT OnOpen(CVariantArray& in, CVariantArray& out);
//     const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
//     const GUID* GetOleCmdTarGroupId() override { return &CMDGROUP_My; }
//     static const tagOleCommandTargetHandlerEntry kMap[];
//   };
//   const tagOleCommandTargetHandlerEntry CMyCmds::kMap[] = {
//       {10, &CMyCmds::OnOpen, IDS_OPEN, 3, 3, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
//        tagGUIInitOrderEntry(0)},
//       OLECMDTAR_END_ENTRY};
//
// A handler declines a command by returning OLECMDERR_E_UNKNOWNGROUP: the next entry with the
// same id is tried, with fresh argument lists. The host reaches the handler through the COM face
// CBasicOleTarCmdHndlIntfImpl (BasicOleTarCmdHndlIntfImpl.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "framework/commands/FindStringArray.h"
#include "framework/commands/VariantArgs.h"
#include "interfaces/ZEBHost.h"
#include "platform/storage/Storage.h"

class CBasicOleTarCmdHndl;
class CViewSrvItemObj;
struct tagOleCommandTargetHandlerEntry;
struct CRuntimeClass;

// The two handler forms: the argument lists, or the entry ahead of them (for an entry whose
// script value field holds OLECMDTARHNDLINDFNC_MARKER).
using OLECMDTARHNDLFNC = HRESULT (CBasicOleTarCmdHndl::*)(CVariantArray& in, CVariantArray& out);
using OLECMDTARHNDLINDFNC = HRESULT (CBasicOleTarCmdHndl::*)(const tagOleCommandTargetHandlerEntry* entry,
                                                             CVariantArray& in, CVariantArray& out);
inline constexpr const char* OLECMDTARHNDLINDFNC_MARKER = "OLECMDTARHNDLINDFNC";

// The handler field of an entry: a member function of the deriving class in either form,
// written in the map as &CMyCmds::OnOpen.
struct OleCmdTarHandler {
  OLECMDTARHNDLFNC plain = nullptr;
  OLECMDTARHNDLINDFNC withEntry = nullptr;

  constexpr OleCmdTarHandler() = default;
  constexpr OleCmdTarHandler(std::nullptr_t) {}
  template <class C>
  constexpr OleCmdTarHandler(HRESULT (C::*fn)(CVariantArray&, CVariantArray&))
      : plain(static_cast<OLECMDTARHNDLFNC>(fn)) {}
  template <class C>
  constexpr OleCmdTarHandler(HRESULT (C::*fn)(const tagOleCommandTargetHandlerEntry*, CVariantArray&, CVariantArray&))
      : withEntry(static_cast<OLECMDTARHNDLINDFNC>(fn)) {}
  explicit operator bool() const { return plain || withEntry; }
};

// One command map entry; the map ends at the first entry without handler.
struct tagOleCommandTargetHandlerEntry {
  ULONG nCmdId;                      // several entries may carry the same id
  OleCmdTarHandler pfnHandler;       // null ends the map
  LONG nStringResId;                 // -1: none; texts, bitmap and accelerator of the item
  LONG nMenuCat;                     // -1: none
  LONG nToolbarCat;                  // -1: none
  const char* pszGuiItemName;        // the view server the entry opens (a view-server entry)
  const CRuntimeClass* pViewItemClass;  // its view item class (CViewSrvItemObj or derived)
  int bSeparator;                    // a separator follows the menu or toolbar item
  const char* pszScriptViewServer;   // the view server whose default script gets the resource
  const char* pszScriptValueName;    // its value name, or the marker of the entry handler form
  const char* pszScriptResType;      // resource type: a text, or an integer below 65536
  int bNeedsConnection;              // enabled only while the target is connected
  tagGUIInitOrderEntry nGuiInitOrder;  // insertion phase
};

// The end entry of a map.
#define OLECMDTAR_END_ENTRY \
  { 0, nullptr, -1, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, tagGUIInitOrderEntry(0) }

// Allocates a block of count local ids (never 0) from the process-wide counter; returns the first.
ULONG ZebAllocateLocalIds(ULONG count);

class CBasicOleTarCmdHndl {
 public:
  CBasicOleTarCmdHndl();
  CBasicOleTarCmdHndl(const CBasicOleTarCmdHndl&) = delete;
  CBasicOleTarCmdHndl& operator=(const CBasicOleTarCmdHndl&) = delete;
  // Deletes the view items.
  virtual ~CBasicOleTarCmdHndl();

  // Status of one command of the group: FALSE for another group, no record or an unknown
  // command; else the update runs, text receives the rightmost characters of the command text
  // and handled tells whether the state was set.
  virtual BOOL InternalQueryStatus(const GUID* group, OLECMD* cmd, OLECMDTEXT* text, int& handled);
  // ExecGroupFunc for the handler's group, else FALSE.
  virtual BOOL ExecParam(const GUID* group, DWORD id, VARIANT* in, VARIANT* out, LONG& result);
  // Insertion phase 0: remembers frame and storage, inserts the entries of order 0, announces
  // the recently-used file command. FALSE without IGUIFrame; a failing query other than
  // E_NOINTERFACE raises platform::ComException.
  virtual BOOL AddGUIItems(IUnknown* frame, IUnknown* storage);
  // Removes every inserted entry (closing the views of view-server entries), withdraws the
  // recently-used file command, forgets frame, storage and the published script resources.
  // FALSE without IGUIFrame.
  virtual BOOL RemoveGUIItems();
  // The first view item saves its views' source files; 0.
  virtual HRESULT StoreSettings();
  // Insertion phase order > 0 on the remembered frame.
  virtual BOOL PostAddGUIItems(tagGUIInitOrderEntry order);
  // Removal of the entries of phases >= order > 0.
  virtual BOOL PreRemoveGUIItems(tagGUIInitOrderEntry order);
  virtual void SetOwnSrvUnk(IUnknown* server) { m_pOwnSrv = server; }
  // The debug-server flag is set (never cleared) when the server is a debug server.
  virtual void SetOwnViewSrvUnk(IUnknown* server);
  // Connection-bound enabling: found when an entry of the id needs the connection.
  virtual BOOL EnableMenuItemId(DWORD id, int& found);
  virtual BOOL EnableMenuItem() { return TRUE; }
  virtual void DoUpdate(DWORD id);
  // Makes the view items of the view-server entries, in map order: an entry whose view server
  // (its base, when derived) is available gets its item, and a single-use server leaves the
  // list; a derived view server gets its item with its base also when the base is not listed.
  // Always 0.
  virtual BOOL CreateViewServerObjects(CFindStringArray& available);
  virtual void SetDelegateSrvUnk(IUnknown* server) { m_pDelegateSrv = server; }
  // The delegate server when the group matches, an entry carries the id and delegation is on.
  virtual IUnknown* DelegateCallUnk(const GUID* group, DWORD id);
  virtual void SetOwnComObjUnk(IUnknown* object) { m_pComObj = object; }
  virtual BOOL SourceFileDialog(std::string& path) {
    path.clear();
    return TRUE;
  }
  virtual BOOL AddGUIItemEntry(IGUIFrame* frame, int index, tagGUIInitOrderEntry order);
  virtual BOOL RemoveGUIItemEntry(IGUIFrame* frame, int index, tagGUIInitOrderEntry order);
  virtual OleCmdTarHandler GetOleCmdTarEntry(DWORD id);
  // Calls the entries of the id in map order until one does not decline; FALSE when none took
  // the command.
  virtual BOOL ExecGroupFunc(DWORD id, VARIANT* in, VARIANT* out, LONG& result);
  virtual const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() { return nullptr; }
  virtual const GUID* GetOleCmdTarGroupId() { return nullptr; }

  BOOL IsGroup(const GUID* group);
  BOOL GroupContainsCmd(const GUID* group, DWORD id);
  int GetMapEntryCount();

  // While a status query runs: the enabled state, the check state (1 latched, 2 ninched, other
  // values neither) and the command text.
  void Enable(BOOL enable);
  void SetCheck(int check);
  void SetText(const char* text);

  IUnknown* GetDbgSrvUnk() const { return m_bIsDebugServer ? m_pOwnViewSrv : m_pOwnSrv; }
  // Asks the own server's target state; FALSE without it. A failing query other than
  // E_NOINTERFACE raises platform::ComException.
  BOOL IsTargetConnected();
  // The id under which entry index is known to the GUI frame.
  ULONG CreateLocalID(int index) const { return m_nLocalIdBase + static_cast<ULONG>(index); }

  // Kinds of entries: only the first three take part in GUI insertion.
  enum class EntryKind { ViewServer, CommandItem, ScriptResource, Command };
  static EntryKind KindOf(const tagOleCommandTargetHandlerEntry* entry);
  // A view-server entry (with its item class), a command item or a script resource entry that is
  // complete.
  static BOOL IsValidGuiEntry(const tagOleCommandTargetHandlerEntry* entry);

  // The published script resources (description "id,type" and value name).
  const std::vector<std::string>& GetScriptResourceDescriptions() const { return m_scriptDescriptions; }
  const char* FindResourceName(const char* description) const;
  const char* FindResourceName(UINT id, const char* type) const;
  // Appends "id,type" ("%d,%d" for an integer type) to text.
  static void CreateStreamResourceDescription(UINT id, const char* type, std::string& text);

  // The view item of the first view-server entry that has one; null when none has.
  CViewSrvItemObj* GetFirstViewSrvItemObj() const;
  CViewSrvItemObj* GetViewSrvItemObj(int index) const;

  // Command handlers for maps, on the first view item (E_INVALIDARG without one):
  // [] asks SourceFileDialog for a file (FALSE: E_INVALIDARG) and opens it (an empty path: an
  // empty view); [text] opens that file; [object, 1] opens the source file of the view storage
  // object (none: as []); [object, 16] is OnCloseViewServer; anything else E_INVALIDARG.
  HRESULT OnDefaultViewServerHandler(CVariantArray& in, CVariantArray& out);
  // [view, 16] forgets that view's record, [null, 16] closes all views of the item.
  HRESULT OnCloseViewServer(CVariantArray& in, CVariantArray& out, CViewSrvItemObj* item);

  // Command handler for maps: [name, type] or ["name,type"] (each a text or an integer id) into
  // a memory stream of the component's resource bytes in the one output element.
  HRESULT OnResourceStream(CVariantArray& in, CVariantArray& out);
  // The resource (type and name: texts, or integer ids below 65536) of the component's module as
  // a new memory stream; E_INVALIDARG when it is not found.
  HRESULT CreateStreamResource(const char* type, const char* name, IStream** stream);

 protected:
  // Called once by the deriving constructor.
  void InitObjMap(BOOL delegate);
  // The module whose resources the entries name: the one that holds the map.
  HMODULE GetResourceModule();
  BOOL CreateMapEntry(IGUIFrame* frame, int index);
  // Announces (or withdraws) the recently-used file command for the first view item, whose
  // views then report their files; FALSE without frame or view item.
  BOOL SetMRUFileInterface(ULONG id, BOOL release);
  // The "BaseViewServer" of the view server's registration (at most 30 characters) in base,
  // TRUE; else base is the name and FALSE.
  static BOOL IsDerivedViewServer(const char* name, std::string& base);
  // Makes the entry's view item for the view server whose class it uses (name); FALSE when the
  // entry has no item class, its slot is taken or the registration cannot be read.
  BOOL CreateViewServerItemObject(int index, const char* name);

  int m_nMRUCmdId = -1;  // the command of the recently-used file list, set by a deriving class
  int m_bHandleStorageStringAsFilePath = TRUE;

 private:
  // The frame's IGUIFrame (null without); raises for a failing query other than E_NOINTERFACE.
  static platform::ComPtr<IGUIFrame> FrameOf(IUnknown* frame);
  BOOL InsertPhase(IUnknown* frame, tagGUIInitOrderEntry order);
  const tagOleCommandTargetHandlerEntry* Entry(int index);

  std::string m_strText;
  IUnknown* m_pOwnSrv = nullptr;
  IUnknown* m_pGuiFrame = nullptr;
  IUnknown* m_pGuiStorage = nullptr;
  IUnknown* m_pComObj = nullptr;
  IUnknown* m_pDelegateSrv = nullptr;
  IUnknown* m_pOwnViewSrv = nullptr;
  int m_bIsDebugServer = FALSE;
  std::vector<std::string> m_scriptDescriptions;
  std::vector<std::string> m_scriptValueNames;
  OLECMD* m_pCurrentCmd = nullptr;
  int m_bStateSet = FALSE;
  int m_bDelegate = FALSE;
  std::vector<int> m_inserted;
  std::vector<std::unique_ptr<CViewSrvItemObj>> m_viewItems;  // one slot per map entry
  ULONG m_nLocalIdBase = 0;
};
