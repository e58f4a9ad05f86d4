// Reads a STER_UNI.XML of 100,000 goods records through devbase's reader and, in the same run,
// through Expat alone with empty handlers. Reports the time ratio (counter "ratio_to_expat") and
// the heap held per goods record after the read (counter "heap_bytes_per_record").
// BM_SendWalk walks the list as a goods send does (packages first, each record's unique-name check, a second walk
// for linked codes, a lookup by PLU code) at 10,000 and 100,000 goods: counter "us_per_goods"; the ratio of the two
// is the list's growth per goods (1.00: flat).
//
//   build/<dir>/bench/devbase/devbase_bench
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "devbase/errors.h"
#include "devbase/sterunixml.h"
#include "platform/text/codepage.h"

namespace {

constexpr int kGoods = 100000;

class DataFolder {
public:
  explicit DataFolder(int count = kGoods) {
    std::string pattern = (std::filesystem::temp_directory_path() / "devbase-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    m_path = pattern;
    std::ofstream out(m_path / "ster_uni.xml", std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n"
           "<Dane operacja=\"Przesy\xb3" "anieTowar\xf3w\" idModelu=\"devbase_TEST\" idTowaru=\"KodPLU\" "
           "xmlns=\"http://www.dobmar.pl/UF/Dane.xsd\">\r\n";
    for (int i = 1; i <= count; ++i) {
      out << "<Towar><Id>" << i << "</Id><Ty>T</Ty><KP>" << (i % 999999 + 1) << "</KP><KK>590" << 1000000000 + i
          << "</KK><Na>Towar numer " << i << " \xbf\xf3\xb3ty</Na><Ce>" << i % 1000 << ".99</Ce><Ce id=\"2\">"
          << i % 100 << ".5</Ce><Va>1</Va><Gr>" << i % 10 << "</Gr><JM>1</JM><W\xb3 id=\"1\">x</W\xb3></Towar>\r\n";
    }
    out << "</Dane>\r\n";
  }
  ~DataFolder() { std::filesystem::remove_all(m_path); }
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path file() const { return m_path / "ster_uni.xml"; }

private:
  std::filesystem::path m_path;
};

const DataFolder& folder() {
  static const DataFolder data;
  return data;
}

const DataFolder& smallFolder() {
  static const DataFolder data(kGoods / 10);
  return data;
}

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}
int XMLCALL windows1250(void*, const XML_Char*, XML_Encoding* info) {
  for (int b = 0; b < 256; ++b) info->map[b] = dob::text::cp1250ToUnicode(static_cast<unsigned char>(b));
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// Expat alone: the same file, the same 8192-byte blocks, empty handlers.
void parseWithExpatOnly() {
  std::FILE* file = std::fopen(folder().file().c_str(), "rb");
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetElementHandler(parser, noStart, noEnd);
  XML_SetCharacterDataHandler(parser, noText);
  XML_SetUnknownEncodingHandler(parser, windows1250, nullptr);
  char block[8192];
  for (;;) {
    const size_t n = std::fread(block, 1, sizeof block, file);
    const bool last = n < sizeof block;
    if (XML_Parse(parser, block, static_cast<int>(n), last) == XML_STATUS_ERROR) {
      std::fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      std::abort();
    }
    if (last) break;
  }
  XML_ParserFree(parser);
  std::fclose(file);
}

void readWithDevbase() {
  ErrorSetRaport(nullptr);
  ClearError("");
  CSterUniXml reader;
  if (reader.readHeader(folder().path()) != 0) {
    std::fprintf(stderr, "devbase: %s\n", GetErrorMsg());
    std::abort();
  }
  benchmark::DoNotOptimize(reader.IleTow());
}

double secondsOf(void (*work)()) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bestOf3(void (*work)()) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) best = std::min(best, secondsOf(work));
  return best;
}

void BM_ExpatOnly(benchmark::State& state) {
  folder();
  for (auto _ : state) parseWithExpatOnly();
  state.counters["records"] = kGoods;
}

void BM_DevbaseReader(benchmark::State& state) {
  folder();
  const double expat = bestOf3(parseWithExpatOnly);
  const double devbase = bestOf3(readWithDevbase);
  for (auto _ : state) readWithDevbase();
  state.counters["ratio_to_expat"] = devbase / expat;

  // Heap held by the goods list after the read.
  ErrorSetRaport(nullptr);
  ClearError("");
  const size_t before = mallinfo2().uordblks;
  {
    CSterUniXml reader;
    reader.readHeader(folder().path());
    const size_t after = mallinfo2().uordblks;
    state.counters["heap_bytes_per_record"] = static_cast<double>(after - before) / kGoods;
  }
}

// What a goods send asks of the list, per goods record.
void sendWalk(const DataFolder& data, benchmark::State& state) {
  ErrorSetRaport(nullptr);
  ClearError("");
  CSterUniXml list;
  if (list.readHeader(data.path()) != 0) std::abort();
  const auto start = std::chrono::steady_clock::now();
  list.SetUnikNazwRule(UniRemoveChars, " ");
  list.TwIterReset(SortNone, '2');
  uint32_t unique = 0;
  while (!list.TwIterEmpty()) {
    const CTowar& towar = list.TwIterGetNext();
    unique += list.SprawdzUnikNazw(towar.Na(), towar.Id()) == 0 ? 1 : 0;
  }
  list.TwIterReset(SortNone, ' ');
  while (!list.TwIterEmpty()) benchmark::DoNotOptimize(list.TwIterGetNext().KK().size());
  list.SetSortType(SortKP);
  CTowar probe;
  for (uint32_t kp = 1; kp <= list.IleTow(); kp += 7) {
    probe.KP() = kp;
    benchmark::DoNotOptimize(list.SearchTowar(probe));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["us_per_goods"] = seconds * 1e6 / list.IleTow();
  state.counters["unique"] = unique;
}

void BM_SendWalk10k(benchmark::State& state) {
  for (auto _ : state) sendWalk(smallFolder(), state);
}
void BM_SendWalk100k(benchmark::State& state) {
  for (auto _ : state) sendWalk(folder(), state);
}

BENCHMARK(BM_SendWalk10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SendWalk100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpatOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevbaseReader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
