// The period dialog of the direct printer's periodic reports (see periodic.h).
#include <algorithm>
#include <utility>

#include "dialogs/common/perioddlg.h"
#include "dialogs/directprinter/periodic.h"
#include "dialogs/directprinter/thermaldlg.h"
#include "framework/util/msgbox.h"
#include "platform/text/codepage.h"
#include "platform/text/format.h"

namespace dob::dialogs::thermaldlg {

namespace {

using namespace std::chrono;

// Year, month and day are zero-padded to four, two and two digits, joined by hyphens, for the
// message in onOk.
std::string shown(year_month_day date) {
  return dob::text::format("%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                           static_cast<unsigned>(date.day()));
}

// Dates are compared as sys_days. An outside date is replaced by the nearer limit itself; this
// assumes first is not after last.
year_month_day clampDate(year_month_day date, const DateRange& limits) {
  if (sys_days(date) < sys_days(limits.first)) return limits.first;
  if (sys_days(date) > sys_days(limits.last)) return limits.last;
  return date;
}

// The period dialog whose pickers never offer a date the printer's count cannot hold: after every change the
// dialog makes to its pickers (its initialisation, a preset) their limits are narrowed to the count's.
class CThermalPeriodDlg final : public dob::dialogs::CRaportOkresowyDlg {
public:
  explicit CThermalPeriodDlg(DateRange limits) : m_limits(limits) {}

  // Takes the pickers' dates only when both lie within the limits.
  bool onOk() override {
    // The From picker is checked before the To picker. The first one out of range gets the message
    // and the focus, and the dialog stays open.
    for (int id : {kIdPeriodFrom, kIdPeriodTo}) {
      const year_month_day date = picker(id).value;
      if (clampDate(date, m_limits) != date) {
        messageBoxText(dob::text::format(dob::text::utf8ToCp1250("Drukarka przyjmuje daty od %s do %s.").c_str(),
                                         shown(m_limits.first).c_str(), shown(m_limits.last).c_str()),
                       MB_OK | MB_ICONEXCLAMATION);
        setFocusControl(id);
        return false;
      }
    }
    return CRaportOkresowyDlg::onOk();
  }

protected:
  void onInitDialog() override {
    // The base initialisation runs first so that its change handlers already exist to be wrapped.
    // The original handler runs before the narrowing. Ids with no control are skipped.
    CRaportOkresowyDlg::onInitDialog();
    for (int id : {kIdPeriodChoice, kIdPeriodFrom, kIdPeriodTo}) {
      dob::ui::Control* control = controls().find(id);
      if (control == nullptr) continue;
      control->onChange = [this, handler = std::move(control->onChange)] {
        if (handler) handler();
        narrowPickers();
      };
    }
    // This first call narrows the ranges that the base initialisation set.
    narrowPickers();
  }

private:
  dob::ui::DatePicker& picker(int id) { return controls().find(id)->as<dob::ui::DatePicker>(); }

  void narrowPickers() {
    for (int id : {kIdPeriodFrom, kIdPeriodTo}) {
      dob::ui::DatePicker& each = picker(id);
      // Each picker's own minimum and maximum are clamped into the limits. The max then keeps the
      // upper end at least the lower one, so the range is never inverted when the picker's maximum
      // lies below the limits' first date.
      const year_month_day first = clampDate(each.minimum, m_limits);
      const year_month_day last = clampDate(each.maximum, m_limits);
      each.setRange(first, std::max(first, last, [](auto a, auto b) { return sys_days(a) < sys_days(b); }));
    }
  }

  DateRange m_limits;
};

}  // namespace

bool choosePeriod(PeriodicReportRequest& request) {
  const DateRange limits = reportDateLimits();
  CThermalPeriodDlg dialog(limits);
  // Other report numbers keep the dialog's default caption.
  if (request.number == kFullPeriodicReport) dialog.setCaptionId(kStrFullReportTitle);
  if (request.number == kShortPeriodicReport) dialog.setCaptionId(kStrShortReportTitle);
  // The request's dates are clamped to the limits before they are shown, so the dialog opens
  // inside the range it accepts.
  dialog.setRange(dob::dialogs::oleDateOf(clampDate(localDateOf(request.from), limits)),
                  dob::dialogs::oleDateOf(clampDate(localDateOf(request.to), limits)));
  if (dialog.doModal() != IDOK) return false;
  const std::optional<year_month_day> from = dob::dialogs::civilDateOf(dialog.from());
  const std::optional<year_month_day> to = dob::dialogs::civilDateOf(dialog.to());
  const std::optional<int32_t> fromSeconds = from ? secondsOfLocalDate(*from) : std::nullopt;
  const std::optional<int32_t> toSeconds = to ? secondsOfLocalDate(*to) : std::nullopt;
  // If either conversion fails, false is returned with the request untouched. Both fields are
  // written only after both have succeeded.
  if (!fromSeconds || !toSeconds) return false;
  request.from = *fromSeconds;
  request.to = *toSeconds;
  return true;
}

}  // namespace dob::dialogs::thermaldlg
