/*
 * Passes byte, word and block access on to a target interface and turns its results into the form
 * each adapter promises. CMemTargetIntf gets the interface from an object through SetSink and
 * answers with plain numbers; CMemTargetIntf2 gets it from a site and hands HRESULTs through. Both
 * hold counted raw pointers, which Referenced and ReleaseRef keep balanced. Until a target
 * interface is set, transfers fail without touching the caller's data.
 */
#include "framework/targdata/MemTargetIntf.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"

namespace {

// The access modes of the target interface's memory operations.
constexpr ULONG kMode8 = 1;
constexpr ULONG kMode16 = 2;
constexpr ULONG kMode32 = 3;
constexpr ULONG kModeBlock = 3;
constexpr ULONG kAllBits = 0xFFFFFFFFu;

template <class P>
P* Referenced(P* pointer) {
  if (pointer) pointer->AddRef();
  return pointer;
}

template <class P>
void ReleaseRef(P*& pointer) {
  // The member is nulled before Release, so code that runs during the release finds no pointer to
  // an object that may be going away.
  if (P* held = pointer) {
    pointer = nullptr;
    held->Release();
  }
}

}  // namespace

// ---- CMemTargetIntf ----

CMemTargetIntf::CMemTargetIntf(const CMemTargetIntf& other) : IMemAccess(), m_pTargIntf(Referenced(other.m_pTargIntf)) {}

CMemTargetIntf& CMemTargetIntf::operator=(const CMemTargetIntf& other) {
  if (this != &other) {
    // The new reference is taken before the old one is released: both may be the same object, and
    // this could be its last reference.
    IZEBTargIntf* held = Referenced(other.m_pTargIntf);
    ReleaseRef(m_pTargIntf);
    m_pTargIntf = held;
  }
  return *this;
}

void CMemTargetIntf::SetSink(IUnknown* sink) {
  ReleaseRef(m_pTargIntf);
  // QueryInterface already adds the reference that m_pTargIntf holds, so no AddRef follows.
  if (sink && FAILED(sink->QueryInterface(platform::IidOf<IZEBTargIntf>(), reinterpret_cast<void**>(&m_pTargIntf))))
    m_pTargIntf = nullptr;
}

int CMemTargetIntf::ReadWord(ULONG mode, ULONG address, ULONG& value) {
  if (!m_pTargIntf) return 0;
  return SUCCEEDED(m_pTargIntf->ReadMem(mode, address, &value)) ? 1 : 0;
}

int CMemTargetIntf::WriteWord(ULONG mode, ULONG address, ULONG value) {
  if (!m_pTargIntf) return 0;
  return SUCCEEDED(m_pTargIntf->WriteMem(mode, address, value, kAllBits)) ? 1 : 0;
}

int CMemTargetIntf::Read8(ULONG address, BYTE& value) {
  // Starting from the caller's value means that it survives a failed read in which the target
  // interface stores nothing. Of a delivered 0x1234 only 0x34 is kept.
  ULONG word = value;
  int result = ReadWord(kMode8, address, word);
  if (m_pTargIntf) value = static_cast<BYTE>(word);
  return result;
}

int CMemTargetIntf::Read16(ULONG address, USHORT& value) {
  ULONG word = value;
  int result = ReadWord(kMode16, address, word);
  if (m_pTargIntf) value = static_cast<USHORT>(word);
  return result;
}

// The caller's variable already has the width of the interface's word, so it is filled directly.
int CMemTargetIntf::Read32(ULONG address, ULONG& value) { return ReadWord(kMode32, address, value); }

int CMemTargetIntf::Write8(ULONG address, BYTE value) { return WriteWord(kMode8, address, value); }

int CMemTargetIntf::Write16(ULONG address, USHORT value) { return WriteWord(kMode16, address, value); }

int CMemTargetIntf::Write32(ULONG address, ULONG value) { return WriteWord(kMode32, address, value); }

int CMemTargetIntf::ReadRange(tagRANGE* range) {
  if (!m_pTargIntf || !range) return 0;
  return SUCCEEDED(m_pTargIntf->ReadBlock(kModeBlock, range->start, range->size, range->data, nullptr)) ? 1 : 0;
}

