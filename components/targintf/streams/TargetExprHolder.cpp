/*
 * Registers sets of expression descriptors with a trace service, fetches the sampled records and
 * hands them out oldest first. A holder needs the handle from Register before FetchRequests can
 * queue records for GetNextData or ReadValues can read samples straight into VARIANTs. Several
 * holders can share one registration: CollectDescriptors joins their descriptors in a combined
 * holder, FetchRequests fills that one, and Distribute cuts each of its records into slices for
 * the holders, in the same order.
 */
#include "components/targintf/streams/TargetExprHolder.h"

#include <algorithm>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- CTargetExprReqDataHolder

BOOL CTargetExprReqDataHolder::ReadData(ULONG bufferBytes, DWORD* header, DWORD* buffer) const {
  // Compared in 64 bits so that the product cannot wrap. Three data words need 12 bytes; with 11
  // nothing is copied.
  if (static_cast<uint64_t>(bufferBytes) < static_cast<uint64_t>(DataWords()) * 4) return FALSE;
  // The caller's header needs room for three words; the fourth, the handle, is not handed out.
  // Either pointer may be null to skip its part.
  if (header) std::copy(m_words.begin(), m_words.begin() + 3, header);
  if (buffer) std::copy(m_words.begin() + kHeaderWords, m_words.end(), buffer);
  return TRUE;
}

BOOL CTargetExprReqDataHolder::MatchesRequest(DWORD handle, DWORD word1, DWORD word2) const {
  return Header()[3] == handle && Header()[0] == word1 && Header()[1] == word2;
}

BOOL CTargetExprReqDataHolder::MatchesHandle(DWORD handle, DWORD mask) const {
  return Header()[3] == handle && (Header()[0] & mask) != 0;
}

// With the data {1,a,2,b,c,0}, first 1 and count 1, the walk skips two words, takes three and
// returns {2,b,c}.
std::unique_ptr<CTargetExprReqDataHolder> CTargetExprReqDataHolder::Slice(size_t first, size_t count) const {
  // Walks the entries by their count words, never past the data.
  const size_t words = DataWords();
  size_t at = 0;
  auto skip = [&](size_t entries) {
    for (size_t i = 0; i < entries; ++i) {
      // The first test keeps the subtraction from going below zero; comparing with the words left
      // avoids adding an unchecked count to at.
      if (at >= words || Data()[at] > words - at - 1) return false;
      at += 1 + Data()[at];
    }
    return true;
  };
  if (!skip(first)) return nullptr;
  const size_t begin = at;
  if (!skip(count)) return nullptr;
  auto slice = std::make_unique<CTargetExprReqDataHolder>(at - begin);
  std::copy(m_words.begin(), m_words.begin() + kHeaderWords, slice->m_words.begin());
  // The header was copied whole, with the combined record's handle; the entry count is the one
  // word that has to change.
  slice->Header()[2] = static_cast<DWORD>(count);
  std::copy(Data() + begin, Data() + at, slice->Data());
  return slice;
}

// ---------------------------------------------------------------- CTargetExprHolder

void CTargetExprHolder::SetDescriptors(const tagTargetExprDescriptor* descriptors, size_t count) {
  std::fill(std::begin(m_result12), std::end(m_result12), 0);
  std::fill(std::begin(m_result8), std::end(m_result8), 0);
  // The handle is forgotten here and not given back to the service, so a registered holder needs
  // Unregister first.
  m_dwHandle = 0;
  for (size_t i = 0; descriptors && i < count; ++i) {
    m_descriptors.push_back(descriptors[i]);
    // Descriptors of another kind add nothing to the sample size that TotalWords computes.
    if (descriptors[i].dwKind == 0) m_dataSizes.push_back(descriptors[i].dwDataSize);
  }
}

void CTargetExprHolder::AppendDescriptors(const CTargetExprHolder& other) {
  // The other holder must not be this one, as a vector cannot insert a range of itself.
  m_descriptors.insert(m_descriptors.end(), other.m_descriptors.begin(), other.m_descriptors.end());
  m_dataSizes.insert(m_dataSizes.end(), other.m_dataSizes.begin(), other.m_dataSizes.end());
}

size_t CTargetExprHolder::TotalWords() const {
  uint64_t total = 0;
  // Sizes 2 and 1 give 3 + 2 = 5 words. The sum is kept in 64 bits and capped below, so a huge
  // total still fails the callers' limit instead of wrapping to a small one.
  for (DWORD size : m_dataSizes) total += static_cast<uint64_t>(size) + 1;
  return static_cast<size_t>(std::min<uint64_t>(total, SIZE_MAX));
}

IZEBExpressionTrace* CTargetExprHolder::Service(IUnknown* service) {
  // Null means the service already held. The held one is replaced after a successful query, so a
  // failing one leaves it in place.
  if (service && service != static_cast<IUnknown*>(m_service.Get())) {
    platform::ComPtr<IZEBExpressionTrace> trace;
    if (FAILED(service->QueryInterface(IID_PPV_ARGS(&trace)))) return nullptr;
    m_service = trace;
  }
  return m_service.Get();
}

