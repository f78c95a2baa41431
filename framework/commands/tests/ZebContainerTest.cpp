// The framework's control containers: the ambient font by host platform, a view's site moving
// between containers, and the dialog keyboard of controls (Escape eaten by a control, Return
// clicking an OLE control through DoClick, Tab and the arrows from inside an OLE control, the
// user's Alt+key mnemonics sent to an OLE control).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/commands/ZebCommonOleCtrlContainer.h"
#include "platform/com/Bstr.h"
#include "platform/ui/ControlWrappers.h"
#include "platform/ui/Controls.h"
#include "platform/ui/OleControl.h"
#include "platform/ui/TestDriver.h"

namespace {

// A window of a managed host frame: its COM object says so through the host platform interface.
class ManagedHostWnd : public CWnd {
 public:
  BEGIN_INTERFACE_PART(HostPlatform, IZEBWindowHostPlatform)
  HRESULT IsManagedHostFrame(DWORD* managed) override {
    *managed = 1;
    return S_OK;
  }
  END_INTERFACE_PART(HostPlatform)
  DECLARE_INTERFACE_MAP()
};

BEGIN_INTERFACE_MAP(ManagedHostWnd, CWnd)
INTERFACE_PART(ManagedHostWnd, IID_IZEBWindowHostPlatform, HostPlatform)
END_INTERFACE_MAP()
AFX_IMPLEMENT_PART_IUNKNOWN(ManagedHostWnd, HostPlatform)

std::string AmbientFace(COleControlContainer* container, LONGLONG* size) {
  IFont* font = nullptr;
  if (container->m_pOleFont == nullptr || FAILED(container->m_pOleFont->QueryInterface(IID_PPV_ARGS(&font)))) return {};
  platform::Bstr name;
  CY cy{};
  font->get_Name(&name);
  font->get_Size(&cy);
  font->Release();
  *size = cy.int64;
  return platform::BstrToUtf8(name);
}

TEST(ZebContainer, AmbientFontByHostPlatform) {
  CZebCommonWnd plain;
  ManagedHostWnd managed;
  std::unique_ptr<COleControlContainer> native(
      CZebCommonOccManager::GetCommonZEBOccManager()->CreateContainer(&plain));
  CZebCommonOleCtrlContainer hosted(&managed);
  LONGLONG nativeSize = 0, hostedSize = 0;
  EXPECT_EQ(AmbientFace(native.get(), &nativeSize), "Courier");
  EXPECT_EQ(AmbientFace(&hosted, &hostedSize), "Arial");
  EXPECT_EQ(nativeSize, 12 * 72 * 10000 / 96);  // 12 pixels at 96 to the inch
  EXPECT_EQ(hostedSize, 11 * 72 * 10000 / 96);
  EXPECT_TRUE(hosted.IsManagedFont());

  // Without a window the commands answer as the container has nothing to route to.
  CZebCommonOleCtrlContainer empty(nullptr);
  IOleCommandTarget* target = nullptr;
  ASSERT_EQ(empty.ExternalQueryInterface(&IID_IOleCommandTarget, reinterpret_cast<void**>(&target)), S_OK);
  EXPECT_EQ(target->Exec(nullptr, 1, 0, nullptr, nullptr), OLECMDERR_E_NOHELP);
  OLECMD command = {1, 0xFF};
  EXPECT_EQ(target->QueryStatus(nullptr, 1, &command, nullptr), S_OK);
  EXPECT_EQ(command.cmdf, 0u);
  target->Release();
}

class MovingView : public CZebCommonCtrlView {
 public:
  COleControlSite* Saved() const { return m_pSavedSite; }
};

TEST(ZebContainer, AViewThatLostItsSiteGetsItBackAndRemovalKeepsIt) {
  CZebCommonWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Frame", WS_POPUP, 0, 0, 200, 100, nullptr, 0));
  CZebCommonOleCtrlContainer first(&frame), second(&frame);
  auto* site = new COleControlSite(&first);
  MovingView view;
  ASSERT_TRUE(view.CreateEx(0, nullptr, "", WS_CHILD, 0, 0, 50, 50, frame.m_hWnd, 9));
  view.m_pCtrlSite = site;
  view.SaveOleControlSite();
  view.m_pCtrlSite = nullptr;  // the old frame took the site away

  second.InsertControlIntoControlContainer(&view);
  EXPECT_EQ(view.GetControlSite(), site);
  EXPECT_EQ(site->m_pCtrlCont, &second);
  EXPECT_EQ(view.Saved(), nullptr);
  ASSERT_EQ(second.m_listSitesOrWnds.size(), 1u);
  EXPECT_EQ(second.m_siteMap.at(view.m_hWnd), site);

  second.RemoveControlFromControlContainer(&view);
  EXPECT_TRUE(second.m_listSitesOrWnds.empty());
  EXPECT_TRUE(second.m_siteMap.empty());
  EXPECT_EQ(view.GetControlSite(), site);
  second.InsertControlIntoControlContainer(nullptr);
  view.m_pCtrlSite = nullptr;
  view.DestroyWindow();
  site->InternalRelease();
  frame.DestroyWindow();
}

// A dialog-like window that records the commands of its buttons.
class KeyDialog : public CWnd {
 public:
  std::vector<UINT> commands;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A control's dispatch interface that records the DISPIDs invoked.
class ClickRecorder : public IDispatch {
 public:
  std::vector<DISPID> invoked;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    invoked.push_back(id);
    return S_OK;
  }
};

TEST(ZebContainer, DialogKeysOfControls) {
  KeyDialog dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, "Keys", WS_POPUP | WS_VISIBLE, 0, 0, 300, 120, nullptr, 0));
  CButton cancel, ole;
  ASSERT_TRUE(cancel.Create("Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 90, 30), &dialog, IDCANCEL));
  ASSERT_TRUE(ole.Create("Control", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(100, 10, 180, 30), &dialog, IDOK));
  CZebCommonOleCtrlContainer container(&dialog);
  dialog.m_pCtrlCont = &container;
  auto* site = new COleControlSite(&container);
  site->m_hWnd = ole.m_hWnd;
  ClickRecorder clicks;
  site->m_dispDriver.AttachDispatch(&clicks, FALSE);
  container.m_siteMap[ole.m_hWnd] = site;
  ole.SetFocus();
  ASSERT_EQ(::GetFocus(), ole.m_hWnd);

  CZebCommonOccManager* manager = CZebCommonOccManager::GetCommonZEBOccManager();
  MSG escape{ole.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  site->m_ctlInfo.dwFlags = CTRLINFO_EATS_ESCAPE;
  EXPECT_FALSE(manager->IsDialogMessage(&dialog, &escape));
  EXPECT_TRUE(dialog.commands.empty());
  site->m_ctlInfo.dwFlags = 0;
  EXPECT_TRUE(manager->IsDialogMessage(&dialog, &escape));
  EXPECT_EQ(dialog.commands, std::vector<UINT>{IDCANCEL});

  MSG enter{ole.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(manager->IsDialogMessage(&dialog, &enter));  // the default id's item is the OLE control
  EXPECT_EQ(clicks.invoked, std::vector<DISPID>{DISPID_DOCLICK});

  platform::ui::ShotWindow(dialog.m_hWnd, "zeb_container_keys");

  container.m_siteMap.clear();
  site->m_dispDriver.DetachDispatch();
  site->InternalRelease();
  dialog.m_pCtrlCont = nullptr;
  dialog.DestroyWindow();
}

// An OLE control whose mnemonic is Alt+M; it hears the mnemonics it is sent.
class MnemonicControl : public COleControl {
 public:
  std::vector<std::pair<UINT, WPARAM>> heard;
  void OnGetControlInfo(CONTROLINFO* info) override {
    const ACCEL mnemonic = {FALT, 'M', 0};
    m_accel = ::CreateAcceleratorTable(&mnemonic, 1);
    info->hAccel = m_accel;
    info->cAccel = 1;
    info->dwFlags = 0;
  }
  void OnMnemonic(LPMSG msg) override { heard.emplace_back(msg->message, msg->wParam); }
  ~MnemonicControl() override {
    if (m_accel != nullptr) ::DestroyAcceleratorTable(m_accel);
  }

 private:
  HACCEL m_accel = nullptr;
};

std::vector<UINT> g_zebMnemonicCommands;

INT_PTR MnemonicDialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) g_zebMnemonicCommands.push_back(LOWORD(wParam));
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

INT_PTR QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// A dialog whose control 101 is an OLE control's window (an edit inside it takes the user's
// clicks), with its container and the control's site; its messages are routed through the
// container manager as the modal loop of a dialog with controls routes them.
class ZebContainerDialog : public ::testing::Test {
 protected:
  void Open(std::vector<platform::DialogControl> controls, DLGPROC proc) {
    platform::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    t.cx = 220;
    t.cy = 60;
    t.caption = "Keys";
    t.fontFace = "MS Shell Dlg";
    t.fontSize = 8;
    t.controls = std::move(controls);
    hwnd_ = CreateDialogIndirectParam(nullptr, t, nullptr, proc, 0);
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
    ole_ = GetDlgItem(hwnd_, 101);
    ASSERT_NE(ole_, nullptr);
    RECT area{};
    GetClientRect(ole_, &area);
    inner_ = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, area.right, area.bottom, ole_, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(inner_, nullptr);
    ASSERT_TRUE(dialog_.Attach(hwnd_));
    container_ = std::make_unique<CZebCommonOleCtrlContainer>(&dialog_);
    dialog_.m_pCtrlCont = container_.get();
    site_ = new COleControlSite(container_.get());
    site_->m_hWnd = ole_;
    container_->m_siteMap[ole_] = site_;
    ASSERT_TRUE(platform::ui::UserActivate(hwnd_));
  }
  void TearDown() override {
    if (container_) container_->m_siteMap.clear();
    if (site_ != nullptr) site_->InternalRelease();
    dialog_.m_pCtrlCont = nullptr;
    if (dialog_.m_hWnd != nullptr) dialog_.Detach();
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    container_.reset();
  }
  // The loop's routing of what the user's input posts: until `pred` holds (10 s at most; waiting,
  // the toolkit runs its timers), or, without one, what is there now.
  bool Pump(const std::function<bool()>& pred) {
    CZebCommonOccManager* manager = CZebCommonOccManager::GetCommonZEBOccManager();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    constexpr UINT_PTR kTick = 77;
    SetTimer(hwnd_, kTick, 20, nullptr);
    MSG m;
    for (;;) {
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (!manager->IsDialogMessage(&dialog_, &m)) {
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
      }
      if (!pred || pred() || std::chrono::steady_clock::now() >= end) break;
      WaitMessage();
    }
    KillTimer(hwnd_, kTick);
    return !pred || pred();
  }

  HWND hwnd_ = nullptr, ole_ = nullptr, inner_ = nullptr;
  CWnd dialog_;
  std::unique_ptr<CZebCommonOleCtrlContainer> container_;
  COleControlSite* site_ = nullptr;
};

// The user's Tab from an edit inside an OLE control goes to the tab item after the control (and
// Shift+Tab to the one before it); an arrow moves onto an OLE control of the group.
TEST_F(ZebContainerDialog, TabAndArrowsWalkFromInsideAnOleControl) {
  ASSERT_NO_FATAL_FAILURE(
      Open({{100, "Button", "First", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 5, 5, 40, 14},
            {101, "Static", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 50, 5, 80, 14},
            {102, "Button", "Last", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 140, 5, 40, 14}},
           &QuietDialogProc));
  HWND first = GetDlgItem(hwnd_, 100), last = GetDlgItem(hwnd_, 102);
  for (bool shift : {false, true}) {
    ASSERT_TRUE(platform::ui::UserClick(inner_, POINT{5, 5}));
    ASSERT_TRUE(Pump([&] { return GetFocus() == inner_; }));
    ASSERT_TRUE(platform::ui::UserKey(inner_, VK_TAB, shift));
    EXPECT_TRUE(Pump([&] { return GetFocus() == (shift ? first : last); })) << (shift ? "Shift+Tab" : "Tab");
  }
  // The right arrow on the first button: the OLE control is the next of its group.
  SetFocus(first);
  MSG right{first, WM_KEYDOWN, VK_RIGHT, 0, 0, {}};
  EXPECT_TRUE(CZebCommonOccManager::GetCommonZEBOccManager()->IsDialogMessage(&dialog_, &right));
  EXPECT_EQ(GetFocus(), ole_);
}

// The user's Alt+key in a dialog with an OLE control: the control's own mnemonic and a label's
// before it reach the control as its mnemonic (and type nothing into the edit that has the
// focus); a button's mnemonic presses the button; Alt alone does nothing.
TEST_F(ZebContainerDialog, AltKeyMnemonicsFromTheKeyboard) {
  g_zebMnemonicCommands.clear();
  ASSERT_NO_FATAL_FAILURE(
      Open({{100, "Button", "First", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 5, 5, 40, 14},
            {103, "Static", "&Value:", WS_CHILD | WS_VISIBLE, 0, 50, 5, 30, 14},
            {101, "Static", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 85, 5, 80, 14},
            {102, "Button", "&Last", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 170, 5, 40, 14}},
           &MnemonicDialogProc));
  HWND first = GetDlgItem(hwnd_, 100);
  auto* control = new MnemonicControl;
  ASSERT_EQ(control->ExternalQueryInterface(&IID_IOleObject, reinterpret_cast<void**>(&site_->m_pObject)), S_OK);
  control->InternalRelease();  // the site holds the control
  site_->GetControlInfo();
  using Heard = std::vector<std::pair<UINT, WPARAM>>;
  constexpr UINT kSysChar = 0x0106;

  // The control's own mnemonic, with the focus on a button before it.
  ASSERT_TRUE(platform::ui::UserClick(first, POINT{5, 5}));
  ASSERT_TRUE(Pump([&] { return GetFocus() == first; }));
  ASSERT_TRUE(platform::ui::UserAltKey(first, 'M'));
  EXPECT_TRUE(Pump([&] { return !control->heard.empty(); }));
  EXPECT_EQ(control->heard, (Heard{{kSysChar, 'm'}}));

  // The label's mnemonic names the control after it; the edit with the focus types nothing.
  ASSERT_TRUE(platform::ui::UserClick(inner_, POINT{5, 5}));
  ASSERT_TRUE(Pump([&] { return GetFocus() == inner_; }));
  ASSERT_TRUE(platform::ui::UserAltKey(inner_, 'V'));
  EXPECT_TRUE(Pump([&] { return control->heard.size() == 2; }));
  EXPECT_EQ(control->heard, (Heard{{kSysChar, 'm'}, {kSysChar, 'v'}}));
  EXPECT_EQ(GetWindowTextLength(inner_), 0);

  // Alt alone: no mnemonic, no command, the focus stays.
  g_zebMnemonicCommands.clear();
  ASSERT_TRUE(platform::ui::UserAltKey(inner_, VK_MENU));
  Pump(nullptr);
  EXPECT_EQ(control->heard.size(), 2u);
  EXPECT_TRUE(g_zebMnemonicCommands.empty());
  EXPECT_EQ(GetFocus(), inner_);

  // A button's mnemonic presses the button.
  ASSERT_TRUE(platform::ui::UserAltKey(inner_, 'L'));
  EXPECT_TRUE(Pump([&] { return !g_zebMnemonicCommands.empty(); }));
  EXPECT_EQ(g_zebMnemonicCommands, std::vector<UINT>{102});
  EXPECT_EQ(control->heard.size(), 2u);
}

}  // namespace
