/*
 * Turns calls made with UTF-8 names and plain C++ types into calls on the setup and information
 * interfaces, and turns the answers back. The readers share one path: the name becomes a BSTR, the
 * interface fills a VARIANT, and a small helper reduces that to a number or a text. The setters
 * run the other way and meet in the VARIANT form of SetConfigParam. The setup wrapper also
 * receives change events: the dispatch table leads to private handlers, which call the virtual
 * On... methods. A connection belongs to the object held at the time, so it has to be dropped
 * before that object is replaced.
 */
#include "framework/header/ZEBCompSetupWrapper.h"

using platform::Variant;
using ZEBWrapper::CInBstr;

namespace {

// A VT_BSTR may hold a null pointer, which COM treats as an empty string, so the pointer is tested
// before the conversion. The type must match exactly: a number or a by-reference string gives an
// empty text.
std::string SetupVariantText(const VARIANT& value) {
  return value.vt == VT_BSTR && value.bstrVal ? platform::BstrToUtf8(value.bstrVal) : std::string();
}

// A failed conversion gives 0, so the caller cannot tell it from a stored 0.
DWORD SetupVariantNumber(const VARIANT& value) {
  DWORD number = 0;
  return AtlExt::GetDwordFromVariant(value, number) ? number : 0;
}

}  // namespace

// ============================================================================ CZEBCompSetupWrapper

const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CZEBCompSetupWrapper>) {
  // The numbers 1 and 2 are the dispatch identifiers under which the event source calls the sink,
  // so they must agree with DIZEBCompSetup's event interface. The table is built once, on first
  // use, and lives on, which makes returning a reference valid.
  static const platform::DispatchTable table{
      platform::DispMethod("ValueChanged", 1, &CZEBCompSetupWrapper::EventValueChanged),
      platform::DispMethod("AllValuesChanged", 2, &CZEBCompSetupWrapper::EventAllValuesChanged)};
  return table;
}

CZEBCompSetupWrapper::CZEBCompSetupWrapper() : ZEBDispEventSink<CZEBCompSetupWrapper>(DIID__DZEBCompSetupEvents) {}

// The connection is dropped in the destructor body because m_pInterface belongs to a base class
// and is still usable here; the base destructors run afterwards.
CZEBCompSetupWrapper::~CZEBCompSetupWrapper() { UnadviseEvents(); }

BOOL CZEBCompSetupWrapper::Attach(IUnknown* object) {
  // Must come before the base call: UnadviseSink works on m_pInterface, which has to be the old
  // object and not the new one.
  UnadviseEvents();
  return ZEBWrapperBase<DIZEBCompSetup>::Attach(object);
}

void CZEBCompSetupWrapper::Detach() {
  UnadviseEvents();
  ZEBWrapperBase<DIZEBCompSetup>::Detach();
}

void CZEBCompSetupWrapper::AdviseEvents() {
  CheckValid();
  ZEBWrapper::Check(AdviseSink(m_pInterface));
}

void CZEBCompSetupWrapper::UnadviseEvents() { UnadviseSink(m_pInterface); }

// The caller is a COM event source, so no C++ exception may pass this point. Whatever an override
// raises is dropped and the source gets S_OK; a null name arrives as an empty text.
HRESULT CZEBCompSetupWrapper::EventValueChanged(BSTR name) {
  try {
    OnValueChanged(name ? platform::BstrToUtf8(name) : std::string());
  } catch (...) {
  }
  return S_OK;
}

HRESULT CZEBCompSetupWrapper::EventAllValuesChanged() {
  try {
    OnAllValuesChanged();
  } catch (...) {
  }
  return S_OK;
}

Variant CZEBCompSetupWrapper::GetConfigParam(const char* name) const {
  Variant value;
  // A failure gets here as an HRESULT when the throw flag is cleared; the variant is then emptied
  // so that nothing from the failed call is returned. The temporary CInBstr lives until the call
  // has ended.
  if (FAILED(Call([&](DIZEBCompSetup* p) { return p->GetValue(CInBstr(name), &value); }))) value.Clear();
  return value;
}

DWORD CZEBCompSetupWrapper::GetConfigParamDword(const char* name) const {
  return SetupVariantNumber(GetConfigParam(name));
}

