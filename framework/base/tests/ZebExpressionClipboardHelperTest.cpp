// The expression clipboard helper against a fake host object with a service provider.
#include <gtest/gtest.h>

#include "framework/base/config/ZebExpressionClipboardHelper.h"
#include "tests/support/FakeDebuggerHost.h"

using platform::ComPtr;

namespace {

// Each test starts with a fresh host that offers the fake clipboard as its IID_IZebExprClipboard
// service, and with an expression whose text is "counter + 1".
class ExpressionClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&host_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&clipboard_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&expression_), S_OK);
    // The helpers below get only the host, so this offer is what lets them find the clipboard.
    host_->Offer(IID_IZebExprClipboard, clipboard_->GetUnknown());
    expression_->text = "counter + 1";
  }
  ComPtr<fakes::CFakeServiceProvider> host_;
  ComPtr<fakes::CFakeExprClipboard> clipboard_;
  ComPtr<fakes::CFakeExpr> expression_;
};

TEST_F(ExpressionClipboardTest, TheTextGoesToTheClipboard) {
  CZebExpressionClipboardHelper helper(host_->GetUnknown());
  ASSERT_TRUE(helper.IsValid());
  EXPECT_TRUE(helper.SaveExpression(static_cast<IZebExpr*>(expression_.Get())));
  EXPECT_TRUE(helper.SaveExpression(expression_->GetUnknown()));
  // A copied helper must save to the same clipboard without being given the host again.
  CZebExpressionClipboardHelper copy(helper);
  EXPECT_TRUE(copy.SaveExpression(expression_->GetUnknown()));
  // Three saves so far, one text each: typed pointer, plain IUnknown, then the copy.
  EXPECT_EQ(clipboard_->texts, (std::vector<std::string>{"counter + 1", "counter + 1", "counter + 1"}));

  // Either side failing.
  clipboard_->result = E_FAIL;
  EXPECT_FALSE(helper.SaveExpression(expression_->GetUnknown()));
  clipboard_->result = S_OK;
  expression_->result = E_UNEXPECTED;
  EXPECT_FALSE(helper.SaveExpression(expression_->GetUnknown()));
  // The count moves from 3 to 4 over two failed saves, so just one of them handed a text to the
  // clipboard.
  EXPECT_EQ(clipboard_->texts.size(), 4u);
}

TEST_F(ExpressionClipboardTest, NoServiceNoExpression) {
  CZebExpressionClipboardHelper none;
  EXPECT_FALSE(none.SaveExpression(expression_->GetUnknown()));
  EXPECT_FALSE(none.CreateExpressionClipboardObject(clipboard_->GetUnknown()));  // no service provider

  ComPtr<fakes::CFakeServiceProvider> bare;
  ASSERT_EQ(platform::CreateInstance(&bare), S_OK);
  // Unlike the clipboard object above, this one is a service provider, but nothing was offered to
  // it.
  EXPECT_FALSE(none.CreateExpressionClipboardObject(bare->GetUnknown()));

  CZebExpressionClipboardHelper helper(host_->GetUnknown());
  EXPECT_FALSE(helper.SaveExpression(static_cast<IZebExpr*>(nullptr)));
  EXPECT_FALSE(helper.SaveExpression(clipboard_->GetUnknown()));  // not an expression
  // Neither refused call may leave a text behind.
  EXPECT_TRUE(clipboard_->texts.empty());
  // Asking again lets the previous clipboard go.
  EXPECT_FALSE(helper.CreateExpressionClipboardObject(bare->GetUnknown()));
  // A failed look-up leaves the helper empty, not holding the clipboard it got from host_.
  EXPECT_FALSE(helper.IsValid());
}

}  // namespace
