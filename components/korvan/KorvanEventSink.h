// The dispatch event sink the server's client wrappers are built on (ZEBDispEventSink of the
// framework header): the wrapper itself answers the event interface and counts no references.
//
// Event messages: a wrapper with a window registered posts each event to it as one of the
// messages below and never waits for the window; without a window it calls its virtual handler.
#pragma once

#include "framework/header/ZEBDispEventSink.h"
#include "platform/core/WindowTypes.h"

namespace KorvanEventMessage {
inline constexpr UINT TargetAttached = WM_USER + 2;
inline constexpr UINT TargetReleased = WM_USER + 3;
inline constexpr UINT ActionText = WM_USER + 4;
inline constexpr UINT Progress = WM_USER + 5;  // wParam: the percentage
inline constexpr UINT FlashModName = WM_USER + 6;
inline constexpr UINT InfoText = WM_USER + 7;
}  // namespace KorvanEventMessage

template <class T>
using CKorvanEventSink = ZEBDispEventSink<T>;
