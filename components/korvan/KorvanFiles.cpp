// The server's program file and its sections.
#include "components/korvan/Korvan.h"

HRESULT CoKorvan::OpenFile(BSTR, LONG, VARIANT) { return E_NOTIMPL; }
HRESULT CoKorvan::SaveFileDefault(BSTR) { return E_NOTIMPL; }
HRESULT CoKorvan::SaveFile(BSTR, VARIANT) { return E_NOTIMPL; }
HRESULT CoKorvan::GetNumOfFileSections(LONG*) { return E_NOTIMPL; }
HRESULT CoKorvan::GetFileSection(LONG, IDispatch**) { return E_NOTIMPL; }
HRESULT CoKorvan::SelectAllFileSections() { return E_NOTIMPL; }
HRESULT CoKorvan::UnselectAllFileSections() { return E_NOTIMPL; }
HRESULT CoKorvan::RemoveFileSections(LONG) { return E_NOTIMPL; }
HRESULT CoKorvan::AddFileSections(LONG, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CoKorvan::CalcFileSectionsCheckSum(LONG, LONG, LONG*) { return E_NOTIMPL; }
HRESULT CoKorvan::AddFileSection(VARIANT, VARIANT, IDispatch**) { return E_NOTIMPL; }
HRESULT CoKorvan::ReadFileSections(LONG) { return E_NOTIMPL; }
HRESULT CoKorvan::RemoveLoadedSections(LONG) { return E_NOTIMPL; }
HRESULT CoKorvan::LoadBinaryFile(BSTR, VARIANT, VARIANT_BOOL, VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CoKorvan::AddSectorSections(VARIANT, VARIANT, VARIANT_BOOL, VARIANT_BOOL*) { return E_NOTIMPL; }
