/*
 * Drives a register's sales read through the device program under one fault at a time and checks
 * that the host takes every sale exactly once. Sales holds sales as lines keyed by kind, id and
 * sign, read from a result file or from the register, with the set-like operations the checks use.
 * A serial register is a simulator with a journal, and a library register is steered by lines in a
 * fault file; each builds its fault rows from a clean read's exchange, is reset before a run and
 * restored between the two reads. runSalesFaultTable does a clean read, gathers the rows and runs
 * its share of them: reset, inject, first read, restore, second read, then checkRow. runOperation
 * runs the device program through runlimited and parses the report and results it leaves.
 */
#include "plugins/skeleton/tests/salesfaulttable.h"

#include "framework/schemas/salesjournal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <filesystem>
#include <system_error>

#include "devprogram/tests/runner.h"
#include "platform/os/process.h"
#include "plugins/skeleton/saleshandover.h"

namespace salesfaults {

namespace {

// Waits with a time-out last a tenth of their length in these runs: a lost answer costs little, and a simulated
// register answers at once.
constexpr const char* kTimeoutScale = "0.1";
// A late answer comes well after the plug-in stopped waiting for it.
constexpr std::chrono::milliseconds kLate{2000};

// "-12.5" in ten-thousandths.
int64_t decimal(const std::string& text) {
  // Reads an optional minus, the whole part, then at most four decimals, padding short fractions
  // with zeros: "-12.5" gives whole 12 and fraction 5000, so -125000. Digits past the fourth are
  // dropped, and an empty text gives 0.
  bool negative = false;
  size_t at = 0;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    ++at;
  }
  int64_t whole = 0;
  for (; at < text.size() && text[at] != '.'; ++at) whole = whole * 10 + (text[at] - '0');
  int64_t fraction = 0;
  int digits = 0;
  if (at < text.size()) ++at;
  for (; at < text.size() && digits < 4; ++at, ++digits) fraction = fraction * 10 + (text[at] - '0');
  for (; digits < 4; ++digits) fraction *= 10;
  const int64_t value = whole * 10000 + fraction;
  return negative ? -value : value;
}

Sales emptySales() { return {}; }

}  // namespace

// The same operation name the device program's runner uses, so the data file asks for a sales
// read.
const std::string kSalesRead = devprogram_test::operation::kSalesRead;

// ---------------------------------------------------------------------------------------------
// Sales

void Sales::add(char kind, const std::string& id, Amount amount) {
  // A line is negative if either amount is, so a return ("T|5|-") is kept apart from a sale of the
  // same goods ("T|5|+") instead of cancelling it.
  const bool negative = amount.quantity < 0 || amount.value < 0;
  Amount& sum = m_lines[std::string(1, kind) + "|" + id + "|" + (negative ? "-" : "+")];
  sum.quantity += amount.quantity;
  sum.value += amount.value;
  normalise();
}

// Lines that sum to zero are dropped, so two Sales with the same non-zero lines compare equal and
// an all-cancelled Sales is empty.
void Sales::normalise() {
  std::erase_if(m_lines, [](const auto& line) { return line.second == Amount{}; });
}

// Each turnover element of the result file becomes a line; the .at(0) calls throw if an element
// lacks its kind, code, quantity or value.
Sales Sales::fromResults(const std::string& xml) {
  Sales sales;
  for (const std::string& line : elementTexts(xml, "Obr\xf3t")) {
    // An empty kind is taken as 'T'.
    const std::string kind = elementTexts(line, "Typ").at(0);
    sales.add(kind.empty() ? 'T' : kind[0], elementTexts(line, "IdUF").at(0),
              {decimal(elementTexts(line, "Ilo\x9c\xe6").at(0)), decimal(elementTexts(line, "Warto\x9c\xe6").at(0))});
  }
  return sales;
}

