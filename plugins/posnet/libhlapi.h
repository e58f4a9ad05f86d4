/* libhlapi.so: the register commands of the POSNET registers. A POSS_ function issues a command on an
 * open device (libposnet.h) and stores its request in *request (null when no request could be made); its
 * return value is the request's status. A POSG_ function fetches the results of a completed request and
 * ends it; POSG_Default ends a request whose results are not wanted. A request that is never ended ends
 * when its device is closed.
 *
 * Numbers that the commands take and give:
 *  - prices and values are texts of whole hundredths ("1234" is 12.34), quantities texts of whole
 *    thousandths ("1500" is 1.5), in the goods and in the package statistics alike;
 *  - a goods' fixed-price flag is 1 for a fixed price and 0 for an open price;
 *  - PLU numbers are read back in 16 bits; a linked package, a unit, a VAT rate (0 to 6) and a group in 8.
 * Reading contexts: POSS_CntxPLUInit and POSS_CntxPackInit with the context 1 start reading the records
 * (POSS_PLURead, POSS_PackRead), with 3 reading the statistics of the records sold (POSS_PLUStatRead,
 * POSS_PackStatRead); records come in PLU order, and POSNET_STATUS_NO_MORE_RECORDS ends them.
 * Arguments marked "reserved" are recorded and not looked at.
 */
#ifndef DOB_PLUGINS_POSNET_LIBHLAPI_H
#define DOB_PLUGINS_POSNET_LIBHLAPI_H

#include <stdint.h>

#include "plugins/posnet/libposnet.h"

#ifdef __cplusplus
extern "C" {
#endif

#define POSNET_CONTEXT_RECORDS 1
#define POSNET_CONTEXT_STATISTICS 3

/* The register's VAT rates (a connection test). */
POSNET_STATUS POSS_VATGet(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved);
/* The register's status; read with POSG_CashRegStatusGet. */
POSNET_STATUS POSS_CashregStatusGet(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved);
/* Logs the register's user out. */
POSNET_STATUS POSS_UserLogout(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved);
/* Takes the register of the NEO family into the state of communication with a computer. */
POSNET_STATUS POSS_NEO_RepComm(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved);

/* Programs a package. */
POSNET_STATUS POSS_PackIns(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu, const char* name,
                           const char* barcode, const char* price, const char* reservedText, uint32_t fixedPrice,
                           uint32_t reserved1, uint32_t reserved2, uint32_t reserved3);
/* Programs a goods; packagePlu 0 for none, unit 0 for pieces. */
POSNET_STATUS POSS_PLUIns(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu, const char* name,
                          const char* barcode, const char* price, const char* reservedText, uint32_t packagePlu,
                          uint32_t unit, uint32_t reserved1, uint32_t group, uint32_t vat, uint32_t reserved2,
                          uint32_t fixedPrice, uint32_t reserved3, uint32_t reserved4, uint32_t reserved5,
                          uint32_t reserved6, uint32_t reserved7);
/* Sets the bar codes of the record of a PLU programmed last in this opening (else the goods, else the
 * package of that PLU): the first line of the list (lines end with LF) is its bar code, every further
 * line an extra bar code; ten codes at most. */
POSNET_STATUS POSS_BarcodeIns(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu, const char* barcodes,
                              uint32_t reserved);
POSNET_STATUS POSS_PluPriceUpdate(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu, const char* price,
                                  uint32_t reserved);
POSNET_STATUS POSS_PackPriceUpdate(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu, const char* price,
                                   uint32_t reserved);
POSNET_STATUS POSS_PLUDel(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu, uint32_t reserved1,
                          uint32_t reserved2, uint32_t reserved3);
POSNET_STATUS POSS_PackDel(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t plu, uint32_t reserved1,
                           uint32_t reserved2, uint32_t reserved3);
POSNET_STATUS POSS_PLUDelAll(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1, uint32_t reserved2);
POSNET_STATUS POSS_PackDelAll(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1, uint32_t reserved2);

/* Reading contexts (POSNET_CONTEXT_*) and the next record of each. */
POSNET_STATUS POSS_CntxPLUInit(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t context, uint32_t reserved1,
                               uint32_t reserved2);
POSNET_STATUS POSS_CntxPackInit(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t context, uint32_t reserved1,
                                uint32_t reserved2);
POSNET_STATUS POSS_PLURead(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1, uint32_t reserved2,
                           uint32_t reserved3);
POSNET_STATUS POSS_PackRead(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1, uint32_t reserved2);
POSNET_STATUS POSS_PLUStatRead(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1, uint32_t reserved2,
                               uint32_t reserved3);
POSNET_STATUS POSS_PackStatRead(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1,
                                uint32_t reserved2, uint32_t reserved3);
/* Clears the sales statistics of every goods or package. */
POSNET_STATUS POSS_PLUStatClearAll(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1,
                                   uint32_t reserved2, uint32_t reserved3);
POSNET_STATUS POSS_PackStatClearAll(POSNET_DEVICE device, POSNET_REQUEST* request, uint32_t reserved1,
                                    uint32_t reserved2);

/* Ends a request. */
POSNET_STATUS POSG_Default(POSNET_REQUEST request);
/* The results of POSS_CashregStatusGet: a user is logged in when *userLoggedIn is not 0. Texts are
 * POSNET_TEXT_SIZE bytes. */
POSNET_STATUS POSG_CashRegStatusGet(POSNET_REQUEST request, uint8_t* mode, char* registerName, uint16_t* userLoggedIn,
                                    uint8_t* flag1, uint8_t* flag2, uint8_t* flag3, uint8_t* flag4, char* text1,
                                    char* text2, char* text3, char* text4, char* text5);
/* The results of POSS_PLURead; barcodes: the extra bar codes separated by LF. */
POSNET_STATUS POSG_PLURead(POSNET_REQUEST request, uint16_t* plu, char* name, char* barcode, char* price,
                           char* text, uint8_t* skip, uint8_t* packagePlu, uint8_t* unit, uint8_t* vat,
                           uint8_t* flag1, uint8_t* fixedPrice, uint8_t* flag2, uint8_t* flag3, uint8_t* group,
                           char* barcodes);
POSNET_STATUS POSG_PackRead(POSNET_REQUEST request, uint16_t* plu, char* name, char* barcode, char* price,
                            char* text, uint8_t* fixedPrice);
POSNET_STATUS POSG_PLUStatRead(POSNET_REQUEST request, uint16_t* plu, char* value, char* quantity, char* text1,
                               char* text2);
POSNET_STATUS POSG_PackStatRead(POSNET_REQUEST request, uint16_t* plu, char* issuedQuantity, char* returnedQuantity,
                                char* issuedValue, char* returnedValue, char* text);

#ifdef __cplusplus
}
#endif

#endif
