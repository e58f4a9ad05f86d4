/*
 * Holds the fixed table of operations that a data file may name, each row giving the name, the
 * plug-in export, the empty-list check and three flags, and finds a row by its name. The table is
 * built at compile time, so the pointers that `operationTable` and `findOperation` return stay
 * valid for the whole run.
 */
#include "devbase/operations.h"

namespace {

using C = EmptyListCheck;

// Row order is dispatch order. Names are code page 1250 bytes written as hex escapes; a literal is
// split in two where the next letter is a hex digit, because an escape would otherwise take that
// letter into itself.
constexpr OperationRow kRows[kOperationCount] = {
    {"Konfiguracja", "opKonfiguracja", C::None, false, false, false},
    {"SprawdzeniePo\xb3\xb9" "czenia", "opSprawdzeniePolaczenia", C::Polaczenie, false, false, false},
    {"Przesy\xb3" "anieTowar\xf3w", "opPrzesylanieTowarow", C::Towary, false, true, false},
    {"ZmianaCenTowar\xf3w", "opZmianaCenTowarow", C::Towary, false, true, false},
    {"UsuwanieTowar\xf3w", "opUsuwanieTowarow", C::Usuwanie, false, true, false},
    {"ImportTowar\xf3w", "opImportTowarow", C::None, false, false, false},
    {"SprawdzenieDanychTowar\xf3w", "opSprawdzenieDanychTowarow", C::None, false, true, false},
    {"Odbi\xf3rSprzeda\xbfy", "opOdbiorSprzedazy", C::None, false, false, false},
    {"UsuwanieSprzeda\xbfy", "opUsuwanieSprzedazy", C::None, false, false, false},
    {"WydrukFiskalny", "opWydrukFiskalny", C::Fiskalizacja, true, false, true},
    {"RaportFiskalny", "opRaportFiskalny", C::None, true, false, false},
    {"UsuwanieWszystkichTowar\xf3w", "opUsuwanieWszystkichTowarow", C::None, false, false, false},
    {"OtwieranieSzuflady", "opOtwieranieSzuflady", C::None, true, false, false},
    {"SprawdzenieDatyICzasu", "opSprawdzenieDatyICzasu", C::None, true, false, false},
    {"SynchronizacjaDatyICzasu", "opSynchronizacjaDatyICzasu", C::None, true, false, false},
    {"RaportOkresowyPe\xb3ny", "opRaportOkresowyPelny", C::None, true, false, false},
    {"RaportOkresowySkr\xf3" "cony", "opRaportOkresowySkrocony", C::None, true, false, false},
};

}  // namespace

// A pointer to the first of `kOperationCount` rows.
const OperationRow* operationTable() { return kRows; }

// A linear scan that compares the whole name byte for byte and returns the first row that matches;
// no row has an empty name, so an empty name gives nullptr.
const OperationRow* findOperation(const std::string& name) {
  for (const OperationRow& row : kRows) {
    if (name == row.name) return &row;
  }
  return nullptr;
}
