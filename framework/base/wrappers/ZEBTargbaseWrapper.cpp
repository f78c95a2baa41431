/*
 * Forwards C++ calls to the target information database, converting UTF-8 text to automation
 * strings and HRESULTs to 1 or 0, where 1 stands for exactly S_OK. Calls on the main interface
 * pass their result through Check. The automation and option interfaces are queried from the same
 * component on first need, kept in m_pDisp and m_pEx, and dropped by OnDestroy; their methods test
 * the result themselves and fall back to 0 or to doing nothing.
 */
#include "framework/base/wrappers/ZEBTargbaseWrapper.h"

using ZEBWrapper::Check;
using ZEBWrapper::CNameBstr;

namespace {

// An in/out path argument: the caller's text (null when empty and emptyIsNull), freed after
// the call whatever the callee left in it.
class CInOutPath {
 public:
  // With emptyIsNull false, an empty text still becomes a BSTR, so the callee sees an empty path
  // and not a missing one; with true, null and "" both leave m_bstr null. A failed allocation
  // raises, as a null would otherwise pass for a path that was not given.
  CInOutPath(const char* path, bool emptyIsNull) {
    if (!path || (emptyIsNull && !*path)) return;
    m_bstr = platform::AllocBstr(path);
    if (!m_bstr) ThrowZEBException(E_OUTOFMEMORY, nullptr, nullptr);
  }
  // A copy would free the same BSTR a second time.
  CInOutPath(const CInOutPath&) = delete;
  CInOutPath& operator=(const CInOutPath&) = delete;
  ~CInOutPath() { SysFreeString(m_bstr); }
  // The callee may free the string and store another in its place; the destructor frees the one
  // that is left.
  BSTR* operator&() { return &m_bstr; }
  // Copies the returned path into path unless it is null.
  void CopyTo(std::string& path) const {
    if (m_bstr) path = platform::BstrToUtf8(m_bstr);
  }

 private:
  BSTR m_bstr = nullptr;
};

// A text argument that is passed as null when it cannot be converted.
platform::Bstr OptionalText(const char* text) {
  if (!text) return {};
  return platform::Bstr(text);
}

}  // namespace

CZEBTargbaseWrapper::CZEBTargbaseWrapper(const CZEBTargbaseWrapper& other)
    : CZEBComponentWrapper(other),
      m_pDisp(ZEBWrapper::AddRefed(other.m_pDisp)),
      m_pEx(ZEBWrapper::AddRefed(other.m_pEx)) {}

CZEBTargbaseWrapper& CZEBTargbaseWrapper::operator=(const CZEBTargbaseWrapper& other) {
  if (this != &other) {
    DIZEBTargbase* disp = ZEBWrapper::AddRefed(other.m_pDisp);
    IZEBTargbaseEx* ex = ZEBWrapper::AddRefed(other.m_pEx);
    CZEBComponentWrapper::operator=(other);
    // The cached interfaces belong to the former component and would still lead there after the
    // base class has switched to the new one.
    OnDestroy();
    m_pDisp = disp;
    m_pEx = ex;
  }
  return *this;
}

void CZEBTargbaseWrapper::OnDestroy() {
  ZEBWrapper::ReleaseAndClear(m_pDisp);
  ZEBWrapper::ReleaseAndClear(m_pEx);
}

int CZEBTargbaseWrapper::IsInfoFileLoaded() { return Check(Component()->IsInfoFileLoaded()) == S_OK; }

int CZEBTargbaseWrapper::LoadInfoFile(const char* path) {
  IZEBTargbase* targbase = Component();
  // A null path is sent as an empty text, not as a null BSTR.
  CInOutPath text(path ? path : "", false);
  return Check(targbase->LoadInfoFile(&text, nullptr)) == S_OK;
}

int CZEBTargbaseWrapper::LoadInfoFile(HWND parent, std::string& path) {
  IZEBTargbase* targbase = Component();
  CInOutPath text(path.c_str(), true);
  HRESULT hr = targbase->LoadInfoFile(&text, parent);
  // Copied before Check looks at the result, so the caller gets the path back on a failure too; a
  // null path leaves the caller's string as it was.
  text.CopyTo(path);
  return Check(hr) == S_OK;
}

int CZEBTargbaseWrapper::CreateInfoFile(const char* path, const char* text) {
  IZEBTargbase* targbase = Component();
  CInOutPath file(path ? path : "", false);
  platform::Bstr wide = OptionalText(text);
  return Check(targbase->CreateInfoFile(&file, nullptr, wide)) == S_OK;
}

int CZEBTargbaseWrapper::CreateInfoFile(HWND parent, std::string& path, const char* text) {
  IZEBTargbase* targbase = Component();
  // Starts as null: what the caller has in path is not sent, only overwritten on success.
  CInOutPath file(nullptr, true);
  platform::Bstr wide = OptionalText(text);
  if (Check(targbase->CreateInfoFile(&file, parent, wide)) != S_OK) return 0;
  file.CopyTo(path);
  return 1;
}

