/*
 * Matches measured addresses to code ranges and keeps the ranges' identity in storage or as text.
 * Samples first collect in one of two containers, where a position stays valid because entries are
 * only marked as used and not removed. A range then walks a container, picks the addresses it
 * contains, adds their time or hits to its own sums and marks the entries. Undated samples are
 * merged by address and taken in bulk, while dated ones stay separate and are handed out one per
 * call. Start address, length, types and names can be stored and restored, but measured values are
 * not.
 */
#include "framework/targdata/CodeSample.h"

#include <cstdio>
#include <new>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"

namespace {

// The sign is tested before the cast, so the comparison with size() is between unsigned values. An
// empty array rejects index 0 as well.
template <class V>
void CheckIndex(const V& array, INT_PTR index) {
  if (index < 0 || static_cast<size_t>(index) >= array.size()) throw CInvalidArgException();
}

// The longest text for a 32-bit value, "0xFFFFFFFF", takes 11 characters with its terminator, so
// the buffer has room to spare.
std::string Hex(ULONG value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, CCodeSectionStgCoding::m_c_szHexAddrFmt, value);
  return buffer;
}

}  // namespace

// ---- unassigned samples ----

CUnAssignedSample::CUnAssignedSample(ULONG index, double time)
    : m_ulIndex(index), m_dTime(time), m_bFloating(TRUE) {}

// The hit count starts at 1 through its member default, so creating a sample already counts its
// first hit. Callers add a time stamp only from the second hit on.
CUnAssignedSample::CUnAssignedSample(ULONG index, ULONGLONG time) : m_ulIndex(index), m_ullTime(time) {}

// The copy constructor also runs through here, so a new field must be added to this list or copies
// will lose it.
CUnAssignedSample& CUnAssignedSample::operator=(const CUnAssignedSample& other) {
  m_ulIndex = other.m_ulIndex;
  m_lHitCount = other.m_lHitCount;
  m_ullTime = other.m_ullTime;
  m_dTime = other.m_dTime;
  m_bFloating = other.m_bFloating;
  return *this;
}

void CUnAssignedSample::AddTimeStamp(ULONGLONG time) {
  m_ullTime += time;
  ++m_lHitCount;
}

void CUnAssignedSample::AddTimeStamp(double time) {
  m_dTime += time;
  ++m_lHitCount;
  // Happens once per sample. With an integer time of 100 so far, adding 2.5 gives 2.5 first, then
  // 102.5 here; later calls find the flag set and do not add the 100 again.
  if (!m_bFloating) {
    m_bFloating = TRUE;
    m_dTime += static_cast<double>(m_ullTime);
  }
}

double CUnAssignedSample::GetTimeStampDiff() const {
  return m_bFloating ? m_dTime : static_cast<double>(m_ullTime);
}

CUnAssignedSamples::CUnAssignedSamples(UINT growBy) {
  // The reservation is only a head start. Add reserves for itself, so running out of memory here
  // can be ignored.
  try {
    m_addresses.reserve(growBy);
    m_used.reserve(growBy);
  } catch (const std::bad_alloc&) {
  }
}

template <class T>
void CUnAssignedSamples::Add(ULONG address, T time) {
  // A known address gets no new position: its time and hit count grow in the existing map entry,
  // so the address list holds no duplicates.
  auto found = m_samples.find(address);
  if (found != m_samples.end()) {
    found->second.AddTimeStamp(time);
    return;
  }
  try {
    // Grow every part first so that a failure leaves the collection as it was.
    m_addresses.reserve(m_addresses.size() + 1);
    m_used.reserve(m_used.size() + 1);
    // The index is the size before the push, which is the position the address is about to get.
    // This is the last step that can throw; the two pushes below use capacity reserved above, so
    // map and arrays cannot get out of step.
    m_samples.emplace(address, CUnAssignedSample(static_cast<ULONG>(m_addresses.size()), time));
    m_addresses.push_back(address);
    m_used.push_back(FALSE);
  } catch (const std::bad_alloc&) {
  }
}

void CUnAssignedSamples::AddSample(ULONG address, ULONGLONG time) { Add(address, time); }
void CUnAssignedSamples::AddSample(ULONG address, double time) { Add(address, time); }

ULONG CUnAssignedSamples::GetAddr(INT_PTR index) const {
  CheckIndex(m_addresses, index);
  return m_addresses[static_cast<size_t>(index)];
}

const CUnAssignedSample* CUnAssignedSamples::SampleAt(INT_PTR index) const {
  // GetAddr does the range check, so a bad position throws here instead of returning null.
  auto found = m_samples.find(GetAddr(index));
  return found == m_samples.end() ? nullptr : &found->second;
}

double CUnAssignedSamples::GetTimeStampDiff(INT_PTR index) const {
  const CUnAssignedSample* sample = SampleAt(index);
  return sample ? sample->GetTimeStampDiff() : 0.0;
}

