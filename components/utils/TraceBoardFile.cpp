/*
 * Reads a recorded trace: an ini file with settings names a binary stream, from which single
 * values and their times are fetched by index. Load runs OpenTraceFile, which reads the settings,
 * then opens the stream and checks its headers, and last takes the value layout from the file
 * header. GetValueData and GetValueTime both go through LoadValue, which loads the sample it needs
 * and decodes the value. One sample buffer, the stream position and the last decoded value are
 * kept between calls, so reading in ascending order needs no seeks.
 */
#include "components/utils/TraceBoardFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/FilePath.h"
#include "framework/base/system/Log.h"

namespace krvutils {

namespace {

constexpr size_t kFileHeaderSize = 56;
constexpr size_t kDataHeaderSize = 12;
// The samples start at byte 68, behind the 56-byte file header and the 12-byte data header.
constexpr uint64_t kFirstSample = kFileHeaderSize + kDataHeaderSize;
constexpr size_t kStreamBuffer = 64 * 1024;

// Little-endian, independent of the host's byte order. The top byte is cast before its shift
// because shifting it as a signed int could reach the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint64_t U64(const uint8_t* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// An 8-bit value of a 10-byte sample lies in two nibbles of a word: the first unit of the word in
// nibbles 0 and 2, the second in nibbles 1 and 3. Exchanging nibbles 1 and 2 puts each unit in
// one byte.
uint16_t SwapMiddleNibbles(uint16_t word) {
  // 0xABCD becomes 0xACBD: the low byte BD holds nibbles 0 and 2, the high byte AC nibbles 1 and
  // 3.
  return static_cast<uint16_t>((word & 0xF00F) | ((word & 0x00F0) << 4) | ((word & 0x0F00) >> 4));
}

// A settings text of decimal digits only (or empty) is a number, wrapped to 32 bits; every other
// text stays text.
platform::Variant SettingValue(const std::string& text) {
  // An empty text gives 0 and "007" gives 7, while "-5" and "12a" stay text. "4294967296" wraps to
  // 0.
  uint32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return platform::Variant(text);
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return platform::Variant(number);
}

}  // namespace

// ---- the settings

BOOL CSetupItem_variant::Format(std::string& text) const {
  text = m_value.ToUtf8();
  return TRUE;
}

void CSetupItem_variant::GetValue(VARIANT* out) const {
  if (out) m_value.CopyTo(out);
}

BOOL CSetupItem_variant::SetValue(const VARIANT& in) {
  SetItemValue(platform::Variant(in));
  return TRUE;
}

CTraceBoardFileSetup::CTraceBoardFileSetup() {
  m_traceDataAlign.Init(this, "traceDataAlign", 0, 0, FALSE, FALSE);
  m_tracePortSize.Init(this, "tracePortSize", 0, 0, FALSE, FALSE);
  m_tracePodArchType.Init(this, "tracePodArchType", 0, 0, FALSE, FALSE);
  m_streamFileName.Init(this, "streamFileName", std::string(), 0, FALSE, FALSE);
  // Once in the list, these members are found by name, so settings file entries with their names
  // land in them rather than in added settings.
  AddItem(&m_traceDataAlign);
  AddItem(&m_tracePortSize);
  AddItem(&m_tracePodArchType);
  AddItem(&m_streamFileName);
}

// The list goes while the member settings are still there; the added ones are owned by it.
CTraceBoardFileSetup::~CTraceBoardFileSetup() { RemoveAll(); }

// A known name passes the value to its setting, which may convert it. An unknown name adds a new
// variant setting, so settings file entries this class does not know are kept too.
BOOL CTraceBoardFileSetup::SetValueByName(const char* name, const VARIANT& value) {
  if (CSetupItemBase* item = FindItem(name, FALSE)) return item->SetValue(value);
  auto* added = new CSetupItem_variant;
  added->Init(nullptr, name, platform::Variant(value), 0, TRUE, TRUE);
  AddItem(added);
  return TRUE;
}

BOOL CTraceBoardFileSetup::GetValueByName(const char* name, VARIANT* value) const {
  CSetupItemBase* item = FindItem(name, FALSE);
  // For an unknown name *value is left untouched.
  if (!item) return FALSE;
  item->GetValue(value);
  return TRUE;
}

// ---- the object

CTraceBoardFile::~CTraceBoardFile() { CloseStream(); }

// Exceptions are turned into an HRESULT here, so that none leaves through the COM call.
HRESULT CTraceBoardFile::Load(BSTR path, IUnknown* /*reserved*/) {
  try {
    return OpenTraceFile(platform::BstrToUtf8(path)) ? S_OK : E_FAIL;
  } catch (...) {
    return platform::HResultFromCurrentException("ZEB.TraceBoardFile");
  }
}

// Clearing the pointer makes a second call harmless; both the destructor and each new open come
// through here.
void CTraceBoardFile::CloseStream() {
  if (m_stream) std::fclose(m_stream);
  m_stream = nullptr;
}

bool CTraceBoardFile::OpenTraceFile(const std::string& settingsPath) {
  CloseStream();
  // These stay zero until SetLayoutFromHeader has found a layout. With m_valueBits at 0,
  // GetValueCount gives 0 and LoadValue refuses, so a failed open leaves no values of the previous
  // recording readable.
  m_valueWidth = m_valueBits = m_unitsPerSample = 0;
  bool opened = false;
  if (LoadSettings(settingsPath)) {
    std::string name = Collection().m_streamFileName.GetItemValue();
    Win32Ext::CFilePath stream(name.c_str());
    std::string resolved = name;
    if (!stream.IsFullPath()) {
      Win32Ext::CFilePath joined(settingsPath.c_str());
      // A relative stream name is joined to the settings file's path; if that fails, the name is
      // used as it stands.
      resolved = joined.AddRelPath(name.c_str()) && joined.GetPath() ? joined.GetPath() : name;
    }
    opened = OpenStream(resolved);
  }
  // The next read loads its sample.
  m_currentSample = -1;
  // No value matches -1, because LoadValue turns negative indexes away before it looks at the
  // cached one.
  m_cachedIndex = -1;
  return opened;
}

bool CTraceBoardFile::LoadSettings(const std::string& path) {
  CZEBStorageHandlerWrapper handler;
  if (!handler.Create()) {
    Log(0, "could not create storage handler");
    return false;
  }
  CZEBStorageWrapper root;
  try {
    if (path.empty() || !handler.OpenFile(ZEBStorageIni, path.c_str(), FALSE, TRUE, root)) {
      Log(0, "could not open ini file");
      return false;
    }
  } catch (const CZEBException&) {
    Log(0, "could not open ini file");
    return false;
  }
  if (!root.IsValid()) {
    Log(0, "could not create storage");
    return false;
  }
  try {
    CZEBStorageWrapper key;
    if (!root.OpenKey("traceFile", FALSE, key)) {
      Log(0, "could not open key traceFile");
      return false;
    }
    CZEBStorageEnumWrapper entries;
    key.CreateEnum(entries);
    entries.Reset();
    // The ini backing opens a missing section as an empty key: a key without entries counts as
    // missing.
    bool any = false;
    for (std::string name; entries.GetNextEntry(name);) {
      // Set before the read, so an entry that cannot be read is logged and skipped but still
      // proves that the section exists.
      any = true;
      std::string text;
      bool read = false;
      try {
        read = key.ReadString(name.c_str(), text) != FALSE;
      } catch (const CZEBException&) {
        read = false;
      }
      if (!read) {
        Log(0, "could not read entry");
        continue;
      }
      const platform::Variant value = SettingValue(text);
      // The lock covers just the change to the settings, not the storage calls around it.
      auto hold = LockObject();
      Collection().SetValueByName(name.c_str(), value);
    }
    if (!any) {
      Log(0, "could not open key traceFile");
      return false;
    }
  } catch (const CZEBException&) {
    Log(0, "could not open key traceFile");
    return false;
  }
  return true;
}

bool CTraceBoardFile::OpenStream(const std::string& path) {
  m_streamPath = path;
  const std::string native = Win32Ext::NativePath(path.c_str());
  // Only a regular file: an empty name resolves to the settings file's folder.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    Log(0, "unable to open %s", path.c_str());
    return false;
  }
  // From here on the descriptor belongs to m_stream and fclose closes it. The failures further
  // down therefore just return and leave the closing to CloseStream.
  m_stream = ::fdopen(fd, "rb");
  if (!m_stream) {
    ::close(fd);
    Log(0, "unable to open %s", path.c_str());
    return false;
  }
  // The buffer size must be set before the first read on the stream.
  std::setvbuf(m_stream, nullptr, _IOFBF, kStreamBuffer);

