// The goods export: the COM thread reads the host's goods kind by kind, checks them and pushes them into the
// pipeline queues while the operation thread writes them into the data file and runs the device program.
#include <chrono>
#include <cstdint>

#include "framework/engine/statuscodes.h"
#include "platform/com/comerror.h"
#include "platform/os/clock.h"
#include "registerserver/core/goods/goodsproducer.h"
#include "registerserver/core/goods/hostgoods.h"
#include "registerserver/server/comdriveruni.h"

using dob::status::kodStatusWykonywanie;
using dob::status::rtcdError;
using dob::status::rtcdInformation;
using dob::status::rtcdWarning;

namespace {

constexpr int32_t kodBrakUsuwaniaTowarow = 0x100000C6;
constexpr int32_t kodBrakZmianyCen = 0x100000C5;
constexpr int32_t kodBrakOpakowan = 0x100000C7;
constexpr int32_t kodBrakTowarow = 0x40000071;
constexpr int32_t kodWczytywanieTowarow = 194;
constexpr uint32_t kPrzerwaMs = 500;

// While records are read one after the other, what the operation stored for the host (status texts, the progress
// bar, a question) and the host's abort flag go both ways at most this often rather than after every record: a
// record is read in tens of microseconds, each replay costs round trips to the host, and a bar moved fifty times a
// second or an abort seen within a fiftieth of a second is all a user can tell.
constexpr auto kReplayWhileReading = std::chrono::milliseconds(20);

// Whether the period since the last replay it allowed has passed (the first time: yes).
class ReplayPace {
 public:
  bool due() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + kReplayWhileReading;
    return true;
  }

 private:
  std::chrono::steady_clock::time_point next_{};
};

// Whether any goods kind of the model carries the field in this operation.
bool anyKindHasField(CConfigUF& config, int32_t operationCode, uint32_t field) {
  for (unsigned char kind : {rodzajTowar, rodzajUsluga, rodzajOpakowanie, rodzajKomplet})
    if (static_cast<uint32_t>(config.PolaRodzajuDlaOperacji(operationCode, kind)) & field) return true;
  return false;
}

}  // namespace

bool CComDriverUni::sprawdzMozliwosciModelu(int32_t operationCode) {
  CConfigUF& config = *Configuration().ConfigUF();
  int32_t refusal = 0;
  if (operationCode == opUsunTowary && !config.CzyUsuwanieTowarow()) refusal = kodBrakUsuwaniaTowarow;
  if (operationCode == opZmienTowary && !config.CzyZmianaCen()) refusal = kodBrakZmianyCen;
  if (refusal == 0) return true;
  Steps().result = rtcdInformation;
  Steps().finalCode = refusal;
  return false;
}

// The sinks the export reads: the goods export always, the price export when the model has prices, the
// department/group interface when it has departments or groups. A missing one is reported before anything
// is read or sent.
bool CComDriverUni::sprawdzWymaganeEksportu(int32_t operationCode) {
  CConfigUF& config = *Configuration().ConfigUF();
  const char* missing = nullptr;
  if (!sinkAs<DobUFPLUExport>(pointPLUExport)) {
    missing = "DobUFPLUExport";
  } else if (!sinkAs<DobUFCenaExport>(pointCenaExport) &&
             (config.MapaCena().Count() > 0 || anyKindHasField(config, operationCode, poleCena))) {
    missing = "DobUFCenaExport";
  } else if (!sinkAs<DobUFDzialGrupa>(pointDzialGrupa) &&
             (config.MapaDzialGrupa().Count() > 0 || anyKindHasField(config, operationCode, poleGrupa))) {
    missing = "DobUFDzialGrupa";
  }
  if (missing == nullptr) return true;
  brakInterfejsu(missing, "przesy\xB3" "ania towar\xF3w");
  return false;
}

