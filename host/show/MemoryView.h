// The memory window as a debugger host assembles it: an address column and a value grid over one
// memory model and one memory document, both scrolled by one vertical scroll model, with four
// faces (values, edits not yet written, changed values, addresses), the document's message
// window and a refresh queue of the debug server.
//
//   CMemoryFrame frame;
//   MemoryViewSettings settings;          // from ParseMemoryViewArgs
//   frame.Open(debugServer, "Memory - cm-sim", settings);
//   ... frame.GetView().GetValueGrid() ...
//   frame.DestroyWindow();
//
// The view spans the whole 32-bit space: addresses the target cannot read show "????". An
// address entered in the address column becomes the first row shown and the value grid's cursor
// goes to its cell. Tab moves between the two grids.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/controls/AdjWnd.h"
#include "framework/controls/Adjust.h"
#include "framework/controls/ArrayWnd2.h"
#include "framework/controls/Face.h"
#include "framework/controls/GridModel.h"
#include "framework/controls/MemDoc.h"
#include "framework/controls/MemModel.h"
#include "framework/targdata/AnimateQueue.h"
#include "platform/ui/Frame.h"

namespace krvhost {

struct MemoryViewSettings {
  ULONG address = 0;    // shown first
  unsigned width = 16;  // bytes a row
  unsigned cell = 1;    // bytes a cell: 1, 2 or 4
  ULONG period = 500;   // refresh period in milliseconds
};

// `[ADDRESS] [--width N] [--cell 1|2|4] [--period MS]`: false with one line in `error` for what
// it does not take.
bool ParseMemoryViewArgs(const std::vector<std::string>& args, MemoryViewSettings& settings, std::string& error);

// The document's message window: completions of the document's communication objects.
class CMemViewMsgWnd : public CWnd {
 public:
  CMemDoc* m_pDoc = nullptr;
  // Releases the completions still queued for the window.
  void Drain();

 protected:
  LRESULT OnCompletion(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// The value grid's controller: a text the grid does not take is refused with a message that says
// what it takes (the edit stays open for the user to mend it).
class CMemValueCtrl : public CArrayWndCtrl {
 public:
  int Apply(unsigned row, unsigned column, const char* text) override;
};

class CMemoryView : public CAdjWnd, public ICtrlClient {
 public:
  // Faces of the view's face container.
  static constexpr unsigned FaceValue = 0;
  static constexpr unsigned FaceUnwritten = 1;
  static constexpr unsigned FaceChanged = 2;
  static constexpr unsigned FaceAddress = 3;

  explicit CMemoryView(IUnknown* debugServer);
  ~CMemoryView() override;

  // Before Create: the layout and the refresh period.
  void SetSettings(const MemoryViewSettings& settings) { m_settings = settings; }
  const MemoryViewSettings& GetSettings() const { return m_settings; }

  // Makes the address the start of the first row shown.
  void GoTo(ULONG address);
  // The size that shows `rows` rows of the whole width (bars included).
  SIZE GetIdealSize(unsigned rows);

  CArrayWnd2& GetAddressGrid() { return m_adrGrid; }
  CArrayWnd2& GetValueGrid() { return m_valGrid; }
  CAdrModel& GetAddressModel() { return m_adrModel; }
  CMemValModel& GetValueModel() { return m_valModel; }
  CMemModel1& GetMemModel() { return m_memModel; }
  CMemDoc& GetDoc() { return m_doc; }
  CAdjust& GetVAdjust() { return m_vAdjust; }
  CFaceCont& GetFaces() { return m_faces; }
  CArrayWndCtrl& GetValueCtrl() { return m_valCtrl; }
  CAdrCtrl& GetAddressCtrl() { return m_adrCtrl; }

  // The address column's controller client: the entered {row, column} becomes the first row.
  void Notify(unsigned code, intptr_t param, ICtrl* sender) override;
  int ProcessTab(tagPROCESSTAB kind) override;
  void RecalcLayout(RECT* rect) override;
  int DoVScroll(unsigned long handle, unsigned position) override;

 protected:
  void CreateWnds() override;
  void DestroyWnds() override;
  void ResetWnds() override {}

 private:
  // The shared scroll model's range and page from the value grid.
  void UpdateVAdjust();
  void FocusGrid(CArrayWnd2& grid, unsigned row);

  MemoryViewSettings m_settings;
  platform::ComPtr<IUnknown> m_server;
  CFaceCont m_faces;
  CMemDoc m_doc;
  CMemModel1 m_memModel;
  CAdrModel m_adrModel;
  CMemValModel m_valModel;
  CAdjust m_vAdjust;
  CArrayWnd2 m_adrGrid;
  CArrayWnd2 m_valGrid;
  CAdrCtrl m_adrCtrl;
  CMemValueCtrl m_valCtrl;
  CAnimateQueueHelper m_queue;
  CMemViewMsgWnd m_msgWnd;
  bool m_bDocOpen = false;
};

// The frame "Memory - <target>" with the memory view as its pane.
class CMemoryFrame : public CFrameWnd {
 public:
  CMemoryFrame() = default;
  ~CMemoryFrame() override;
  // Makes the frame and the view over the debug server; false when either could not be made.
  bool Open(IUnknown* debugServer, const std::string& title, const MemoryViewSettings& settings);
  CMemoryView& GetView() { return *m_view; }

 private:
  std::unique_ptr<CMemoryView> m_view;
};

}  // namespace krvhost
