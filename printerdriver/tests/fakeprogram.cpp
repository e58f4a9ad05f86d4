// A device program for the driver's tests. It runs in the data folder, appends the data file it was given to
// runs.log ("=== <argument 1>", the file's bytes, then "--- prog_kom.cfg: " and the device's record it found, or
// "--- no prog_kom.cfg") and leaves a raport.xml as its settings say: the lines "key=value" of the device's record
// (prog_kom.cfg), then those of fake.cfg, which the test writes into the data folder:
//   status=OK|I|W|E|C   [OK] the report's final status type
//   text=...            []   the final status text
//   message=...         []   one warning message
//   report=0            [1]  leave no raport.xml at all
//   newrecord=a=1;b=2   []   "Konfiguracja" writes these lines (';' between them) as the device's new record
//   journal=s1,s2       []   a print appends these states to the receipt journal (paragon.stan), as a printer
//                            plug-in records a receipt's steps
//   resolve=state       []   any run appends the state to a journal whose last state is unresolved (druk or
//                            zaplata), as a printer plug-in resolves it when it is loaded
// When a file "hold" exists, it names a FIFO: the file is removed and the program reads the FIFO until its end
// before it writes the report, so that a test decides when the run ends.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::string readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void readSettings(const std::string& text, std::map<std::string, std::string>& values) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

std::map<std::string, std::string> settings(const std::string& record) {
  std::map<std::string, std::string> values;
  readSettings(record, values);
  readSettings(readFile("fake.cfg"), values);
  return values;
}

void holdIfAsked() {
  const std::string fifo = readFile("hold");
  if (fifo.empty()) return;
  ::unlink("hold");
  const int fd = ::open(fifo.c_str(), O_RDONLY);
  if (fd < 0) return;
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
}

// The operacja attribute of the data file, as its bytes stand.
std::string operation(const std::string& data) {
  const std::string key = "operacja=\"";
  const size_t at = data.find(key);
  if (at == std::string::npos) return "SprawdzeniePo\xB3\xB9" "czenia";
  const size_t end = data.find('"', at + key.size());
  return data.substr(at + key.size(), end - at - key.size());
}

// Appends states ("a,b") to the receipt journal, one line each.
void appendStates(const std::string& states) {
  std::ofstream journal("paragon.stan", std::ios::binary | std::ios::app);
  std::istringstream list(states);
  for (std::string state; std::getline(list, state, ',');) journal << state << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = readFile("ster_uni.xml");
  {
    std::ofstream log("runs.log", std::ios::binary | std::ios::app);
    log << "=== " << (argc > 1 ? argv[1] : "") << "\n" << data << "\n";
  }
  holdIfAsked();
  // The record is read once the run goes on, as a plug-in reads it when it is loaded.
  const bool hasRecord = ::access("prog_kom.cfg", F_OK) == 0;
  const std::string record = readFile("prog_kom.cfg");
  {
    std::ofstream log("runs.log", std::ios::binary | std::ios::app);
    if (hasRecord) {
      std::string line = record;
      for (char& c : line) c = c == '\n' ? ';' : c;
      log << "--- prog_kom.cfg: " << line << "\n";
    } else {
      log << "--- no prog_kom.cfg\n";
    }
  }
  auto values = settings(record);
  const std::string journal = readFile("paragon.stan");
  const size_t lastLine = journal.rfind('\n', journal.size() < 2 ? 0 : journal.size() - 2);
  const std::string last = journal.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
  if (!values["resolve"].empty() && (last == "druk\n" || last == "zaplata\n")) appendStates(values["resolve"]);
  if (operation(data) == "WydrukFiskalny" && !values["journal"].empty()) appendStates(values["journal"]);
  if (values["report"] == "0") return 0;
  const std::string status = values.count("status") ? values["status"] : "OK";
  std::string op = operation(data);
  if (op == "Konfiguracja" && values.count("newrecord") != 0) {
    std::string lines = values["newrecord"];
    for (char& c : lines) c = c == ';' ? '\n' : c;
    std::ofstream("prog_kom.cfg", std::ios::binary | std::ios::trunc) << lines << "\n";
  }
  if (op.empty()) op = "InicjalizacjaSterownika";
  std::ofstream report("raport.xml", std::ios::binary);
  report << "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<Raport xmlns=\"http://www.dobmar.pl/UF/Raport.xsd\""
         << " operacja=\"" << op << "\">";
  if (!values["message"].empty())
    report << "<Komunikat><Typ>W</Typ><Tre\x9c\xe6>" << values["message"] << "</Tre\x9c\xe6></Komunikat>";
  report << "<Status><Typ>" << status << "</Typ>";
  if (!values["text"].empty()) report << "<Tre\x9c\xe6>" << values["text"] << "</Tre\x9c\xe6>";
  report << "</Status></Raport>\r\n";
  return 0;
}