// Adds line by line on the shared keys; normalise then drops lines the two cancelled to zero.
Sales Sales::plus(const Sales& other) const {
  Sales sum = *this;
  for (const auto& [key, amount] : other.m_lines) {
    Amount& total = sum.m_lines[key];
    total.quantity += amount.quantity;
    total.value += amount.value;
  }
  sum.normalise();
  return sum;
}

// key[0] is the kind character, because add puts it first in each key.
Sales Sales::onlyKinds(const std::string& kinds) const {
  Sales part;
  for (const auto& [key, amount] : m_lines) {
    if (kinds.find(key[0]) != std::string::npos) part.m_lines[key] = amount;
  }
  return part;
}

Sales Sales::withoutKinds(const std::string& kinds) const {
  Sales part;
  for (const auto& [key, amount] : m_lines) {
    if (kinds.find(key[0]) == std::string::npos) part.m_lines[key] = amount;
  }
  return part;
}

// Matches by key alone and keeps this Sales' amounts, so comparing the result with the other Sales
// shows whether whole lines were handed over.
Sales Sales::onlyLinesOf(const Sales& other) const {
  Sales part;
  for (const auto& [key, amount] : m_lines) {
    if (other.m_lines.count(key) != 0) part.m_lines[key] = amount;
  }
  return part;
}

Sales Sales::withoutLinesOf(const Sales& other) const {
  Sales part;
  for (const auto& [key, amount] : m_lines) {
    if (other.m_lines.count(key) == 0) part.m_lines[key] = amount;
  }
  return part;
}

// Gives e.g. "{ T|5|+:10000/19900 }" for one line of quantity 1 and value 1.99 in ten-thousandths.
std::string Sales::text() const {
  std::string text = "{";
  for (const auto& [key, amount] : m_lines) {
    text += " " + key + ":" + std::to_string(amount.quantity) + "/" + std::to_string(amount.value);
  }
  return text + " }";
}

// Lets gtest print a Sales in a failed comparison.
void PrintTo(const Sales& sales, std::ostream* out) { *out << sales.text(); }

// ---------------------------------------------------------------------------------------------
// Serial registers

void SerialSalesRegister::reset(const TestFolder&) {
  // The old simulator is destroyed before the device it was built on is replaced, so it never
  // holds a reference to a destroyed device.
  m_simulator.reset();
  m_device = makeDevice();
  m_simulator = std::make_unique<dob::sim::Simulator>(*m_device);
  m_simulator->start();
}

void SerialSalesRegister::restore(bool lineCut) {
  // The device takes what the driver wrote before it ended, a cut those bytes bring included.
  m_simulator->waitUntilReceived(std::chrono::seconds(5));
  m_simulator->clearFaults();
  // A late answer leaves before the next read starts, as it would from a register between two reads.
  m_simulator->waitUntilSent(kLate + std::chrono::seconds(5));
  // A new line after a cut, also when the last bytes before it reached the device only after the driver ended
  // (the cut is then where they stopped).
  if (lineCut || m_simulator->lineCut()) m_simulator->restoreLine();
}

// The first four bytes of a frame with digits turned into '#': "12AB" and "34AB" both give "##AB",
// so frames differing only in numbers count as one kind when sampling.
std::string SerialSalesRegister::frameKind(const std::vector<uint8_t>& bytes) const {
  std::string kind;
  for (size_t at = 0; at < bytes.size() && at < 4; ++at) {
    const char byte = static_cast<char>(bytes[at]);
    kind += std::isdigit(static_cast<unsigned char>(byte)) ? '#' : byte;
  }
  return kind;
}

