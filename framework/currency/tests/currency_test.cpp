/*
 * Tests CUfCurrency on raw ten-thousandth values built by FromRaw, so no scaling is involved. A
 * parameterised table gives each binary operator's expected raw value and status; further tests
 * cover invalid operands, negation, construction, comparisons, rounding, text forms and the
 * overflow exception. Tests that turn exceptions on switch the process-wide flag off again before
 * they end, because the other tests expect overflow to give only an invalid status.
 */
#include "framework/currency/currency.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

CUfCurrency raw(int64_t v, UfCurrencyStatus s = valid) { return CUfCurrency::FromRaw(v, s); }

struct BinaryCase {
  const char* name;
  int64_t a;
  int64_t b;
  char op;
  int64_t value;
  UfCurrencyStatus status;
};

class CurrencyArithmetic : public ::testing::TestWithParam<BinaryCase> {};

// The op character picks the operator; any character other than '+', '-' or '*' means division.
TEST_P(CurrencyArithmetic, GivesValueAndStatus) {
  const BinaryCase& c = GetParam();
  CUfCurrency result;
  switch (c.op) {
    case '+': result = raw(c.a) + raw(c.b); break;
    case '-': result = raw(c.a) - raw(c.b); break;
    case '*': result = raw(c.a) * raw(c.b); break;
    default: result = raw(c.a) / raw(c.b); break;
  }
  EXPECT_EQ(result.GetRaw(), c.value) << c.name;
  EXPECT_EQ(result.GetStatus(), c.status) << c.name;
}

// Traces: 1 × 5000 is 0.0001 × 0.5, which rounds away to 1. kMin × -10000 needs +2^63, which does
// not fit. kMax / 1 multiplies by 10000 and overflows. kMin - 1 wraps to kMax.
INSTANTIATE_TEST_SUITE_P(
    Table, CurrencyArithmetic,
    ::testing::Values(
        BinaryCase{"half_rounds_away", 1, 5000, '*', 1, valid},
        BinaryCase{"negative_half_rounds_away", -1, 5000, '*', -1, valid},
        BinaryCase{"below_half_rounds_down", 1, 4999, '*', 0, valid},
        BinaryCase{"min_times_one", kMin, 10000, '*', kMin, valid},
        BinaryCase{"one_times_min", 10000, kMin, '*', kMin, valid},
        BinaryCase{"min_times_minus_one", kMin, -10000, '*', kMin, invalid},
        BinaryCase{"half_min_times_two", kMin / 2, 20000, '*', kMin, invalid},
        BinaryCase{"big_product_overflows", kMax, kMax, '*', kMin, invalid},
        BinaryCase{"plain_product", 25000, -40000, '*', -100000, valid},
        BinaryCase{"one_third", 10000, 30000, '/', 3333, valid},
        BinaryCase{"two_thirds", 20000, 30000, '/', 6667, valid},
        BinaryCase{"minus_two_thirds", -20000, 30000, '/', -6667, valid},
        BinaryCase{"by_zero", 10000, 0, '/', 0, invalid},
        BinaryCase{"quotient_overflows", kMax, 1, '/', kMin, invalid},
        BinaryCase{"quotient_exactly_min", kMin, 10000, '/', kMin, valid},
        BinaryCase{"sum", 15000, 2500, '+', 17500, valid},
        BinaryCase{"sum_overflows", kMax, 1, '+', kMin, invalid},
        BinaryCase{"difference", 15000, 2500, '-', 12500, valid},
        BinaryCase{"difference_overflows", kMin, 1, '-', kMax, invalid}),
    [](const auto& info) { return std::string(info.param.name); });

// Whichever side is invalid, every operator returns raw 0 invalid, and so does the compound form.
TEST(Currency, InvalidOperandGivesInvalidResultForEveryOperation) {
  const CUfCurrency bad = raw(20000, invalid);
  const CUfCurrency good = raw(10000);
  for (const CUfCurrency& r : {bad + good, good - bad, bad * good, good * bad, bad / good, good / bad}) {
    EXPECT_EQ(r.GetStatus(), invalid);
    EXPECT_EQ(r.GetRaw(), 0);
  }
  CUfCurrency compound = good;
  compound *= bad;
  EXPECT_FALSE(compound.IsValid());
}

