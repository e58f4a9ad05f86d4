// The link objects a host hands to the fiscal-printer drivers with every call: they give the driver the
// operation's status sink, progress sink and device configuration (DobUFLink), and the document to print
// (DobDFLinkDrukujFiskDok) or the goods to check (DobDFLinkTowarySprawdz). The driver keeps a link, and what
// it gives, until the request has ended; it calls them from its own threads.
#pragma once

#include "interfaces/idobuf.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"

namespace dob::host {

// What every link gives.
struct LinkSinks {
  dob::com::ComPtr<DobUFStatus> status;
  dob::com::ComPtr<DobUFPasekPostepu> progress;
  dob::com::ComPtr<DobUFKonfiguracja> configuration;
  HRESULT give(DobUFStatus** s, DobUFPasekPostepu** p, DobUFKonfiguracja** k) const;
};

class HostLink final : public dob::com::ComObject<HostLink, DobUFLink> {
 public:
  explicit HostLink(LinkSinks sinks) : sinks_(std::move(sinks)) {}
  HRESULT GetSinkBase(DobUFStatus** pS, DobUFPasekPostepu** pP, DobUFKonfiguracja** pK) override {
    return sinks_.give(pS, pP, pK);
  }

 private:
  const LinkSinks sinks_;
};

class HostPrintLink final : public dob::com::ComObject<HostPrintLink, DobDFLinkDrukujFiskDok> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobDFLinkDrukujFiskDok>,
                                              dob::com::Expose<DobUFLink, DobDFLinkDrukujFiskDok>>;
  HostPrintLink(LinkSinks sinks, DobDokument* document) : sinks_(std::move(sinks)), document_(document) {}
  HRESULT GetSinkBase(DobUFStatus** pS, DobUFPasekPostepu** pP, DobUFKonfiguracja** pK) override {
    return sinks_.give(pS, pP, pK);
  }
  HRESULT CreateSinkDokument(DobDokument** pD) override;

 private:
  const LinkSinks sinks_;
  const dob::com::ComPtr<DobDokument> document_;
};

class HostGoodsCheckLink final : public dob::com::ComObject<HostGoodsCheckLink, DobDFLinkTowarySprawdz> {
 public:
  using InterfaceMap = dob::com::InterfaceMap<dob::com::Expose<DobDFLinkTowarySprawdz>,
                                              dob::com::Expose<DobUFLink, DobDFLinkTowarySprawdz>>;
  HostGoodsCheckLink(LinkSinks sinks, DobUFPLUExport* goods) : sinks_(std::move(sinks)), goods_(goods) {}
  HRESULT GetSinkBase(DobUFStatus** pS, DobUFPasekPostepu** pP, DobUFKonfiguracja** pK) override {
    return sinks_.give(pS, pP, pK);
  }
  HRESULT CreateSinkPLU(DobUFPLUExport** pP) override;

 private:
  const LinkSinks sinks_;
  const dob::com::ComPtr<DobUFPLUExport> goods_;
};

}  // namespace dob::host
