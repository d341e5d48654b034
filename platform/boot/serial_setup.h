// Serial set-up at boot: TESSRA_COM1..8 and TESSRA_UART parsed into host
// lines and UARTs on the bus, plus the interrupt controllers. The port table
// itself is devices/serial_ports.h; the door's port drivers are elsewhere.
#pragma once
#include <string>

#include "platform/devices/serial_ports.h"

// Reads every setting first (a bad one returns false with a message naming
// the variable, before anything is opened), then opens the lines (a
// tcp-listen port listens here and takes its caller when the program
// first touches the port), puts a UART on the bus for
// each port not `none`, fills the BIOS COM base words and registers the
// ports as machine devices. Always sets up the interrupt controllers.
bool SerialSetup(std::string& message);
// Only the reading of those settings: false with the message SerialSetup
// would give; opens nothing.
bool SerialCheckSettings(std::string& message);
