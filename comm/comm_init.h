// Start-up of the serial-communications subsystem, in the order the program
// needs: allocation rule, CRC-32 table, port layer, drivers, timers and
// port-layer defaults. The door's own start-up runs later.
#pragma once

void CommInit();
