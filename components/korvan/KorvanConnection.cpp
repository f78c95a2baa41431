// The server's flash interface and its target connection: choosing and creating the flash
// interface, the target interface of the host (embedded) or of the server's own (stand-alone),
// attaching and releasing the modules as the target comes and goes.
#include <strings.h>

#include <cstring>
#include <vector>

#include "components/korvan/BravelFlashIntf.h"
#include "components/korvan/Korvan.h"
#include "components/korvan/engine/FlashModObject.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/KorvanHelpers.h"
#include "framework/base/comext/ZEBException.h"

namespace {
using korvan::kTraceLevel;
using korvan::ToWindow;
}  // namespace

// For the 8-bit type, compared without regard to case, a serial interface is built; any other type
// gets a CStdFlashIntf and a target interface, borrowed from the host when embedded and created
// from the core's GUID otherwise. Attach(this) comes before the pointer is stored, so an object
// that cannot attach is detached and deleted here and m_flashIntf keeps its old value. A later
// FALSE return leaves the new object in m_flashIntf.
BOOL CoKorvan::CreateFlashIntf(const std::string& coreType) {
  // The 8-bit family: the serial bootstrap loader, no target interface component.
  if (strcasecmp(coreType.c_str(), "Bravel") == 0) {
    auto* serial = new CBravelFlashIntf();
    if (!serial->Attach(this)) {
      serial->Detach();
      delete serial;
      return FALSE;
    }
    m_flashIntf = serial;
    if (m_embedded) return TRUE;
    try {
      // The result is not tested and an exception is swallowed: missing core data does not make
      // the creation fail.
      if (m_core.IsValid()) serial->InitTarget(static_cast<IZEBCoreInfo*>(m_core));
    } catch (const CZEBException&) {
      // The interface keeps its defaults.
    }
    m_ownTargIntf = TRUE;
    return TRUE;
  }
  auto* intf = new CStdFlashIntf();
  if (!intf->Attach(this)) {
    intf->Detach();
    delete intf;
    return FALSE;
  }
  intf->SetEventHandler(this);
  m_flashIntf = intf;
  if (m_embedded) {
    // The host's target interface, taken from its current core.
    platform::ComPtr<IUnknown> core;
    IZEBDebugServer* server = DebugServer();
    // A successful call that delivers a null core counts as a failure too, so AttachCoreObject
    // gets a real object.
    if (!server || FAILED(server->GetCoreObject(&core)) || !core) return FALSE;
    try {
      if (!m_flashIntf->AttachCoreObject(core.Get())) return FALSE;
    } catch (const CZEBException&) {
      return FALSE;
    }
    m_ownTargIntf = FALSE;
    if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("Connect existing TargIntf");
    return TRUE;
  }
  if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("Create TargIntf");
  GUID clsid{};
  BOOL known = FALSE;
  try {
    // The short circuit keeps an invalid core from being asked; no core, no GUID and an exception
    // all end in the same report below.
    known = m_core.IsValid() && m_core.GetTargIntfGuid(clsid);
  } catch (const CZEBException&) {
    known = FALSE;
  }
  if (!known) {
    Report(KE_QUERY_TARGINTF_FAILED, E_FAIL);
    return FALSE;
  }
  try {
    // Advised, so that the attach and release events reach the modules.
    m_flashIntf->CreateTargetInterface(clsid, TRUE);
    // Sink and log level are set between creation and InitTarget, so the initialization already
    // runs with them.
    m_flashIntf->SetErrorInfoSink(m_diag.GetErrorInfoSink());
    m_flashIntf->SetLogLevel(m_diag.GetLevel(), m_diag.GetLogSink());
    // A workspace the server was given (not the configuration file it falls back on) keeps the
    // target interface's own settings (its trigger and trap settings) too.
    IUnknown* workspace = Workspace().IsValid() && !m_workspaceIsCfg ? Workspace().GetUnknown() : nullptr;
    // A FALSE result is turned into an exception so that it shares the handler, and thus the one
    // report, with the failures that throw.
    if (!m_flashIntf->InitTarget(static_cast<IZEBCoreInfo*>(m_core), workspace))
      ThrowZEBException(E_FAIL, nullptr, nullptr);
  } catch (const CZEBException&) {
    Report(KE_LOAD_TARGINTF_FAILED, E_FAIL, "");
    return FALSE;
  }
  // Set only after creation and initialization both succeeded; the failing paths above leave the
  // flag as it was.
  m_ownTargIntf = TRUE;
  return TRUE;
}