  if (std::fread(m_fileHeader, 1, kFileHeaderSize, m_stream) != kFileHeaderSize) {
    std::clearerr(m_stream);
    Log(0, "unable to read fileheader from %s", path.c_str());
    return false;
  }
  if (U32(m_fileHeader) != 1 || U32(m_fileHeader + 4) != kFileHeaderSize || U32(m_fileHeader + 8) != 0) {
    Log(0, "corrupt fileheader in %s", path.c_str());
    return false;
  }
  m_sampleCount = U32(m_fileHeader + 12);
  uint8_t dataHeader[kDataHeaderSize];
  if (std::fread(dataHeader, 1, kDataHeaderSize, m_stream) != kDataHeaderSize) {
    std::clearerr(m_stream);
    Log(0, "unable to read dataheader from %s", path.c_str());
    return false;
  }
  m_sampleFormat = U32(dataHeader);
  m_dataLength = U64(dataHeader + 4);
  // The stored length counts the data header too: 100 samples of 10 bytes need 1012. The format is
  // tested first, so SampleSize is asked only for formats 2 and 3. The count is widened before
  // multiplying, so that a large recording does not wrap at 32 bits.
  if ((m_sampleFormat != 2 && m_sampleFormat != 3) ||
      m_dataLength != static_cast<uint64_t>(m_sampleCount) * SampleSize() + kDataHeaderSize) {
    Log(0, "corrupt dataheader in %s", path.c_str());
    return false;
  }
  return SetLayoutFromHeader();
}

