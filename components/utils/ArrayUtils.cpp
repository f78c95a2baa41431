/*
 * Builds, copies, fills and compares array objects through their COM interfaces. Each operation
 * turns its IUnknown arguments into ArrayViews, which hold the type, count and buffer address, and
 * then mostly works on the bytes directly. Attach reports an object that is no array by returning
 * false, while Require throws, so it is called inside platform::Guarded. New arrays come from
 * CreateArray and are handed to the caller only once they are filled.
 */
#include "components/utils/ArrayUtils.h"

#include <sys/random.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "components/utils/Array.h"
#include "components/utils/ObjectHelpers.h"
#include "framework/base/comext/AtlExtVariant.h"

namespace krvutils {

namespace {

constexpr const char* kArrayUtilsSource = "ZEB.ArrayUtils";

// An array as the utilities see it: its type, count and buffer.
struct ArrayView {
  // Holds a reference, so the array lives as long as the view. The other fields are a snapshot
  // taken by Attach; after a resize a new view is needed.
  platform::ComPtr<DIZEBArray> array;
  LONG type = 0;
  LONG count = 0;
  BYTE* data = nullptr;

  int ElementSize() const {
    switch (type & 0xFF) {
      case ZEBArrayByte: return 1;
      case ZEBArrayWord: return 2;
      case ZEBArrayDword: return 4;
      default: return 0;
    }
  }
  // Starts from 0 so that narrow elements come back without stray upper bytes: the word 0xFFFE
  // reads as 0x0000FFFE on a little-endian machine.
  DWORD At(LONG i) const {
    DWORD v = 0;
    std::memcpy(&v, data + size_t(i) * ElementSize(), ElementSize());
    return v;
  }
  // Stores just as many bytes of v as the element has. Neither this nor At checks the index or the
  // buffer, so callers test data and stay below count.
  void Put(LONG i, DWORD v) { std::memcpy(data + size_t(i) * ElementSize(), &v, ElementSize()); }
};

// False when the object is no array.
bool Attach(IUnknown* object, ArrayView* view) {
  platform::ComPtr<IZEBArray> raw;
  if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&view->array))) ||
      FAILED(object->QueryInterface(IID_PPV_ARGS(&raw)))) {
    return false;
  }
  view->array->GetType(&view->type);
  view->array->GetSize(&view->count);
  if (raw->GetBuffer(&view->data) != S_OK) view->data = nullptr;
  return true;
}

// An argument that is no array object is an error of the call.
ArrayView Require(IUnknown* object) {
  ArrayView view;
  if (!Attach(object, &view)) throw platform::ComException(E_UNEXPECTED, "The argument is no array object");
  return view;
}

// -1 when either array has no buffer, else the number of differing elements (0 for another type).
LONG Differences(const ArrayView& a, const ArrayView& b, bool stopAtFirst) {
  if (!a.data || !b.data) return -1;
  if (!a.ElementSize()) return 0;
  LONG n = 0;
  for (LONG i = 0; i < a.count; ++i) {
    if (a.At(i) == b.At(i)) continue;
    ++n;
    if (stopAtFirst) break;
  }
  return n;
}

}  // namespace

HRESULT CoArrayUtils::Create(LONG type, const VARIANT& source, DIZEBArray** array) {
  // The caller's pointer must be null on entry; a pointer already set is refused, so a reference
  // held there is not overwritten.
  if (!array || *array) return E_POINTER;
  auto lock = LockObject();
  return platform::Guarded(kArrayUtilsSource, [&]() -> HRESULT {
    if (source.vt != VT_BSTR) {
      DWORD count = 0;
      if (!Dword(source, &count)) return E_INVALIDARG;
      // A number from 0x80000000 up turns negative as a LONG, and Init refuses it: 0xFFFFFFFF
      // becomes -1 and the call gives E_INVALIDARG.
      return CreateArray(type, static_cast<LONG>(count), array);
    }
    // A text is a file: its bytes fill an array of as many elements as they make.
    std::ifstream in(platform::BstrToUtf8(source.bstrVal), std::ios::binary);
    if (!in) return E_INVALIDARG;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file gives S_FALSE and leaves the caller's pointer null.
    if (bytes.empty() || in.bad() || bytes.size() > 0x7FFFFFFF) return S_FALSE;
    const int element = type == ZEBArrayByte ? 1 : type == ZEBArrayWord ? 2 : 4;
    platform::ComPtr<DIZEBArray> made;
    // Rounds up so that the last bytes have room: 5 bytes make (5 + 1) / 2 = 3 words or (5 + 3) /
    // 4 = 2 dwords. What the file does not cover keeps the zeros of the new buffer.
    HRESULT hr = CreateArray(type, static_cast<LONG>((bytes.size() + element - 1) / element), &made);
    if (FAILED(hr)) return hr;
    ArrayView view = Require(made);
    std::memcpy(view.data, bytes.data(), bytes.size());
    *array = made.Detach();
    return S_OK;
  });
}

