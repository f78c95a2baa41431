/*
 * Presents a script's numeric array as flat bytes and converts script integers by their bits. The
 * constructor sorts the argument into one form, and m_form then decides how size, pointer and
 * clean-up work. For an array of VARIANTs, filling a prepared buffer changes nothing in the
 * script's array until the destructor copies it back. CScriptVariant is independent of this and
 * works on its own value in place.
 */
#include "framework/commands/AutomationArrayHelper.h"

#include <cstring>

#include "interfaces/ZEBDataUtils.h"
#include "platform/com/ErrorInfo.h"

namespace {

// A null or multi-dimensional array counts as empty, so sizes derived from the count become 0.
ULONG CountOf(SAFEARRAY* array) {
  return array && SafeArrayGetDim(array) == 1 ? array->rgsabound[0].cElements : 0;
}

}  // namespace

// ---- CAutomationArrayHelper ----

ULONG CAutomationArrayHelper::GetVartyepeSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
      return 2;
    case VT_I4:
    case VT_R4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_R8:
    case VT_I8:
    case VT_UI8:
      return 8;
    default:
      // Zero also marks a type as unsupported: the constructor turns down a SAFEARRAY of such a
      // type, and a VARIANT element of it adds no bytes.
      return 0;
  }
}

CAutomationArrayHelper::CAutomationArrayHelper(VARIANT v) {
  const VARIANT* value = &v;
  // One level of indirection is followed, no more.
  if (value->vt == (VT_VARIANT | VT_BYREF) && value->pvarVal) value = value->pvarVal;

  IDispatch* object = nullptr;
  if (value->vt == VT_DISPATCH)
    object = value->pdispVal;
  else if (value->vt == (VT_DISPATCH | VT_BYREF) && value->ppdispVal)
    object = *value->ppdispVal;
  if (object) {
    platform::ComPtr<DIZEBArray> array;
    IZEBArray* buffer = nullptr;
    // Both interfaces must answer. The first is just a test, while the reference gained by the
    // second is kept in m_pArray until Release.
    if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&array))) &&
        SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&buffer)))) {
      m_pArray = buffer;
      if (FAILED(m_pArray->GetByteSize(&m_nObjectBytes))) m_nObjectBytes = 0;
      m_form = Form::Object;
    }
    // An object without these interfaces also ends here and leaves the form None, with size 0 and
    // a null pointer.
    return;
  }

  if (!(value->vt & VT_ARRAY)) return;
  SAFEARRAY* array = (value->vt & VT_BYREF) ? (value->pparray ? *value->pparray : nullptr) : value->parray;
  if (!array || SafeArrayGetDim(array) != 1) return;
  const VARTYPE element = value->vt & VT_TYPEMASK;
  if (element == VT_VARIANT) {
    // Held locked while the helper lives, so that the elements stay where they are.
    if (FAILED(SafeArrayLock(array))) return;
    m_pSafeArray = array;
    m_form = Form::Variants;
    const auto* elements = static_cast<const VARIANT*>(array->pvData);
    const ULONG count = CountOf(array);
    m_vtElement = count ? elements[0].vt : static_cast<VARTYPE>(VT_UI1);
    for (ULONG i = 0; i < count; ++i) {
      // Each element contributes its own width: VT_I2, VT_I4, VT_I2 pack into 2 + 4 + 2 = 8 bytes.
      // The numeric members share one address in the union, so copying from llVal suits all of
      // them.
      const ULONG size = GetVartyepeSize(elements[i].vt);
      const auto* bytes = reinterpret_cast<const BYTE*>(&elements[i].llVal);
      m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    }
  } else if (GetVartyepeSize(element) > 0) {
    m_pSafeArray = array;
    m_vtElement = element;
    m_form = Form::Numbers;
  }
}

CAutomationArrayHelper::~CAutomationArrayHelper() {
  // The write-back needs the array still locked and m_form still set, both of which Release
  // undoes.
  WriteBackPrepared();
  Release();
}

