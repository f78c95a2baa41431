// CoZEBTargIntf: registers by name and register banks, the component setup, the target
// interface setup flow and the forwarding of the debug server's target-pattern events.
#include "components/targintf/TargIntfMessages.h"
#include "components/targintf/brp/OstrelxCtxObject.h"
#include "components/targintf/ZEBTargIntfObject.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/targdata/ControllerInfo.h"
#include "platform/core/Text.h"
#include "platform/win/CommonDialogs.h"

// ---------------------------------------------------------------- registers by name

BOOL CoZEBTargIntf::FindRegisterDescription(const std::string& name, CRegisterDescription& description) {
  // Turns a register name into address, space and width from the controller information. FALSE
  // means the name is unknown or there is no such information, and the description is then left as
  // it was.
  if (!m_pControllerInfo) return FALSE;
  CControllerInfo info;
  info.Init(m_pControllerInfo.Get());
  SpecialFunctionRegisterTag reg;
  // The plain name is tried first, then the name with the core's prefix: with core name "CORE1",
  // "PC" is looked up again as "CORE1_PC". An empty core name skips the second try.
  if (!info.SFRegister(name, reg) && (m_strCoreName.empty() || !info.SFRegister(m_strCoreName + "_" + name, reg)))
    return FALSE;
  // Only the first address entry is used. A register without entries keeps the address and space
  // the description came with, yet still counts as found.
  if (!reg.m_addressValues.empty()) {
    description.address = reg.m_addressValues[0].m_address;
    description.space = reg.m_addressValues[0].m_space;
  }
  description.width = reg.GetWidth();
  return TRUE;
}

