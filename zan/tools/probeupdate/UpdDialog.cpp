// The probe update tool's dialog, its log list and the About box.
#include "zan/tools/probeupdate/UpdDialog.h"

#include <algorithm>

#include "zan/tools/probeupdate/res/resource.h"

namespace {

// OnTimer compares against this id. The timer is set in every run, but only a batch run acts on a
// tick, about 100 ms after the dialog is set up.
constexpr UINT_PTR kUpdBatchTimer = 1234;
constexpr UINT kUpdBatchPeriodMs = 100;
constexpr int kUpdLogMaxLines = 100;

class UpdAboutDialog : public CDialog {
 public:
  explicit UpdAboutDialog(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}
};

}  // namespace

// ---- The log list ----------------------------------------------------------------------------

int upd_color_list::AddLine(const std::string& text, COLORREF colour) {
  int top = GetTopIndex();
  if (m_maxLines > 0) {
    while (GetCount() > 0 && GetCount() >= m_maxLines) {
      DeleteString(0);
      top = std::max(0, top - 1);
    }
    if (GetCount() > 0) SetTopIndex(top);
  }
  // Whether the view shows the last page: the list scrolled as far down as it goes tells where
  // that page starts.
  bool atEnd = true;
  if (GetCount() > 0) {
    SetTopIndex(GetCount() - 1);
    atEnd = top >= GetTopIndex();
    SetTopIndex(top);
  }
  const int index = AddString(text.c_str());
  if (index < 0) return -1;
  SetItemData(index, colour);

  // The horizontal extent covers the widest line, measured in the default GUI font.
  if (HDC dc = ::GetDC(m_hWnd)) {
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    ::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    // The extent only grows: dropping the widest line does not shrink it. Of the 4 extra pixels, 2
    // are the left indent that DrawItem uses.
    if (GetHorizontalExtent() < size.cx + 4) SetHorizontalExtent(size.cx + 4);
  }

  // A view that showed the last page follows the new line; any other keeps its top line.
  SetTopIndex((m_options & UPD_LIST_KEEP_IN_VIEW) && atEnd ? index : top);
  return index;
}

// The height comes from the list's own font, so SetFont must come before this call. The 16 stays
// only when no device context can be had.
void upd_color_list::MeasureItem(tagMEASUREITEMSTRUCT* item) {
  item->itemHeight = 16;
  if (HDC dc = ::GetDC(m_hWnd)) {
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    SIZE size{};
    ::GetTextExtentPoint32(dc, "Xg", 2, &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    // DrawItem starts the text one pixel below the top of the line, so the 2 extra pixels leave
    // one above and one below: 14 pixels of text give a line of 16.
    item->itemHeight = static_cast<UINT>(std::max<LONG>(1, size.cy + 2));
  }
}

void upd_color_list::DrawItem(tagDRAWITEMSTRUCT* item) {
  // Windows passes item id -1 when an empty list gets the focus. There is no line to read then.
  if (static_cast<int>(item->itemID) < 0 || static_cast<int>(item->itemID) >= GetCount()) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const RECT& rc = item->rcItem;
  if (!IsWindowEnabled()) {
    dc->FillSolidRect(&rc, ::GetSysColor(COLOR_BTNFACE));
    return;
  }
  // No selection highlight: every line stands on the window colour.
  dc->FillSolidRect(&rc, ::GetSysColor(COLOR_WINDOW));
  const int index = static_cast<int>(item->itemID);
  dc->SetTextColor((m_options & UPD_LIST_OWN_COLOUR) ? LineColour(index) : ::GetSysColor(COLOR_WINDOWTEXT));
  dc->SetBkMode(TRANSPARENT);
  HGDIOBJ old = ::SelectObject(item->hDC, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
  std::string text;
  GetText(index, text);
  dc->TextOut(rc.left + 2, rc.top + 1, text);
  ::SelectObject(item->hDC, old);
  // This comes last because the fill above would cover it. DrawFocusRect inverts pixels, so
  // drawing over a freshly filled line also keeps an older rectangle from cancelling the new one.
  if ((m_options & UPD_LIST_FOCUS_RECT) && (item->itemState & ODS_FOCUS)) dc->DrawFocusRect(&rc);
}

// ---- The dialog ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(upd_dialog, CDialog)
ON_WM_TIMER()
ON_MESSAGE(WM_SYSCOMMAND, &upd_dialog::OnSysCommandMessage)
ON_MESSAGE(WM_QUERYDRAGICON, &upd_dialog::OnQueryDragIconMessage)
ON_COMMAND(ID_SELECT_FIRMWARE, &upd_dialog::OnSelectFirmware)
ON_COMMAND(ID_SELECT_FPGA, &upd_dialog::OnSelectFpga)
ON_COMMAND(ID_FILE_UPDATE_FIRMWARE, &upd_dialog::OnUpdateFirmware)
ON_COMMAND(ID_FILE_UPDATE_FPGA, &upd_dialog::OnUpdateFpga)
ON_COMMAND(ID_FILE_EXIT, &upd_dialog::OnExit)
END_MESSAGE_MAP()

upd_dialog::upd_dialog(upd_state& state, std::string firmwarePath, std::string fpgaPath,
                       std::function<void(int)> exitHook)
    : CDialog(IDD_UPDATE_DIALOG),
      m_state(state),
      m_firmwareStart(std::move(firmwarePath)),
      m_fpgaStart(std::move(fpgaPath)),
      m_exitHook(std::move(exitHook)) {}

// The list and the bar get their windows here, during the base class's OnInitDialog. Log and the
// progress methods need that to have happened.
void upd_dialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LOG_LIST, m_log);
  DDX_Control(dx, IDC_PROGRESS, m_progress);
}