// A null result does not mean failure: in stand-alone mode it is returned even when the modules
// were attached. Only an embedding host gets the interface pointer back.
IUnknown* CoKorvan::AttachTarget() {
  if (!m_flashIntf) return nullptr;
  IUnknown* targetInterface = m_flashIntf->GetTargetInterface();
  for (CoFlashMod* module : m_flashMods) {
    // A module that cannot attach after the connection dropped ends the walk.
    if (!module->AttachTarget(targetInterface) && !IsConnected(TRUE)) break;
  }
  // The weaker check is enough here: the event is fired for a target that is connected but not in
  // state 1, and also after the walk ended early if the link is still up.
  if (IsConnected(FALSE)) FireTargetAttached();
  return m_embedded ? targetInterface : nullptr;
}

// The modules let go first, so listeners to the released event find them already released. Neither
// the interface nor the connection is consulted, since the target may be gone by now.
void CoKorvan::ReleaseTarget() {
  for (CoFlashMod* module : m_flashMods) module->ReleaseTarget();
  FireTargetReleased();
}

// With check FALSE only the link counts; with TRUE the state must also be readable and equal to 1.
// A linked target in state 2 therefore gives TRUE for IsConnected(FALSE) and FALSE for
// IsConnected(TRUE). No interface and any exception count as not connected, so callers need no
// handler of their own.
BOOL CoKorvan::IsConnected(BOOL check) {
  if (!m_flashIntf) return FALSE;
  try {
    if (!m_flashIntf->IsConnected()) return FALSE;
    if (!check) return TRUE;
    BYTE state = 0;
    return m_flashIntf->GetTargetState(&state) && state == 1;
  } catch (...) {
    return FALSE;
  }
}

LONG CoKorvan::IsAbmModeDetected() {
  try {
    return m_flashIntf ? m_flashIntf->IsAbmModeDetected() : 0;
  } catch (...) {
    return 0;
  }
}

// The outcome has three grades: S_OK with *connected 1, S_FALSE when a module had to be disabled
// for the run, and an error otherwise. *connected stays 0 for everything but S_OK, even if the
// link itself is up.
HRESULT CoKorvan::ConnectTarget(LONG* connected) {
  if (!connected) return Fail(E_POINTER);
  *connected = 0;
  if (m_embedded) return Report(KE_INSIDE_DESKTOP, E_FAIL);
  if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("ConnectTarget");
  return Guarded(TRUE, [&]() -> HRESULT {
    HRESULT hr = S_OK;
    BOOL failed = FALSE;
    try {
      // Connect is skipped on an existing link, so a repeated call just checks the modules and the
      // target state again.
      if (!m_flashIntf->IsConnected() && !m_flashIntf->Connect()) failed = TRUE;
    } catch (...) {
      failed = TRUE;
    }
    if (failed) {
      hr = Report(KE_CONNECT_FAILED, E_FAIL);
    } else {
      // A module that did not become ready sits this run out; its stored setting stays.
      for (CoFlashMod* module : m_flashMods) {
        // Disabled modules and ready ones are passed over. The loop stops at the first enabled
        // module that is not ready, so one call disables at most one module.
        if (!module->IsEnabled() || module->IsReady()) continue;
        module->DisableForRun();
        module->ReportError(KE_NOT_READY_FOR_COMMAND, E_FAIL);
        hr = S_FALSE;
        break;
      }
    }
    if (IsConnected(FALSE)) {
      BYTE state = 0;
      BOOL ready = FALSE;
      try {
        // State 1 is required before the version is asked for; an exception while reading it is
        // treated as not ready.
        ready = m_flashIntf->GetTargetState(&state) && state == 1;
      } catch (...) {
        ready = FALSE;
      }
      if (ready) {
        std::string name;
        try {
          m_flashIntf->GetTargetVersion(name);
        } catch (...) {
          // The name serves the log alone, so a failure to read it is dropped and does not change
          // hr.
          name.clear();
        }
        if (!name.empty() && m_diag.IsLogLevel(10)) m_diag.Printf("Connected to %s\n", name.c_str());
      } else {
        // This replaces whatever hr held, including the S_FALSE of a disabled module: a target
        // that is not ready outweighs it.
        hr = Report(KE_TARGET_NOT_READY, E_FAIL);
      }
    }
    *connected = hr == S_OK ? 1 : 0;
    return hr;
  });
}

