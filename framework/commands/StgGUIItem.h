// A GUI item: how one command of a component or one user macro shows in the host (title, menu
// entry, toolbar entry, tooltip, status-bar text, accelerator, debug and script flags), kept in a
// storage node. CStgGUIItemEntry also reads and writes the older single-stream form.
//
//   CStgGUIItemBase item("Trace");
//   item.AutoCompleteGUIEntry();       // "Macro Trace", "Execute macro Trace", "Execute Trace .."
//   item.SetMenuCat(3);
//   item.WriteToStg(parent, "Trace");  // key "Trace" with "MenuID", "MenuString", ...
#pragma once

#include <string>

#include "framework/commands/AcceleratorHelper.h"
#include "framework/commands/ZEBDib.h"

class CZEBLegacyStorageWrapper;

class CStgGUIItemBase {
 public:
  static constexpr ULONG kNoCategory = 0xFFFFFFFF;

  explicit CStgGUIItemBase(const char* title = nullptr);
  CStgGUIItemBase(const CStgGUIItemBase& other) { Copy(other); }
  CStgGUIItemBase& operator=(const CStgGUIItemBase& other) {
    if (this != &other) Copy(other);
    return *this;
  }
  virtual ~CStgGUIItemBase();

  const std::string& GetTitle() const { return m_strTitle; }
  void SetTitle(const char* text) { m_strTitle = text != nullptr ? text : ""; }
  const std::string& GetMenuStringA() const { return m_strMenu; }
  void SetMenuString(const char* text) { m_strMenu = text != nullptr ? text : ""; }
  const std::string& GetTooltipString() const { return m_strTooltip; }
  void SetTooltipString(const char* text) { m_strTooltip = text != nullptr ? text : ""; }
  const std::string& GetMessageString() const { return m_strMessage; }
  void SetMessageString(const char* text) { m_strMessage = text != nullptr ? text : ""; }
  ULONG GetMenuCat() const { return m_menuCat; }
  void SetMenuCat(ULONG cat) { m_menuCat = cat; }
  ULONG GetToolbarCat() const { return m_toolbarCat; }
  void SetToolbarCat(ULONG cat) { m_toolbarCat = cat; }
  BOOL IsDebugMode() const { return m_bDebug; }
  void SetDebugMode(BOOL on) { m_bDebug = on; }
  BOOL IsScriptItem() const { return m_bScript; }
  void SetScriptItem(BOOL on) { m_bScript = on; }
  BOOL HasTooltipString() const { return !m_strTooltip.empty(); }
  BOOL HasMessageString() const { return !m_strMessage.empty(); }
  BOOL IsBitmapValid() const { return m_bBitmapValid; }
  BOOL IsValidAccel() const { return m_bAccelAssigned; }
  ZEBDib& DetDIBRef() { return m_bitmap; }

  BOOL IsValidMenuEntry() const { return m_menuCat != kNoCategory && !m_strMenu.empty(); }
  BOOL IsValidTBEntry() const { return m_bBitmapValid && m_bitmap.IsImageValid() && m_toolbarCat != kNoCategory; }
  BOOL IsEmpty() const { return !IsValidTBEntry() && !IsValidMenuEntry() && !m_bDebug; }

  // Fill the record only when an accelerator is assigned; the result is the assigned flag.
  BOOL GetAccel(ACCEL& accel) const;
  BOOL GetAccel(tagZEBACCEL& accel) const;
  void SetAccel(const ACCEL& accel);
  void SetAccel(const tagZEBACCEL& accel);
  // Upper-case key names with modifiers, or "Not assigned".
  std::string GetAcceleratorString();
  // Parses text (upper-case key names); E_INVALIDARG and no accelerator when its key part
  // names no key.
  HRESULT SetAcceleratorString(const char* text);

  void Empty();
  void InvalidateMenuEntry();
  void InvalidateTBEntry();
  void InvalidateGuiEntry();
  // Fills every empty text from the title.
  virtual void AutoCompleteGUIEntry();
  void Copy(const CStgGUIItemBase& other);

