// The period of a periodic fiscal report: a dialog with a period choice of ready-made ranges ("Dzisiaj",
// "Bieżący tydzień", "Bieżący miesiąc", "Bieżący rok") and two date pickers.
//
// The caller sets the stored range (the dates of the last report, OLE dates) and the caption, runs doModal,
// and after IDOK reads the chosen range: whole days, from not after to. Choosing a preset puts its dates in
// the pickers; changing a picker by hand puts the choice back on "Dowolny okres". The pickers accept dates
// from 30 December 1899 to today, or to the end of the range shown when that lies later (the current month
// and year end in the future), so the dates shown are always the dates taken.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "dialogs/common/modaldlg.h"
#include "platform/com/oleauto.h"
#include "platform/ui/controls.h"

namespace dob::dialogs {

// OLE dates (days since 30 December 1899) and civil dates.
using CivilDate = std::chrono::year_month_day;
inline constexpr CivilDate kZeroDate{std::chrono::year{1899}, std::chrono::December, std::chrono::day{30}};
inline constexpr CivilDate kLastDate{std::chrono::year{9999}, std::chrono::December, std::chrono::day{31}};
// The day of an OLE date (its time of day cut off); nothing for a value outside kZeroDate..kLastDate.
std::optional<CivilDate> civilDateOf(DATE date);
DATE oleDateOf(CivilDate date);
// Today on the local calendar.
CivilDate localToday();

// The template and its controls.
inline constexpr int kTemplatePeriodReport = 2429;
inline constexpr int kIdPeriodFrom = 3685;
inline constexpr int kIdPeriodTo = 3686;
inline constexpr int kIdPeriodChoice = 3690;

class CRaportOkresowyDlg : public CModalDlg {
public:
  enum Period { kAnyPeriod, kToday, kThisWeek, kThisMonth, kThisYear };
  struct Range {
    CivilDate from;
    CivilDate to;
    bool operator==(const Range&) const = default;
  };
  // The range of a preset on a day; nothing for kAnyPeriod (it changes nothing) and unknown entries.
  static std::optional<Range> presetRange(int period, CivilDate today);

  using Today = std::function<CivilDate()>;
  // `today` tells the date (the local calendar unless given).
  explicit CRaportOkresowyDlg(Today today = {});

  // The window title: the string of this id when not 0, else "Raport okresowy".
  void setCaptionId(UINT id) { m_captionId = id; }
  // The stored range, before doModal; both are today at construction.
  void setRange(DATE from, DATE to) {
    m_from = from;
    m_to = to;
  }
  // The chosen range after IDOK (whole days).
  DATE from() const { return m_from; }
  DATE to() const { return m_to; }

  std::string title() const override;
  dob::ui::ControlTable& controls() override { return m_controls; }
  // Takes the pickers' dates; a to date before the from date keeps the dialog open with a message.
  bool onOk() override;

  const dob::ui::DatePicker& fromPicker() const { return m_fromPicker; }
  const dob::ui::DatePicker& toPicker() const { return m_toPicker; }
  const dob::ui::ComboBox& periodChoice() const { return m_period; }

protected:
  // Title, picker format and range, the choice on "Dowolny okres", then the stored range in the pickers.
  void onInitDialog() override;

private:
  void buildControls();
  // Puts a range in the pickers, widening their upper limit to today or the range's end.
  void loadPickers(CivilDate from, CivilDate to);
  void onPeriodChanged();
  void onDateChanged();

  Today m_today;
  UINT m_captionId = 0;
  DATE m_from;
  DATE m_to;
  dob::ui::DatePicker m_fromPicker;
  dob::ui::DatePicker m_toPicker;
  dob::ui::ComboBox m_period;
  dob::ui::Button m_ok;
  dob::ui::Button m_cancel;
  dob::ui::Button m_help;
  dob::ui::ControlTable m_controls;
};

}  // namespace dob::dialogs
