/*
 * Resets a buyer or a document header by assigning a default-built object.
 */
#include "devbase/records.h"

void CKontrahent::zero() { *this = CKontrahent(); }
void CDokument::zero() { *this = CDokument(); }
