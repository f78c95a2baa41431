// The log view: the pane of the command and log window, a virtual report list over the entries
// of the log list, which it asks for through its frame row by row as they are drawn. Refresh
// requests coalesce bursts of log messages; a list whose head moves is fully redrawn at most
// every 100 ms of the view's clock.
#pragma once

#include <string>
#include <vector>

#include "framework/base/system/ZebClock.h"
#include "platform/ui/Afx.h"
#include "platform/ui/AfxCmn.h"
#include "tools/logpane/ColumnInfo.h"

class CLogpaneFrame;
class CZEBStorageWrapper;

inline constexpr UINT WM_LOGVIEW_REFRESH = WM_USER + 100;

class CLogView : public CListView, public CColumnLister {
 public:
  CLogView();
  ~CLogView() override;

  // The list window and what its creation sets up (columns, images, colours, menu); FALSE when
  // the menu cannot be loaded.
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context) override;
  void OnInitialUpdate() override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  void SetFrame(CLogpaneFrame* frame) { m_pFrame = frame; }
  // Posts a refresh message unless one is pending (then only marks that more came).
  void PostRefresh(ULONG count, LONG firstIndex);
  void SetPaused(BOOL paused) { m_bPaused = paused; }
  BOOL IsPaused() const { return m_bPaused; }
  // The clock of the 100 ms rule (the system's unless a test gives one).
  void SetClock(const CZebClock* clock) { m_pClock = clock; }

  // The columns under a settings node.
  void StoreColumns(CZEBStorageWrapper& node);
  void RestoreColumns(CZEBStorageWrapper& node);
  CColumnTable& GetColumns() { return m_columns; }
  // Deletes the list's columns and rows and inserts the visible columns again; a refresh
  // request follows when asked.
  void RebuildColumns(BOOL refresh);

  // CColumnLister
  void InsertColumn(int position, const CColumnInfo& column) override;

  ULONG GetStoredCount() const { return m_nCount; }
  LONG GetFirstIndex() const { return m_nFirstIndex; }
  int GetHitColumn() const { return m_nHitColumn; }

 protected:
  LRESULT OnLogListChanged(WPARAM wParam, LPARAM lParam);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnPause();
  void OnUpdatePause(CCmdUI* ui);
  void OnLevel(UINT id);
  void OnUpdateLevel(CCmdUI* ui);
  void OnClear();
  void OnSave();
  void OnUpdateNeedsEntries(CCmdUI* ui);
  void OnCopy();
  void OnSaveSelected();
  void OnUpdateNeedsSelection(CCmdUI* ui);
  void OnSetup();
  void OnUpdateSetup(CCmdUI* ui);
  void OnHideColumn();
  void OnUpdateHideColumn(CCmdUI* ui);
  void OnSelectAll();
  void OnUpdateSelectAll(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  struct KindColour {
    int32_t kind;
    COLORREF text;
    COLORREF background;
  };

  // The entry of row r through the one-entry cache.
  BOOL FetchEntry(int row);
  // The selected rows in order; contiguous when each follows the one before.
  std::vector<int> SelectedRows() const;
  static BOOL IsContiguous(const std::vector<int>& rows);
  // The selected rows' texts as the list formats them, one after the other.
  std::string SelectedText(const std::vector<int>& rows);
  // The save dialog; empty when cancelled.
  std::string AskFileName();
  void ReadColumnWidths();

  CLogpaneFrame* m_pFrame = nullptr;
  CColumnTable m_columns;
  ULONG m_nCount = 0;
  LONG m_nFirstIndex = 0;
  BOOL m_bPaused = FALSE;
  CImageList m_images;
  BOOL m_bImages = TRUE;
  ZEBLogEntry m_cacheEntry{};
  LONG m_nCacheIndex = -1;
  SYSTEMTIME m_cacheLocal{};
  int m_nHitColumn = -1;
  std::vector<KindColour> m_colours;
  COLORREF m_defaultText = 0;
  COLORREF m_defaultBackground = 0;
  BOOL m_bPending = FALSE;
  BOOL m_bMore = FALSE;
  DWORD m_dwLastFullRefresh = 0;
  HMENU m_hMenu = nullptr;
  const CZebClock* m_pClock = &CZebClock::System();
};
