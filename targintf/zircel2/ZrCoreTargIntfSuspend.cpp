// The second-generation core target interface: peripheral suspend handling. The configuration
// is built at initialisation from the core description's "Suspend" modules; the master core
// writes it into the target at every start, break, poll and halted reset.
#include <sstream>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "interfaces/ZEBHost.h"
#include "targintf/common/SuspendDlg.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"

namespace {

constexpr DWORD kZrSuspendHelpContext = 7000;

}  // namespace

BOOL CoZrCoreTargIntf::BuildSuspendCfg(CZEBQueryEntryWrapper& core, IUnknown* controllerInfo) {
  if (m_pSuspendCfg) m_pSuspendCfg->Clear();
  m_pSuspendCfg = nullptr;
  m_bSuspendEnabled = FALSE;
  std::string modules;
  if (!core.QueryStringEntry("Suspend", modules) || modules.empty()) return FALSE;
  // Register names resolve through the core description (its controller's register set), then
  // through a controller information object where one is attached.
  platform::ComPtr<IZEBCoreInfo> coreInfo;
  CZEBCoreInfoWrapper description;
  if (SUCCEEDED(m_pBase->GetCoreInfo(&coreInfo)) && coreInfo) description.Create(coreInfo.Get());
  platform::ComPtr<IZEBControllerInfo> registers;
  if (controllerInfo) controllerInfo->QueryInterface(IID_PPV_ARGS(&registers));
  auto resolve = [&](const std::string& reg, ULONG& address) {
    try {
      if (description.IsValid() && description.GetRegAddrFromName(reg.c_str(), address)) return true;
    } catch (const CZEBException&) {
    }
    return registers && registers->GetRegisterAddress(platform::Bstr(reg).Get(), &address) == S_OK;
  };
  CoSuspendCfg* created = nullptr;
  if (!CoSuspendCfg::CreateSuspendCfg(&created) || !created) return FALSE;
  platform::ComPtr<CoSuspendCfg> cfg;
  cfg.Attach(created);
  if (!cfg->Init(&m_suspendHandler, kZrSuspendHelpContext)) {
    cfg->Clear();
    return FALSE;
  }
  std::stringstream list(modules);
  for (std::string name; std::getline(list, name, ',');) {
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    name = name.substr(first, last - first + 1);
    if (m_bGtmCore && name == "GTM") continue;
    // The first generation suspends a module through its clock control register.
    const std::string reg = name + (IsFirstGeneration() ? "_CLC" : "_OCS");
    ULONG address = 0;
    if (resolve(reg, address))
      cfg->SetItemAddress(name.c_str(), address);
    else if (m_diag.GetLevel() > 9)
      m_diag.LevelPrintf(1, "Can't resolve address of register %s --> excluded from suspend handling !", reg.c_str());
  }
  // The saved choices: the target profile first, then the workspace.
  try {
    for (int which = 0; which < 2; ++which) {
      platform::ComPtr<DIZEBStorage> storage;
      const HRESULT hr = which == 0 ? m_pBase->GetTargetProfile(&storage) : m_pBase->GetWorkspaceStorage(&storage);
      CZEBStorageWrapper root, key;
      if (hr == S_OK && storage && root.Create(storage.Get()) && root.OpenKey("Suspend", 0, key)) cfg->Load(key);
    }
  } catch (...) {
  }
  m_pSuspendCfg = cfg;
  m_bSuspendEnabled = TRUE;
  return TRUE;
}

// A controller that lists a core of the "GTM" core family debugs its GTM as a core of its own;
// the cores' suspend configuration then leaves the module out.
BOOL CoZrCoreTargIntf::HasGtmCore(CZEBMcuInfoWrapper& mcu) {
  try {
    const ULONG count = mcu.GetNumOfCores();
    for (ULONG i = 0; i < count; ++i) {
      platform::ComPtr<IZEBCoreInfo> entry;
      CZEBCoreInfoWrapper core;
      if (!mcu.GetCoreInfo(i, &entry) || !entry || !core.Create(entry.Get())) continue;
      std::string family;
      core.GetFamily(family);
      if (family == "GTM") return TRUE;
    }
  } catch (...) {
  }
  return FALSE;
}

BOOL CoZrCoreTargIntf::UpdateSuspendHandling() {
  if (!m_bSuspendEnabled) return TRUE;
  if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Update suspend handling");
  if (!m_pPort || !m_pPort->ApplySuspend(1, m_pSuspendCfg.Get())) return FALSE;
  if (IsFirstGeneration()) return TRUE;
  PortWrite(1, 3, 0xF0000420, 0x100, 0x100);
  PortWrite(1, 3, 0xF0000498, 2, 2);
  PortWrite(1, 3, 0xF0000494, 1, 1);
  if (Setup() && Setup()->m_suspendSlaveCores.GetItemValue()) PortWrite(1, 3, 0xF0000494, 6, 6);
  return TRUE;
}

HRESULT CoZrCoreTargIntf::ShowSuspendDialog(HWND parent) {
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return E_FAIL;
  platform::ComPtr<CoSuspendCfg> cfg = m_pSuspendCfg;
  m_pBase->EndTargetAccess();
  if (!cfg) return E_FAIL;
  // The framework's suspend dialog (template 201 of the module's resources).
  CSuspendDlg::Install();
  BOOL changed = FALSE;
  const HRESULT hr = cfg->ShowDialog(parent, &changed);
  if (changed && m_pBase->BeginTargetAccess() == S_OK) {
    HRESULT update = S_OK;
    try {
      if (IsMasterCore()) UpdateSuspendHandling();
    } catch (...) {
      update = E_UNEXPECTED;
    }
    m_pBase->EndTargetAccess();
    if (update != S_OK) return update;
  }
  return hr;
}

BOOL CoZrCoreTargIntf::CZrSuspendHandler::CanApply(CoSuspendCfg&) {
  return m_owner.m_pBase && m_owner.m_pBase->IsDisconnected() == S_FALSE;
}

BOOL CoZrCoreTargIntf::CZrSuspendHandler::Apply(CoSuspendCfg&) {
  if (!m_owner.m_pBase || m_owner.m_pBase->BeginTargetCommand() != S_OK) return FALSE;
  BOOL ok = FALSE;
  try {
    ok = m_owner.UpdateSuspendHandling();
  } catch (...) {
    ok = FALSE;
  }
  m_owner.m_pBase->EndTargetCommand();
  return ok;
}