void CComDriverUni::EksportTowarow(int32_t operationCode) {
  if (!StartOperation()) return;
  try {
    if (!sprawdzMozliwosciModelu(operationCode) || !sprawdzWymaganeEksportu(operationCode)) {
      FinishOperation();
      return;
    }
    SetOperation(operationCode);
    CPipelineQueues& queues = StepsUni().Queues();
    queues.ResetForOperation(operationCode);
    // The goods records the operation thread takes point at `config`: the thread runs within strumieniujTowary
    // (OperationThreadScope), so it has ended before `config` goes, whatever way the export ends.
    CKonfiguracjaUni config(*Configuration().ConfigUF());
    const dob::unicore::OperationContext context{StatusProxy(), ProgressProxy(), &DialogProxy(), config};
    CPipelineProducer producer(operationCode, context, config, [this] {
      StatusProxy().Flush();
      FlushProgress();
    });
    ComPtr<DobUFPLUExport> goods = sinkAs<DobUFPLUExport>(pointPLUExport);
    producer.PodlaczEksport(goods.get(), sinkAs<DobUFCenaExport>(pointCenaExport).get(),
                            sinkAs<DobUFDzialGrupa>(pointDzialGrupa).get());
    strumieniujTowary(producer, config.Config().CzyIdentOpakowan());
  } catch (...) {
    AbandonOperation();
    throw;
  }
}

// Once the goods are read: waits until the operation thread ends or stores something for the host, at most the
// pause. The results' success reports go on to the host as they come (the thread waits while their queue is full).
void CComDriverUni::czekajNaWatekOperacji() {
  dob::os::AutoResetEvent& changed = StatusProxy().ChangedEvent();
  // The wait takes the signal; the next replay looks for it.
  if (dob::os::waitForAny({&OperationEndSignal(), &changed}, kPrzerwaMs) == WAIT_OBJECT_0 + 1) changed.set();
}

void CComDriverUni::strumieniujTowary(CPipelineProducer& producer, bool packagingAllowed) {
  CPipelineQueues& queues = StepsUni().Queues();
  CUfStatusProxy& status = StatusProxy();
  ComPtr<DobUFPLUExport> host = sinkAs<DobUFPLUExport>(pointPLUExport);
  CHostGoods goods(*host, producer, status);

  auto refusePackaging = [&] {
    const int32_t count = goods.count(rodzajOpakowanie);
    queues.EndOfKind(rodzajOpakowanie);
    status.Niepowodzenie(count);
    ProgressProxy().Rosnij(count);
  };

  if (!packagingAllowed && goods.count(rodzajOpakowanie) != 0) status.KodOpis(kodBrakOpakowan, 0, -1, 0);
  status.KodOperacja(kodWczytywanieTowarow);
  status.KodStatus(kodStatusWykonywanie);
  status.Flush();

  // Start phase: the first valid record of the first kind that has one.
  int position = 1;
  bool startedKind[CPipelineQueues::kQueueCount + 1] = {};
  for (; position <= CPipelineQueues::kQueueCount; ++position) {
    const unsigned char kind = queues.KindAt(position);
    if (kind == rodzajOpakowanie && !packagingAllowed) {
      refusePackaging();
      continue;
    }
    startedKind[position] = true;
    if (!goods.valid(kind, true)) {
      FinishOperation();
      return;
    }
    if (!goods.atEnd(kind)) break;
    queues.EndOfKind(kind);
  }
  if (position > CPipelineQueues::kQueueCount) {
    Steps().result = rtcdWarning;
    Steps().finalCode = kodBrakTowarow;
    FinishOperation();
    return;
  }

  // Stopped and waited for on every way out of this function, before what it reads goes.
  const OperationThreadScope operationThread(*this);
  bool readingStopped = false;
  bool firstRecord = true;
  bool endsSent = false;
  ReplayPace replay;
  while (IsOperationRunning()) {
    const bool reading = !readingStopped && queues.producerMayRead;
    if (!reading || replay.due()) FlushAll();
    if (!reading) {
      czekajNaWatekOperacji();
      continue;
    }
    if (status.CzyKoniec() || status.Przerwij()) {
      if (!endsSent) {
        for (unsigned char kind : {rodzajOpakowanie, rodzajTowar, rodzajUsluga, rodzajKomplet}) queues.EndOfKind(kind);
        endsSent = true;
      }
      czekajNaWatekOperacji();
      continue;
    }
    if (position > CPipelineQueues::kQueueCount) {
      readingStopped = true;
      continue;
    }
    const unsigned char kind = queues.KindAt(position);
    if (kind == rodzajOpakowanie && !packagingAllowed) {
      refusePackaging();
      ++position;
      continue;
    }
    if (!firstRecord) {
      const bool first = !startedKind[position];
      startedKind[position] = true;
      if (!goods.valid(kind, first)) continue;
    }
    if (goods.atEnd(kind)) {
      queues.EndOfKind(kind);
      ++position;
      continue;
    }
    queues.Push(producer.Towar());
    firstRecord = false;
  }
  FlushAll();
  WaitForOperationThread();
  FinishOperation();
}
