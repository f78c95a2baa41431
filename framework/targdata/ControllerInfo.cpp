/*
 * Queries the host's controller interfaces and turns the arrays they deliver into register, field
 * and block records. Init finds the two interfaces the other methods work on, until
 * DetachInterface lets them go. The register queries share one path: the host fills two CHostArray
 * objects, Open checks and locks them, RecordCount checks their shape and ReadRecord copies values
 * from fixed offsets. The array queries build their answer in a local and move it to the caller
 * last, so a refused answer changes nothing there.
 */
#include "framework/targdata/ControllerInfo.h"

#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBTargbase.h"

namespace {

// A one-dimensional array of the host, opened for reading and destroyed at the end.
class CHostArray {
 public:
  CHostArray() = default;
  // Two owners of one array would both destroy it, so copying is ruled out.
  CHostArray(const CHostArray&) = delete;
  CHostArray& operator=(const CHostArray&) = delete;
  ~CHostArray() {
    // The lock has to go first, because SafeArrayDestroy refuses a locked array. Destroying a
    // VT_BSTR array also frees its strings, which is why String gives out converted copies.
    if (m_data) SafeArrayUnaccessData(m_array);
    if (m_array) SafeArrayDestroy(m_array);
  }
  // Out parameter for the host's calls. An array already held is not released here, so each query
  // below uses new objects.
  SAFEARRAY** operator&() { return &m_array; }

  // Strings (VT_BSTR) or 32-bit numbers (VT_I4, VT_UI4).
  bool OpenStrings() { return Open(VT_BSTR, VT_BSTR); }
  // Both types are 32 bits wide, so Number can read either as ULONG; a VT_I4 of -1 comes out as
  // 0xFFFFFFFF.
  bool OpenNumbers() { return Open(VT_I4, VT_UI4); }
  size_t Count() const { return m_count; }
  // Neither accessor checks anything: one of the Open calls must have succeeded and i must be
  // below Count().
  std::string String(size_t i) const { return platform::BstrToUtf8(static_cast<const BSTR*>(m_data)[i]); }
  ULONG Number(size_t i) const { return static_cast<const ULONG*>(m_data)[i]; }

 private:
  bool Open(VARTYPE a, VARTYPE b) {
    VARTYPE vt = VT_EMPTY;
    if (!m_array || SafeArrayGetDim(m_array) != 1 || FAILED(SafeArrayGetVartype(m_array, &vt)) || (vt != a && vt != b))
      return false;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(m_array, 1, &lower)) || FAILED(SafeArrayGetUBound(m_array, 1, &upper))) return false;
    if (FAILED(SafeArrayAccessData(m_array, &m_data))) {
      m_data = nullptr;
      return false;
    }
    // Bounds are inclusive and need not start at 0: 1 to 68 gives 68 elements, 0 to -1 gives none.
    // The subtraction is done in 64 bits because it could overflow a LONG.
    m_count = upper < lower ? 0 : static_cast<size_t>(static_cast<int64_t>(upper) - lower + 1);
    return true;
  }

  SAFEARRAY* m_array = nullptr;
  void* m_data = nullptr;
  size_t m_count = 0;
};

// The number of whole records of the two arrays; 0 when they do not hold whole records of the
// same count.
size_t RecordCount(const CHostArray& strings, const CHostArray& numbers) {
  // 136 strings and 158 numbers make 2 records; 136 strings and 79 numbers would be 2 against 1
  // and give 0.
  if (strings.Count() % CControllerInfo::kRecordStrings || numbers.Count() % CControllerInfo::kRecordNumbers) return 0;
  const size_t n = strings.Count() / CControllerInfo::kRecordStrings;
  return n == numbers.Count() / CControllerInfo::kRecordNumbers ? n : 0;
}

