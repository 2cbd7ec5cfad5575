// native_init and native_cleanup are not run by the conversion benchmark; these satisfy
// the link of the binding's source without the board start and stop.
#include "board.h"

int32_t startBoard(int32_t, const double[8]) { return StartAlreadyRunning; }
uint16_t stopBoard() { return 0; }