BOOL CTargetExprHolder::Register(IUnknown* service) {
  if (m_dwParams[0] == 0) return Unregister(service);
  IZEBExpressionTrace* trace = Service(service);
  if (!trace) return FALSE;
  HRESULT hr = S_FALSE;
  if (m_dwHandle != 0) {
    // Changes the parameters under the same handle. Descriptors are not passed, so added ones
    // reach the service through Reregister.
    hr = trace->ModifyRegistration(m_dwHandle, m_dwParams[0], m_dwParams[1], m_dwParams[2], m_result8);
  } else if (!m_descriptors.empty()) {
    DWORD handle = 0;
    hr = trace->Register(m_dwParams[0], m_dwParams[1], m_dwParams[2], static_cast<ULONG>(m_descriptors.size()),
                         m_descriptors.data(), &handle, m_result12, m_result8);
    // Nothing but S_OK counts as registered; with S_FALSE the handle is not kept.
    if (hr == S_OK) m_dwHandle = handle;
  }
  return hr == S_OK;
}

BOOL CTargetExprHolder::Unregister(IUnknown* service) {
  BOOL done = TRUE;
  if (m_dwHandle != 0) {
    IZEBExpressionTrace* trace = service ? Service(service) : m_service.Get();
    done = trace && trace->Unregister(m_dwHandle) == S_OK;
    if (done) m_dwHandle = 0;
  }
  // After a refusal the handle stays but the service is gone, so a second try has to pass the
  // service again.
  m_service = nullptr;
  return done;
}

BOOL CTargetExprHolder::Reregister(IUnknown* service) {
  // The held service may own the last reference to this object; Unregister releases it, and
  // Register below still needs it.
  platform::ComPtr<IUnknown> keep(service);
  if (!Unregister(service)) return FALSE;
  if (m_descriptors.empty() || m_dwParams[0] == 0) return TRUE;
  return Register(service);
}

BOOL CTargetExprHolder::SetParameters(DWORD param1, DWORD param2, DWORD param3, IUnknown* service) {
  m_dwParams[0] = param1;
  m_dwParams[1] = param2;
  m_dwParams[2] = param3;
  return Register(service);
}

int CTargetExprHolder::FetchRequests(DWORD mask, IZEBExpressionTrace* service) {
  if (m_dwHandle == 0 || !service) return 0;
  const size_t words = TotalWords();
  // The limit also keeps words * 4 well within a ULONG.
  if (words > kMaxSampleWords) return 0;
  int fetched = 0;
  try {
    for (;;) {
      auto request = std::make_unique<CTargetExprReqDataHolder>(words);
      LONG found = 0, remaining = 0;
      const HRESULT hr = service->GetNextRequest(m_dwHandle, mask, static_cast<ULONG>(words * 4), &found, &remaining,
                                                 request->Header(), request->Data());
      // Nothing delivered ends the loop, also when the service says more are waiting.
      if (hr != S_OK || !found) break;
      // ReadData does not hand out this word; MatchesRequest and MatchesHandle compare it.
      request->Header()[3] = m_dwHandle;
      m_pending.push_back(std::move(request));
      ++fetched;
      if (remaining <= 0) break;
    }
  } catch (const std::bad_alloc&) {
  }
  // When memory runs out, the records fetched so far stay pending and are counted here.
  return fetched;
}

LONG CTargetExprHolder::TakeSlice(CTargetExprHolder& combined, size_t& offset) {
  if (combined.m_pending.empty()) return -1;
  const size_t count = m_descriptors.size();
  std::unique_ptr<CTargetExprReqDataHolder> slice = combined.m_pending.front()->Slice(offset, count);
  if (!slice) return -1;
  m_pending.push_back(std::move(slice));
  // The offset counts entries, not words: holders with 2 and 3 descriptors take the entries 0 to 1
  // and 2 to 4.
  offset += count;
  return static_cast<LONG>(count);
}

HRESULT CTargetExprHolder::GetNextData(ULONG bufferBytes, BOOL* found, LONG* remaining, DWORD* header, DWORD* data) {
  if (!found || !remaining) return E_POINTER;
  *found = FALSE;
  *remaining = static_cast<LONG>(m_pending.size());
  if (m_pending.empty()) return E_INVALIDARG;
  // A record too large for the buffer stays the oldest one: S_OK with *found FALSE, and a larger
  // buffer can still get it.
  if (m_pending.front()->ReadData(bufferBytes, header, data)) {
    *found = TRUE;
    m_pending.pop_front();
  }
  *remaining = static_cast<LONG>(m_pending.size());
  return S_OK;
}

