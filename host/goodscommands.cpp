#include "host/commandline.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <algorithm>
#include <optional>

#include "configlibs/directprinterconfig/recordlayout.h"
#include "framework/config/devicefilesfound.h"
#include "host/comhelpers.h"
#include "host/configuration.h"
#include "host/dialogs.h"
#include "host/textfile.h"
#include "host/factorydriver.h"
#include "host/goodscheck.h"
#include "host/goodscolumns.h"
#include "host/pluginsettings.h"
#include "host/printanswers.h"
#include "host/messages.h"
#include "host/modeldescriptor.h"
#include "host/money.h"
#include "host/session.h"
#include "host/unitmap.h"
#include "platform/os/files.h"
#include "platform/os/prompt.h"
#include "platform/os/registry.h"
#include "platform/serial/portname.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/ui/print.h"

namespace dob::host::commandline {

namespace {

// How the host looks at a goods list before the driver gets it (goodscheck.h).
enum class GoodsUse { Sent, Repriced, Checked, Deleted };

// Says once, for a list being sent, which filled columns reach nothing of the device (goodscolumns.h): each with
// how many goods fill it. Nothing is said where the device's model cannot be read.
void sayColumnsReachingNothing(const std::vector<GoodsRecord>& goods, const std::string& file,
                               const DeviceConfiguration& device, const CommandContext& context) {
  const auto installed = context.models();
  ModelDescription model;
  std::string why;
  if (!describeModel(device.model, device.driver, installed, model, why)) return;
  std::string columns;
  for (const ColumnReachingNothing& column : columnsReachingNothing(goods, model, device)) {
    columns += (columns.empty() ? "" : ", ") + column.column + " (" + std::to_string(column.goods) + " goods" +
               (column.hint.empty() ? std::string() : "; " + column.hint) + ")";
  }
  if (columns.empty()) return;
  std::fprintf(context.err, "dobhost: warning: columns of %s that reach nothing of %s: %s; the goods are sent "
                            "without them (host/README.md says which columns reach each device)\n",
               file.c_str(), utf8(device.model).c_str(), columns.c_str());
}

// --goods FILE for an operation that hands the driver goods: an empty file is refused; the goods the host can tell
// are wrong (an unknown VAT rate, unless deleting; when sent or re-priced, a PLU code given twice) are refused
// before the driver runs. A list being sent is told which of its columns reach nothing of the device.
Prepare goodsFrom(const Options& options, GoodsUse use, const CommandContext& context) {
  const std::string file = optionOr(options, "goods");
  const FileEncoding encoding = fileEncoding(options);
  return [file, use, encoding, &context](Preparation& p, std::string& error) {
    if (file.empty()) return error = "--goods FILE is required", false;
    std::vector<GoodsRecord> goods;
    if (!loadGoodsFile(file, p.lists.vat, goods, error, encoding)) return false;
    if (goods.empty()) return error = file + ": no goods in the file (a header line, then a line per goods)", false;
    if (use == GoodsUse::Sent) sayColumnsReachingNothing(goods, file, p.device, context);
    const bool kept = use == GoodsUse::Sent || use == GoodsUse::Repriced;
    GoodsCheckRules rules{&p.lists.vat, &p.device.vatMap, p.known != nullptr && p.known->mapsGoodsVat, kept,
                          use != GoodsUse::Deleted};
    // The model's positions explain the refusals the driver gives no reason for.
    ModelDescription model;
    std::string unread;
    if (describeModel(p.device.model, p.device.driver, context.models(), model, unread)) {
      rules.model = &model;
      rules.modelName = p.device.model;
      if (use == GoodsUse::Sent && !namesDefaultUnit(p.device.settings)) {
        rules.unitMap = &p.device.unitMap;
        rules.units = &p.lists.units;
      }
    }
    GoodsCheck check = checkGoodsList(std::move(goods), rules);
    for (const GoodsRefusal& refusal : check.refused)
      p.session.status().refuseGoods(refusal.id, refusal.name, refusal.text);
    p.session.status().setRefusalNotes(std::move(check.notes));
    p.session.progress().expect(static_cast<int32_t>(check.accepted.size()));
    p.session.useGoods(std::move(check.accepted));
    return true;
  };
}

// The stored sales lines whose net and VAT the host could not work out with the file --goods named (of no goods of
// it, or of goods without a VAT rate the host knows): stored with net and VAT 0.00, out of their documents' sums per
// rate. Named (the first few), counted, and the command fails.
int sayUnmatchedLines(const SalesState& sales, const std::string& goods, const CommandContext& context) {
  const std::string warning = linesWithoutVatWarning(sales, goods);
  if (warning.empty()) return kExitOk;
  std::fputs(warning.c_str(), context.err);
  return kExitOperationFailed;
}



}  // namespace

int commandSend(const Options& o, const CommandContext& c) {
  return runOperation(o, c, Operation::SendGoods, 0, goodsFrom(o, GoodsUse::Sent, c));
}
int commandDelete(const Options& o, const CommandContext& c) {
  return runOperation(o, c, Operation::DeleteGoods, 0, goodsFrom(o, GoodsUse::Deleted, c));
}
int commandReprice(const Options& o, const CommandContext& c) {
  return runOperation(o, c, Operation::ChangePrices, 0, goodsFrom(o, GoodsUse::Repriced, c));
}
int commandCheck(const Options& o, const CommandContext& c) {
  const std::string what = optionOr(o, "what", "all");
  if (what != "all" && what != "plu") {
    std::fprintf(c.err, "dobhost: --what: expected all or plu\n");
    return kExitUsage;
  }
  return runOperation(o, c, Operation::CheckGoods, what == "plu" ? sprPLUKodPLU : sprPLUWszystko,
                      goodsFrom(o, GoodsUse::Checked, c));
}

int commandImport(const Options& o, const CommandContext& c) {
  ImportSettings settings;
  const std::string mode = optionOr(o, "mode", "both");
  static const std::map<std::string, TRYB_IMPORT_PLU> kModes = {
      {"add", trybImportDodaj}, {"update", trybImportUaktualnij}, {"both", trybImportDodajUaktualnij}};
  if (!kModes.count(mode)) {
    std::fprintf(c.err, "dobhost: --mode: expected add, update or both\n");
    return kExitUsage;
  }
  settings.mode = kModes.at(mode);
  settings.from = cp1250(optionOr(o, "from"));
  settings.to = cp1250(optionOr(o, "to"));
  settings.all = settings.from.empty() && settings.to.empty();
  if (o.count("kinds")) {
    const auto kinds = parseInt(o.at("kinds"));
    if (!kinds || *kinds < 1 || *kinds > 255) {
      std::fprintf(c.err, "dobhost: --kinds: expected a mask 1-255 (1 goods, 2 services, 4 packaging, 8 sets)\n");
      return kExitUsage;
    }
    settings.kinds = static_cast<uint8_t>(*kinds);
  }
  const std::string file = optionOr(o, "goods");
  const FileEncoding encoding = fileEncoding(o);
  const int status = runOperation(o, c, Operation::ImportGoods, 0, [&](Preparation& p, std::string& error) {
    if (file.empty()) return error = "--goods FILE is required", false;
    return p.session.importInto(file, settings, error, encoding);
  });
  return status;
}

int commandSales(const Options& o, const CommandContext& c) {
  const std::string folder = optionOr(o, "out", ".");
  const std::string goods = optionOr(o, "goods");
  const Afterwards afterwards = [&](DriverSession& session) { return sayUnmatchedLines(session.sales(), goods, c); };
  return runOperation(o, c, Operation::ReceiveSales, 0, [&](Preparation& p, std::string& error) {
    DriverSession& session = p.session;
    std::error_code ec;
    // The sales are the business's own: a folder made for them is its owner's alone (mode 0700), and synced into
    // its parent, so that the documents stored there are not lost with the folder's name in a power cut.
    if (!dob::os::createFolderChainDurably(folder, ec)) {
      return error = "the sales folder " + folder + " cannot be made: " + ec.message(), false;
    }
    if (!goods.empty() && !session.salesGoods(goods, error, fileEncoding(o))) return false;
    return session.salesInto(folder, error);
  }, afterwards);
}

int commandCheckGoods(const Options& o, const CommandContext& c) {
  return runOperation(o, c, Operation::CheckGoods, 0, goodsFrom(o, GoodsUse::Checked, c));
}

}  // namespace dob::host::commandline