LONG CUnAssignedSamples::GetHitCount(INT_PTR index) const {
  const CUnAssignedSample* sample = SampleAt(index);
  return sample ? sample->GetHitCount() : 0;
}

void CUnAssignedSamples::SetFind(INT_PTR index) {
  CheckIndex(m_used, index);
  m_used[static_cast<size_t>(index)] = TRUE;
}

BOOL CUnAssignedSamples::AlreadyUsed(INT_PTR index) const {
  CheckIndex(m_used, index);
  return m_used[static_cast<size_t>(index)];
}

CUnAssignedDateSamples::CUnAssignedDateSamples(UINT growBy) {
  try {
    m_addresses.reserve(growBy);
    m_first.reserve(growBy);
    m_second.reserve(growBy);
    m_dataIndexes.reserve(growBy);
    m_used.reserve(growBy);
  } catch (const std::bad_alloc&) {
  }
}

// Unlike the undated collection, this one does not merge: the same address added twice gives two
// entries, each with its own times, data index and used mark.
void CUnAssignedDateSamples::AddSample(ULONG address, double first, double second, LONG dataIndex) {
  try {
    const size_t n = m_addresses.size() + 1;
    m_addresses.reserve(n);
    m_first.reserve(n);
    m_second.reserve(n);
    m_dataIndexes.reserve(n);
    m_used.reserve(n);
  } catch (const std::bad_alloc&) {
    return;  // the arrays stay parallel
  }
  // Capacity for all five arrays is in place, so none of these pushes can fail halfway.
  m_addresses.push_back(address);
  m_first.push_back(first);
  m_second.push_back(second);
  m_dataIndexes.push_back(dataIndex);
  m_used.push_back(FALSE);
}

ULONG CUnAssignedDateSamples::GetAddr(INT_PTR index) const {
  CheckIndex(m_addresses, index);
  return m_addresses[static_cast<size_t>(index)];
}
double CUnAssignedDateSamples::GetTimeStamp(INT_PTR index) const {
  CheckIndex(m_first, index);
  return m_first[static_cast<size_t>(index)];
}
double CUnAssignedDateSamples::GetTimeStampDiff(INT_PTR index) const {
  CheckIndex(m_second, index);
  return m_second[static_cast<size_t>(index)];
}
LONG CUnAssignedDateSamples::GetDataArrayIndex(INT_PTR index) const {
  CheckIndex(m_dataIndexes, index);
  return m_dataIndexes[static_cast<size_t>(index)];
}
void CUnAssignedDateSamples::SetFind(INT_PTR index) {
  CheckIndex(m_used, index);
  m_used[static_cast<size_t>(index)] = TRUE;
}
BOOL CUnAssignedDateSamples::AlreadyUsed(INT_PTR index) const {
  CheckIndex(m_used, index);
  return m_used[static_cast<size_t>(index)];
}

// ---- code samples ----

const char* const CCodeSample::m_szRangeTypes[6] = {"Unknown", "Function", "Section", "<other>", "Label",
                                                    "UserDefined"};

// The display name is copied from m_name, which works because m_name is declared before
// m_displayName. Keep that order in the class.
CCodeSample::CCodeSample(ULONG start, ULONG length, const char* name, tagRangeType type)
    : m_ulStart(start), m_ulLength(length), m_name(name ? name : ""), m_type(type), m_implicitType(type),
      m_displayName(m_name) {}

CCodeSample::CCodeSample(const IBITTag& tag)
    : m_ulStart(tag.Start().m_address), m_ulLength(tag.Length()), m_name(tag.Name()), m_ulSlices(tag.Hits()),
      m_displayName(tag.Name()) {
  // The tag's numbering differs from tagRangeType: 1 is a section and 2 a function here, the
  // reverse of the enum, so a plain cast would swap them. Kind 3 and other values become
  // RT_UNKNOWN.
  switch (tag.RangeKind()) {
    case 0: m_type = RT_OTHER; break;
    case 1: m_type = RT_SECTION; break;
    case 2: m_type = RT_FUNCTION; break;
    case 4: m_type = RT_LABEL; break;
    default: m_type = RT_UNKNOWN; break;
  }
  m_implicitType = m_type;
}

// m_lNameIndex and m_lYAxis are not copied; the target keeps its own.
CCodeSample& CCodeSample::operator=(const CCodeSample& other) {
  if (this == &other) return *this;
  m_ulStart = other.m_ulStart;
  m_ulLength = other.m_ulLength;
  m_name = other.m_name;
  m_displayName = other.m_displayName;
  m_dTime = other.m_dTime;
  m_ulSlices = other.m_ulSlices;
  m_type = other.m_type;
  m_implicitType = other.m_implicitType;
  m_ulCalls = other.m_ulCalls;
  return *this;
}

