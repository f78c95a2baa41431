// Code ranges of trace and profiling views with what was measured in them: CCodeSample (a
// function, section, label, user-defined range or the range of everything else) counts hits and
// adds up execution time; samples that arrive before their range is known wait as unassigned
// samples, by address (CUnAssignedSamples) or dated (CUnAssignedDateSamples), until a range takes
// those inside it. CCodeSectionStgCoding is the stored text of a range, "code <0x2000-0x20FF>".
//
// The unit of the times is the caller's; the classes only add them. Positions outside a
// collection raise CInvalidArgException.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/targdata/RangeObj.h"
#include "framework/targdata/SymbolTags.h"
#include "platform/com/Com.h"

enum tagRangeType : LONG {
  RT_UNKNOWN = 0,
  RT_FUNCTION = 1,
  RT_SECTION = 2,
  RT_OTHER = 3,
  RT_LABEL = 4,
  RT_USERDEFINED = 5,
};

// One sample address's hits and time.
class CUnAssignedSample : public CObject {
 public:
  CUnAssignedSample() : CUnAssignedSample(0ul, static_cast<ULONGLONG>(0)) {}
  CUnAssignedSample(ULONG index, double time);
  CUnAssignedSample(ULONG index, ULONGLONG time);
  CUnAssignedSample(const CUnAssignedSample& other) : CObject() { *this = other; }
  CUnAssignedSample& operator=(const CUnAssignedSample& other);

  void AddTimeStamp(ULONGLONG time);
  // The first floating time adds the integer time so far once; from then on the floating sum
  // holds the time.
  void AddTimeStamp(double time);
  double GetTimeStampDiff() const;
  LONG GetHitCount() const { return m_lHitCount; }
  ULONG GetIndex() const { return m_ulIndex; }

 private:
  ULONG m_ulIndex = 0;
  LONG m_lHitCount = 1;
  ULONGLONG m_ullTime = 0;
  double m_dTime = 0.0;
  int m_bFloating = FALSE;
};

// Unassigned samples by address, in the order of their first appearance.
class CUnAssignedSamples : public CObject {
 public:
  explicit CUnAssignedSamples(UINT growBy = 1);

  void AddSample(ULONG address, ULONGLONG time);
  void AddSample(ULONG address, double time);
  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_addresses.size()); }
  const ULONG* GetAddrArray() const { return m_addresses.data(); }
  ULONG GetAddr(INT_PTR index) const;
  double GetTimeStampDiff(INT_PTR index) const;
  LONG GetHitCount(INT_PTR index) const;
  void SetFind(INT_PTR index);
  BOOL AlreadyUsed(INT_PTR index) const;

 private:
  template <class T>
  void Add(ULONG address, T time);
  const CUnAssignedSample* SampleAt(INT_PTR index) const;

  std::vector<ULONG> m_addresses;
  std::map<ULONG, CUnAssignedSample> m_samples;
  std::vector<int> m_used;
};

// Dated samples in arrival order: address, two time values and an index into the caller's data.
class CUnAssignedDateSamples : public CObject {
 public:
  explicit CUnAssignedDateSamples(UINT growBy = 1);

  void AddSample(ULONG address, double first, double second, LONG dataIndex);
  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_addresses.size()); }
  const ULONG* GetAddrArray() const { return m_addresses.data(); }
  ULONG GetAddr(INT_PTR index) const;
  double GetTimeStamp(INT_PTR index) const;
  double GetTimeStampDiff(INT_PTR index) const;
  LONG GetDataArrayIndex(INT_PTR index) const;
  void SetFind(INT_PTR index);
  BOOL AlreadyUsed(INT_PTR index) const;

 private:
  std::vector<ULONG> m_addresses;
  std::vector<double> m_first;
  std::vector<double> m_second;
  std::vector<LONG> m_dataIndexes;
  std::vector<int> m_used;
};

