/*
 * Converts text to numbers and addresses by trying several sources in a fixed order. SetClientSite
 * decides which sources exist: without an evaluator plain numbers are parsed, with a site names
 * are looked up for addresses, and an evaluator takes what is left. Str2Val runs this order for
 * the general getters, while the code and data getters go through GetLabelAdr. Conversions record
 * their kind, address and type text in the object, so GetAdrInfo and GetTypeInfo must be asked
 * before the next conversion. The evaluator and the site are counted references owned by the
 * object.
 */
#include "framework/controls/Validator.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/base/system/NumberParsing.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "framework/targdata/ControllerInfo.h"
#include "framework/targdata/SymbolProcessing.h"

// Indexed by m_kind, whose values are written as plain numbers in Str2Val, Evaluate and
// GetLabelAdr; a change of order here must be made there too.
const char* const CValidator::ConvName[6] = {"Conversation Error", "Simple",   "Evaluted Expression",
                                             "Label",              "Function", "Special Function Register"};

// The members' default initialisers run first, so the assignment finds null pointers and releases
// nothing.
CValidator::CValidator(const CValidator& other) { *this = other; }

CValidator& CValidator::operator=(const CValidator& other) {
  if (this == &other) return *this;
  // The new references are taken before the old ones are dropped, so an object held by both sides
  // cannot reach a count of zero in between.
  if (other.m_pEvaluator) other.m_pEvaluator->AddRef();
  if (other.m_pSite) other.m_pSite->AddRef();
  if (m_pEvaluator) m_pEvaluator->Release();
  if (m_pSite) m_pSite->Release();
  m_pEvaluator = other.m_pEvaluator;
  m_pSite = other.m_pSite;
  m_kind = other.m_kind;
  m_adrInfo = other.m_adrInfo;
  m_typeText = other.m_typeText;
  return *this;
}

CValidator::~CValidator() {
  if (m_pEvaluator) m_pEvaluator->Release();
  if (m_pSite) m_pSite->Release();
}

void CValidator::SetClientSite(IUnknown* site) {
  if (m_pEvaluator) {
    m_pEvaluator->SetSite(nullptr);
    m_pEvaluator->Release();
    m_pEvaluator = nullptr;
  }
  // Taking the new reference first keeps the site alive when the same one is set again.
  if (site) site->AddRef();
  if (m_pSite) m_pSite->Release();
  m_pSite = site;
  if (!site) return;
  IUnknown* object = nullptr;
  COleCmdTarHelper server(site, &CMDGROUP_ZebDebugServer);
  // A failure from here on leaves the site set and the evaluator null; Str2Val then still parses
  // plain numbers and looks up names.
  if (server.CreateZebObj(ZEBCMD_CREATE_EXPR_EVALUATOR, &object) != S_OK || !object) return;
  IZebExprEvaluator* evaluator = nullptr;
  object->QueryInterface(platform::IidOf<IZebExprEvaluator>(), reinterpret_cast<void**>(&evaluator));
  object->Release();
  if (!evaluator) return;
  m_pEvaluator = evaluator;
  m_pEvaluator->SetSite(site);
}

tagCONVRES CValidator::Str2Uint32(CValidator*, unsigned* value, const char* text) {
  // The 32-bit parse supplies the value and the 64-bit parse only the range check. 0x100000000 is
  // refused, while a parsed -1 is accepted and stored as 4294967295.
  LONG parsed = 0;
  int64_t wide = 0;
  if (!text || !StrVal(text, &parsed, NumTypeDetect)) return CONVRES_NOT_CONVERTED;
  // The 32-bit parse wraps; a number beyond 32 bits is refused.
  if (!StrVal64(text, &wide, NumTypeDetect) || wide > 0xFFFFFFFFll || wide < -0x80000000ll)
    return CONVRES_NOT_CONVERTED;
  if (value) *value = static_cast<unsigned>(parsed);
  return CONVRES_CONVERTED;
}

tagCONVRES CValidator::Str2Double(CValidator*, double* value, const char* text) {
  if (text && value) std::sscanf(text, "%lf", value);
  return CONVRES_CONVERTED;
}