HRESULT CTargetExprHolder::ReadValues(DWORD mask, LONG maximum, LONG* count, LONG* remaining, VARIANT* values,
                                      VARIANT* times) {
  if (!count || !remaining) return E_POINTER;
  *count = 0;
  *remaining = 0;
  if (m_dwHandle == 0 || maximum <= 0) return E_INVALIDARG;
  if (!m_service) return S_OK;
  if (!values || !times) return E_POINTER;
  const size_t words = TotalWords();
  if (words == 0 || words > kMaxSampleWords) return E_INVALIDARG;
  const VARTYPE type = m_descriptors.empty() ? static_cast<VARTYPE>(VT_EMPTY) : static_cast<VARTYPE>(m_descriptors[0].dwType);
  try {
    LONG read = 0, failures = 0;
    HRESULT hr = S_OK;
    while (read < maximum) {
      LONG ask = maximum - read;
      // The first result word of Register limits the samples per call, 0 meaning no limit. With
      // maximum 10 and limit 4 the calls ask for 4, 4 and 2.
      if (m_result12[0] != 0) ask = std::min<LONG>(ask, static_cast<LONG>(std::min<DWORD>(m_result12[0], 0x7FFFFFFF)));
      std::vector<DWORD> headers(static_cast<size_t>(ask) * 3), data(static_cast<size_t>(ask) * words);
      LONG got = 0, more = 0;
      hr = m_service->ReadSamples(m_dwHandle, mask, ask, static_cast<LONG>(words), &got, &more, headers.data(),
                                  data.data());
      if (FAILED(hr)) {
        // Three failures in a row end the reading; a success in between starts the count again.
        if (++failures >= 3) break;
        continue;
      }
      failures = 0;
      // The count comes from the service and must not lead the loop past the buffers, which hold
      // ask samples.
      got = std::clamp<LONG>(got, 0, ask);
      for (LONG i = 0; i < got; ++i, ++read) {
        const DWORD* sample = data.data() + static_cast<size_t>(i) * words;
        VARIANT& value = values[read];
        VariantInit(&value);
        if (type == VT_I4 || type == VT_UI4) {
          value.vt = type;
          value.ulVal = words > 1 ? sample[1] : 0;
        } else if (type == VT_R8) {
          // The count word tells the size: one word is a float and is widened, two are a double
          // with the low word first. Any other count leaves the value VT_EMPTY.
          if (sample[0] == 1 && words > 1) {
            float f = 0;
            std::memcpy(&f, &sample[1], sizeof f);
            value.vt = VT_R8;
            value.dblVal = f;
          } else if (sample[0] == 2 && words > 2) {
            uint64_t bits = static_cast<uint64_t>(sample[1]) | (static_cast<uint64_t>(sample[2]) << 32);
            value.vt = VT_R8;
            std::memcpy(&value.dblVal, &bits, sizeof bits);
          }
        }
        VariantInit(&times[read]);
        times[read].vt = VT_UI4;
        times[read].ulVal = headers[static_cast<size_t>(i) * 3 + 1];
      }
      *remaining = more == -1 ? 0 : more;
      // Stopping at no samples keeps a service that promises more without delivering from holding
      // the loop forever.
      if (got == 0 || more <= 0) break;
    }
    *count = read;
    // Samples read before the failures are still reported in *count, also with E_FAIL.
    return SUCCEEDED(hr) ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// ---------------------------------------------------------------- CTargetExprArrayHolder

int CTargetExprArrayHolder::Add(std::unique_ptr<CTargetExprHolder> holder) {
  if (!holder) return -1;
  try {
    m_holders.push_back(std::move(holder));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<int>(m_holders.size() - 1);
}

int CTargetExprArrayHolder::CollectDescriptors(CTargetExprHolder& combined) {
  combined.SetDescriptors(nullptr, 0);
  // The order of the holders decides who gets which entries in Distribute, so the list must not
  // change in between.
  for (auto& holder : m_holders) combined.AppendDescriptors(*holder);
  return static_cast<int>(m_holders.size());
}

BOOL CTargetExprArrayHolder::Distribute(CTargetExprHolder& combined) {
  BOOL result = TRUE;
  while (combined.GetPendingCount() > 0) {
    size_t offset = 0;
    LONG taken = 0;
    for (auto& holder : m_holders) {
      const LONG n = holder->TakeSlice(combined, offset);
      if (n < 0) break;
      taken += n;
    }
    if (static_cast<size_t>(taken) != combined.GetDescriptorCount()) result = FALSE;
    // Dropped also when the cutting failed, as otherwise the loop would not end. Holders served
    // before the failure keep their slices.
    combined.DropOldest();
  }
  return result;
}

void CTargetExprArrayHolder::DrainAll() {
  for (auto& holder : m_holders) holder->DropPending();
}

HRESULT CTargetExprArrayHolder::GetData(DWORD handle, ULONG bufferBytes, BOOL* found, LONG* remaining, DWORD* header,
                                        DWORD* data) {
  for (auto& holder : m_holders)
    if (holder->GetHandle() == handle) return holder->GetNextData(bufferBytes, found, remaining, header, data);
  return E_INVALIDARG;
}

void CTargetExprArrayHolder::Clear() {
  while (!m_holders.empty()) m_holders.pop_back();
}

BOOL CTargetExprArrayHolder::Remove(const char* name) {
  const std::string key = name ? name : "";
  for (auto it = m_holders.begin(); it != m_holders.end(); ++it) {
    if ((*it)->GetName() == key) {
      // The holders behind it move up by one, so indexes given out by Add for them no longer fit.
      m_holders.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}
