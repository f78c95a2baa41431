/*
 * Turns every recorded member call into one line of text and hands back the answers a test has
 * scripted. Called joins the texts made by Arg, appends the line to calls and looks up the result
 * code, while the Out overloads fetch a value through Scripted and convert it to the type behind
 * the pointer. Lookups consume nothing, so one script entry keeps answering until the test changes
 * it.
 */
#include "components/korvan/tests/ScriptedKorvanObjects.h"

#include "platform/core/Text.h"

// The opening bracket is part of the comparison, so asking for "ShowSetup" does not also return
// "ShowSetupEx(0,1)".
std::vector<std::string> CScriptedMembers::CallsOf(const std::string& name) const {
  std::vector<std::string> found;
  for (const std::string& call : calls)
    if (call.compare(0, name.size() + 1, name + "(") == 0) found.push_back(call);
  return found;
}

HRESULT CScriptedMembers::Called(const char* name, std::initializer_list<std::string> args) {
  std::string call = std::string(name) + "(";
  bool first = true;
  for (const std::string& arg : args) {
    call += (first ? "" : ",") + arg;
    first = false;
  }
  calls.push_back(call + ")");
  auto it = results.find(name);
  return it == results.end() ? S_OK : it->second;
}

std::string CScriptedMembers::Arg(LONG value) { return std::to_string(value); }
std::string CScriptedMembers::Arg(ULONG value) { return platform::Format("0x%X", value); }
std::string CScriptedMembers::Arg(BSTR value) { return value ? platform::BstrToUtf8(value) : "null"; }
std::string CScriptedMembers::Arg(IUnknown* value) { return value ? "object" : "null"; }
// Only VARIANT_TRUE (-1) counts as true: a caller that passes a plain 1 is recorded as "false".
std::string CScriptedMembers::Arg(VARIANT_BOOL value) { return value == VARIANT_TRUE ? "true" : "false"; }

std::string CScriptedMembers::Arg(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_I2: return "I2:" + std::to_string(value.iVal);
    case VT_I4: return "I4:" + std::to_string(value.lVal);
    case VT_R8: return platform::Format("R8:%g", value.dblVal);
    case VT_BOOL: return value.boolVal == VARIANT_TRUE ? "BOOL:true" : "BOOL:false";
    case VT_BSTR: return "BSTR:" + Arg(value.bstrVal);
    default: return "VT:" + std::to_string(value.vt);
  }
}

const platform::Variant* CScriptedMembers::Scripted(const char* name) const {
  auto it = outs.find(name);
  return it == outs.end() ? nullptr : &it->second;
}

void CScriptedMembers::Out(const char* name, LONG* out) {
  if (const platform::Variant* v = Scripted(name); v && out) *out = v->ToInt32();
}

void CScriptedMembers::Out(const char* name, ULONG* out) {
  if (const platform::Variant* v = Scripted(name); v && out) *out = static_cast<ULONG>(v->ToInt32());
}

void CScriptedMembers::Out(const char* name, BSTR* out) {
  if (const platform::Variant* v = Scripted(name); v && out) *out = platform::AllocBstr(v->ToUtf8());
}

// VariantCopy clears its target first, so the caller must pass an initialized VARIANT.
void CScriptedMembers::Out(const char* name, VARIANT* out) {
  if (const platform::Variant* v = Scripted(name); v && out) VariantCopy(out, v);
}

void CScriptedMembers::Out(const char* name, VARIANT_BOOL* out) {
  if (const platform::Variant* v = Scripted(name); v && out) *out = platform::ToVariantBool(v->ToInt32() != 0);
}

void CScriptedMembers::Out(const char* name, IDispatch** out) {
  if (!out) return;
  const platform::Variant* v = Scripted(name);
  if (v && v->vt == VT_DISPATCH && v->pdispVal) {
    *out = v->pdispVal;
    (*out)->AddRef();
  }
}

// VT_DISPATCH is accepted too because IDispatch derives from IUnknown. The caller gets its own
// reference and must release it.
void CScriptedMembers::Out(const char* name, IUnknown** out) {
  if (!out) return;
  const platform::Variant* v = Scripted(name);
  if (v && (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
    *out = v->punkVal;
    (*out)->AddRef();
  }
}

// The handle comes from a 32-bit number, widened with its sign before the cast to a pointer type.
void CScriptedMembers::Out(const char* name, HWND* out) {
  if (const platform::Variant* v = Scripted(name); v && out)
    *out = reinterpret_cast<HWND>(static_cast<intptr_t>(v->ToInt32()));
}

// Ignores the script and clears the pointer, so an entry in outs for such a member has no effect.
void CScriptedMembers::Out(const char*, DIZEBStorage** out) {
  if (out) *out = nullptr;
}
