// The frame inside the command and log window control: a child frame whose pane is the log view
// and whose bottom bar, while the host wants it, is the command input bar. It hands every request
// of the view and the bar to the control that owns it; without an owner (the control has no
// window) the requests give nothing.
#pragma once

#include <string>

#include "interfaces/ZEBLogSink.h"
#include "platform/ui/Afx.h"
#include "platform/ui/AfxCmn.h"
#include "tools/logpane/CmdInputBar.h"

class CoLogpane;
class CLogView;

class CLogpaneFrame : public CFrameWnd {
 public:
  CLogpaneFrame();
  ~CLogpaneFrame() override;

  // The frame as a visible child covering `rect` of the parent, with its view.
  BOOL CreateInside(CWnd* parent, const RECT& rect);
  void SetOwner(CoLogpane* owner) { m_pOwner = owner; }
  CoLogpane* GetOwner() const { return m_pOwner; }
  CLogView* GetView() const { return m_pView; }

  // ---- the control's services ----
  BOOL GetCountAndFirst(ULONG& count, LONG& first);
  BOOL GetEntry(LONG index, ZEBLogEntry& entry);
  void ClearList();
  BOOL SaveList(const std::string& path);
  BOOL SaveRange(const std::string& path, LONG first, LONG count);
  BOOL CopyRange(LONG first, LONG count);
  BOOL GetEntryText(LONG index, std::string& text);
  LONG GetLogLevel();
  void SetLogLevel(LONG level);
  HRESULT GetDbgServer(IUnknown** server);

  // The setup dialog over `parent`: TRUE when accepted and applied.
  BOOL ShowSetupDialog(HWND parent);

  // ---- the command input bar ----
  CCmdInputBar& GetInputBar() { return m_inputBar; }
  // TRUE: creates and shows the bar when it has no window; FALSE: hides and destroys its window.
  void ShowInputBar(BOOL show);
  BOOL IsInputBarVisible() const;
  // The handler's answers through the control: accepted; the number of matches (the completed
  // text in `completed`).
  BOOL ExecuteCommand(const std::string& command);
  LONG CompleteCommand(const std::string& text, std::string& completed);
  // Asks the handler for the candidates of `text` and shows them at the bar's popup point; a
  // chosen one goes into the input.
  void RunCandidateMenu(const std::string& text);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override {}

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

 private:
  CCmdInputBar m_inputBar;
  CFont m_font;
  CLogView* m_pView = nullptr;
  CoLogpane* m_pOwner = nullptr;
};
