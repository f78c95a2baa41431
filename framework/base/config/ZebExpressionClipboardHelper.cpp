/*
 * Reaches the host's expression clipboard in two steps, first asking the object for its service
 * provider and then the provider for the clipboard, and keeps the result for later saves. A save
 * reads the expression's text and passes it on, and it returns FALSE while no clipboard is held.
 */
#include "framework/base/config/ZebExpressionClipboardHelper.h"

CZebExpressionClipboardHelper::CZebExpressionClipboardHelper(IUnknown* object) {
  if (object) CreateExpressionClipboardObject(object);
}

BOOL CZebExpressionClipboardHelper::CreateExpressionClipboardObject(IUnknown* object) {
  // Cleared before the checks, so a failed call leaves IsValid FALSE instead of keeping the
  // previous host's clipboard.
  m_pClipboard = nullptr;
  platform::ComPtr<IServiceProvider> services;
  if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&services))) || !services) return FALSE;
  platform::ComPtr<IZebExprClipboard> clipboard;
  if (FAILED(services->QueryService(IID_IZebExprClipboard, IID_PPV_ARGS(&clipboard))) || !clipboard) return FALSE;
  m_pClipboard = clipboard;
  return TRUE;
}

BOOL CZebExpressionClipboardHelper::SaveExpression(IZebExpr* expression) {
  if (!expression || !m_pClipboard) return FALSE;
  platform::Bstr text;
  if (FAILED(expression->GetExpressionText(&text))) return FALSE;
  return SUCCEEDED(m_pClipboard->SaveExpressionText(text.Get()));
}

BOOL CZebExpressionClipboardHelper::SaveExpression(IUnknown* object) {
  platform::ComPtr<IZebExpr> expression;
  if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&expression))) || !expression) return FALSE;
  return SaveExpression(expression.Get());
}
