// SAFEARRAYs. The element type is kept in a header in front of the descriptor, where the host
// platform keeps it too. As there, the bounds are kept last dimension first (rgsabound[0] is the
// last dimension), the first dimension varies fastest in memory, and an index vector names the
// first dimension first.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/Automation.h"

namespace {

// Creates, resizes, indexes and copies SAFEARRAYs, each made of a descriptor block and a separate
// data block. Callers hold a pointer to the sa member, and BlockOf steps back from it to the
// element type, which decides how CopyElement duplicates and ClearElements releases an element.
// Every array passed in must therefore come from SafeArrayCreate or SafeArrayCreateVector.
// All-zero memory is a valid empty element of each supported type, so new and grown storage is
// simply zeroed. The lock count holds off SafeArrayDestroy and SafeArrayRedim; reading and writing
// elements ignore it.
struct ArrayBlock {
  VARTYPE vt;
  SAFEARRAY sa;
};

ArrayBlock* BlockOf(SAFEARRAY* a) {
  // offsetof takes in the padding after vt: where pointers are aligned to 8 bytes, sa starts at 8
  // and not at 2.
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(a) - offsetof(ArrayBlock, sa));
}

// Element size for the supported types; 0 for an unsupported one.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// The flags describe element ownership to code that reads the descriptor; the functions here go by
// the header's vt instead.
USHORT FeaturesOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
  }
}

// Releases what the elements own and zeroes them.
void ClearElements(SAFEARRAY* a, VARTYPE vt, ULONG first, ULONG count) {
  char* p = static_cast<char*>(a->pvData) + static_cast<size_t>(first) * a->cbElements;
  for (ULONG i = 0; i < count; ++i, p += a->cbElements) {
    if (vt == VT_BSTR) {
      SysFreeString(*reinterpret_cast<BSTR*>(p));
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (auto* u = *reinterpret_cast<IUnknown**>(p)) u->Release();
    } else if (vt == VT_VARIANT) {
      VariantClear(reinterpret_cast<VARIANT*>(p));
    }
  }
  // Zeroing leaves valid empty elements behind, so clearing the same range again releases nothing
  // twice.
  std::memset(static_cast<char*>(a->pvData) + static_cast<size_t>(first) * a->cbElements, 0,
              static_cast<size_t>(count) * a->cbElements);
}

// Copies one element into place, taking its own copy of strings, variants and references.
HRESULT CopyElement(VARTYPE vt, void* dest, const void* src, size_t size) {
  // For strings and interface pointers dest is overwritten without releasing what it held, so it
  // must own nothing. The VARIANT branch differs: VariantCopy clears its destination first.
  if (vt == VT_BSTR) {
    BSTR s = *static_cast<const BSTR*>(src);
    BSTR copy = nullptr;
    // Copying by byte length keeps embedded nulls and odd lengths. A null string stays null and is
    // not an error.
    if (s && !(copy = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s))))
      return E_OUTOFMEMORY;
    *static_cast<BSTR*>(dest) = copy;
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    auto* u = *static_cast<IUnknown* const*>(src);
    if (u) u->AddRef();
    *static_cast<IUnknown**>(dest) = u;
  } else if (vt == VT_VARIANT) {
    // The destination is a valid VARIANT (zeroed memory or the caller's), cleared by the copy.
    return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
  } else {
    std::memcpy(dest, src, size);
  }
  return S_OK;
}

// All elements of the array over its dimensions.
ULONG TotalElements(const SAFEARRAY* a) {
  uint64_t total = 1;
  for (USHORT i = 0; i < a->cDims; ++i) total *= a->rgsabound[i].cElements;
  // The narrowing loses nothing, because creation and resizing limit the total to 0x7FFFFFFF
  // bytes.
  return static_cast<ULONG>(total);
}

