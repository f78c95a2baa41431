/*
 * Captures a module's version data once, in Fill, and then answers the interface's getters from
 * the stored copies. The two factory functions create an object, fill it and hand out its
 * IZEBVersionInfo; a getter called before Fill would report empty texts and zeros. Each getter
 * rejects a null out-pointer with E_POINTER.
 */
#include "framework/header/ZEBVersionInfo.h"

#include "framework/base/system/ModuleVersion.h"
#include "framework/header/ComponentResources.h"
#include "platform/core/Text.h"

namespace {

constexpr size_t kMaxPath = 260;

// The caller owns the returned string; a null allocation is reported as E_OUTOFMEMORY.
HRESULT CopyText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = platform::AllocBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyValue(ULONG value, ULONG* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

void CoZEBVersionInfoImpl::Fill(HMODULE module, IUnknown* owner, BOOL debug) {
  Win32Ext::CModuleVersion version;
  version.ReadFileVersionInfo(module);
  Fill(version, module, owner, debug);
}

void CoZEBVersionInfoImpl::Fill(const Win32Ext::CModuleVersion& version, HMODULE module, IUnknown* owner, BOOL debug) {
  m_strName = version.GetInternalName();
  m_strDescription = version.GetFileDescription();
  // Each DWORD packs two 16-bit parts, high word first: 0x00020005 gives major 2, minor 5.
  m_dwMajor = version.dwFileVersionMS >> 16;
  m_dwMinor = version.dwFileVersionMS & 0xFFFF;
  // As the version resource holds them: "a.b.c.d" is major, minor, revision, build.
  m_dwRevision = version.dwFileVersionLS >> 16;
  m_dwBuild = version.dwFileVersionLS & 0xFFFF;
  m_strModulePath = platform::ModulePath(module);
  // The limit of 259 counts bytes, and a plain cut there could split a multi-byte UTF-8 character,
  // hence the computed length.
  m_strModulePath.resize(platform::Utf8FitLength(m_strModulePath, kMaxPath - 1));
  m_bDebug = debug;
  // The new owner is referenced before the old one is released, so filling again with the same
  // owner cannot drop its last reference in between.
  if (owner) owner->AddRef();
  if (m_pOwner) m_pOwner->Release();
  m_pOwner = owner;
}

void CoZEBVersionInfoImpl::FinalRelease() {
  if (IUnknown* owner = m_pOwner) {
    // Cleared before the release, so nothing reached from the owner's Release finds a stale
    // pointer here.
    m_pOwner = nullptr;
    owner->Release();
  }
}

HRESULT CoZEBVersionInfoImpl::Name(BSTR* name) { return CopyText(m_strName, name); }
HRESULT CoZEBVersionInfoImpl::Description(BSTR* description) { return CopyText(m_strDescription, description); }
HRESULT CoZEBVersionInfoImpl::MJRelease(ULONG* value) { return CopyValue(m_dwMajor, value); }
HRESULT CoZEBVersionInfoImpl::MNRelease(ULONG* value) { return CopyValue(m_dwMinor, value); }
HRESULT CoZEBVersionInfoImpl::Revision(ULONG* value) { return CopyValue(m_dwRevision, value); }
HRESULT CoZEBVersionInfoImpl::Build(ULONG* value) { return CopyValue(m_dwBuild, value); }
HRESULT CoZEBVersionInfoImpl::ModulePath(BSTR* path) { return CopyText(m_strModulePath, path); }

HRESULT CoZEBVersionInfoImpl::IsDebug(BOOL* debug) {
  if (!debug) return E_POINTER;
  *debug = m_bDebug;
  return S_OK;
}

HRESULT CreateZEBVersionInfo(HMODULE module, IUnknown* owner, BOOL debug, IZEBVersionInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  platform::ComPtr<CoZEBVersionInfoImpl> object;
  HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->Fill(module, owner, debug);
  // QueryInterface adds the caller's reference; the local ComPtr then drops its own, which
  // destroys the object if the query failed.
  return object->QueryInterface(IID_IZEBVersionInfo, reinterpret_cast<void**>(info));
}

HRESULT CreateVersionInfo(const Win32Ext::CModuleVersion& version, IZEBVersionInfo** info, BOOL debug) {
  if (!info) return E_POINTER;
  *info = nullptr;
  platform::ComPtr<CoZEBVersionInfoImpl> object;
  const HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // No owner is passed, so this object keeps no other object alive.
  object->Fill(version, ZEBHeader::ComponentModule(), nullptr, debug);
  return object->QueryInterface(IID_IZEBVersionInfo, reinterpret_cast<void**>(info));
}
