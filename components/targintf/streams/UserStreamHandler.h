// CoUserStreamHandler: the target interface's ordered list of user stream channels. It creates
// and names them, finds them by index, name or VARIANT, resets their counters when the target
// runs or is reset, and removes them all at the target interface's clean-up. Channels are only
// added and removed all at once, so an index names the same channel while the handler lives.
//
// Host clients reach the list through DIZEBUserStreamHandler. Every change of the list and
// every look-up takes the handler's lock, and never a channel's lock while holding it (host
// members of a channel take the channel's lock first).
#pragma once

#include <string>
#include <vector>

#include "components/targintf/streams/UserStreamChannel.h"
#include "interfaces/ZEBUserStream.h"
#include "platform/com/Com.h"

class CZEBDiagHelper;

class CoUserStreamHandler : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBUserStreamHandler> {
 public:
  BEGIN_COM_MAP(CoUserStreamHandler)
    COM_INTERFACE_ENTRY(DIZEBUserStreamHandler)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  ~CoUserStreamHandler();

  // Keeps the values for every new channel and creates "Channel0"; TRUE when it was created.
  BOOL Init(LONG wordSize, ULONG htSize, ULONG thSize);
  // An empty name becomes "Channel%d" with the number of channels; null when a channel of that
  // name exists (compared without case) or the channel cannot be created.
  platform::ComPtr<CoUserStreamChannel> CreateChannel(const char* name);
  platform::ComPtr<CoUserStreamChannel> FindByIndex(ULONG index);
  platform::ComPtr<CoUserStreamChannel> FindByName(const char* name);
  // A text finds by name; anything else converted to an unsigned 32-bit value finds by index.
  platform::ComPtr<CoUserStreamChannel> FindByVariant(const VARIANT& key);
  ULONG GetChannelCount();
  // Every channel is cleared and released; the list becomes empty.
  void RemoveAll();
  // THCount and HTCount of every channel (the user program starts or steps).
  void ResetRunCounters() { ForEach([](CoUserStreamChannel& c) { c.ResetCounters(FALSE); }); }
  // All four counters (the target is reset).
  void ResetAllCounters() { ForEach([](CoUserStreamChannel& c) { c.ResetCounters(TRUE); }); }
  void FlushAllChannels() { ForEach([](CoUserStreamChannel& c) { c.FlushChannel(); }); }
  void InvalidateAllAddresses() { ForEach([](CoUserStreamChannel& c) { c.InvalidateAddress(); }); }
  // Handed to every channel, present and future; not owned.
  void SetDiagHelper(CZEBDiagHelper* diag);

  // ---- DIZEBUserStreamHandler ----
  HRESULT Item(VARIANT index, IDispatch** channel) override;
  HRESULT Count(LONG* count) override;
  HRESULT Channel(VARIANT index, IDispatch** channel) override;
  HRESULT ChannelCount(LONG* count) override;
  HRESULT Reserved() override { return S_OK; }
  HRESULT _NewEnum(IUnknown** enumerator) override;

 private:
  // The channels taken under the lock, worked on outside it (each takes its own).
  template <class F>
  void ForEach(F&& f) {
    std::vector<platform::ComPtr<CoUserStreamChannel>> channels;
    {
      auto lock = LockObject();
      channels = m_channels;
    }
    for (auto& channel : channels) f(*channel);
  }

  LONG m_nWordSize = 32;
  ULONG m_dwHTSize = 1024;
  ULONG m_dwTHSize = 1024;
  std::vector<platform::ComPtr<CoUserStreamChannel>> m_channels;
  // The channels' names, kept here so that a look-up never waits for a channel's lock.
  std::vector<std::string> m_names;
  CZEBDiagHelper* m_pDiag = nullptr;
};