// Common path of GetRegister and SetRegister. It tries the 16-bit context's image, then the
// family's access by name, then access through the description, and uses the first that applies.
HRESULT CoZEBTargIntf::RegisterAccess(LPCOLESTR name, VARIANT* value, bool write) {
  if (FAILED(BeginTargetCommand())) return E_FAIL;
  HRESULT hr;
  DWORD start = Ticks();
  const BOOL trace = m_diag.IsTraceLevel();
  try {
    // A null name stands for the program counter.
    const std::string text = name ? platform::Utf16ToUtf8(name) : std::string("PC");
    CRegisterDescription description;
    const BOOL described = FindRegisterDescription(text, description);
    // Without a description the 16-bit context answers the general purpose registers it holds
    // ("R0" to "R15") from its image, without the family.
    USHORT* cached = nullptr;
    // A description takes precedence over the image. On success MapName leaves cached pointing at
    // the register's word in the context, so the code below reads or changes the image directly.
    const bool inContext = !described && m_pOstrelxContext && m_pOstrelxContext->MapName(text.c_str(), &cached);
    if (trace) m_diag.Printf(write ? "SetRegister(%s)" : "GetRegister(%s)", text.c_str());
    // The clock is restarted here so that the lookup and the call line do not count towards the
    // access time.
    start = Ticks();
    if (inContext) {
      hr = S_OK;
      if (write) {
        platform::Variant number;
        // A value that cannot be converted leaves the image untouched. A larger number is cut to
        // its low 16 bits: 0x12345 is stored as 0x2345.
        if (FAILED(VariantChangeType(&number, value, 0, VT_UI4)))
          hr = E_INVALIDARG;
        else
          *cached = static_cast<USHORT>(number.ulVal & 0xFFFF);
      } else {
        VariantClear(value);
        AtlExt::GetVariantFromDword(*cached, *value);
      }
    } else if (m_pRegAccess) {
      // The family resolves the name itself here, so a register without a description can still be
      // reached.
      hr = write ? m_pRegAccess->SetRegister(text.c_str(), nullptr, *value)
                 : m_pRegAccess->GetRegister(text.c_str(), nullptr, value);
    } else if (!m_pMemAccess && !m_pMemAccessExt && !m_pRegAccess2) {
      // With no access interface at all the answer is E_NOTIMPL. If one exists but the name has no
      // description, it is E_FAIL, as there is no address to use.
      hr = E_NOTIMPL;
    } else if (!described) {
      hr = E_FAIL;
    } else {
      hr = DescribedRegisterAccess(description, value, write);
    }
    // Failures found before any access, such as a bad value, pass the connection check as well.
    // Their code survives only if that check does not answer FALSE.
    if (FAILED(hr) && !LostConnectionCheck(FALSE, TRUE)) hr = GetLastErrorCode();
    SetLastAccessTime(start);
    if (trace && m_diag.IsTraceLevel())
      m_diag.Printf("%s, Result: 0x%08X, Time: %d, State: %s", write ? "SetRegister" : "GetRegister",
                    static_cast<unsigned>(hr), static_cast<int>(Ticks() - start), CurrentStateText().c_str());
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  EndTargetCommand();
  AfterOperationCheck();
  return hr;
}

// Reads or writes a register by its described address. The access code is 1 for 8 bits, 2 for 16
// bits and 3 for any other width, which is handled as 32 bits.
HRESULT CoZEBTargIntf::DescribedRegisterAccess(const CRegisterDescription& description, VARIANT* value, bool write) {
  ULONG width = 3;
  VARTYPE type = VT_UI4;
  if (description.width == 8) {
    width = 1;
    type = VT_UI1;
  } else if (description.width == 16) {
    width = 2;
    type = VT_UI2;
  }
  // The register interface is used only when both address and space are known, 0xFFFFFFFF marking
  // an unknown one. Otherwise the memory interfaces are tried, m_pMemAccess before
  // m_pMemAccessExt.
  const bool byAddress = description.address != 0xFFFFFFFF && description.space != 0xFFFFFFFF;
  if (write) {
    platform::Variant number;
    if (FAILED(VariantChangeType(&number, value, 0, VT_UI4))) return E_INVALIDARG;
    ULONG word = number.ulVal;
    // Bits beyond the register's width are dropped, not refused: 0x1234 written to an 8-bit
    // register becomes 0x34.
    if (width == 1) word &= 0xFF;
    if (width == 2) word &= 0xFFFF;
    // A special register adds a flag to the width code, so a 16-bit one is written with
    // 0x20000002. Reads pass the bare width.
    const ULONG access = width + (description.special ? 0x20000000 : 0);
    if (byAddress && m_pRegAccess2) return m_pRegAccess2->WriteRegister(access, description.address, word);
    if (m_pMemAccess) return m_pMemAccess->WriteMem(access, description.address, word, 0xFFFFFFFF);
    if (m_pMemAccessExt) return m_pMemAccessExt->WriteMem(0, access, description.address, word, 0xFFFFFFFF);
    return E_NOTIMPL;
  }
  ULONG word = 0;
  HRESULT hr;
  if (byAddress && m_pRegAccess2)
    hr = m_pRegAccess2->ReadRegister(width, description.address, &word);
  else if (m_pMemAccess)
    hr = m_pMemAccess->ReadMem(width, description.address, &word);
  else if (m_pMemAccessExt)
    hr = m_pMemAccessExt->ReadMem(0, width, description.address, &word);
  else
    hr = E_NOTIMPL;
  // The caller's variant is replaced only after a successful read. It is cleared first to free
  // what it held, and the type is set afterwards because VariantClear resets it to empty.
  if (SUCCEEDED(hr)) {
    VariantClear(value);
    value->vt = type;
    if (type == VT_UI1)
      value->bVal = static_cast<BYTE>(word);
    else if (type == VT_UI2)
      value->uiVal = static_cast<USHORT>(word);
    else
      value->ulVal = word;
  }
  return hr;
}

HRESULT CoZEBTargIntf::GetRegister(LPCOLESTR name, VARIANT* value) {
  // Checked here because the read path writes through the pointer. SetRegister passes the address
  // of its own argument, which cannot be null.
  if (!value) return E_POINTER;
  return RegisterAccess(name, value, false);
}

HRESULT CoZEBTargIntf::SetRegister(LPCOLESTR name, VARIANT value) { return RegisterAccess(name, &value, true); }

// ---------------------------------------------------------------- register banks

std::function<void()> CoZEBTargIntf::RecordBankError(UINT id, LONG bank) {
  // Like RecordError, but the message also names the bank. Both values are copied, so the function
  // does not depend on the caller's variables.
  return [this, id, bank] { m_diag.FormatResourceError(id, E_FAIL, 0, static_cast<int>(bank)); };
}

// The register banks of the 16-bit core's second version: the current bank (bits 8 and 9 of the
// status word) is the copy of the general purpose registers in the context's image; the others
// are on the target, reached through the family.
HRESULT CoZEBTargIntf::GetRegBank(LONG* bank) {
  if (!bank) return Fail(E_POINTER);
  return RunTargetOperation("GetRegBank()", "GetRegBank", RecordError(IDS_TI_GET_REG_BANK_FAILED),
                            [&]() -> HRESULT {
                              // The answer comes from the context alone, so the family's bank
                              // interface is not needed to ask for the current bank.
                              if (!m_pOstrelxContext) return E_NOTIMPL;
                              *bank = static_cast<LONG>(m_pOstrelxContext->GetCurrentRegBank());
                              return S_OK;
                            },
                            [bank] { return platform::Format(", Bank: %d", static_cast<int>(*bank)); });
}

HRESULT CoZEBTargIntf::ReadRegBank(LONG bank, USHORT* words) {
  // Banks 0, 2 and 3 are accepted; 1 and everything else is refused before the bracket is opened.
  if (bank != 0 && bank != 2 && bank != 3) return Fail(E_INVALIDARG);
  if (!words) return Fail(E_POINTER);
  return RunTargetOperation(platform::Format("ReadRegBank(Bank: %d)", static_cast<int>(bank)), "ReadRegBank",
                            RecordBankError(IDS_TI_READ_REG_BANK_FAILED, bank), [&]() -> HRESULT {
                              CoOstrelxCtxObject* context = m_pOstrelxContext.Get();
                              // The family interface is required even when the image could answer,
                              // so a family without banks returns E_NOTIMPL for each of them.
                              if (!m_pOv2RegBank || !context) return E_NOTIMPL;
                              // The current bank must come from the image, which may hold register
                              // values changed by RegisterAccess, as that writes only to the
                              // image.
                              if (static_cast<ULONG>(bank) == context->GetCurrentRegBank()) {
                                context->CopyGprsOut(words);
                                return S_OK;
                              }
                              return m_pOv2RegBank->ReadRegBank(bank, words);
                            });
}

HRESULT CoZEBTargIntf::WriteRegBank(LONG bank, const USHORT* words) {
  if (bank != 0 && bank != 2 && bank != 3) return Fail(E_INVALIDARG);
  if (!words) return Fail(E_POINTER);
  return RunTargetOperation(platform::Format("WriteRegBank(Bank: %d)", static_cast<int>(bank)), "WriteRegBank",
                            RecordBankError(IDS_TI_WRITE_REG_BANK_FAILED, bank), [&]() -> HRESULT {
                              if (!m_pOv2RegBank) return E_NOTIMPL;
                              // The target is written first and the image follows only on success,
                              // so a refused write does not leave the image with the new words.
                              // Without a context the target is still written.
                              const HRESULT hr = m_pOv2RegBank->WriteRegBank(bank, words);
                              CoOstrelxCtxObject* context = m_pOstrelxContext.Get();
                              if (SUCCEEDED(hr) && context && static_cast<ULONG>(bank) == context->GetCurrentRegBank())
                                context->CopyGprsIn(words);
                              return hr;
                            });
}

// ---------------------------------------------------------------- the component setup

namespace {

// The storage operations reach the component's setup hook, which this target interface does
// not have.
HRESULT SetupStorageCall(IUnknown* storage) {
  // Either storage interface is enough to pass the check, and an object with neither gives E_FAIL.
  // The pointer is used at once, so callers must test it for null first.
  platform::ComPtr<IStorage> ole;
  platform::ComPtr<DIZEBStorage> node;
  if (FAILED(storage->QueryInterface(IID_PPV_ARGS(&ole))) && FAILED(storage->QueryInterface(IID_PPV_ARGS(&node))))
    return E_FAIL;
  return E_NOTIMPL;
}

}  // namespace

HRESULT CoZEBTargIntf::Load(IUnknown* storage) {
  return GuardedCall(TRUE, [&] { return storage ? SetupStorageCall(storage) : E_POINTER; });
}

HRESULT CoZEBTargIntf::Save(IUnknown* storage, LONG* flag) {
  // The flag pointer is only tested for null; nothing is written to it.
  return GuardedCall(TRUE, [&] { return storage && flag ? SetupStorageCall(storage) : E_POINTER; });
}

HRESULT CoZEBTargIntf::LoadDefaults(IUnknown* storage) {
  return GuardedCall(TRUE, [&] { return storage ? SetupStorageCall(storage) : E_POINTER; });
}

HRESULT CoZEBTargIntf::QuerySetup(IUnknown* storage, LONG, LONG* result) {
  // The result is required but left unset, as the storage call ends in E_FAIL or E_NOTIMPL.
  return GuardedCall(TRUE, [&] { return storage && result ? SetupStorageCall(storage) : E_POINTER; });
}

HRESULT CoZEBTargIntf::GetSetupValue(BSTR name, VARIANT* value) {
  return GuardedCall(TRUE, [&] {
    // The value pointer is tested before the name, so with both null the answer is E_POINTER. A
    // null name alone gives E_OUTOFMEMORY.
    if (!value) return E_POINTER;
    if (!name) return E_OUTOFMEMORY;
    const std::string text = platform::BstrToUtf8(name);
    return m_pSetupValue ? m_pSetupValue->GetSetupValue(text.c_str(), value) : E_NOTIMPL;
  });
}

HRESULT CoZEBTargIntf::SetSetupValue(BSTR name, LONG a, LONG b, LONG c, LONG d) {
  return GuardedCall(TRUE, [&] {
    if (!name) return E_OUTOFMEMORY;
    const std::string text = platform::BstrToUtf8(name);
    return m_pSetupValue ? m_pSetupValue->SetSetupValue(text.c_str(), a, b, c, d) : E_NOTIMPL;
  });
}

// ---------------------------------------------------------------- the target interface setup

HRESULT CoZEBTargIntf::ShowSetupDlg(HWND parent, LONG noNotify, LONG save, LONG* changed) {
  HRESULT hr;
  try {
    hr = ShowTargetSetup(parent, noNotify, save);
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  // Only S_OK counts as changed. Another success code, such as S_FALSE from the dialog, gives 0
  // here while still being returned to the caller.
  if (changed) *changed = hr == S_OK ? 1 : 0;
  return hr;
}

// Works in three stages: prepare under the call lock, show the dialog without it, then take the
// lock again to apply, save and notify. A result other than S_OK from the first two ends the flow
// with nothing applied.
HRESULT CoZEBTargIntf::ShowTargetSetup(HWND parent, LONG noNotify, LONG save) {
  if (!m_pCompSetupDlg) return E_NOTIMPL;
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  // In connect state 0 the debug server is not notified, whatever the caller asked. m_bSaveAlways
  // forces saving and thereby also skips the question below.
  if (m_nConnectState == 0) noNotify = 1;
  if (m_bSaveAlways) save = 1;
  HRESULT hr;
  try {
    hr = m_pCompSetupDlg->PrepareSetup(parent);
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  LeaveCallLock();
  if (hr != S_OK) return hr;

  // The family's dialog runs without the call lock.
  bool store = true;
  try {
    hr = m_pCompSetupDlg->ShowSetup(parent);
    // The user is asked only if saving was not already requested. Answering no just prevents the
    // save; the new setup is still applied.
    if (hr == S_OK && !save) {
      if (ZEBMessageBox(IDS_TI_SAVE_SETUP_QUESTION, MB_YESNO | MB_ICONQUESTION, nullptr, nullptr) == IDYES)
        save = 1;
      else
        store = false;
    }
    // A profile that cannot be written cancels the save after a message, but the setup still takes
    // effect.
    if (store && save && m_targetProfile.IsValid() && !m_targetProfile.IsFileWritable()) {
      ZEBMessageBox(IDS_TI_SETUP_READ_ONLY, MB_OK | MB_ICONERROR, nullptr, nullptr);
      save = 0;
    }
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  if (hr != S_OK) return hr;

  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  try {
    // The family receives the structure by address and can set apply to 0, which suppresses the
    // notification. Saving does not depend on that answer.
    tagTargIntfSetupApply apply{1, noNotify, save};
    m_pCompSetupDlg->ApplySetup(&apply);
    if (apply.apply == 0) noNotify = 1;
    if (save && m_targetProfile.IsValid()) {
      platform::ComPtr<DIZEBStorage> node;
      // A profile object without the DIZEBStorage interface is passed over silently, and the
      // result stays S_OK.
      if (IUnknown* unknown = m_targetProfile.GetUnknown();
          unknown && SUCCEEDED(unknown->QueryInterface(IID_PPV_ARGS(&node))) && node)
        m_pCompSetupDlg->SaveSetup(node.Get());
    }
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  // A separate try lets the notification go out even if applying or saving threw, and ensures the
  // lock is released after an exception here. The notification runs while the lock is still held.
  try {
    if (!noNotify && DebugServer()) NotifyDebugServer();
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  LeaveCallLock();
  return hr;
}

// ---------------------------------------------------------------- target-pattern events

void CoZEBTargIntf::CMyPatternSink::OnPatternEnd(UINT, UINT) {
  // The pattern sink passes the end event to the owner's download events, if there are any.
  // Exceptions stop here so that they do not reach the source of the event.
  try {
    if (m_owner.m_pDownloadEvents) m_owner.m_pDownloadEvents->OnPatternStop();
  } catch (...) {
  }
}

void CoZEBTargIntf::CMyPatternSink::OnPatternStart(UINT) {
  // Guarded in the same way as the end event; the argument is not passed on.
  try {
    if (m_owner.m_pDownloadEvents) m_owner.m_pDownloadEvents->OnPatternStart();
  } catch (...) {
  }
}
