// "ZEB.TraceBoardFile": a recorded trace board run. A small ini settings file (key "traceFile")
// names the binary stream file and carries settings; the object opens the pair (IFileData::Load)
// and serves the recorded trace values one by one with their times (IMsgTrace). Its settings are
// those of a component setup object (DIZEBCompSetup); a setting set by a name no setting has is
// added as a variant setting.
//
// The stream: a 56-byte file header (version 1, size 56, reserved 0, sample count N, the pod
// architecture at byte 46, the port kind at byte 47), a 12-byte data header (sample format 2
// with 10-byte samples or 3 with 8-byte samples, the data length N * size + 12), then the
// samples: four data bytes and a 40-bit (format 2) or 32-bit (format 3) time stamp. Port kinds
// 1, 5 and 6 carry 16-bit values, 3, 4 and 7 8-bit values; other kinds are refused. Values are
// read lazily, one sample at a time, in a buffered stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/header/ZEBCompSetupImpl.h"
#include "interfaces/ZEBTrace.h"

namespace krvutils {

// A setting added by name: its value as it was given. It is neither loaded nor stored.
class CSetupItem_variant : public CSetupItem<platform::Variant> {
 public:
  using CSetupItemBase::Load;
  using CSetupItemBase::LoadValue;
  using CSetupItemBase::Store;
  const char* GetTypeName() const override { return "Variant"; }
  BOOL Load(CZEBStorageWrapper&, CZEBDiagHelper*) override { return FALSE; }
  BOOL LoadValue(CZEBStorageWrapper&, CZEBDiagHelper*) override { return FALSE; }
  BOOL Store(CZEBStorageWrapper&, CZEBDiagHelper*) override { return FALSE; }
  BOOL Format(std::string& text) const override;
  VARTYPE GetVarType() const override { return m_value.vt; }
  void GetValue(VARIANT* out) const override;
  BOOL SetValue(const VARIANT& in) override;
};

class CTraceBoardFileSetup : public CSetupItemCollection {
 public:
  CTraceBoardFileSetup();
  ~CTraceBoardFileSetup() override;

  // A setting found by name (not in nested collections) takes the value when its type accepts
  // it; an unknown name adds a variant setting. TRUE when the value was taken.
  virtual BOOL SetValueByName(const char* name, const VARIANT& value);
  // FALSE when no setting has the name.
  virtual BOOL GetValueByName(const char* name, VARIANT* value) const;

  // The setup interface's value get and set go through the two above.
  BOOL SetItemValue(const char* name, const VARIANT& in) override { return SetValueByName(name, in); }
  BOOL GetItemValue(const char* name, VARIANT* out) const override { return GetValueByName(name, out); }

  CSetupItem_int m_traceDataAlign;
  CSetupItem_int m_tracePortSize;
  CSetupItem_int m_tracePodArchType;
  CSetupItem_CString m_streamFileName;
};

// IMsgTrace over the value operations of T.
template <class T>
class ITraceWrap : public IMsgTrace {
 public:
  HRESULT GetCount(ULONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<ULONG>(Self().GetValueCount());
    return S_OK;
  }
  HRESULT GetValue(ULONG index, ULONG* width, BYTE** data) override {
    if (!width || !data) return E_POINTER;
    *width = 0;
    const HRESULT hr = Self().GetValueData(index, width, m_value);
    if (hr == S_OK) *data = m_value;
    return hr;
  }
  HRESULT GetTime(ULONG index, ULONGLONG* time) override {
    if (!time) return E_POINTER;
    *time = Self().GetValueTime(index);
    return S_OK;
  }
  HRESULT GetInfo(ULONG* info) override {
    if (!info) return E_POINTER;
    *info = 0;
    return S_OK;
  }

 private:
  T& Self() { return static_cast<T&>(*this); }
  BYTE m_value[2] = {};
};

class CTraceBoardFile : public ZEBCompSetupImpl<CTraceBoardFileSetup>,
                        public IFileData,
                        public ITraceWrap<CTraceBoardFile> {
 public:
  BEGIN_COM_MAP(CTraceBoardFile)
  COM_INTERFACE_ENTRY(IMsgTrace)
  COM_INTERFACE_ENTRY(IFileData)
  COM_INTERFACE_ENTRY(DIZEBCompSetup)
  END_COM_MAP()

  CTraceBoardFile() = default;
  ~CTraceBoardFile();

  // IFileData: the settings file at path, then its stream. E_FAIL (the reason logged) when
  // either cannot be read or is not valid.
  HRESULT Load(BSTR path, IUnknown* reserved) override;
  HRESULT Save(BSTR, IUnknown*) override { return E_NOTIMPL; }
  using ZEBCompSetupImpl<CTraceBoardFileSetup>::Load;
  using ZEBCompSetupImpl<CTraceBoardFileSetup>::Save;

  // True when the settings file was read and the stream opened with valid headers.
  virtual bool OpenTraceFile(const std::string& settingsPath);
  // "tracePortSize" * units per sample * N / value bits; 0 without a layout.
  virtual int64_t GetValueCount();
  // S_OK with the value's width (1 or 2) and bytes; E_FAIL when it cannot be loaded.
  virtual HRESULT GetValueData(int64_t index, ULONG* width, BYTE* buffer);
  // 0 when the value cannot be loaded.
  virtual ULONGLONG GetValueTime(int64_t index);
  // Samples read from the stream since the object was made.
  uint64_t SamplesRead() const { return m_samplesRead; }

 private:
  bool LoadSettings(const std::string& path);
  bool OpenStream(const std::string& path);
  // The value layout of the header's port kind; false for a kind without one.
  bool SetLayoutFromHeader();
  bool LoadValue(int64_t index);
  uint32_t ExtractBits(uint64_t offset, int portSize, int& count) const;
  ULONGLONG GetUnitTime(int64_t unit) const;
  bool LoadSample(int64_t sample);
  void CloseStream();
  int SampleSize() const { return m_sampleFormat == 2 ? 10 : 8; }
  uint16_t Word(int index) const { return static_cast<uint16_t>(m_sample[2 * index] | (m_sample[2 * index + 1] << 8)); }

  FILE* m_stream = nullptr;
  std::string m_streamPath;
  uint8_t m_fileHeader[56] = {};
  uint32_t m_sampleFormat = 0;
  uint64_t m_dataLength = 0;
  uint32_t m_sampleCount = 0;
  int m_valueWidth = 0;  // bytes; 0: no layout
  int m_valueBits = 0;
  int m_unitsPerSample = 0;
  uint8_t m_sample[10] = {};
  int64_t m_currentSample = -1;
  int64_t m_nextSample = -1;  // where the stream stands; -1: unknown
  // The value decoded last, with the two settings it was decoded under.
  int64_t m_cachedIndex = -1;
  int m_cachedPortSize = 0;
  int m_cachedAlign = 0;
  uint16_t m_lastValue = 0;
  ULONGLONG m_lastTime = 0;
  uint64_t m_samplesRead = 0;
};

}  // namespace krvutils