HRESULT CoKorvan::DisconnectTarget() {
  if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("DisconnectTarget");
  return Guarded(TRUE, [&]() -> HRESULT {
    try {
      m_flashIntf->Disconnect();
    } catch (...) {
      return Fail(E_FAIL);
    }
    return S_OK;
  });
}

// Any nonzero check asks for a target in state 1 as well as a link. S_FALSE with *connected 0 is a
// valid answer, not an error.
HRESULT CoKorvan::IsTargetConnected(LONG check, LONG* connected) {
  if (!connected) return Fail(E_POINTER);
  *connected = 0;
  return Guarded(TRUE, [&]() -> HRESULT {
    *connected = IsConnected(check ? TRUE : FALSE) ? 1 : 0;
    return *connected ? S_OK : S_FALSE;
  });
}

HRESULT CoKorvan::ShowTargetSetup(LONG parent) {
  return Guarded(TRUE, [&]() -> HRESULT {
    try {
      return m_flashIntf->ShowTargetSetup(ToWindow(parent)) ? S_OK : S_FALSE;
    } catch (...) {
      return GetLastErrorCode();
    }
  });
}

// Only S_OK from ShowTargetSetup sets *changed; S_FALSE and errors are handed on with *changed 0.
HRESULT CoKorvan::ShowTargetSetupStandalone(LONG parent, LONG* changed) {
  if (!changed) return Fail(E_POINTER);
  *changed = 0;
  if (m_embedded) return Report(KE_INSIDE_DESKTOP, E_FAIL);
  const HRESULT hr = ShowTargetSetup(parent);
  *changed = hr == S_OK ? 1 : 0;
  return hr;
}

HRESULT CoKorvan::GetFlashIntfCap3(LONG* can) {
  if (!can) return Fail(E_POINTER);
  *can = 0;
  return Guarded(TRUE, [&]() -> HRESULT {
    *can = m_flashIntf && m_flashIntf->UsesTargetInterface() ? 1 : 0;
    return *can ? S_OK : S_FALSE;
  });
}

// Refused when embedded, before the interface is looked at. A missing interface is answered like a
// missing ability, with 0 and S_FALSE.
HRESULT CoKorvan::GetFlashIntfCap20(LONG* can) {
  if (!can) return Fail(E_POINTER);
  *can = 0;
  if (m_embedded) return Report(KE_INSIDE_DESKTOP, E_FAIL);
  return Guarded(TRUE, [&]() -> HRESULT {
    *can = m_flashIntf && m_flashIntf->CanConnect() ? 1 : 0;
    return *can ? S_OK : S_FALSE;
  });
}

