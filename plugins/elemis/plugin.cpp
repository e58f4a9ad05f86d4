// plugelemis: the device plug-in of the Elemis Giga fiscal printer. At attach the skeleton reads the
// configuration; for every operation but "Konfiguracja" the port is opened and the printer prepared (status
// query and cashier login). The exports run the operations (operations.h, receipt.h) on that printer.
#include <filesystem>
#include <memory>

#include "devbase/devbase.h"
#include "plugins/elemis/configdlg.h"
#include "plugins/elemis/operations.h"
#include "plugins/elemis/receipt.h"
#include "plugins/skeleton/serialplugin.h"

namespace plugelemis {
namespace {

SUConfig config;

class ElemisPlugin final : public dob::plugin::SerialPlugin<SUConfig, ElemisLink> {
public:
  ElemisPlugin() : SerialPlugin(config) {}

  ElemisOperations* printer() { return m_printer.get(); }

protected:
  dob::plugin::SerialFraming framing() const override {
    return dob::plugin::recordFraming(config.dataBits, config.parity, config.stopBits, kByteTimeoutMs,
                                      kWriteTimeoutMs);
  }

  std::unique_ptr<ElemisLink> makeLink(CRS232& port) override {
    return std::make_unique<ElemisLink>(port, randomSequenceStart());
  }

  int openDevice() override {
    if (const int opened = SerialPlugin::openDevice(); opened != 0) return opened;
    // The device program runs in the device's data folder: the receipt journal is there.
    m_printer = std::make_unique<ElemisOperations>(*link(), PrinterSettings::from(config), getCurrentDate,
                                                   ReceiptJournal(std::filesystem::path()));
    return m_printer->prepare();
  }

  // A code still pending at unload is not reported.
  void closeDevice() override {
    m_printer.reset();
    SerialPlugin::closeDevice();
  }

  std::unique_ptr<dob::plugin::CPluginConfigDlg> createDialog() override {
    return std::make_unique<CElemisConfigDlg>(config);
  }

private:
  std::unique_ptr<ElemisOperations> m_printer;
};

ElemisPlugin plugin;

template <typename Operation>
int run(Operation operation) {
  return dob::plugin::runOn(plugin.printer(), operation);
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
