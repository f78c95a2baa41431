/*
 * Carries automation calls over to the attached script. A method checks its out pointer first,
 * then hands its work as a lambda to Run, which executes it under the object's recursive lock.
 * Text goes in as UTF-8 and comes back as a newly allocated BSTR. A refusal or a negative answer
 * is S_FALSE with the out value still set, so a caller that tests only SUCCEEDED must also look at
 * that value. Operations that alter the script call its OnChanged before the lock is released.
 */
#include "targintf/common/ZEBInitScript.h"

#include <mutex>

#include "platform/core/Text.h"
#include "targintf/common/InitScriptBase.h"

KRV_DISPATCH_TABLE(DIZEBInitScript) {
  using D = DIZEBInitScript;
  // Id 0 is the standard DISPID_VALUE, which makes Item the default member. The Reserved methods
  // have no entry, hence gaps such as 13 to 15.
  static const platform::DispatchTable table{platform::DispGet("Item", 0, &D::Item),
                                             platform::DispGet("Name", 8, &D::Name),
                                             platform::DispMethod("Clear", 9, &D::Clear),
                                             platform::DispMethod("AddLine", 10, &D::AddLine),
                                             platform::DispGet("Count", 11, &D::Count),
                                             platform::DispMethod("Line", 12, &D::Line),
                                             platform::DispMethod("CheckScript", 16, &D::CheckScript),
                                             platform::DispMethod("CheckLine", 17, &D::CheckLine),
                                             platform::DispMethod("GetText", 19, &D::GetText),
                                             platform::DispMethod("SetText", 20, &D::SetText),
                                             platform::DispGet("IsCmdList", 25, &D::IsCmdList),
                                             platform::DispMethod("ConvertToScript", 26, &D::ConvertToScript)};
  return table;
}

HRESULT CoZEBInitScript::CreateFor(CInitScriptBase* script, CoZEBInitScript** object) {
  const HRESULT hr = platform::CreateInstance(object);
  if (SUCCEEDED(hr)) (*object)->Attach(script);
  return hr;
}

void CoZEBInitScript::Attach(CInitScriptBase* script) {
  // Run holds the same lock for a whole operation, so a detach from another thread returns only
  // once no operation is using the script. On the thread already inside an operation it does not
  // wait.
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  m_pScript = script;
}

template <class F>
HRESULT CoZEBInitScript::Run(F&& body) {
  // The lock is taken inside the try, so that no C++ exception, not even one from locking, crosses
  // the COM boundary.
  try {
    std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
    // Read under the lock, so the pointer cannot change during body. When detached, body does not
    // run and the caller's out value stays as it was.
    return m_pScript ? body(*m_pScript) : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoZEBInitScript::Name(BSTR* name) {
  if (!name) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    *name = platform::AllocBstr(script.GetScriptName());
    return S_OK;
  });
}

HRESULT CoZEBInitScript::Clear() {
  return Run([&](CInitScriptBase& script) {
    script.Clear();
    script.OnChanged();
    return S_OK;
  });
}

HRESULT CoZEBInitScript::AddLine(BSTR line, VARIANT_BOOL* added) {
  if (!added) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    const std::string text = platform::BstrToUtf8(line);
    *added = VARIANT_FALSE;
    // The refusal comes before any change, so OnChanged is not called.
    if (!script.CheckLine(text)) return S_FALSE;
    // Only PrepareLine's answer counts here; the text it puts into command is not used.
    std::string command;
    // A blank or comment line is acceptable but has no place in a command list.
    if (script.IsCmdListMode() && !CInitScriptBase::PrepareLine(text, command)) {
      *added = VARIANT_TRUE;
      // Reported as added although the script is untouched, hence no OnChanged.
      return S_OK;
    }
    if (!script.AddLine(text)) return S_FALSE;
    script.OnChanged();
    *added = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoZEBInitScript::Count(LONG* count) {
  if (!count) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    *count = script.GetLineCount();
    return S_OK;
  });
}

HRESULT CoZEBInitScript::Line(LONG index, BSTR* text) {
  if (!text) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    std::string line;
    // An index without a line gives an empty string and S_FALSE.
    const BOOL found = script.GetLine(index, line);
    *text = platform::AllocBstr(found ? line : std::string());
    return found ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBInitScript::CheckScript(LONG* errors) {
  if (!errors) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    int failed = 0;
    // The error count is handed out in both cases; S_FALSE marks a script that did not pass.
    const BOOL clean = script.CheckScript(failed);
    *errors = failed;
    return clean ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBInitScript::CheckLine(BSTR line, VARIANT_BOOL* valid) {
  if (!valid) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    const BOOL ok = script.CheckLine(platform::BstrToUtf8(line));
    *valid = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return ok ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBInitScript::GetText(BSTR* text) {
  if (!text) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    std::string all;
    script.GetText(all, FALSE);
    *text = platform::AllocBstr(all);
    return S_OK;
  });
}

HRESULT CoZEBInitScript::SetText(BSTR text, VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    const BOOL ok = script.SetText(platform::BstrToUtf8(text), FALSE);
    // A refused text has replaced the content too (the lines before the faulty one).
    script.OnChanged();
    *done = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return ok ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBInitScript::IsCmdList(VARIANT_BOOL* cmdList) {
  if (!cmdList) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    const BOOL on = script.IsCmdListMode();
    *cmdList = on ? VARIANT_TRUE : VARIANT_FALSE;
    return on ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBInitScript::ConvertToScript(VARIANT_BOOL* converted) {
  if (!converted) return E_POINTER;
  return Run([&](CInitScriptBase& script) {
    *converted = VARIANT_FALSE;
    // Outside command list mode nothing is converted and OnChanged is not called.
    if (!script.IsCmdListMode()) return S_FALSE;
    const BOOL all = script.ConvertToScript();
    // Called whether or not the conversion succeeded in full.
    script.OnChanged();
    *converted = all ? VARIANT_TRUE : VARIANT_FALSE;
    return all ? S_OK : S_FALSE;
  });
}