TEST(Currency, NegationKeepsInvalidAndFlagsMin) {
  EXPECT_EQ((-raw(5)).GetRaw(), -5);
  const CUfCurrency negMin = -raw(kMin);
  EXPECT_EQ(negMin.GetRaw(), kMin);
  EXPECT_FALSE(negMin.IsValid());
  // An invalid value is returned as it is, so its raw 7 survives.
  const CUfCurrency negInvalid = -raw(7, invalid);
  EXPECT_EQ(negInvalid.GetRaw(), 7);
  EXPECT_FALSE(negInvalid.IsValid());
}

TEST(Currency, ConstructionFromUnitsAndParts) {
  EXPECT_EQ(CUfCurrency(int64_t{12}).GetRaw(), 120000);
  // kMax / 1000 units times 10000 exceeds int64, so the value is invalid.
  EXPECT_FALSE(CUfCurrency(kMax / 1000).IsValid());
  EXPECT_EQ(CUfCurrency(12, 5000).GetRaw(), 125000);
  EXPECT_EQ(CUfCurrency(-12, -5000).GetRaw(), -125000);
  // The units and the fraction are added with their own signs.
  EXPECT_EQ(CUfCurrency(-1, 5000).GetRaw(), -5000);
  EXPECT_EQ(CUfCurrency(1, -5000).GetRaw(), 5000);
  // int32's minimum times 10000 still fits int64, so the value stays valid.
  const CUfCurrency smallest(std::numeric_limits<int32_t>::min(), 0);
  EXPECT_EQ(smallest.GetRaw(), int64_t{std::numeric_limits<int32_t>::min()} * 10000);
  EXPECT_TRUE(smallest.IsValid());
  // Both parts truncate toward zero and keep the sign.
  EXPECT_EQ(raw(-125000).GetUnits(), -12);
  EXPECT_EQ(raw(-125000).GetFractionalUnits(), -5000);
  EXPECT_DOUBLE_EQ(static_cast<double>(raw(125000)), 12.5);
  CY cy;
  cy.int64 = 42;
  EXPECT_EQ(CUfCurrency(cy).GetRaw(), 42);
  EXPECT_EQ(static_cast<CY>(raw(43)).int64, 43);
}

TEST(Currency, ComparisonsLookAtValueAndEqualityAlsoAtStatus) {
  // Equality also compares status, while ordering compares only the raw value.
  EXPECT_NE(raw(5), raw(5, invalid));
  EXPECT_EQ(raw(5), raw(5));
  EXPECT_LT(raw(-5), raw(4));
  EXPECT_FALSE(raw(5) < raw(5, invalid));
}

TEST(Currency, RoundHalfAwayFromZero) {
  // Traces: 150000 with n = -1 has unit 100000 and remainder 50000, so it rounds to 200000. kMax
  // with n = 0 has remainder 5807, so rounding up would pass kMax; Round fails and keeps the
  // value. 5 with n = 3 has unit 10 and rounds to 10.
  struct Case { int64_t in; int n; bool ok; int64_t out; };
  for (const Case& c : {Case{23450, 2, true, 23500}, Case{-23450, 2, true, -23500}, Case{23449, 2, true, 23400},
                        Case{23450, 4, false, 23450}, Case{125000, -1, true, 100000}, Case{150000, -1, true, 200000},
                        Case{kMax, 0, false, kMax}, Case{5, 3, true, 10}}) {
    CUfCurrency v = raw(c.in);
    EXPECT_EQ(v.Round(c.n), c.ok) << c.in << " " << c.n;
    EXPECT_EQ(v.GetRaw(), c.out) << c.in << " " << c.n;
  }
}

