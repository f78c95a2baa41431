// OLE command status and execution over a command target's handler map, the status of a command
// target into a user-interface item, the system font command, and state posts to windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/commands/OleCmdTarHelper.h"
#include "framework/commands/PostStateToWnd.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ui/Ole.h"
#include "platform/ui/Wnd.h"

namespace {

// Five distinct ids, so each one picks its own row or rows of the message map: 301 and 302 have a
// command handler and an update handler, 303 has only the command handler, 304 and 305 have only
// the update handler.
constexpr UINT kCmdEnabled = 301, kCmdDisabled = 302, kCmdNoUpdate = 303, kCmdTexted = 304, kCmdRouted = 305;

// A command target with an update handler per command (kCmdNoUpdate has only a command handler).
class CmdUITarget : public CCmdTarget {
 public:
  // Ids of the command handlers that ran, in order. A refused command leaves no entry, which is
  // how a test tells a refusal from a run that failed afterwards.
  std::vector<UINT> run;
  // 22 characters, longer than the 8-element buffer in the status test, so that the text has to be
  // cut there.
  std::string text = "Show the memory window";
  void OnEnabled() { run.push_back(kCmdEnabled); }
  void OnDisabled() { run.push_back(kCmdDisabled); }
  void OnNoUpdate() { run.push_back(kCmdNoUpdate); }
  // The check value set here comes back as the latched flag in a status query.
  void OnUpdateEnabled(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(1);
  }
  void OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }
  void OnUpdateTexted(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetText(text.c_str());
  }
  void OnUpdateRouted(CCmdUI* ui) { ui->Enable(TRUE); }  // enabled, but no command handler
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CmdUITarget, CCmdTarget)
  ON_COMMAND(kCmdEnabled, &CmdUITarget::OnEnabled)
  ON_COMMAND(kCmdDisabled, &CmdUITarget::OnDisabled)
  ON_COMMAND(kCmdNoUpdate, &CmdUITarget::OnNoUpdate)
  ON_UPDATE_COMMAND_UI(kCmdEnabled, &CmdUITarget::OnUpdateEnabled)
  ON_UPDATE_COMMAND_UI(kCmdDisabled, &CmdUITarget::OnUpdateDisabled)
  ON_UPDATE_COMMAND_UI(kCmdTexted, &CmdUITarget::OnUpdateTexted)
  ON_UPDATE_COMMAND_UI(kCmdRouted, &CmdUITarget::OnUpdateRouted)
END_MESSAGE_MAP()

