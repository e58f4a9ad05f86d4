#pragma once
// The operation context: any code of an operation, on any thread, finds the status, progress and dialog
// proxies and the current configuration here. The proxies are kept per thread with a process-wide fallback
// (the last value set by any thread), so worker threads that never set them see the ones the COM thread set
// for the running operation; the configuration is one value for the process. The engine sets all four at
// the start of an operation and sets them to null at its end; other code only reads them.

class CUfStatusBase;
class CUfPasekPostepuBase;
class CUfDialogBase;
class CConfigUF;

CUfStatusBase* getStatusProxy();
CUfPasekPostepuBase* getProgressProxy();
CUfDialogBase* getDialogProxy();
CConfigUF* getCurrentConfig();

void setStatusProxy(CUfStatusBase* proxy);
void setProgressProxy(CUfPasekPostepuBase* proxy);
void setDialogProxy(CUfDialogBase* proxy);
void setCurrentConfig(CConfigUF* config);