// The rows come from the clean read's exchange: the journal of every frame and the number of
// replies the simulator sent.
std::vector<FaultRow> SerialSalesRegister::faultRows() {
  const auto entries = m_simulator->journal().entries();
  const size_t answers = m_simulator->replyCount();
  // The kind of each answer, where the journal holds them one by one (an answer joined to the next one it came
  // with is not told apart; those rows are sampled by their place alone).
  std::vector<std::string> answerKinds;
  for (const auto& entry : entries) {
    if (entry.direction == dob::sim::Journal::Direction::sent) answerKinds.push_back("answer " + frameKind(entry.bytes));
  }
  // When the journal holds as many sent frames as replies, an answer's kind is its frame's kind;
  // otherwise the label is "answer 1" for every third answer and "answer 0" for the rest.
  const auto answerKind = [&](size_t answer) {
    return answerKinds.size() == answers ? answerKinds[answer - 1] : "answer " + std::to_string(answer % 3 == 0);
  };
  std::vector<FaultRow> rows;
  // A lost answer for every reply of the clean read.
  for (size_t answer = 1; answer <= answers; ++answer) {
    rows.push_back({"answer " + std::to_string(answer) + " lost",
                    [this, answer] { line().faultReply(answer, dob::sim::Fault::silence()); }, false, false,
                    "answer lost", answerKind(answer)});
  }
  // A late answer only for the last two replies (all of them when there are at most two): with
  // five replies, answers 4 and 5.
  for (size_t answer = answers > 2 ? answers - 1 : 1; answer <= answers; ++answer) {
    rows.push_back({"answer " + std::to_string(answer) + " late",
                    [this, answer] { line().faultReply(answer, dob::sim::Fault::delayBy(kLate)); }, false, false,
                    "answer late", answerKind(answer)});
  }
  // Running totals of bytes in each direction, so a cut is placed by its position in the whole
  // exchange.
  size_t received = 0;
  size_t sent = 0;
  for (const auto& entry : entries) {
    const size_t length = entry.bytes.size();
    const std::string kind = frameKind(entry.bytes);
    if (entry.direction == dob::sim::Journal::Direction::received) {
      if (length >= 3) {
        // A cut halfway into each received frame of at least three bytes: after 10 bytes already
        // received, a 7-byte frame is cut after byte 13.
        const size_t inside = received + length / 2;
        rows.push_back({"line cut inside a frame, after byte " + std::to_string(inside) + " received",
                        [this, inside] { line().cutLineAfterReceived(inside); }, false, true, "cut inside", kind});
      }
      received += length;
      rows.push_back({"line cut after byte " + std::to_string(received) + " received, the end of a frame",
                      [this, received] { line().cutLineAfterReceived(received); }, false, true, "cut after frame",
                      kind});
    } else {
      // Sent answers are only cut at their end.
      sent += length;
      rows.push_back({"line cut after byte " + std::to_string(sent) + " sent, the end of an answer",
                      [this, sent] { line().cutLineAfterSent(sent); }, false, true, "cut after answer", kind});
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Registers behind a library stand-in

void LibrarySalesRegister::reset(const TestFolder& folder) {
  // The folder is kept for folder(), which restore and the injected rows use after this call.
  m_folder = &folder;
  stock(folder);
}

// Removing the fault file ends every injected fault; a missing file is no error.
void LibrarySalesRegister::restore(bool) {
  std::error_code ignored;
  std::filesystem::remove(folder() / faultFile(), ignored);  // the line works again
}

// Two rows for each library call of the clean read, numbered per function: the second call of a
// function is its call 2.
std::vector<FaultRow> LibrarySalesRegister::faultRows() {
  std::vector<FaultRow> rows;
  std::map<std::string, size_t> counts;
  const auto hex = [](uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", status);
    return std::string(text);
  };
  for (const std::string& function : calls(folder())) {
    const size_t call = ++counts[function];
    const std::string which = function + " " + std::to_string(call);
    for (const bool lose : {true, false}) {
      // A fault line holds the action, the function, its call number and a status in hex, e.g.
      // "cut F 2 FF".
      const std::string line = (lose ? "lose " : "cut ") + which + " " + hex(lose ? lostStatus() : cutStatus()) + "\n";
      rows.push_back({(lose ? "the answer to " : "the line cut at ") + function + " (call " + std::to_string(call) + ")",
                      [this, line] {
                        const std::string before = folder().read(faultFile());
                        folder().write(faultFile(), before + line);
                      },
                      false, !lose, lose ? "answer lost" : "line cut", function});
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Runs

Run runOperation(SalesRegister& reg, const TestFolder& folder, const std::string& operation,
                 std::optional<uint64_t> fileSizeLimit) {
  // Results and report of an earlier run are removed so a run that writes neither is not read as
  // if it had.
  std::error_code ignored;
  std::filesystem::remove(folder / "raport.xml", ignored);
  std::filesystem::remove(folder / "prog_kom.xml", ignored);
  // The data file asks for the operation on the register's model.
  folder.write("ster_uni.xml", devprogram_test::dataFile(operation, "", reg.model()));
  reg.prepare(folder);
  // The registry of the run lies in its data folder, so that no run touches another's.
  std::vector<std::string> arguments{"--env", "DOB_SLEEP_SCALE=0.01", "--env",
                                     std::string("DOB_TIMEOUT_SCALE=") + kTimeoutScale, "--env",
                                     "DOBMAR_REGISTRY=" + (folder / "registry.db").string()};
  // The limit is passed to runlimited, which makes writes past it fail instead of ending the
  // device program.
  if (fileSizeLimit) {
    arguments.push_back("--file-size-limit");
    arguments.push_back(std::to_string(*fileSizeLimit));
  }
  // The device program is runlimited's PROGRAM; it gets an empty first argument.
  arguments.push_back((devprogram_test::kStage / "devbase.exe").string());
  arguments.push_back("");
  // The last argument 0 keeps any setting already in the environment; a sanitizer's failure then
  // exits 86, outside the 0 and 1 accepted below.
  setenv("ASAN_OPTIONS", "exitcode=86", 0);
  std::error_code error;
  // Runs in the data folder, so the device program reads and writes its files there.
  const auto code = dob::os::runProcess({DOB_RUNLIMITED_PATH, arguments, folder.path()}, error);
  EXPECT_TRUE(code == 0 || code == 1) << "exit code " << code.value_or(-1) << " " << error.message();
  Run run;
  const std::string report = folder.read("raport.xml");
  run.results = folder.read("prog_kom.xml");
  // Messages are the text elements before the status block; the status's type and text come from
  // the block after it.
  const size_t status = report.find("<Status>");
  run.messages = elementTexts(report.substr(0, status), "Tre\x9c\xe6");
  // A report without a status block is recorded as "(none)", which checkRow counts as a failure.
  if (status == std::string::npos) {
    run.statusType = "(none)";
  } else {
    const std::string block = report.substr(status);
    run.statusType = elementTexts(block, "Typ").at(0);
    const auto text = elementTexts(block, "Tre\x9c\xe6");
    run.statusText = text.empty() ? "" : text[0];
  }
  return run;
}

// A clean run in a scratch folder measures the result file; the real run may then write three
// bytes fewer, so the result file cannot be completed.
Run runWithResultFileFailing(SalesRegister& reg, const TestFolder& folder) {
  size_t resultBytes = 0;
  {
    TestFolder scratch;
    reg.reset(scratch);
    resultBytes = runOperation(reg, scratch, kSalesRead).results.size();
  }
  reg.reset(folder);
  return runOperation(reg, folder, kSalesRead, resultBytes - 3);
}

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Gives e.g. E "text"; messages: [first] [second], for the traces of failed checks.
std::string described(const Run& run) {
  std::string text = run.statusType + " \"" + run.statusText + "\"; messages:";
  for (const std::string& message : run.messages) text += " [" + message + "]";
  return text;
}

// The checks of one row, given the register's sales before, after the faulty read and after the second read.
void checkRow(const std::string& clearedByReport, const Sales& original, const Run& first, const Sales& afterFirst,
              const Run& second, const Sales& afterSecond, bool reportRun) {
  // A read that handed nothing over counts as no sales taken by the host.
  const Sales host1 = first.taken() ? Sales::fromResults(first.results) : emptySales();
  const Sales host2 = second.taken() ? Sales::fromResults(second.results) : emptySales();
  const std::string& byReport = clearedByReport;
  SCOPED_TRACE("first read: " + described(first) + "\nsecond read: " + described(second));
  // A sale the first read handed over must not come again in the second, and one it kept must come
  // in the second.
  EXPECT_EQ(host1.plus(host2), original) << "the host must take every sale exactly once";
  EXPECT_TRUE(second.taken()) << "a clean second read";
  // After the second read the register holds only the kinds it clears by its own report, or
  // nothing when that report was run.
  EXPECT_EQ(afterSecond, reportRun ? Sales() : original.onlyKinds(byReport))
      << "the second read leaves only what the register clears by its own report";
  const Sales clearable = original.withoutKinds(byReport);
  // "E" means nothing was cleared and the status text ends with the kept-sales text.
  if (first.statusType == "E") {
    EXPECT_EQ(afterFirst, original) << "\"E\": the register's counters stay as they were";
    EXPECT_TRUE(endsWith(first.statusText, dob::plugin::kSalesKeptText));
  } else if (first.statusType == "OK") {
    EXPECT_EQ(host1, original);
    EXPECT_TRUE(afterFirst.withoutKinds(byReport).empty()) << "\"OK\": everything cleared";
    EXPECT_EQ(first.statusText, dob::plugin::kSalesClearedText);
  } else if (first.statusType == "I" ||
             (first.statusType == "W" && !contains(first.statusText, dob::plugin::kSalesClearingUnknownText))) {
    // "I": cleared, with sales of a kind the register clears by its own report; "W": part of the sales stayed.
    EXPECT_EQ(host1.withoutKinds(byReport).plus(afterFirst.withoutKinds(byReport)), clearable)
        << "\"I\"/\"W\": what was handed over left the register, the rest stayed";
    EXPECT_EQ(host1.onlyKinds(byReport), original.onlyKinds(byReport));
    const bool partly = contains(first.statusText, "Nie wszystkie liczniki sprzeda\xbfy zosta\xb3y wyzerowane");
    const bool report = !byReport.empty() && contains(first.statusText, dob::plugin::kSalesClearedText);
    EXPECT_TRUE(partly || report) << first.statusText;
  } else if (first.statusType == "W") {
    // Every line handed over goes whole, its clearing unsettled; a line not handed over stayed in the register.
    EXPECT_EQ(host1, original.onlyLinesOf(host1)) << "\"W\": what is handed over goes whole";
    EXPECT_EQ(afterFirst.withoutLinesOf(host1).withoutKinds(byReport),
              original.withoutLinesOf(host1).withoutKinds(byReport))
        << "\"W\": what is not handed over stays in the register";
    EXPECT_TRUE(contains(first.statusText, dob::plugin::kSalesClearingUnknownText)) << first.statusText;
  } else {
    // Any other status type fails the row.
    ADD_FAILURE() << "status " << first.statusType;
  }
}

}  // namespace

// Set DOB_FAULT_TABLE=sample to run a sample of the rows.
bool sampleOnly() {
  const char* setting = std::getenv("DOB_FAULT_TABLE");
  return setting != nullptr && std::string(setting) == "sample";
}

// Keeps rows with no fault name, the first row of each fault and frame kind, and the last row of
// each fault: of three "answer lost" rows of kinds A, A and B, the first and third stay.
std::vector<FaultRow> sampledRows(std::vector<FaultRow> rows) {
  std::map<std::string, size_t> lastOfFault;
  for (size_t row = 0; row < rows.size(); ++row) lastOfFault[rows[row].fault] = row;
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<FaultRow> sample;
  for (size_t row = 0; row < rows.size(); ++row) {
    const FaultRow& candidate = rows[row];
    const bool firstOnItsKind = seen.insert({candidate.fault, candidate.frameKind}).second;
    if (candidate.fault.empty() || firstOnItsKind || lastOfFault[candidate.fault] == row) {
      sample.push_back(candidate);
    }
  }
  return sample;
}

// Runs rows part, part + parts, part + 2·parts and so on: part 1 of 3 runs rows 1, 4, 7.
void runSalesFaultTable(SalesRegister& reg, int part, int parts) {
  const std::string byReport = reg.clearedByReport();
  // A clean read: everything over, and what it exchanged gives the rows.
  size_t resultBytes = 0;
  std::vector<FaultRow> rows;
  Sales original;
  {
    TestFolder folder;
    reg.reset(folder);
    original = reg.sales();
    // A register without sales would let every check pass without a sale moving.
    ASSERT_FALSE(original.empty());
    const Run clean = runOperation(reg, folder, kSalesRead);
    ASSERT_TRUE(clean.taken()) << described(clean);
    ASSERT_EQ(Sales::fromResults(clean.results), original);
    // The clean read clears everything except the kinds the register clears by its own report.
    ASSERT_EQ(reg.sales(), original.onlyKinds(byReport));
    // The row of the result file that fails to close limits the size of every file the device program writes:
    // the register's sales must make the result file larger than the report of that run.
    resultBytes = clean.results.size();
    // Taken after the clean read, because the rows are built from what that read exchanged.
    rows = reg.faultRows();
  }
  // The register's refusals join the rows before sampling.
  for (FaultRow& refusal : reg.refusals()) rows.push_back(std::move(refusal));
  // No injection: the fault is the file-size limit set at the first read.
  rows.push_back({"the result file fails to close", [] {}, true});
  if (sampleOnly()) rows = sampledRows(std::move(rows));
  if (std::getenv("DOB_SALES_TABLE_TRACE") != nullptr) std::cerr << rows.size() << " rows\n";

  // Each row gets a fresh folder and a reset register, so no row sees another's faults or files.
  for (size_t index = static_cast<size_t>(part); index < rows.size(); index += static_cast<size_t>(parts)) {
    const FaultRow& row = rows[index];
    SCOPED_TRACE(row.name);
    TestFolder folder;
    reg.reset(folder);
    // The fault is injected before the read, so it hits the exchange the clean read had.
    row.inject();
    const Run first = runOperation(reg, folder, kSalesRead,
                                   row.failClose ? std::optional<uint64_t>(resultBytes - 3) : std::nullopt);
    const Sales afterFirst = reg.sales();
    // The driver takes the results of a read that handed sales over, and with them retires its clearing journal.
    if (first.taken()) std::filesystem::remove(folder / dob::schemas::sales::kJournalFile);
    reg.restore(row.cutsLine);
    // The own-report run counts only when the first read handed over report-cleared kinds and the
    // register then ran that report.
    const bool reportRun = first.taken() && !Sales::fromResults(first.results).onlyKinds(byReport).empty() &&
                           reg.runOwnReport();
    const Run second = runOperation(reg, folder, kSalesRead);
    // A register that clears as it reads has already cleared when the result file fails, so the
    // row is checked by the journal and the second read instead of checkRow.
    if (row.failClose && reg.clearsAsItReads()) {
      // What the read cleared waits in its clearing journal: the next read hands it over.
      EXPECT_EQ(first.statusType, "E");
      EXPECT_TRUE(contains(first.statusText, dob::schemas::sales::kJournalFile)) << first.statusText;
      EXPECT_EQ(Sales::fromResults(second.results), original) << "the second read hands every sale over once";
      continue;
    }
    checkRow(byReport, original, first, afterFirst, second, reg.sales(), reportRun);
    if (std::getenv("DOB_SALES_TABLE_TRACE") != nullptr) {
      std::cerr << row.name << ": " << described(first) << " / " << second.statusType << "\n";
    }
    // Checked after checkRow, so a wrong status also shows that row's other failures.
    if (row.failClose) {
      EXPECT_EQ(first.statusType, "E") << "a result file that cannot be closed clears nothing (a report without its "
                                          "status: the register's sales make too small a result file for the row)";
    }
  }
}

}  // namespace salesfaults