bool CheckedSize(ULONG elements, ULONG elementSize, size_t* bytes) {
  const uint64_t total = static_cast<uint64_t>(elements) * elementSize;
  // Data is limited to 2^31 - 1 bytes: 0x10000000 elements of 8 bytes make 0x80000000 and are
  // refused.
  if (total > 0x7FFFFFFFu) return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  if (dims == 0 || dims > 64 || !bounds) return nullptr;
  if (dims == 1) return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
  const ULONG size = ElementSize(vt);
  uint64_t elements = 1;
  for (UINT i = 0; i < dims; ++i) {
    elements *= bounds[i].cElements;
    // Checked at every step so that the product cannot overflow: a running total below 2^31 times
    // a 32-bit count stays below 2^63.
    if (elements > 0x7FFFFFFFu) return nullptr;
  }
  size_t bytes;
  if (!size || !CheckedSize(static_cast<ULONG>(elements), size, &bytes)) return nullptr;
  // SAFEARRAY already has room for one bound, so only dims - 1 more are added.
  auto* block = static_cast<ArrayBlock*>(std::calloc(1, sizeof(ArrayBlock) + (dims - 1) * sizeof(SAFEARRAYBOUND)));
  if (!block) return nullptr;
  block->vt = vt;
  SAFEARRAY* a = &block->sa;
  a->cDims = static_cast<USHORT>(dims);
  a->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | FeaturesOf(vt));
  a->cbElements = size;
  // The caller lists the first dimension first, the descriptor the last one first. Counts {2, 3}
  // are stored as rgsabound[0] = 3 and rgsabound[1] = 2.
  for (UINT i = 0; i < dims; ++i) a->rgsabound[dims - 1 - i] = bounds[i];
  // An empty array still gets one byte, since calloc may return null for size 0 and that would
  // pass for a lack of memory.
  a->pvData = std::calloc(bytes ? bytes : 1, 1);
  if (!a->pvData) {
    std::free(block);
    return nullptr;
  }
  return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  const ULONG size = ElementSize(vt);
  size_t bytes;
  if (!size || !CheckedSize(elements, size, &bytes)) return nullptr;
  auto* block = static_cast<ArrayBlock*>(std::calloc(1, sizeof(ArrayBlock)));
  if (!block) return nullptr;
  block->vt = vt;
  SAFEARRAY* a = &block->sa;
  a->cDims = 1;
  a->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | FeaturesOf(vt));
  a->cbElements = size;
  a->rgsabound[0].cElements = elements;
  a->rgsabound[0].lLbound = lowerBound;
  a->pvData = std::calloc(bytes ? bytes : 1, 1);
  if (!a->pvData) {
    std::free(block);
    return nullptr;
  }
  return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  // Must come before both frees: it needs the data block for the elements and the descriptor for
  // type and bounds.
  ClearElements(a, BlockOf(a)->vt, 0, TotalElements(a));
  std::free(a->pvData);
  std::free(BlockOf(a));
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* a, SAFEARRAYBOUND* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  if (a->cDims != 1) return E_INVALIDARG;  // only vectors change their size here
  const ULONG oldCount = a->rgsabound[0].cElements;
  const ULONG newCount = bound->cElements;
  size_t bytes;
  if (!CheckedSize(newCount, a->cbElements, &bytes)) return E_OUTOFMEMORY;
  // The dropped elements are released while their memory still exists. Should realloc then fail,
  // the array keeps its old count with an empty tail and remains usable.
  if (newCount < oldCount) ClearElements(a, BlockOf(a)->vt, newCount, oldCount - newCount);
  // At least one byte is requested, because realloc with size 0 may free the block and return
  // null.
  void* data = std::realloc(a->pvData, bytes ? bytes : 1);
  if (!data) return E_OUTOFMEMORY;
  a->pvData = data;
  // realloc leaves the added bytes undefined; read as strings or interface pointers they would be
  // released later as garbage.
  if (newCount > oldCount)
    std::memset(static_cast<char*>(data) + static_cast<size_t>(oldCount) * a->cbElements, 0,
                static_cast<size_t>(newCount - oldCount) * a->cbElements);
  // The lower bound is taken over as well, so the elements that stay can answer to new indices.
  a->rgsabound[0] = *bound;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0xFFFF) return E_UNEXPECTED;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