class CCodeSample : public CRangeObj {
 public:
  static const char* const m_szRangeTypes[6];
  static constexpr const char* m_cszOtherFuncName = "<other>";
  static constexpr const char* m_cszSampleStgNodeFmt = "CodeSample_%d";
  static constexpr const char* m_cszSampleStgNodeAddr = "StartAddress";
  static constexpr const char* m_cszSampleStgNodeLength = "Length";
  static constexpr const char* m_cszSampleStgNodeType = "Type";
  static constexpr const char* m_cszSampleStgNodeImplicitType = "ImplicitType";
  static constexpr const char* m_cszSampleStgNodeName = "Name";
  static constexpr const char* m_cszSampleStgNodeDisplayName = "DisplayName";

  CCodeSample() = default;
  CCodeSample(ULONG start, ULONG length, const char* name, tagRangeType type);
  explicit CCodeSample(const IBITTag& tag);
  explicit CCodeSample(const CCodeSample* other) {
    if (other) *this = *other;
  }
  CCodeSample& operator=(const CCodeSample& other);
  CCodeSample& operator+=(const CCodeSample& other);

  ULONG GetStartAddr() const { return m_ulStart; }
  ULONG GetLength() const { return m_ulLength; }
  ULONG GetEndAddr() const { return m_ulStart + m_ulLength - 1; }
  ULONG GetMiddleAddr() const { return m_ulStart + m_ulLength / 2; }
  const std::string& GetRangeName() const { return m_name; }
  INT_PTR GetRangeNameLength() const { return static_cast<INT_PTR>(m_name.size()); }
  // A display name that followed the range name follows the new one too.
  void SetRangeName(const char* name);
  const std::string& GetDisplayName() const { return m_displayName; }
  INT_PTR GetDisplayNameLength() const { return static_cast<INT_PTR>(m_displayName.size()); }
  void SetDisplayName(const char* name) { m_displayName = name ? name : ""; }
  void ResetDisplayName() { m_displayName = m_name; }

  tagRangeType GetRangeType() const { return m_type; }
  void SetRangeType(tagRangeType type) { m_type = type; }
  tagRangeType GetImplicitRangeType() const { return m_implicitType; }
  // The type; the range of everything else also takes its name; the implicit type follows.
  void ModifyRangeType(tagRangeType type);
  // Only function, section, other and label ranges set the implicit type.
  void ModifyImplicitRangeType(tagRangeType type);
  // "Unknown" for a type outside the table.
  const char* GetRangeTypeString() const;
  BOOL IsFunctionRange() const { return m_type == RT_FUNCTION; }
  BOOL IsSectionRange() const { return m_type == RT_SECTION; }
  BOOL IsOtherRange() const { return m_type == RT_OTHER; }
  BOOL IsLabelRange() const { return m_type == RT_LABEL; }
  BOOL IsUserDefinedRange() const { return m_type == RT_USERDEFINED; }
  BOOL IsImplicitFunctionRange() const { return m_implicitType == RT_FUNCTION; }
  BOOL IsImplicitProgramRange() const {
    return m_implicitType == RT_FUNCTION || m_implicitType == RT_SECTION || m_implicitType == RT_LABEL;
  }

  ULONG GetSliceCount() const { return m_ulSlices; }
  void SetSliceCount(ULONG count) { m_ulSlices = count; }
  void AddSlices(ULONG count) { m_ulSlices += count; }
  ULONG GetFunctionCallCount() const { return m_ulCalls; }
  void AddExecutionTime(ULONG time) { m_dTime += static_cast<double>(time); }
  void AddExecutionTime(double time) { m_dTime += time; }
  void AddExecutionTime(ULONGLONG time) { m_dTime += static_cast<double>(time); }
  double GetExecutionTime() const { return m_dTime; }
  // Per call; the whole time when there were no calls.
  double GetFunctionCallExecutionTime() const { return m_ulCalls ? m_dTime / m_ulCalls : m_dTime; }
  void ConvertHitsToExecutionTime() { m_dTime = m_ulSlices; }
  void ClearMeasurement() {
    m_ulSlices = 0;
    m_dTime = 0.0;
  }
  BOOL IsEmpty() const { return m_ulSlices == 0 && m_dTime == 0.0; }
  // Hits at the start of a function range count as calls too.
  virtual void IncrementSlices(ULONG address, LONG count);
  virtual void Clear();