void CAutomationArrayHelper::WriteBackPrepared() {
  // Without a prepared buffer nothing is written back, so changes made to the packed copy from
  // GetDataPointer stay in the helper.
  if (m_form != Form::Variants || !m_bPrepared) return;
  const ULONG size = GetVartyepeSize(m_vtElement);
  if (size == 0) return;
  auto* elements = static_cast<VARIANT*>(m_pSafeArray->pvData);
  const ULONG count = CountOf(m_pSafeArray);
  for (ULONG i = 0; i < count && (i + 1) * size <= m_buffer.size(); ++i) {
    // Clearing first frees what the element held, such as a string, before its type is
    // overwritten. Zeroing llVal then leaves no stale bytes above a narrow value.
    VariantClear(&elements[i]);
    elements[i].vt = m_vtElement;
    elements[i].llVal = 0;
    std::memcpy(&elements[i].llVal, m_buffer.data() + i * size, size);
  }
}

void CAutomationArrayHelper::Release() {
  if (m_pArray) m_pArray->Release();
  m_pArray = nullptr;
  // Each unlock matches one earlier lock: this one the access in GetDataPointer, the one below the
  // lock from the constructor. Both need m_pSafeArray, so it is reset afterwards.
  if (m_pLocked) SafeArrayUnaccessData(m_pSafeArray);
  m_pLocked = nullptr;
  if (m_form == Form::Variants) SafeArrayUnlock(m_pSafeArray);
  m_pSafeArray = nullptr;
  m_form = Form::None;
}

ULONG CAutomationArrayHelper::GetSize() {
  switch (m_form) {
    case Form::Object:
      return m_nObjectBytes;
    case Form::Numbers:
      return CountOf(m_pSafeArray) * GetVartyepeSize(m_vtElement);
    case Form::Variants:
      return static_cast<ULONG>(m_buffer.size());
    default:
      return 0;
  }
}

void* CAutomationArrayHelper::GetDataPointer() {
  switch (m_form) {
    case Form::Object: {
      BYTE* data = nullptr;
      return SUCCEEDED(m_pArray->GetBuffer(&data)) ? data : nullptr;
    }
    case Form::Numbers:
      // The pointer doubles as the locked mark, so repeated calls return the same address under a
      // single lock.
      if (!m_pLocked && FAILED(SafeArrayAccessData(m_pSafeArray, &m_pLocked))) m_pLocked = nullptr;
      return m_pLocked;
    case Form::Variants:
      return m_buffer.empty() ? nullptr : m_buffer.data();
    default:
      return nullptr;
  }
}

void* CAutomationArrayHelper::PrepareReadDataPointer() {
  if (m_form != Form::Variants) return GetDataPointer();
  // The packed values are replaced by zeros, sized by the first element's type: VT_I2, VT_I4,
  // VT_I2 now take 3 × 2 = 6 bytes, and GetSize follows.
  m_buffer.assign(static_cast<size_t>(CountOf(m_pSafeArray)) * GetVartyepeSize(m_vtElement), 0);
  m_bPrepared = true;
  return m_buffer.empty() ? nullptr : m_buffer.data();
}

// ---- CScriptVariant ----

CScriptVariant::CScriptVariant(const VARIANT& v) {
  platform::ThrowIfFailed(VariantCopy(this, &v), "The script value cannot be copied");
}

CScriptVariant& CScriptVariant::operator=(const VARIANT& v) {
  if (&v != this) platform::ThrowIfFailed(VariantCopy(this, &v), "The script value cannot be copied");
  return *this;
}

// A VT_I2 of -1 becomes 65535 as VT_I4, and a VT_I4 of 70000 becomes 4464 as VT_I2.
HRESULT CScriptVariant::ChangeScriptVars(VARTYPE vt) {
  auto isInteger = [](VARTYPE t) {
    return t == VT_I1 || t == VT_UI1 || t == VT_I2 || t == VT_UI2 || t == VT_I4 || t == VT_UI4;
  };
  if (!isInteger(vt)) return VariantChangeType(this, this, 0, vt);
  switch (this->vt) {
    case VT_I2:
    case VT_UI2:
      ulVal &= 0xFFFFu;
      break;
    case VT_I1:
    case VT_UI1:
      ulVal &= 0xFFu;
      break;
    case VT_I4:
    case VT_UI4:
      break;
    default: {
      const HRESULT hr = VariantChangeType(this, this, 0, vt);
      if (FAILED(hr)) return hr;
    }
  }
  // This also runs after a conversion above, so no bits beyond the target width remain in ulVal.
  if (vt == VT_I2 || vt == VT_UI2)
    ulVal &= 0xFFFFu;
  else if (vt == VT_I1 || vt == VT_UI1)
    ulVal &= 0xFFu;
  this->vt = vt;
  return S_OK;
}
