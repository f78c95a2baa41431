/*
 * Routes a chosen trace source by writing chip registers through the port. CoTrace::Init reads a
 * type number from the chip description and has CTraceEnable::Create build the matching routing
 * object, or none. SetTraceSource remembers the source, informs the port and passes the source to
 * that object's Enable, which works through shared 32-bit read and write helpers. Source -1 means
 * no source: Enable accepts it without touching a register, and Exit uses it before dropping the
 * object.
 */
#include "targintf/zircel2/Trace.h"

#include <new>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "targintf/zircel2/ZircelPort.h"

namespace {

// The words of the routing blocks.
constexpr DWORD kTraceScuCon12 = 0x50;    // SCU word of the 1.2 and 1.3 routings
constexpr DWORD kTraceScuConKg = 0x40;    // SCU word of the Zrkg routing
constexpr DWORD kTraceVglControl = 0x7C;  // trace control word of the Vargul block
constexpr DWORD kTracePinPort1 = 0xF0000D00, kTracePinPort3 = 0xF0000F00;
constexpr DWORD kTracePinOffsets[3] = {0x44, 0x48, 0x18};
constexpr DWORD kTracePinValue = 0x0000FFFF;
constexpr DWORD kTraceKbPadWords[4] = {0xF0001110, 0xF0001114, 0xF0001118, 0xF000111C};
constexpr DWORD kTraceKbPadValue = 0xA0A0A0A0;
constexpr DWORD kTraceKbProtected = 0xF0001140, kTraceKbProtectedValue = 0x00110001;
// Indexed by the source, 0 to 3. The Zrkb routing uses this table too, so a change affects both.
constexpr DWORD kTraceControlKc[4] = {0x17, 0x1F, 0x33, 0xF3};
constexpr DWORD kTraceControlKa[4] = {0x57, 0x55, 0x75, 0xF5};

}  // namespace

// ---------------------------------------------------------------- CTraceEnable

CTraceEnable* CTraceEnable::Create(LONG type, CZircelPort* port, DWORD pinPort) {
  // The caller owns the object. Null comes back both for an unknown type and when memory runs out,
  // and CoTrace treats either as having no routing. Only type 5 uses the pin port.
  switch (type) {
    case 1:
      return new (std::nothrow) CTraceEnableZr12(port);
    case 2:
      return new (std::nothrow) CTraceEnableZrkg(port);
    case 3:
      return new (std::nothrow) CTraceEnableZr13(port);
    case 4:
      return new (std::nothrow) CTraceEnableZrkc(port);
    case 5:
      return new (std::nothrow) CTraceEnableZrka(port, pinPort);
    case 6:
      return new (std::nothrow) CTraceEnableZrkb(port);
    default:
      return nullptr;
  }
}

BOOL CTraceEnable::ReadWord(DWORD address, DWORD* value) {
  return m_pPort && m_pPort->ReadCore(CZircelPort::kWidth32, address, value) == CZircelPort::kMemOk;
}

BOOL CTraceEnable::WriteWord(DWORD address, DWORD value, BOOL protectedWrite) {
  const DWORD width = CZircelPort::kWidth32 | (protectedWrite ? CZircelPort::kProtectedWrite : 0);
  return m_pPort && m_pPort->WriteCore(width, address, value, 0xFFFFFFFF) == CZircelPort::kMemOk;
}

// Read, change and write back: the bits in `keep` survive, the source goes in from bit 1 up and
// bit 0 is set. With 0xFFFFFFF9, a word of 0x80000006 and source 2 become 0x80000005. Without a
// port the read fails, so the bare offset is never written.
int CTraceEnable::RouteScuWord(DWORD offset, DWORD keep, LONG source) {
  const DWORD address = m_pPort ? m_pPort->GetScuBase() + offset : offset;
  DWORD word = 0;
  if (!ReadWord(address, &word)) return 0;
  return WriteWord(address, (word & keep) | (static_cast<DWORD>(source) << 1) | 1) ? 1 : 0;
}

// Does not check the source, which indexes the four values directly; each caller rejects a bad one
// first.
BOOL CTraceEnable::WriteControl(const DWORD (&values)[4], LONG source) {
  const DWORD base = m_pPort ? m_pPort->GetVglBase() : 0;
  return WriteWord(base + kTraceVglControl, values[source]);
}