  BOOL CopyImage(const ZEBDib& image);
  // A BITMAP resource; a null module means the item's bitmap module (the running program when
  // it has none).
  BOOL LoadBitmapResource(LPCSTR name, HMODULE module);
  BOOL ReadBMFromStg(IStorage* storage, const char* name) { return m_bitmap.ReadFromStg(storage, name); }
  BOOL WriteBMToStg(IStorage* storage, const char* name);
  BOOL LoadBitmapFromBase64String(const std::u16string& text);
  BOOL WriteBitmapToBase64String(std::u16string& text) const;
  // The first entry of the module's accelerator table id; FALSE and nothing changed when the
  // table is missing or empty. A null module means the item's accelerator module (the running
  // program when it has none).
  BOOL LoadAccelResource(UINT tableId, HMODULE module);

  // The module files that hold the toolbar bitmap and the accelerator, opened as data: none of
  // their code is loaded or run. Each replaces the module of its kind; TRUE when the file opened
  // (its path is kept then).
  BOOL CreateTMModInst(const char* path);
  BOOL CreateAccelModInst(const char* path);
  void FreeTMModInst();
  void FreeAccelModInst();
  HMODULE GetTMModInst() const { return m_hTMModule; }
  HMODULE GetAccelModInst() const { return m_hAccelModule; }
  const std::string& GetTMModPath() const { return m_strTMModPath; }
  const std::string& GetAccelModPath() const { return m_strAccelModPath; }

  // The values of an item node (see the .cpp).
  BOOL WriteGUIEntry(CZEBLegacyStorageWrapper& node);
  BOOL ReadGUIEntry(CZEBLegacyStorageWrapper& node);
  BOOL CreateGUIEntry(CZEBLegacyStorageWrapper& node);
  BOOL WriteToStg(IUnknown* parent, const char* name);
  virtual BOOL ReadFromStg(IUnknown* parent, const char* name);

  // GUI object exchange: ReadGUIEntry fills the object (IZEBGUIObject) from the item,
  // WriteGUIEntry the item from the object. FALSE when the object has no IZEBGUIObject.
  BOOL ReadGUIEntry(IUnknown* guiObject);
  BOOL WriteGUIEntry(IUnknown* guiObject);

 protected:
  // Whether the named element of a structured-storage parent is an entry (a stream) rather than
  // a key; such an element holds the older single-stream form.
  static BOOL IsLegacyStreamEntry(CZEBLegacyStorageWrapper& parent, const char* name);

  ZEBDib m_bitmap;
  ULONG m_menuCat = kNoCategory;
  ULONG m_toolbarCat = kNoCategory;
  std::string m_strMenu, m_strTooltip, m_strMessage, m_strTitle;
  CAcceleratorHelper m_accel{FALSE};
  BOOL m_bAccelAssigned = FALSE;
  BOOL m_bBitmapValid = FALSE;
  BOOL m_bDebug = FALSE;
  BOOL m_bScript = FALSE;
  HMODULE m_hTMModule = nullptr;
  std::string m_strTMModPath;
  HMODULE m_hAccelModule = nullptr;
  std::string m_strAccelModPath;
};

class CStgGUIItemEntry : public CStgGUIItemBase, public CObject {
  DECLARE_SERIAL(CStgGUIItemEntry)

 public:
  explicit CStgGUIItemEntry(const char* title = nullptr) : CStgGUIItemBase(title) {}
  CStgGUIItemEntry(const CStgGUIItemEntry& other) : CStgGUIItemBase(other), CObject() {}
  CStgGUIItemEntry& operator=(const CStgGUIItemEntry& other) {
    CStgGUIItemBase::operator=(other);
    return *this;
  }

  // Also reads the older single-stream form of a structured storage.
  BOOL ReadFromStg(IUnknown* parent, const char* name) override;
  // The older single-stream form: five 32-bit values, four texts, the accelerator record and,
  // when the bitmap is valid, the image. A damaged stream raises CArchiveException and leaves
  // the item empty.
  void Serialize(CArchive& ar) override;
  // Reads the single-stream form from stream; FALSE (item empty) when it is damaged.
  BOOL ReadLegacyStream(IStream* stream);
};