WORD CZEBCompSetupWrapper::GetConfigParamWord(const char* name) const {
  // Keeps the low 16 bits: 0x12345 comes back as 0x2345.
  return static_cast<WORD>(GetConfigParamDword(name));
}

std::string CZEBCompSetupWrapper::GetConfigParamString(const char* name) const {
  return SetupVariantText(GetConfigParam(name));
}

IDispatch* CZEBCompSetupWrapper::GetConfigParamObject(const char* name) const {
  Variant value = GetConfigParam(name);
  // A failed read with the throw flag cleared yields an empty variant, so it too ends in E_FAIL
  // here. A VT_DISPATCH with a null pointer is refused as well, which spares callers a null check.
  if (value.vt != VT_DISPATCH || !value.pdispVal) ThrowZEBException(E_FAIL, nullptr, nullptr);
  IDispatch* object = value.pdispVal;
  object->AddRef();
  return object;
}

BOOL CZEBCompSetupWrapper::SetConfigParam(const char* name, const VARIANT& value) const {
  return VB([&](DIZEBCompSetup* p, VARIANT_BOOL* done) { return p->SetValue(CInBstr(name), value, done); });
}

BOOL CZEBCompSetupWrapper::SetConfigParam(const char* name, DWORD value) const {
  return SetConfigParam(name, ZEBWrapper::NumberVariant(value));
}

BOOL CZEBCompSetupWrapper::SetConfigParam(const char* name, const char* value) const {
  return SetConfigParam(name, ZEBWrapper::TextVariant(value, true));
}

BOOL CZEBCompSetupWrapper::GetValue(const char* name, DWORD& value) const {
  Variant answer;
  // On FALSE the caller's value stays untouched, so a default set beforehand survives. An answer
  // that is no number still counts as success and stores 0.
  if (FAILED(Call([&](DIZEBCompSetup* p) { return p->GetValue(CInBstr(name), &answer); }))) return FALSE;
  value = SetupVariantNumber(answer);
  return TRUE;
}

BOOL CZEBCompSetupWrapper::GetValue(const char* name, WORD& value) const {
  DWORD number = 0;
  if (!GetValue(name, number)) return FALSE;
  value = static_cast<WORD>(number);
  return TRUE;
}

BOOL CZEBCompSetupWrapper::GetValue(const char* name, LONG& value) const {
  DWORD number = 0;
  if (!GetValue(name, number)) return FALSE;
  // The bits are kept and read as signed: 0xFFFFFFFF becomes -1.
  value = static_cast<LONG>(number);
  return TRUE;
}

BOOL CZEBCompSetupWrapper::GetValue(const char* name, VARIANT_BOOL& value) const {
  Variant answer;
  if (FAILED(Call([&](DIZEBCompSetup* p) { return p->GetValue(CInBstr(name), &answer); }))) return FALSE;
  value = answer.boolVal;
  return TRUE;
}

BOOL CZEBCompSetupWrapper::GetValue(const char* name, std::string& value) const {
  Variant answer;
  if (FAILED(Call([&](DIZEBCompSetup* p) { return p->GetValue(CInBstr(name), &answer); }))) return FALSE;
  value = SetupVariantText(answer);
  return TRUE;
}

BOOL CZEBCompSetupWrapper::GetValue(const char* name, IDispatch*& value) const {
  Variant answer;
  if (FAILED(Call([&](DIZEBCompSetup* p) { return p->GetValue(CInBstr(name), &answer); }))) return FALSE;
  // Unlike GetConfigParamObject, this form accepts a VT_DISPATCH with a null pointer: it returns
  // TRUE with a null value, so callers must test the pointer.
  if (answer.vt != VT_DISPATCH) ThrowZEBException(E_FAIL, nullptr, nullptr);
  value = answer.pdispVal;
  if (value) value->AddRef();
  return TRUE;
}

BOOL CZEBCompSetupWrapper::SetValue(const char* name, DWORD value) const {
  return SetConfigParam(name, ZEBWrapper::NumberVariant(value));
}

BOOL CZEBCompSetupWrapper::SetValue(const char* name, WORD value) const {
  // The cast selects the DWORD overload; without it the call would resolve to this same method and
  // recurse without end. 0xFFFF is passed on as 65535, not -1.
  return SetValue(name, static_cast<DWORD>(value));
}

BOOL CZEBCompSetupWrapper::SetValue(const char* name, LONG value) const {
  return SetValue(name, static_cast<DWORD>(value));
}

