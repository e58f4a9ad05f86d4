// The stand-in libraries as a caller sees them: loaded from the device program's folder, run in a data folder,
// and what they do beyond what the POSNET plug-in's own tests reach; and the sim-posnet program.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/process.h"
#include "plugins/posnet/libhlapi.h"
#include "simulators/posnet/register.h"
#include "simulators/posnet/session.h"

namespace dob::sim::posnet {
namespace {

// The folder holding the built libraries and the sim-posnet program, supplied by the build.
const std::filesystem::path kStage = DOB_UNI_STAGE_DIR;

// Returns the whole file as bytes, or an empty string when the file cannot be opened.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every test runs with a fresh temporary folder as the working directory. The libraries keep their
// state, script and journal files there, and open() writes the state file into it before opening a
// device.
class StandinTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "posnet-standin-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so the created name is read back from
    // pattern.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder);
    // Both libraries are loaded with RTLD_LOCAL, so their symbols are not global and fn looks each
    // one up explicitly.
    m_transport = ::dlopen((kStage / "libposnet.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    m_commands = ::dlopen((kStage / "libhlapi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_transport, nullptr) << ::dlerror();
    ASSERT_NE(m_commands, nullptr) << ::dlerror();
  }
  // The libraries are closed and the previous working directory is restored before the folder is
  // removed, so the directory being deleted is not the current one.
  void TearDown() override {
    if (m_commands != nullptr) ::dlclose(m_commands);
    if (m_transport != nullptr) ::dlclose(m_transport);
    std::filesystem::current_path(m_previous);
    std::filesystem::remove_all(m_folder);
  }