TEST(OleCommandHelpers, ExecRunsOnlyEnabledCommandsWithUpdateHandler) {
  CmdUITarget target;
  // Each row takes a different way out: a command that runs, a help request that is refused
  // although the command is enabled, an update handler that disables, no update handler at all,
  // and an enabled command with no handler to run.
  struct Case {
    DWORD id, option;
    HRESULT expected;
  } cases[] = {
      {kCmdEnabled, 0, S_OK},
      {kCmdEnabled, OLECMDEXECOPT_SHOWHELP, OLECMDERR_E_DISABLED},
      {kCmdDisabled, 0, OLECMDERR_E_DISABLED},
      {kCmdNoUpdate, 0, OLECMDERR_E_NOTSUPPORTED},
      {kCmdRouted, 0, E_FAIL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_ZebExecOleCommandHelper(&target, &GUID_NULL, c.id, c.option, nullptr, nullptr), c.expected) << c.id;
  // The first two rows use the same id, so a single entry shows that the help request did not
  // reach OnEnabled. The handler of 303 did not run either, although it exists.
  EXPECT_EQ(target.run, std::vector<UINT>{kCmdEnabled});
  EXPECT_EQ(_ZebExecOleCommandHelper(nullptr, nullptr, kCmdEnabled, 0, nullptr, nullptr), OLECMDERR_E_NOHELP);
}

TEST(OleCommandHelpers, QueryStatusSetsFlagsAndKeepsTheRightmostText) {
  CmdUITarget target;
  // The 0xFF presets show that the helper replaces the flags instead of adding to them: the
  // command without an update handler must come back as exactly 0.
  OLECMD commands[] = {{kCmdEnabled, 0xFF}, {kCmdDisabled, 0xFF}, {kCmdNoUpdate, 0xFF}, {kCmdTexted, 0}};
  // OLECMDTEXT ends in an array whose real length the caller chooses, so the structure is laid
  // over raw bytes with room for 8 characters. The alignas is needed because a plain byte array
  // need not be aligned for the structure.
  alignas(OLECMDTEXT) unsigned char raw[offsetof(OLECMDTEXT, rgwz) + 8 * sizeof(OLECHAR)] = {};
  auto* text = reinterpret_cast<OLECMDTEXT*>(raw);
  text->cmdtextf = OLECMDTEXTF_NAME;
  // The size counts the terminating null, so 8 leaves room for 7 characters.
  text->cwBuf = 8;
  ASSERT_EQ(_ZebQueryStatusOleCommandHelper(&target, nullptr, 4, commands, text), S_OK);
  EXPECT_EQ(commands[0].cmdf, OLECMDF_SUPPORTED | OLECMDF_ENABLED | OLECMDF_LATCHED);
  EXPECT_EQ(commands[1].cmdf, OLECMDF_SUPPORTED);
  EXPECT_EQ(commands[2].cmdf, 0u);
  EXPECT_EQ(commands[3].cmdf, OLECMDF_SUPPORTED | OLECMDF_ENABLED);
  // Of the 22 characters the last 7 are kept, the space and "window". The reported length leaves
  // out the terminator.
  EXPECT_EQ(text->cwActual, 7u);
  EXPECT_EQ(std::u16string(text->rgwz), u" window");

  EXPECT_EQ(_ZebQueryStatusOleCommandHelper(&target, nullptr, 1, nullptr, nullptr), E_POINTER);
  // The array still holds the flags of the first query, so the zeros checked next prove that a
  // call without a target clears them and still succeeds.
  EXPECT_EQ(_ZebQueryStatusOleCommandHelper(nullptr, nullptr, 4, commands, nullptr), S_OK);
  for (const OLECMD& c : commands) EXPECT_EQ(c.cmdf, 0u);
}

// An IOleCommandTarget that answers fixed flags, and command 220 with a given answer.
class FixedStatusTarget : public IOleCommandTarget {
 public:
  DWORD flags = 0;
  // The value Exec puts into its one-element array. It is a plain VARIANT, so nothing is released
  // when the target is destroyed.
  VARIANT fontAnswer{};
  // The pointer is handed out without counting a reference, because the object lives on the test's
  // stack and its counts are constants.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IOleCommandTarget) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT QueryStatus(const GUID*, ULONG count, OLECMD* commands, OLECMDTEXT*) override {
    for (ULONG i = 0; i < count; ++i) commands[i].cmdf = flags;
    return S_OK;
  }
  // Answers the font command with an array of variants holding one element at index 0. The output
  // is cleared before it is overwritten, so it must be an initialised VARIANT; afterwards the
  // array belongs to the caller.
  HRESULT Exec(const GUID*, DWORD id, DWORD, VARIANT*, VARIANT* out) override {
    if (id != ZEBCMD_GET_SYSTEM_FONT || out == nullptr) return E_FAIL;
    SAFEARRAYBOUND bound = {1, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
    LONG index = 0;
    // SafeArrayPutElement copies the variant, and for VT_UNKNOWN it adds a reference, so
    // fontAnswer can be used for several calls.
    SafeArrayPutElement(array, &index, &fontAnswer);
    VariantClear(out);
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array;
    return S_OK;
  }
};

// A user-interface item that records what the update set.
class RecordingCmdUI : public CCmdUI {
 public:
  // -1 means that the update never called the setter, which neither a BOOL nor the check values 0
  // to 2 can be mistaken for.
  int enabled = -1, check = -1;
  void Enable(BOOL on) override { enabled = on; }
  void SetCheck(int value) override { check = value; }
};

// Latched alone gives check 1, ninched alone 2 and neither 0, while both together leave the check
// state untouched. Without the supported flag nothing is set at all, even if the enabled flag is
// present.
TEST(OleCommandHelpers, DoUpdateTakesEnableAndOnlyAReportedCheckState) {
  FixedStatusTarget receiver;
  COleCmdTarHelper helper(&receiver, nullptr);
  struct Case {
    DWORD flags;
    BOOL supported;
    int enabled, check;
  } cases[] = {
      {OLECMDF_SUPPORTED | OLECMDF_ENABLED | OLECMDF_LATCHED | OLECMDF_NINCHED, TRUE, TRUE, -1},
      {OLECMDF_SUPPORTED | OLECMDF_LATCHED, TRUE, FALSE, 1},
      {OLECMDF_SUPPORTED | OLECMDF_ENABLED | OLECMDF_NINCHED, TRUE, TRUE, 2},
      {OLECMDF_SUPPORTED, TRUE, FALSE, 0},
      {OLECMDF_ENABLED, FALSE, -1, -1},
  };
  for (const Case& c : cases) {
    receiver.flags = c.flags;
    // A new item for each row brings both fields back to -1, so no row can pass on a value left by
    // the one before.
    RecordingCmdUI ui;
    EXPECT_EQ(helper.DoUpdate(7, &ui), c.supported) << c.flags;
    EXPECT_EQ(ui.enabled, c.enabled) << c.flags;
    EXPECT_EQ(ui.check, c.check) << c.flags;
  }
}

TEST(OleCommandHelpers, SystemFontComesThroughIFont) {
  // A named string and not a literal, because FONTDESC takes a pointer to writable characters and
  // the text must live until the font is created.
  std::u16string face = u"Courier";
  FONTDESC desc{sizeof(FONTDESC), face.data(), {}, 400, 0, FALSE, FALSE, FALSE};
  // CY is a fixed-point number scaled by 10000, so 120000 is a size of 12 points.
  desc.cySize.int64 = 120000;
  IUnknown* font = nullptr;
  ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IUnknown, reinterpret_cast<void**>(&font)), S_OK);
  FixedStatusTarget receiver;
  receiver.fontAnswer.vt = VT_UNKNOWN;
  receiver.fontAnswer.punkVal = font;  // each answer hands out a reference of its own
  COleCmdTarHelper helper(&receiver, &CMDGROUP_ZebDebugServer);
  EXPECT_NE(helper.GetSystemFont(1, 2), nullptr);

  // Overwriting the union drops the pointer without releasing it. That is right here, because the
  // reference still belongs to font and is released at the end of the test.
  receiver.fontAnswer.vt = VT_I4;
  receiver.fontAnswer.lVal = 5;
  // An element that is not an interface pointer raises an exception instead of giving a null
  // result.
  EXPECT_THROW(helper.GetSystemFontUnk(1, 2), platform::ComException);
  font->Release();
}

