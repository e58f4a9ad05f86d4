// The period dialog of the periodic reports (see perioddlg.h).
#include "dialogs/common/perioddlg.h"

#include <cmath>
#include <ctime>

#include "framework/util/msgbox.h"
#include "platform/os/resources.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

namespace {

using namespace std::chrono;

constexpr const char* kPeriodNames[] = {"Dowolny okres", "Dzisiaj", "Bieżący tydzień", "Bieżący miesiąc",
                                        "Bieżący rok"};

}  // namespace

// Example: 45000.75 floors to day 45000 after 30 December 1899. NaN, infinity, a negative value
// (even -0.5, which floors to -1) or a day past 31 December 9999 gives nothing.
std::optional<CivilDate> civilDateOf(DATE date) {
  if (!std::isfinite(date)) return std::nullopt;
  const double days = std::floor(date);
  // The day count of kLastDate is the upper bound of the accepted range.
  const double last = static_cast<double>((sys_days(kLastDate) - sys_days(kZeroDate)).count());
  if (days < 0 || days > last) return std::nullopt;
  return CivilDate(sys_days(kZeroDate) + std::chrono::days(static_cast<int>(days)));
}

// Only whole days are counted, so dates stored after OK never carry a time of day.
DATE oleDateOf(CivilDate date) { return static_cast<DATE>((sys_days(date) - sys_days(kZeroDate)).count()); }

CivilDate localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
  return CivilDate(year(local.tm_year + 1900), month(static_cast<unsigned>(local.tm_mon + 1)),
                   day(static_cast<unsigned>(local.tm_mday)));
}

std::optional<CRaportOkresowyDlg::Range> CRaportOkresowyDlg::presetRange(int period, CivilDate today) {
  switch (period) {
    case kToday:
      return Range{today, today};
    case kThisWeek: {
      // The Monday of the week: ISO weekdays count Monday 1 to Sunday 7.
      const unsigned sinceMonday = weekday(sys_days(today)).iso_encoding() - 1;
      return Range{CivilDate(sys_days(today) - days(sinceMonday)), today};
    }
    case kThisMonth: {
      const year_month month = today.year() / today.month();
      // month / last gives the month's real last day, for example 28 or 29 for February depending
      // on the year.
      return Range{CivilDate(month / 1), CivilDate(month / last)};
    }
    case kThisYear:
      return Range{CivilDate(today.year() / January / 1), CivilDate(today.year() / December / 31)};
    default:
      return std::nullopt;
  }
}

// An empty Today falls back to the local calendar. The stored range starts as today, and the
// controls are registered once here.
CRaportOkresowyDlg::CRaportOkresowyDlg(Today today) : m_today(today ? std::move(today) : Today(localToday)) {
  m_from = m_to = oleDateOf(m_today());
  buildControls();
}

void CRaportOkresowyDlg::buildControls() {
  using dob::text::utf8ToCp1250;
  // The names are added in Period order, so a combo index equals the matching enum value, which
  // presetRange and select(kAnyPeriod) rely on.
  for (const char* name : kPeriodNames) m_period.add(utf8ToCp1250(name));
  // The callbacks capture this, so the dialog must stay at its address while its control table is
  // in use.
  m_controls.combo(kIdPeriodChoice, "&Okres:", m_period).onChange = [this] { onPeriodChanged(); };
  m_controls.date(kIdPeriodFrom, "&Od dnia:", m_fromPicker).onChange = [this] { onDateChanged(); };
  m_controls.date(kIdPeriodTo, "&Do dnia:", m_toPicker).onChange = [this] { onDateChanged(); };
  m_controls.button(IDOK, "OK", m_ok);
  m_controls.button(IDCANCEL, "Anuluj", m_cancel);
  m_controls.button(kIdHelpButton, "&Pomoc", m_help).onChange = [this] { onHelp(); };
}

std::string CRaportOkresowyDlg::title() const {
  if (m_captionId != 0) return dob::os::resourceString(m_captionId);
  return "Raport okresowy";
}

void CRaportOkresowyDlg::onInitDialog() {
  m_fromPicker.format = m_toPicker.format = "yyyy-MM-dd";
  m_period.select(kAnyPeriod);
  const CivilDate today = m_today();
  // A stored date that civilDateOf rejects (NaN, negative, past 9999) is shown as today instead.
  loadPickers(civilDateOf(m_from).value_or(today), civilDateOf(m_to).value_or(today));
}

// The pickers stop at today, unless the range shown ends later: a preset's month or year, or a stored range,
// is shown and taken as it is, never refused or moved by a picker that stops at today.
void CRaportOkresowyDlg::loadPickers(CivilDate from, CivilDate to) {
  // Example: today is the 10th and the month preset runs from the 1st to the 30th, so the upper
  // limit becomes the 30th and the end date is not clipped to today.
  const CivilDate upper = std::max({m_today(), from, to});
  for (dob::ui::DatePicker* picker : {&m_fromPicker, &m_toPicker}) picker->setRange(kZeroDate, upper);
  m_fromPicker.set(from);
  m_toPicker.set(to);
}

void CRaportOkresowyDlg::onPeriodChanged() {
  // kAnyPeriod and unknown indexes give nothing, so the pickers keep their dates.
  if (const std::optional<Range> range = presetRange(m_period.selected, m_today())) loadPickers(range->from, range->to);
}

void CRaportOkresowyDlg::onDateChanged() { m_period.select(kAnyPeriod); }

bool CRaportOkresowyDlg::onOk() {
  // The dates are compared as day counts. Equal dates pass, so a one-day range is accepted.
  if (sys_days(m_fromPicker.value) > sys_days(m_toPicker.value)) {
    messageBoxText(dob::text::utf8ToCp1250("Data końcowa jest wcześniejsza od początkowej."), MB_OK | MB_ICONEXCLAMATION);
    setFocusControl(kIdPeriodTo);
    return false;
  }
  // m_from and m_to are written only when OK succeeds, so a cancelled run leaves the stored range
  // untouched.
  m_from = oleDateOf(m_fromPicker.value);
  m_to = oleDateOf(m_toPicker.value);
  return true;
}

}  // namespace dob::dialogs