  // Looks a name up in the transport library first, then in the command library. A missing symbol
  // fails the test and returns null.
  template <typename Function>
  Function* fn(const char* name) {
    void* symbol = ::dlsym(m_transport, name);
    if (symbol == nullptr) symbol = ::dlsym(m_commands, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Function*>(symbol);
  }
// The function type comes from the header declaration, so every call through DOB_FN is checked
// against the declared prototype.
#define DOB_FN(name) fn<decltype(::name)>(#name)

  // An Ethernet device opened on the register `reg`.
  POSNET_DEVICE open(const PosnetRegister& reg) {
    // The state file must exist before POS_OpenDevice, which reads it. An empty register is saved
    // as well, to give a known start.
    std::ofstream(m_folder / kStateFileName, std::ios::binary) << reg.save();
    m_handle = DOB_FN(POS_CreateDeviceHandle)(POSNET_INTERFACE_ETHERNET);
    DOB_FN(POS_SetDeviceParam)(m_handle, POSNET_DEV_PARAM_IP, "10.0.0.1");
    return DOB_FN(POS_OpenDevice)(m_handle);
  }
  void close(POSNET_DEVICE device) {
    DOB_FN(POS_CloseDevice)(device);
    DOB_FN(POS_DestroyDeviceHandle)(m_handle);
  }

  std::filesystem::path m_folder;
  std::filesystem::path m_previous;
  void* m_transport = nullptr;
  void* m_commands = nullptr;
  POSNET_HANDLE m_handle = nullptr;
};

// The numbers in POSNET_STATUS_BAD_PARAMETER name the argument that failed: 2 is the name, 3 the
// bar code, 4 the price and 10 the VAT.
TEST_F(StandinTest, ParametersAreCheckedAsTheRegisterChecksThem) {
  POSNET_DEVICE device = open(PosnetRegister());
  ASSERT_NE(device, nullptr);
  const auto pluIns = DOB_FN(POSS_PLUIns);
  const auto program = [&](const char* name, const char* barcode, const char* price, uint32_t vat) {
    POSNET_REQUEST request = nullptr;
    return pluIns(device, &request, 1, name, barcode, price, "0", 0, 0, 0, 1, vat, 3, 1, 0, 0, 1, 0, 0);
  };
  EXPECT_EQ(program("", "", "100", 0), POSNET_STATUS_BAD_PARAMETER(2));
  EXPECT_EQ(program("Nazwa o czterdziestu jeden znakach ......", "", "100", 0), POSNET_STATUS_BAD_PARAMETER(2));
  // Fourteen digits and a non-digit are both refused as bar codes, and the price must be whole
  // digits without a point or sign.
  EXPECT_EQ(program("Chleb", "59000000000171", "100", 0), POSNET_STATUS_BAD_PARAMETER(3));
  EXPECT_EQ(program("Chleb", "5900x", "100", 0), POSNET_STATUS_BAD_PARAMETER(3));
  EXPECT_EQ(program("Chleb", "", "1.00", 0), POSNET_STATUS_BAD_PARAMETER(4));
  EXPECT_EQ(program("Chleb", "", "-100", 0), POSNET_STATUS_BAD_PARAMETER(4));
  EXPECT_EQ(program("Chleb", "", "100", 7), POSNET_STATUS_BAD_PARAMETER(10));
  EXPECT_EQ(program("Nazwa o czterdziestu znakach ..........", "", "100", 6), POSNET_STATUS_OK);
  POSNET_REQUEST request = nullptr;
  // The extra code after the empty main line is fourteen digits, so argument 2 is refused.
  EXPECT_EQ(DOB_FN(POSS_BarcodeIns)(device, &request, 1, "\n12345678901234", 0), POSNET_STATUS_BAD_PARAMETER(2));
  close(device);
}

// Requests end when their results are read or when they are ended; a reading needs its context, and the
// statistics context gives only the records sold.
TEST_F(StandinTest, RequestsAndReadings) {
  PosnetRegister reg;
  reg.programGoods(goodsRecord(1, "Chleb", 450));
  reg.programGoods(goodsRecord(2, "Piwo", 349));
  reg.programGoods(goodsRecord(3, "Ser", 2990));
  // Only goods 2 has sales, so a statistics reading yields one record.
  reg.sell(2, 1000, 349);
  POSNET_DEVICE device = open(reg);
  ASSERT_NE(device, nullptr);
  const auto statRead = DOB_FN(POSS_PLUStatRead);
  const auto statGet = DOB_FN(POSG_PLUStatRead);
  POSNET_REQUEST request = nullptr;
  // Without a context the call still makes a request, and that request carries the NO_CONTEXT
  // status.
  EXPECT_EQ(statRead(device, &request, 0, 0, 0), POSNET_STATUS_NO_CONTEXT);
  EXPECT_EQ(DOB_FN(POS_GetRequestStatus)(request), POSNET_STATUS_NO_CONTEXT);
  EXPECT_EQ(DOB_FN(POSG_Default)(request), POSNET_STATUS_NO_CONTEXT);

  // Context kind 2 is not accepted, and the refusal names argument 1.
  EXPECT_EQ(DOB_FN(POSS_CntxPLUInit)(device, &request, 2, 0, 0), POSNET_STATUS_BAD_PARAMETER(1));
  EXPECT_EQ(DOB_FN(POSS_CntxPLUInit)(device, &request, POSNET_CONTEXT_STATISTICS, 2, 0), POSNET_STATUS_OK);
  EXPECT_EQ(statRead(device, &request, 0, 0, 0), POSNET_STATUS_OK);
  // The wrong getter for the request: no results, and the request ends all the same.
  EXPECT_EQ(DOB_FN(POSG_PackStatRead)(request, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            POSNET_STATUS_NO_REQUEST);
  // The wrong getter ended the request, and the context's only sold record was already handed out,
  // so the next read finds none.
  EXPECT_EQ(statRead(device, &request, 0, 0, 0), POSNET_STATUS_NO_MORE_RECORDS);

  // A new context starts the records over, so goods 2 can be read this time.
  EXPECT_EQ(DOB_FN(POSS_CntxPLUInit)(device, &request, POSNET_CONTEXT_STATISTICS, 2, 0), POSNET_STATUS_OK);
  ASSERT_EQ(statRead(device, &request, 0, 0, 0), POSNET_STATUS_OK);
  uint16_t plu = 0;
  char value[POSNET_TEXT_SIZE], quantity[POSNET_TEXT_SIZE], text1[POSNET_TEXT_SIZE], text2[POSNET_TEXT_SIZE];
  EXPECT_EQ(statGet(request, &plu, value, quantity, text1, text2), POSNET_STATUS_OK);
  EXPECT_EQ(plu, 2);
  EXPECT_STREQ(value, "349");
  EXPECT_STREQ(quantity, "1000");

  // A device keeps a bounded number of requests that nobody ended.
  const auto vatGet = DOB_FN(POSS_VATGet);
  size_t made = 0;
  while (vatGet(device, &request, 0) == POSNET_STATUS_OK && made < kMostRequests + 10) ++made;
  EXPECT_EQ(made, kMostRequests - 4);  // four requests above were never ended
  // The refused call leaves the request pointer null.
  EXPECT_EQ(request, nullptr);
  close(device);
  // After close the device is null, which is refused as no device.
  EXPECT_EQ(vatGet(nullptr, &request, 0), POSNET_STATUS_NO_DEVICE);
}

// Bar codes go to the record of the PLU programmed last, a package when that was a package.
TEST_F(StandinTest, BarCodesFollowTheRecordProgrammedLast) {
  PosnetRegister reg;
  reg.programGoods(goodsRecord(5, "Piwo", 349));
  POSNET_DEVICE device = open(reg);
  ASSERT_NE(device, nullptr);
  POSNET_REQUEST request = nullptr;
  // A package is programmed under the same PLU 5 as the goods, and it is now the record programmed
  // last.
  ASSERT_EQ(DOB_FN(POSS_PackIns)(device, &request, 5, "Butelka", "", "50", "0", 1, 1, 0, 0), POSNET_STATUS_OK);
  ASSERT_EQ(DOB_FN(POSS_BarcodeIns)(device, &request, 5, "\n5900000000017", 0), POSNET_STATUS_OK);
  close(device);
  std::string error;
  // The state file is read back after close, so it reflects the changes the calls made.
  const std::optional<PosnetRegister> after = PosnetRegister::load(readFile(m_folder / kStateFileName), error);
  ASSERT_TRUE(after.has_value()) << error;
  EXPECT_EQ(after->findPackage(5)->extraBarcodes, std::vector<std::string>{"5900000000017"});
  EXPECT_TRUE(after->findGoods(5)->extraBarcodes.empty());
  // Every call is in the journal.
  EXPECT_NE(readFile(m_folder / kJournalFileName).find("POSS_BarcodeIns(5, \"\\n5900000000017\", 0) = 0x0\n"),
            std::string::npos);
}

TEST_F(StandinTest, ADamagedStateOrScriptKeepsTheDeviceClosed) {
  // The first case damages the state and the second the script. trunc makes each case overwrite
  // the files left by the case before.
  const std::pair<const char*, const char*> cases[] = {{"colour\tred\n", ""}, {"", "not a script entry\n"}};
  for (const auto& [state, script] : cases) {
    std::ofstream(m_folder / kStateFileName, std::ios::trunc) << state;
    std::ofstream(m_folder / kScriptFileName, std::ios::trunc) << script;
    POSNET_HANDLE handle = DOB_FN(POS_CreateDeviceHandle)(POSNET_INTERFACE_ETHERNET);
    DOB_FN(POS_SetDeviceParam)(handle, POSNET_DEV_PARAM_IP, "10.0.0.1");
    EXPECT_EQ(DOB_FN(POS_OpenDevice)(handle), nullptr) << state << script;
    DOB_FN(POS_DestroyDeviceHandle)(handle);
  }
  // The journal records why the register refused to start, with the loader's line-numbered error.
  EXPECT_NE(readFile(m_folder / kJournalFileName).find("  the register cannot start: line 1: "), std::string::npos);
}

TEST_F(StandinTest, SimPosnetStocksAndShowsTheRegister) {
  std::error_code error;
  // Runs sim-posnet with --data and --stocked in the test folder, then loads the state file it
  // writes.
  const auto code = dob::os::runProcess({DOB_SIM_POSNET_PATH, {"--data", m_folder.string(), "--stocked"}, m_folder},
                                        error);
  ASSERT_EQ(code, 0) << error.message();
  std::string damage;
  const std::optional<PosnetRegister> reg = PosnetRegister::load(readFile(m_folder / kStateFileName), damage);
  ASSERT_TRUE(reg.has_value()) << damage;
  EXPECT_EQ(reg->goods().size(), 4u);
  EXPECT_EQ(reg->packages().size(), 2u);
  EXPECT_TRUE(reg->findGoods(1)->hasStatistics());
}

}  // namespace
}  // namespace dob::sim::posnet
