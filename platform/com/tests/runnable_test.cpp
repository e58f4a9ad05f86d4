// OleRun: an object that is loaded before it runs is run once; any other object is running already.
#include <gtest/gtest.h>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/com/runnable.h"

namespace {

// An interface with nothing beyond `IUnknown`, so an object that implements only this answers no
// `IRunnableObject`.
struct IPlain : IUnknown {};

}  // namespace

DOB_DECLARE_IID(IPlain, "9A000000-0000-0000-0000-000000000126");

namespace {

// Counts `Run` calls, records whether a bind context arrived, and returns the answer given at
// construction. This lets the test check what `OleRun` passes in and hands back.
class Loaded final : public dob::com::ComObject<Loaded, IRunnableObject> {
 public:
  explicit Loaded(HRESULT runResult) : runResult_(runResult) {}
  HRESULT GetRunningClass(LPCLSID clsid) override {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  HRESULT Run(IBindCtx* bindContext) override {
    ++runs;
    sawBindContext = bindContext != nullptr;
    return runResult_;
  }
  // An object counts as running once `Run` has been called at least once.
  BOOL IsRunning() override { return runs > 0; }
  HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
  HRESULT SetContainedObject(BOOL) override { return S_OK; }

  int runs = 0;
  bool sawBindContext = false;

 private:
  HRESULT runResult_;
};

class NotLoaded final : public dob::com::ComObject<NotLoaded, IPlain> {};

// For both `S_OK` and `E_FAIL`, `OleRun` must call `Run` exactly once with a null bind context and
// return `Run`'s own result.
TEST(OleRun, RunsALoadedObjectWithoutABindContextAndPassesItsAnswerOn) {
  for (const HRESULT answer : {S_OK, E_FAIL}) {
    dob::com::ComPtr<IRunnableObject> object;
    ASSERT_EQ(dob::com::createObject<Loaded>(object.put(), answer), S_OK);
    auto* loaded = static_cast<Loaded*>(object.get());
    EXPECT_EQ(OleRun(object.get()), answer);
    EXPECT_EQ(loaded->runs, 1);
    EXPECT_FALSE(loaded->sawBindContext);
  }
}

// An object without `IRunnableObject` gets `S_OK` from `OleRun`, while a null pointer gets
// `E_INVALIDARG`.
TEST(OleRun, AnObjectThatIsNotLoadedIsRunningAlready) {
  dob::com::ComPtr<IPlain> object;
  ASSERT_EQ(dob::com::createObject<NotLoaded>(object.put()), S_OK);
  EXPECT_EQ(OleRun(object.get()), S_OK);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

}  // namespace
