// A memory failure at every allocation the dispatcher makes while it prepares a print (the header read, the job
// built and queued, the first position read): the request ends with one final status, a document that was not
// read whole is never printed and the host hears that it was not registered; nothing freed is used (the
// sanitizer presets see to that) and releasing the driver does not hang.
#include "framework/printjobs/tests/failingnew.h"
#include "printerdriver/tests/driverfixture.h"

namespace pdtest {
namespace {

using ::testing::_;

TEST_F(DriverTest, AMemoryFailureWhileAPrintIsPreparedEndsItTruthfully) {
  Position second;
  second.id = 2;
  document_.list = {Position{}, second};
  std::atomic<int> nth{0};
  std::atomic<bool> reached{false};
  std::atomic<bool> failedBefore{false};
  // Armed on the dispatcher's thread once it reads the document's number, disarmed when it reaches the second
  // position.
  ON_CALL(document_.document, get_NumerPelny(_)).WillByDefault([&](BSTR* out) {
    *out = dob::com::bstrFromCp1250("PA 1/2024");
    dob::testing::failNthAllocation(nth);
    return S_OK;
  });
  document_.beforeReading = [&](int32_t id) {
    if (id != 2) return;
    reached = true;
    failedBefore = dob::testing::allocationFailed();
    dob::testing::failNthAllocation(0);
  };
  int failures = 0;
  for (int n = 1; n < 1000; ++n) {
    nth = n;
    reached = false;
    failedBefore = false;
    document_.registered = -100;
    const int finalsBefore = status_.finals();
    const size_t runsBefore = runs().size();
    create();
    print();
    release();
    ASSERT_EQ(status_.finals(), finalsBefore + 1) << "allocation " << n;
    const bool printed = runs().size() > runsBefore;
    if (status_.final() == "Koniec(0,)") {
      EXPECT_TRUE(printed) << "allocation " << n;
      EXPECT_EQ(document_.registered, 1) << "allocation " << n;
    } else {
      ++failures;
      EXPECT_EQ(status_.final(), "Koniec(128,)") << "allocation " << n;
      EXPECT_FALSE(printed) << "allocation " << n;
      EXPECT_EQ(document_.registered, 0) << "allocation " << n;
    }
    if (reached && !failedBefore) break;  // past the preparation: nothing failed any more
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace pdtest