void CZEBTargbaseWrapper::CloseInfoFile() { Check(Component()->CloseInfoFile()); }

int CZEBTargbaseWrapper::EditInfoFile(HWND parent, const char* name, const char* text) {
  IZEBTargbase* targbase = Component();
  CNameBstr file(name);
  platform::Bstr wide = OptionalText(text);
  return Check(targbase->EditInfoFile(file, parent, wide)) == S_OK;
}

int CZEBTargbaseWrapper::GetDescription(std::string& description) {
  platform::Bstr text;
  // S_OK without a text is treated as no description.
  if (Check(Component()->GetDescription(0, &text)) == S_OK && text.Get()) {
    description = text.Utf8();
    return 1;
  }
  description.clear();
  return 0;
}

ULONG CZEBTargbaseWrapper::GetNumOfMcus() {
  ULONG count = 0;
  Check(Component()->GetNumOfMcus(&count));
  return count;
}

int CZEBTargbaseWrapper::GetMcuInfo(ULONG index, IZEBMcuInfo** mcu) {
  return Check(Component()->GetMcuInfo(index, mcu)) == S_OK;
}

int CZEBTargbaseWrapper::QueryStringEntry(const char* name, std::string& value) {
  IZEBTargbase* targbase = Component();
  // The component is fetched in a statement of its own because the order in which call arguments
  // are evaluated is not fixed; this way it comes before the conversion of the name.
  return ZEBWrapper::QueryString(targbase, CNameBstr(name), value);
}

int CZEBTargbaseWrapper::QueryNumEntry(const char* name, ULONG defaultValue, ULONG& value) {
  IZEBTargbase* targbase = Component();
  return ZEBWrapper::QueryNum(targbase, CNameBstr(name), defaultValue, value);
}

int CZEBTargbaseWrapper::AccPrivateConfig(const char* name, DIZEBStorage** storage) {
  IZEBTargbase* targbase = Component();
  return Check(targbase->AccPrivateConfig(CNameBstr(name), storage)) == S_OK;
}

void CZEBTargbaseWrapper::RemovePrivateConfig(const char* name) {
  IZEBTargbase* targbase = Component();
  Check(targbase->RemovePrivateConfig(CNameBstr(name)));
}

int CZEBTargbaseWrapper::SelTargbase(HWND parent, int mode, std::string& selection) {
  platform::Bstr chosen;
  if (Check(Component()->SelTargbase(parent, mode, &chosen)) != S_OK) return 0;
  // S_OK without a text still answers 1 but leaves selection unchanged.
  if (chosen.Get()) selection = chosen.Utf8();
  return 1;
}

DIZEBTargbase* CZEBTargbaseWrapper::GetDisp() {
  // Only a success is remembered: after a failed query the pointer is null again and the next call
  // repeats it. The reference gained here is held until OnDestroy.
  if (!m_pDisp && m_pI &&
      FAILED(m_pI->QueryInterface(platform::IidOf<DIZEBTargbase>(), reinterpret_cast<void**>(&m_pDisp))))
    m_pDisp = nullptr;
  return m_pDisp;
}

int CZEBTargbaseWrapper::GetInfoFilePath(std::string& path) {
  DIZEBTargbase* disp = GetDisp();
  if (!disp) return 0;
  platform::Bstr text;
  if (FAILED(disp->get_FilePath(&text))) return 0;
  // A null text from the component gives an empty path and still counts as success.
  path = text.Get() ? text.Utf8() : std::string();
  return 1;
}

int CZEBTargbaseWrapper::PrepareAccessToTargbaseEx() {
  if (!m_pEx && m_pI &&
      FAILED(m_pI->QueryInterface(platform::IidOf<IZEBTargbaseEx>(), reinterpret_cast<void**>(&m_pEx))))
    m_pEx = nullptr;
  return m_pEx != nullptr;
}

void CZEBTargbaseWrapper::SetLoadCpuDbs(int load) {
  if (PrepareAccessToTargbaseEx()) m_pEx->SetLoadCpuDbs(load);
}

int CZEBTargbaseWrapper::GetLoadCpuDbs() {
  LONG load = 0;
  // Reset because a failing call may have written to load.
  if (PrepareAccessToTargbaseEx() && FAILED(m_pEx->GetLoadCpuDbs(&load))) load = 0;
  return load;
}

void CZEBTargbaseWrapper::SetCheckFamilyRequired(int check) {
  if (PrepareAccessToTargbaseEx()) m_pEx->SetCheckFamilyRequired(check);
}

int CZEBTargbaseWrapper::GetCheckFamilyRequired() {
  LONG check = 0;
  if (PrepareAccessToTargbaseEx() && FAILED(m_pEx->GetCheckFamilyRequired(&check))) check = 0;
  return check;
}