  LONG GetNameArrayIndex() const { return m_lNameIndex; }
  void SetNameArrayIndex(LONG index) { m_lNameIndex = index; }
  LONG GetYAxisValue() const { return m_lYAxis; }
  void SetYAxisValue(LONG value) { m_lYAxis = value; }

  // start <= address < start + length
  BOOL Contains(ULONG address) const { return address - m_ulStart < m_ulLength; }
  BOOL FindTimeStamp(CUnAssignedSamples* samples);
  BOOL IncrementInitialSlices(CUnAssignedSamples* samples);
  // The first unused dated sample inside the range: its time is added, one hit counted, and its
  // second time, data index and address handed back.
  BOOL FindTimeStamp(CUnAssignedDateSamples* samples, double& time, LONG& dataIndex, ULONG& address);

  // 0 when stored or restored, 1 when the child storage cannot be opened.
  int StoreSettings(LONG number, IUnknown* parent);
  int RestoreSettings(LONG number, IUnknown* parent);

 protected:
  ULONG m_ulStart = 0xFFFFFFFF;
  ULONG m_ulLength = 0;
  std::string m_name;
  double m_dTime = 0.0;
  ULONG m_ulSlices = 0;
  ULONG m_ulCalls = 0;
  tagRangeType m_type = RT_UNKNOWN;
  tagRangeType m_implicitType = RT_UNKNOWN;
  LONG m_lNameIndex = -1;
  LONG m_lYAxis = -1;
  std::string m_displayName;
};

// The range of everything not assigned to another range.
class COtherCodeSample : public CCodeSample {
 public:
  COtherCodeSample() : CCodeSample(0xFFFFFFFF, 0, m_cszOtherFuncName, RT_OTHER) {}
  COtherCodeSample& operator=(const CCodeSample& other) {
    CCodeSample::operator=(other);
    return *this;
  }
  COtherCodeSample& operator=(const COtherCodeSample& other) {
    CCodeSample::operator=(other);
    return *this;
  }
  void Clear() override;
};

// The stored text of a code range: "code <0x%X-0x%X>" with the start and the inclusive end.
class CCodeSectionStgCoding {
 public:
  static constexpr const char* m_c_szStgStringFmt = "%s%s%s%s%s";
  static constexpr const char* m_c_szHexAddrFmt = "0x%X";
  static constexpr const char* m_c_szSectionSignatures[3] = {"code <", "-", ">"};
  static constexpr int m_ciSectionSignaturesPartLength[3] = {6, 1, 1};

  CCodeSectionStgCoding() = default;
  CCodeSectionStgCoding(ULONG start, ULONG length);
  // Finds "code <start-end>" in the text (anything may stand before it).
  explicit CCodeSectionStgCoding(const char* text);

  BOOL IsValid() const { return m_bValid; }
  const std::string& GetStorageString() const { return m_storage; }
  ULONG GetStartAddr() const { return m_ulStart; }
  ULONG GetLength() const { return m_ulEnd - m_ulStart + 1; }
  ULONG GetMidAddr() const { return m_ulStart + (m_ulEnd - m_ulStart + 1) / 2; }

 private:
  ULONG m_ulStart = 0xFFFFFFFF;
  ULONG m_ulEnd = 0xFFFFFFFF;
  std::string m_storage;
  std::string m_startText;
  std::string m_endText;
  int m_bValid = FALSE;
};
