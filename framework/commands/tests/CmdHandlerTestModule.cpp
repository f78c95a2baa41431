// A component library with command handlers in their COM face, for the tests of the handler
// base: a handler with a map of every kind of entry, one of the null group and one whose map
// is empty.
#include "framework/commands/BasicOleTarCmdHndlIntfImpl.h"
#include "framework/commands/BasicOleTarCmdObjContainerImpl.h"
#include "framework/commands/tests/CmdHandlerTestModule.h"
#include "platform/resources/Resources.h"

namespace {

constexpr tagGUIInitOrderEntry kPhase0 = tagGUIInitOrderEntry(0);

class CTestCmds : public CBasicOleTarCmdHndl {
 public:
  CTestCmds() {
    m_nMRUCmdId = kCmdRecentFiles;
    InitObjMap(FALSE);
  }
  HRESULT OnFirst(CVariantArray& in, CVariantArray& out) {
    std::string text;
    if (in.GetSize() > 0 && in[0].GetString(text) && text == "decline") return OLECMDERR_E_UNKNOWNGROUP;
    if (out.GetSize() > 0) out[0] = "first";
    return S_OK;
  }
  HRESULT OnSecond(CVariantArray& in, CVariantArray& out) {
    // Fresh lists: the input is the caller's again.
    std::string text;
    if (out.GetSize() > 0) out[0] = in.GetSize() > 0 && in[0].GetString(text) ? ("second after " + text).c_str() : "second";
    return S_OK;
  }
  HRESULT OnNothing(CVariantArray&, CVariantArray&) { return S_OK; }
  HRESULT OnFails(CVariantArray&, CVariantArray&) { return E_ACCESSDENIED; }
  HRESULT OnEntry(const tagOleCommandTargetHandlerEntry* entry, CVariantArray&, CVariantArray& out) {
    if (out.GetSize() > 0) out[0] = static_cast<long>(entry->nCmdId);
    return S_OK;
  }
  HRESULT OnTwoLists(CVariantArray&, CVariantArray& out) {
    if (out.GetSize() > 0) out[0] = "two lists";
    return S_OK;
  }
  HRESULT OnConfigure(CVariantArray& in, CVariantArray&) {
    m_check = static_cast<long>(in[0]);
    m_text = static_cast<const char*>(in[1]);
    return S_OK;
  }
  void DoUpdate(DWORD id) override {
    CBasicOleTarCmdHndl::DoUpdate(id);
    if (id == kCmdConnected) {
      SetCheck(m_check);
      SetText(m_text.c_str());
    }
  }
  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &CMDGROUP_CmdTest; }

  static const tagOleCommandTargetHandlerEntry kMap[];

 private:
  int m_check = 0;
  std::string m_text;
};

const tagOleCommandTargetHandlerEntry CTestCmds::kMap[] = {
    // 0: a command item in menu and toolbar category 3
    {kCmdDuplicate, &CTestCmds::OnFirst, 100, 3, 3, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, kPhase0},
    // 1: the same command, a pure command
    {kCmdDuplicate, &CTestCmds::OnSecond, -1, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, kPhase0},
    // 2: menu 6 only, with a separator; needs the connection
    {kCmdConnected, &CTestCmds::OnNothing, 101, 6, -1, nullptr, nullptr, 1, nullptr, nullptr, nullptr, 1, kPhase0},
    // 3: the entry form
    {kCmdEntryForm, &CTestCmds::OnEntry, -1, -1, -1, nullptr, nullptr, 0, nullptr, OLECMDTARHNDLINDFNC_MARKER,
     nullptr, 0, kPhase0},
    // 4: a script resource with a named type
    {kCmdScriptHtml, &CTestCmds::OnNothing, 101, -1, -1, nullptr, nullptr, 0, "CmdTestView", "DefaultHtml", "HTML",
     0, kPhase0},
    // 5: phase 1, menu 2 and toolbar 5
    {kCmdPhaseOne, &CTestCmds::OnNothing, 102, 2, 5, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
     tagGUIInitOrderEntry(1)},
    // 6: phase 2, menu 7
    {kCmdPhaseTwo, &CTestCmds::OnFails, 103, 7, -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
     tagGUIInitOrderEntry(2)},
    // 7: the marker with a script view server: the two-list form
    {kCmdMarkerScript, &CTestCmds::OnTwoLists, -1, -1, -1, nullptr, nullptr, 0, "CmdTestView",
     OLECMDTARHNDLINDFNC_MARKER, nullptr, 0, kPhase0},
    // 8: a script resource with an integer type
    {kCmdScriptData, &CTestCmds::OnNothing, 102, -1, -1, nullptr, nullptr, 0, "CmdTestView", "DefaultData",
     MAKEINTRESOURCE(10), 0, kPhase0},
    {kCmdResource, &CTestCmds::OnResourceStream, -1, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
     kPhase0},
    {kCmdConfigure, &CTestCmds::OnConfigure, -1, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, kPhase0},
    {kCmdRecentFiles, &CTestCmds::OnNothing, -1, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, kPhase0},
    OLECMDTAR_END_ENTRY};

