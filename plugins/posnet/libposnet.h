/* libposnet.so: the transport library of the POSNET registers (device handle, connection parameters,
 * opening, requests, diagnostic log), as the POSNET plug-in calls it: the contract the library meets (its
 * stand-in, over a simulated register, is simulators/posnet); libhlapi.h holds the register commands.
 *
 * Every text is code page 1250. Every call returns at once: a command is carried out when it is issued,
 * so a request is complete as soon as it exists.
 *
 * What the library does where the calls leave it open:
 *  - A text a getter fills is an array of POSNET_TEXT_SIZE bytes that the caller provides; the library
 *    writes at most POSNET_TEXT_SIZE - 1 bytes and a terminating zero.
 *  - POS_GetDeviceSerialPort gives the descriptor of the serial port an RS-232 device holds open, so a
 *    caller can drive the port's modem lines (a multiplexer) while the device is open.
 *  - The RS-232 parameter is "port,speed,data bits,parity letter,stop bits,flow letter"; the port is
 *    everything before the last five commas ("COMn" or an absolute terminal path). The flow letter is
 *    accepted and not applied.
 *  - An Ethernet device opens when its address is a dotted IPv4 address and, when the simulated register
 *    names an address of its own, that address.
 *  - Request statuses the library gives itself: POSNET_STATUS_NO_DEVICE, POSNET_STATUS_NO_REQUEST,
 *    POSNET_STATUS_NO_CONTEXT and POSNET_STATUS_TOO_MANY_REQUESTS.
 */
#ifndef DOB_PLUGINS_POSNET_LIBPOSNET_H
#define DOB_PLUGINS_POSNET_LIBPOSNET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct posnet_handle* POSNET_HANDLE;
typedef struct posnet_device* POSNET_DEVICE;
typedef struct posnet_request* POSNET_REQUEST;
typedef uint32_t POSNET_STATUS;

#define POSNET_TEXT_SIZE 1024

/* Device kinds. */
#define POSNET_INTERFACE_RS232 1
#define POSNET_INTERFACE_ETHERNET 3

/* Device parameters. */
#define POSNET_DEV_PARAM_COMSETTINGS 0x20001
#define POSNET_DEV_PARAM_IP 0x20005

/* Debug levels. */
#define POSNET_DEBUG_NONE 0
#define POSNET_DEBUG_ALL (-1)

/* Statuses. */
#define POSNET_STATUS_OK 0x0u
#define POSNET_STATUS_NO_DEVICE 0x10001u
#define POSNET_STATUS_NO_REQUEST 0x10002u
#define POSNET_STATUS_TIMEOUT 0x10003u
#define POSNET_STATUS_PENDING 0x10004u
#define POSNET_STATUS_NO_CONTEXT 0x10005u
#define POSNET_STATUS_TOO_MANY_REQUESTS 0x10006u
/* Wrong parameter n of a command (n from 1 to 22). */
#define POSNET_STATUS_BAD_PARAMETER(n) (0x10100u + (n))
#define POSNET_STATUS_NO_RECORD 0x430387u
#define POSNET_STATUS_DATABASE_FULL 0x430389u
#define POSNET_STATUS_RECORD_NUMBER 0x43038Du
#define POSNET_STATUS_NAME_NOT_UNIQUE 0x43038Eu
#define POSNET_STATUS_NO_PACKAGE 0x43038Fu
#define POSNET_STATUS_NO_GROUP 0x430390u
#define POSNET_STATUS_BARCODE_NOT_UNIQUE 0x430398u
#define POSNET_STATUS_LINKED_PACKAGE 0x4303AAu
#define POSNET_STATUS_NONZERO_STATISTICS 0x4303B0u
#define POSNET_STATUS_TOO_MANY_BARCODES 0x4303CAu
#define POSNET_STATUS_NO_MORE_RECORDS 0x4303CFu

/* A handle for a device of a kind (POSNET_INTERFACE_*); null for another kind. */
POSNET_HANDLE POS_CreateDeviceHandle(uint32_t kind);
/* Sets a parameter (POSNET_DEV_PARAM_*) for the next opening. */
POSNET_STATUS POS_SetDeviceParam(POSNET_HANDLE handle, uint32_t parameter, const char* value);
/* Opens the device; null when it cannot be reached. */
POSNET_DEVICE POS_OpenDevice(POSNET_HANDLE handle);
/* The descriptor of the serial port of an open RS-232 device; -1 otherwise. */
int POS_GetDeviceSerialPort(POSNET_HANDLE handle);
/* The diagnostic log: a file in the data folder (its name without a folder) and the level of detail. */
POSNET_STATUS POS_SetDebugFileName(POSNET_HANDLE handle, const char* fileName);
POSNET_STATUS POS_SetDebugLevel(POSNET_HANDLE handle, int32_t level);
/* Waits until the request is complete or the time has passed; the request's status. */
POSNET_STATUS POS_WaitForRequestCompleted(POSNET_REQUEST request, uint32_t milliseconds);
POSNET_STATUS POS_GetRequestStatus(POSNET_REQUEST request);
/* Closes the device: every request of it ends. */
POSNET_STATUS POS_CloseDevice(POSNET_DEVICE device);
POSNET_STATUS POS_DestroyDeviceHandle(POSNET_HANDLE handle);

#ifdef __cplusplus
}
#endif

#endif
