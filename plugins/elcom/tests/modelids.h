// The data file's model ids of the seven Elcom Euro models by their number (1 to 7), for the tests.
#pragma once

namespace plugelcom {

inline const char* const kModelIds[] = {"",
                                        "devbase_Elcom_Euro500T2",
                                        "devbase_Elcom_Euro500T10",
                                        "devbase_Elcom_Euro500TX2",
                                        "devbase_Elcom_Euro500TX10",
                                        "devbase_Elcom_EuroSmart",
                                        "devbase_Elcom_Euro2100TX8",
                                        "devbase_Elcom_Euro2100TX27"};

}  // namespace plugelcom
