// The consumer wait: how a job thread takes the items of an item queue that the dispatcher is still filling.
//
//   1. restart the queue and run the begin step; stop when it fails;
//   2. stamp the queue;
//   3. wait for data-ready or end-of-data (data-ready first when both are set), at most what is left of the
//      queue's limit (a limit already used up counts as a time-out without waiting);
//   4. data-ready: the item step; stop when the job has been cancelled or has failed, else back to 3;
//   5. end-of-data: the end step, whose result ends the wait;
//   6. time-out (or a failed wait): the time-out step; true goes back to 2, false fails the job.
#pragma once

#include "framework/printjobs/itemqueue.h"

// The steps of one job's consumer.
class CKrokiKonsumentaDF {
 public:
  virtual ~CKrokiKonsumentaDF() = default;
  virtual bool Rozpocznij() = 0;
  // Handles the item at the cursor (there may be none: a reader that finds the end resets data-ready).
  virtual void Pozycja() = 0;
  virtual bool Zakoncz() = 0;
  virtual bool PrzekroczenieCzasu() = 0;
  // The job's result says cancelled or error.
  virtual bool CzyPrzerwane() = 0;
  // Marks the job failed.
  virtual void Blad() = 0;
};

// Runs the wait; the end step's result, false when the wait stopped otherwise.
bool CzekajNaPozycje(CKolejkaPozycjiBazaDF& queue, CKrokiKonsumentaDF& steps);