// Only the first match is used. Both output pointers must be valid, and they are written only on
// success.
bool CValidator::FindLabel(const char* text, bool code, ULONG* address, ULONG* size) {
  if (!m_pSite || !text) return false;
  CSymbolProcessing symbols(m_pSite, 0, 0);
  const int request = code ? symbols.CodeLabel(text, nullptr) : symbols.DataLabel(text, nullptr);
  std::vector<LabelTag> labels;
  if (!request || !symbols.GetLabels(request, labels) || labels.empty()) return false;
  *address = labels.front().Address().m_address;
  *size = static_cast<ULONG>(labels.front().Number4());
  return true;
}

bool CValidator::Evaluate(const char* text, VARTYPE vt, bool address, unsigned char* value, ULONG* size) {
  if (!m_pEvaluator || !text) return false;
  platform::Bstr expression(text);
  VARIANT result;
  VariantInit(&result);
  // Failing here leaves m_kind, m_adrInfo and m_typeText as they were; past this point they
  // describe the new expression, even if the conversion of its value fails later.
  if (m_pEvaluator->Parse(expression) != S_OK || m_pEvaluator->Evaluate(&result) != S_OK || result.vt == VT_EMPTY) {
    VariantClear(&result);
    return false;
  }
  m_typeText = "Expression";
  m_adrInfo = 0xFFFFFFFFu;
  IZebExprInfo* info = nullptr;
  m_pEvaluator->QueryInterface(platform::IidOf<IZebExprInfo>(), reinterpret_cast<void**>(&info));
  if (info) {
    BSTR name = nullptr;
    if (info->GetTypeName(&name) == S_OK && name) m_typeText = platform::BstrToUtf8(name);
    SysFreeString(name);
    ULONG where = 0;
    if (info->GetAddress(&where) == S_OK) m_adrInfo = where;
    info->Release();
  }
  m_kind = 2;
  bool converted = false;
  if (address) {
    ULONG evaluatedSize = 0;
    m_pEvaluator->GetSize(&evaluatedSize);
    if (size) *size = evaluatedSize;
  }
  // For an address request the place of the expression wins over its value: a variable at 0x20
  // holding 5 gives 0x20. An expression without an address, such as a sum, gives its value
  // converted to `vt`.
  if (address && m_adrInfo != 0xFFFFFFFFu) {
    const uint32_t at = m_adrInfo;
    if (value) std::memcpy(value, &at, sizeof at);
    converted = true;
  } else {
    VARIANT changed;
    VariantInit(&changed);
    if (VariantChangeType(&changed, &result, 0, vt) == S_OK) {
      if (value && vt == VT_R8) std::memcpy(value, &changed.dblVal, sizeof(double));
      if (value && vt == VT_UI4) std::memcpy(value, &changed.ulVal, sizeof(uint32_t));
      converted = true;
    }
    VariantClear(&changed);
  }
  VariantClear(&result);
  return converted;
}