// The group GUID_NULL: queries without a group reach it.
class CNullGroupCmds : public CBasicOleTarCmdHndl {
 public:
  CNullGroupCmds() { InitObjMap(FALSE); }
  HRESULT OnOne(CVariantArray&, CVariantArray&) { return S_OK; }
  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &GUID_NULL; }
  static const tagOleCommandTargetHandlerEntry kMap[];
};
const tagOleCommandTargetHandlerEntry CNullGroupCmds::kMap[] = {
    {1, &CNullGroupCmds::OnOne, -1, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, kPhase0},
    OLECMDTAR_END_ENTRY};

// A map whose first entry ends it.
class CEmptyMapCmds : public CBasicOleTarCmdHndl {
 public:
  CEmptyMapCmds() { InitObjMap(FALSE); }
  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &CMDGROUP_CmdTest; }
  static const tagOleCommandTargetHandlerEntry kMap[];
};
const tagOleCommandTargetHandlerEntry CEmptyMapCmds::kMap[] = {OLECMDTAR_END_ENTRY};

// A control that cannot be loaded.
class CNoLoadCtrl : public CBasicGUICtrlHndl {
 public:
  BOOL CanCtrlLoaded() override { return FALSE; }
};

const tagOleGuiCtrlEntry kCtrlTable[] = {
    {200, 4, 120, &CLSID_CmdTestContainer, nullptr},
    {200, 5, 80, &CLSID_CmdTestContainer, &CBasicGUICtrlHndlIntfImpl<CNoLoadCtrl>::CreateInstance},
    {201, 6, 60, &CLSID_CmdTestHandlers, nullptr},
    {0, -1, 0, nullptr, nullptr},
};

// The container of the library, with its GUI controls.
class CTestContainer : public CZebBasicOleTarCmdObjContainerImpl<> {
 public:
  HRESULT FinalConstruct() { return AddGUICtrlItems(kCtrlTable); }
};

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_CmdTestContainer,
     .progId = kCmdTestContainer,
     .description = "KRV Command Test Container",
     .create = platform::CreatorOf<CTestContainer>},
    {.clsid = CLSID_CmdTestHandlers,
     .progId = kCmdTestHandlers,
     .versionIndependentProgId = "KRV.CmdTestHandlers",
     .description = "KRV Command Test Handlers",
     .create = platform::CreatorOf<CBasicOleTarCmdHndlIntfImpl<CTestCmds>>},
    {.clsid = CLSID_CmdTestNullGroup,
     .progId = kCmdTestNullGroup,
     .description = "KRV Command Test Null Group",
     .create = platform::CreatorOf<CBasicOleTarCmdHndlIntfImpl<CNullGroupCmds>>},
    {.clsid = CLSID_CmdTestEmptyMap,
     .progId = kCmdTestEmptyMap,
     .description = "KRV Command Test Empty Map",
     .create = platform::CreatorOf<CBasicOleTarCmdHndlIntfImpl<CEmptyMapCmds>>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
