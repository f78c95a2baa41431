// The server's options and configuration parameters: seven option words and "SCRIPTISRUNNING"
// of its own; every other name goes to the component setup of the target interface.
#include <strings.h>

#include "components/korvan/Korvan.h"
#include "components/korvan/KorvanError.h"
#include "components/korvan/KorvanHelpers.h"
#include "components/korvan/ZEBCompSetupWrapper.h"
#include "framework/base/InstallPaths.h"
#include "framework/base/ZEBException.h"
#include "framework/base/ZEBStorageHandlerWrapper.h"
#include "platform/core/Text.h"

namespace {

constexpr const char* kScriptIsRunning = "SCRIPTISRUNNING";

using korvan::Deref;

}  // namespace

ULONG* CoKorvan::OptionWord(const char* name) {
  const struct {
    const char* name;
    ULONG* word;
  } options[] = {{"AutoStartProgAfterDownload", &m_autoStartProgAfterDownload},
                 {"AutoCloseExecCmdDialog", &m_autoCloseExecCmdDialog},
                 {"AllowOverwrite", &m_allowOverwrite},
                 {"IgnoreErrorsInHexFiles", &m_ignoreErrorsInHexFiles},
                 {"IgnoreReadMemErrors", &m_ignoreReadMemErrors},
                 {"IgnoreMappingErrors", &m_ignoreMappingErrors},
                 {"HideOnMulticoreLoad", &m_hideOnMulticoreLoad}};
  for (const auto& option : options)
    if (strcasecmp(option.name, name) == 0) return option.word;
  return nullptr;
}

// A parameter of the target interface's component setup, read (put null) or written.
HRESULT CoKorvan::TargetSetupParam(const std::string& name, VARIANT& value, const VARIANT* put) {
  try {
    IUnknown* target = m_flashIntf ? m_flashIntf->GetTargetInterface() : nullptr;
    CZEBCompSetupWrapper setup;
    if (!target || !setup.Attach(target)) ThrowZEBException(E_NOINTERFACE, nullptr, nullptr);
    setup.AdviseEvents();
    if (put) {
      const BOOL done = setup.SetConfigParam(name.c_str(), *put);
      setup.UnadviseEvents();
      return done ? S_OK : Fail(E_FAIL);
    }
    platform::Variant read = setup.GetConfigParam(name.c_str());
    setup.UnadviseEvents();
    VariantClear(&value);
    read.Detach(&value);
    return S_OK;
  } catch (const CZEBException& e) {
    const HRESULT hr = ZEBResultOfException(e);
    if (hr == E_NOTIMPL || hr == E_NOINTERFACE) return Report(KE_SERVER_UNKNOWN_CONFIG_PARAM, E_FAIL, name.c_str());
    return Fail(E_FAIL);
  }
}

HRESULT CoKorvan::GetConfigParam(BSTR name, VARIANT* value) {
  if (!value) return Fail(E_POINTER);
  const std::string text = name ? platform::BstrToUtf8(name) : std::string();
  if (strcasecmp(text.c_str(), kScriptIsRunning) == 0) {
    // Without the lock: a script host asks while an operation runs.
    VariantClear(value);
    value->vt = VT_BOOL;
    value->boolVal = static_cast<VARIANT_BOOL>(static_cast<SHORT>(m_scriptRunning.load() & 0xFFFF));
    return S_OK;
  }
  return Guarded(TRUE, [&]() -> HRESULT {
    platform::Variant work(*value);
    if (ULONG* word = OptionWord(text.c_str())) {
      work = platform::Variant(*word != 0);
    } else if (const HRESULT hr = TargetSetupParam(text, work, nullptr); FAILED(hr)) {
      return hr;
    }
    VariantClear(value);
    work.Detach(value);
    return S_OK;
  });
}

HRESULT CoKorvan::PutConfigParam(BSTR name, VARIANT value) {
  const std::string text = name ? platform::BstrToUtf8(name) : std::string();
  const VARIANT& given = Deref(value);
  if (strcasecmp(text.c_str(), kScriptIsRunning) == 0) {
    m_scriptRunning = given.uiVal;  // the 16-bit payload, whatever the type
    return S_OK;
  }
  return Guarded(TRUE, [&]() -> HRESULT {
    if (ULONG* word = OptionWord(text.c_str())) {
      if (given.vt == VT_BOOL)
        *word = given.boolVal ? 1 : 0;
      else if (given.vt == VT_I4)
        *word = given.lVal ? 1 : 0;
      else
        return Fail(E_INVALIDARG);
      return S_OK;
    }
    VARIANT unused;
    VariantInit(&unused);
    return TargetSetupParam(text, unused, &given);
  });
}

void CoKorvan::ReadOptions() {
  try {
    std::string folder;
    if (ZEBGetPersonalApplicationPath(folder) && !folder.empty()) {
      CZEBStorageHandlerWrapper handler;
      CZEBStorageWrapper root, key;
      const std::string ini = folder + (folder.back() == '/' ? "" : "/") + "zeb.ini";
      if (handler.Create() && handler.OpenFile(ZEBStorageIni, ini.c_str(), FALSE, TRUE, root) &&
          root.OpenKey("Korvan", FALSE, key) && key.IsValid()) {
        for (const char* option : {"AutoStartProgAfterDownload", "AutoCloseExecCmdDialog", "AllowOverwrite",
                                   "IgnoreErrorsInHexFiles", "IgnoreReadMemErrors", "IgnoreMappingErrors"})
          *OptionWord(option) = key.ReadFlag(option, 0) ? 1 : 0;
      }
    }
  } catch (...) {
  }
  try {
    CZEBStorageWrapper frontend;
    if (Workspace().IsValid() && Workspace().OpenKey("Frontend", FALSE, frontend) && frontend.IsValid())
      for (const char* option : {"AutoStartProgAfterDownload", "AutoCloseExecCmdDialog", "AllowOverwrite"})
        *OptionWord(option) = frontend.ReadFlag(option, 0) ? 1 : 0;
  } catch (...) {
  }
}

void CoKorvan::WriteFrontendOptions() {
  try {
    CZEBStorageWrapper frontend;
    if (!Workspace().OpenKey("Frontend", TRUE, frontend) || !frontend.IsValid()) return;
    for (const char* option : {"AutoStartProgAfterDownload", "AutoCloseExecCmdDialog", "AllowOverwrite"})
      frontend.WriteFlag(option, *OptionWord(option) ? 1 : 0);
  } catch (...) {
  }
}
