// Typed value entries of a data set: a value point turns variants into its entry's text and
// back through the print formats. CCumulativeXMLValPoint keeps its text in memory until it is
// closed, CXMLMinMaxValPoint tracks a minimum or maximum over the added points, and CXMLValArray
// keeps a whole list of values in one entry: values joined with ";", a value equal to the one
// before it written as an empty field, and (difference coding) every value after the first
// written as the difference to the one before it.
//
//   CXMLValArray ys(&chunk, "Y-Values", &formats, nullptr, FALSE, FALSE, FALSE);
//   ys = platform::Variant(int16_t(1));   // ... 1, 1, 2 gives the text "1;;;2" when stored
#pragma once

#include <string>

#include "framework/charts/DataPoint.h"
#include "framework/charts/XMLNodePrintFmt.h"
#include "framework/charts/XMLStorageNodes.h"
#include "platform/com/Variant.h"

class CXMLValPoint : public CXMLTimeValueNode {
 public:
  CXMLValPoint(CXMLNotifyStorageBaseNode* owner, const char* name, CXMLNodePrintFmtArray* printFormats, int timeFlag,
               int readExisting)
      : CXMLTimeValueNode(owner, name, printFormats, readExisting), m_bTimeFlag(timeFlag) {}
  virtual ~CXMLValPoint() = default;
  CXMLValPoint(const CXMLValPoint&) = delete;
  CXMLValPoint& operator=(const CXMLValPoint&) = delete;

  // The text read in the point's variant type (asDifference: a count of time units); an empty
  // variant when it does not read.
  virtual platform::Variant GetVariantValue(int asDifference);
  // Prints v by its own type; nothing is written when v has no format.
  virtual void SetVariantValue(const VARIANT& v);
  virtual std::string GetNodeString();
  virtual void SetNodeString(const std::string& text);

  double GetDoubleValue();
  void SetDoubleValue(double x);
  operator platform::Variant() { return GetVariantValue(FALSE); }
  CXMLValPoint& operator=(const VARIANT& v) {
    SetVariantValue(v);
    return *this;
  }
  VARTYPE GetVarType() const { return m_vt; }
  void SetVarType(VARTYPE vt) { m_vt = vt; }
  int GetTimeFlag() const { return m_bTimeFlag; }
  // Stops the point from writing its entry when it closes (its text was stored otherwise).
  void SetReadExisting(int flag) { m_bReadExisting = flag; }

 protected:
  int m_bTimeFlag;
  VARTYPE m_vt = VT_EMPTY;
};

class CCumulativeXMLValPoint : public CXMLValPoint {
 public:
  // With readExisting the text is read from the entry; otherwise the empty text is written at
  // once (which creates the entry and the keys above it) and the final text when the point
  // closes.
  CCumulativeXMLValPoint(CXMLNotifyStorageBaseNode* owner, const char* name, CXMLNodePrintFmtArray* printFormats,
                         int timeFlag, int readExisting);
  ~CCumulativeXMLValPoint() override;

  std::string GetNodeString() override { return m_strCache; }
  void SetNodeString(const std::string& text) override { m_strCache = text; }
  void ReadFromXMLNode();
  void WriteToXMLNode();

 protected:
  std::string m_strCache;
};

class CXMLMinMaxValPoint : public CCumulativeXMLValPoint {
 public:
  CXMLMinMaxValPoint(CXMLNotifyStorageBaseNode* owner, const char* name, CXMLNodePrintFmtArray* printFormats,
                     int timeFlag, int isMaximum, int isY, CCumulativeXMLValPoint* typePoint,
                     CCumulativeXMLValPoint* lastPoint, int readExisting);

  // Takes the point's X or Y when it is a new extreme (strictly; NaN and empty values never are);
  // a Y point also moves its last point to the X of every point at the extreme.
  void CheckMinMax(const CDataPoint& point);
  // The type point's value, when it reads as a 2-byte signed variant, becomes this point's type.
  void UpdateNodeVarType();
  double GetExtreme() const { return m_extreme; }

 protected:
  double m_extreme;
  int m_bIsMaximum;
  int m_bIsY;
  CCumulativeXMLValPoint* m_pTypePoint;
  CCumulativeXMLValPoint* m_pLastPoint;
};

class CXMLValArray : public CXMLValPoint {
 public:
  CXMLValArray(CXMLNotifyStorageBaseNode* owner, const char* name, CXMLNodePrintFmtArray* printFormats,
               CXMLValPoint* typePoint, int timeFlag, int difference, int readExisting);
  ~CXMLValArray() override;

  // The next value of the list (the value before it again where the list ran out).
  platform::Variant GetVariantValue(int asDifference = FALSE) override;
  // Appends a value.
  void SetVariantValue(const VARIANT& v) override;
  std::string GetNodeString() override;
  void SetNodeString(const std::string& text) override;

  void ResetReadEnumeration();
  void ReadFromXMLNode();
  void WriteToXMLNode();
  const std::string& GetListText() const { return m_strList; }
  // The value written or read last.
  const VARIANT& GetPreviousValue() const { return m_previous; }
  // Whether v can follow the values written: a date step must fit 32 bits of time units.
  BOOL CanTakeValue(const VARIANT& v) const;

 protected:
  // The units per day in which the steps of a date list are written; 0 when the date format does
  // not count units (the steps are then printed as differences).
  double DateStepUnitsPerDay() const;
  // The step to date in whole units, taken against the time the list reads back so far (its
  // first date as read back plus the steps written): unitsAt is the count from the first date.
  // FALSE when the step does not fit 32 bits.
  BOOL DateStep(double date, int64_t& unitsAt, LONG& step) const;
  // The first date of a list: the origin of the steps is that date as its text reads back.
  void StartDateSteps(double date, const std::string& text);
  // A field without text, so that the values after it stay with their points.
  void AppendEmptyField();

  std::string m_strList;
  std::string m_strLastToken;
  size_t m_nReadPos = 0;  // characters of the list already read
  platform::Variant m_previous;
  int m_bDifference;
  CXMLValPoint* m_pTypePoint;
  int m_bHavePrevious = FALSE;
  size_t m_nFields = 0;       // fields written
  double m_dateOrigin = 0.0;  // the first date of the list as it reads back
  int64_t m_llDateUnits = 0;  // units from the first date to the value written or read last
};

// The variant type a type point holds (its value read as a 2-byte signed variant), or VT_EMPTY.
VARTYPE VarTypeFromTypePoint(CXMLValPoint* typePoint);