HRESULT CoKorvan::GetTargetCompInfo(IUnknown** info) {
  if (!info) return Fail(E_POINTER);
  *info = nullptr;
  // This method takes the call lock itself instead of going through Guarded. Returning here is
  // right without LeaveCallLock, as the lock was not obtained; past this point each path has to
  // reach LeaveCallLock, which is why every exception is caught and no return stands in between.
  if (!EnterCallLock(TRUE)) return E_FAIL;
  HRESULT hr;
  try {
    hr = m_flashIntf && m_flashIntf->GetComponentInfo(info) ? S_OK : E_FAIL;
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  LeaveCallLock();
  return hr;
}

namespace {

// The most bytes one WriteMem or ReadMem moves.
constexpr ULONG kMaxMemBytes = 16u * 1024 * 1024;

// The width of an integer element type; 0 for any other type.
ULONG IntegerWidth(VARTYPE type) {
  switch (type) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return 4;
    default: return 0;
  }
}

// The width of an element size argument: 0 and 1 bytes, 2, 4; 0 for any other size.
ULONG SizeWidth(LONG elementSize) {
  switch (elementSize) {
    case 0: case 1: return 1;
    case 2: return 2;
    case 4: return 4;
    default: return 0;
  }
}

using korvan::Deref;

// By-reference arrays are followed through one more pointer. The result is nullptr for a value
// that is no array as well as for an array variant whose pointer is null.
SAFEARRAY* ArrayOf(const VARIANT& value) {
  if (!(value.vt & VT_ARRAY)) return nullptr;
  return value.vt & VT_BYREF ? (value.pparray ? *value.pparray : nullptr) : value.parray;
}

// The element count of a one-dimensional array; FALSE when it is none or too large for width.
BOOL ArrayCount(SAFEARRAY* array, ULONG width, ULONG& count) {
  LONG lower = 0, upper = -1;
  if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return FALSE;
  // Computed in 64 bits, because the bounds may span the whole LONG range: -5 to 4 gives 4 + 5 + 1
  // = 10, while the full range gives 2^32, which a LONG cannot hold.
  const int64_t n = int64_t{upper} - lower + 1;
  // An empty array (upper is lower - 1) gives 0 and is accepted. With width 4 the limit is 4194304
  // elements; one more is refused. The limit also makes the cast below lossless.
  if (n < 0 || width == 0 || static_cast<uint64_t>(n) * width > kMaxMemBytes) return FALSE;
  count = static_cast<ULONG>(n);
  return TRUE;
}

// The lowest byte goes first and bytes above width are dropped: 0x1234 becomes 34 12 with width 2
// and just 34 with width 1.
void PutLittleEndian(std::vector<BYTE>& bytes, ULONG value, ULONG width) {
  for (ULONG i = 0; i < width; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

ULONG GetLittleEndian(const BYTE* bytes, ULONG width) {
  ULONG value = 0;
  // The byte is widened to ULONG before the shift, so that a top byte of 0x80 or more is not
  // shifted into the sign bit of an int.
  for (ULONG i = 0; i < width; ++i) value |= ULONG{bytes[i]} << (8 * i);
  return value;
}

// The bytes a WriteMem value stands for; E_INVALIDARG for a type or size that is refused.
HRESULT BytesOf(const VARIANT& in, LONG elementSize, std::vector<BYTE>& bytes) {
  const VARIANT& value = Deref(in);
  const VARTYPE type = value.vt & VT_TYPEMASK;
  if (SAFEARRAY* array = ArrayOf(value)) {
    if (type == VT_VARIANT) {
      const ULONG width = SizeWidth(elementSize);
      ULONG count = 0;
      if (!width || !ArrayCount(array, width, count)) return E_INVALIDARG;
      VARIANT* elements = nullptr;
      if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&elements)))) return E_INVALIDARG;
      for (ULONG i = 0; i < count; ++i) {
        platform::Variant element(elements[i]);
        if (FAILED(element.ChangeType(VT_UI4)) && FAILED(element.ChangeType(VT_I4))) continue;
        PutLittleEndian(bytes, element.ulVal, width);
      }
      SafeArrayUnaccessData(array);
      return S_OK;
    }
    const ULONG width = IntegerWidth(type);
    ULONG count = 0;
    // The declared type and the array's real element size must agree, because the copy below takes
    // count * width raw bytes.
    if (!width || SafeArrayGetElemsize(array) != width || !ArrayCount(array, width, count)) return E_INVALIDARG;
    BYTE* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) return E_INVALIDARG;
    bytes.assign(data, data + static_cast<size_t>(count) * width);
    SafeArrayUnaccessData(array);
    return S_OK;
  }
  const ULONG typeWidth = IntegerWidth(type);
  if (!typeWidth) return E_INVALIDARG;
  ULONG width = typeWidth;
  if (elementSize != 0) {
    // An explicit size overrides the type's width: a VT_I4 of 0x12345678 with size 2 is written as
    // 78 56.
    width = elementSize == 1 || elementSize == 2 || elementSize == 4 ? static_cast<ULONG>(elementSize) : 0;
    if (!width) return E_INVALIDARG;
  }
  platform::Variant number(value);
  // Negative numbers do not fit VT_UI4 and take the second conversion; ulVal then reads the same
  // union bits as lVal, so -1 gives 0xFFFFFFFF and, with size 2, the bytes FF FF.
  if (FAILED(number.ChangeType(VT_UI4)) && FAILED(number.ChangeType(VT_I4))) return E_INVALIDARG;
  PutLittleEndian(bytes, number.ulVal, width);
  return S_OK;
}

}  // namespace