void CZEBCompSetupWrapper::UpdateValue(const char* name) const {
  V([&](DIZEBCompSetup* p) { return p->UpdateValue(CInBstr(name)); });
}

BOOL CZEBCompSetupWrapper::Load(const VARIANT& storage) const {
  return VB([&](DIZEBCompSetup* p, VARIANT_BOOL* done) { return p->Load(storage, done); });
}

BOOL CZEBCompSetupWrapper::Save(const VARIANT& storage) const {
  return VB([&](DIZEBCompSetup* p, VARIANT_BOOL* done) { return p->Save(storage, done); });
}

void CZEBCompSetupWrapper::UpdateAll() const {
  V([](DIZEBCompSetup* p) { return p->UpdateAll(); });
}

LONG CZEBCompSetupWrapper::Count() const {
  return N<LONG>([](DIZEBCompSetup* p, LONG* count) { return p->Count(count); });
}

std::string CZEBCompSetupWrapper::Name(LONG index) const {
  std::string text;
  S(text, [&](DIZEBCompSetup* p, BSTR* out) { return p->Name(index, out); });
  return text;
}

std::string CZEBCompSetupWrapper::ValueText(const char* name) const {
  std::string text;
  S(text, [&](DIZEBCompSetup* p, BSTR* out) { return p->ValueText(CInBstr(name), out); });
  return text;
}

BOOL CZEBCompSetupWrapper::Exists(const char* name) const {
  return VB([&](DIZEBCompSetup* p, VARIANT_BOOL* exists) { return p->Exists(CInBstr(name), exists); });
}

LONG CZEBCompSetupWrapper::EnumCount(const char* name) const {
  return N<LONG>([&](DIZEBCompSetup* p, LONG* count) { return p->EnumCount(CInBstr(name), count); });
}

LONG CZEBCompSetupWrapper::EnumValue(const char* name, LONG choice) const {
  return N<LONG>([&](DIZEBCompSetup* p, LONG* value) {
    // The interface takes the choice as a VARIANT, so the LONG is wrapped as a 32-bit integer; the
    // temporary lasts until the call returns.
    return p->EnumValue(CInBstr(name), Variant(static_cast<int32_t>(choice)), value);
  });
}

BOOL CZEBCompSetupWrapper::EnumName(const char* name, LONG index, std::string& text) const {
  return SB(text, [&](DIZEBCompSetup* p, BSTR* out) { return p->EnumName(CInBstr(name), index, out); });
}

BOOL CZEBCompSetupWrapper::EnumEntry(const char* name, LONG index, std::string& text) const {
  return SB(text, [&](DIZEBCompSetup* p, BSTR* out) { return p->EnumEntry(CInBstr(name), index, out); });
}

// ============================================================================ CZEBCompInfoWrapper

DWORD CZEBCompInfoWrapper::GetValueDword(const char* name) const {
  return VN([&](DIZEBCompInfo* p, VARIANT* value) { return p->GetValue(CInBstr(name), value); });
}

WORD CZEBCompInfoWrapper::GetValueWord(const char* name) const { return static_cast<WORD>(GetValueDword(name)); }

std::string CZEBCompInfoWrapper::GetValueString(const char* name) const {
  Variant value;
  if (FAILED(Call([&](DIZEBCompInfo* p) { return p->GetValue(CInBstr(name), &value); }))) return std::string();
  // Stricter than GetConfigParamString: a number raises E_FAIL here instead of giving an empty
  // text. A VT_BSTR with a null pointer passes and gives an empty text.
  if (value.vt != VT_BSTR) ThrowZEBException(E_FAIL, nullptr, nullptr);
  return SetupVariantText(value);
}

std::string CZEBCompInfoWrapper::Name(LONG index) const {
  std::string text;
  S(text, [&](DIZEBCompInfo* p, BSTR* out) { return p->Name(index, out); });
  return text;
}

std::string CZEBCompInfoWrapper::ValueText(const char* name) const {
  std::string text;
  S(text, [&](DIZEBCompInfo* p, BSTR* out) { return p->ValueText(CInBstr(name), out); });
  return text;
}

BOOL CZEBCompInfoWrapper::Exists(const char* name) const {
  return VB([&](DIZEBCompInfo* p, VARIANT_BOOL* exists) { return p->Exists(CInBstr(name), exists); });
}