// Runs after LoadSettings, so what the file header says replaces the pod type from the settings
// file and, for a known layout, the port size and alignment too. Either layout fills the first
// four bytes of a sample: two units of 16 bits or four of 8.
bool CTraceBoardFile::SetLayoutFromHeader() {
  auto hold = LockObject();
  CTraceBoardFileSetup& setup = Collection();
  setup.m_tracePodArchType.SetItemValue(m_fileHeader[46]);
  switch (m_fileHeader[47]) {
    case 1:
    case 5:
    case 6:
      m_valueWidth = 2;
      m_valueBits = 16;
      m_unitsPerSample = 2;
      break;
    case 3:
    case 4:
    case 7:
      m_valueWidth = 1;
      m_valueBits = 8;
      m_unitsPerSample = 4;
      break;
    default:
      // No value layout: the stream opens, but it has no values to read (kind 2 knows only that
      // its values are one byte wide). The port size and alignment settings stay as they are.
      m_valueWidth = m_fileHeader[47] == 2 ? 1 : 0;
      m_nextSample = 0;
      return true;
  }
  setup.m_tracePortSize.SetItemValue(m_valueBits);
  setup.m_traceDataAlign.SetItemValue(0);
  // Both headers have just been read, so the stream stands at sample 0 and the first LoadSample
  // can do without a seek.
  m_nextSample = 0;
  return true;
}

int64_t CTraceBoardFile::GetValueCount() {
  const int64_t portSize = Collection().m_tracePortSize.GetItemValue();
  if (!m_valueBits || portSize <= 0) return 0;
  const int64_t units = static_cast<int64_t>(m_unitsPerSample) * m_sampleCount;
  // With another port size the count is scaled and rounded down: 10 samples of four 8-bit units at
  // port size 4 give 4 * 40 / 8 = 20 values.
  return portSize == m_valueBits ? units : portSize * units / m_valueBits;
}

