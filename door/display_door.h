// The display door: its two configuration files and the screen loop.
#pragma once

// Runs the door's main sequence; ends through Halt or a run-time error.
void DisplayDoorMain(int argc, char** argv);
