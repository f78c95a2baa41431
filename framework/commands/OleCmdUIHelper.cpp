// The command-user-interface side of the command helpers: status into a CCmdUI, the system font,
// and IOleCommandTarget over a CCmdTarget's update and command handlers.
#include <algorithm>
#include <string>

#include "framework/commands/OleCmdTarHelper.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/Text.h"
#include "platform/ui/CmdTarget.h"

// Both check bits are set beforehand as a mark for "not reported", since a real state has at most
// one of them. If both come back, SetCheck is not called; LATCHED alone gives 1, NINCHED alone 2,
// neither 0. The receiver therefore has to overwrite cmdf, as _ZebQueryStatusOleCommandHelper does
// by starting from 0.
BOOL COleCmdTarHelper::DoUpdate(DWORD id, CCmdUI* ui) {
  OLECMD command = {id, OLECMDF_LATCHED | OLECMDF_NINCHED};
  std::string text;
  if (FAILED(QueryStatus(1, &command, text))) return FALSE;
  if (!(command.cmdf & OLECMDF_SUPPORTED)) return FALSE;
  if (ui != nullptr) {
    ui->Enable((command.cmdf & OLECMDF_ENABLED) ? TRUE : FALSE);
    const DWORD check = command.cmdf & (OLECMDF_LATCHED | OLECMDF_NINCHED);
    if (check != (OLECMDF_LATCHED | OLECMDF_NINCHED))
      ui->SetCheck(check == OLECMDF_LATCHED ? 1 : check == OLECMDF_NINCHED ? 2 : 0);
  }
  return TRUE;
}

IUnknown* COleCmdTarHelper::GetSystemFontUnk(DWORD a, DWORD b) {
  CVariantArray in(2), out(1);
  in[0] = static_cast<unsigned int>(a);
  in[1] = static_cast<unsigned int>(b);
  const HRESULT hr = Exec(ZEBCMD_GET_SYSTEM_FONT, &in, &out, 0);
  if (FAILED(hr)) return nullptr;
  if (out.GetSize() < 1 || !(out[0] == VT_UNKNOWN))
    throw platform::ComException(E_INVALIDARG, "The system font command answered no font object");
  // No reference is added: the one the receiver handed out passes to the caller, who must release
  // it as GetSystemFont does.
  IUnknown* font = out[0];
  return font;
}

HFONT COleCmdTarHelper::GetSystemFont(DWORD a, DWORD b) {
  IUnknown* object = GetSystemFontUnk(a, b);
  if (object == nullptr) return nullptr;
  HFONT handle = nullptr;
  IFont* font = nullptr;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&font))) && font != nullptr) {
    if (FAILED(font->get_hFont(&handle))) handle = nullptr;
    font->Release();
  }
  // Both references are given back before the handle is returned, so nothing here keeps the font
  // alive for the caller.
  object->Release();
  return handle;
}

namespace {

// The update of OLE commands: collects each command's flags and the text its handler sets.
class CZebOleCmdUI : public CCmdUI {
 public:
  CZebOleCmdUI(OLECMD* commands, ULONG count, bool wantText) : m_pCommands(commands), m_bWantText(wantText) {
    // One object serves the whole command array; Update selects the entry that the overrides below
    // write to through m_nIndex.
    m_nIndexMax = count;
  }
  void Enable(BOOL on) override {
    OLECMD& command = m_pCommands[m_nIndex];
    // ENABLED gets into the flags only through this call, because Update clears them first. The
    // other bits are kept.
    command.cmdf = on ? (command.cmdf | OLECMDF_ENABLED) : (command.cmdf & ~OLECMDF_ENABLED);
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check) override {
    OLECMD& command = m_pCommands[m_nIndex];
    // Clearing both bits first keeps them exclusive; a check of 0 leaves neither set.
    command.cmdf &= ~(OLECMDF_LATCHED | OLECMDF_NINCHED);
    if (check == 1) command.cmdf |= OLECMDF_LATCHED;
    else if (check == 2) command.cmdf |= OLECMDF_NINCHED;
  }
  void SetText(LPCSTR text) override {
    // Each new text replaces the last, and Update does not reset it, so after several commands the
    // last text set remains.
    if (m_bWantText && text != nullptr) m_text = text;
  }
  // The command's update through the target; its flags start out as not supported.
  BOOL Update(CCmdTarget* target, ULONG index) {
    m_nIndex = index;
    m_nID = m_pCommands[index].cmdID;
    // Cleared before the handler runs, so bits the caller passed in do not survive; SUPPORTED is
    // added afterwards with |= to keep what the handler set.
    m_pCommands[index].cmdf = 0;
    m_bEnableChanged = FALSE;
    m_bContinueRouting = FALSE;
    const BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this);
    if (handled) m_pCommands[index].cmdf |= OLECMDF_SUPPORTED;
    return handled;
  }
  const std::string& Text() const { return m_text; }

 private:
  OLECMD* m_pCommands;
  bool m_bWantText;
  std::string m_text;
};

}  // namespace

HRESULT _ZebQueryStatusOleCommandHelper(CCmdTarget* target, const GUID* group, ULONG count, OLECMD commands[],
                                        OLECMDTEXT* text) {
  if (commands == nullptr) return E_POINTER;
  if (target == nullptr) {
    for (ULONG i = 0; i < count; ++i) commands[i].cmdf = 0;
    return S_OK;
  }
  (void)_ZebTranslateNativeGuidCmdGroup(group);  // one command map serves every group
  const bool wantText = text != nullptr && text->cmdtextf != OLECMDTEXTF_NONE;
  CZebOleCmdUI ui(commands, count, wantText);
  for (ULONG i = 0; i < count; ++i) ui.Update(target, i);
  if (wantText) {
    const std::u16string wide = platform::Utf8ToUtf16(ui.Text());
    // One place is reserved for the terminator, and a text too long loses its beginning. "Open
    // File" with cwBuf 5 has room for 4: "File" is copied, rgwz[4] becomes 0 and cwActual is 4.
    // With cwBuf 0 the test avoids an unsigned wrap-around, and only cwActual is written.
    const size_t room = text->cwBuf > 0 ? text->cwBuf - 1 : 0;
    const size_t kept = std::min(wide.size(), room);
    const std::u16string tail = wide.substr(wide.size() - kept);
    text->cwActual = static_cast<ULONG>(kept);
    if (text->cwBuf > 0) {
      std::copy(tail.begin(), tail.end(), text->rgwz);
      text->rgwz[kept] = 0;
    }
  }
  return S_OK;
}

HRESULT _ZebExecOleCommandHelper(CCmdTarget* target, const GUID* group, DWORD id, DWORD option, VARIANT* in,
                                 VARIANT* out) {
  (void)group;
  (void)in;
  (void)out;
  if (target == nullptr) return OLECMDERR_E_NOHELP;
  // Only the low 16 bits hold the OLECMDEXECOPT value; the mask keeps the delayed flags in the top
  // bits from spoiling the comparison.
  if ((option & 0xFFFF) == OLECMDEXECOPT_SHOWHELP) return OLECMDERR_E_DISABLED;
  OLECMD command = {id, 0};
  CZebOleCmdUI ui(&command, 1, false);
  // The update handler runs before the command itself, so its current answer decides whether the
  // command may run. The command handler is reached only for a supported and enabled command.
  if (!ui.Update(target, 0)) return OLECMDERR_E_NOTSUPPORTED;
  if (!(command.cmdf & OLECMDF_ENABLED)) return OLECMDERR_E_DISABLED;
  return target->OnCmdMsg(id, CN_COMMAND, nullptr) ? S_OK : E_FAIL;
}
