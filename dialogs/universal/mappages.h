// The mapping pages of the configuration sheet: prices, VAT rates, departments or groups, units and own fields.
// Each sets its texts, its none text, its help id and its checks for the device kind it is given.
#pragma once

#include "dialogs/universal/mappage.h"
#include "platform/text/codepage.h"

namespace dob::dialogs {

inline constexpr unsigned kStrNoBasePrice = 658;

class CCenyPP : public CMapBasePP {
public:
  std::string caption() const override { return "Ceny"; }
  void onInit() override;
  // Also refuses a save whose first row (the base price) has no host item.
  bool exchange(bool save) override;
};

class CVATPP : public CMapBasePP {
public:
  std::string caption() const override { return "VAT"; }
  void onInit() override;
};

class CDzialyPP : public CMapDefBasePP {
public:
  std::string caption() const override;
  void onInit() override;
  // Departments wording (the configuration's map names departments), else groups.
  bool departments = false;
};

class CJmPP : public CMapDefBasePP {
public:
  std::string caption() const override { return "Jednostki miar"; }
  void onInit() override;
};

class CInnePP : public CMapBasePP {
public:
  std::string caption() const override { return dob::text::utf8ToCp1250("Własne"); }
  void onInit() override;
};

// Pages with read and write buttons, and the two-level departments page: no sheet of these libraries shows them.
class CVATReadWritePP : public CMapRWBasePP {
public:
  CVATReadWritePP() : CMapRWBasePP(3620, 3621) {}
  std::string caption() const override { return "VAT"; }
  void onInit() override;
};

class CDzialyReadWritePP : public CMapRWBasePP {
public:
  CDzialyReadWritePP() : CMapRWBasePP(3622, 3623) {}
  std::string caption() const override { return dob::text::utf8ToCp1250("Działy"); }
  void onInit() override;
};

class CDzialy2PP : public CMap2BasePP {
public:
  CDzialy2PP();
  std::string caption() const override { return dob::text::utf8ToCp1250("Działy"); }
  void onInit() override;
};

}  // namespace dob::dialogs
