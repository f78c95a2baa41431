// Keeping windows on the monitors that exist: a window rectangle is tested for lying on some
// monitor and, when it does not, moved (and where asked, resized) into the work area of the
// nearest monitor; and whether a device context shows few colours. Stateless.
#pragma once

#include "platform/ui/Afx.h"

// TRUE with the input as output when all four corners lie on monitors. Otherwise FALSE when
// `fix` is clear; else the rectangle is moved into the work area of the monitor nearest to its
// top-left corner (with `fit`: becomes that whole work area) and TRUE. FALSE with the output
// equal to the input when no monitor is known. `unused` is not read.
BOOL CenterRectToAvailableScreen(const RECT& in, RECT& out, BOOL fix, int unused, BOOL fit);
// TRUE when all four corners lie on monitors; the rectangle does not change.
BOOL CheckWindowRect(const CRect& rc);
// Moves the rectangle onto a monitor (fix on, fit off); it changes only on success.
BOOL CenterResizeRectToAvailableScreen(CRect& rc);
// The position of a window of `width` x `height` kept on a monitor; with `center`, such a window
// centred in the given rectangle, which is fitted to the work area when off screen. FALSE only
// when no monitor is known.
extern "C" BOOL CenterResizeScreenRect(LONG* left, LONG* top, LONG* right, LONG* bottom, int width, int height,
                                       BOOL center);
extern "C" BOOL CheckWindowRect(LONG left, LONG top, LONG right, LONG bottom);
// Whether the context's device shows few colours.
bool _ZebIsMonoScreen(HDC dc);
