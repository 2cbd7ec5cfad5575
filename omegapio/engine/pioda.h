// The board maker's driver PIODA.dll: the nine functions this library imports, by ordinal.
// stdcall, 16-bit statuses (0 = success), one 32-bit stack slot per argument.
#pragma once

#include <cstdint>

#include "platform.h"

#if defined(_WIN32)
#define PIODA_API __stdcall
#else
#define PIODA_API
#endif

constexpr uint32_t PiodaCardId = 0x800400;  // OME-PIO-DA8

extern "C" {
uint16_t PIODA_API PIODA_DriverInit();                                            // ordinal 5
uint16_t PIODA_API pioDriverClose();                                              // ordinal 6
uint16_t PIODA_API PIODA_SearchCard(uint16_t* boardCount, uint32_t cardId);       // ordinal 7
uint16_t PIODA_API PIODA_GetConfigAddressSpace(uint16_t boardNumber, uint32_t* ioBase,
                                               uint32_t* c1, uint32_t* c2, uint32_t* c3,
                                               uint32_t* c4, uint32_t* c5, uint32_t* c6);  // ordinal 9
uint16_t PIODA_API pioReadPortByte(uint32_t port);                                // ordinal 15
uint16_t PIODA_API PIODA_IntInstall(uint16_t boardNumber, PlatformEvent* event,
                                    uint16_t interruptSource, uint16_t interruptActiveMode);  // ordinal 16
uint16_t PIODA_API pioInterruptRemove();                                          // ordinal 17
uint16_t PIODA_API pioSetTimerCounter(uint16_t boardNumber, uint16_t counter, uint16_t control,
                                      uint16_t count);                            // ordinal 21
uint16_t PIODA_API pioWriteChannel(uint16_t boardNumber, uint16_t channel, float value);  // ordinal 24
}