tagCONVRES CValidator::Str2Val(tagBASICTYPE type, unsigned char* value, const char* text, unsigned* size) {
  m_kind = 0;
  tagCONVRES result = CONVRES_NOT_CONVERTED;
  ULONG foundSize = 0;
  // Plain parsing is only for the case without an evaluator; with one, numbers go through Evaluate
  // as well and get kind 2 instead of 1.
  if (!m_pEvaluator) {
    if (type == BASICTYPE_UINT32 || type == BASICTYPE_ADDRESS) {
      unsigned number = 0;
      result = Str2Uint32(this, &number, text);
      if (result == CONVRES_CONVERTED && value) std::memcpy(value, &number, sizeof number);
    } else if (type == BASICTYPE_DOUBLE) {
      double number = 0;
      // Str2Double leaves its target alone when the text holds no number, so the caller's 8 bytes
      // are loaded first and written back unchanged. They must therefore be readable on entry.
      if (value) std::memcpy(&number, value, sizeof number);
      result = Str2Double(this, &number, text);
      if (value) std::memcpy(value, &number, sizeof number);
    }
    if (result == CONVRES_CONVERTED) m_kind = 1;
  }
  // Names come before the evaluator, so a label wins over an expression of the same spelling; data
  // labels are tried before code labels, and registers last.
  if (result != CONVRES_CONVERTED && m_pSite && type == BASICTYPE_ADDRESS && text) {
    ULONG address = 0;
    if (FindLabel(text, false, &address, &foundSize)) {
      m_kind = 3;
    } else if (FindLabel(text, true, &address, &foundSize)) {
      m_kind = 4;
    } else {
      CControllerInfo controller;
      SpecialFunctionRegisterTag reg;
      controller.Init(m_pSite);  // 0 when only the first interface is there, which is enough
      if (controller.SFRegister(text, reg) &&
          controller.SFRegisterAddress(text, address) && address != 0xFFFFFFFFu) {
        // The width is divided down to the size reported to the caller: 16 gives 2.
        foundSize = reg.GetWidth() / 8;
        m_kind = 5;
      }
    }
    // Kinds 3 to 5 are set only by the name lookups above, so this test means that a name was
    // found.
    if (m_kind >= 3) {
      m_adrInfo = address;
      const uint32_t at = address;
      if (value) std::memcpy(value, &at, sizeof at);
      result = CONVRES_CONVERTED;
    }
  }
  if (result != CONVRES_CONVERTED && m_pEvaluator) {
    if (type == BASICTYPE_UINT32 || type == BASICTYPE_DOUBLE || type == BASICTYPE_ADDRESS) {
      const bool converted = Evaluate(text, type == BASICTYPE_DOUBLE ? VT_R8 : VT_UI4, type == BASICTYPE_ADDRESS,
                                      value, &foundSize);
      if (converted) result = CONVRES_CONVERTED;
    } else if (Evaluate(text, VT_EMPTY, false, nullptr, nullptr)) {
      // Evaluated for its kind and type; the value has no form of this type.
    }
  }
  // A plain number has no size, so an address typed as a number reports 0.
  if (result == CONVRES_CONVERTED && type == BASICTYPE_ADDRESS && size) *size = foundSize;
  return result;
}

int CValidator::GetUINT(unsigned* value, const char* text) {
  uint32_t number = 0;
  if (Str2Val(BASICTYPE_UINT32, reinterpret_cast<unsigned char*>(&number), text, nullptr) != CONVRES_CONVERTED)
    return 0;
  if (value) *value = number;
  return 1;
}

int CValidator::GetAdr(ULONG* address, const char* text) { return GetRange(address, nullptr, text); }

int CValidator::GetRange(ULONG* address, unsigned* size, const char* text) {
  uint32_t number = 0;
  if (Str2Val(BASICTYPE_ADDRESS, reinterpret_cast<unsigned char*>(&number), text, size) != CONVRES_CONVERTED)
    return 0;
  if (address) *address = number;
  return 1;
}

// Unlike Str2Val, this needs an evaluator even for labels, and it has no plain number or register
// step: what is not a label of the wanted sort goes straight to Evaluate.
int CValidator::GetLabelAdr(ULONG* address, const char* text, unsigned* size, bool code) {
  if (!m_pEvaluator) return 0;
  ULONG found = 0;
  ULONG foundSize = 0;
  if (FindLabel(text, code, &found, &foundSize)) {
    m_kind = code ? 4 : 3;
    m_adrInfo = found;
  } else {
    uint32_t number = 0;
    if (!Evaluate(text, VT_UI4, true, reinterpret_cast<unsigned char*>(&number), &foundSize)) return 0;
    found = number;
  }
  if (address) *address = found;
  if (size) *size = foundSize;
  return 1;
}

int CValidator::GetCodeAdr(ULONG* address, const char* text, unsigned* size) {
  return GetLabelAdr(address, text, size, true);
}

int CValidator::GetDataAdr(ULONG* address, const char* text, unsigned* size) {
  return GetLabelAdr(address, text, size, false);
}

int CValidator::GetAdrInfo(ULONG* address) const {
  // Kinds 0 and 1 carry no address. 0xFFFFFFFF marks a missing one, so it cannot be reported as a
  // real address.
  if (m_kind < 2 || m_kind > 5 || m_adrInfo == 0xFFFFFFFFu) return 0;
  if (address) *address = m_adrInfo;
  return 1;
}

int CValidator::GetTypeInfo(std::string& text) const {
  if (m_kind < 0 || m_kind > 5) return 0;
  // Only an evaluated expression has a type text of its own; the other kinds, including the
  // failure kind 0, get their fixed text.
  text = m_kind == 2 ? m_typeText : ConvName[m_kind];
  return 1;
}
