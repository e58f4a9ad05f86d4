// plugelemis: the device plug-in of the Elemis Giga fiscal printer. At attach the skeleton reads the
// configuration; for every operation but "Konfiguracja" the port is opened and the printer prepared (status
// query and cashier login). The exports run the operations (operations.h, receipt.h) on that printer.
#include <filesystem>
#include <memory>

#include "devbase/devbase.h"
#include "devbase/rs232.h"
#include "plugins/elemis/configdlg.h"
#include "plugins/elemis/operations.h"
#include "plugins/elemis/receipt.h"
#include "plugins/skeleton/skeleton.h"

namespace plugelemis {
namespace {

SUConfig config;

uint8_t parityCode(char letter) {
  if (letter == 'N') return 0;
  return letter == 'E' ? 2 : 1;
}

class ElemisPlugin final : public dob::plugin::PluginSkeleton {
public:
  ElemisPlugin() : PluginSkeleton(dob::plugin::recordBytes(config), [] { return setDefaultConfig(config); }) {}

  ElemisOperations* printer() { return m_printer.get(); }

protected:
  int openDevice() override {
    m_port = std::make_unique<CRS232>();
    m_port->SetNrDataBits(config.dataBits == 7 ? 7 : 8);
    m_port->SetParity(parityCode(config.parity));
    m_port->SetNrStopBits(config.stopBits == 2 ? 2 : 0);
    m_port->SetTimeoutRead(kByteTimeoutMs);
    m_port->SetTimeoutWrite(kWriteTimeoutMs);
    const int opened = dob::plugin::openConfiguredPort(
        *m_port, dob::plugin::serialPortConfig(config.port, config.speed, config.muxEnabled, config.muxType,
                                               config.muxChannel, config.binaryDump != 0));
    if (opened != 0) return opened;
    m_link = std::make_unique<ElemisLink>(*m_port, randomSequenceStart());
    // The device program runs in the device's data folder: the receipt journal is there.
    m_printer = std::make_unique<ElemisOperations>(*m_link, PrinterSettings::from(config), getCurrentDate,
                                                   ReceiptJournal(std::filesystem::path()));
    return m_printer->prepare();
  }

  // A code still pending at unload is not reported.
  void closeDevice() override {
    m_printer.reset();
    m_link.reset();
    if (m_port && m_port->IsOpen()) m_port->Close();
    m_port.reset();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CElemisConfigDlg>(config);
  }

private:
  std::unique_ptr<CRS232> m_port;
  std::unique_ptr<ElemisLink> m_link;
  std::unique_ptr<ElemisOperations> m_printer;
};

ElemisPlugin plugin;

// Runs an operation on the prepared printer; without one (the load failed) the error stands.
template <typename Operation>
int run(Operation operation) {
  ElemisOperations* printer = plugin.printer();
  return printer != nullptr ? operation(*printer) : GetErrorNum();
}

}  // namespace
}  // namespace plugelemis

DOB_PLUGIN_SKELETON_EXPORTS(plugelemis::plugin, plugelemis)

using plugelemis::ElemisOperations;

DOB_PLUGIN_EXPORT int opSprawdzeniePolaczenia() {
  return plugelemis::run([](ElemisOperations& printer) { return printer.sprawdzeniePolaczenia(); });
}
DOB_PLUGIN_EXPORT int opWydrukFiskalny() {
  return plugelemis::run([](ElemisOperations& printer) { return plugelemis::ElemisReceipt(printer).print(); });
}
DOB_PLUGIN_EXPORT int opRaportFiskalny() {
  return plugelemis::run([](ElemisOperations& printer) { return printer.raportFiskalny(); });
}
DOB_PLUGIN_EXPORT int opRaportOkresowyPelny() {
  return plugelemis::run([](ElemisOperations& printer) { return printer.raportOkresowy(true); });
}
DOB_PLUGIN_EXPORT int opRaportOkresowySkrocony() {
  return plugelemis::run([](ElemisOperations& printer) { return printer.raportOkresowy(false); });
}
DOB_PLUGIN_EXPORT int opOtwieranieSzuflady() {
  return plugelemis::run([](ElemisOperations& printer) { return printer.otwieranieSzuflady(); });
}
DOB_PLUGIN_EXPORT int opSprawdzenieDatyICzasu() {
  return plugelemis::run([](ElemisOperations& printer) { return printer.sprawdzenieDatyICzasu(); });
}
DOB_PLUGIN_EXPORT int opSynchronizacjaDatyICzasu() {
  return plugelemis::run([](ElemisOperations& printer) { return printer.synchronizacjaDatyICzasu(); });
}