TEST(Currency, RoundCurrencyLeavesOutputOnFailure) {
  // out is preset to 7 so that a failure is shown to leave it untouched.
  int64_t out = 7;
  EXPECT_EQ(roundCurrency(-23450, 2, &out), 0);
  EXPECT_EQ(out, -23500);
  out = 7;
  EXPECT_LT(roundCurrency(23450, -4, &out), 0);
  // unit 10^6 and remainder -775808, so the step of -10^6 away from zero overflows.
  EXPECT_LT(roundCurrency(kMin, -2, &out), 0);  // rounds away from zero beyond the range
  EXPECT_EQ(out, 7);
}

TEST(Currency, GetStringForms) {
  struct Case { int64_t v; int n; const char* text; };
  // kMin prints from its magnitude 2^63. 12345 with n = 6 appends only four digits: "1" then
  // "2345".
  for (const Case& c : {Case{125000, -1, "12.5"}, Case{30000, -1, "3"}, Case{-2500, -1, "-0.25"},
                        Case{125000, 2, "1250"}, Case{-125000, 2, "-1250"}, Case{30000, 2, "300"},
                        Case{-2500, 2, "-025"}, Case{125000, 0, "12"}, Case{12345, 6, "12345"},
                        Case{kMin, -1, "-922337203685477.5808"}}) {
    EXPECT_EQ(raw(c.v).GetString(c.n), c.text) << c.v << " " << c.n;
  }
}

TEST(Currency, OverflowThrowsOnlyWhileSwitchedOn) {
  // With the switch off, overflow only marks the result invalid.
  EXPECT_NO_THROW((void)(raw(kMax) + raw(1)));
  CUfCurrency::SetThrowOnOverflow(true);
  try {
    (void)(raw(kMax) * raw(kMax));
    ADD_FAILURE() << "no exception";
  } catch (const CUfCurrencyException& e) {
    EXPECT_EQ(e.m_operation, 2);
    EXPECT_EQ(e.m_first.int64, kMax);
  }
  EXPECT_THROW((void)(raw(kMax) + raw(1)), CUfCurrencyException);
  CUfCurrency::SetThrowOnOverflow(false);
  EXPECT_FALSE(CUfCurrency::ThrowOnOverflow());
}

TEST(Currency, SubtractionAndRoundingRaiseTheirOwnCodes) {
  EXPECT_EQ((raw(kMin) - raw(1)).GetStatus(), invalid);
  // The result equals raw(0, invalid) because equality checks the status too.
  EXPECT_EQ((raw(5, invalid) - raw(1)), raw(0, invalid));
  CUfCurrency::SetThrowOnOverflow(true);
  try {
    (void)(raw(kMin) - raw(1));
    ADD_FAILURE() << "no exception";
  } catch (const CUfCurrencyException& e) {
    EXPECT_EQ(e.m_operation, 1);
    EXPECT_EQ(e.m_second.int64, 1);
  }
  CUfCurrency v = raw(23450);
  try {
    // Five decimals are out of range, so Round raises code 4 with the value and the decimals as
    // operands, and leaves the value unchanged.
    v.Round(5);
    ADD_FAILURE() << "no exception";
  } catch (const CUfCurrencyException& e) {
    EXPECT_EQ(e.m_operation, 4);
    EXPECT_EQ(e.m_first.int64, 23450);
    EXPECT_EQ(e.m_second.int64, 5);
  }
  EXPECT_EQ(v.GetRaw(), 23450);
  CUfCurrency::SetThrowOnOverflow(false);
}

TEST(Currency, AbsNegatesNegativesThroughMultiplication) {
  EXPECT_EQ(raw(-12345).Abs(), raw(12345));
  EXPECT_EQ(raw(12345).Abs(), raw(12345));
  EXPECT_EQ(raw(0).Abs(), raw(0));
  EXPECT_EQ(raw(kMin).Abs(), raw(kMin, invalid));
  CUfCurrency::SetThrowOnOverflow(true);
  CUfCurrency smallest = raw(kMin);
  // The throw comes from the multiplication that Abs uses.
  EXPECT_THROW(smallest.Abs(), CUfCurrencyException);
  CUfCurrency::SetThrowOnOverflow(false);
}

}  // namespace
