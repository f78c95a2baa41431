// The signal wizard's data object manager against a recording chart (client manager, signals,
// axes, data objects) and target manager.
#include <gtest/gtest.h>

#include "framework/charts/SignalWizardDataObjManager.h"
#include "tests/support/ChartHostFakes.h"

using platform::ComPtr;

namespace {

// Drives the wizard's manager through its interface and reads the effect from two fakes: the chart
// logs added and removed objects as text, the target manager logs closing and opening of the data
// set. A test connects both managers, sets names, axes and kind, and then creates an object. The
// manager remembers the object it created, so creating again removes the earlier one first. It
// also remembers that it closed the data set, and reopens it when it is destroyed.
class SignalWizard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CSignalWizardDataObjManager::CreateInstance(IID_PPV_ARGS(&wizard_)), S_OK);
    ASSERT_EQ(platform::CreateInstance(&chart_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&targets_), S_OK);
  }
  // Kept apart from SetUp because some tests run without managers. A failed ASSERT here leaves
  // only this helper, not the calling test.
  void Connect() {
    ASSERT_EQ(wizard_->put_ClientManager(chart_->GetUnknown()), S_OK);
    ASSERT_EQ(wizard_->put_TargetManager(targets_->GetUnknown()), S_OK);
  }
  ComPtr<IWizardDataObjManager> wizard_;
  ComPtr<fakes::CFakeClientManager> chart_;
  ComPtr<fakes::CFakeDataSetManager> targets_;
};

TEST_F(SignalWizard, CreatesASignalWithNewAxesAndReleasesIt) {
  Connect();
  wizard_->put_SignalName(platform::Bstr("Speed"));
  wizard_->put_NewYAxisLabel(platform::Bstr("rpm"));
  ComPtr<IUnknown> created;
  ASSERT_EQ(wizard_->CreateNewDataObj(&created), S_OK);
  ASSERT_EQ(chart_->signals.size(), 1u);
  const auto& signal = chart_->signals[0];
  // The caller receives the signal's data object, not the signal itself.
  EXPECT_EQ(created.Get(), static_cast<IUnknown*>(signal->data.Get()));
  EXPECT_EQ(signal->data->description, "Speed");
  EXPECT_EQ(signal->newY->label, "rpm");
  EXPECT_EQ(signal->newX->label, "");  // no label given
  EXPECT_EQ(signal->attachedX, nullptr);
  EXPECT_EQ(targets_->switches, "close;");

  // Going back and finishing again removes the first signal; the data set closes once.
  ASSERT_EQ(wizard_->CreateNewDataObj(&created), S_OK);
  // The numbers after AddSignal are 1 for an axis to be newly made and 0 for an existing one; the
  // next test gets "0,1" by choosing an existing X axis.
  EXPECT_EQ(chart_->calls, (std::vector<std::string>{"AddSignal 1,1", "RemoveSignal 0,1,1", "AddSignal 1,1"}));
  EXPECT_EQ(targets_->switches, "close;");

  // Released without removal: forgotten, but left in the chart.
  ASSERT_EQ(wizard_->ReleaseCurrentDataObj(FALSE), S_OK);
  ComPtr<IUnknown> current;
  // Once released, the manager has no current object, and it says so with an error and a null
  // pointer.
  EXPECT_EQ(wizard_->get_CurrentDataObj(&current), E_NOINTERFACE);
  EXPECT_EQ(current.Get(), nullptr);
  // The second signal sits at index 1 because the fake keeps the slot of the removed first one, so
  // indexes do not shift.
  EXPECT_NE(chart_->signals[1], nullptr);
  ASSERT_EQ(wizard_->ReleaseCurrentDataObj(TRUE), S_OK);  // nothing is left to remove
  EXPECT_EQ(chart_->calls.size(), 3u);

  // The data set reopens when the manager goes.
  wizard_ = nullptr;
  // Dropping the last reference destroys the manager. The two creations closed the set once, so it
  // is opened once.
  EXPECT_EQ(targets_->switches, "close;open;");
}