// Record index of the arrays into reg (the user words stay); false for counts beyond the slots.
bool ReadRecord(const CHostArray& strings, const CHostArray& numbers, size_t index, SpecialFunctionRegisterTag& reg) {
  const size_t s = index * CControllerInfo::kRecordStrings;
  const size_t n = index * CControllerInfo::kRecordNumbers;
  // Both counts are checked before reg is touched. Record 1 starts at string 68 and number 79, so
  // its counts are numbers 84 and 93. A count beyond the slots would lead the loops into other
  // values or past the end of the array.
  const ULONG pairs = numbers.Number(n + 5);
  const ULONG fields = numbers.Number(n + 14);
  if (pairs > CControllerInfo::kMaxPairs || fields > CControllerInfo::kMaxFields) return false;
  reg.m_strName = strings.String(s);
  reg.m_strDescription = strings.String(s + 1);
  reg.m_strTexts[0] = strings.String(s + 2);
  reg.m_strTexts[1] = strings.String(s + 3);
  reg.m_dwFirstNumber = numbers.Number(n);
  for (size_t k = 0; k < 4; ++k) reg.m_dwNumbers[k] = numbers.Number(n + 1 + k);
  reg.m_addressValues.assign(pairs, CAddressValue{});
  // The pair fills the entry's first two words in order: the pair's address goes into the word
  // that names the space elsewhere, its value into the address word; the third word stays 0.
  for (size_t k = 0; k < pairs; ++k) {
    reg.m_addressValues[k].m_space = numbers.Number(n + 6 + 2 * k);
    reg.m_addressValues[k].m_address = numbers.Number(n + 7 + 2 * k);
  }
  reg.m_fields.assign(fields, SpecialFunctionRegisterFieldTag{});
  // The last slot, k = 31, takes strings s + 66 and s + 67 and numbers n + 77 and n + 78, the
  // final ones of the record.
  for (size_t k = 0; k < fields; ++k) {
    reg.m_fields[k].m_strName = strings.String(s + 4 + 2 * k);
    reg.m_fields[k].m_strDescription = strings.String(s + 5 + 2 * k);
    reg.m_fields[k].m_dwNumbers[0] = numbers.Number(n + 15 + 2 * k);
    reg.m_fields[k].m_dwNumbers[1] = numbers.Number(n + 16 + 2 * k);
  }
  return true;
}

template <class I>
platform::ComPtr<I> ControllerInterface(IUnknown* object) {
  platform::ComPtr<I> result;
  if (!object) return result;
  platform::ComPtr<IZEBDebugServer> server;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&server))) && server) {
    // A debug server: its current core's controller information.
    platform::ComPtr<IUnknown> core, info;
    platform::ComPtr<IZEBCoreInfo> coreInfo;
    if (FAILED(server->GetCoreObject(&core)) || !core || FAILED(core->QueryInterface(IID_PPV_ARGS(&coreInfo))) ||
        !coreInfo || FAILED(coreInfo->GetControllerInfo(&info)) || !info)
      return result;
    info->QueryInterface(IID_PPV_ARGS(&result));
    return result;
  }
  object->QueryInterface(IID_PPV_ARGS(&result));
  return result;
}

}  // namespace

int CControllerInfo::Init(IUnknown* object) {
  // Each call goes the whole way on its own, so for a debug server the current core is looked up
  // twice.
  m_pInfo = ControllerInterface<IZEBControllerInfo>(object);
  m_pInfo2 = ControllerInterface<IZEBControllerInfo2>(object);
  return m_pInfo && m_pInfo2 ? 1 : 0;
}

void CControllerInfo::DetachInterface() {
  m_pInfo = nullptr;
  m_pInfo2 = nullptr;
}

int CControllerInfo::LoadSFRegisters(const char* name) {
  LONG result = 0;
  // Only S_OK counts, so another success code such as S_FALSE gives 0 too. The temporary Bstr
  // lives until the call has returned.
  if (!m_pInfo || m_pInfo->LoadRegisterDescription(platform::Bstr(name).Get(), 0, 0, &result) != S_OK) return 0;
  return result;
}

int CControllerInfo::UnloadSFRegisters() {
  LONG result = 0;
  if (!m_pInfo || m_pInfo->UnloadRegisterDescription(&result) != S_OK) return 0;
  return result;
}

