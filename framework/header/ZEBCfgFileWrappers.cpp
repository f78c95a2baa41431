/*
 * Forwards calls to the configuration file object and its utilities, turning UTF-8 texts into
 * BSTRs and variants on the way in and results back into strings. Listings run in two ways: the
 * const methods hand back a string collection, while those that return a count pass this wrapper
 * as the lister, so the utilities object calls back into OpenFolder, AddFile and the others, which
 * forward to the On... handlers. The second way goes through a cached direct interface, which must
 * be dropped whenever the wrapped object changes.
 */
#include "framework/header/ZEBCfgFileWrappers.h"

#include "platform/com/Bstr.h"

using ZEBWrapper::CInBstr;

namespace {

// The filter of a listing: a text as VT_BSTR, none (empty or null) as an empty variant.
platform::Variant TextFilter(const char* filter) {
  return filter && *filter ? ZEBWrapper::TextVariant(filter, false) : platform::Variant();
}

// A null object gives the same empty variant as a missing text filter, so both kinds of listing
// express "no filter" alike.
platform::Variant ObjectFilter(IUnknown* filter) { return filter ? platform::Variant(filter) : platform::Variant(); }

// A null BSTR becomes an empty string, so the handlers get "" and not a null pointer.
std::string Text(BSTR text) { return text ? platform::BstrToUtf8(text) : std::string(); }

// Runs a handler; whatever it throws stays in the wrapper.
template <class F>
HRESULT Notify(F&& handler) {
  // An exception must not travel through the COM caller. The answer is S_OK even after a throw, so
  // a handler cannot stop a listing by throwing.
  try {
    handler();
  } catch (...) {
  }
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------- CZEBCfgFileWrapper

BOOL CZEBCfgFileWrapper::IsValid() const {
  return VB([](DIZEBCfgFile* p, VARIANT_BOOL* out) { return p->IsValid(out); });
}

// Name is used both for the wrapper method and for the interface method it calls, so the two must
// be spelled the same.
#define KRV_CFG_TEXT(Name) \
  BOOL CZEBCfgFileWrapper::Name(std::string& text) const { \
    return SB(text, [](DIZEBCfgFile* p, BSTR* out) { return p->Name(out); }); \
  }
KRV_CFG_TEXT(GetPath)
KRV_CFG_TEXT(GetArchitecture)
KRV_CFG_TEXT(GetVendor)
KRV_CFG_TEXT(GetBoard)
KRV_CFG_TEXT(GetCfgName)
KRV_CFG_TEXT(GetDescription)
KRV_CFG_TEXT(GetFullDescription)
#undef KRV_CFG_TEXT

BOOL CZEBCfgFileWrapper::OpenStorage(DIZEBStorage** storage) const {
  return B([&](DIZEBCfgFile* p) { return p->OpenStorage(storage); });
}

// ---------------------------------------------------------------- CZEBCfgFileUtilsWrapper

CZEBCfgFileUtilsWrapper& CZEBCfgFileUtilsWrapper::operator=(const CZEBCfgFileUtilsWrapper& other) {
  if (this != &other) {
    // The cached interface belongs to the object held so far, so it goes before the base takes
    // over the other one; the next Direct() asks the new object. Self-assignment is skipped and
    // keeps the cache.
    ZEBWrapper::ReleaseAndClear(m_pUtils);
    ZEBWrapperBase::operator=(other);
  }
  return *this;
}

void CZEBCfgFileUtilsWrapper::Detach() {
  // Without this the cached interface would outlive the detach and later listings would still
  // reach the old object.
  ZEBWrapper::ReleaseAndClear(m_pUtils);
  ZEBWrapperBase::Detach();
}

BOOL CZEBCfgFileUtilsWrapper::Create() { return ZEBWrapper::CreateAndAttach(*this, kClassName); }

// The pointer stays owned by m_pUtils; callers use it without releasing it.
IZEBCfgFileUtils* CZEBCfgFileUtilsWrapper::Direct() { return QueryOnFirstUse(m_pUtils); }

BOOL CZEBCfgFileUtilsWrapper::HasTargetsLib() const {
  return VB([](DIZEBCfgFileUtils* p, VARIANT_BOOL* out) { return p->HasTargetsLib(out); });
}

BOOL CZEBCfgFileUtilsWrapper::GetTargetsLibPath(std::string& path) const {
  path.clear();
  return SBo(path, [](DIZEBCfgFileUtils* p, BSTR* out) { return p->GetTargetsLibPath(out); });
}

BOOL CZEBCfgFileUtilsWrapper::ExtractCfgFile(const char* name, BOOL keepExisting, std::string& destination) const {
  CheckValid();
  // The destination goes in and comes back in the same string; the holder frees what comes back.
  BSTR raw = destination.empty() ? nullptr : platform::AllocBstr(destination);
  // An empty destination goes in as a null BSTR on purpose, so a null counts as lack of memory
  // only when there was text to copy.
  if (!destination.empty() && !raw) ThrowZEBException(E_OUTOFMEMORY, nullptr, nullptr);
  VARIANT_BOOL done = VARIANT_FALSE;
  HRESULT hr = m_pInterface->ExtractCfgFile(CInBstr(name), keepExisting ? VARIANT_TRUE : VARIANT_FALSE, &raw, &done);
  platform::Bstr target;
  // The holder takes the string before CheckResult, which may throw; this way it is freed on that
  // path too.
  target.Attach(raw);
  hr = CheckResult(hr);
  // Only S_OK replaces the caller's text. With another success code such as S_FALSE the
  // destination keeps what it held and the answer is FALSE.
  if (hr == S_OK) destination = target.Get() ? target.Utf8() : std::string();
  return hr == S_OK;
}

BOOL CZEBCfgFileUtilsWrapper::ListLibCfgFiles(const char* filter, DIZEBStringCollection** names) const {
  return B([&](DIZEBCfgFileUtils* p) { return p->ListLibCfgFiles(TextFilter(filter), names); });
}
BOOL CZEBCfgFileUtilsWrapper::ListCfgFiles(const char* folder, const char* filter, DIZEBStringCollection** names) const {
  // The temporary BSTR and variant live until the call has returned, which is long enough for
  // input arguments.
  return B([&](DIZEBCfgFileUtils* p) { return p->ListCfgFiles(CInBstr(folder), TextFilter(filter), names); });
}
BOOL CZEBCfgFileUtilsWrapper::GetTargetSelections(DIZEBStringCollection** names) const {
  return B([&](DIZEBCfgFileUtils* p) { return p->GetTargetSelections(names); });
}
BOOL CZEBCfgFileUtilsWrapper::GetBrowsedFolders(DIZEBStringCollection** names) const {
  return B([&](DIZEBCfgFileUtils* p) { return p->GetBrowsedFolders(names); });
}
BOOL CZEBCfgFileUtilsWrapper::OpenCfgFile(const char* name, DIZEBCfgFile** file) const {
  return B([&](DIZEBCfgFileUtils* p) { return p->OpenCfgFile(CInBstr(name), file); });
}

// The handlers run while the call is in progress, before the count is known. A result of 0 can
// mean an empty listing or a failed call.
LONG CZEBCfgFileUtilsWrapper::ListLibCfgFiles(IUnknown* filter) {
  LONG count = 0;
  return FAILED(CheckResult(Direct()->ListLibCfgFiles(this, ObjectFilter(filter), &count))) ? 0 : count;
}
LONG CZEBCfgFileUtilsWrapper::ListLibCfgFiles(const char* filter) {
  LONG count = 0;
  return FAILED(CheckResult(Direct()->ListLibCfgFiles(this, TextFilter(filter), &count))) ? 0 : count;
}
LONG CZEBCfgFileUtilsWrapper::ListCfgFiles(const char* folder, IUnknown* filter) {
  LONG count = 0;
  return FAILED(CheckResult(Direct()->ListCfgFiles(CInBstr(folder), this, ObjectFilter(filter), &count))) ? 0 : count;
}
LONG CZEBCfgFileUtilsWrapper::ListCfgFiles(const char* folder, const char* filter) {
  LONG count = 0;
  return FAILED(CheckResult(Direct()->ListCfgFiles(CInBstr(folder), this, TextFilter(filter), &count))) ? 0 : count;
}
// Shared by the listings that take just a lister and a count; the member pointer selects which one
// runs.
LONG CZEBCfgFileUtilsWrapper::Count(HRESULT (IZEBCfgFileUtils::*list)(IZEBCfgFileLister*, LONG*)) {
  LONG count = 0;
  return FAILED(CheckResult((Direct()->*list)(this, &count))) ? 0 : count;
}
LONG CZEBCfgFileUtilsWrapper::ListTargetSelections() { return Count(&IZEBCfgFileUtils::ListTargetSelections); }
LONG CZEBCfgFileUtilsWrapper::ListBrowsedFolders() { return Count(&IZEBCfgFileUtils::ListBrowsedFolders); }

HRESULT CZEBCfgFileUtilsWrapper::OpenFolder(BSTR name) {
  // The text handed to a handler is a temporary that ends with the handler's call, so an override
  // that wants to keep it must copy it.
  return Notify([&] { OnOpenFolder(Text(name).c_str()); });
}
HRESULT CZEBCfgFileUtilsWrapper::CloseFolder() {
  return Notify([&] { OnCloseFolder(); });
}
HRESULT CZEBCfgFileUtilsWrapper::AddFile(BSTR name, BSTR description) {
  return Notify([&] { OnAddFile(Text(name).c_str(), Text(description).c_str()); });
}
HRESULT CZEBCfgFileUtilsWrapper::AddTargetSelection(BSTR text) {
  return Notify([&] { OnAddTargetSelection(Text(text).c_str()); });
}
HRESULT CZEBCfgFileUtilsWrapper::AddBrowsedFolder(BSTR folder) {
  return Notify([&] { OnAddBrowsedFolder(Text(folder).c_str()); });
}