int CMemTargetIntf::WriteRange(tagRANGE* range) {
  if (!m_pTargIntf || !range) return 0;
  return SUCCEEDED(m_pTargIntf->WriteBlock(kModeBlock, range->start, range->size, range->data, nullptr)) ? 1 : 0;
}

tagREADRES CMemTargetIntf::Read(ULONG address, ULONG count, BYTE* buffer) {
  if (!m_pTargIntf) return READRES_NOTARGET;
  return SUCCEEDED(m_pTargIntf->ReadBlock(kModeBlock, address, count, buffer, nullptr)) ? READRES_READ : READRES_FAILED;
}

int CMemTargetIntf::Write(ULONG address, ULONG count, const BYTE* buffer) {
  if (!m_pTargIntf) return 0;
  return SUCCEEDED(m_pTargIntf->WriteBlock(kModeBlock, address, count, buffer, nullptr)) ? 1 : 0;
}

// ---- CMemTargetIntf2 ----

CMemTargetIntf2::CMemTargetIntf2() {
  try {
    // The flag array is optional, so neither a failure nor an exception here may stop the object
    // from being created.
    if (IUnknown* made = ZEBWrapper::CreateUtilityObject("ZEB.FlagArray")) {
      if (FAILED(made->QueryInterface(platform::IidOf<IZEBFlagArray>(), reinterpret_cast<void**>(&m_pFlags))))
        m_pFlags = nullptr;
      // The reference from creation is given back in either case; after a successful query
      // m_pFlags keeps the object alive with its own.
      made->Release();
    }
  } catch (...) {
    m_pFlags = nullptr;  // block reads go without a flag array
  }
}

// The bases are built afresh and take no state from other. The flag array is shared and not
// duplicated, so block reads through the copy and the original pass the same one.
CMemTargetIntf2::CMemTargetIntf2(const CMemTargetIntf2& other)
    : platform::ObjectRoot(),
      IZebMemAccess(),
      IConfig(),
      m_pTargIntf(Referenced(other.m_pTargIntf)),
      m_pFlags(Referenced(other.m_pFlags)) {}

CMemTargetIntf2& CMemTargetIntf2::operator=(const CMemTargetIntf2& other) {
  if (this != &other) {
    IZEBTargIntf* targIntf = Referenced(other.m_pTargIntf);
    IZEBFlagArray* flags = Referenced(other.m_pFlags);
    ReleaseRef(m_pTargIntf);
    ReleaseRef(m_pFlags);
    m_pTargIntf = targIntf;
    m_pFlags = flags;
  }
  return *this;
}

CMemTargetIntf2::~CMemTargetIntf2() {
  // Clearing the site releases the target interface; the flag array does not depend on the site
  // and is released separately.
  SetClientSite(nullptr);
  ReleaseRef(m_pFlags);
}

HRESULT CMemTargetIntf2::SetClientSite(IServiceProvider* site) {
  ReleaseRef(m_pTargIntf);
  const IID& iid = platform::IidOf<IZEBTargIntf>();
  // The one IID names both the service and the wanted interface. The site itself is not kept, and
  // a refusal shows only later, as E_UNEXPECTED from Read and Write.
  if (site && FAILED(site->QueryService(iid, iid, reinterpret_cast<void**>(&m_pTargIntf)))) m_pTargIntf = nullptr;
  return S_OK;
}

HRESULT CMemTargetIntf2::Read(ULONG address, ULONG count, BYTE* buffer) {
  if (!m_pTargIntf) return E_UNEXPECTED;
  // m_pFlags may be null here, which means a read without flags.
  return m_pTargIntf->ReadBlock(kModeBlock, address, count, buffer, m_pFlags);
}

HRESULT CMemTargetIntf2::Write(ULONG address, ULONG count, const BYTE* buffer) {
  if (!m_pTargIntf) return E_UNEXPECTED;
  return m_pTargIntf->WriteBlock(kModeBlock, address, count, buffer, nullptr);
}
