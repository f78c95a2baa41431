// The server's options and configuration parameters: seven option words and "SCRIPTISRUNNING"
// of its own; every other name goes to the component setup of the target interface.
#include <strings.h>

#include "components/korvan/Korvan.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/KorvanHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/ZEBCompSetupWrapper.h"
#include "interfaces/ZEBTargIntf.h"
#include "platform/core/Text.h"

namespace {

constexpr const char* kScriptIsRunning = "SCRIPTISRUNNING";

using korvan::Deref;

// The setup object of a target interface: the one its automation interface hands out (the
// target interface itself serves no DIZEBCompSetup). Null when it gives none.
platform::ComPtr<IUnknown> KorvanTargetSetupObject(IUnknown* target) {
  platform::ComPtr<DIZEBTargIntf> automation;
  platform::ComPtr<IUnknown> setup;
  if (target &&
      SUCCEEDED(target->QueryInterface(platform::IidOf<DIZEBTargIntf>(), reinterpret_cast<void**>(&automation))) &&
      automation && FAILED(automation->GetCompSetup(&setup)))
    setup = nullptr;
  return setup;
}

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

// A parameter of the target interface's component setup, read (put null) or written. The
// setup object answers a name it does not know with E_INVALIDARG and a value it refuses with
// FALSE. Nothing is stored: the value holds while the target interface lives.
HRESULT CoKorvan::TargetSetupParam(const std::string& name, VARIANT& value, const VARIANT* put) {
  try {
    const platform::ComPtr<IUnknown> object =
        KorvanTargetSetupObject(m_flashIntf ? m_flashIntf->GetTargetInterface() : nullptr);
    CZEBCompSetupWrapper setup;
    if (!object || !setup.Attach(object.Get())) ThrowZEBException(E_NOINTERFACE, nullptr, nullptr);
    setup.AdviseEvents();
    if (put) {
      const BOOL done = setup.SetConfigParam(name.c_str(), *put);
      setup.UnadviseEvents();
      return done ? S_OK : Report(KE_SERVER_INVALID_CONFIG_VALUE, E_FAIL, name.c_str());
    }
    platform::Variant read = setup.GetConfigParam(name.c_str());
    setup.UnadviseEvents();
    VariantClear(&value);
    read.Detach(&value);
    return S_OK;
  } catch (const CZEBException& e) {
    const HRESULT hr = ZEBResultOfException(e);
    if (hr == E_NOTIMPL || hr == E_NOINTERFACE || hr == E_INVALIDARG)
      return Report(KE_SERVER_UNKNOWN_CONFIG_PARAM, E_FAIL, name.c_str());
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