// Merges only time and hits. Address, names and types stay those of the left side.
CCodeSample& CCodeSample::operator+=(const CCodeSample& other) {
  m_dTime += other.m_dTime;
  m_ulSlices += other.m_ulSlices;
  return *this;
}

void CCodeSample::SetRangeName(const char* name) {
  const std::string text = name ? name : "";
  if (text == m_name) return;
  // Must run before m_name changes, since it compares with the old name. Renaming "main" to "init"
  // also changes a display name "main", but leaves a display name "Start" alone.
  if (m_displayName == m_name) m_displayName = text;
  m_name = text;
}

void CCodeSample::ModifyRangeType(tagRangeType type) {
  m_type = type;
  if (type == RT_OTHER) m_name = m_displayName = m_cszOtherFuncName;
  ModifyImplicitRangeType(type);
}

void CCodeSample::ModifyImplicitRangeType(tagRangeType type) {
  // Relies on the numeric order of the enum, 1 to 4. RT_UNKNOWN and RT_USERDEFINED leave the
  // previous value, so a function range turned user-defined still answers as an implicit function
  // range.
  if (type >= RT_FUNCTION && type <= RT_LABEL) m_implicitType = type;
}

const char* CCodeSample::GetRangeTypeString() const {
  // RestoreSettings casts a stored number to the enum without checking it, so the type may lie
  // outside the table and is tested before it is used as an index.
  return m_type >= RT_UNKNOWN && m_type <= RT_USERDEFINED ? m_szRangeTypes[m_type] : m_szRangeTypes[RT_UNKNOWN];
}

void CCodeSample::IncrementSlices(ULONG address, LONG count) {
  m_ulSlices += static_cast<ULONG>(count);
  // For a function at 0x2000, three hits at 0x2000 add three slices and three calls, while three
  // hits at 0x2004 add slices only.
  if (address == m_ulStart && m_type == RT_FUNCTION) m_ulCalls += static_cast<ULONG>(count);
}

void CCodeSample::Clear() {
  m_dTime = 0.0;
  m_ulSlices = 0;
  m_ulStart = 0;
  // With length 0, Contains is false for every address, so a cleared range takes no samples until
  // it gets a length.
  m_ulLength = 0;
  m_ulCalls = 0;
  m_type = m_implicitType = RT_UNKNOWN;
  m_name.clear();
  m_displayName.clear();
}

void COtherCodeSample::Clear() {
  // The base version has to run first, because it would wipe the type, name and start address set
  // below.
  CCodeSample::Clear();
  m_type = RT_OTHER;
  m_name = m_displayName = m_cszOtherFuncName;
  m_ulStart = 0xFFFFFFFF;
}

// The used mark is set but not tested, so this method and IncrementInitialSlices can both draw on
// the same collection, in either order. Calling it twice on one collection adds the time twice.
BOOL CCodeSample::FindTimeStamp(CUnAssignedSamples* samples) {
  if (!samples) return FALSE;
  BOOL found = FALSE;
  for (INT_PTR i = 0; i < samples->GetSize(); ++i) {
    // Contains uses one unsigned subtraction. For start 0x2000 and length 0x100, 0x20FF gives 0xFF
    // and is inside, 0x2100 gives 0x100 and is outside, and 0x1FFF wraps to a huge value and is
    // outside.
    if (!Contains(samples->GetAddr(i))) continue;
    m_dTime += samples->GetTimeStampDiff(i);
    samples->SetFind(i);
    found = TRUE;
  }
  return found;
}

BOOL CCodeSample::IncrementInitialSlices(CUnAssignedSamples* samples) {
  if (!samples) return FALSE;
  BOOL found = FALSE;
  for (INT_PTR i = 0; i < samples->GetSize(); ++i) {
    const ULONG address = samples->GetAddr(i);
    if (!Contains(address)) continue;
    // Passes on all hits gathered at this address at once, so hits at a function's start also
    // become calls.
    IncrementSlices(address, samples->GetHitCount(i));
    samples->SetFind(i);
    found = TRUE;
  }
  return found;
}

BOOL CCodeSample::FindTimeStamp(CUnAssignedDateSamples* samples, double& time, LONG& dataIndex, ULONG& address) {
  if (!samples) return FALSE;
  for (INT_PTR i = 0; i < samples->GetSize(); ++i) {
    const ULONG at = samples->GetAddr(i);
    // Skipping used entries lets a caller repeat the call until it returns FALSE and receive each
    // matching sample once, in arrival order. On FALSE the output arguments are left untouched.
    if (!Contains(at) || samples->AlreadyUsed(i)) continue;
    m_dTime += samples->GetTimeStamp(i);
    IncrementSlices(at, 1);
    samples->SetFind(i);
    time = samples->GetTimeStampDiff(i);
    dataIndex = samples->GetDataArrayIndex(i);
    address = at;
    return TRUE;
  }
  return FALSE;
}