TEST(PostStateToWnd, PostsOnlyToLiveWindows) {
  CWnd first, second;
  ASSERT_TRUE(first.CreateEx(0, nullptr, "First", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  ASSERT_TRUE(second.CreateEx(0, nullptr, "Second", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  // The handle is saved before the window is destroyed, because the window object gives up its
  // handle then and the test needs the stale value.
  const HWND gone = second.GetSafeHwnd();
  CPostStateToWndList list;
  ASSERT_TRUE(list.AddhWndToList(first.GetSafeHwnd(), WM_APP + 3));
  ASSERT_TRUE(list.AddhWndToList(gone, WM_APP + 3));
  second.DestroyWindow();

  CPostStateToWnd single(gone, WM_APP + 3);
  EXPECT_FALSE(single.PostNewState(1, 2));
  // The result counts the posts that succeeded: the list has two entries and only one window is
  // alive.
  EXPECT_EQ(list.PostNewStateToAll(4, 5), 1);
  MSG msg;
  // The filter names the exact message on both ends, so other messages waiting for the window
  // cannot be taken by mistake.
  ASSERT_TRUE(::PeekMessage(&msg, first.GetSafeHwnd(), WM_APP + 3, WM_APP + 3, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_EQ(msg.lParam, 5);
  // A failed post does not remove the dead handle from the list. It goes only on request, and the
  // second request finds nothing.
  EXPECT_TRUE(list.RemovehWndFromList(gone));
  EXPECT_FALSE(list.RemovehWndFromList(gone));
  EXPECT_EQ(list.GetCount(), 1);
  first.DestroyWindow();
}

}  // namespace
