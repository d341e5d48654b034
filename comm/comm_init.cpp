// CommInit: the comm subsystem's module start-up, run once before the door's
// start-up (and by tests after MachineReset).
#include "comm/comm_init.h"

#include "comm/comm_util.h"
#include "comm/crc.h"
#include "comm/fossil_driver.h"
#include "comm/port.h"
#include "comm/timers.h"
#include "comm/uart_driver.h"

void CommInit() {
  // Allocations yield nil instead of ending the program; then the CRC-32
  // table is published for the transfer code.
  InstallAllocationRule();
  PublishCrc32Table();

  // Stubs that answer 8905, an empty PortTable, ClosePortsOnExit on the
  // exit handler chain.
  PortLayerInit();

  // First the FOSSIL driver, then the UART driver (which adds its
  // pass-through exit handler), so that the UART driver is the active one by
  // default.
  FossilDriverStartup();
  UartDriverStartup();

  // The tick count's reference, the delay calibration, then the port
  // layer's defaults.
  LocateTickCount();
  CalibrateDelay();
  PortLayerDefaults();
}