bool CTraceBoardFile::LoadSample(int64_t sample) {
  const int size = SampleSize();
  // A seek is needed only when the sample is not the next in the stream. Sample 3 of 10-byte
  // samples lies at byte 68 + 30 = 98.
  if (sample != m_nextSample) {
    if (::fseeko(m_stream, static_cast<off_t>(kFirstSample + static_cast<uint64_t>(sample) * size), SEEK_SET) != 0) {
      std::clearerr(m_stream);
      // The position is unknown now, and -1 forces a seek next time. The buffer was not touched,
      // so m_currentSample still holds.
      m_nextSample = -1;
      Log(0, "unable to seek to sample %lld", static_cast<long long>(sample));
      return false;
    }
  }
  // The unlocked read skips the stream's own lock, so two threads must not read values from one
  // object at the same time.
  if (::fread_unlocked(m_sample, 1, size, m_stream) != static_cast<size_t>(size)) {
    std::clearerr(m_stream);
    // Where the stream stands and what the buffer holds are unknown now.
    m_nextSample = -1;
    m_currentSample = -1;
    Log(0, "unable to load data at sample %lld", static_cast<long long>(sample));
    return false;
  }
  m_nextSample = sample + 1;
  m_currentSample = sample;
  ++m_samplesRead;
  return true;
}

// Takes bits of the loaded sample from offset on. On entry count is the number wanted, on return
// the number delivered, which is smaller when the unit ends first. With 8-bit values, port size 8
// and offset 3, a wish for 8 yields the upper 5 bits of unit 0.
uint32_t CTraceBoardFile::ExtractBits(uint64_t offset, int portSize, int& count) const {
  const uint64_t unit = offset / portSize;
  const int shift = static_cast<int>(offset % m_valueBits);
  uint32_t bits = 0;
  int available = 0;
  if (m_valueBits == 16) {
    if (unit < 2) {
      bits = Word(static_cast<int>(unit)) >> shift;
      available = 16 - shift;
    }
  } else if (m_sampleFormat == 2) {
    // An 8-bit value of a 10-byte sample lies in two nibbles of a word: the first unit of the
    // word in nibbles 0 and 2, the second in nibbles 1 and 3.
    if (unit < 4) {
      bits = static_cast<uint32_t>(SwapMiddleNibbles(Word(static_cast<int>(unit / 2)))) >> (8 * (unit % 2) + shift);
      available = portSize - shift;
    }
  } else if (unit < 4) {
    bits = m_sample[unit] >> shift;
    available = 8 - shift;
  }
  // A unit outside the sample leaves available at 0, so count becomes 0, which LoadValue takes as
  // failure.
  count = std::max(0, std::min(count, available));
  // The test for 32 avoids a shift by the full width of the type, which is undefined.
  return count >= 32 ? bits : bits & ((1u << count) - 1);
}

// The time stamp lies behind the four data bytes, low byte first, with 5 bytes in format 2 and 4
// in format 3. With stamp 10, four units and unit 3, format 2 gives 40 / 2 + 3 = 23 and format 3
// gives 43. Halving after the multiplication loses nothing, because the unit count is even.
ULONGLONG CTraceBoardFile::GetUnitTime(int64_t unit) const {
  ULONGLONG stamp = 0;
  const int bytes = m_sampleFormat == 2 ? 5 : 4;
  for (int i = bytes - 1; i >= 0; --i) stamp = (stamp << 8) | m_sample[4 + i];
  const ULONGLONG units = static_cast<ULONGLONG>(m_unitsPerSample);
  return (m_sampleFormat == 2 ? (stamp * units) >> 1 : stamp * units) + static_cast<ULONGLONG>(unit);
}

