// Frames, bars, documents and views: CFrameWnd with its menu bar, accelerators, control bars
// (CToolBar, CStatusBar, CDialogBar) laid out by RepositionBars, command routing view ->
// document -> frame -> application, CCmdUI updates of bars at idle and of menus as they open;
// CDocument, CView, CScrollView, CFormView and CSingleDocTemplate (one document and one frame).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/CommonControls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

class CDocument;
class CView;
class CFrameWnd;
class CDocTemplate;
class CDC;

// Child window ids of a frame's bars and panes.
inline constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
inline constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr UINT AFX_IDW_DIALOGBAR = 0xE805;
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
inline constexpr UINT AFX_IDW_PANE_LAST = 0xE9FF;
inline constexpr UINT ID_SEPARATOR = 0;
inline constexpr UINT ID_INDICATOR_CAPS = 0xE701;
inline constexpr UINT ID_INDICATOR_NUM = 0xE702;
inline constexpr UINT ID_INDICATOR_SCRL = 0xE703;
inline constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;
// Sent to a frame when its bars' items are due for an update.
inline constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;
// Sent by RepositionBars (not in query mode) to every child of the window that is not one of its
// bars, after the bars were placed: a window that lays itself out by the bars hears of it there.
inline constexpr UINT WM_SIZEPARENT = 0x0361;
// Bar styles.
inline constexpr DWORD CBRS_ALIGN_TOP = 0x1000;
inline constexpr DWORD CBRS_ALIGN_BOTTOM = 0x4000;
inline constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP;
inline constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM;
inline constexpr DWORD CBRS_TOOLTIPS = 0x0010;
inline constexpr DWORD CBRS_FLYBY = 0x0020;
inline constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0400;
// A line along the bar's top edge (taken and not drawn: the toolkit's frame separates the bar).
inline constexpr DWORD CBRS_BORDER_TOP = 0x0200;
// Status pane styles.
inline constexpr UINT SBPS_NORMAL = 0x0000;
inline constexpr UINT SBPS_NOBORDERS = 0x0100;
inline constexpr UINT SBPS_POPOUT = 0x0200;
inline constexpr UINT SBPS_DISABLED = 0x04000000;
inline constexpr UINT SBPS_STRETCH = 0x08000000;
// RepositionBars modes.
inline constexpr UINT reposDefault = 0;
inline constexpr UINT reposQuery = 1;
// Frame styles.
inline constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

// Classes a template makes by name: DECLARE_DYNCREATE in the class, IMPLEMENT_DYNCREATE beside it
// (the class library's run-time classes, platform/storage/Archive.h).

// What a frame needs to make its view.
struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

// A bar along a frame's edge; its items are updated through CCmdUI.
class CControlBar : public CWnd {
 public:
  // Updates the items from the target's route (the frame's).
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
  // The height the bar takes along its edge.
  virtual int BarHeight() const = 0;
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style) { m_dwStyle = style; }
  BOOL IsVisible() const { return IsWindowVisible(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  DWORD m_dwStyle = 0;
};

// A row of buttons, each a command; TOOLBAR and BITMAP resources of one id give them.
class CToolBar : public CControlBar {
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = 0, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP,
                RECT borders = {0, 0, 0, 0}, UINT id = AFX_IDW_TOOLBAR);
  // The layout (TOOLBAR) and button images (BITMAP) of the module that calls it.
  BOOL LoadToolBar(UINT id);
  BOOL LoadToolBar(LPCSTR name, HINSTANCE module);
  // The buttons' commands (ID_SEPARATOR: a gap); images are taken in order.
  BOOL SetButtons(const UINT* ids, int count);
  int GetCount() const;
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  void GetItemRect(int index, RECT* rect) const;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  int BarHeight() const override;

 private:
  HIMAGELIST m_images = nullptr;
  SIZE m_buttonSize{16, 15};
};

// Panes along the bottom: the first shows messages and stretches, the others show indicators
// (each pane's id names the string that is its text and sizes it).
class CStatusBar : public CControlBar {
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  BOOL SetIndicators(const UINT* ids, int count);
  int GetCount() const;
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;
  BOOL SetPaneText(int index, LPCSTR text, BOOL update = TRUE);
  std::string GetPaneText(int index) const;
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);
  void GetItemRect(int index, RECT* rect) const;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  int BarHeight() const override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Pane {
    UINT id = 0;
    UINT style = 0;
    int width = 0;
    std::string text;
  };
  std::vector<Pane> m_panes;
  HINSTANCE m_module = nullptr;
  void Layout();
  friend class CFrameWnd;
};

// A bar holding a dialog template's controls; its buttons' commands route through the frame.
class CDialogBar : public CControlBar {
 public:
  BOOL Create(CWnd* parent, UINT templateId, UINT style, UINT id);
  BOOL Create(CWnd* parent, LPCSTR templateName, HINSTANCE module, UINT style, UINT id);
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  int BarHeight() const override { return m_height; }

 private:
  int m_height = 0;
};

// The standard command of File > Exit: a frame that no one else handles it for closes the
// application's main window.
inline constexpr UINT ID_APP_EXIT = 0xE141;

// A frame's rectangle for Create: that size at the place the window manager chooses
// (CW_USEDEFAULT), as a frame made without a place of its own opens.
constexpr RECT DefaultPlaceRect(int cx, int cy) {
  return RECT{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + cx, CW_USEDEFAULT + cy};
}

class CFrameWnd : public CWnd {
 public:
  CFrameWnd();
  ~CFrameWnd() override;