// Success leaves the array locked, which keeps the data pointer valid: it can be neither resized
// nor destroyed until the matching SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(a);
  if (FAILED(hr)) return hr;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  // Dimensions count from 1, first dimension first: of two, dim 1 reads rgsabound[1] and dim 2
  // reads rgsabound[0].
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  *bound = a->rgsabound[a->cDims - dim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  // The upper bound is inclusive: lower bound 1 with 3 elements gives 3, and an empty vector from
  // 0 gives -1.
  const SAFEARRAYBOUND& b = a->rgsabound[a->cDims - dim];
  *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = BlockOf(a)->vt;
  return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, LONG* indices, void** element) {
  if (!a || !indices || !element) return E_INVALIDARG;
  // indices[i] is dimension i + 1, kept in rgsabound[cDims - 1 - i]; dimension 1 varies fastest.
  int64_t offset = 0, stride = 1;
  // With counts 2 and 3 and lower bounds 0, indices {1, 2} give 1 * 1 + 2 * 2 = 5, the last of six
  // elements.
  for (USHORT i = 0; i < a->cDims; ++i) {
    const SAFEARRAYBOUND& b = a->rgsabound[a->cDims - 1 - i];
    // Subtracted in 64 bits, so a large index with a negative lower bound cannot overflow. A
    // dimension without elements rejects every index.
    const int64_t at = static_cast<int64_t>(indices[i]) - b.lLbound;
    if (at < 0 || at >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
    offset += at * stride;
    stride *= b.cElements;
  }
  *element = static_cast<char*>(a->pvData) + offset * a->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* value) {
  if (!value) return E_INVALIDARG;
  void* element;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  // The caller gets a copy of its own and must release it. For VT_VARIANT, value must already be
  // an initialised VARIANT, as its old content is cleared.
  return CopyElement(BlockOf(a)->vt, value, element, a->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value) {
  void* element;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  const VARTYPE vt = BlockOf(a)->vt;
  // Null is accepted only for types where a null pointer is itself a valid element; it then
  // empties the slot.
  if (!value && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH) return E_INVALIDARG;
  // Copy first, then release the old element: putting an element onto itself stays safe.
  alignas(VARIANT) char fresh[sizeof(VARIANT)] = {};
  const void* source = value;
  void* nullValue = nullptr;
  if (!value) source = &nullValue;
  hr = CopyElement(vt, fresh, source, a->cbElements);
  // The old element has not been touched yet, so a failed copy leaves the array as it was.
  if (FAILED(hr)) return hr;
  // ClearElements wants an element number, so the byte distance from the start is divided by the
  // element size.
  ClearElements(a, vt, static_cast<ULONG>((static_cast<char*>(element) - static_cast<char*>(a->pvData)) / a->cbElements),
                1);
  // This moves ownership from fresh into the array, which is why fresh is not released afterwards.
  std::memcpy(element, fresh, a->cbElements);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** copy) {
  if (!a || !copy) return E_INVALIDARG;
  *copy = nullptr;
  const VARTYPE vt = BlockOf(a)->vt;
  SAFEARRAYBOUND bounds[64];
  // Turned back to first dimension first, because SafeArrayCreate reverses the bounds again. 64
  // slots suffice, as creation allows no more dimensions.
  for (USHORT i = 0; i < a->cDims; ++i) bounds[i] = a->rgsabound[a->cDims - 1 - i];
  SAFEARRAY* c = SafeArrayCreate(vt, a->cDims, bounds);
  if (!c) return E_OUTOFMEMORY;
  // Both arrays have the same bounds and so the same memory order, which lets one flat loop serve
  // any number of dimensions.
  for (ULONG i = 0; i < TotalElements(a); ++i) {
    const size_t off = static_cast<size_t>(i) * a->cbElements;
    HRESULT hr = CopyElement(vt, static_cast<char*>(c->pvData) + off, static_cast<char*>(a->pvData) + off,
                             a->cbElements);
    if (FAILED(hr)) {
      // Elements not reached yet are still zero, so destroying the half-filled copy releases only
      // what was copied.
      SafeArrayDestroy(c);
      return hr;
    }
  }
  *copy = c;
  return S_OK;
}