// The value is converted before Guarded is entered, so a bad argument is refused without touching
// the flash interface. An empty array succeeds without a write.
HRESULT CoKorvan::WriteMem(ULONG address, VARIANT value, LONG elementSize) {
  std::vector<BYTE> bytes;
  if (FAILED(BytesOf(value, elementSize, bytes))) return Fail(E_INVALIDARG);
  return Guarded(TRUE, [&]() -> HRESULT {
    if (bytes.empty()) return S_OK;
    try {
      if (!m_flashIntf || !m_flashIntf->WriteMemory(0, address, static_cast<ULONG>(bytes.size()), bytes.data()))
        return Fail(E_FAIL);
    } catch (...) {
      return GetLastErrorCode();
    }
    return S_OK;
  });
}

// An array (of integers, or of variants with the element size) is filled completely; a plain
// variant gets the element type of the size and 1, 2 or 4 bytes.
HRESULT CoKorvan::ReadMem(ULONG address, VARIANT* value, LONG elementSize) {
  if (!value) return Fail(E_POINTER);
  if (elementSize < 0) return Fail(E_INVALIDARG);
  // A variant that refers to another variant is followed one level, so the result lands in the
  // caller's inner variant.
  VARIANT& target = value->vt == (VT_VARIANT | VT_BYREF) && value->pvarVal ? *value->pvarVal : *value;
  const VARTYPE type = target.vt & VT_TYPEMASK;
  SAFEARRAY* array = ArrayOf(target);
  ULONG width = 0, count = 1;
  if (array) {
    width = type == VT_VARIANT ? SizeWidth(elementSize) : IntegerWidth(type);
    if (!width || (type != VT_VARIANT && SafeArrayGetElemsize(array) != width) || !ArrayCount(array, width, count))
      return Fail(E_INVALIDARG);
  } else if (target.vt == VT_EMPTY || elementSize != 0) {
    // An empty variant with size 0 reads one byte, since SizeWidth maps 0 to 1.
    width = SizeWidth(elementSize);
    if (!width) return Fail(E_INVALIDARG);
  } else {
    width = IntegerWidth(type);
    // With size 0 the variant's own integer type sets the width. A by-reference number is refused,
    // as the result is stored in the variant itself and not through its pointer.
    if (!width || (target.vt & VT_BYREF)) return Fail(E_INVALIDARG);
  }
  return Guarded(TRUE, [&]() -> HRESULT {
    // The data goes to a local buffer first; the caller's variant or array is changed only after
    // the read succeeded. An empty array skips the read and returns S_OK.
    std::vector<BYTE> bytes(static_cast<size_t>(count) * width);
    try {
      if (!bytes.empty() &&
          (!m_flashIntf || !m_flashIntf->ReadMemory(0, address, static_cast<ULONG>(bytes.size()), bytes.data(), 0)))
        return Fail(E_FAIL);
    } catch (...) {
      return GetLastErrorCode();
    }
    // Results in variants are signed whatever type came in: the byte FF comes back as VT_I1 with
    // the value -1.
    const VARTYPE elementType = width == 1 ? VT_I1 : width == 2 ? VT_I2 : VT_I4;
    if (!array) {
      VariantClear(&target);
      target.vt = elementType;
      const ULONG v = GetLittleEndian(bytes.data(), width);
      if (width == 1) target.cVal = static_cast<CHAR>(v);
      else if (width == 2) target.iVal = static_cast<SHORT>(v);
      else target.lVal = static_cast<LONG>(v);
      return S_OK;
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return Fail(E_FAIL);
    if (type == VT_VARIANT) {
      auto* elements = static_cast<VARIANT*>(data);
      for (ULONG i = 0; i < count; ++i) {
        const ULONG v = GetLittleEndian(bytes.data() + static_cast<size_t>(i) * width, width);
        // The old content has to be released before vt is overwritten, or a string or object held
        // by the element would leak.
        VariantClear(&elements[i]);
        elements[i].vt = elementType;
        if (width == 1) elements[i].cVal = static_cast<CHAR>(v);
        else if (width == 2) elements[i].iVal = static_cast<SHORT>(v);
        else elements[i].lVal = static_cast<LONG>(v);
      }
    } else {
      // Relies on the check above that the array's element size equals width; the buffer then
      // matches the array data byte for byte.
      std::memcpy(data, bytes.data(), bytes.size());
    }
    SafeArrayUnaccessData(array);
    return S_OK;
  });
}
