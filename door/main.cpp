// Program entry of the display door: the kit's RunDoor boots the emulated PC
// from the settings, starts the runtime and the door, and returns the exit
// code the exit handler chain left.
#include <cstdio>

#include "door/display_door.h"
#include "tessra/door.h"

int main(int argc, char** argv) {
  const int code = tessra::RunDoor(argc, argv, DisplayDoorMain);
  // Below the door's last screen, now that the terminal is restored; on
  // stderr whether or not a terminal showed the door.
  if (!DisplayDoorOpenProblem().empty()) std::fprintf(stderr, "%s\n", DisplayDoorOpenProblem().c_str());
  return code;
}
