/*
 * Runs the consumer wait the header describes: the queue's stamp and limit bound each wait, its
 * two events pick the branch, and the steps decide whether the wait goes on.
 */
#include "framework/printjobs/consumer.h"

bool CzekajNaPozycje(CKolejkaPozycjiBazaDF& queue, CKrokiKonsumentaDF& steps) {
  queue.Restart();
  if (!steps.Rozpocznij()) return false;
  queue.UstawZnacznik();
  for (;;) {
    const DWORD left = queue.PozostalyCzas();
    const DWORD result = left == 0 ? WAIT_TIMEOUT : dob::os::waitForAny({&queue.DaneGotowe(), &queue.KoniecDanych()}, left);
    if (result == WAIT_OBJECT_0) {
      steps.Pozycja();
      if (steps.CzyPrzerwane()) return false;
      continue;
    }
    if (result == WAIT_OBJECT_0 + 1) return steps.Zakoncz();
    if (!steps.PrzekroczenieCzasu()) {
      steps.Blad();
      return false;
    }
    queue.UstawZnacznik();
  }
}
