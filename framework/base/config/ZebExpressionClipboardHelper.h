// Hands watch expressions of the debugger host to the host's expression clipboard, a service
// of the host's objects.
//
//   CZebExpressionClipboardHelper clipboard(hostObject);
//   if (!clipboard.SaveExpression(expression)) ...
#pragma once

#include "interfaces/ZEBDebugServer.h"

class CZebExpressionClipboardHelper {
 public:
  explicit CZebExpressionClipboardHelper(IUnknown* object = nullptr);
  CZebExpressionClipboardHelper(const CZebExpressionClipboardHelper& other) = default;
  CZebExpressionClipboardHelper& operator=(const CZebExpressionClipboardHelper& other) = default;
  virtual ~CZebExpressionClipboardHelper() = default;

  // Finds the clipboard service through the object's service provider (the previous one is let
  // go first); TRUE when the service answered with its interface.
  BOOL CreateExpressionClipboardObject(IUnknown* object);
  BOOL IsValid() const { return m_pClipboard != nullptr; }

  // The expression's text to the clipboard; TRUE when the text was read and taken.
  BOOL SaveExpression(IZebExpr* expression);
  // The same for an object with the expression interface; FALSE when it has none.
  BOOL SaveExpression(IUnknown* object);

 private:
  platform::ComPtr<IZebExprClipboard> m_pClipboard;
};