int CCodeSample::StoreSettings(LONG number, IUnknown* parent) {
  char name[32];
  // Number 3 gives the child node "CodeSample_3". Even the longest int fits the buffer.
  std::snprintf(name, sizeof name, m_cszSampleStgNodeFmt, static_cast<int>(number));
  try {
    CZEBLegacyStorageWrapper node;
    if (!parent || !node.Open(name, parent, FALSE)) return 1;
    node.WriteLong(m_cszSampleStgNodeAddr, m_ulStart, FALSE, 0);
    node.WriteLong(m_cszSampleStgNodeLength, m_ulLength, FALSE, 0);
    node.WriteLong(m_cszSampleStgNodeType, static_cast<ULONG>(m_type), FALSE, 0);
    node.WriteLong(m_cszSampleStgNodeImplicitType, static_cast<ULONG>(m_implicitType), FALSE, 0);
    node.WriteString(m_cszSampleStgNodeName, m_name.c_str());
    node.WriteString(m_cszSampleStgNodeDisplayName, m_displayName.c_str());
  } catch (const CZEBException&) {
    // Values written before the exception are not rolled back by this method.
    return 1;
  }
  return 0;
}

int CCodeSample::RestoreSettings(LONG number, IUnknown* parent) {
  char name[32];
  std::snprintf(name, sizeof name, m_cszSampleStgNodeFmt, static_cast<int>(number));
  try {
    CZEBLegacyStorageWrapper node;
    if (!parent || !node.OpenExisting(name, parent, TRUE)) return 1;
    ULONG value = 0;
    // Each field is replaced only when its read succeeds, so an absent entry keeps the current
    // value. If an exception ends the reading early, fields already read keep their new values.
    if (node.ReadLong(m_cszSampleStgNodeAddr, value, 0)) m_ulStart = value;
    if (node.ReadLong(m_cszSampleStgNodeLength, value, 0)) m_ulLength = value;
    if (node.ReadLong(m_cszSampleStgNodeType, value, 0)) m_type = static_cast<tagRangeType>(value);
    if (node.ReadLong(m_cszSampleStgNodeImplicitType, value, 0)) m_implicitType = static_cast<tagRangeType>(value);
    std::string text;
    if (node.ReadString(m_cszSampleStgNodeName, text)) m_name = text;
    if (node.ReadString(m_cszSampleStgNodeDisplayName, text)) m_displayName = text;
  } catch (const CZEBException&) {
    return 1;
  }
  return 0;
}

// ---- stored text ----

CCodeSectionStgCoding::CCodeSectionStgCoding(ULONG start, ULONG length)
    : m_ulStart(start), m_ulEnd(start + length - 1), m_startText(Hex(m_ulStart)), m_endText(Hex(m_ulEnd)),
      m_bValid(TRUE) {
  // Start 0x2000 with length 0x100 ends at 0x20FF, as the end is inclusive, and gives "code
  // <0x2000-0x20FF>".
  m_storage = std::string(m_c_szSectionSignatures[0]) + m_startText + m_c_szSectionSignatures[1] + m_endText +
              m_c_szSectionSignatures[2];
}

CCodeSectionStgCoding::CCodeSectionStgCoding(const char* text) {
  const std::string all = text ? text : "";
  const size_t at = all.find(m_c_szSectionSignatures[0]);
  if (at == std::string::npos) return;
  // Dropping what stands before the signature makes the positions below count from "code <".
  m_storage = all.substr(at);
  const size_t dash = m_storage.find(m_c_szSectionSignatures[1]);
  const size_t close = m_storage.find(m_c_szSectionSignatures[2]);
  const size_t open = static_cast<size_t>(m_ciSectionSignaturesPartLength[0]);
  // A ">" before the dash, as in "code <0x2000> a-b", must be refused, or the length computed for
  // the end text would wrap below zero. Each early return leaves the object invalid.
  if (dash == std::string::npos || close == std::string::npos || dash < open || close < dash) return;
  // In "code <0x2000-0x20FF>" the dash is at 12 and the ">" at 19, so six characters from 6 and
  // six from 13 are cut out.
  m_startText = m_storage.substr(open, dash - open);
  m_endText = m_storage.substr(dash + 1, close - dash - 1);
  LONG start = 0, end = 0;
  // Both numbers must parse before either address is stored. Otherwise the addresses keep their
  // 0xFFFFFFFF defaults and IsValid stays FALSE, although the text parts are already filled.
  if (ScanNumericValue(m_startText.c_str(), start, 16) && ScanNumericValue(m_endText.c_str(), end, 16)) {
    m_ulStart = static_cast<ULONG>(start);
    m_ulEnd = static_cast<ULONG>(end);
    m_bValid = TRUE;
  }
}
