/*
 * Reads the memview options and runs the memory window built from them. Finished transfers reach a
 * hidden message window, which hands them to the document; the memory model reads from the
 * document, and the address and value models read from the memory model and feed one grid each.
 * Both grids follow one vertical scroll model, so GoTo, an entered address and the scroll bar all
 * move them by setting it. The settings must be in place before the view is created, because
 * CreateWnds takes the width, cell size, period and start address from them.
 */
#include "host/show/MemoryView.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "framework/controls/Validator.h"
#include "host/show/DebugServer.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Text.h"

namespace krvhost {

namespace {

// Values black on white, edits not yet written blue on light yellow, changed values red on light
// pink, addresses dark grey on light grey.
const tagFACEENTRY kMemViewFaces[] = {
    {"Value", RGB(0, 0, 0), RGB(255, 255, 255)},
    {"Edit", RGB(0, 0, 255), RGB(255, 255, 192)},
    {"Changed", RGB(192, 0, 0), RGB(255, 208, 208)},
    {"Address", RGB(64, 64, 64), RGB(232, 232, 232)},
};

// A plain number of the option (decimal, "0x" hexadecimal, "b"/"h" suffixes as the grids take).
bool MemViewNumber(const std::string& text, ULONG& value) {
  unsigned number = 0;
  // On failure `value` keeps what it held, since it is assigned after the conversion succeeded.
  if (text.empty() || !CValidator().GetUINT(&number, text.c_str())) return false;
  value = number;
  return true;
}

}  // namespace

// One pass over the words: an option consumes the word after it, a word without a leading dash is
// the address. Settings are written as they are read, so after false they may hold part of the
// line. For example `0x20000000 --width 8 --cell 4` sets all three and passes the last check, as 8
// % 4 is 0.
bool ParseMemoryViewArgs(const std::vector<std::string>& args, MemoryViewSettings& settings, std::string& error) {
  bool addressSeen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--width" || arg == "--cell" || arg == "--period") {
      ULONG value = 0;
      // The index is tested first, so an option that ends the line is reported instead of reading
      // past the vector.
      if (i + 1 >= args.size() || !MemViewNumber(args[i + 1], value)) {
        error = "memview: " + arg + " needs a number";
        return false;
      }
      ++i;
      if (arg == "--width") {
        if (value < 1 || value > 256) {
          error = "memview: --width takes 1 to 256 bytes";
          return false;
        }
        settings.width = value;
      } else if (arg == "--cell") {
        if (value != 1 && value != 2 && value != 4) {
          error = "memview: --cell takes 1, 2 or 4";
          return false;
        }
        settings.cell = value;
      } else {
        if (value == 0) {
          error = "memview: --period takes a number of milliseconds above 0";
          return false;
        }
        settings.period = value;
      }
    } else if (!addressSeen && !arg.empty() && arg[0] != '-') {
      // The first such word is taken as the address; a second one fails the addressSeen test and
      // ends in the unknown argument branch.
      if (!MemViewNumber(arg, settings.address)) {
        error = "memview: " + arg + " is no address";
        return false;
      }
      addressSeen = true;
    } else {
      error = "memview: unknown argument " + arg + " (ADDRESS, --width N, --cell 1|2|4, --period MS)";
      return false;
    }
  }
  // Checked after the loop because the two options may come in either order, and one may be left
  // at its default. `--width 6 --cell 4` is refused, as 6 % 4 leaves 2.
  if (settings.width % settings.cell != 0) {
    error = "memview: --width must be a multiple of --cell";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- the message window

BEGIN_MESSAGE_MAP(CMemViewMsgWnd, CWnd)
ON_MESSAGE(CMemDoc::kCompletionMessage, &CMemViewMsgWnd::OnCompletion)
END_MESSAGE_MAP()

LRESULT CMemViewMsgWnd::OnCompletion(WPARAM, LPARAM lParam) {
  if (lParam == 0) return 0;
  // The message carries a reference to the finished object, which this handler owns until the
  // Release at its end.
  auto* unknown = reinterpret_cast<IUnknown*>(lParam);
  // What the run was is read before the document takes it: a finished write makes the document
  // aim the same object at the next queued write and start it.
  bool refused = false;
  ULONG address = 0, size = 0;
  platform::ComPtr<IZebCommArrayObj> array;
  if (SUCCEEDED(unknown->QueryInterface(IID_PPV_ARGS(&array))) && array) {
    // The refusal is known to the host's own array class alone; an object of another class counts
    // as not refused.
    auto* object = dynamic_cast<CHostCommArrayObj*>(array.Get());
    refused = object != nullptr && object->WriteFailed();
    array->GetAddress(&address);
    array->GetSize(&size);
  }
  if (m_pDoc) m_pDoc->UpdateRangeLoaded(static_cast<ULONG_PTR>(lParam));
  // A write the target refused is told to the user; the next refresh shows what the target holds.
  if (refused)
    AfxMessageBox(platform::Format("Writing %u byte(s) at 0x%08X failed.", static_cast<unsigned>(size),
                                   static_cast<unsigned>(address))
                      .c_str(),
                  MB_OK | MB_ICONERROR);
  // Released whether or not a document was there to take the object; Drain does the same for
  // messages that were never dispatched.
  unknown->Release();
  return 0;
}

// Needs the window to exist still: the messages are picked by its handle, and destroying it would
// discard them along with the references they carry.
void CMemViewMsgWnd::Drain() {
  if (!m_hWnd) return;
  MSG msg;
  while (::PeekMessage(&msg, m_hWnd, CMemDoc::kCompletionMessage, CMemDoc::kCompletionMessage, PM_REMOVE))
    if (msg.lParam) reinterpret_cast<IUnknown*>(msg.lParam)->Release();
}

// ---------------------------------------------------------------- the value controller

int CMemValueCtrl::Apply(unsigned row, unsigned column, const char* text) {
  if (CArrayWndCtrl::Apply(row, column, text)) return 1;
  const std::string typed = text ? text : "";
  unsigned char value[4] = {};
  // The converted value is thrown away; the conversion only picks the message. A text that is a
  // number but was refused by the base class gets the first one, a text that is no number the
  // second.
  const bool number = CValidator().Str2Val(BASICTYPE_UINT32, value, typed.c_str(), nullptr) == CONVRES_CONVERTED;
  const std::string message =
      number ? "\"" + typed + "\" cannot be written to this cell."
             : "\"" + typed + "\" is not a value: type a number, hexadecimal as 0xA5 or A5h, else decimal.";
  AfxMessageBox(message.c_str(), MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

// ---------------------------------------------------------------- the view

CMemoryView::CMemoryView(IUnknown* debugServer) : m_server(debugServer), m_doc(debugServer), m_queue(debugServer) {
  // The table's order is that of the Face constants: entry 2, "Changed", is FaceChanged. The two
  // have to be changed together, and the 4 is the table's length.
  m_faces.SetFace(kMemViewFaces, 4);
}

// The window has to go here, while the grids, models and document are still alive; when the base
// class destructor runs, these members are already gone.
CMemoryView::~CMemoryView() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// Builds from the inside out: models first, then the grids and controllers on them, then the
// document, and last the jump to the start address. Settings changed after this have no effect on
// the models.
void CMemoryView::CreateWnds() {
  // The models: the whole 32-bit space, the row width and the cells of the settings.
  m_memModel.SetFace(&m_faces);
  m_memModel.SetRange(0, 0xFFFFFFFFu);
  m_memModel.SetTargetWidth(m_settings.width);
  m_adrModel.SetModel(&m_memModel);
  m_valModel.SetCellTargetWidth(m_settings.cell);
  // The second number is in bits: a 4-byte cell gives 8 * 4 = 32.
  m_valModel.SetFormat(16, 8 * m_settings.cell);
  m_valModel.SetModel(&m_memModel);

  RECT client{};
  GetClientRect(&client);
  // One pixel wide is a placeholder; RecalcLayout gives both grids their real widths.
  RECT r{0, 0, 1, client.bottom};
  m_adrGrid.SetModel(&m_adrModel);
  m_adrGrid.SetVAdjust(&m_vAdjust);
  m_adrCtrl.SetModel(&m_adrModel);
  // An address entered in the column comes back to this view's Notify through this.
  m_adrCtrl.SetCtrlClient(this);
  m_adrCtrl.SetClientSite(m_server.Get());
  m_adrCtrl.SetView(&m_adrGrid);
  m_adrGrid.Create(&r, m_hWnd);
  InsertWnd(&m_adrGrid, 0, 0, 0);
  m_valGrid.SetModel(&m_valModel);
  m_valGrid.SetVAdjust(&m_vAdjust);
  m_valCtrl.SetModel(&m_valModel);
  m_valCtrl.SetView(&m_valGrid);
  m_valGrid.Create(&r, m_hWnd);
  InsertWnd(&m_valGrid, 1, 0, 0);

  // The document: its message window, a refresh queue (also while running where the target
  // reads then), and the first span once the address model prefetches.
  m_msgWnd.m_pDoc = &m_doc;
  // A message-only window: it is never shown and just receives posted completions. It is made
  // before the document is attached to the model, so that the first read already has somewhere to
  // report.
  m_msgWnd.CreateEx(0, nullptr, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0);
  m_doc.SetMsgWnd(m_msgWnd.m_hWnd);
  const ULONG running = m_queue.CheckCap_MemAccWhileRunning() ? m_settings.period : 0;
  // With a period of 500 the queue gets 500 and 500, or 0 and 500 where the target cannot be read
  // while running. A queue that cannot be set up is not fatal: the view opens without it.
  if (m_queue.InitQueue(running, m_settings.period)) m_doc.CopyTo(m_queue.GetObj(), TRUE);
  m_memModel.SetModel(&m_doc);
  m_doc.SetbSink(1);
  // Tells DestroyWnds that there is a document to close.
  m_bDocOpen = true;

  GoTo(m_settings.address);
  // Attached after GoTo, so the controller gets a scroll model that already has its range and
  // first row.
  m_adrCtrl.SetVAdjust(&m_vAdjust);
}

// Takes down what CreateWnds made: the document is closed first, then the waiting completions are
// released, then the windows go. The flag and the handle checks let it run on a view that was only
// partly built or is already closed.
void CMemoryView::DestroyWnds() {
  if (m_bDocOpen) {
    m_doc.Done();
    m_doc.SetbSink(0);
    m_memModel.SetModel(nullptr);
    m_bDocOpen = false;
  }
  m_adrCtrl.SetVAdjust(nullptr);
  // Between closing the document and destroying the message window: earlier could miss completions
  // posted while closing, later would find no window to search.
  m_msgWnd.Drain();
  m_msgWnd.m_pDoc = nullptr;
  if (m_msgWnd.m_hWnd) m_msgWnd.DestroyWindow();
  if (m_adrGrid.m_hWnd) m_adrGrid.DestroyWindow();
  if (m_valGrid.m_hWnd) m_valGrid.DestroyWindow();
}

// The page is the number of rows on display: with row 10 at the top and 30 as the end row it is
// 20. Without a grid window it is 0.
void CMemoryView::UpdateVAdjust() {
  const unsigned first = m_valGrid.GetDisplayRow();
  const unsigned shown = m_valGrid.m_hWnd ? m_valGrid.GetMaxDisplayRowPlus() - first : 0;
  m_vAdjust.SetInfo(m_valGrid.GetMinRow(), m_valGrid.GetMaxRow(), shown);
}

// The range is refreshed before the position is set, so the row is judged against the current
// rows. The column found is not used: both cursors go to the first column. The handle checks allow
// for grids without a window.
void CMemoryView::GoTo(ULONG address) {
  m_adrModel.AlignAdr(address);
  ULONG row = 0, column = 0;
  m_adrModel.Adr2Cell(row, column, address);
  UpdateVAdjust();
  m_vAdjust.SetVal(row);
  // The cursors follow onto the first row shown.
  m_adrGrid.SetCurCell(row, m_adrGrid.GetMinCol());
  m_valGrid.SetCurCell(row, m_valGrid.GetMinCol());
  if (m_valGrid.m_hWnd) m_valGrid.Invalidate();
  if (m_adrGrid.m_hWnd) m_adrGrid.Invalidate();
}

void CMemoryView::Notify(unsigned code, intptr_t param, ICtrl*) {
  if (code != 0 || param == 0) return;
  // The parameter points to a row followed by a column; the row alone is used. FocusGrid
  // afterwards finds the cursor on that row already and just sets the focus.
  const unsigned* cell = reinterpret_cast<const unsigned*>(param);
  UpdateVAdjust();
  m_vAdjust.SetVal(cell[0]);
  m_valGrid.MoveCursor(cell[0], m_valGrid.GetMinCol(cell[0]));
  m_adrGrid.SetCurCell(cell[0], m_adrGrid.GetMinCol());
  FocusGrid(m_valGrid, cell[0]);
}

void CMemoryView::FocusGrid(CArrayWnd2& grid, unsigned row) {
  if (!grid.m_hWnd) return;
  if (grid.GetCurRow() != row) grid.MoveCursor(row, grid.GetCurCol());
  grid.SetFocus(1);
}

int CMemoryView::ProcessTab(tagPROCESSTAB) {
  // Between the two grids, either way: an edit in the grid left is committed first (a refused
  // text keeps it there).
  const HWND focus = ::GetFocus();
  // During an edit the focus may sit in a child of the grid, so children count as well. A focus
  // outside the value grid is treated as being in the address column.
  const bool inValues = m_valGrid.m_hWnd && focus && (focus == m_valGrid.m_hWnd || ::IsChild(m_valGrid.m_hWnd, focus));
  CArrayWndCtrl& leftCtrl = inValues ? m_valCtrl : static_cast<CArrayWndCtrl&>(m_adrCtrl);
  CArrayWnd2& left = inValues ? m_valGrid : m_adrGrid;
  // A refused edit still answers 1, so the key counts as handled and the focus stays put.
  if (left.IsEditCell() && !leftCtrl.EndEdit(1)) return 1;
  CArrayWnd2& next = inValues ? m_adrGrid : m_valGrid;
  // The row is carried over to the other grid, which keeps its own column.
  const unsigned row = left.GetCurRow();
  if (next.GetCurRow() != row) next.SetCurCell(row, next.GetCurCol());
  next.ShowCursor();
  next.SetFocus(1);
  next.Invalidate();
  return 1;
}

void CMemoryView::RecalcLayout(RECT* rect) {
  CAdjWnd::RecalcLayout(rect);
  if (!m_adrGrid.m_hWnd || !m_valGrid.m_hWnd) return;
  RECT client{};
  GetClientRect(&client);
  const int adrWidth = static_cast<int>(m_adrModel.GetCellWidth(0)) + 4;
  m_adrGrid.MoveWindow(0, 0, adrWidth, client.bottom);
  // The values get what the address column leaves: 640 pixels less a column of 80 is 560. In a
  // window narrower than the column the width is 0, not negative.
  m_valGrid.MoveWindow(adrWidth, 0, client.right > adrWidth ? client.right - adrWidth : 0, client.bottom);
  // A new height changes the number of rows shown, and with it the page.
  UpdateVAdjust();
}

int CMemoryView::DoVScroll(unsigned long, unsigned position) {
  // The bar moves the shared scroll model, which scrolls both grids and prefetches.
  m_vAdjust.SetVal(position);
  return 1;
}

// The extra 4 matches the one in RecalcLayout, so the value grid gets room for all its columns.
// With 16 columns of 20 pixels, an address text of 70 and a bar of 17 the width is 74 + 320 + 17 +
// 2 = 413.
SIZE CMemoryView::GetIdealSize(unsigned rows) {
  const int bar = GetSystemMetrics(SM_CYHSCROLL);
  ULONG maxRow = 0, maxCol = 0, minRow = 0, minCol = 0;
  m_valModel.GetMinCell(minRow, minCol);
  m_valModel.GetMaxCell(maxRow, maxCol);
  const int columns = static_cast<int>(maxCol - minCol + 1);
  const int width = static_cast<int>(m_adrModel.GetCellWidth(0)) + 4 +
                    columns * static_cast<int>(m_valModel.GetCellWidth(0)) + bar + 2;
  const int height = static_cast<int>(rows * m_valModel.GetCellHeight(0)) + bar + 2;
  return SIZE{width, height};
}

// ---------------------------------------------------------------- the frame

CMemoryFrame::~CMemoryFrame() {
  // Destroys the window before the view object, whose own window is a child of it.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

bool CMemoryFrame::Open(IUnknown* debugServer, const std::string& title, const MemoryViewSettings& settings) {
  m_view = std::make_unique<CMemoryView>(debugServer);
  m_view->SetSettings(settings);
  if (!Create(nullptr, title.c_str(), WS_OVERLAPPEDWINDOW, DefaultPlaceRect(640, 400))) return false;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // A view that fails takes the frame window with it, so false leaves no empty frame on the
  // screen.
  if (!m_view->Create(&client, m_hWnd)) {
    DestroyWindow();
    return false;
  }
  // Twenty rows of the whole width, as far as the screen allows.
  const SIZE ideal = m_view->GetIdealSize(20);
  RECT window{}, inner{};
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &inner);
  // The ideal size is for the client area, so the border and caption are added: a window 640 wide
  // with 624 inside adds 16. The result is capped at 1600 by 1000.
  const int cx = ideal.cx + (window.right - window.left) - (inner.right - inner.left);
  const int cy = ideal.cy + (window.bottom - window.top) - (inner.bottom - inner.top);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, cx < 1600 ? cx : 1600, cy < 1000 ? cy : 1000, SWP_NOMOVE | SWP_NOZORDER);
  RecalcLayout();
  return true;
}

}  // namespace krvhost