int CControllerInfo::CoreRegisters(std::string& text) {
  // Cleared before the checks, so a failure leaves an empty text and not the previous one.
  text.clear();
  platform::Bstr answer;
  if (!m_pInfo || m_pInfo->GetCoreRegisters(&answer) != S_OK) return 0;
  text = answer.Utf8();
  return 1;
}

int CControllerInfo::WordSize(ULONG& size) { return m_pInfo && m_pInfo->GetWordSize(&size) == S_OK ? 1 : 0; }

int CControllerInfo::SFRegisterAddress(const std::string& name, ULONG& address) {
  if (!m_pInfo || m_pInfo->GetRegisterAddress(platform::Bstr(name).Get(), &address) != S_OK) return 0;
  return address != 0xFFFFFFFFu ? 1 : 0;
}

int CControllerInfo::SFRegisterBitAddress(const std::string& name, ULONG& address, ULONG& bit, int) {
  LONG result = 0;
  // This query depends on the second interface alone, so it can answer while m_pInfo is null, and
  // the other way round.
  if (!m_pInfo2 || m_pInfo2->GetBitAddress(platform::Bstr(name).Get(), &address, &bit, &result) != S_OK) return 0;
  return result;
}

int CControllerInfo::SFRegister(const std::string& name, SpecialFunctionRegisterTag& reg) {
  if (!m_pInfo) return 0;
  CHostArray strings, numbers;
  if (m_pInfo->GetRegister(platform::Bstr(name).Get(), &strings, &numbers) != S_OK) return 0;
  if (!strings.OpenStrings() || !numbers.OpenNumbers() || RecordCount(strings, numbers) == 0) return 0;
  // Starting from a copy of reg carries the caller's user words through, since ReadRecord does not
  // write them.
  SpecialFunctionRegisterTag read = reg;
  if (!ReadRecord(strings, numbers, 0, read)) return 0;
  reg = std::move(read);
  return 1;
}

int CControllerInfo::SFRegisters(std::vector<SpecialFunctionRegisterTag>& regs) {
  if (!m_pInfo) return 0;
  CHostArray strings, numbers;
  if (m_pInfo->GetAllRegisters(&strings, &numbers) != S_OK) return 0;
  if (!strings.OpenStrings() || !numbers.OpenNumbers()) return 0;
  const size_t count = RecordCount(strings, numbers);
  // Two empty arrays are a valid answer: the list becomes empty and the result is 1.
  if (count == 0 && (strings.Count() || numbers.Count())) return 0;  // partial records
  std::vector<SpecialFunctionRegisterTag> read(count);
  for (size_t i = 0; i < count; ++i)
    if (!ReadRecord(strings, numbers, i, read[i])) return 0;
  regs = std::move(read);
  return 1;
}

int CControllerInfo::SFRBlocks(std::vector<SpecialFunctionRegisterBlockTag>& blocks) {
  if (!m_pInfo) return 0;
  CHostArray strings;
  if (m_pInfo->GetRegisterBlocks(&strings) != S_OK || !strings.OpenStrings()) return 0;
  // Strings come as name and description in turn: 6 strings give 3 blocks, the last from strings 4
  // and 5. m_dwValue keeps its 0.
  std::vector<SpecialFunctionRegisterBlockTag> read(strings.Count() / 2);
  for (size_t i = 0; i < read.size(); ++i) {
    read[i].m_strName = strings.String(2 * i);
    read[i].m_strDescription = strings.String(2 * i + 1);
  }
  blocks = std::move(read);
  return 1;
}

int CControllerInfo::SFRsByBlock(const std::string& block, std::vector<std::string>& names) {
  if (!m_pInfo) return 0;
  CHostArray strings;
  if (m_pInfo->GetBlockRegisters(platform::Bstr(block).Get(), &strings) != S_OK || !strings.OpenStrings()) return 0;
  std::vector<std::string> read(strings.Count());
  for (size_t i = 0; i < read.size(); ++i) read[i] = strings.String(i);
  names = std::move(read);
  return 1;
}
