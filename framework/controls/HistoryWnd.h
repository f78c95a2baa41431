// History combo boxes and the text drop target.
//
// CDropTextTarget accepts plain text dropped on its window (registered by the window) and hands
// it to OnDrop. CHistoryWnd is a combo box whose list shows a history (most recent first) and
// that takes dropped text as its text (at most 31 characters). CNumHistoryWnd reads numbers and
// addresses; CSymHistoryWnd reads symbols and expressions of a debug server, keeps its own
// history, explains the evaluated input in a tooltip text and opens the symbol browser.
#pragma once

#include <string>

#include "framework/commands/ZEBDialogObjWrappers.h"
#include "framework/controls/History.h"
#include "framework/controls/Validator.h"
#include "framework/controls/Widget.h"
#include "platform/ui/Afx.h"
#include "platform/ui/DragDrop.h"

class CDropTextTarget : public IDropTarget {
 public:
  // CF_TEXT in global memory, content aspect, all pages.
  static const FORMATETC TextFormatEtc;

  CDropTextTarget() = default;
  CDropTextTarget(const CDropTextTarget&) = delete;
  CDropTextTarget& operator=(const CDropTextTarget&) = delete;
  virtual ~CDropTextTarget() = default;

  // No interface is handed out; the counts never delete the object (its window owns it).
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return m_refs++; }
  ULONG Release() override { return m_refs--; }
  HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

  virtual void OnDragEnter(DWORD, POINTL) {}
  virtual void OnDragOver(DWORD, POINTL) {}
  virtual void OnDragLeave() {}
  virtual void OnDrop(DWORD, POINTL) {}

  // While OnDrop runs: the dropped text into the buffer, at most `length` characters with the
  // terminator (and never more than the data block holds). 1.
  int DropReadStr(char* buffer, unsigned length);

 private:
  unsigned m_refs = 0;
  int m_bAccept = 0;
  STGMEDIUM* m_pMedium = nullptr;
};

class CHistoryWnd : public CComboBox, public CDropTextTarget, public CWidget {
 public:
  CHistoryWnd() = default;
  ~CHistoryWnd() override;

  // Shows the history in the list, most recent first, with the most recent text as the text;
  // the first time the box becomes a drop target.
  void SetHistory(CHistory* history);
  CHistory* GetHistory() const { return m_pHistory; }
  void SetText(const char* text) { SetWindowText(text); }
  int GetText(char* buffer, unsigned size) const;
  // The window text into the history (most recent), shown in its new order.
  void Commit();

  void OnDrop(DWORD keys, POINTL point) override;
  // Handlers for the maps of derived classes: the widget's focus event after the default.
  void OnSetFocus(CWnd* previous);
  void OnKillFocus(CWnd* next);

 protected:
  void Commit(const char* text);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void Revoke();

  CHistory* m_pHistory = nullptr;
  bool m_bDropTarget = false;
};

class CNumHistoryWnd : public CHistoryWnd, public CValidator {
 public:
  // The text as a number (address); on success it enters the history. 0 when not a number.
  int GetUINT(unsigned* value);
  int GetAdr(ULONG* address);
  // The text becomes "0x%X" of the address.
  void SetAdr(ULONG address);
};

class CSymHistoryWnd : public CHistoryWnd, public CValidator {
 public:
  explicit CSymHistoryWnd(const char* keyName);
  ~CSymHistoryWnd() override;

  // The validator's debug server site; the box keeps a reference for the symbol browser.
  void SetClientSite(IUnknown* site);
  // The text enters the history (even when it does not evaluate) and is evaluated.
  int GetUINT(unsigned* value);
  int GetAdr(ULONG* address);
  void SetAdr(ULONG address);
  // "Expression not yet validated" until the text is evaluated, then its location and type.
  void GetToolTip(std::string& text);
  // Opens the symbol browser; the chosen label (or, when it does not evaluate, the browser's
  // address) becomes the text, not committed. 1 when a symbol was chosen.
  int Browse(tagSYMBOLBROWSERMODE mode);
  // The own history, loaded and then shown, or saved.
  void Load(DIZEBStorage* storage);
  void Load(Profile::CProfile* profile);
  void Load(IStorage* storage);
  void Save(DIZEBStorage* storage);
  void Save(Profile::CProfile* profile);
  void Save(IStorage* storage);
  CHistory& GetOwnHistory() { return m_history; }

 private:
  CHistory m_history;
  IUnknown* m_pSite = nullptr;
  std::string m_lastText;
};