int CTraceEnableZr12::Enable(LONG source) {
  if (source == -1) return 1;
  if (!InRange(source, 1)) return 0;
  // The mask clears bits 1, 14 and 19. With sources up to 1, bit 1 alone holds the source.
  return RouteScuWord(kTraceScuCon12, 0xFFF7BFFD, source);
}

int CTraceEnableZr13::Enable(LONG source) {
  if (source == -1) return 1;
  if (!InRange(source, 3)) return 0;
  // Clears bits 1 and 2, just enough for sources up to 3: source 3 sets both.
  return RouteScuWord(kTraceScuCon12, 0xFFFFFFF9, source);
}

int CTraceEnableZrkg::Enable(LONG source) {
  if (source == -1) return 1;
  if (!InRange(source, 3)) return 0;
  return RouteScuWord(kTraceScuConKg, 0xFFFFFFF9, source);
}

int CTraceEnableZrkc::Enable(LONG source) {
  if (source == -1) return 1;
  if (!InRange(source, 3)) return 0;
  return WriteControl(kTraceControlKc, source) ? 1 : 0;
}

int CTraceEnableZrka::Enable(LONG source) {
  if (source == -1) return 1;
  if (!InRange(source, 3)) return 0;
  if (!WriteControl(kTraceControlKa, source)) return 0;
  // Only ports 1 and 3 carry the trace pins; no pin block lies at 0.
  const DWORD block = m_dwPinPort == 1 ? kTracePinPort1 : m_dwPinPort == 3 ? kTracePinPort3 : 0;
  // Any other pin port counts as success with only the control word written. For port 1 the loop
  // below writes 0xF0000D44, 0xF0000D48 and 0xF0000D18; a failed write ends it, and the earlier
  // ones stay in place.
  if (block == 0) return 1;
  for (DWORD offset : kTracePinOffsets)
    if (!WriteWord(block + offset, kTracePinValue)) return 0;
  return 1;
}

int CTraceEnableZrkb::Enable(LONG source) {
  if (source == -1) return 1;
  if (!InRange(source, 3)) return 0;
  if (!WriteControl(kTraceControlKc, source)) return 0;
  for (DWORD address : kTraceKbPadWords)
    if (!WriteWord(address, kTraceKbPadValue)) return 0;
  // The pads are set first; this last word needs the protected kind of write.
  return WriteWord(kTraceKbProtected, kTraceKbProtectedValue, TRUE) ? 1 : 0;
}

// ---------------------------------------------------------------- CoTrace

CoTrace::~CoTrace() = default;

void CoTrace::Init(IUnknown* coreInfo) {
  // A repeated Init first drops the old routing object, so no source carries over. If the
  // description cannot be read, the type stays 0 and no object is made.
  Exit();
  ULONG type = 0;
  CZEBMcuInfoWrapper mcu;
  try {
    CZEBCoreInfoWrapper core;
    if (core.Attach(coreInfo)) {
      core.GetMcuInfo(mcu);
      mcu.QueryNumEntry("PRAVL2Type", 0, type);
    }
  } catch (const CZEBException&) {
    type = 0;
  }
  ULONG pinPort = 3;
  // Not guarded: a description that fails here fails the caller.
  if (type == 5) mcu.QueryNumEntry("PRAVL2Port", 3, pinPort);
  m_pEnable.reset(CTraceEnable::Create(static_cast<LONG>(type), m_pPort, pinPort));
}

void CoTrace::Exit() {
  // With -1 the port's level-2 trace is switched off, but the routing registers keep their last
  // values.
  static_cast<IZebTraceResource*>(this)->SetTraceSource(-1);
  m_pEnable.reset();
}

HRESULT CoTrace::GetTraceSource(LONG* source) {
  if (!source) return E_POINTER;
  *source = m_nTraceSource;
  return S_OK;
}

HRESULT CoTrace::SetTraceSource(LONG source) {
  // The source is remembered and the port informed before the routing is tried, so both stay
  // changed when E_FAIL is returned. Only source 0 turns on the port's level-2 trace. Without a
  // routing object the call succeeds.
  m_nTraceSource = source;
  if (m_pPort) m_pPort->SetLevel2Trace(source == 0 ? TRUE : FALSE);
  if (m_pEnable && m_pEnable->Enable(source) != 1) return E_FAIL;
  return S_OK;
}

HRESULT CoTrace::GetStartAddress(ULONG* address) {
  if (!address) return E_POINTER;
  if (!m_pPort) return E_FAIL;
  *address = m_pPort->GetLastStartAddress();
  return S_OK;
}