// An object that is no array gives S_FALSE here, not an error. The clone gets a buffer of its own,
// even when the source shows a lent one.
HRESULT CoArrayUtils::CloneArray(IUnknown* array, DIZEBArray** clone) {
  if (!array || !clone || *clone) return E_POINTER;
  auto lock = LockObject();
  return platform::Guarded(kArrayUtilsSource, [&]() -> HRESULT {
    ArrayView from;
    if (!Attach(array, &from)) return S_FALSE;
    platform::ComPtr<DIZEBArray> made;
    HRESULT hr = CreateArray(from.type, from.count, &made);
    if (FAILED(hr)) return hr;
    ArrayView to = Require(made);
    const ULONGLONG size = ArrayByteSize(from.type, from.count);
    // An array of count 0 has no buffer on either side, so the copy is skipped and the clone is
    // empty too.
    if (from.data && to.data && size) std::memcpy(to.data, from.data, size);
    *clone = made.Detach();
    return S_OK;
  });
}

HRESULT CoArrayUtils::FillArray(IUnknown* array, VARIANT value) {
  DWORD v = 0;
  if (!Dword(value, &v)) return E_INVALIDARG;
  auto lock = LockObject();
  return platform::Guarded(kArrayUtilsSource, [&]() -> HRESULT {
    ArrayView view;
    if (!Attach(array, &view)) return S_FALSE;
    // Leaves the writing to the array's own Fill, which cuts the value to the element width.
    view.array->Fill(v);
    return S_OK;
  });
}

HRESULT CoArrayUtils::FillPattern(IUnknown* array, VARIANT value1, LONG run1, VARIANT value2, LONG run2) {
  DWORD v1 = 0, v2 = 0;
  if (!Dword(value1, &v1) || !Dword(value2, &v2)) return E_INVALIDARG;
  auto lock = LockObject();
  return platform::Guarded(kArrayUtilsSource, [&]() -> HRESULT {
    ArrayView view = Require(array);
    if (!view.data || !view.ElementSize()) return S_FALSE;
    // A negative run counts as 0, and with one run at 0 the other value fills the whole array.
    const LONG first = run1 > 0 ? run1 : 0, second = run2 > 0 ? run2 : 0;
    if (first == 0 && second == 0) return S_FALSE;  // no run would ever fill an element
    // The inner loops move i and test the end themselves, so a run may be cut short: 7 elements
    // with runs 2 and 1 become v1 v1 v2 v1 v1 v2 v1.
    for (LONG i = 0; i < view.count;) {
      for (LONG n = 0; n < first && i < view.count; ++n) view.Put(i++, v1);
      for (LONG n = 0; n < second && i < view.count; ++n) view.Put(i++, v2);
    }
    return S_OK;
  });
}

HRESULT CoArrayUtils::FillAddresses(IUnknown* array, VARIANT start) {
  DWORD base = 0;
  if (!Dword(start, &base)) return E_INVALIDARG;
  auto lock = LockObject();
  return platform::Guarded(kArrayUtilsSource, [&]() -> HRESULT {
    ArrayView view = Require(array);
    if (!view.data || !view.ElementSize()) return S_FALSE;
    // Each element gets the start plus its own byte offset: from 0x1000 a dword array holds
    // 0x1000, 0x1004, 0x1008. Narrow elements keep the low part, so a byte array from 0xFE goes on
    // with 0xFF, 0x00.
    for (LONG i = 0; i < view.count; ++i) view.Put(i, base + static_cast<DWORD>(i) * view.ElementSize());
    return S_OK;
  });
}

HRESULT CoArrayUtils::FillRandom(IUnknown* array) {
  auto lock = LockObject();
  return platform::Guarded(kArrayUtilsSource, [&]() -> HRESULT {
    ArrayView view = Require(array);
    const size_t size = static_cast<size_t>(ArrayByteSize(view.type, view.count));
    if (!view.data || !size) return S_FALSE;
    // getrandom may deliver fewer bytes than asked for, so the loop continues behind what has
    // arrived. On failure the call gives S_FALSE and the part already written stays.
    for (size_t done = 0; done < size;) {
      const ssize_t n = getrandom(view.data + done, size - done, 0);
      if (n <= 0) return S_FALSE;
      done += static_cast<size_t>(n);
    }
    return S_OK;
  });
}

// S_OK goes with VARIANT_TRUE and S_FALSE with VARIANT_FALSE. The full type values are compared,
// not just their low bytes. Two arrays without buffers do not count as equal, since Differences
// returns -1 for them.
HRESULT CoArrayUtils::IsEqual(IUnknown* array1, IUnknown* array2, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  auto lock = LockObject();
  return platform::Guarded(kArrayUtilsSource, [&]() -> HRESULT {
    ArrayView a, b;
    if (!Attach(array1, &a) || !Attach(array2, &b) || a.type != b.type || a.count != b.count) return S_FALSE;
    if (Differences(a, b, true) != 0) return S_FALSE;
    *equal = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoArrayUtils::CountDifferences(IUnknown* array1, IUnknown* array2, VARIANT* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  return platform::Guarded(kArrayUtilsSource, [&]() -> HRESULT {
    ArrayView a, b;
    const bool comparable =
        Attach(array1, &a) && Attach(array2, &b) && a.type == b.type && a.count == b.count;
    // Arrays that cannot be compared also give 0, so the caller tells them from equal ones by
    // S_FALSE. If a buffer is absent, the -1 is passed on as 0xFFFFFFFF.
    const LONG n = comparable ? Differences(a, b, false) : 0;
    // Releases what the VARIANT held before, so the caller must pass an initialised one.
    VariantClear(count);
    AtlExt::GetVariantFromDword(static_cast<DWORD>(n), *count);
    return comparable ? S_OK : S_FALSE;
  });
}

}  // namespace krvutils
