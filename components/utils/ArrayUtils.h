// "ZEB.ArrayUtils": arrays made from files or counts, clones, fills and comparisons. Arrays come
// in as IUnknown; numbers in VARIANTs (AtlExt::GetDwordFromVariant).
#pragma once

#include "interfaces/ZEBDataUtils.h"

namespace krvutils {

class CoArrayUtils : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBArrayUtils> {
 public:
  BEGIN_COM_MAP(CoArrayUtils)
    COM_INTERFACE_ENTRY(DIZEBArrayUtils)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT CreateByteArray(VARIANT source, DIZEBArray** array) override { return Create(ZEBArrayByte, source, array); }
  HRESULT CreateWordArray(VARIANT source, DIZEBArray** array) override { return Create(ZEBArrayWord, source, array); }
  HRESULT CreateDwordArray(VARIANT source, DIZEBArray** array) override {
    return Create(ZEBArrayDword, source, array);
  }
  HRESULT CloneArray(IUnknown* array, DIZEBArray** clone) override;
  HRESULT FillArray(IUnknown* array, VARIANT value) override;
  // With both runs 0 nothing is filled (S_FALSE).
  HRESULT FillPattern(IUnknown* array, VARIANT value1, LONG run1, VARIANT value2, LONG run2) override;
  HRESULT FillAddresses(IUnknown* array, VARIANT start) override;
  HRESULT FillRandom(IUnknown* array) override;
  HRESULT IsEqual(IUnknown* array1, IUnknown* array2, VARIANT_BOOL* equal) override;
  HRESULT CountDifferences(IUnknown* array1, IUnknown* array2, VARIANT* count) override;

 private:
  HRESULT Create(LONG type, const VARIANT& source, DIZEBArray** array);
};

}  // namespace krvutils
