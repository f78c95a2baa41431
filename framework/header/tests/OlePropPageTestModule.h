// The class identifiers of the OLE property sheet tests' module: three framework pages
// ("General" with a help file; "Core" and "Memory" below "Target", 150 x 100 pixels), a page
// whose template is missing (its page information fails), and the object that names them
// (ISpecifyPropertyPages), "KRV.OlePropSheetTest.4.5".
#pragma once

#include "platform/com/Com.h"

KRV_DEFINE_GUID(CLSID_OleTestPageGeneral, "7E2B4A10-5C3D-4E6F-8A9B-0C1D2E3F4A50");
KRV_DEFINE_GUID(CLSID_OleTestPageCore, "7E2B4A11-5C3D-4E6F-8A9B-0C1D2E3F4A50");
KRV_DEFINE_GUID(CLSID_OleTestPageMemory, "7E2B4A12-5C3D-4E6F-8A9B-0C1D2E3F4A50");
KRV_DEFINE_GUID(CLSID_OleTestPageBroken, "7E2B4A13-5C3D-4E6F-8A9B-0C1D2E3F4A50");
KRV_DEFINE_GUID(CLSID_OleTestPagedObject, "7E2B4A14-5C3D-4E6F-8A9B-0C1D2E3F4A50");

inline constexpr const char* kOleTestPagedObjectProgId = "KRV.OlePropSheetTest.4.5";
