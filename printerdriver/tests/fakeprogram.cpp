// A device program for the driver's tests. It runs in the data folder, appends the data file it was given to
// runs.log ("=== <argument 1>" and the file's bytes) and leaves a raport.xml as fake.cfg there says:
//   status=OK|I|W|E|C   [OK] the report's final status type
//   text=...            []   the final status text
//   message=...         []   one warning message
//   report=0            [1]  leave no raport.xml at all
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

std::map<std::string, std::string> settings() {
  std::map<std::string, std::string> values;
  std::ifstream in("fake.cfg");
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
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

}  // namespace

int main(int argc, char** argv) {
  const std::string data = readFile("ster_uni.xml");
  {
    std::ofstream log("runs.log", std::ios::binary | std::ios::app);
    log << "=== " << (argc > 1 ? argv[1] : "") << "\n" << data << "\n";
  }
  holdIfAsked();
  auto values = settings();
  if (values["report"] == "0") return 0;
  const std::string status = values.count("status") ? values["status"] : "OK";
  std::string op = operation(data);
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
