// The server's options and configuration parameters.
#include "components/korvan/Korvan.h"

HRESULT CoKorvan::GetConfigParam(BSTR, VARIANT*) { return E_NOTIMPL; }
HRESULT CoKorvan::PutConfigParam(BSTR, VARIANT) { return E_NOTIMPL; }
void CoKorvan::ReadOptions() {}
void CoKorvan::WriteFrontendOptions() {}
