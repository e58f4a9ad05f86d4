// Running the device program: the program path, the run in the data folder and the wait, which a host
// abort ends.
#include <signal.h>
#include <filesystem>
#include <system_error>

#include "framework/util/textpath.h"
#include "platform/os/faultpoint.h"
#include "platform/os/process.h"
#include "platform/text/format.h"
#include "registerserver/core/exchangefiles.h"
#include "registerserver/core/resultswatch.h"
#include "registerserver/core/transmisjaxml.h"

using dob::status::rtcdAborted;
using dob::status::rtcdError;

namespace {

constexpr const char* kTransmisja = "Transmisja...";
constexpr const char* kWykonywanie = "...";
constexpr unsigned kBrakPliku = 5062;
constexpr const char* kBrakPlikuTekst = "Brak pliku \"%s\"";
constexpr int32_t kBrakPlikuKod = static_cast<int32_t>(0x8000003Eu);
constexpr unsigned kBladPliku = 5063;
constexpr const char* kBladPlikuTekst = "B\xb3\xb9" "d w pliku \"%s\"";
constexpr int32_t kBladPlikuKod = static_cast<int32_t>(0x8000003Fu);

// Asks a device program to stop and waits for its end. It is never killed: it stops where its work allows (a goods
// list at the goods it has reached), and what it has begun in the device (a register clearing its sales) it
// finishes; every exchange with a device has its own time-out, so the wait has an end.
void stopProgram(dob::os::ChildProcess& child) {
  ::kill(child.pid(), SIGTERM);
  child.wait();
}

}  // namespace

std::string CTransmisjaXml::sciezkaProgramu() const {
  const std::string program = config().PlikExe();
  if (!getFolderPart(program).empty()) return program;
  std::string folder = config().KatalogSterownika();
  return addBackslash(folder) + "Uni/" + program;
}

bool CTransmisjaXml::CzyPlikIstnieje(const std::string& name, bool report, bool inDataFolder) {
  bool exists = false;
  if (inDataFolder) {
    exists = dob::unicore::findExchangeFile(katalogDanych(), name).has_value();
  } else {
    std::error_code error;
    exists = std::filesystem::is_regular_file(dob::util::toFileSystemPath(name), error);
  }
  if (!exists && report) {
    const std::string format = tekst(kBrakPliku, kBrakPlikuTekst);
    m_ctx.status.Opis(dob::text::format(format.c_str(), name.c_str()), kBrakPlikuKod, 0, -1, 0);
    m_ctx.status.Typ(rtcdError);
  }
  return exists;
}

void CTransmisjaXml::BladPliku(const std::string& fileName) {
  const std::string format = tekst(kBladPliku, kBladPlikuTekst);
  m_ctx.status.Opis(dob::text::format(format.c_str(), fileName.c_str()), kBladPlikuKod, 0, -1, 0);
  const std::string detail = config().OstatniBlad();
  if (!detail.empty()) {
    uint32_t code = static_cast<uint32_t>(config().KodOstatniegoBledu());
    if (code < 0x10000000u) code |= 0x80000000u;
    m_ctx.status.Opis(detail, static_cast<int32_t>(code), 0, -1, 0);
  }
  m_ctx.status.Typ(rtcdError);
}

bool CTransmisjaXml::UruchomProgram(bool withReport) {
  Wynik() = rtcdError;
  if (!Zakoncz()) return false;
  const std::string program = sciezkaProgramu();
  if (!CzyPlikIstnieje(program, true, false)) return false;
  m_ctx.status.Status(std::string(kTransmisja));
  m_ctx.progress.Inicjuj();
  const bool finished = uruchomIZaczekaj(program);
  m_ctx.progress.Dopelnij();
  m_ctx.status.Status(std::string(kWykonywanie));
  if (!finished) return false;
  if (withReport) {
    const unsigned char result = CzytajRaport();
    if (dob::status::failedOrAborted(result)) return false;
  }
  return true;
}

// Starts the program with the data folder as its working folder and waits for its end. The exit code is not
// examined: raport.xml tells the outcome. False when it could not start (reported, result 128) or when the
// host asked to abort while it ran (the program is asked to stop and has ended, result 4). An abort request that already stood
// when the program started (a batch closed because of it, so that the goods written so far still reach the
// device) lets the program finish.
bool CTransmisjaXml::uruchomIZaczekaj(const std::string& program) {
  dob::os::ProcessOptions options;
  options.program = dob::util::toFileSystemPath(program);
  options.arguments = {config().ParametrModelu()};
  options.workingFolder = dob::util::toFileSystemPath(katalogDanych());
  // The device program holds the device with this operation: should the driver die, nobody touches the device or
  // its data folder until the program has ended too, and the next operation finds what it left.
  options.inheritedDescriptors = {m_blokada.descriptor()};
  // Nothing but the program itself ends its run: a terminal's Ctrl-C meant for the host (an in-process driver's
  // device program would otherwise be of the host's process group), or the death of the host or of this driver,
  // never cuts it short in the middle of what it does in the device (a register clearing its sales).
  options.ownSession = true;
  dob::os::ChildProcess child;
  std::error_code error;
  if (!child.start(options, error)) {
    const std::string format = tekst(kBladPliku, kBladPlikuTekst);
    m_ctx.status.Opis(dob::text::format(format.c_str(), program.c_str()) + ": " + error.message(), kBladPlikuKod,
                      0, -1, 0);
    m_ctx.status.Typ(rtcdError);
    return false;
  }
  dob::os::faultPoint("driver:program-started");
  const bool abortStanding = m_ctx.status.Przerwij();
  // The goods handed over move the progress as the program confirms them.
  dob::unicore::ResultsWatch results(katalogDanych());
  int32_t confirmed = 0;
  if (m_liczbaTowarow > 0) m_ctx.progress.Ostatni(m_liczbaTowarow);
  while (child.isRunning()) {
    if (m_liczbaTowarow > 0 && results.count() != confirmed) m_ctx.progress.UstawNa(confirmed = results.count());
    if (!abortStanding && m_ctx.status.Przerwij()) {
      stopProgram(child);
      Wynik() = rtcdAborted;
      m_ctx.status.Typ(rtcdAborted);
      return false;
    }
    // Ends when the program does, or after the period, to look at the abort and the progress again.
    child.waitFor(std::chrono::milliseconds(kOkresSprawdzaniaMs));
  }
  m_kodWyjscia = child.exitCode();
  dob::os::faultPoint("driver:program-ended");
  return true;
}