TEST_F(SignalWizard, ExistingAxesAndXAxisObjects) {
  Connect();
  LONG index = 0;
  EXPECT_EQ(wizard_->put_UseExistingXAxis(0), E_INVALIDARG);  // no X axes yet
  chart_->AddXAxis(&index);
  ComPtr<fakes::CFakeChartAxis> y;
  ASSERT_EQ(platform::CreateInstance(&y), S_OK);
  chart_->yAxes.push_back(y);
  // Adding the axis directly to the fake was logged too. Clearing the log leaves only the calls
  // the wizard makes.
  chart_->calls.clear();
  // With one X axis the only valid index is 0, so an index equal to the count is refused.
  EXPECT_EQ(wizard_->put_UseExistingXAxis(1), E_INVALIDARG);
  ASSERT_EQ(wizard_->put_UseExistingXAxis(0), S_OK);
  LONG chosen = -1;
  wizard_->get_UseExistingXAxis(&chosen);
  EXPECT_EQ(chosen, 0);
  wizard_->get_UseExistingYAxis(&chosen);
  // -1 means that no existing axis was chosen, so a new Y axis will be made.
  EXPECT_EQ(chosen, -1);
  wizard_->put_NewXAxisLabel(platform::Bstr("ignored: the X axis exists"));

  ComPtr<IUnknown> created;
  ASSERT_EQ(wizard_->CreateNewDataObj(&created), S_OK);
  const auto& signal = chart_->signals.at(0);
  EXPECT_EQ(chart_->calls.front(), "AddSignal 0,1");
  EXPECT_EQ(signal->attachedX, static_cast<IDispatch*>(chart_->xAxes[0].Get()));
  EXPECT_EQ(signal->attachedY, nullptr);
  EXPECT_EQ(signal->data->description, "");  // no name given

  // An X axis data object.
  ASSERT_EQ(wizard_->put_KindOfDataObj(KindOfDataObjXAxis), S_OK);
  wizard_->put_SignalName(platform::Bstr("Time"));
  ASSERT_EQ(wizard_->CreateNewDataObj(&created), S_OK);
  // The earlier signal is removed although the kind has changed: removal follows what was created,
  // not the kind set now.
  EXPECT_EQ(chart_->calls, (std::vector<std::string>{"AddSignal 0,1", "RemoveSignal 0,1,1", "AddXAxis"}));
  // The new axis has index 1, since the one added at the start of the test holds index 0.
  EXPECT_EQ(created.Get(), static_cast<IUnknown*>(chart_->xAxes[1]->data.Get()));
  EXPECT_EQ(chart_->xAxes[1]->data->description, "Time");
  ASSERT_EQ(wizard_->ReleaseCurrentDataObj(TRUE), S_OK);
  EXPECT_EQ(chart_->calls.back(), "RemoveXAxis 1");

  // Any other kind: E_NOINTERFACE, after the data set was closed.
  wizard_->put_KindOfDataObj(static_cast<tagKindOfDataObjs>(3));
  EXPECT_EQ(wizard_->CreateNewDataObj(&created), E_NOINTERFACE);
  EXPECT_EQ(created.Get(), nullptr);
  EXPECT_EQ(targets_->switches, "close;");

  LONG count = 0;
  ComPtr<IDispatch> axis;
  EXPECT_EQ(wizard_->get_CountOfXAxis(&count), S_OK);
  // The removed axis still counts, as the fake keeps its slot.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(wizard_->get_YAxis(0, &axis), S_OK);
  EXPECT_EQ(axis.Get(), static_cast<IDispatch*>(y.Get()));
}

TEST_F(SignalWizard, WithoutAClientManager) {
  ComPtr<IUnknown> created;
  LONG count = 0;
  EXPECT_EQ(wizard_->CreateNewDataObj(&created), E_NOINTERFACE);
  EXPECT_EQ(wizard_->ReleaseCurrentDataObj(TRUE), E_NOINTERFACE);
  EXPECT_EQ(wizard_->get_CountOfXAxis(&count), E_NOINTERFACE);
  // Without a chart there is no axis to refer to, so the index is reported as invalid rather than
  // the interface as missing.
  EXPECT_EQ(wizard_->put_UseExistingYAxis(0), E_INVALIDARG);
  // Each fake is offered in the other's role. Neither has the interface needed, so the manager
  // stays unconnected for the calls that follow.
  EXPECT_EQ(wizard_->put_ClientManager(targets_->GetUnknown()), E_NOINTERFACE);
  EXPECT_EQ(wizard_->put_TargetManager(chart_->GetUnknown()), E_NOINTERFACE);
  EXPECT_EQ(wizard_->CloseCurrentDataTraceSet(), S_OK);  // no target manager: nothing to close
  EXPECT_EQ(targets_->switches, "");
}

TEST_F(SignalWizard, TextsAndTheObjectList) {
  BSTR text = nullptr;
  EXPECT_EQ(wizard_->get_SignalName(&text), S_OK);
  // A text that was never set reads as S_OK with a null string, not as an error.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(wizard_->get_SignalName(nullptr), E_POINTER);
  wizard_->put_BaseObjectHelpPath(platform::Bstr("/help/chart.html"));
  ASSERT_EQ(wizard_->get_BaseObjectHelpPath(&text), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(text), "/help/chart.html");
  // The getter hands over a string that the caller must free.
  SysFreeString(text);
  wizard_->put_BaseObjectHelpPath(nullptr);
  ASSERT_EQ(wizard_->get_BaseObjectHelpPath(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  tagKindOfDataObjs kind{};
  ASSERT_EQ(wizard_->get_KindOfDataObj(&kind), S_OK);
  EXPECT_EQ(kind, KindOfDataObjSignal);

  LONG count = -1;
  EXPECT_EQ(wizard_->AddUnknownObj(chart_->GetUnknown()), S_OK);
  EXPECT_EQ(wizard_->AddUnknownObj(chart_->GetUnknown()), S_OK);
  wizard_->get_UnkObjCount(&count);
  // Adding the same object again succeeds but does not store it twice.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(wizard_->AddUnknownObj(targets_->GetUnknown()), S_OK);
  EXPECT_EQ(wizard_->AddUnknownObj(nullptr), E_INVALIDARG);
  wizard_->get_UnkObjCount(&count);
  EXPECT_EQ(count, 2);
  ComPtr<IUnknown> item;
  ASSERT_EQ(wizard_->get_UnkObjItem(1, &item), S_OK);
  EXPECT_EQ(item.Get(), targets_->GetUnknown());
  EXPECT_EQ(wizard_->get_UnkObjItem(2, &item), E_INVALIDARG);
  EXPECT_EQ(wizard_->RemoveUnknownObj(2), E_INVALIDARG);
  ASSERT_EQ(wizard_->RemoveUnknownObj(0), S_OK);
  // Removing index 0 moves the later entries down, so the object that was at 1 is now at 0.
  // Indexes held by a caller are stale after a removal.
  ASSERT_EQ(wizard_->get_UnkObjItem(0, &item), S_OK);
  EXPECT_EQ(item.Get(), targets_->GetUnknown());
}

}  // namespace
