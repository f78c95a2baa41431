/*
 * Receives numbered pattern events through Invoke, updates the pattern, level and hold state and
 * calls the matching handler. Connect gives the source a pointer to this sink and keeps a
 * reference to the source; Disconnect must succeed before another source is taken. A start updates
 * the state before its handler runs, while an end or abort does so afterwards, so those handlers
 * still see the running pattern.
 */
#include "framework/header/ZebPatternSink.h"

namespace {

// Argument i (first argument 0) as a 32-bit number; 0 when missing or not a number.
LONG Arg(const DISPPARAMS* params, UINT i) {
  if (!params || i >= params->cArgs || !params->rgvarg) return 0;
  platform::Variant value;
  // Dispatch arguments are stored last first: with two arguments, argument 0 is rgvarg[1].
  if (FAILED(VariantChangeType(&value, &params->rgvarg[params->cArgs - 1 - i], 0, VT_I4))) return 0;
  return value.lVal;
}

}  // namespace

CZebPatternSink::~CZebPatternSink() { Disconnect(); }

HRESULT CZebPatternSink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__ZebTargetPatternEvents) {
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CZebPatternSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) {
  if (ids) *ids = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CZebPatternSink::Invoke(DISPID id, REFIID iid, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                UINT*) {
  if (iid != IID_NULL && iid != DIID__ZebTargetPatternEvents) return S_OK;
  switch (id) {
    case 1:
      // Only a start lifts the hold flag; an end or abort leaves it.
      m_bHold = FALSE;
      m_nPattern = Arg(params, 0);
      m_bActive = TRUE;
      OnPatternStart(static_cast<UINT>(Arg(params, 0)));
      break;
    case 2:
      OnPatternEnd(static_cast<UINT>(Arg(params, 0)), static_cast<UINT>(Arg(params, 1)));
      m_nPattern = -1;
      m_bActive = FALSE;
      break;
    case 3: {
      const HRESULT hr =
          OnPatternQuery(static_cast<UINT>(Arg(params, 0)), static_cast<UINT>(Arg(params, 1)), static_cast<UINT>(Arg(params, 2)));
      // The handler's answer travels in the result variant as an error code; Invoke itself still
      // returns S_OK.
      if (result) {
        VariantClear(result);
        result->vt = VT_ERROR;
        result->scode = hr;
      }
      break;
    }
    // A first argument of 6 changes only the extra value and calls no handler. With arguments 3
    // and 258 the level becomes 3, the extra value stays 258 and the handler gets its low byte, 2.
    case 4:
      m_nLevelExtra = Arg(params, 1);
      if (Arg(params, 0) != 6) {
        m_nLevel = Arg(params, 0);
        OnPatternLevel(m_nLevel, static_cast<BYTE>(m_nLevelExtra));
      }
      break;
    case 5:
      m_bHold = TRUE;
      OnPatternHold();
      break;
    case 6:
      OnPatternAbort();
      m_nPattern = -1;
      m_bActive = FALSE;
      break;
    case 7:
      OnPatternNotify(static_cast<UINT>(Arg(params, 0)));
      break;
    default:
      break;
  }
  return S_OK;
}

BOOL CZebPatternSink::Connect(IUnknown* source) {
  if (!Disconnect()) return FALSE;
  if (!source) return FALSE;
  source->AddRef();
  m_pSource = source;
  DWORD cookie = platform::kCookieNotConnected;
  if (FAILED(platform::Advise(source, static_cast<IDispatch*>(this), DIID__ZebTargetPatternEvents, &cookie))) {
    // The source reference stays held without a cookie; the next Disconnect releases it.
    m_dwCookie = platform::kCookieNotConnected;
    return FALSE;
  }
  m_dwCookie = cookie;
  return TRUE;
}

BOOL CZebPatternSink::Disconnect() {
  if (IsDisconnected()) {
    if (IUnknown* source = m_pSource) {
      m_pSource = nullptr;
      source->Release();
    }
    return TRUE;
  }
  // The source is let go only after a successful unadvise; until then its reference stays held.
  if (!m_pSource || FAILED(platform::Unadvise(m_pSource, DIID__ZebTargetPatternEvents, &m_dwCookie))) return FALSE;
  m_dwCookie = platform::kCookieNotConnected;
  IUnknown* source = m_pSource;
  m_pSource = nullptr;
  source->Release();
  return TRUE;
}

void CZebPatternSink::OnPatternEnd(UINT, UINT) {}
void CZebPatternSink::OnPatternStart(UINT) {}
HRESULT CZebPatternSink::OnPatternQuery(UINT, UINT, UINT) { return S_OK; }
void CZebPatternSink::OnPatternLevel(int, BYTE) {}
void CZebPatternSink::OnPatternHold() {}
void CZebPatternSink::OnPatternAbort() {}
void CZebPatternSink::OnPatternNotify(UINT) {}