BOOL upd_dialog::OnInitDialog() {
  CDialog::OnInitDialog();
  char about[64] = {};
  ::LoadString(m_hResource, IDS_ABOUTBOX, about, sizeof about);
  if (about[0] != '\0') {
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE)) {
      ::AppendMenu(system, MF_SEPARATOR, 0, nullptr);
      ::AppendMenu(system, MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  m_icon = ::LoadIcon(m_hResource, MAKEINTRESOURCE(IDR_MAINFRAME));
  SetIcon(m_icon, TRUE);
  SetIcon(m_icon, FALSE);

  // The size is in tenths of a point, so 100 is 10 points. The font is a member because the list
  // box keeps only the handle and must not outlive it.
  m_listFont.CreatePointFont(100, "Courier New");
  m_log.SetFont(&m_listFont);
  // Windows asks for the height of owner-drawn lines while the list box is being created, before
  // m_log is attached and has its font. The height is therefore measured and set by hand here.
  tagMEASUREITEMSTRUCT measure{};
  m_log.MeasureItem(&measure);
  m_log.SetItemHeight(0, measure.itemHeight);
  m_log.SetOptions(upd_color_list::UPD_LIST_OWN_COLOUR | upd_color_list::UPD_LIST_FOCUS_RECT |
                   upd_color_list::UPD_LIST_KEEP_IN_VIEW);
  m_log.SetMaxLines(kUpdLogMaxLines);

  m_timer = SetTimer(kUpdBatchTimer, kUpdBatchPeriodMs, nullptr);
  return TRUE;
}

void upd_dialog::Log(const std::string& text, upd_color color) {
  const upd_rgb rgb = upd_color_rgb(color);
  m_log.AddLine(text, RGB(rgb.red, rgb.green, rgb.blue));
  // An update runs inside a menu or timer handler and does not go back to the message loop between
  // steps, so the line is painted at once instead of waiting for the next paint message.
  Repaint();
}

bool upd_dialog::MessageBox(const std::string& text, const std::string& caption, bool okCancel) {
  // True stands for OK alone: Cancel and a box that could not be shown both give false, which
  // UpdAsk takes as a refusal.
  return ::MessageBox(m_hWnd, text.c_str(), caption.c_str(), okCancel ? MB_OKCANCEL : MB_OK) == IDOK;
}

void upd_dialog::Repaint() {
  Invalidate();
  UpdateWindow();
}

LRESULT upd_dialog::OnSysCommandMessage(WPARAM command, LPARAM) {
  // Windows uses the low four bits of a system command itself, so they are masked off before the
  // comparison. Other commands go on to the default handling, which moves, sizes and closes the
  // window.
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    UpdAboutDialog about(this);
    about.DoModal();
    return 0;
  }
  return Default();
}