// Decodes one value into m_lastValue and m_lastTime. Port size and alignment are read anew on each
// call, so a change to these settings takes effect with the next value.
bool CTraceBoardFile::LoadValue(int64_t index) {
  const int portSize = Collection().m_tracePortSize.GetItemValue();
  const int align = Collection().m_traceDataAlign.GetItemValue();
  if (!m_stream || !m_valueBits || portSize <= 0) {
    Log(0, "unsupported trace data size");
    return false;
  }
  const uint64_t sampleBits = static_cast<uint64_t>(m_unitsPerSample) * portSize;
  // The value's first bit, counted from the start of the recording: index 2 of 8-bit values with
  // alignment 3 starts at bit 19.
  int64_t bit = index * m_valueBits + align;
  // Past the values of the recording (or before its first bit): whatever follows is no sample.
  if (index < 0 || index >= GetValueCount() || bit < 0) {
    Log(0, "unable to load data at sample %lld", static_cast<long long>(bit < 0 ? -1 : bit / sampleBits));
    return false;
  }
  // The value asked last is answered again without reading or decoding (under the settings it
  // was decoded with).
  if (index == m_cachedIndex && portSize == m_cachedPortSize && align == m_cachedAlign) return true;
  if (portSize == m_valueBits && align == 0) {
    // The header's own layout: value i is unit i mod U of sample i / U, found without dividing.
    const int64_t sample = index >> (m_unitsPerSample == 4 ? 2 : 1);
    // With four units, value 13 is unit 1 of sample 3. The mask works as a remainder because the
    // unit count is 2 or 4, both powers of two.
    const int unit = static_cast<int>(index & (m_unitsPerSample - 1));
    if (sample != m_currentSample && !LoadSample(sample)) return false;
    if (m_valueBits == 16) {
      m_lastValue = Word(unit);
    } else if (m_sampleFormat == 2) {
      m_lastValue = static_cast<uint16_t>((SwapMiddleNibbles(Word(unit / 2)) >> (8 * (unit % 2))) & 0xFF);
    } else {
      m_lastValue = m_sample[unit];
    }
    m_lastTime = GetUnitTime(unit);
    m_cachedIndex = index;
    m_cachedPortSize = portSize;
    m_cachedAlign = align;
    return true;
  }
  int64_t sample = static_cast<int64_t>(static_cast<uint64_t>(bit) / sampleBits);
  uint64_t offset = static_cast<uint64_t>(bit) % sampleBits;
  if (sample != m_currentSample && !LoadSample(sample)) return false;
  // The time is that of the unit where the value begins. It has to be taken before the loop, which
  // may load the next sample over this one.
  const ULONGLONG time = GetUnitTime(static_cast<int64_t>(offset / portSize));

  uint32_t collected = 0;
  int have = 0;
  int need = m_valueBits;
  // Pieces are joined from the lowest bit up. With 8-bit values, port size 8 and alignment 3,
  // value 0 takes 5 bits from unit 0, then 3 bits from unit 1, which are shifted up by 5.
  for (;;) {
    int n = need;
    const uint32_t bits = ExtractBits(offset, portSize, n);
    // Without a bit gained the loop would not advance.
    if (n == 0) return false;
    collected |= bits << have;
    have += n;
    need -= n;
    if (need == 0) break;
    bit += n;
    sample = static_cast<int64_t>(static_cast<uint64_t>(bit) / sampleBits);
    offset = static_cast<uint64_t>(bit) % sampleBits;
    if (sample != m_currentSample && !LoadSample(sample)) return false;
  }
  // The results are stored only once all pieces are in, so a failure on the way leaves the cached
  // value, its time and its settings matching each other.
  m_lastValue = static_cast<uint16_t>(collected & (m_valueBits == 8 ? 0xFF : 0xFFFF));
  m_lastTime = time;
  m_cachedIndex = index;
  m_cachedPortSize = portSize;
  m_cachedAlign = align;
  return true;
}

// The value goes out low byte first, and buffer needs room for two bytes when the width is 2. If
// LoadValue fails, *width is not written.
HRESULT CTraceBoardFile::GetValueData(int64_t index, ULONG* width, BYTE* buffer) {
  if (!LoadValue(index)) return E_FAIL;
  if (m_valueWidth != 1 && m_valueWidth != 2) {
    *width = static_cast<ULONG>(m_valueWidth);
    Log(0, "unsupported trace data size");
    return E_FAIL;
  }
  *width = static_cast<ULONG>(m_valueWidth);
  buffer[0] = static_cast<BYTE>(m_lastValue & 0xFF);
  if (m_valueWidth == 2) buffer[1] = static_cast<BYTE>(m_lastValue >> 8);
  return S_OK;
}

// A time of 0 is also what unit 0 has under stamp 0, so only GetValueData can tell a failure from
// the start of the recording.
ULONGLONG CTraceBoardFile::GetValueTime(int64_t index) { return LoadValue(index) ? m_lastTime : 0; }

}  // namespace krvutils
