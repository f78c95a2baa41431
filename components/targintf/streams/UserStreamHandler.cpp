/*
 * Keeps an ordered collection of named stream channels and exposes it to automation clients. Init
 * sets the word size and ring sizes that later channels are created with, so it comes first, and
 * it makes the first channel. Names and channels sit in two parallel vectors under the handler's
 * lock, where one index addresses both. Lookups return counted references, so a channel can
 * outlive its place in the collection.
 */
#include "components/targintf/streams/UserStreamHandler.h"

#include "platform/core/Text.h"

KRV_DISPATCH_TABLE(DIZEBUserStreamHandler) {
  using D = DIZEBUserStreamHandler;
  // Late-bound clients may hold these numbers, so an existing entry must keep its id.
  static const platform::DispatchTable table{
      platform::DispMethod("Item", 0, &D::Item),  // the default member
      platform::DispGet("Count", 1, &D::Count),
      platform::DispMethod("Channel", 2, &D::Channel),
      platform::DispGet("ChannelCount", 3, &D::ChannelCount),
      platform::DispMethod("Reserved", 4, &D::Reserved),
      platform::DispMethod("_NewEnum", DISPID_NEWENUM, &D::_NewEnum)};
  return table;
}

// Clients may still hold channels, so each one is cleared here to stop it from using the dying
// handler.
CoUserStreamHandler::~CoUserStreamHandler() { RemoveAll(); }

BOOL CoUserStreamHandler::Init(LONG wordSize, ULONG htSize, ULONG thSize) {
  {
    auto lock = LockObject();
    m_nWordSize = wordSize;
    m_dwHTSize = htSize;
    m_dwTHSize = thSize;
  }
  // CreateChannel takes the lock itself, so the block above releases it first.
  return CreateChannel("Channel0") != nullptr;
}

platform::ComPtr<CoUserStreamChannel> CoUserStreamHandler::CreateChannel(const char* name) {
  try {
    auto lock = LockObject();
    std::string text = name ? name : "";
    // The default name uses the current count: with only Channel0 present, an unnamed channel
    // becomes Channel1.
    if (text.empty()) text = platform::Format("Channel%d", static_cast<int>(m_channels.size()));
    // Names must be unique regardless of case, because FindByName returns the first match.
    for (auto& name : m_names)
      if (platform::EqualsNoCase(name, text)) return nullptr;
    platform::ComPtr<CoUserStreamChannel> channel =
        CoUserStreamChannel::Create(this, text, m_nWordSize, m_dwHTSize, m_dwTHSize);
    if (!channel) return nullptr;
    channel->SetDiagHelper(m_pDiag);
    m_names.push_back(text);
    m_channels.push_back(channel);
    return channel;
  } catch (...) {
    return nullptr;
  }
}

platform::ComPtr<CoUserStreamChannel> CoUserStreamHandler::FindByIndex(ULONG index) {
  auto lock = LockObject();
  return index < m_channels.size() ? m_channels[index] : nullptr;
}

platform::ComPtr<CoUserStreamChannel> CoUserStreamHandler::FindByName(const char* name) {
  auto lock = LockObject();
  for (size_t i = 0; i < m_names.size(); ++i)
    if (platform::EqualsNoCase(m_names[i], name ? name : "")) return m_channels[i];
  return nullptr;
}

platform::ComPtr<CoUserStreamChannel> CoUserStreamHandler::FindByVariant(const VARIANT& key) {
  // A string is always taken as a name, so "1" does not select index 1.
  if (key.vt == VT_BSTR) return FindByName(platform::BstrToUtf8(key.bstrVal).c_str());
  platform::Variant index;
  if (FAILED(VariantChangeType(&index, &key, 0, VT_UI4))) return nullptr;
  return FindByIndex(index.ulVal);
}

ULONG CoUserStreamHandler::GetChannelCount() {
  auto lock = LockObject();
  return static_cast<ULONG>(m_channels.size());
}

void CoUserStreamHandler::RemoveAll() {
  std::vector<platform::ComPtr<CoUserStreamChannel>> channels;
  {
    auto lock = LockObject();
    // The swap empties the collection under the lock, while the local vector keeps the channels
    // alive until they are cleared.
    channels.swap(m_channels);
    m_names.clear();
  }
  // Each channel is cleared under its own lock, outside the handler's: host members take the
  // channel's lock first.
  for (auto& channel : channels) channel->Clear();
}

void CoUserStreamHandler::SetDiagHelper(CZEBDiagHelper* diag) {
  // Kept for channels created later; those already present get it from the loop below.
  m_pDiag = diag;
  ForEach([diag](CoUserStreamChannel& c) { c.SetDiagHelper(diag); });
}

HRESULT CoUserStreamHandler::Item(VARIANT index, IDispatch** channel) {
  if (!channel) return E_POINTER;
  *channel = nullptr;
  try {
    platform::ComPtr<CoUserStreamChannel> found = FindByVariant(index);
    // An unknown key is not an error: the caller gets S_FALSE and a null pointer.
    if (!found) return S_FALSE;
    return found->QueryInterface(platform::IidOf<DIZEBUserStreamChannel>(), reinterpret_cast<void**>(channel));
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoUserStreamHandler::Channel(VARIANT index, IDispatch** channel) { return Item(index, channel); }

HRESULT CoUserStreamHandler::Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(GetChannelCount());
  return S_OK;
}

HRESULT CoUserStreamHandler::ChannelCount(LONG* count) { return Count(count); }

HRESULT CoUserStreamHandler::_NewEnum(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  try {
    std::vector<platform::Variant> items;
    {
      auto lock = LockObject();
      for (auto& channel : m_channels) {
        platform::ComPtr<DIZEBUserStreamChannel> disp;
        if (FAILED(channel->QueryInterface(IID_PPV_ARGS(&disp)))) return S_FALSE;
        platform::Variant item;
        item.vt = VT_DISPATCH;
        // Detach hands the reference to the variant, which releases it when destroyed.
        item.pdispVal = disp.Detach();
        items.push_back(std::move(item));
      }
    }
    IEnumVARIANT* e = nullptr;
    // The enumerator gets a snapshot, built after the lock is released; channels added later are
    // not in it.
    if (FAILED(platform::CreateEnumerator<IEnumVARIANT>(items, GetUnknown(), &e))) return S_FALSE;
    *enumerator = e;
    return S_OK;
  } catch (...) {
    return S_FALSE;
  }
}
