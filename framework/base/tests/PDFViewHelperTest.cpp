// The PDF view helper against a recording command target standing in for the host.
#include "framework/commands/PDFViewHelper.h"

#include <gtest/gtest.h>

#include "framework/commands/tests/TestCommandTarget.h"
#include "platform/com/ErrorInfo.h"

namespace {

using platform::ComPtr;

// A document object with a dispatch face.
class FakeDocument : public platform::ObjectRoot, public IDispatch {
 public:
  BEGIN_COM_MAP(FakeDocument)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// The handler plays the host: it turns each command into one line of log_, then replies as answer_
// and giveDocument_ say. Tests change these two between calls to produce a failure, or a success
// that brings no document.
class PDFViewHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&target_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&document_), S_OK);
    // Both objects must exist before this point is reached by a call, as the handler compares
    // arguments with document_ and hands it out.
    target_->handler = [this](const ExecCall& call, CVariantArray& in, CVariantArray& out) -> HRESULT {
      EXPECT_EQ(call.group, CMDGROUP_ZebDebugServer);
      EXPECT_EQ(call.id, 60u);
      std::string line;
      for (long i = 0; i < in.GetSize(); ++i) {
        std::string text;
        ULONG u = 0;
        LONG l = 0;
        // The first getter that accepts the argument decides its form: quotes for a string, "u"
        // for unsigned, "i" for signed. A page number of 12 thus shows as "i12".
        if (in[i].GetString(text))
          line += "'" + text + "' ";
        else if (in[i].GetU4Value(u))
          line += "u" + std::to_string(u) + " ";
        else if (in[i].GetI4Value(l))
          line += "i" + std::to_string(l) + " ";
        else if (in[i] == VT_UNKNOWN)
          line += static_cast<IUnknown*>(in[i]) == document_.Get() ? "doc " : "unk ";
      }
      // The arrow records that the caller supplied room for a result; the call is logged even when
      // the reply is a failure.
      log_.push_back(line + (out.GetSize() > 0 ? "->" : ""));
      if (FAILED(answer_)) return answer_;
      // With giveDocument_ false the output stays untouched although the call succeeds, the case
      // in which the helper is expected to throw.
      if (out.GetSize() > 0 && giveDocument_) {
        document_->AddRef();
        out[0] = static_cast<IUnknown*>(document_.Get());
      }
      return answer_;
    };
  }

  ComPtr<CTestCommandTarget> target_;
  ComPtr<FakeDocument> document_;
  std::vector<std::string> log_;
  HRESULT answer_ = S_OK;
  bool giveDocument_ = true;
};

TEST_F(PDFViewHelperTest, OpenPageAndClose) {
  CPDFViewHelper pdf(target_.Get(), "/doc/manual.pdf");
  EXPECT_EQ(pdf.SetNewOpenState(FALSE), 1);  // closed already: nothing sent
  EXPECT_EQ(pdf.SetNewOpenState(TRUE), 1);
  EXPECT_EQ(pdf.SetNewOpenState(TRUE), 1);
  EXPECT_TRUE(pdf.IsOpended());
  EXPECT_EQ(pdf.SetPDFPage(12), 1);
  ComPtr<IDispatch> dispatch;
  // Attach takes over the pointer without adding a reference, so GetDispObj has to hand out one
  // that the caller owns.
  dispatch.Attach(pdf.GetDispObj());
  EXPECT_TRUE(dispatch.IsEqualObject(document_.Get()));
  EXPECT_EQ(pdf.CheckOpen(), 1);
  EXPECT_EQ(pdf.ClosePDF(), 1);
  EXPECT_FALSE(pdf.IsOpended());
  EXPECT_EQ(pdf.GetDispObj(), nullptr);
  EXPECT_EQ(pdf.ClosePDF(), 1);
  // Four commands reach the host: open with the path alone, page with i12, check with u0, and
  // close with the document and u2 but no output. Repeated opens and closes add no line.
  EXPECT_EQ(log_, (std::vector<std::string>{"'/doc/manual.pdf' ->", "'/doc/manual.pdf' i12 ->",
                                            "'/doc/manual.pdf' u0 ->", "doc u2 "}));
}

TEST_F(PDFViewHelperTest, FailuresAndMissingDocumentObjects) {
  CPDFViewHelper pdf(target_.Get(), nullptr);
  pdf = "/doc/a.pdf";
  EXPECT_EQ(pdf.GetPathName(), "/doc/a.pdf");
  ASSERT_EQ(pdf.OpenPDF(), 1);

  // A failed check: closed, no document object.
  answer_ = E_FAIL;
  EXPECT_EQ(pdf.CheckOpen(), 0);
  EXPECT_FALSE(pdf.IsOpended());
  EXPECT_EQ(pdf.GetDispObj(), nullptr);
  EXPECT_EQ(pdf.OpenPDF(), 0);
  EXPECT_FALSE(pdf.IsOpended());

  // Success without a document object is an invalid argument.
  answer_ = S_OK;
  giveDocument_ = false;
  // Both calls ask for a document, so both must raise the exception when a successful reply lacks
  // one; ADD_FAILURE is reached only if nothing was thrown.
  for (auto call : {&CPDFViewHelper::OpenPDF, &CPDFViewHelper::CheckOpen}) {
    try {
      (pdf.*call)();
      ADD_FAILURE() << "no exception";
    } catch (const platform::ComException& e) {
      EXPECT_EQ(e.Result(), E_INVALIDARG);
    }
  }
  EXPECT_FALSE(pdf.IsOpended());

  // Without a host nothing opens.
  CPDFViewHelper alone(nullptr, "/doc/a.pdf");
  // A missing host is reported by the result 0, not by an exception as in the loop above.
  EXPECT_EQ(alone.OpenPDF(), 0);
  EXPECT_EQ(alone.CheckOpen(), 0);
}

}  // namespace
