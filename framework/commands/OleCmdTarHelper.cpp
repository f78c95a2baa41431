/*
 * Sends commands of one group to another object through its IOleCommandTarget, which is queried
 * afresh for each call from the unowned pointer. Exec is the common path: it wraps the argument
 * lists in bridges for the duration of the call, and the object-creating calls and ShowAdr build
 * their lists and go through it. TakeObject then turns the single output element into an interface
 * pointer that the caller must release.
 */
#include "framework/commands/OleCmdTarHelper.h"

#include <algorithm>
#include <cstring>

#include "platform/com/ErrorInfo.h"
#include "platform/core/Text.h"

// ---- COleCmdTarHelper ----

platform::ComPtr<IOleCommandTarget> COleCmdTarHelper::CommandTarget(HRESULT* hr) const {
  platform::ComPtr<IOleCommandTarget> target;
  *hr = E_NOINTERFACE;
  if (!m_pTarget) return target;
  *hr = m_pTarget->QueryInterface(IID_PPV_ARGS(&target));
  // Having no command target is an ordinary answer that the callers return as E_NOINTERFACE; every
  // other failure is raised, so Exec and QueryStatus can throw as well as return an error.
  if (FAILED(*hr) && *hr != E_NOINTERFACE)
    throw platform::ComException(*hr, "The object's command target cannot be reached");
  if (FAILED(*hr)) target = nullptr;
  return target;
}

HRESULT COleCmdTarHelper::Exec(DWORD id, CVariantArray* in, CVariantArray* out, DWORD option) {
  HRESULT hr;
  platform::ComPtr<IOleCommandTarget> target = CommandTarget(&hr);
  if (!target) return hr;
  COleCmdTarArg inArg(in, FALSE);
  COleCmdTarArg outArg(out, TRUE);
  hr = target->Exec(m_pGroup, id, option, inArg.GetPointer(), outArg.GetPointer());
  // The executor of a delayed command has taken over the values, so the lists must let go of them
  // here, before the bridges end with the function.
  if (SUCCEEDED(hr) && (option & (ZEBCMDEXECOPT_DELAYED | ZEBCMDEXECOPT_ALWAYS_DELAYED))) {
    if (in) in->ClearOriginalArray();
    if (out) out->ClearOriginalArray();
  }
  return hr;  // the bridges now hand the returned values to out
}

HRESULT COleCmdTarHelper::QueryStatus(ULONG count, OLECMD commands[], std::string& text) {
  HRESULT hr;
  platform::ComPtr<IOleCommandTarget> target = CommandTarget(&hr);
  if (!target) return hr;
  COleCmdTextBuf buffer(OLECMDTEXTF_NAME);
  hr = target->QueryStatus(m_pGroup, count, commands, buffer.GetOleTextBuf());
  // After a failure text keeps what the caller had in it.
  if (SUCCEEDED(hr)) buffer.GetString(text);
  return hr;
}

namespace {

// Takes the object out of a command's single output element; E_INVALIDARG for anything else
// (an interface of another kind is released: nobody else would take it).
HRESULT TakeObject(HRESULT hr, CVariantArray& out, IUnknown** object) {
  // The command's own error code is replaced here: callers see E_INVALIDARG for a failed command
  // and for a missing answer alike.
  if (FAILED(hr) || out.GetSize() < 1) return E_INVALIDARG;
  CVariantArgs& result = out[0];
  if (result == VT_UNKNOWN) {
    *object = result;
    return S_OK;
  }
  if (result == VT_DISPATCH && !result.IsOwned()) {
    if (IDispatch* other = result) other->Release();
  }
  return E_INVALIDARG;
}

}  // namespace

HRESULT COleCmdTarHelper::CreateCommObj(tagTARGET_COMM_OBJECTS kind, IUnknown** object, const char* name) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Without a name the list has one element, not an empty second one.
  CVariantArray in(name ? 2 : 1), out(1);
  in[0] = static_cast<unsigned int>(kind);
  if (name) in[1] = name;
  const HRESULT hr = Exec(ZEBCMD_CREATE_COMM_OBJ, &in, &out, 0);
  return TakeObject(hr, out, object);
}

HRESULT COleCmdTarHelper::CreateZebObj(DWORD id, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CVariantArray out(1);
  const HRESULT hr = Exec(id, nullptr, &out, 0);
  return TakeObject(hr, out, object);
}

// ---- COleCmdTextBuf ----

COleCmdTextBuf::COleCmdTextBuf(DWORD flags) {
  // Zeroing makes cwActual 0, so a target that writes no text reads back as an empty string.
  std::memset(m_raw, 0, sizeof m_raw);
  OLECMDTEXT* text = GetOleTextBuf();
  text->cmdtextf = flags;
  text->cwBuf = kChars;
}

void COleCmdTextBuf::GetString(std::string& text) const {
  const OLECMDTEXT* head = GetOleTextBuf();
  // The count comes from the target and is capped at the buffer: 300 is read as 256.
  const ULONG count = std::min<ULONG>(head->cwActual, kChars);
  if (count == 0) {
    text.clear();
    return;
  }
  const auto* chars = reinterpret_cast<const OLECHAR*>(m_raw + offsetof(OLECMDTEXT, rgwz));
  std::u16string wide(chars, count);
  // A count that includes the terminator is trimmed: 5 for "Open" plus its zero gives 4
  // characters. c_str() ends in a zero of its own, so the search stops even when the buffer held
  // none.
  wide.resize(std::char_traits<char16_t>::length(wide.c_str()));  // a terminator inside ends it
  text = platform::Utf16ToUtf8(wide);
}

// ---- free functions ----

const GUID* _ZebTranslateNativeGuidCmdGroup(const GUID* group) {
  return !group || *group == GUID_NULL ? nullptr : group;
}

// ---- CSrcRequestHandler ----

void CSrcRequestHandler::ShowAdr(DWORD address) {
  if (!m_pSink) return;
  COleCmdTarHelper view(m_pSink, &CMDGROUP_ZebSourceView);
  CVariantArray in(1);
  in[0] = static_cast<unsigned int>(address);
  try {
    view.Exec(ZEBCMD_SHOW_SOURCE_ADDRESS, &in, nullptr, 0);
  } catch (const platform::ComException&) {
    // The request is a hint to the view; its answer is not used.
  }
}
