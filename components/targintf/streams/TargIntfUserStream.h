// The target interface's user stream interfaces over its handler:
// - ITargIntfUserStream, the family object's access to the channels by index;
// - IZEBUserStream, IZEBUserStream2 and IZEBTargetFileSystem, which host clients use on the
//   target interface itself: each member calls the same member of the selected channel (E_FAIL
//   without a handler or without a channel of the selected index).
//
// T, the target interface object, derives from TargIntfUserStreamImpl<T>, lists the four
// interfaces in its map and provides
//   CoUserStreamHandler* GetUserStreamHandler();   // null before initialisation and after clean-up
//   BOOL ResolveUserStreamSymbol(const char* text, DWORD* value);   // its symbol service
#pragma once

#include <atomic>

#include "components/targintf/streams/UserStreamHandler.h"
#include "interfaces/ZEBUserStream.h"
#include "platform/com/Com.h"

// Members that take a channel index go through Family, those about the handler as a whole through
// Handler, and the three host interfaces through Selected. These helpers hold the tests for a
// missing handler or channel and the catch blocks, so a member's lambda runs with an object that
// exists; a new member should go through one of them too. The casts to T& require T to derive from
// this class.
template <class T>
class TargIntfUserStreamImpl : public ITargIntfUserStream,
                               public IZEBUserStream,
                               public IZEBUserStream2,
                               public IZEBTargetFileSystem {
 public:
  // Gives the index last stored by SelectChannel, 0 before that, without looking whether the
  // handler has such a channel now.
  ULONG GetSelectedUserStreamChannel() const { return m_dwSelectedChannel; }

  // ---- ITargIntfUserStream ----
  HRESULT IsChannelOpen(ULONG channel) override {
    // S_FALSE stands for a closed channel, but equally for an unknown index, a missing handler or
    // an exception; the result does not tell these apart.
    return Family(channel, [](CoUserStreamChannel& c) { return c.IsChannelOpen() ? S_OK : S_FALSE; });
  }
  HRESULT GetTargetDataSpace(ULONG channel, ULONG* free) override {
    // Tested before the lookup because the lambda writes through the pointer. Without a handler or
    // channel the lambda does not run and *free keeps the caller's value.
    if (!free) return E_POINTER;
    return Family(channel, [&](CoUserStreamChannel& c) {
      *free = c.GetTargetDataSpace();
      // A channel without room gives *free 0 together with S_FALSE, so the result alone tells
      // whether there is any space.
      return *free > 0 ? S_OK : S_FALSE;
    });
  }
  HRESULT PutTargetData(ULONG channel, ULONG count, const BYTE* bytes, ULONG* consumed) override {
    // The channel's BOOL becomes S_OK or S_FALSE; count, bytes and consumed are passed on as they
    // came.
    return Family(channel, [&](CoUserStreamChannel& c) { return c.PutTargetData(count, bytes, consumed) ? S_OK : S_FALSE; });
  }
  HRESULT GetHostDataCount(ULONG channel, ULONG* count) override {
    if (!count) return E_POINTER;
    return Family(channel, [&](CoUserStreamChannel& c) {
      *count = c.GetHostDataCount();
      return *count > 0 ? S_OK : S_FALSE;
    });
  }
  HRESULT GetHostData(ULONG channel, ULONG size, BYTE* buffer, ULONG* count) override {
    return Family(channel, [&](CoUserStreamChannel& c) { return c.GetHostData(size, buffer, count) ? S_OK : S_FALSE; });
  }
  HRESULT ReturnHostData(ULONG channel, ULONG count) override {
    return Family(channel, [&](CoUserStreamChannel& c) { return c.ReturnHostData(count) ? S_OK : S_FALSE; });
  }
  HRESULT FlushChannel(ULONG channel) override {
    return Family(channel, [](CoUserStreamChannel& c) {
      // No result is taken from the channel, so S_OK says that the channel was found and the call
      // did not raise.
      c.FlushChannel();
      return S_OK;
    });
  }
  HRESULT FlushAllChannels() override {
    return Handler([](CoUserStreamHandler& h) {
      h.FlushAllChannels();
      return S_OK;
    });
  }
  HRESULT GetChannelCount(ULONG* count) override {
    if (!count) return E_POINTER;
    // The result of Handler is not used: S_OK comes back without a handler too, and *count then
    // keeps the value the caller put there.
    Handler([&](CoUserStreamHandler& h) {
      *count = h.GetChannelCount();
      return S_OK;
    });
    return S_OK;
  }
  HRESULT CreateChannel(BSTR name) override {
    return Handler([&](CoUserStreamHandler& h) {
      // Converted inside the lambda so that an exception from the conversion ends in Handler's
      // catch block as S_FALSE. A null name is passed on as an empty text.
      const std::string text = name ? platform::BstrToUtf8(name) : std::string();
      return h.CreateChannel(text.c_str()) ? S_OK : S_FALSE;
    });
  }
  HRESULT IsAddressValid(ULONG channel) override {
    return Family(channel, [](CoUserStreamChannel& c) { return c.IsAddressValid() ? S_OK : S_FALSE; });
  }
  HRESULT InvalidateAddress(ULONG channel) override {
    return Family(channel, [](CoUserStreamChannel& c) {
      c.InvalidateAddress();
      return S_OK;
    });
  }
  HRESULT InvalidateAllAddresses() override {
    return Handler([](CoUserStreamHandler& h) {
      h.InvalidateAllAddresses();
      return S_OK;
    });
  }
  HRESULT GetAddress(ULONG channel, ULONG* address) override {
    if (!address) return E_POINTER;
    return Family(channel, [&](CoUserStreamChannel& c) { return c.GetAddress(address) ? S_OK : S_FALSE; });
  }
  HRESULT SetAddress(ULONG channel, ULONG address) override {
    return Family(channel, [&](CoUserStreamChannel& c) {
      c.SetAddress(address);
      return S_OK;
    });
  }
  HRESULT ResolveAddress(ULONG channel, BSTR expression, ULONG* address) override {
    if (!address) return E_POINTER;
    return Family(channel, [&](CoUserStreamChannel& c) {
      const std::string text = expression ? platform::BstrToUtf8(expression) : std::string();
      T& self = static_cast<T&>(*this);
      // The symbol lookup is handed over as a callable, so the channel can resolve names without
      // knowing T. It refers to this object and must not be kept beyond its life.
      auto resolver = [&self](const char* symbol, DWORD* value) { return self.ResolveUserStreamSymbol(symbol, value); };
      return c.ResolveAddress(text.c_str(), resolver, address) ? S_OK : S_FALSE;
    });
  }
  HRESULT SelectChannel(ULONG index) override {
    return Handler([&](CoUserStreamHandler& h) {
      if (index > h.GetChannelCount()) return S_FALSE;
      // The index is stored and not the channel, so a selection can outlast the channel it was
      // made for. A refused index or a missing handler leaves the earlier selection in force.
      m_dwSelectedChannel = index;
      return S_OK;
    });
  }

  // ---- IZEBUserStream on the selected channel ----
  HRESULT GetBufferSizes(tagUserStreamBufferSizes* sizes) override {
    // Here and in the members below, the channel's HRESULT goes back to the host client unchanged.
    return Selected([&](CoUserStreamChannel& c) { return c.GetBufferSizes(sizes); });
  }
  HRESULT GetStatus(tagUserStreamStatus* status) override {
    return Selected([&](CoUserStreamChannel& c) { return c.GetStatus(status); });
  }
  HRESULT Open(LONG mode) override {
    // The cast calls the member of IZEBUserStream, whatever else the channel declares under the
    // name Open.
    return Selected([&](CoUserStreamChannel& c) { return static_cast<IZEBUserStream&>(c).Open(mode); });
  }
  HRESULT Close() override {
    return Selected([&](CoUserStreamChannel& c) { return static_cast<IZEBUserStream&>(c).Close(); });
  }
  HRESULT Write(ULONG count, const BYTE* bytes, ULONG* written) override {
    return Selected([&](CoUserStreamChannel& c) { return c.Write(count, bytes, written); });
  }
  HRESULT Read(ULONG size, BYTE* buffer, ULONG* read) override {
    return Selected([&](CoUserStreamChannel& c) { return c.Read(size, buffer, read); });
  }
  HRESULT Reserved1(ULONG value, ULONG* result) override {
    // IZEBUserStream and IZEBUserStream2 both have a Reserved1, which differ in the second
    // parameter (ULONG* here, ULONG there). The cast names the interface, so the choice does not
    // hang on overload resolution.
    return Selected([&](CoUserStreamChannel& c) { return static_cast<IZEBUserStream&>(c).Reserved1(value, result); });
  }
  HRESULT Reserved2(ULONG* result) override {
    return Selected([&](CoUserStreamChannel& c) { return static_cast<IZEBUserStream&>(c).Reserved2(result); });
  }
  HRESULT Reserved3(ULONG* result) override {
    return Selected([&](CoUserStreamChannel& c) { return c.Reserved3(result); });
  }
  HRESULT Flush() override {
    return Selected([&](CoUserStreamChannel& c) { return static_cast<IZEBUserStream&>(c).Flush(); });
  }

  // ---- IZEBUserStream2 on the selected channel ----
  HRESULT Advise(IUnknown* sink) override {
    return Selected([&](CoUserStreamChannel& c) { return c.Advise(sink); });
  }
  HRESULT Unadvise() override {
    return Selected([&](CoUserStreamChannel& c) { return c.Unadvise(); });
  }
  HRESULT SetTargetDataThreshold(ULONG threshold) override {
    return Selected([&](CoUserStreamChannel& c) { return c.SetTargetDataThreshold(threshold); });
  }
  HRESULT Reserved1(ULONG a, ULONG b) override {
    return Selected([&](CoUserStreamChannel& c) { return static_cast<IZEBUserStream2&>(c).Reserved1(a, b); });
  }
  HRESULT SetSecondThreshold(ULONG threshold) override {
    return Selected([&](CoUserStreamChannel& c) { return c.SetSecondThreshold(threshold); });
  }
  HRESULT Reserved2(ULONG value) override {
    return Selected([&](CoUserStreamChannel& c) { return static_cast<IZEBUserStream2&>(c).Reserved2(value); });
  }

  // ---- IZEBTargetFileSystem on the selected channel ----
  HRESULT GetEnabled(LONG* enabled) override {
    return Selected([&](CoUserStreamChannel& c) { return c.GetEnabled(enabled); });
  }
  HRESULT SetEnabled(LONG enabled) override {
    return Selected([&](CoUserStreamChannel& c) { return c.SetEnabled(enabled); });
  }
  HRESULT GetRequestCount(ULONG* count) override {
    return Selected([&](CoUserStreamChannel& c) { return c.GetRequestCount(count); });
  }
  HRESULT GetRequest(ULONG index, tagTargetFileRequest* request) override {
    return Selected([&](CoUserStreamChannel& c) { return c.GetRequest(index, request); });
  }
  HRESULT GetWriteData(ULONG index, ULONG size, BYTE* buffer) override {
    return Selected([&](CoUserStreamChannel& c) { return c.GetWriteData(index, size, buffer); });
  }
  HRESULT SetResponse(ULONG index, const tagTargetFileResponse* response) override {
    return Selected([&](CoUserStreamChannel& c) { return c.SetResponse(index, response); });
  }
  HRESULT SetReadData(ULONG index, ULONG count, const BYTE* data) override {
    return Selected([&](CoUserStreamChannel& c) { return c.SetReadData(index, count, data); });
  }
  HRESULT Reset() override {
    return Selected([&](CoUserStreamChannel& c) { return c.Reset(); });
  }

 private:
  // S_FALSE without a handler or when the body raises.
  template <class F>
  HRESULT Handler(F&& body) {
    // An exception must not leave a COM method, since the caller may not be able to handle it.
    try {
      // Asked for at every call and not kept, because the handler comes and goes during the life
      // of the target interface object.
      CoUserStreamHandler* handler = static_cast<T&>(*this).GetUserStreamHandler();
      return handler ? body(*handler) : S_FALSE;
    } catch (...) {
      return S_FALSE;
    }
  }
  // S_FALSE also without a channel of that index.
  template <class F>
  HRESULT Family(ULONG index, F&& body) {
    // Built on Handler, which already covers the missing handler and the exceptions; this level
    // adds the lookup by index.
    return Handler([&](CoUserStreamHandler& h) {
      // The ComPtr holds a reference for the length of the body, so the channel stays alive even
      // if the handler lets go of it meanwhile.
      platform::ComPtr<CoUserStreamChannel> channel = h.FindByIndex(index);
      return channel ? body(*channel) : S_FALSE;
    });
  }
  // E_FAIL without a handler or without the selected channel; E_UNEXPECTED when the body raises.
  template <class F>
  HRESULT Selected(F&& body) {
    // Does not use Handler because the results differ: S_FALSE passes a SUCCEEDED test, while host
    // clients must see a missing channel as a failure.
    try {
      CoUserStreamHandler* handler = static_cast<T&>(*this).GetUserStreamHandler();
      // The selection is read once per call; a SelectChannel on another thread takes effect from
      // the next call and does not redirect a running one.
      platform::ComPtr<CoUserStreamChannel> channel = handler ? handler->FindByIndex(m_dwSelectedChannel) : nullptr;
      return channel ? body(*channel) : E_FAIL;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

  // Set by the family, read by host clients on their threads.
  std::atomic<ULONG> m_dwSelectedChannel{0};
};