LRESULT upd_dialog::OnQueryDragIconMessage(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_icon); }

void upd_dialog::SelectFile(bool fpga) {
  std::string& path = fpga ? m_state.fpga_path : m_state.firmware_path;
  const std::string& start = fpga ? m_fpgaStart : m_firmwareStart;
  if (!start.empty()) path = start;
  CFileDialog dialog(TRUE, nullptr, path.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "All Files (*.*)|*.*||",
                     this);
  // Cancel leaves the selected flag as it was. The update functions refuse to start without that
  // flag, whatever the path holds.
  if (dialog.DoModal() != IDOK) return;
  path = dialog.GetPathName();
  (fpga ? m_state.fpga_selected : m_state.firmware_selected) = true;
}

void upd_dialog::OnSelectFirmware() { SelectFile(false); }
void upd_dialog::OnSelectFpga() { SelectFile(true); }
void upd_dialog::OnUpdateFirmware() { upd_firmware_update(m_state); }
void upd_dialog::OnUpdateFpga() { upd_fpga_update(m_state); }

void upd_dialog::OnExit() {
  if (m_timer != 0) KillTimer(m_timer);
  m_timer = 0;
  upd_disconnect(m_state);
  Exit(0);
}

void upd_dialog::Exit(int code) {
  // The first exit code wins. The hook gets the code before the modal loop ends, and a later call
  // neither repeats the hook nor changes the code.
  if (m_exitCode) return;
  m_exitCode = code;
  if (m_exitHook) m_exitHook(code);
  EndDialog(code);
}

void upd_dialog::OnTimer(UINT_PTR id) {
  if (id == kUpdBatchTimer && m_state.settings.batch && m_timer != 0) {
    // The timer must be gone before the run starts: a message box shown during the run has its own
    // message loop, which would deliver further ticks and start a second run inside the first.
    KillTimer(m_timer);
    m_timer = 0;
    BatchTimer();
    return;
  }
  CDialog::OnTimer(id);
}

void upd_dialog::BatchTimer() {
  upd_state& s = m_state;
  // An erase needs no file. The name only has to be non-empty to enter the firmware step below,
  // and upd_firmware_update finishes its erase branch before it opens any file.
  if (s.settings.erase) m_firmwareStart = "dummy";
  if (m_firmwareStart.empty() && m_fpgaStart.empty()) {
    m_firmwareStart = upd_default_image(s);
    // No probe was reached to choose an image for: nothing was updated, which a batch run must
    // not report as done (the connection step has shown why).
    if (m_firmwareStart.empty()) {
      upd_disconnect(s);
      return Exit(1);
    }
  }

  if (!m_firmwareStart.empty()) {
    s.firmware_selected = true;
    s.firmware_path = m_firmwareStart;
    upd_firmware_update(s);
    // A step that ended the run (declined, nothing to do) gives its own exit code.
    if (s.exit_code) return Exit(*s.exit_code);
    // Bit 0 of the first configuration byte tells that the probe has an FPGA. A container can
    // carry the FPGA image too, so the same file then goes on to the FPGA step and replaces a path
    // given for it.
    if (s.last_was_container && (s.config[0] & 0x01)) m_fpgaStart = m_firmwareStart;
    if (s.settings.erase) {
      if (!s.success) MessageBox("Erase failed!", UPD_CAPTION, false);
      upd_disconnect(s);
      return Exit(1);
    }
    if (!s.success) {
      MessageBox("Firmware updated failed, plug USB device off/on and try again!", UPD_CAPTION, false);
      upd_disconnect(s);
      return Exit(1);
    }
  }
  if (!m_fpgaStart.empty()) {
    s.fpga_selected = true;
    s.fpga_path = m_fpgaStart;
    upd_fpga_update(s);
    if (s.exit_code) return Exit(*s.exit_code);
    if (!s.success) {
      MessageBox("FPGA update failed, plug USB device off/on and try again!", UPD_CAPTION, false);
      upd_disconnect(s);
      return Exit(1);
    }
  }
  upd_disconnect(s);
  Exit(0);
}
