/*
 * Maps a data file's model id to its entry in a fixed table of seven Elcom models, falling back to
 * a zero-filled model.
 */
#include "plugins/elcom/models.h"

#include "devbase/devbase.h"

namespace plugelcom {

namespace {

// The two Euro 2100 entries share code 23 and differ only in capacity. They are the only entries
// with the long format.
constexpr ElcomModel kModels[] = {
    {1, "devbase_Elcom_Euro500T2", 10, 2000, false},
    {2, "devbase_Elcom_Euro500T10", 11, 10000, false},
    {3, "devbase_Elcom_Euro500TX2", 13, 2000, false},
    {4, "devbase_Elcom_Euro500TX10", 14, 10000, false},
    {5, "devbase_Elcom_EuroSmart", 18, 2000, false},
    {6, "devbase_Elcom_Euro2100TX8", 23, 8000, true},
    {7, "devbase_Elcom_Euro2100TX27", 23, 27000, true},
};

constexpr ElcomModel kUnknownModel{};

}  // namespace

const ElcomModel& detectElcomModel(const std::string& idModelu) {
  for (const ElcomModel& model : kModels) {
    if (idModelu == model.id) return model;
  }
  return kUnknownModel;
}

const ElcomModel& currentElcomModel() {
  return sterUni != nullptr ? detectElcomModel(sterUni->GetIdModelu()) : kUnknownModel;
}

}  // namespace plugelcom