  // Makes the frame from resources of one id of the module that calls it: the title (the first
  // part of the string, up to '\n'), MENU and ACCELERATORS; then the view of the context.
  BOOL LoadFrame(UINT id, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr);
  BOOL LoadFrame(UINT id, HINSTANCE module, DWORD style, CWnd* parent, CCreateContext* context);
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style = WS_OVERLAPPEDWINDOW,
              const RECT& rect = DefaultPlaceRect(640, 480), CWnd* parent = nullptr, LPCSTR menuName = nullptr,
              DWORD exStyle = 0, CCreateContext* context = nullptr);

  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view, BOOL notify = TRUE);
  CDocument* GetActiveDocument();
  // Lays the bars along the edges and the view in what is left.
  virtual void RecalcLayout(BOOL notify = TRUE);
  // The first view's update, the frame shown.
  void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  // Shows a text in the first status pane (the idle prompt when null); by string id of the frame's
  // module.
  void SetMessageText(LPCSTR text);
  void SetMessageText(UINT id);
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
  CControlBar* GetControlBar(UINT id) const;
  // Updates every bar's items now (as done at idle).
  void UpdateControlBars();
  void OnUpdateFrameTitle(BOOL addToTitle);

  BOOL OnCmdMsg(UINT id, int code, void* extra) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

  HACCEL m_hAccelTable = nullptr;
  HMENU m_hMenuDefault = nullptr;
  BOOL m_bAutoMenuEnable = TRUE;
  std::string m_strTitle;
  // Set when the frame deletes itself once its window is gone (frames a template made).
  bool m_bAutoDelete = false;

 protected:
  // Makes the view of the context (AFX_IDW_PANE_FIRST).
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  // A popup opening: its items' updates through the route.
  void OnInitMenuPopup(HMENU popup);

 private:
  CView* m_pViewActive = nullptr;
  HINSTANCE m_module = nullptr;
  bool m_idlePosted = false;
  CCreateContext* m_pCreating = nullptr;
  void PostIdleUpdate();
};

class CDocument : public CCmdTarget {
 public:
  CDocument();
  ~CDocument() override;

  const std::string& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(LPCSTR title);
  const std::string& GetPathName() const { return m_strPathName; }
  virtual void SetPathName(LPCSTR path, BOOL addToRecent = TRUE);
  BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(LPCSTR path);
  virtual BOOL OnSaveDocument(LPCSTR path);
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}
  // Asks each view but the sender to show the change.
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CCmdTarget* hintObject = nullptr);
  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& Views() const { return m_views; }

 private:
  std::string m_strTitle;
  std::string m_strPathName;
  BOOL m_bModified = FALSE;
  CDocTemplate* m_pDocTemplate = nullptr;
  std::vector<CView*> m_views;
  friend class CDocTemplate;
  friend class CSingleDocTemplate;
};

// A window that shows a document: drawn by OnDraw, commands routed to the document after it.
class CView : public CWnd {
 public:
  ~CView() override;
  CDocument* GetDocument() const { return m_pDocument; }
  CFrameWnd* GetParentFrame() const;
  virtual void OnInitialUpdate();
  virtual void OnUpdate(CView* sender, LPARAM hint, CCmdTarget* hintObject);
  // Draws the view on the context of its paint (WM_PAINT); OnPrepareDC sets the context up first.
  virtual void OnDraw(CDC* dc);
  virtual void OnPrepareDC(CDC* dc);
  virtual BOOL Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      CCreateContext* context);
  BOOL OnCmdMsg(UINT id, int code, void* extra) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;
  // Set when the view deletes itself once its window is gone (views a frame made).
  bool m_bAutoDelete = false;

 protected:
  CDocument* m_pDocument = nullptr;
  friend class CDocument;
};

// A view larger than its window: the scroll position offsets drawing.
inline constexpr int MM_TEXT = 1;
class CScrollView : public CView {
 public:
  void SetScrollSizes(int mapMode, SIZE total, SIZE page = {0, 0}, SIZE line = {0, 0});
  SIZE GetTotalSize() const { return m_total; }
  POINT GetScrollPosition() const { return m_position; }
  // Moves to a place, kept within the total size less the window.
  void ScrollToPosition(POINT position);
  // Moves the context's origin to the scroll position.
  void OnPrepareDC(CDC* dc) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  SIZE m_total{0, 0};
  SIZE m_page{0, 0};
  SIZE m_line{0, 0};
  POINT m_position{0, 0};
};

// A view holding a dialog template's controls, with data exchange.
class CFormView : public CView {
 public:
  explicit CFormView(UINT templateId);
  explicit CFormView(LPCSTR templateName);
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context) override;
  void OnInitialUpdate() override;

 private:
  std::string m_templateName;
  HINSTANCE m_module = nullptr;
};

class CDocTemplate : public CCmdTarget {
 public:
  CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
               const CRuntimeClass* viewClass);
  // Makes (or reuses) the document and opens a file in it, or a new document when path is null;
  // null when the document refused.
  virtual CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) = 0;
  UINT GetResourceId() const { return m_nIDResource; }
  // The parts of the template's string ("window\ndoc name\n...").
  std::string GetDocString(int index) const;

 protected:
  UINT m_nIDResource;
  HINSTANCE m_module = nullptr;
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
};

// One document and one frame at a time.
class CSingleDocTemplate : public CDocTemplate {
 public:
  CSingleDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                     const CRuntimeClass* viewClass);
  ~CSingleDocTemplate() override;
  CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) override;
  CDocument* GetDocument() const { return m_pOnlyDoc; }
  CFrameWnd* GetFrame() const { return m_pFrame; }

 private:
  CDocument* m_pOnlyDoc = nullptr;
  CFrameWnd* m_pFrame = nullptr;
};
